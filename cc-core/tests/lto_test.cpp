// The link-time road over IR: the merge of units (renames, the literal
// pool, weak and strong definitions, top-level assembly and aliases),
// internalization with the program's roots, the global access analysis,
// the assembly-text rename and word test, and the gates and hooks of the
// whole-program steps.
//
// Cases are units texts. Lines "; undefined NAME..." give the names the
// link's other inputs leave undefined.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cc-core/ir/print.hpp"
#include "cc-core/ir/reader.hpp"
#include "lto/lto.hpp"
#include "test_support/golden.hpp"

namespace cc_core {
namespace {

using test_support::GoldenCase;

HashSet<std::string> undefined_names(const std::string& text) {
  HashSet<std::string> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream w(line);
    std::string semi, key, name;
    w >> semi >> key;
    if (semi != ";" || key != "undefined") continue;
    while (w >> name) out.insert(name);
  }
  return out;
}

template <class Fn>
std::string with_merged(const GoldenCase& c, Fn fn) {
  auto units = ir::parse_units(c.input);
  if (!units.ok()) return "parse error: " + units.error() + "\n";
  auto merged = lto::merge_lto_modules(std::move(*units), "lto_merged.o");
  if (!merged.ok()) {
    std::string out;
    for (const auto& d : merged.error()) out += fmt::format("{}: {}\n", d.file, d.message);
    return out;
  }
  return fn(*merged);
}

std::string sorted_list(const HashSet<std::string>& names) {
  std::vector<std::string> v(names.begin(), names.end());
  std::sort(v.begin(), v.end());
  return fmt::format("{}\n", fmt::join(v, " "));
}

std::string merge_case(const GoldenCase& c) {
  return with_merged(c, [](IrModule& m) { return ir::module_text(m); });
}

std::string internalize_case(const GoldenCase& c) {
  return with_merged(c, [&](IrModule& m) {
    const auto roots = lto::program_roots(m, undefined_names(c.input));
    const bool changed = lto::internalize(m, roots);
    return fmt::format("; roots: {}; changed: {}\n", sorted_list(roots), changed) + ir::module_text(m);
  });
}

std::string access_case(const GoldenCase& c) {
  return with_merged(c, [](IrModule& m) { return "; exposed: " + sorted_list(lto::analyze_global_accesses(m)); });
}

KZ_GOLDEN_SUITE(LtoMerge, KZ_TEST_DATA_DIR "/lto/merge", ".units", merge_case);
KZ_GOLDEN_SUITE(LtoInternalize, KZ_TEST_DATA_DIR "/lto/internalize", ".units", internalize_case);
KZ_GOLDEN_SUITE(LtoAccess, KZ_TEST_DATA_DIR "/lto/access", ".units", access_case);

TEST(LtoAsmRename, OnlyUnderscoreAndAtFormsAreRenamed) {
  const HashMap<std::string, std::string> table = {{"tab", "__tu_M_0_tab"}, {"swap", "__tu_M_0_swap"},
                                                   {"l", "__tu_M_0_l"}};
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"move.l _tab,d0", "move.l __tu_M_0_tab,d0"},
      {"lea @tab,a0", "lea __tu_M_0_tab,a0"},
      {"lea @_tab(pc),a0", "lea __tu_M_0_tab(pc),a0"},
      {"move.l tab,d0", "move.l tab,d0"},
      {"swap %0", "swap %0"},
      {"move.l d0,d1", "move.l d0,d1"},
      {"move.l _tab2,d0; 12(a0)", "move.l _tab2,d0; 12(a0)"},
      {"x._tab", "x.__tu_M_0_tab"},
      {"dc.b \"_tab @tab\",0 ; _tab", "dc.b \"_tab @tab\",0 ; __tu_M_0_tab"},
      {"jsr _swap", "jsr __tu_M_0_swap"},
  };
  for (const auto& c : cases) EXPECT_EQ(lto::rename_asm_symbols(c.in, table), c.out) << c.in;
  EXPECT_EQ(lto::rename_asm_symbols("jsr _swap", {}), "jsr _swap");
}

TEST(LtoAsmWords, MentionsNeedWordBoundaries) {
  const struct {
    const char* text;
    const char* name;
    bool mentioned;
  } cases[] = {
      {"move.l _counter,d0", "counter", true}, {"_counter+4", "counter", true},
      {"_counter2", "counter", false},         {"x_counter", "counter", false},
      {"lea @counter,a0", "counter", true},    {"counter", "counter", true},
      {"ab_ab", "ab", false},                  {"move.l counter(pc),d0", "counter", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lto::asm_mentions_symbol(c.text, c.name), c.mentioned) << c.text << " / " << c.name;
  EXPECT_TRUE(lto::contains_word("word", "word"));
}

TEST(LtoPrefix, StemsTagsAndPositions) {
  EXPECT_EQ(lto::unit_prefix("src/my-file.c", 2), "MY_FILE_2");
  EXPECT_EQ(lto::unit_prefix("util.c", 3), "UTIL_3");
  EXPECT_EQ(lto::unit_prefix(".hidden", 0), "_HIDDEN_0");
  EXPECT_EQ(lto::unit_prefix("a_very_long_file_name_indeed.c", 1), "A_VERY_LONG_FILE_1");
  EXPECT_EQ(lto::unit_prefix("dir\\x.y.c", 4), "X_Y_4");
}

// The names of the steps that ran (one remark per function each).
std::vector<std::string> steps_run(const OptFlags& flags) {
  auto units = ir::parse_units(
      "unit a.c\n\nfn @main() -> i32 {\nbb0:\n  %1 = call.fc.i32 @f()\n  ret %1\n}\n\n"
      "fn @f() -> i32 {\nbb0:\n  ret 1\n}\n\nfn @g() -> i32 {\nbb0:\n  ret 2\n}\n");
  EXPECT_TRUE(units.ok());
  auto m = lto::merge_lto_modules(std::move(*units), "lto_merged.o");
  EXPECT_TRUE(m.ok());
  CompileOptions options;
  options.opt_flags = flags;
  CcAmbient ambient;
  ambient.ir_audit.remarks = true;
  const PassRecords r = lto::lto_pipeline(*m, options, ambient, {});
  std::vector<std::string> names;
  for (const PassRemark& p : r.remarks)
    if (p.function == "main" && (names.empty() || names.back() != p.pass)) names.push_back(p.pass);
  return names;
}

TEST(LtoPipeline, GatesChooseTheSteps) {
  OptFlags level0;
  EXPECT_EQ(steps_run(level0), (std::vector<std::string>{"lto-input", "lto-unreachable-initial",
                                                         "lto-mem2reg-initial"}));
  OptFlags level2;
  level2.level = 2;
  const std::vector<std::string> all = steps_run(level2);
  EXPECT_EQ(all.size(), 15u);
  EXPECT_EQ(all[3], "lto-internalize");
  EXPECT_EQ(all[12], "lto-interprocedural-constants");
  EXPECT_EQ(all.back(), "lto-prune-parameters-late");
  OptFlags no_dce = level2;
  no_dce.dce = 0;
  const std::vector<std::string> without = steps_run(no_dce);
  EXPECT_EQ(std::count(without.begin(), without.end(), "lto-internalize"), 0);
  EXPECT_EQ(std::count(without.begin(), without.end(), "lto-noalias"), 1);
}

TEST(LtoPipeline, InternalizeDropsWhatMainCannotReach) {
  auto units = ir::parse_units(
      "unit a.c\n\nfn @main() -> i32 {\nbb0:\n  %1 = call.fc.i32 @f()\n  ret %1\n}\n\n"
      "unit b.c\n\nfn @f() -> i32 {\nbb0:\n  ret 1\n}\n\nfn @g() -> i32 {\nbb0:\n  ret 2\n}\n");
  auto m = lto::merge_lto_modules(std::move(*units), "lto_merged.o");
  ASSERT_TRUE(m.ok());
  CompileOptions options;
  options.opt_flags.level = 2;
  lto::lto_pipeline(*m, options, CcAmbient{}, {});
  std::vector<std::string> left;
  for (const IrFunction& f : m->functions) left.push_back(f.name + (f.external ? "+" : "-"));
  EXPECT_EQ(left, (std::vector<std::string>{"main+", "f-"}));
}

// The whole-program steps run for real: a parameter that a function made
// private never reads is pruned, and the step says so.
TEST(LtoPipeline, TheWholeProgramStepsChangeTheModule) {
  OptFlags level2;
  level2.level = 2;
  auto units = ir::parse_units(
      "unit a.c\n\nfn @main() -> i32 {\nbb0:\n  %1 = call.fc.i32 @f(5)\n  ret %1\n}\n\n"
      "unit b.c\n\nfn @f(i32 %1) -> i32 {\nbb0:\n  ret 1\n}\n");
  ASSERT_TRUE(units.ok());
  auto m = lto::merge_lto_modules(std::move(*units), "lto_merged.o");
  ASSERT_TRUE(m.ok());
  CompileOptions options;
  options.opt_flags = level2;
  CcAmbient ambient;
  ambient.ir_audit.remarks = true;
  const PassRecords r = lto::lto_pipeline(*m, options, ambient, {});
  bool applied = false;
  for (const PassRemark& p : r.remarks)
    if (p.pass == "lto-prune-parameters") applied = applied || p.outcome.kind == PassOutcome::Kind::Applied;
  EXPECT_TRUE(applied);
  const auto f = std::find_if(m->functions.begin(), m->functions.end(), [](const IrFunction& g) { return g.name == "f"; });
  ASSERT_NE(f, m->functions.end());
  EXPECT_TRUE(f->params.empty());
}

}  // namespace
}  // namespace cc_core
