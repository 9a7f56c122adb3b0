// A mutation-fuzzing run of the build-file parser and the graph builder
// (evaluation, value conversions, resolution and ordering), part of the test suite. The corpus is the cases of
// the data runners (tests/data/parse and tests/data/eval, split at their
// "#--- " lines); mutants (fixed seed) run until the time is up:
// KZ_FUZZ_SECONDS overrides the default of 5 s, KZ_FUZZ_REPLAY=<file> runs
// one file, KZ_FUZZ_SEED changes the seed. Beyond the sanitizers' checks every run must keep these: no
// exception leaves the build system, and every failure is a BuildError
// whose position lies inside the text it names. A hang is caught by the
// watchdog.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fs/mem_fs.hpp"
#include "test_support/fuzz.hpp"
#include "zmk/graph.hpp"
#include "zmk/parser.hpp"

namespace {

namespace tf = test_support::fuzz;

constexpr std::size_t kMaxInput = 4096;
constexpr double kDefaultSeconds = 5.0;
const std::string kFile = "/proj/build.zmk";

std::vector<std::string> corpus() {
  std::vector<std::string> out;
  for (const char* dir : {"parse", "eval"}) {
    for (const tf::CorpusFile& f : tf::load_corpus(std::filesystem::path(KZ_TEST_DATA_DIR) / dir)) {
      if (!f.name.ends_with(".zmk")) continue;
      std::string current;
      std::size_t pos = 0;
      while (pos < f.bytes.size()) {
        std::size_t eol = f.bytes.find('\n', pos);
        if (eol == std::string::npos) eol = f.bytes.size();
        std::string line = f.bytes.substr(pos, eol - pos);
        pos = eol + 1;
        if (line.starts_with("#--- ")) {
          if (!current.empty()) out.push_back(std::move(current));
          current.clear();
          continue;
        }
        current += line + "\n";
      }
      if (!current.empty()) out.push_back(std::move(current));
    }
  }
  return out;
}

std::vector<std::string> words() {
  return {"=",        "+=",       "-=",      "==",         "!=",        "&&",          "||",         "!",
          "{",        "}",        "[",       "]",          "(",         ")",           ",",          ":",
          "\"",       "\\",       "${",      "${x}",       "\n",        " ",           "#",          "//",
          "/*",       "*/",       "0x",      "-",          "_",         "true",        "false",      "var ",
          "when ",    "import ",  "project ", "config ",   "platform ", "executable ", "library ",   "group ",
          "object ",  "in ",      "not in ", "file_write", "files_copy", "file_configure", "glob(",   "exclude = ",
          "sources",  "deps",     "defines", "cflags",     "includes",  "files_stage", "stack_size", "opt",
          "**",       "*.c",      "{a,b}",   "[!a]",       "..",        "\xC3\xA9",    "\xEF\xBB\xBF"};
}

// Whether the position names a place inside (or just after) the text.
bool inside(const std::string& text, const zmk::Span& at) {
  std::vector<std::size_t> lengths{0};
  for (char c : text) {
    if (c == '\n') {
      lengths.push_back(0);
    } else {
      ++lengths.back();
    }
  }
  return at.line >= 1 && at.line <= lengths.size() && at.col >= 1 && at.col <= lengths[at.line - 1] + 1;
}

struct Stats {
  std::size_t runs = 0, parsed = 0, evaluated = 0;
};

void run_one(const std::string& text, Stats& stats) {
  tf::CurrentInput current(text);
  ++stats.runs;
  try {
    auto stmts = zmk::parser::parse_build_file(text);
    if (!stmts) {
      const zmk::BuildError& e = stmts.error();
      EXPECT_FALSE(e.file.has_value()) << "a parse error names a file";
      ASSERT_TRUE(e.pos.has_value()) << "a parse error without a position: " << e.display();
      EXPECT_TRUE(inside(text, *e.pos)) << e.display();
    } else {
      ++stats.parsed;
      auto mem = std::make_shared<fs::MemFs>(fs::Flavor::posix());
      (void)mem->create_dir_all("/proj/src");
      const std::uint8_t byte = 'x';
      (void)mem->write("/proj/src/a.c", std::span<const std::uint8_t>(&byte, 1));
      auto options = std::make_shared<zmk::GraphOptions>();
      // The whole graph: evaluation, resolution, variants and ordering.
      auto r = zmk::graph::build_target_graph(mem, *stmts, kFile, *options);
      if (r) {
        ++stats.evaluated;
      } else if (r.error().file == kFile) {
        ASSERT_TRUE(r.error().pos.has_value()) << r.error().display();
        EXPECT_TRUE(inside(text, *r.error().pos)) << r.error().display();
      } else if (!r.error().file) {
        // The graph's own errors (cycles, unknown dependencies) name
        // targets only.
        EXPECT_FALSE(r.error().pos.has_value()) << r.error().display();
      }
    }
  } catch (const std::exception& e) {
    ADD_FAILURE() << "an exception left the build system: " << e.what();
  } catch (...) {
    ADD_FAILURE() << "an exception left the build system";
  }
  if (::testing::Test::HasFailure()) tf::print_current_input();
}

TEST(FuzzBuildFile, ParserAndEvaluationOverMutatedBuildFiles) {
  tf::Session session("build-file");
  Stats stats;
  if (const char* replay = std::getenv("KZ_FUZZ_REPLAY")) {
    std::ifstream in(replay, std::ios::binary);
    run_one(std::string(std::istreambuf_iterator<char>(in), {}), stats);
    return;
  }
  std::vector<std::string> pool = corpus();
  ASSERT_GE(pool.size(), 100u) << "the data runners' cases are missing";
  for (const std::string& t : pool) {
    run_one(t, stats);
    ASSERT_FALSE(::testing::Test::HasFailure());
  }
  const std::size_t kept = pool.size();
  std::uint64_t seed = 0x7a6d'6b66'757a'7a01ull;
  if (const char* v = std::getenv("KZ_FUZZ_SEED")) seed = std::strtoull(v, nullptr, 0);
  tf::Mutator m(seed, words(), kMaxInput);
  const tf::Budget budget(kDefaultSeconds);
  for (std::size_t mutants = 0; budget.more(mutants) && !::testing::Test::HasFailure(); ++mutants) {
    const std::size_t from = m.below(pool.size());
    std::string text = m.mutate(pool[from], pool);
    run_one(text, stats);
    if (m.below(8) == 0) {
      if (pool.size() < kept + 256) {
        pool.push_back(std::move(text));
      } else {
        pool[kept + m.below(256)] = std::move(text);
      }
    }
  }
  std::printf("build files: %zu inputs, %zu parsed, %zu evaluated\n", stats.runs, stats.parsed, stats.evaluated);
}

}  // namespace
