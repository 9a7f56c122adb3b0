// C units whose verdict must be GCC's: each data case goes through the front
// end that -fsyntax-only and --ir run (every function must verify), and the
// expected text holds the diagnostics and the module's data. Beside the goldens, every case is
// compiled by m68k-linux-gnu-gcc -std=c99 -pedantic-errors -fsyntax-only
// (-std=gnu99 for a case whose first line is "// gnu"), and both must accept
// it, or both refuse it with the first error on the same line. A case whose
// first line is "// limit" meets one of this compiler's own limits, which
// GCC does not have: only that both refuse it is compared.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cc-core/lower/unit.hpp"
#include "lower_support.hpp"
#include "test_support/golden.hpp"
#include "test_support/peer.hpp"

namespace {

using namespace cc_core;
namespace stdfs = std::filesystem;

const char* const kDir = KZ_TEST_DATA_DIR "/gcc_verdict";

using lower_test::Outcome;

Outcome front_end(const std::string& text) { return lower_test::front_end_case(text); }

std::string run_case(const test_support::GoldenCase& c) {
  Outcome r = front_end(c.input);
  std::string out;
  for (const auto& d : r.records)
    out += fmt::format("{}:{}: {}: {}\n", d.line, d.column, name(d.severity), d.message);
  if (r.module)
    out += fmt::format("{} function(s)\n", r.module->functions.size()) +
           lower::dump_module_data(*r.module);
  return out;
}

KZ_GOLDEN_SUITE(GccVerdict, KZ_TEST_DATA_DIR "/gcc_verdict", ".c", run_case);

// The line of the first error, or none when the unit is accepted.
std::optional<std::uint32_t> our_first_error(const std::string& text) {
  for (const auto& d : front_end(text).records)
    if (d.severity == Severity::Error) return d.line;
  return std::nullopt;
}

std::optional<std::uint32_t> gcc_first_error(const std::string& path, bool gnu) {
  const std::string flags = gnu ? "-std=gnu99" : "-std=c99 -pedantic-errors";
  auto run = test_support::run_peer(
      fmt::format("m68k-linux-gnu-gcc {} -fsyntax-only '{}'", flags, path),
      test_support::PeerOutput::WithErrors);
  std::istringstream in(run.output);
  const std::string name = stdfs::path(path).filename().string() + ":";
  for (std::string l; std::getline(in, l);) {
    const auto at = l.find(name);
    if (at == std::string::npos || l.find(": error: ") == std::string::npos) continue;
    return static_cast<std::uint32_t>(std::stoul(l.substr(at + name.size())));
  }
  if (run.status != 0) ADD_FAILURE() << path << ": gcc failed without an error line\n" << run.output;
  return std::nullopt;
}

TEST(GccVerdict, SameVerdictAndFirstErrorLineAsGcc) {
  if (!test_support::have_tool("m68k-linux-gnu-gcc")) GTEST_SKIP() << "no m68k-linux-gnu-gcc";
  std::vector<stdfs::path> cases;
  for (const auto& e : stdfs::directory_iterator(kDir))
    if (e.path().extension() == ".c") cases.push_back(e.path());
  std::sort(cases.begin(), cases.end());
  ASSERT_FALSE(cases.empty());
  for (const auto& p : cases) {
    std::ifstream f(p, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const bool gnu = text.starts_with("// gnu");
    const bool limit = text.starts_with("// limit");
    auto ours = our_first_error(text);
    auto gcc = gcc_first_error(p.string(), gnu || limit);
    if (limit) {
      EXPECT_TRUE(ours && gcc) << p.filename().string() << ": both refuse it";
      continue;
    }
    auto shown = [](const std::optional<std::uint32_t>& l) {
      return l ? fmt::format("error at line {}", *l) : std::string("accepted");
    };
    EXPECT_EQ(shown(ours), shown(gcc)) << p.filename().string();
  }
}

// Nested definitions count toward the statement nesting limit, so a run of
// them ends with its message instead of exhausting the stack.
TEST(GccVerdict, DeeplyNestedDefinitionsMeetTheNestingLimit) {
#if defined(__SANITIZE_ADDRESS__)
  const int depth = 3000;
#else
  const int depth = 30000;
#endif
  std::string text;
  for (int i = 0; i < depth; ++i) text += "int f() {\n";
  Outcome r = front_end(text);
  ASSERT_FALSE(r.records.empty());
  EXPECT_EQ(r.records[0].message, "statement nesting exceeds this compiler's 448-level limit");
}

}  // namespace
