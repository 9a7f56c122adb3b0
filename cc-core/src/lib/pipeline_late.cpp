// The late pipeline: late folding, strength reduction with its allocation
// check, memory values, store widening, unrolling with its growth check,
// branch and division clean-up, dead code, pass-through folding, merging of
// identical no-return call blocks, identical function folding, edge
// splitting, the late loop rewrites, switch splitting, then the A05 dump,
// module verification and the floating-point check.
//
// The steps are a table (pipeline_table.hpp) of module rows; a row that
// works function by function runs its own table over each function in
// turn, so each function takes that stretch's steps one after the other.
// A failed hook or verification stops the run, and the pipeline gives no
// module.
#include <fmt/format.h>

#include <algorithm>

#include "cc-core/dump.hpp"
#include "cc-core/gvn.hpp"
#include "cc-core/ir/print.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "cc-core/mem2reg.hpp"
#include "cc-core/sccp.hpp"
#include "lib/pipeline_passes.hpp"
#include "lib/pipeline_table.hpp"
#include "lib/pipeline_unit.hpp"
#include "opt/adce/adce.hpp"
#include "opt/combine/combine.hpp"
#include "opt/dce/dce.hpp"
#include "opt/dse/dse.hpp"
#include "opt/global_promote/global_promote.hpp"
#include "opt/growth/growth.hpp"
#include "opt/inline_cost/strength.hpp"
#include "opt/ivopts/ivopts.hpp"
#include "opt/licm/licm.hpp"
#include "opt/memfold/memfold.hpp"
#include "opt/range/range_folds.hpp"
#include "opt/return_facts/return_facts.hpp"
#include "opt/simplify_cfg/simplify_cfg.hpp"
#include "opt/sink/sink.hpp"
#include "opt/store_widen/store_widen.hpp"
#include "opt/switch_split/switch_split.hpp"
#include "opt/unroll/unroll.hpp"

namespace cc_core::pipeline::late_steps {
namespace {

using namespace passes;
using table::Report;
using table::StepName;
using table::When;

// An on/off flag has three states: 1 forces the pass on, 2 follows the level default, and any
// other value leaves it off. With the flag at 2 and a default of level >= 1, -O0 gives false and
// -O1 gives true; a flag of 1 gives true at both.
bool tri_on(std::uint8_t flag, bool level_default) {
  return flag == 1 || (flag == 2 && level_default);
}

// Decides from the recorded type of each value in the functions, stopping at the first float type.
// Globals are not looked at, and a module without functions gives false.
bool uses_float(const IrModule& m) {
  for (const auto& f : m.functions)
    for (const auto& [v, t] : f.value_types)
      if (ir::is_float_type(t)) return true;
  return false;
}

// The enumerators index LateRun::gates, and split has to stay last because the array takes its
// size from it. The last three depend on what earlier steps did, so LateRun::on() works them out
// when asked.
enum class Gate : std::uint8_t {
  always, dce, sccp, gvn, licm, strength, late_fold, unroll, icf, speed_o2, dbra, budget,
  widened_gvn, unrolled_gvn, split,
};

// The entries stand in the order of Gate's enumerators, one for each; a new gate needs its entry
// in the same place.
constexpr table::GateName kGateNames[] = {
    {"always", "every level"},
    {"dce", "dce (-O1)"},
    {"sccp", "sccp (-O1)"},
    {"gvn", "gvn (-O1)"},
    {"licm", "licm (-O2)"},
    {"strength", "strength reduction (-O1, not -Os)"},
    {"late-fold", "-O1 and up, const-fold not off"},
    {"unroll", "unroll (-O2 on the 68000 or with unroll-icache), never -Os"},
    {"icf", "-O2 and up, not -Os"},
    {"speed-O2", "-O2 and up, not -Os"},
    {"pointer-dbra", "ptr-loop-dbra on"},
    {"growth-budget", "the module has a growth budget"},
    {"widened+gvn", "gvn, and store widening changed a function"},
    {"unrolled+gvn", "gvn, and unrolling changed a function"},
    {"sroa-split", "the scalar replacement just before split a slot"},
};

// Declared ahead of its definition because the aliases below take it as a template argument, and
// the steps take it by reference.
struct LateRun;
using Row = table::Row<LateRun, Gate>;
using Step = table::Step<LateRun, Gate>;
using Chain = table::Chain<LateRun, Gate>;
using Table = table::Table<LateRun, Gate>;

// State of one run, shared by every step. run() fills it by position: first the UnitRun base, then
// ctx, facts and o. Moving or adding a member before the defaulted ones therefore changes what
// each initialiser means.
struct LateRun : table::UnitRun {
  const LatePipelineContext& ctx;
  const ModuleFacts& facts;
  const OptFlags& o;
  // Every slot starts false, even the one for always, so set_gates() has to run before the first
  // row.
  bool gates[static_cast<std::size_t>(Gate::split) + 1] = {};
  // The options of the function the per-function rows work on.
  OptFlags fo{};
  // What the stretch's steps share: the global name sets and the symbols
  // known to be at even addresses, the module before a growth-checked
  // stretch, and whether store widening, unrolling and scalar replacement
  // changed something.
  GlobalNameSets names{};
  // Filled together with names by widen_names_pass, just before the store widening stretch.
  HashSet<std::string> even{};
  // Set by keep_module_pass and emptied by growth_unroll_pass. Both rows wait for Gate::budget, so
  // without a growth budget no copy is made.
  std::optional<IrModule> snapshot{};
  // Holds for the whole module: enter() does not clear it, so a later function that did not change
  // cannot hide an earlier one that did. The same goes for unrolled.
  bool widened = false;
  bool unrolled = false;
  // Holds for one function only: enter() clears it and sroa_pass overwrites it.
  bool split = false;
  // The loop tables the loop marks of one function share.
  ivopts::LoopTablesMemo loop_tables{};

  // The answer for the last three gates can change between two rows, while the others stay as
  // set_gates() left them. If unrolling changed a function but gvn is off, unrolled_gvn is still
  // false and memfold-post-unroll does not run.
  bool on(Gate g) const {
    switch (g) {
      case Gate::widened_gvn: return widened && on(Gate::gvn);
      case Gate::unrolled_gvn: return unrolled && on(Gate::gvn);
      case Gate::split: return split;
      default: return gates[static_cast<std::size_t>(g)];
    }
  }
  // Prepares the run for one function. Its options are derived afresh from the module's options,
  // the list of size-optimised names and its own name, so nothing carries over from the function
  // before. Clearing split keeps that function's scalar replacement from opening the mem2reg step
  // here.
  void enter(const IrFunction& fn) {
    fo = function_size_options(o, ctx.options.opt_size_names, fn.name);
    split = false;
  }
  // Failure is passed on through stopped, not through the return value: false here only means that
  // no change is reported to the table.
  bool function_pipelines(int repetitions) {
    if (!run_function_pipelines(facts, m, repetitions, ctx.growth_budget, sink))
      stopped = true;
    return false;
  }
};

// Fixes the gates that depend on options alone, from the module's options and not from fo. With
// the flags at 2, -O1 and no size option, this opens dce, sccp, gvn and strength, while licm stays
// shut until -O2.
void set_gates(LateRun& r) {
  const OptFlags& o = r.o;
  const int level = o.level;
  // A flag of 1 does not lift every condition. For unroll it overrides the level and the processor
  // test, but opt_size must still be 0. With the flag at 2, unrolling needs -O2 and either cpu 0
  // or unroll_icache 1.
  auto set = [&](Gate g, bool on) { r.gates[static_cast<std::size_t>(g)] = on; };
  set(Gate::always, true);
  set(Gate::dce, tri_on(o.dce, level >= 1));
  set(Gate::sccp, tri_on(o.sccp, level >= 1));
  set(Gate::gvn, tri_on(o.gvn, level >= 1));
  set(Gate::licm, tri_on(o.licm, level >= 2));
  set(Gate::strength,
      o.strength_reduce == 1 || (o.strength_reduce == 2 && level >= 1 && o.opt_size == 0));
  set(Gate::late_fold, level >= 1 && o.const_fold != 0);
  set(Gate::unroll, o.opt_size == 0 &&
                        (o.unroll == 1 || (o.unroll == 2 && level >= 2 &&
                                           (o.unroll_icache == 1 || r.ctx.options.cpu == 0))));
  set(Gate::icf, level >= 2 && o.opt_size != 1);
  set(Gate::speed_o2, level >= 2 && o.opt_size == 0);
  set(Gate::dbra, tri_on(o.ptr_loop_dbra, level >= 99));
  set(Gate::budget, r.ctx.growth_budget.has_value());
}

// Per-function passes of this pipeline's own (the shared ones are in
// pipeline_passes.hpp).
// Reports itself: a copy that fails the verifier is reported after the
// step's own hook, and ends the run.
bool slot_bytes_pass(LateRun& r) {
  // The result is either a changed flag or a failure, never both.
  auto slot =
      combine::slot_constant_bytes(*r.f, r.o, r.facts.extern_globals, r.ctx.context.ambient);
  // This points into slot, so slot has to stay alive until the failure is moved out below.
  auto* failed = std::get_if<PassFailure>(&slot);
  const bool changed = !failed && std::get<bool>(slot);
  // A failed copy counts as unchanged for the hook. The row has Report::own, so this call is the
  // step's only report.
  r.hook(r.current, PassOutcome::from_changed(changed));
  if (failed) {
    ir_verify::report_pass_failures(PassRecords{{}, {std::move(*failed)}}, r.sink,
                                    r.ctx.file_name);
    r.stopped = true;
  }
  return changed;
}
bool range_branches_pass(LateRun& r) { return fold::fold_range_branches(*r.f, r.o); }
bool gvn_pass(LateRun& r) {
  // Loads take part when gvn_load is 1, or when it is 2 from -O1 up. The names must already
  // describe the current module, which is why a row that gathers them stands before each stretch
  // that uses this pass.
  return gvn::run_gvn(*r.f, tri_on(r.o.gvn_load, r.o.level >= 1), r.names, true);
}
bool sroa_pass(LateRun& r) {
  // The result is kept as well as returned, because Gate::split reads it to decide on the mem2reg
  // step that follows in the after-unroll chain. Without a split slot there is nothing new to
  // promote.
  r.split = mem2reg::run_sroa(*r.f, false);
  return r.split;
}
bool noreturn_blocks_pass(LateRun& r) {
  // The merge comes first, so that blocks it leaves without a predecessor are removed in the same
  // pass.
  simplify_cfg::merge_noreturn_call_blocks(*r.f);
  remove_unreachable_blocks(*r.f);
  return false;
}

// Module passes.
// Strength reduction, and when the cost-model inliner made functions, the
// allocation check: the loops are reduced first, the module is kept, the
// values are reduced, and the check settles each function between the two.
bool strength_pass(LateRun& r) {
  IrModule& m = r.m;
  // Without this check snap stays empty, and the loops and values of each function are reduced
  // together in the second loop.
  const bool check = r.o.cost_inlining == 1 && !r.ctx.inliner_created.empty();
  std::optional<IrModule> snap;
  if (check) {
    // The loops of all functions are done before the copy is taken, so the copy and the finished
    // module differ only by the reduction of values.
    for (auto& f : m.functions) {
      ir_verify::report_pass_failures(run_strength_reduce_loops(f, r.ve, r.rm), r.sink,
                                      r.ctx.file_name);
      // The count is the sink's running total, so one reported failure ends the run before the
      // next function is touched.
      if (r.sink.error_count != 0) {
        r.stopped = true;
        return false;
      }
    }
    // The copy is needed because the next loop changes the functions in place, and the check needs
    // both states of each one.
    snap = ir::clone_module(m);
  }
  for (auto& f : m.functions) {
    // With a copy in hand the loops are already reduced, so only the values half is left; the
    // combined call would go over the loops a second time.
    PassRecords rec = snap ? run_strength_reduce_values(f, r.ve, r.rm)
                           : pipeline::run_strength_reduction(f, r.ve, r.rm);
    ir_verify::report_pass_failures(std::move(rec), r.sink, r.ctx.file_name);
    if (r.sink.error_count != 0) {
      r.stopped = true;
      return false;
    }
  }
  if (snap) {
    // The hook looks at the reduced module before the check chooses between the two states, and a
    // failure leaves before the copy is used up.
    r.hook_all("strength-allocation-input", PassOutcome::executed(), true);
    if (r.stopped) return false;
    // The copy is moved out here. snap still tests as true afterwards, but its module must not be
    // read again.
    inline_cost::settle_strength_allocation(m, std::move(*snap), r.ctx.inliner_created,
                                            r.ctx.options, r.ctx.context);
    if (r.ve || r.rm) r.hook_all("strength-allocation-output", PassOutcome::executed(), false);
  }
  return false;
}
bool widen_names_pass(LateRun& r) {
  // Both sets describe the module as it stands at this row, so it has to stay after the steps that
  // change globals or their uses and directly before the widening stretch.
  r.names = collect_global_name_sets(r.m, 4096);
  r.even = store_widen::even_symbols(r.m);
  return false;
}
// What folding memory values left: dead code, dead stores and coalesced
// initialisations, function by function.
bool tidy_after_memfold_pass(LateRun& r) {
  // The chain hangs on a module row, so no function is selected for it and it has to walk them
  // itself.
  for (auto& fn : r.m.functions) tidy_dead_stores(fn);
  return false;
}
bool keep_module_pass(LateRun& r) {
  // A full copy, since the unrolling and promotion rows that follow change the module in place.
  r.snapshot = ir::clone_module(r.m);
  return false;
}
// Reports itself: every function's output is verified, then the module
// goes back to the copy when the growth check says so.
bool growth_unroll_pass(LateRun& r) {
  // The budget and the snapshot are dereferenced below without a test. This relies on the row
  // sharing Gate::budget with keep-module-for-growth, which runs earlier and fills the snapshot.
  r.hook_all(r.current.text(), PassOutcome::executed(), true);
  if (r.stopped) return false;
  if (growth::module_size_within_budget(*r.ctx.growth_budget, r.m)) r.m = std::move(*r.snapshot);
  // Moving from the optional does not empty it, so the reset is what releases the copy in either
  // case.
  r.snapshot.reset();
  return false;
}
bool icf_pass(LateRun& r) { return fold_identical_functions(r.m, r.on(Gate::dce)); }
// Does nothing to the module. It gives the table a row to report once the switches of all
// functions have been split.
bool executed_pass(LateRun&) { return false; }

// The clean-up chains.
constexpr Step kTidyAfterLateFoldSteps[] = {
    {"unreachable-phis-dce", Gate::always, tidy_after_late_fold_pass, Report::none}};
constexpr Chain kTidyAfterLateFold{"tidy-after-late-fold", kTidyAfterLateFoldSteps};
constexpr Step kFunctionPipelinesSteps[] = {
    {"function-pipelines", Gate::always, function_pipelines_pass, Report::none}};
constexpr Chain kFunctionPipelines{"function-pipelines", kFunctionPipelinesSteps};
constexpr Step kFunctionPipelinesTwiceSteps[] = {
    {"function-pipelines-twice", Gate::always, function_pipelines_twice_pass, Report::none}};
constexpr Chain kFunctionPipelinesTwice{"function-pipelines-twice", kFunctionPipelinesTwiceSteps};
constexpr Step kAfterStoreWidenSteps[] = {
    {"licm-{}", Gate::licm, licm_pass},
    {"gvn-{}", Gate::gvn, gvn_pass},
    {"sccp-{}", Gate::sccp, sccp_pass},
    {"dce", Gate::dce, dce_pass, Report::none},
    {"dse-{}", Gate::dce, dse_pass},
    {"dse-alloca-{}", Gate::dce, dse_alloca_pass},
    {"unreachable", Gate::dce, unreachable_pass, Report::none}};
// The dead-code step stands before the dead-store steps, because a load nobody uses would
// otherwise still count as a reader and keep its store alive. The {} in a step name takes the
// row's suffix, as in licm-post-store-widen.
constexpr Chain kAfterStoreWiden{"after-store-widen", kAfterStoreWidenSteps};
constexpr Step kTidyAfterMemfoldSteps[] = {
    {"dce-dse-coalesce", Gate::dce, tidy_after_memfold_pass, Report::none}};
constexpr Chain kTidyAfterMemfold{"tidy-after-memfold", kTidyAfterMemfoldSteps};
constexpr Step kAfterUnrollSteps[] = {
    {"sroa-{}", Gate::gvn, sroa_pass},
    {"mem2reg-{}", Gate::split, promote_pass, Report::executed},
    {"gvn-{}", Gate::gvn, gvn_pass},
    {"sccp-{}", Gate::sccp, sccp_pass},
    {"dce", Gate::always, dce_pass, Report::none},
    {"dse-{}", Gate::dce, dse_pass},
    {"dse-alloca-{}", Gate::dce, dse_alloca_pass},
    {"coalesce-dead-init-{}", Gate::dce, coalesce_rounds_pass, Report::own}};
// Scalar replacement and promotion come first, so that value numbering sees the split slots as
// plain values. With gvn off, sroa does not run, split stays false and mem2reg is skipped too. The
// plain dce step runs at every level, unlike the dead-store steps after it.
constexpr Chain kAfterUnroll{"after-unroll", kAfterUnrollSteps};
constexpr Step kDceSteps[] = {{"dce", Gate::always, dce_pass, Report::none}};
constexpr Chain kDce{"dce", kDceSteps};

// The per-function stretches.
constexpr Row kLateFoldRows[] = {
    {"slot-constant-bytes-late", Gate::always, slot_bytes_pass, nullptr, {}, When::changed, true,
     Report::own},
    {"range-branches-late", Gate::always, range_branches_pass, &kTidyAfterLateFold, "",
     When::group},
};
// Folding a branch whose outcome the ranges settle can leave unreachable blocks and phis with a
// lost input, which is what the chain on the second row clears.
constexpr Table kLateFold{"late-fold", kLateFoldRows};
constexpr Row kStoreWidenRows[] = {
    {"store-widen", Gate::always, store_widen_pass, &kAfterStoreWiden, "post-store-widen"},
};
constexpr Table kStoreWiden{"store-widen", kStoreWidenRows};
constexpr Row kUnrollRows[] = {
    {"dce", Gate::dce, dce_pass, nullptr, {}, When::changed, false, Report::none},
    {"unroll", Gate::always, unroll_pass, &kAfterUnroll, "post-unroll"},
};
// Dead code goes first, so that unrolling does not copy it with every iteration.
constexpr Table kUnroll{"unroll", kUnrollRows};
constexpr Row kGlobalPromoteRows[] = {
    {"global-promote-post-unroll", Gate::always, promote_globals_pass, &kDce},
};
constexpr Table kGlobalPromote{"global-promote", kGlobalPromoteRows};
constexpr Row kBranchRows[] = {
    {"fold-const-branches-post-unroll", Gate::always, const_branches_pass},
    {"coalesce-div-rem-pairs", Gate::always, div_rem_pass},
    {"split-loop-u32-divmod-u16", Gate::speed_o2, divmod_u16_pass},
};
// Gate::always in this table means whenever the table is entered: its row in kLateRows waits for
// Gate::dce, so with dce off none of these steps run.
constexpr Table kBranches{"branches", kBranchRows};
// Unnamed: what remove_phi_cycles keeps is reached from a kept instruction
// or a terminator, so every value it leaves has a use, and plain dead-code
// elimination after it would find nothing.
constexpr Row kDeadCodeRows[] = {
    {"adce", Gate::dce, adce_pass, nullptr, {}, When::changed, false, Report::none},
    {"phi-cycles", Gate::always, phi_cycles_pass, nullptr, {}, When::changed, false,
     Report::none},
    {"dce-counted", Gate::always, dce_counted_pass, nullptr, {}, When::changed, false,
     Report::none},
};
// Only adce depends on the dce option; the other two rows run at every level.
constexpr Table kDeadCode{"dead-code", kDeadCodeRows};
constexpr Row kPassthroughRows[] = {
    {"passthrough-final", Gate::always, passthrough_pass},
};
constexpr Table kPassthrough{"passthrough", kPassthroughRows};
constexpr Row kNoreturnRows[] = {
    {"merge-noreturn-blocks", Gate::always, noreturn_blocks_pass, nullptr, {}, When::changed,
     false, Report::none},
};
constexpr Table kNoreturn{"noreturn-blocks", kNoreturnRows};
constexpr Row kEdgeRows[] = {
    {"split-loop-exit-edges", Gate::always, exit_edges_pass},
    {"split-switch-phi-edges", Gate::always, switch_phi_edges_pass},
    {"sink-phi-addresses", Gate::always, phi_addresses_pass},
};
// A split edge has a block of its own, where code can be placed that must run on that path alone.
constexpr Table kEdges{"edges", kEdgeRows};
constexpr Row kLoopRewriteRows[] = {
    {"reverse-constant-trip-counters", Gate::strength, reverse_trip_pass, nullptr, {},
     When::changed, false, Report::executed},
    {"reduce-constant-step-countdowns", Gate::strength, step_countdowns_pass, nullptr, {},
     When::changed, false, Report::executed},
    {"pointer-loop-countdown", Gate::dbra, pointer_countdown_pass, &kDce},
    {"sink-iv-steps", Gate::always, sink_iv_steps_pass},
    {"mark-countdown-counters", Gate::always, mark_countdowns_pass, nullptr, {}, When::changed,
     false, Report::none},
    {"multi-access-pointer-iv", Gate::always, pointer_iv_pass},
    {"mark-auto-increment-pointers", Gate::always, mark_auto_increment_pass, nullptr, {},
     When::changed, false, Report::none},
};
// The order matters for the marks. Countdown marks follow the rows that create countdowns, and
// auto-increment marks follow the row that introduces pointer induction variables, so each mark
// describes a loop in its rewritten form.
constexpr Table kLoopRewrites{"loop-rewrites", kLoopRewriteRows};
constexpr Row kSwitchRows[] = {
    {"switch-split", Gate::always, switch_split_pass},
};
constexpr Table kSwitches{"switches", kSwitchRows};

constexpr Step kNoteWidenedSteps[] = {
    {"note-widened", Gate::always, note_widened_pass, Report::none}};
// Hangs on the store-widen row with When::changed, so it runs after a stretch that changed
// something, in time for Gate::widened_gvn on the next row.
constexpr Chain kNoteWidened{"note-widened", kNoteWidenedSteps};
constexpr Step kNoteUnrolledSteps[] = {
    {"note-unrolled", Gate::always, note_unrolled_pass, Report::none}};
// The counterpart for unrolling, read through Gate::unrolled_gvn by memfold-post-unroll.
constexpr Chain kNoteUnrolled{"note-unrolled", kNoteUnrolledSteps};

// The late pipeline.
constexpr Row kLateRows[] = {
    {"late-fold", Gate::late_fold, nullptr, &kFunctionPipelines, {}, When::changed, false,
     Report::none, &kLateFold},
    {"strength-reduction", Gate::strength, strength_pass, nullptr, {}, When::changed, false,
     Report::none},
    {"memory-value-scev", Gate::gvn, memory_value_scev_pass, &kFunctionPipelinesTwice},
    {"store-widen-names", Gate::strength, widen_names_pass, nullptr, {}, When::changed, false,
     Report::none},
    {"store-widen", Gate::strength, nullptr, &kNoteWidened, {}, When::changed, false,
     Report::none, &kStoreWiden},
    {"memfold-post-store-widen", Gate::widened_gvn, memfold_pass, &kTidyAfterMemfold},
    {"keep-module-for-growth", Gate::budget, keep_module_pass, nullptr, {}, When::changed, false,
     Report::none},
    {"unroll-names", Gate::unroll, names_pass, nullptr, {}, When::changed, false, Report::none},
    {"unroll", Gate::unroll, nullptr, &kNoteUnrolled, {}, When::changed, false, Report::none,
     &kUnroll},
    {"memfold-post-unroll", Gate::unrolled_gvn, memfold_pass},
    {"global-promote-names", Gate::gvn, names_pass, nullptr, {}, When::changed, false,
     Report::none},
    {"global-promote", Gate::gvn, nullptr, nullptr, {}, When::changed, false, Report::none,
     &kGlobalPromote},
    {"growth-unroll", Gate::budget, growth_unroll_pass, nullptr, {}, When::changed, false,
     Report::own},
    {"branches", Gate::dce, nullptr, nullptr, {}, When::changed, false, Report::none,
     &kBranches},
    {"dead-code", Gate::always, nullptr, nullptr, {}, When::changed, false, Report::none,
     &kDeadCode},
    {"repeat-call-results-late", Gate::dce,
     [](LateRun& r) { return return_facts::repeat_call_facts(r.m, r.o); }},
    {"passthrough", Gate::always, nullptr, nullptr, {}, When::changed, false, Report::none,
     &kPassthrough},
    {"noreturn-blocks", Gate::always, nullptr, nullptr, {}, When::changed, false, Report::none,
     &kNoreturn},
    {"fold-identical-functions", Gate::icf, icf_pass},
    {"edges", Gate::strength, nullptr, nullptr, {}, When::changed, false, Report::none, &kEdges},
    {"loop-rewrites", Gate::always, nullptr, nullptr, {}, When::changed, false, Report::none,
     &kLoopRewrites},
    {"switches", Gate::always, nullptr, nullptr, {}, When::changed, false, Report::none,
     &kSwitches},
    {"switch-split-final", Gate::always, executed_pass, nullptr, {}, When::changed, false,
     Report::executed},
};

// Built from the same rows that run() executes, so the description follows any change to the
// table.
std::string describe() { return table::describe<LateRun, Gate>("late pipeline", kGateNames, kLateRows); }

// The rows, then the dump, verification and the floating-point check.
std::optional<IrModule> run(IrModule module, const LatePipelineContext& ctx, DiagnosticSink& sink,
                            const ModuleFacts& facts) {
  const CompileOptions& options = ctx.options;
  LateRun r{{std::move(module), sink, ctx.file_name, ctx.context.ambient.ir_audit.verify_each,
             ctx.context.ambient.ir_audit.remarks},
            ctx, facts, options.opt_flags};
  // This must come before run_rows, which would otherwise find every gate shut.
  set_gates(r);
  table::run_rows<LateRun, Gate>(r, kLateRows);
  if (r.stopped) return std::nullopt;
  IrModule& m = r.m;
  // The dump is written before verification, so a module that fails it can still be read. At level
  // 2 the file is A05-O2-ir-optimized.ir.
  if (options.dump_dir)
    lib::dump_file(ctx.context.fs, options.dump_dir,
                   fmt::format("A05-O{}-ir-optimized.ir", static_cast<int>(options.opt_flags.level)),
                   ir::dump_module(m));
  ir_verify::verify_module(m, sink, ctx.file_name);
  // Any error already in the sink counts, not just those the verifier has added.
  if (sink.error_count != 0) return std::nullopt;
  // The test comes after all optimisation, so float values that were folded away or removed raise
  // no error. One diagnostic covers the module, and it carries no source position.
  if (options.fpu == FpuKind::None && uses_float(m)) {
    // The 68000 has no coprocessor interface: only the software routines serve.
    diag::push_diagnostic_record(
        sink, diag::new_diagnostic(Severity::Error, ctx.file_name, SourceLocation{},
                                   options.cpu == 0
                                       ? "float operation requires --soft-float on the 68000 "
                                         "(--hard-float needs -m68020 or later)"
                                       : "float operation requires --hard-float or --soft-float"));
    return std::nullopt;
  }
  // m is a reference to a member of r, so a plain return would not move the module out.
  return std::move(m);
}

}  // namespace
}  // namespace cc_core::pipeline::late_steps

namespace cc_core::pipeline {
// Removing one store can make its operands, or another initialisation, dead in turn, so the steps
// repeat until coalescing finds nothing more.
void tidy_dead_stores(IrFunction& f) {
  dce::run_dce(f);
  dse::remove_dead_alloca_stores(f);
  // Each round ends with dead-code elimination, so the next coalescing attempt sees the function
  // without leftovers from this one.
  while (simplify_cfg::coalesce_dead_init(f, true)) {
    dse::eliminate_dead_stores(f);
    dse::remove_dead_alloca_stores(f);
    dce::run_dce(f);
  }
  // When the loop never runs, this is what clears the operands left by the dead alloca stores
  // removed above it.
  dce::run_dce(f);
}
}  // namespace cc_core::pipeline

namespace cc_core {

std::string pipeline::describe_late_pipeline() { return pipeline::late_steps::describe(); }

// The module is taken by value and moved along, so a caller that moved it in has nothing to fall
// back on when the result is empty.
std::optional<IrModule> run_late_pipeline(IrModule module, const LatePipelineContext& ctx,
                                          DiagnosticSink& sink, const ModuleFacts& facts) {
  return pipeline::late_steps::run(std::move(module), ctx, sink, facts);
}

}  // namespace cc_core
