// The module pipeline from a lowered module to the optimised module: the
// initial hooks and promotion, the dumps, the per-function pipeline, tail
// calls, the interprocedural and inlining steps with their growth checks,
// and the late pipeline.
//
// The steps are a table (pipeline_table.hpp) of module rows; a row that
// works function by function runs its own table over each function in
// turn. A growth check restores the module from the snapshot taken before
// the stretch it guards; snapshots exist only when a growth budget does.
#include "cc-core/dump.hpp"
#include "cc-core/gvn.hpp"
#include "cc-core/ir/print.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "cc-core/mem2reg.hpp"
#include "cc-core/sccp.hpp"
#include "lib/pipeline_passes.hpp"
#include "lib/pipeline_table.hpp"
#include "lib/pipeline_unit.hpp"
#include "opt/combine/combine.hpp"
#include "opt/dce/dce.hpp"
#include "opt/devirt/devirt.hpp"
#include "opt/dse/dse.hpp"
#include "opt/growth/growth.hpp"
#include "opt/inline/inline.hpp"
#include "opt/invariant_global/invariant_global.hpp"
#include "opt/jump_thread/jump_thread.hpp"
#include "opt/loop_del/loop_del.hpp"
#include "opt/module_scan/module_scan.hpp"
#include "opt/purity/purity.hpp"
#include "opt/range/range_folds.hpp"
#include "opt/return_facts/return_facts.hpp"
#include "opt/simplify_cfg/simplify_cfg.hpp"
#include "opt/sink/sink.hpp"
#include "opt/unref_static_dce/unref_static_dce.hpp"

namespace cc_core::pipeline::module_steps {
namespace {

using namespace passes;
using table::Report;
using table::StepName;
using table::When;

// 1 wins over the level, 2 defers to it, and anything else is off. A gvn flag of 2 is therefore on
// at -O1 and off at -O0, while a flag of 1 is on at both.
bool tri_on(std::uint8_t flag, bool level_default) {
  return flag == 1 || (flag == 2 && level_default);
}

// The values index ModuleRun::gates, whose size comes from invariant_changed, so that one has to
// stay last. The four from inlined on depend on what the run has done so far.
enum class Gate : std::uint8_t {
  always, level1, level3, dce, sccp, gvn, const_fold, cost_inlining, dump, gvn_dce,
  inlined, late_inline, late_inlined, invariant_changed,
};

// Kept in the order of Gate's enumerators, one entry for each.
constexpr table::GateName kGateNames[] = {
    {"always", "every level"},
    {"O1", "-O1 and up"},
    {"O3", "-O3"},
    {"dce", "dce (-O1)"},
    {"sccp", "sccp (-O1)"},
    {"gvn", "gvn (-O1)"},
    {"const-fold", "const-fold not off"},
    {"cost-inlining", "cost-inlining on"},
    {"dump-dir", "a dump directory is given"},
    {"gvn+dce", "gvn and dce (-O1)"},
    {"inlined", "the first inlining changed the module"},
    {"late-inline", "-O3, and the first inlining changed the module"},
    {"late-inlined", "the late inlining changed the module"},
    {"invariant-global", "invariant-global changed the module"},
};

struct ModuleRun;
using Row = table::Row<ModuleRun, Gate>;
using Step = table::Step<ModuleRun, Gate>;
using Chain = table::Chain<ModuleRun, Gate>;
using Table = table::Table<ModuleRun, Gate>;

// State of one run, filled by position in run(): the UnitRun base, then options and ctx. Both are
// references, so the caller's objects must outlive the run.
struct ModuleRun : table::UnitRun {
  const CompileOptions& options;
  const CcContext& ctx;
  bool gates[static_cast<std::size_t>(Gate::invariant_changed) + 1] = {};
  // Empty unless cost inlining is on. While it is empty, take_snapshot() copies nothing and the
  // growth checks return at once.
  std::optional<GrowthBudgetState> budget{};
  // One copy at a time, taken before a stretch and dropped by its growth check. The keep-module
  // row after inline-initial runs once inlining is done, so the check that uses its copy does not
  // undo that inlining. Without late inlining, that copy lasts until growth-post-inline.
  std::optional<IrModule> snapshot{};
  // Empty until module_facts_pass. function_pipelines() and run() dereference it without a test,
  // so that row has to stay ahead of every row that runs the function pipelines.
  std::optional<ModuleFacts> facts{};
  // The first function pipelines' global name sets, dropped after them.
  std::optional<GlobalNameSets> names{};
  // Lives for the whole run and is handed to the late pipeline at the end.
  InliningState inlining{};
  bool inlined = false;
  bool late_inlined = false;
  bool invariant_changed = false;

  const OptFlags& o() const { return options.opt_flags; }
  // Gates about inlining and invariant globals read the run's state at the moment of asking, so a
  // row may only use one after the row that settles it. At -O2 late_inline is false even when the
  // first inlining changed the module, because level3 is shut.
  bool on(Gate g) const {
    switch (g) {
      case Gate::inlined: return inlined;
      case Gate::late_inline: return inlined && on(Gate::level3);
      case Gate::late_inlined: return late_inlined;
      case Gate::invariant_changed: return invariant_changed;
      default: return gates[static_cast<std::size_t>(g)];
    }
  }
  // Replaces any earlier copy. Without a budget no check could use one, so the cost of cloning is
  // avoided.
  void take_snapshot() {
    if (budget) snapshot = ir::clone_module(m);
  }
  void dce_all() {
    for (auto& fn : m.functions) dce::run_dce(fn);
  }
  // An error ends the run through stopped; the false returned only says that there is no change to
  // report.
  bool function_pipelines(int rounds) {
    if (!run_function_pipelines(*facts, m, rounds, budget, sink)) stopped = true;
    return false;
  }
};

// Has to run before the rows, since all gates start out false.
void set_gates(ModuleRun& r) {
  const OptFlags& o = r.o();
  const int level = o.level;
  // Two options do not follow the level. const_fold opens its gate for 1 and for 2 even at -O0,
  // and cost_inlining opens its gate only for 1.
  auto set = [&](Gate g, bool on) { r.gates[static_cast<std::size_t>(g)] = on; };
  // dce and gvn are kept in locals because gvn_dce needs both answers: a gvn flag of 1 with dce
  // off opens gvn but not gvn_dce.
  const bool dce = tri_on(o.dce, level >= 1);
  const bool gvn = tri_on(o.gvn, level >= 1);
  set(Gate::always, true);
  set(Gate::level1, level >= 1);
  set(Gate::level3, level >= 3);
  set(Gate::dce, dce);
  set(Gate::sccp, tri_on(o.sccp, level >= 1));
  set(Gate::gvn, gvn);
  set(Gate::const_fold, o.const_fold == 1 || o.const_fold == 2);
  set(Gate::cost_inlining, o.cost_inlining == 1);
  set(Gate::dump, r.options.dump_dir.has_value());
  set(Gate::gvn_dce, gvn && dce);
}

// Per-function passes of this pipeline's own (the shared ones are in
// pipeline_passes.hpp).
bool sroa_pass(ModuleRun& r) { return mem2reg::run_sroa(*r.f, false); }
bool dead_alloca_pass(ModuleRun& r) { return dse::remove_dead_alloca_stores(*r.f); }

// Module passes.
bool lower_pass(ModuleRun& r) {
  // Changes nothing; it lets the hook see the lowered module before the first pass touches it.
  r.hook_all(r.current.text(), PassOutcome::executed(), false);
  return false;
}
bool prune_statics_pass(ModuleRun& r) {
  // The row has Report::executed, so false is returned whether or not a static was removed.
  unref_static_dce::prune_unreferenced_statics(r.m);
  return false;
}
bool dump_initial_pass(ModuleRun& r) {
  // The pruning row stands before this one, so with dce on, the statics it removed are missing
  // from the dump.
  lib::dump_file(r.ctx.fs, r.options.dump_dir, "A03-ir-initial.ir", ir::dump_module(r.m));
  return false;
}
bool dump_ssa_pass(ModuleRun& r) {
  // Shows the module after promotion but before the first function pipelines.
  lib::dump_file(r.ctx.fs, r.options.dump_dir, "A04-ir-ssa.ir", ir::dump_module(r.m));
  return false;
}
// Used for the second mem2reg-initial row: the first one works function by function, and this one
// reports for the module once all of them are promoted.
bool executed_pass(ModuleRun&) { return false; }
bool growth_budget_pass(ModuleRun& r) {
  // The same limit is passed twice, 1600 at -O3 and 800 below it, while the last argument is 160
  // at every level. The budget starts from the module as it is here, so moving the row changes
  // what growth is measured against.
  const std::uint64_t a = r.o().level >= 3 ? 1600 : 800;
  r.budget = growth::new_growth_budget(r.m, a, a, 160);
  return false;
}
// Both walk every function's addresses: which functions only load and
// store through the ones they take, and what more than one scan asks of
// a function, are found once for them and dropped after them. The global
// name sets of the first function pipelines ask the same indexes of the
// functions' uses.
bool module_facts_pass(ModuleRun& r) {
  // The table describes the module as it stands now. It is a local, so it is gone before the
  // function pipelines change the addresses it was built from.
  const module_scan::PlainAddressTable plain(r.m);
  r.facts.emplace(build_module_facts(r.m, plain, r.options, r.ctx.ambient, r.file));
  // The copy is for growth-local, which follows the first function pipelines.
  r.take_snapshot();
  copy_purity_facts(r.m, plain);
  r.names.emplace(collect_global_name_sets(r.m, 4096, plain));
  return false;
}
bool first_function_pipelines_pass(ModuleRun& r) {
  // This call passes the gathered names along. Later runs go through
  // ModuleRun::function_pipelines(), which passes none, since these would describe an older
  // module.
  if (!run_function_pipelines(*r.facts, r.m, 1, r.budget, r.sink, *r.names))
    r.stopped = true;
  // Dropped on failure as well, so no later row can pick up stale names.
  r.names.reset();
  return false;
}
// Reports itself, verifying: the module goes back to the snapshot of the
// stretch when the growth check says so.
bool growth_check_pass(ModuleRun& r) {
  // Most of the growth rows are open at every level, so this test is what makes them idle without
  // a budget. It then skips the hook too.
  if (!r.budget || !r.snapshot) return false;
  // The stretch's output is verified before its size is looked at, so a broken module stops the
  // run instead of being measured.
  if (!ir_verify::after_pass_module(r.m, r.current.text(), PassOutcome::executed(), true, r.rm,
                                    r.sink, r.file)) {
    r.stopped = true;
    return false;
  }
  if (growth::module_size_within_budget(*r.budget, r.m)) r.m = std::move(*r.snapshot);
  // Moving from the optional leaves it engaged. The reset frees the copy and makes another check
  // without a new snapshot return at the top.
  r.snapshot.reset();
  return false;
}
bool tail_calls_pass(ModuleRun& r) {
  ir_verify::report_pass_failures(run_tco_pipeline(r.m, r.ve, r.rm, false), r.sink,
                                  r.file);
  // The sink keeps a running total, so an error reported before this pass stops the run here as
  // well.
  if (r.sink.error_count != 0) r.stopped = true;
  return false;
}
bool devirt_pass(ModuleRun& r) { return run_devirt(r.m); }
bool keep_module_pass(ModuleRun& r) {
  // The row can be open without a budget, because take_snapshot() tests for one itself.
  r.take_snapshot();
  return false;
}
bool invariant_global_pass(ModuleRun& r) {
  // Stored as well as returned: Gate::invariant_changed reads it to open the post-invariant-global
  // stretch on the next row.
  r.invariant_changed =
      invariant_global::run_invariant_global(r.m, invariant_global::Mode::Unit);
  return r.invariant_changed;
}
// Reports itself: inlining makes constants of arguments after the ranges
// were gathered. What folds a call to its known result leaves dead code.
bool call_results_pass(ModuleRun& r) {
  // The level is tested here because the row's gate is sccp, which a flag of 1 opens even at -O0;
  // the ranges are then left alone. The three results are computed in separate statements, so a
  // change in one does not skip the others.
  const bool p = r.o().level >= 1 && devirt::propagate_argument_ranges(r.m);
  const bool a = return_facts::fold_constant_calls(r.m);
  const bool b = return_facts::run_return_facts(r.m, r.o());
  // The hook counts all three, but the return value leaves out p, because new ranges alone make no
  // dead code. With p true and a and b false, the hook sees a change and the dce chain does not
  // run.
  r.hook(r.current, PassOutcome::from_changed(p || a || b));
  return a || b;
}

// The clean-up chains, shared with the LTO pipeline.
using Shared = SharedChains<ModuleRun, Gate>;
// These are references to the shared chains, not copies, so a change to a shared chain reaches
// both pipelines.
constexpr const Chain& kUnreachableDce = Shared::unreachable_dce;
constexpr const Chain& kDce = Shared::dce;
constexpr const Chain& kUnreachableDceAlways = Shared::unreachable_dce_always;
constexpr const Chain& kAfterBooleanMerge = Shared::after_boolean_merge;
constexpr const Chain& kAfterThread = Shared::after_thread;
constexpr const Chain& kFoldPhisDce = Shared::fold_phis_dce;
constexpr const Chain& kDceAll = Shared::dce_all;
constexpr const Chain& kDceAllPipelines = Shared::dce_all_pipelines;

// The per-function stretches.
constexpr Row kUnreachableInitialRows[] = {
    {"unreachable-initial", Gate::always, unreachable_pass, nullptr, {}, When::changed, false,
     Report::executed},
};
// Runs before promotion, so that mem2reg works only on blocks that can be reached.
constexpr Table kUnreachableInitial{"unreachable-initial", kUnreachableInitialRows};
constexpr Row kMem2regInitialRows[] = {
    {"mem2reg-initial", Gate::always, promote_pass, nullptr, {}, When::changed, false,
     Report::executed},
};
// Open at every level, so the rows after it can count on promoted values even at -O0.
constexpr Table kMem2regInitial{"mem2reg-initial", kMem2regInitialRows};
constexpr Row kPostInlineRows[] = {
    {"sroa-post-inline", Gate::level1, sroa_pass},
    {"mem2reg-post-inline", Gate::always, promote_pass, nullptr, {}, When::changed, false,
     Report::executed},
    {"sccp-post-inline", Gate::sccp, sccp_pass},
    {"gvn-post-inline", Gate::gvn, fresh_gvn_pass},
    {"dce", Gate::dce, dce_pass, nullptr, {}, When::changed, false, Report::none},
    {"range-comparisons-post-inline", Gate::const_fold, range_comparisons_pass, nullptr, {},
     When::changed, true},
    {"trivial-phis-post-inline", Gate::const_fold, trivial_phis_pass, &kUnreachableDce, {},
     When::group},
    {"coalesce-dead-init", Gate::gvn, fold_coalesce_rounds_pass, nullptr, {}, When::changed, false,
     Report::own},
    {"dead-alloca-stores-post-inline", Gate::gvn_dce, dead_alloca_pass, &kDce},
    {"loop-delete-post-inline", Gate::dce, loop_delete_pass, &kUnreachableDceAlways},
    {"boolean-merge-post-inline", Gate::gvn, boolean_merge_pass, &kAfterBooleanMerge},
    {"sink-post-inline", Gate::gvn, sink_pass, nullptr, {}, When::changed, true},
    {"jump-thread-post-inline", Gate::gvn, jump_thread_pass, &kAfterThread, {}, When::group},
};
// Inlined bodies bring their own slots, so aggregates are split first and promoted next; only then
// can constants and equal values be found across the old call boundary. Dead code goes before the
// range and phi rows, and the control-flow rewrites come last, each with its own clean-up.
constexpr Table kPostInline{"post-inline", kPostInlineRows};
constexpr Row kPostInvariantGlobalRows[] = {
    {"dce", Gate::always, dce_pass, nullptr, {}, When::changed, false, Report::none},
    {"sink-post-invariant-global", Gate::always, sink_pass, nullptr, {}, When::changed, true},
    {"jump-thread-post-invariant-global", Gate::always, jump_thread_pass, &kFoldPhisDce, {},
     When::group},
};
// The rows need no gates of their own: the module row that enters this table waits for
// invariant_changed, which can only be set when gvn is on.
constexpr Table kPostInvariantGlobal{"post-invariant-global", kPostInvariantGlobalRows};

// The module pipeline, up to the late pipeline.
constexpr Row kModuleRows[] = {
    {"lower", Gate::always, lower_pass, nullptr, {}, When::changed, false, Report::own},
    {"prune-unreferenced-statics-initial", Gate::dce, prune_statics_pass, nullptr, {},
     When::changed, false, Report::executed},
    {"dump-initial", Gate::dump, dump_initial_pass, nullptr, {}, When::changed, false,
     Report::none},
    {"unreachable-initial", Gate::always, nullptr, nullptr, {}, When::changed, false,
     Report::none, &kUnreachableInitial},
    {"mem2reg-initial", Gate::always, nullptr, nullptr, {}, When::changed, false, Report::none,
     &kMem2regInitial},
    {"mem2reg-initial", Gate::always, executed_pass, nullptr, {}, When::changed, false,
     Report::executed},
    {"growth-budget", Gate::cost_inlining, growth_budget_pass, nullptr, {}, When::changed, false,
     Report::none},
    {"dump-ssa", Gate::dump, dump_ssa_pass, nullptr, {}, When::changed, false, Report::none},
    {"module-facts", Gate::always, module_facts_pass, nullptr, {}, When::changed, false,
     Report::none},
    {"function-pipelines", Gate::always, first_function_pipelines_pass, nullptr, {},
     When::changed, false, Report::none},
    {"growth-local", Gate::always, growth_check_pass, nullptr, {}, When::changed, false,
     Report::own},
    {"tail-calls", Gate::always, tail_calls_pass, nullptr, {}, When::changed, false,
     Report::none},
    {"devirtualize", Gate::level1, devirt_pass},
    {"control-return-facts", Gate::sccp, return_facts_pass},
    {"inline-initial", Gate::always, inline_initial_pass},
    {"keep-module", Gate::always, keep_module_pass, nullptr, {}, When::changed, false,
     Report::none},
    {"post-inline", Gate::inlined, nullptr, nullptr, {}, When::changed, false, Report::none,
     &kPostInline},
    {"invariant-global", Gate::gvn, invariant_global_pass},
    {"post-invariant-global", Gate::invariant_changed, nullptr, nullptr, {}, When::changed, false,
     Report::none, &kPostInvariantGlobal},
    {"function-pipelines", Gate::late_inline, function_pipelines_pass, nullptr, {},
     When::changed, false, Report::none},
    {"growth-before-late-inline", Gate::late_inline, growth_check_pass, nullptr, {},
     When::changed, false, Report::own},
    {"devirtualize-late", Gate::late_inline, devirt_pass},
    {"inline-late", Gate::late_inline, inline_late_pass},
    {"keep-module", Gate::late_inline, keep_module_pass, nullptr, {}, When::changed, false,
     Report::none},
    {"dce-all", Gate::late_inlined, dce_all_pass, nullptr, {}, When::changed, false,
     Report::none},
    {"function-pipelines", Gate::late_inlined, function_pipelines_pass, nullptr, {},
     When::changed, false, Report::none},
    {"growth-post-inline", Gate::always, growth_check_pass, nullptr, {}, When::changed, false,
     Report::own},
    {"propagate-call-results", Gate::sccp, call_results_pass, &kDceAll, {}, When::changed, false,
     Report::own},
    {"keep-module", Gate::always, keep_module_pass, nullptr, {}, When::changed, false,
     Report::none},
    {"eliminate-dead-pure-calls", Gate::dce, dead_pure_calls_pass, &kDceAllPipelines},
    {"growth-post-purity", Gate::always, growth_check_pass, nullptr, {}, When::changed, false,
     Report::own},
    {"repeat-call-results", Gate::dce,
     [](ModuleRun& r) { return return_facts::repeat_call_facts(r.m, r.o()); }},
    {"prune-unreferenced-statics-late", Gate::dce, prune_statics_pass, nullptr, {},
     When::changed, false, Report::executed},
};

// Reads the same table that run() executes, so the text needs no upkeep of its own.
std::string describe() {
  return table::describe<ModuleRun, Gate>("module pipeline", kGateNames, kModuleRows);
}

// The rows, then the late pipeline.
std::optional<IrModule> run(IrModule module, std::string_view file, const CompileOptions& options,
                            DiagnosticSink& sink, const CcContext& ctx) {
  // The inner braces fill the UnitRun base, and everything after ctx keeps its default.
  ModuleRun r{{std::move(module), sink, file, ctx.ambient.ir_audit.verify_each,
               ctx.ambient.ir_audit.remarks},
              options, ctx};
  set_gates(r);
  table::run_rows<ModuleRun, Gate>(r, kModuleRows);
  // Leaving here also protects the dereference of facts below, as a stopped run may not have
  // reached the row that builds them.
  if (r.stopped) return std::nullopt;
  // Frees any copy still held before the late pipeline, which takes snapshots of its own.
  r.snapshot.reset();
  LatePipelineContext late{options, ctx, file, r.inlining, r.budget};
  // Only the module is moved out of r. The facts are passed by reference and stay in r, which
  // lives until the late pipeline has returned.
  return run_late_pipeline(std::move(r.m), late, sink, *r.facts);
}

}  // namespace
}  // namespace cc_core::pipeline::module_steps

namespace cc_core {

std::string pipeline::describe_module_pipeline() { return pipeline::module_steps::describe(); }

// An empty result means the run stopped or ended with errors. The module was taken by value, so
// what the caller moved in is gone in that case.
std::optional<IrModule> run_module_pipeline(IrModule module, std::string_view file,
                                            const CompileOptions& options, DiagnosticSink& sink,
                                            const CcContext& ctx) {
  return pipeline::module_steps::run(std::move(module), file, options, sink, ctx);
}

}  // namespace cc_core
