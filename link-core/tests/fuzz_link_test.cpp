// A mutation-fuzzing run of link_entry and the archive reader, part of the
// test suite. The kept corpus is tests/fuzz/link/ (ELF, DRI and a.out
// objects and an archive). Each mutant is linked alone, beside the
// unchanged corpus, and as an archive, and read by the archive reader.
// Beyond the sanitizers' checks: a successful link carries an image, a
// failed one at least one error. KZ_FUZZ_SECONDS overrides the default 4 s.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "ar-core/archive.hpp"
#include "link-core/link.hpp"
#include "test_support/fuzz.hpp"

namespace link_core {
namespace {

namespace tf = test_support::fuzz;

std::span<const std::uint8_t> view(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void check(std::span<const LinkInput> inputs, const LinkOptions& options) {
  auto r = link_entry(inputs, options);
  if (r) {
    EXPECT_FALSE(r->image.empty());
  } else {
    bool error = false;
    for (const auto& d : r.error()) error |= d.severity == LinkSeverity::Error;
    EXPECT_TRUE(error);
  }
}

void run_one(const std::string& bytes, const std::vector<tf::CorpusFile>& corpus, std::size_t round) {
  tf::CurrentInput current(bytes);
  LinkOptions options;
  options.allow_undefined = round % 3 == 0;
  options.elf_output = round % 5 == 0;
  options.symbol_format = round % 2 ? SymbolFormat::Dri : SymbolFormat::Gst;
  options.emit_map = true;
  options.small_data = round % 7 == 0;
  options.relax_pcrel = round % 4 == 1;
  options.lto = round % 6 == 2;
  const bool promise = options.relax_pcrel;
  const LinkInput alone[] = {{"mutant", view(bytes), false, promise}};
  check(alone, options);
  std::vector<LinkInput> with;
  for (const auto& c : corpus)
    if (c.name != "gnu.a") with.push_back({c.name, view(c.bytes), false, promise});
  with.push_back({"mutant.a", view(bytes), true, promise});
  check(with, options);
  with.back().is_archive = false;
  check(with, options);
  auto ar = ar_core::archive::read_ar_archive(view(bytes));
  if (ar) {
    for (const auto& m : ar->members) EXPECT_LE(m.header_offset + 60 + m.size, bytes.size());
  }
}

TEST(FuzzLink, MutatedInputs) {
  auto corpus = tf::load_corpus(std::filesystem::path(KZ_TEST_DATA_DIR).parent_path() / "fuzz" / "link");
  ASSERT_FALSE(corpus.empty());
  tf::Session session("link");
  std::vector<std::string> pool;
  for (const auto& c : corpus) pool.push_back(c.bytes);
  std::size_t round = 0;
  for (const auto& c : corpus) run_one(c.bytes, corpus, round++);
  tf::Mutator mutator(0x6c696e6b, {"!<arch>\n", "\x7f" "ELF", "\x60\x1a", "\x01\x07", "/ ", "//", "`\n",
                                   std::string("\0\0\0\0", 4), "\xff\xff\xff\xff"},
                      8192);
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(tf::run_seconds(4.0));
  while (std::chrono::steady_clock::now() < until && !::testing::Test::HasFailure()) {
    const std::string& base = pool[mutator.below(pool.size())];
    run_one(mutator.mutate(base, pool), corpus, round++);
  }
}

}  // namespace
}  // namespace link_core
