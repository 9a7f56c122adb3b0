// The stat index under an in-memory file system with a clock of its own:
// remembered digests, the racy-entry rule, the index file's lines, and the
// atomic write with failing writes and renames.
#include <gtest/gtest.h>

#include <atomic>

#include "fs/mem_fs.hpp"
#include "zmk/cas/stat_index.hpp"

namespace cc::cas {
namespace {

class TestClock final : public fs::Clock {
 public:
  std::string debug() const override { return "TestClock"; }
  fs::Timestamp now() const override { return fs::Timestamp{secs.load(), 0}; }
  std::atomic<std::int64_t> secs{1000};
};

struct Fixture {
  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
  std::shared_ptr<fs::MemFs> mem = std::make_shared<fs::MemFs>(fs::Flavor::posix(), clock);

  void write(const std::string& path, std::string_view text) {
    (void)mem->create_dir_all(path.substr(0, path.rfind('/')));
    ASSERT_TRUE(mem->write(path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                               text.size())));
  }
  std::string read(const std::string& path) {
    auto t = mem->read_to_string(path);
    return t ? *t : std::string("<missing>");
  }
};

TEST(StatIndex, RemembersADigestWhileSizeAndTimeHold) {
  Fixture f;
  f.write("/p/a.h", "#define N 1\n");
  StatIndex index(f.clock);
  f.clock->secs += 10;
  auto first = hash_file_cached(index, *f.mem, "/p/./a.h");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->digest, hash128("#define N 1\n"));
  EXPECT_EQ(first->size, 12u);
  EXPECT_EQ(first->secs, 1000u);
  // Rewritten with the same size and time: the old digest is trusted.
  f.clock->secs = 1000;
  f.write("/p/a.h", "#define N 2\n");
  EXPECT_EQ(hash_file_cached(index, *f.mem, "/p/a.h")->digest, first->digest);
  // Another time: hashed again.
  f.clock->secs = 1100;
  f.write("/p/a.h", "#define N 3\n");
  EXPECT_EQ(hash_file_cached(index, *f.mem, "/p/a.h")->digest, hash128("#define N 3\n"));
  ASSERT_TRUE(f.mem->remove_file("/p/a.h"));
  EXPECT_FALSE(hash_file_cached(index, *f.mem, "/p/a.h"));
}

// An edit within the time resolution of the moment a file was hashed keeps
// its size and time; the entry made then is not trusted.
TEST(StatIndex, AnEntryHashedJustAfterItsFileChangedIsHashedAgain) {
  Fixture f;
  f.write("/p/a.h", "#define N 1\n");
  StatIndex index(f.clock);
  EXPECT_EQ(hash_file_cached(index, *f.mem, "/p/a.h")->digest, hash128("#define N 1\n"));
  f.write("/p/a.h", "#define N 2\n");  // the same second, the same size
  EXPECT_EQ(hash_file_cached(index, *f.mem, "/p/a.h")->digest, hash128("#define N 2\n"));
  // Not saved either; an entry hashed well after its file's time is.
  f.write("/p/old.h", "old\n");
  f.clock->secs += kRacySeconds + 1;
  ASSERT_TRUE(hash_file_cached(index, *f.mem, "/p/old.h"));
  save_stat_index(index, *f.mem, "/p/.zmk-cache");
  const std::string text = f.read("/p/.zmk-cache/stat_index");
  EXPECT_EQ(text.find("/p/a.h"), std::string::npos) << text;
  EXPECT_NE(text.find("/p/old.h"), std::string::npos) << text;
  StatIndex loaded = load_stat_index(*f.mem, "/p/.zmk-cache", f.clock);
  EXPECT_EQ(loaded.size(), 1u);
  EXPECT_TRUE(loaded.find("/p/old.h"));
}

// A file time with a fraction of a second shows a volume with fine times:
// an entry hashed a little after it is trusted, one hashed within the
// margin is not; a whole-second time keeps the two-second rule.
TEST(StatIndex, FineFileTimesNarrowTheUntrustedMargin) {
  struct Case {
    fs::Timestamp file, hashed;
    bool trusted;
  };
  const Case cases[] = {
      {{1000, 500'000'000}, {1000, 550'000'000}, false},
      {{1000, 500'000'000}, {1000, 700'000'000}, true},
      {{1000, 950'000'000}, {1001, 20'000'000}, false},
      {{1000, 950'000'000}, {1001, 100'000'000}, true},
      {{1000, 500'000'000}, {999, 0}, false},
      {{1000, 0}, {1001, 500'000'000}, false},
      {{1000, 0}, {1000 + kRacySeconds + 1, 0}, true},
  };
  for (const Case& c : cases) {
    struct Clock final : fs::Clock {
      fs::Timestamp at;
      std::string debug() const override { return "Clock"; }
      fs::Timestamp now() const override { return at; }
    };
    auto clock = std::make_shared<Clock>();
    clock->at = c.file;
    auto mem = std::make_shared<fs::MemFs>(fs::Flavor::posix(), clock);
    ASSERT_TRUE(mem->create_dir_all("/p"));
    const std::string_view text = "int x;\n";
    ASSERT_TRUE(mem->write("/p/a.c", std::span<const std::uint8_t>(
                                         reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    StatIndex index(clock);
    clock->at = c.hashed;
    ASSERT_TRUE(hash_file_cached(index, *mem, "/p/a.c"));
    save_stat_index(index, *mem, "/p/cache");
    EXPECT_EQ(load_stat_index(*mem, "/p/cache").size(), c.trusted ? 1u : 0u)
        << c.file.secs << "." << c.file.nanos << " hashed at " << c.hashed.secs << "." << c.hashed.nanos;
  }
}

TEST(StatIndex, FileLinesAndSkippedLines) {
  Fixture f;
  const std::string hex = digest_to_hex(hash128("x"));
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  f.write("/c/stat_index", " ZMK_STAT_INDEX_V1 \r\n"
                           "100 5 12 " + upper + " src/my file.c\n"
                           "1 2 3 " + hex + "\n"
                           "-1 2 3 " + hex + " neg.c\n"
                           "+ 2 3 " + hex + " plus.c\n"
                           "1 4294967296 3 " + hex + " nanos.c\n"
                           "1 2 3 " + hex.substr(1) + " short.c\n"
                           "\n"
                           "7 8 9 " + hex + " twice.c\n"
                           "10 11 12 " + hex + " ./twice.c\n"
                           "+1 0 1 " + hex + " plus_ok.c");
  StatIndex index = load_stat_index(*f.mem, "/c");
  EXPECT_EQ(index.size(), 3u);
  EXPECT_EQ(index.find("src/my file.c"), (StatEntry{hash128("x"), 100, 12, 5}));
  EXPECT_EQ(index.find("twice.c"), (StatEntry{hash128("x"), 10, 12, 11}));
  EXPECT_TRUE(index.find("plus_ok.c"));

  for (const char* bad : {"", "ZMK_STAT_INDEX_V2\n1 2 3 x y\n", "garbage"}) {
    f.write("/c/stat_index", bad);
    EXPECT_EQ(load_stat_index(*f.mem, "/c").size(), 0u) << bad;
  }
}

TEST(StatIndex, SavesAndLoadsEveryEntry) {
  Fixture f;
  f.write("/p/a.c", "a");
  f.write("/p/sub/b c.h", "bb");
  StatIndex index(f.clock);
  f.clock->secs += 100;
  ASSERT_TRUE(hash_file_cached(index, *f.mem, "/p/a.c"));
  ASSERT_TRUE(hash_file_cached(index, *f.mem, "/p/sub/b c.h"));
  forget_stat_entry(index, "/p/./a.c");
  ASSERT_TRUE(hash_file_cached(index, *f.mem, "/p/a.c"));
  save_stat_index(index, *f.mem, "/p/cache");
  StatIndex loaded = load_stat_index(*f.mem, "/p/cache");
  EXPECT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded.find("/p/a.c"), index.find("/p/a.c"));
  EXPECT_EQ(loaded.find("/p/sub/b c.h"), index.find("/p/sub/b c.h"));

  // A loaded index with this run's changes over it: one entry hashed again,
  // one forgotten, one new; the file comes out in key order.
  f.clock->secs += 100;
  f.write("/p/a.c", "aaa");
  f.write("/p/0.c", "0");
  f.clock->secs += 100;
  ASSERT_TRUE(hash_file_cached(loaded, *f.mem, "/p/a.c"));
  ASSERT_TRUE(hash_file_cached(loaded, *f.mem, "/p/0.c"));
  forget_stat_entry(loaded, "/p/sub/b c.h");
  forget_stat_entry(loaded, "/p/never.c");
  EXPECT_EQ(loaded.size(), 2u);
  EXPECT_FALSE(loaded.find("/p/sub/b c.h"));
  EXPECT_EQ(loaded.find("/p/a.c")->digest, hash128("aaa"));
  save_stat_index(loaded, *f.mem, "/p/cache");
  const std::string text = f.read("/p/cache/stat_index");
  EXPECT_LT(text.find(" /p/0.c\n"), text.find(" /p/a.c\n")) << text;
  EXPECT_EQ(text.find("b c.h"), std::string::npos) << text;
  StatIndex again = load_stat_index(*f.mem, "/p/cache");
  EXPECT_EQ(again.size(), 2u);
  EXPECT_EQ(again.find("/p/a.c"), loaded.find("/p/a.c"));
  EXPECT_EQ(again.find("/p/0.c"), loaded.find("/p/0.c"));
}

TEST(WriteFileAtomic, NeverLeavesAPartFileUnderTheName) {
  Fixture f;
  f.write("/d/app.o", "old");
  const std::string bytes = "new object";
  const auto span = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  ASSERT_TRUE(write_file_atomic(*f.mem, "/d/app.o", span, 4120));
  EXPECT_EQ(f.read("/d/app.o"), "new object");

  // A failing rename leaves the old file and no temporary file.
  f.write("/d/app.o", "old");
  f.mem->fault()->add_rule(fs::FaultRule(fs::FaultOp::Write, fs::IoErrorKind::Other, "/d/app.o"));
  EXPECT_FALSE(write_file_atomic(*f.mem, "/d/app.o", span, 4120));
  f.mem->fault()->clear();
  EXPECT_EQ(f.read("/d/app.o"), "old");
  auto entries = f.mem->read_dir("/d");
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 1u);

  // A failing write of the temporary file, and a missing folder.
  f.mem->fault()->add_rule(fs::FaultRule(fs::FaultOp::Write, fs::IoErrorKind::Other, "/d/.app.o.tmp.*"));
  EXPECT_FALSE(write_file_atomic(*f.mem, "/d/app.o", span, 4120));
  f.mem->fault()->clear();
  EXPECT_EQ(f.read("/d/app.o"), "old");
  EXPECT_FALSE(write_file_atomic(*f.mem, "/missing/app.o", span, 4120));
  EXPECT_FALSE(f.mem->exists("/missing"));
}

TEST(WriteFileAtomic, TemporaryNames) {
  Fixture f;
  (void)f.mem->create_dir_all("/d");
  // The temporary name shows through a rename that fails.
  f.mem->fault()->add_rule(fs::FaultRule(fs::FaultOp::Delete, fs::IoErrorKind::Other, "*"));
  const std::uint8_t byte = 1;
  EXPECT_FALSE(write_file_atomic(*f.mem, "/d/app.o", std::span<const std::uint8_t>(&byte, 1), 4120));
  f.mem->fault()->clear();
  auto entries = f.mem->read_dir("/d");
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  const std::string name = (*entries)[0].name;
  EXPECT_EQ(name.substr(0, 16), ".app.o.tmp.4120.") << name;
}

}  // namespace
}  // namespace cc::cas
