// The runtime archive store with a counting builder: one build per
// variant, damaged files built again, and the variant's text.
#include <gtest/gtest.h>

#include "fs/mem_fs.hpp"
#include "zmk/cas/stdlib_store.hpp"

namespace cc::cas {
namespace {

// Asks stdlib_archives for runtime archives through a builder that counts its calls, so the count
// tells a stored archive from a new build. Fixture holds the in-memory files, the counter and the
// builder, and get() passes them on for a given index and variant key. The tests then vary the
// key, overwrite the stored archive, or make the folder or the builder fail.
const std::string kRoot = "/p/.zmk-cache";
// Stack convention, 32-bit int, 68000, software floating point.
constexpr std::uint32_t kStdargs68000 = 0x01000100;

struct Fixture {
  std::shared_ptr<fs::MemFs> fs = std::make_shared<fs::MemFs>(fs::Flavor::posix());
  int builds = 0;
  // The bytes spell out index and key, so a test can tell which variant it received. The call is
  // counted before the one failing case, index 1 with key 0xdead. The lambda holds this, so a
  // copied Fixture would still count in the original.
  RuntimeBuilderFn builder = [this](std::uint8_t index, std::uint32_t key)
      -> base::Result<std::vector<std::uint8_t>, std::string> {
    ++builds;
    if (index == 1 && key == 0xdead) return base::err(std::string("no maths today"));
    std::string a = "!<arch>\n" + std::to_string(index) + "/" + std::to_string(key);
    return std::vector<std::uint8_t>(a.begin(), a.end());
  };
  base::Result<std::vector<std::uint8_t>, std::string> get(std::uint8_t index, std::uint32_t key) {
    return stdlib_archives(*fs, kRoot, "da-zo test", index, key, builder);
  }
  // A folder that cannot be read gives an empty list, which the failure test relies on.
  std::vector<std::string> files() {
    std::vector<std::string> out;
    if (auto entries = fs->read_dir(kRoot + "/stdlib"))
      for (const auto& e : *entries) out.push_back(e.name);
    return out;
  }
};

TEST(StdlibStore, TheVariantText) {
  EXPECT_EQ(stdlib_target_text(kStdargs68000), "StdlibTarget { abi: Stdargs, short_int: false, cpu: M68000, fpu: Soft }");
  EXPECT_EQ(stdlib_target_text(0x00030001), "StdlibTarget { abi: Fastcall, short_int: true, cpu: M68040, fpu: Soft }");
}

TEST(StdlibStore, BuildsOncePerVariant) {
  Fixture f;
  auto first = f.get(0, kStdargs68000);
  ASSERT_TRUE(first);
  EXPECT_EQ(f.builds, 1);
  const auto names = f.files();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].substr(0, 5), "libc-");
  // "libc-", 32 characters of key, then ".a".
  EXPECT_EQ(names[0].size(), 5u + 32u + 2u);
  EXPECT_EQ(f.get(0, kStdargs68000).value(), *first);
  EXPECT_EQ(f.builds, 1) << "the second link reads the stored archive";
  // The keys are 0x01000101, 0x01000000, 0x01010100 and 0x02000100, each one byte away from
  // kStdargs68000. Four more builds after the first make 5.
  for (std::uint32_t other : {kStdargs68000 | 1u, kStdargs68000 ^ 0x100u, kStdargs68000 | 0x10000u, 0x02000100u}) {
    ASSERT_TRUE(f.get(0, other));
  }
  EXPECT_EQ(f.builds, 5) << "each field of the variant keys its own archive";
  EXPECT_NE(runtime_archive_key("da-zo test", 0, kStdargs68000), runtime_archive_key("da-zo other", 0, kStdargs68000));
}

TEST(StdlibStore, DamagedArchivesAreBuiltAgain) {
  Fixture f;
  ASSERT_TRUE(f.get(2, kStdargs68000));
  std::string archive;
  // A build leaves two files, and only the one ending in ".a" is damaged; the other stays as
  // written.
  for (const std::string& n : f.files())
    if (n.size() > 2 && n.substr(n.size() - 2) == ".a") archive = kRoot + "/stdlib/" + n;
  const auto put = [&](std::string_view text) {
    ASSERT_TRUE(f.fs->write(archive, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                                   text.size())));
  };
  int expected = 1;
  // The first is one byte short of the 8-byte archive magic and the second has the wrong magic.
  // The third starts correctly but is cut: 11 bytes of the 18 in "!<arch>\n2/16777472".
  for (std::string_view damage : {std::string_view("!<arch>"), std::string_view("<arch>!\nxxxxxxxx"),
                                  std::string_view("!<arch>\n2/1")}) {
    put(damage);
    auto again = f.get(2, kStdargs68000);
    ASSERT_TRUE(again);
    EXPECT_EQ(f.builds, ++expected) << damage;
    EXPECT_EQ(std::string(again->begin(), again->end()), "!<arch>\n2/" + std::to_string(kStdargs68000));
  }
  EXPECT_TRUE(f.get(2, kStdargs68000));
  EXPECT_EQ(f.builds, expected) << "the rewritten archive is whole again";
}

TEST(StdlibStore, FailuresOfTheStoreAndOfTheBuilder) {
  Fixture f;
  // With no folder to store into, both calls still return an archive, but each has to build it,
  // hence 2.
  f.fs->fault()->add_rule(fs::FaultRule(fs::FaultOp::CreateDir, fs::IoErrorKind::Other, "*"));
  ASSERT_TRUE(f.get(0, kStdargs68000));
  ASSERT_TRUE(f.get(0, kStdargs68000));
  EXPECT_EQ(f.builds, 2);
  EXPECT_TRUE(f.files().empty());
  f.fs->fault()->clear();
  auto failed = f.get(1, 0xdead);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "cannot build libm.a: no maths today");
}

}  // namespace
}  // namespace cc::cas
