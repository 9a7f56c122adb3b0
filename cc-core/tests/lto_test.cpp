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
#include "cc-core/lib/lto_compile.hpp"
#include "fs/mem_fs.hpp"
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
      {"@@counter", "counter", false},         {"x@counter", "counter", false},
      {"@_counter", "counter", false},         {"@_counter", "_counter", true},
      {"jsr a@b _c", "b", false},              {"move.l d0,@ab+@cd", "cd", true},
      {"dc.l f.s", "f.s", true},               {"dc.l f.st", "f.s", false},
  };
  // The word sets of each text, and of all texts at once, answer alike.
  lto::AsmWords all;
  for (const auto& c : cases) all.add(c.text);
  for (const auto& c : cases) {
    EXPECT_EQ(lto::asm_mentions_symbol(c.text, c.name), c.mentioned) << c.text << " / " << c.name;
    lto::AsmWords words;
    words.add(c.text);
    EXPECT_EQ(words.mentions(c.name), c.mentioned) << c.text << " / " << c.name;
    bool in_any = false;
    for (const auto& d : cases) in_any = in_any || lto::asm_mentions_symbol(d.text, c.name);
    EXPECT_EQ(all.mentions(c.name), in_any) << c.name;
  }
  EXPECT_TRUE(lto::contains_word("word", "word"));
}

TEST(LtoPrefix, StemsTagsAndPositions) {
  EXPECT_EQ(lto::unit_prefix("src/my-file.c", 2), "MY_FILE_2");
  EXPECT_EQ(lto::unit_prefix("util.c", 3), "UTIL_3");
  EXPECT_EQ(lto::unit_prefix(".hidden", 0), "_HIDDEN_0");
  EXPECT_EQ(lto::unit_prefix("a_very_long_file_name_indeed.c", 1), "A_VERY_LONG_FILE_1");
  EXPECT_EQ(lto::unit_prefix("dir\\x.y.c", 4), "X_Y_4");
}

// The merged module of a units text.
IrModule merged_program(std::string_view text) {
  auto units = ir::parse_units(std::string(text));
  EXPECT_TRUE(units.ok()) << (units.ok() ? "" : units.error());
  if (!units.ok()) return IrModule{};
  auto m = lto::merge_lto_modules(std::move(*units), "lto_merged.o");
  EXPECT_TRUE(m.ok());
  return m.ok() ? std::move(*m) : IrModule{};
}

// A program whose main calls f, for the pipeline's gates.
constexpr const char* kGateProgram =
    "unit a.c\n\nfn @main() -> i32 {\nbb0:\n  %1 = call.fc.i32 @f()\n  ret %1\n}\n\n"
    "fn @f() -> i32 {\nbb0:\n  ret 1\n}\n\nfn @g() -> i32 {\nbb0:\n  ret 2\n}\n";

// The names of the LTO steps that ran on main, each once, in order.
std::vector<std::string> steps_run(const CompileOptions& options) {
  IrModule m = merged_program(kGateProgram);
  CcContext ctx = context::new_lto_cc_context();
  ctx.ambient.ir_audit.remarks = true;
  const PassRecords r = lto::lto_pipeline(m, options, ctx, {});
  EXPECT_TRUE(r.failures.empty());
  std::vector<std::string> names;
  for (const PassRemark& p : r.remarks)
    if (p.function == "main" && p.pass.starts_with("lto-") &&
        std::find(names.begin(), names.end(), p.pass) == names.end())
      names.push_back(p.pass);
  return names;
}

std::vector<std::string> steps_run(const OptFlags& flags, int cpu = 0) {
  CompileOptions options;
  options.opt_flags = flags;
  options.cpu = cpu;
  return steps_run(options);
}

bool ran(const std::vector<std::string>& steps, std::string_view name) {
  return std::find(steps.begin(), steps.end(), name) != steps.end();
}

TEST(LtoPipeline, GatesChooseTheSteps) {
  // Level 0: SSA form, tail calls, the first inlining step and the late
  // steps that always run; no whole-program step.
  OptFlags level0;
  EXPECT_EQ(steps_run(level0),
            (std::vector<std::string>{"lto-input", "lto-unreachable-initial", "lto-mem2reg-initial",
                                      "lto-mutual-tco", "lto-self-tco", "lto-inline-initial",
                                      "lto-passthrough-final", "lto-merge-noreturn-calls",
                                      "lto-unreachable-final", "lto-sink-iv-steps",
                                      "lto-multi-access-pointer-iv", "lto-switch-split",
                                      "lto-switch-split-final"}));
  OptFlags level2;
  level2.level = 2;
  const std::vector<std::string> all = steps_run(level2);
  for (const char* step : {"lto-internalize", "lto-coalesce-globals", "lto-fold-identical-functions",
                           "lto-prune-parameters", "lto-prune-unreferenced-initial", "lto-devirtualize-tables",
                           "lto-interprocedural-constants", "lto-devirtualize", "lto-control-return-facts",
                           "lto-inline-initial", "lto-sroa-post-inline", "lto-jump-thread-post-inline",
                           "lto-invariant-global", "lto-propagate-call-results", "lto-eliminate-dead-pure-calls",
                           "lto-repeat-call-results-late", "lto-prune-return-values", "lto-slot-constant-bytes-late", "lto-flatten-nested-loops",
                           "lto-strength-reduce-shift-ivs", "lto-memory-value-scev", "lto-store-widen",
                           "lto-unroll", "lto-global-promote", "lto-coalesce-div-rem-pairs",
                           "lto-fold-identical-thunks", "lto-split-loop-exit-edges", "lto-split-loop-value-exits",
                           "lto-sink-phi-addresses", "lto-reverse-constant-trip-counters",
                           "lto-switch-split-final"})
    EXPECT_TRUE(ran(all, step)) << step;
  // Only after a change: the revisits and the clean-ups of widened stores
  // and unrolled loops; the pointer-loop gate is off by level; without a
  // budget no checkpoint. The late inlining waits for -O3, as in a unit's
  // compile.
  for (const char* step : {"lto-inline-late", "lto-strength-reduce-addresses-revisit", "lto-licm-post-store-widen",
                           "lto-sroa-post-unroll", "lto-pointer-loop-countdown", "lto-growth-specialization",
                           "lto-growth-local", "lto-growth-post-inline", "lto-growth-unroll"})
    EXPECT_FALSE(ran(all, step)) << step;
  EXPECT_EQ(all.front(), "lto-input");
  EXPECT_EQ(all.back(), "lto-switch-split-final");
  OptFlags level3 = level2;
  level3.level = 3;
  EXPECT_TRUE(ran(steps_run(level3), "lto-inline-late"));

  OptFlags no_dce = level2;
  no_dce.dce = 0;
  const std::vector<std::string> without = steps_run(no_dce);
  for (const char* step : {"lto-internalize", "lto-coalesce-globals", "lto-prune-parameters",
                           "lto-prune-unreferenced-initial", "lto-eliminate-dead-pure-calls",
                           "lto-prune-return-values", "lto-prune-parameters-late", "lto-coalesce-div-rem-pairs"})
    EXPECT_FALSE(ran(without, step)) << step;
  for (const char* step : {"lto-devirtualize-tables", "lto-global-pointers", "lto-noalias", "lto-pointer-evenness"})
    EXPECT_TRUE(ran(without, step)) << step;

  // Optimising for size leaves out strength reduction, widening,
  // unrolling, the edge splits and the countdowns, and the thunks.
  OptFlags size = level2;
  size.opt_size = 1;
  const std::vector<std::string> small = steps_run(size);
  for (const char* step : {"lto-flatten-nested-loops", "lto-strength-reduce-values", "lto-store-widen",
                           "lto-unroll", "lto-split-loop-exit-edges", "lto-split-loop-value-exits",
                           "lto-sink-phi-addresses", "lto-reverse-constant-trip-counters",
                           "lto-reduce-constant-step-countdowns",
                           "lto-fold-identical-thunks"})
    EXPECT_FALSE(ran(small, step)) << step;
  EXPECT_TRUE(ran(small, "lto-memory-value-scev"));
  EXPECT_TRUE(ran(small, "lto-sink-iv-steps"));
}

TEST(LtoPipeline, UnrollAndPointerLoopGates) {
  OptFlags level2;
  level2.level = 2;
  EXPECT_TRUE(ran(steps_run(level2, 0), "lto-unroll"));
  EXPECT_FALSE(ran(steps_run(level2, 2), "lto-unroll"));
  OptFlags icache = level2;
  icache.unroll_icache = 1;
  EXPECT_TRUE(ran(steps_run(icache, 2), "lto-unroll"));
  OptFlags forced = level2;
  forced.unroll = 1;
  EXPECT_TRUE(ran(steps_run(forced, 2), "lto-unroll"));
  OptFlags dbra;
  dbra.ptr_loop_dbra = 1;
  EXPECT_TRUE(ran(steps_run(dbra), "lto-pointer-loop-countdown"));
}

// A step that leaves a function the verifier rejects stops the pipeline
// at its hook: one failure, named after the step, no later step, and the
// module as the step left it.
TEST(LtoPipeline, AVerificationFailureStopsThePipeline) {
  IrModule m = merged_program(kGateProgram);
  CompileOptions options;
  options.opt_flags.level = 2;
  CcContext ctx = context::new_lto_cc_context();
  ctx.ambient.ir_audit.verify_each = true;
  ctx.ambient.ir_audit.remarks = true;
  const lto::StepTap tap = [](IrModule& mod, std::string_view step) {
    if (step != "lto-coalesce-globals") return;
    for (IrFunction& f : mod.functions)
      if (f.name == "main") f.blocks.front().term = term::Ret{IrOperand::v(999)};
  };
  const PassRecords r = lto::lto_pipeline(m, options, ctx, {}, tap);
  ASSERT_EQ(r.failures.size(), 1u);
  EXPECT_EQ(r.failures.front().pass, "lto-coalesce-globals");
  EXPECT_EQ(r.failures.front().function, "main");
  EXPECT_FALSE(r.failures.front().errors.empty());
  for (const PassRemark& p : r.remarks)
    for (const char* later : {"lto-fold-identical-functions", "lto-prune-parameters", "lto-inline-initial",
                              "lto-switch-split-final"})
      EXPECT_NE(p.pass, later);
  EXPECT_EQ(r.remarks.back().pass, "lto-coalesce-globals");
  EXPECT_EQ(m.functions.size(), 2u);  // g was dropped by step 4, main kept broken
}

// With the budget every checkpoint verifies every function under its name.
TEST(LtoPipeline, CheckpointsRunUnderTheBudget) {
  OptFlags budget;
  budget.level = 2;
  budget.cost_inlining = 1;
  const std::vector<std::string> steps = steps_run(budget);
  for (const char* step : {"lto-growth-specialization", "lto-growth-local", "lto-growth-before-late-inline",
                           "lto-growth-post-inline", "lto-growth-post-purity", "lto-growth-unroll"})
    EXPECT_TRUE(ran(steps, step)) << step;
}

// Copies for constant patterns that leave the function for its other
// calls grow the program: without a budget they are undone; the budget's
// allowance keeps them.
TEST(LtoPipeline, SpecialisationThatGrowsTheProgramIsUndone) {
  auto copies = [](std::uint8_t cost_inlining) {
    IrModule m = merged_program(
        "unit s.c\n\nattrs @f static\nfn @f(i32 %1, i32 %2) -> i32 {\nbb0:\n  %3 = mul.i32 %1, %2\n"
        "  %4 = add.i32 %3, %2\n  ret %4\n}\n\nfn @main(i32 %1) -> i32 {\nbb0:\n"
        "  %2 = call.fc.i32 @f(%1, 3)\n  %3 = call.fc.i32 @f(%1, 5)\n  %4 = call.fc.i32 @f(%2, %3)\n"
        "  ret %4\n}\n");
    CompileOptions options;
    options.opt_flags.level = 2;
    options.opt_flags.inlining = 0;  // the copies stay to be seen
    options.opt_flags.cost_inlining = cost_inlining;
    lto::lto_pipeline(m, options, context::new_lto_cc_context(), {});
    std::vector<std::string> names;
    for (const IrFunction& f : m.functions)
      if (f.name.find("__spec_") != std::string::npos) names.push_back(f.name);
    return names;
  };
  EXPECT_EQ(copies(2), std::vector<std::string>{});
  EXPECT_EQ(copies(1), (std::vector<std::string>{"__tu_S_0_f__spec_p1_3", "__tu_S_0_f__spec_p1_5"}));
}

// An exported function added after a step, of `size` multiplications.
void add_grown_function(IrModule& m, int size) {
  std::string text = "unit b.c\n\nfn @grown(i32 %1) -> i32 {\nbb0:\n";
  for (int k = 2; k <= size + 1; ++k) text += fmt::format("  %{} = mul.i32 %{}, %1\n", k, k - 1);
  text += fmt::format("  ret %{}\n}}\n", size + 1);
  IrModule grown = merged_program(text);
  ASSERT_EQ(grown.functions.size(), 1u);
  m.functions.push_back(std::move(grown.functions.front()));
}

// Under the budget a growth checkpoint undoes what the steps since its
// snapshot added once the module no longer fits: a function larger than a
// caller may grow, added by a step inside the window, is gone at the end.
// Growth that fits, a step outside every window and no budget keep it.
TEST(LtoPipeline, GrowthOverTheBudgetIsUndoneAtTheCheckpoint) {
  struct Case {
    const char* step;
    int size;
    std::uint8_t cost_inlining;
    bool kept;
  };
  const Case cases[] = {
      {"lto-interprocedural-constants", 1000, 1, false},  // lto-growth-specialization
      {"lto-invariant-global", 1000, 1, false},           // lto-growth-before-late-inline
      {"lto-eliminate-dead-pure-calls", 1000, 1, false},  // lto-growth-post-purity
      {"lto-invariant-global", 20, 1, true},
      {"lto-prune-return-values", 1000, 1, true},
      {"lto-invariant-global", 1000, 2, true},
  };
  for (const Case& c : cases) {
    IrModule m = merged_program(kGateProgram);
    CompileOptions options;
    options.opt_flags.level = 2;
    options.opt_flags.cost_inlining = c.cost_inlining;
    int added = 0;
    const lto::StepTap tap = [&](IrModule& mod, std::string_view step) {
      if (step != c.step || added++ != 0) return;
      add_grown_function(mod, c.size);
    };
    const PassRecords r = lto::lto_pipeline(m, options, context::new_lto_cc_context(), {}, tap);
    EXPECT_TRUE(r.failures.empty()) << c.step;
    EXPECT_EQ(added, 1) << c.step;
    const bool kept = std::any_of(m.functions.begin(), m.functions.end(),
                                  [](const IrFunction& f) { return f.name == "grown"; });
    EXPECT_EQ(kept, c.kept) << c.step << " " << c.size << " cost_inlining " << int(c.cost_inlining);
  }
}

// The facts of the per-function runs come from the whole program's
// accesses: a global only read is known by its bytes, one some function
// writes is not; a weak one (a strong one elsewhere may replace it), one
// in a section of its own and an exported writable one are in no set; an
// exported constant is known. A constant whose address a constant table
// or a writable pointer holds is known too (whoever loads the address may
// only read through it); a writable global the table points at is not.
TEST(LtoFacts, OnlyGlobalsTheProgramDecidesAreKnown) {
  IrModule m = merged_program(
      "unit f.c\n\n"
      "global @kept size=4 align=2 static init=00000005\n"
      "global @written size=4 align=2 static init=00000001\n"
      "global @level size=4 align=2 static weak init=00000001\n"
      "global @placed size=4 align=2 static section=\".fast\" init=00000001\n"
      "global @lib_verbose size=4 align=2 init=00000000\n"
      "global @hw size=4 align=2 static volatile init=00000000\n"
      "global @helper_only size=4 align=2 static init=00000003\n"
      "global @version size=4 align=2 const init=00000002\n"
      "global @shown size=4 align=2 static const init=00000003\n"
      "global @to_shown size=4 align=2 static const init=00000000\n  reloc 0 @shown\n"
      "global @table size=2 align=2 static const init=0001\n"
      "global @cursor size=4 align=2 static init=00000000\n  reloc 0 @table\n"
      "global @counter size=4 align=2 static init=00000004\n"
      "global @to_counter size=4 align=2 static const init=00000000\n  reloc 0 @counter\n\n"
      "attrs @helper static\nfn @helper() -> i32 {\nbb0:\n  %1 = global_addr @helper_only\n"
      "  %2 = load.i32 %1\n  ret %2\n}\n\n"
      "fn @main() -> i32 {\nbb0:\n  %1 = global_addr @kept\n  %2 = load.i32 %1\n"
      "  %3 = global_addr @written\n  store.i32 2, %3\n  %4 = global_addr @level\n  %5 = load.i32 %4\n"
      "  %6 = global_addr @placed\n  %7 = load.i32 %6\n  %8 = global_addr @lib_verbose\n"
      "  %9 = load.i32 %8\n  %10 = global_addr @hw\n  %11 = load.i32 %10\n"
      "  %12 = call.fc.i32 @helper()\n  %13 = global_addr @version\n  %14 = load.i32 %13\n  ret %2\n}\n");
  CompileOptions options;
  const ModuleFacts facts = lto::lto_module_facts(m, options, CcAmbient{});
  auto known = [&](std::string_view g) { return facts.private_initialisers.contains(fmt::format("__tu_F_0_{}", g)); };
  auto unexposed = [&](std::string_view g) { return facts.unexposed_globals.contains(fmt::format("__tu_F_0_{}", g)); };
  auto isolated = [&](std::string_view g) { return facts.isolated_statics.contains(fmt::format("__tu_F_0_{}", g)); };
  struct Row {
    const char* global;
    bool known, unexposed, isolated;
  };
  for (const Row& row : {Row{"kept", true, true, true}, Row{"written", false, false, true},
                         Row{"level", false, false, false}, Row{"placed", false, false, false},
                         Row{"hw", false, false, false}, Row{"helper_only", true, true, false},
                         Row{"shown", true, true, false}, Row{"table", true, true, false},
                         Row{"counter", false, false, false}}) {
    EXPECT_EQ(known(row.global), row.known) << row.global;
    EXPECT_EQ(unexposed(row.global), row.unexposed) << row.global;
    EXPECT_EQ(isolated(row.global), row.isolated) << row.global;
  }
  // An exported constant is known: no code outside may change its bytes.
  EXPECT_TRUE(facts.private_initialisers.contains("version"));
  EXPECT_TRUE(facts.unexposed_globals.contains("version"));
  EXPECT_FALSE(facts.isolated_statics.contains("version"));
  EXPECT_FALSE(facts.private_initialisers.contains("lib_verbose"));
  EXPECT_FALSE(facts.unexposed_globals.contains("lib_verbose"));
  EXPECT_TRUE(facts.extern_globals.contains("__tu_F_0_hw"));
  EXPECT_EQ(facts.file_name, "lto_merged.o");
}

// The call-results step gives a callee the range of what its every call
// passes, across units: a.c's main calls g with 3 and 5, and g passes its
// parameter on to b.c's f. Devirtualization gave g the range [3, 5]; f's
// parameter holds it right after the call-results step, and f's test of it
// against 8 is decided there: no later step folds comparisons by range
// unless something else changes the module.
TEST(LtoPipeline, CallResultsStepCarriesArgumentRangesIntoCallees) {
  IrModule m = merged_program(
      "unit a.c\n\nfn @main(i32 %1) -> i32 {\nbb0:\n  %2 = call.fc.i32 @g(3)\n"
      "  %3 = call.fc.i32 @g(5)\n  %4 = add.i32 %2, %3\n  ret %4\n}\n\n"
      "fn @g(i32 %1) -> i32 {\nbb0:\n  %2 = call.fc.i32 @f(%1)\n  ret %2\n}\n\n"
      "unit b.c\n\nfn @f(i32 %1) -> i32 {\nbb0:\n  %2 = clt.i32 %1, 8\n  br %2, bb1, bb2\n"
      "bb1:\n  ret %1\nbb2:\n  ret 0\n}\n");
  // As lowering gives them: the call names the parameter types it passes.
  for (IrFunction& f : m.functions)
    for (IrBlock& b : f.blocks)
      for (IrInst& i : b.insts)
        if (auto* call = inst_as<inst::Call>(i)) call->data->param_tys = {IrType::I32};
  CompileOptions options;
  options.opt_flags.level = 2;
  options.opt_flags.inlining = 0;  // g and f stay callees
  std::optional<ValueRange> range;
  bool branches = true;
  const lto::StepTap tap = [&](IrModule& mod, std::string_view step) {
    if (step != "lto-propagate-call-results") return;
    for (const IrFunction& f : mod.functions) {
      if (f.name != "f" || f.params.empty()) continue;
      const auto& facts = f.range_facts.view();
      if (auto it = facts.find(f.params[0].id); it != facts.end()) range = it->second;
      branches = std::any_of(f.blocks.begin(), f.blocks.end(), [](const IrBlock& b) {
        return std::holds_alternative<term::Br>(b.term);
      });
    }
  };
  const PassRecords r = lto::lto_pipeline(m, options, context::new_lto_cc_context(), {}, tap);
  EXPECT_TRUE(r.failures.empty());
  ASSERT_TRUE(range.has_value());
  EXPECT_EQ(*range, (ValueRange{3, 5}));
  EXPECT_FALSE(branches);
}

TEST(LtoPipeline, InternalizeDropsWhatMainCannotReach) {
  IrModule m = merged_program(
      "unit a.c\n\nfn @main(i32 %1) -> i32 {\nbb0:\n  %2 = call.fc.i32 @f(%1)\n  ret %2\n}\n\n"
      "unit b.c\n\nfn @f(i32 %1) -> i32 {\nbb0:\n  %2 = add.i32 %1, 1\n  ret %2\n}\n\n"
      "fn @g() -> i32 {\nbb0:\n  ret 2\n}\n");
  CompileOptions options;
  options.opt_flags.level = 2;
  options.opt_flags.inlining = 0;  // f stays to be seen
  lto::lto_pipeline(m, options, context::new_lto_cc_context(), {});
  std::vector<std::string> left;
  for (const IrFunction& f : m.functions) left.push_back(f.name + (f.external ? "+" : "-"));
  EXPECT_EQ(left, (std::vector<std::string>{"main+", "f-"}));
}

// The inliner keeps each unit's limits: b.c's mix, which two functions of
// a.c call, stays a function of its own, as a.c's compile had left it;
// b.c's sub7, whose only call is in main, goes into main with its body, and
// so does b.c's twice, no larger than a call, into both; a.c's own helper
// is inlined into both its callers as a.c's compile would. Without the
// units' origins mix is inlined too.
TEST(LtoPipeline, InliningAcrossUnitsTakesOnlyCalleesThatGo) {
  constexpr const char* kProgram =
      "unit a.c\n\nfn @main(i32 %1) -> i32 {\nbb0:\n  %2 = call.fc.i32 @step_a(%1)\n"
      "  %3 = call.fc.i32 @step_b(%2)\n  %4 = call.fc.i32 @sub7(%3)\n  ret %4\n}\n\n"
      "fn @step_a(i32 %1) -> i32 {\nbb0:\n  %2 = call.fc.i32 @mix(%1)\n"
      "  %3 = call.fc.i32 @helper(%2)\n  %4 = call.fc.i32 @twice(%3)\n  ret %4\n}\n\n"
      "fn @step_b(i32 %1) -> i32 {\nbb0:\n  %2 = xor.i32 %1, 5\n  %3 = call.fc.i32 @mix(%2)\n"
      "  %4 = call.fc.i32 @helper(%3)\n  %5 = call.fc.i32 @twice(%4)\n  ret %5\n}\n\n"
      "fn @helper(i32 %1) -> i32 {\nbb0:\n  %2 = mul.i32 %1, %1\n  ret %2\n}\n\n"
      "unit b.c\n\nfn @mix(i32 %1) -> i32 {\nbb0:\n  %2 = mul.i32 %1, %1\n  %3 = add.i32 %2, 3\n"
      "  %4 = xor.i32 %3, %1\n  %5 = sub.i32 %4, 9\n  %6 = mul.i32 %5, %1\n  ret %6\n}\n\n"
      "fn @twice(i32 %1) -> i32 {\nbb0:\n  %2 = add.i32 %1, %1\n  ret %2\n}\n\n"
      "fn @sub7(i32 %1) -> i32 {\nbb0:\n  %2 = sub.i32 %1, 7\n  ret %2\n}\n";
  auto functions_left = [&](bool with_origins) {
    auto units = ir::parse_units(kProgram);
    EXPECT_TRUE(units.ok());
    if (!units.ok()) return std::vector<std::string>{};
    inline_::FunctionOrigins origins;
    auto m = lto::merge_lto_modules(std::move(*units), "lto_merged.o", &origins);
    EXPECT_TRUE(m.ok());
    if (!m.ok()) return std::vector<std::string>{};
    CompileOptions options;
    options.opt_flags.level = 2;
    const CcContext ctx = context::new_lto_cc_context();
    const PassRecords r = with_origins ? lto::lto_pipeline(*m, options, ctx, {}, origins)
                                       : lto::lto_pipeline(*m, options, ctx, {});
    EXPECT_TRUE(r.failures.empty());
    std::vector<std::string> left;
    for (const IrFunction& f : m->functions) left.push_back(f.name);
    return left;
  };
  EXPECT_EQ(functions_left(true), (std::vector<std::string>{"main", "mix"}));
  EXPECT_EQ(functions_left(false), (std::vector<std::string>{"main"}));
}

// The whole-program steps run for real: a parameter that a function made
// private never reads is pruned, and the step says so.
TEST(LtoPipeline, TheWholeProgramStepsChangeTheModule) {
  OptFlags level2;
  level2.level = 2;
  IrModule m = merged_program(
      "unit a.c\n\nfn @main() -> i32 {\nbb0:\n  %1 = call.fc.i32 @f(5)\n  ret %1\n}\n\n"
      "unit b.c\n\nglobal @port size=4 align=2 volatile init=00000007\n\n"
      "fn @f(i32 %1) -> i32 {\nbb0:\n  %2 = global_addr @port\n  %3 = load.i32 %2\n  ret %3\n}\n");
  CompileOptions options;
  options.opt_flags = level2;
  options.opt_flags.inlining = 0;  // f stays to be seen
  CcContext ctx = context::new_lto_cc_context();
  ctx.ambient.ir_audit.remarks = true;
  const PassRecords r = lto::lto_pipeline(m, options, ctx, {});
  bool applied = false;
  for (const PassRemark& p : r.remarks)
    if (p.pass == "lto-prune-parameters") applied = applied || p.outcome.kind == PassOutcome::Kind::Applied;
  EXPECT_TRUE(applied);
  const auto f = std::find_if(m.functions.begin(), m.functions.end(), [](const IrFunction& g) { return g.name == "f"; });
  ASSERT_NE(f, m.functions.end());
  EXPECT_TRUE(f->params.empty());
}

// A search over a constant table of handlers: once the handlers are
// inlined and the loop over the table unrolled, no code reads the table,
// so the late pruning drops it and then the handlers only it named.
TEST(LtoPipeline, TablesTheLateStepsFoldAwayArePruned) {
  const std::vector<lib::LtoUnit> units = {{
      "static int up(int v) { return v + 3; }\n"
      "static int down(int v) { return v - 1; }\n"
      "struct command { char key; int (*run)(int); };\n"
      "static const struct command commands[] = {{'u', up}, {'d', down}, {0, 0}};\n"
      "static int run_command(char key, int v) {\n"
      "  for (int i = 0; commands[i].run; ++i)\n"
      "    if (commands[i].key == key) return commands[i].run(v);\n"
      "  return v;\n"
      "}\n"
      "int search(const char *keys, int n) {\n"
      "  int v = 1;\n"
      "  for (int i = 0; i < n; ++i) v = run_command(keys[i], v);\n"
      "  return v;\n"
      "}\n",
      "search.c"}};
  CompileOptions options;
  options.opt_flags.level = 2;
  const CcContext ctx = context::new_cc_context(fs::shared_posix_mem_fs());
  auto merged = lib::compile_lto_units_to_module(units, "lto_merged.o", options, ctx, lib::LtoRoots{});
  ASSERT_TRUE(merged.ok());
  std::vector<std::string> names;
  for (const IrFunction& f : merged.value().module.functions) names.push_back(f.name);
  for (const IrGlobal& g : merged.value().module.globals) names.push_back(g.name);
  EXPECT_EQ(names, std::vector<std::string>{"search"});
}

// After the first inlining the whole per-function pipeline runs only on
// the functions still reached when no hook records the runs; the program
// comes out as when every run is recorded. The helper called once goes
// into its caller and is left unreached; the two static functions that
// stay, one called and one only inline assembly names, each have a copy
// of first_key inlined into them, whose slot for the key only the whole
// pipeline folds to the constant.
TEST(LtoPipeline, SkippingUnreachedFunctionsAfterInliningChangesNothing) {
  const std::vector<lib::LtoUnit> units = {{
      "struct pair { unsigned key; long long rest; };\n"
      "static struct pair zero;\n"
      "extern int report(unsigned);\n"
      "int first_key(struct pair p, int x) {\n"
      "  short *slots[80] = {0};\n"
      "  unsigned first[] = {(unsigned)slots};\n"
      "  report(p.key);\n"
      "  return x;\n"
      "}\n"
      "static int __attribute__((noinline)) by_call(int v) { return first_key(zero, v) + 1; }\n"
      "static int by_asm(int v) { return first_key(zero, v) - 1; }\n"
      "static int once(int v) { int s = 0; for (int i = 0; i < v; ++i) s += i * v; return s; }\n"
      "int entry(int v) {\n"
      "  __asm__ volatile(\"pea _by_asm\" ::: \"memory\");\n"
      "  return by_call(v) + once(v);\n"
      "}\n",
      "prog.c"}};
  auto program = [&](bool remarks) {
    CompileOptions options;
    options.opt_flags.level = 2;
    CcContext ctx = context::new_cc_context(fs::shared_posix_mem_fs());
    ctx.ambient.ir_audit.remarks = remarks;
    auto merged = lib::compile_lto_units_to_module(units, "lto_merged.o", options, ctx, lib::LtoRoots{});
    EXPECT_TRUE(merged.ok());
    return merged.ok() ? ir::dump_module(merged.value().module) : std::string();
  };
  const std::string skipped = program(false);
  EXPECT_EQ(skipped, program(true));
  EXPECT_EQ(skipped.find("once"), std::string::npos);
  EXPECT_NE(skipped.find("by_asm"), std::string::npos);
  EXPECT_NE(skipped.find("by_call"), std::string::npos);
}

}  // namespace
}  // namespace cc_core
