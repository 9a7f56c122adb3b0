// A mutation-fuzzing run of link_entry and the archive reader, part of the
// test suite. The kept corpus is tests/fuzz/link/ (ELF, DRI and a.out
// objects and an archive). Each mutant is linked alone, beside the
// unchanged corpus, and as an archive, and read by the archive reader.
// Beyond the sanitizers' checks: a successful link carries an image, a
// failed one at least one error, and no message is an internal one. Every
// error of a reader names the input it is about, and an ELF object cut short
// (its section headers are at its end) is corrupt: linking it never
// succeeds. KZ_FUZZ_SECONDS overrides the default 4 s, KZ_FUZZ_CASES asks
// for a number of mutants instead.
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

struct Counts {
  std::size_t links = 0, refused = 0, corrupt = 0;
};
Counts g_counts;

// The pseudo sources of the link's own stages; every other error names an
// input or a member.
bool names_a_file(const LinkDiagnostic& d) {
  return !d.source.empty() || d.message.starts_with("undefined symbol");
}

// Links; false when the link was refused.
bool check(std::span<const LinkInput> inputs, const LinkOptions& options) {
  ++g_counts.links;
  auto r = link_entry(inputs, options);
  if (r) {
    EXPECT_FALSE(r->image.empty());
    for (const auto& d : r->diagnostics) EXPECT_FALSE(d.message.starts_with("internal")) << d.message;
    return true;
  }
  ++g_counts.refused;
  bool error = false;
  for (const auto& d : r.error()) {
    error |= d.severity == LinkSeverity::Error;
    EXPECT_FALSE(d.message.starts_with("internal")) << d.message;
    EXPECT_TRUE(names_a_file(d)) << d.message;
  }
  EXPECT_TRUE(error);
  return false;
}

// An ELF object whose section header table ends the file: any cut of it
// loses part of the table.
bool headers_end_the_file(const std::string& b) {
  if (b.size() < 52 || b.compare(0, 4, "\x7f" "ELF") != 0) return false;
  auto u = [&](std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
  };
  return u(32, 4) != 0 && u(46, 2) >= 40 && u(48, 2) > 0 && u(32, 4) + u(46, 2) * u(48, 2) == b.size();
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
  // The same object cut inside its section header table: corrupt, whatever
  // the cut leaves.
  if (headers_end_the_file(bytes) && round % 3 == 1) {
    const std::string cut = bytes.substr(0, bytes.size() - 1 - round % 40);
    const LinkInput truncated[] = {{"truncated", view(cut), false, promise}};
    ++g_counts.corrupt;
    EXPECT_FALSE(check(truncated, options)) << "a truncated object linked";
  }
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
  const tf::Budget budget(4.0);
  std::size_t mutants = 0;
  for (; budget.more(mutants) && !::testing::Test::HasFailure(); ++mutants) {
    const std::string& base = pool[mutator.below(pool.size())];
    run_one(mutator.mutate(base, pool), corpus, round++);
  }
  std::printf("link: %zu mutants, %zu links, %zu refused, %zu corrupt inputs refused\n", mutants,
              g_counts.links, g_counts.refused, g_counts.corrupt);
}

}  // namespace
}  // namespace link_core
