// The LTO pipeline: the merged module of every unit optimised as one
// program in 52 named steps: SSA form, the whole-program steps
// (internalization, coalescing, folding, pruning, the interprocedural
// facts and constants), the per-function pipeline with the whole program's
// facts, tail calls, devirtualisation, inlining, return facts and purity,
// the late pruning, then the late loop, memory and switch steps on every
// function. Each step is followed by the after-step hook; a failure stops
// the pipeline.
//
// The late steps carry the clean-ups their rewrites leave work for, each
// under a name of its own: the late folding before strength reduction,
// value numbering, constants and dead stores after widening and unrolling,
// the comparisons and branches the late memory folding leaves constant,
// the branch and division clean-up, merged no-return calls, loop exits
// that carry a loop's values given blocks of their own, the folding of
// identical functions into thunks once their bodies are final and the
// pruning of what the late folds left unreferenced.
//
// With a growth budget (cost inlining asked for), snapshots taken at fixed
// points let the "lto-growth-*" checkpoints undo the steps since when the
// module no longer fits.
//
// The steps are a table (lib/pipeline_table.hpp) of module rows; a row
// that works function by function runs its own table over each function in
// turn. The unhooked rows are the work between the named steps.
#include "cc-core/gvn.hpp"
#include "lib/pipeline_passes.hpp"
#include "lib/pipeline_table.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "cc-core/lto/passes.hpp"
#include "cc-core/mem2reg.hpp"
#include "lto/lto.hpp"
#include "lto/pass_support.hpp"
#include "opt/dce/dce.hpp"
#include "opt/devirt/devirt.hpp"
#include "opt/growth/growth.hpp"
#include "opt/inline/inline.hpp"
#include "opt/invariant_global/invariant_global.hpp"
#include "opt/purity/purity.hpp"
#include "opt/return_facts/return_facts.hpp"
#include "cc-core/sccp.hpp"
#include "opt/adce/adce.hpp"
#include "opt/combine/combine.hpp"
#include "opt/dse/dse.hpp"
#include "opt/global_promote/global_promote.hpp"
#include "opt/ivopts/ivopts.hpp"
#include "opt/licm/licm.hpp"
#include "opt/memfold/memfold.hpp"
#include "opt/range/range_folds.hpp"
#include "opt/simplify_cfg/simplify_cfg.hpp"
#include "opt/sink/sink.hpp"
#include "opt/store_widen/store_widen.hpp"
#include "opt/switch_split/switch_split.hpp"
#include "opt/unref_static_dce/unref_static_dce.hpp"
#include "opt/unroll/unroll.hpp"

namespace cc_core::lto {
namespace {

using namespace pipeline::passes;

// What the program outside the module may reach, as it stands now: the
// steps that read it run after others that change the module.
ExposureFacts exposure(const IrModule& m) {
  return ExposureFacts{analyze_global_accesses(m)};
}

bool tri_on(std::uint8_t flag, bool by_level) {
  return flag == 1 || (flag == 2 && by_level);
}

// The size of the functions something still reaches: exported, called
// directly or with their address taken.
std::uint64_t live_code_size(const IrModule& m) {
  const HashSet<std::string> taken = support::address_taken_set(m);
  const HashMap<std::string, std::size_t> calls = support::direct_call_counts(m);
  std::uint64_t total = 0;
  for (const IrFunction& f : m.functions)
    if (f.external || taken.contains(f.name) || calls.contains(f.name)) total += growth::function_size(f).size;
  return total;
}

using pipeline::table::Report;
using pipeline::table::StepName;
using pipeline::table::When;

// The gates: those up to `sccp_unbudgeted` are evaluated once from the
// module's flags; the ones after it read what earlier rows did, and the
// `fn_` ones the options of the function being worked on.
enum class Gate : std::uint8_t {
  always, level1, dce, sccp, gvn, gvn_dce, strength, pointer_loop, unroll, late_fold, const_fold,
  speed_o2, icf, budget, sccp_unbudgeted,
  inlined, inlined_dce, inlined_o3, invariant_changed, late_inlined, late_inlined_dce,
  widened_gvn, unrolled_gvn, split, fn_licm, fn_licm_dce, fn_gvn, fn_gvn_dce, fn_dce,
};
constexpr std::size_t kFixedGates = static_cast<std::size_t>(Gate::sccp_unbudgeted) + 1;

constexpr pipeline::table::GateName kGateNames[] = {
    {"always", "every level"},
    {"O1", "-O1 and up"},
    {"dce", "dce (-O1)"},
    {"sccp", "sccp (-O1)"},
    {"gvn", "gvn (-O1)"},
    {"gvn+dce", "gvn and dce (-O1)"},
    {"strength", "strength reduction (-O1, not -Os)"},
    {"pointer-dbra", "ptr-loop-dbra on"},
    {"unroll", "unroll (-O2 on the 68000, with unroll-icache or unroll on), never -Os"},
    {"late-fold", "-O1 and up, const-fold not off"},
    {"const-fold", "const-fold not off"},
    {"speed-O2", "-O2 and up, not -Os"},
    {"icf", "-O2 and up, not -Os"},
    {"growth-budget", "the module has a growth budget"},
    {"sccp-unbudgeted", "sccp, and no growth budget"},
    {"inlined", "the first inlining changed the module"},
    {"inlined+dce", "dce, and the first inlining changed the module"},
    {"inlined+O3", "-O3, and the first inlining changed the module"},
    {"invariant-global", "invariant-global changed the module"},
    {"late-inlined", "the late inlining changed the module"},
    {"late-inlined+dce", "dce, and the late inlining changed the module"},
    {"widened+gvn", "gvn, and store widening changed a function"},
    {"unrolled+gvn", "gvn, and unrolling changed a function"},
    {"sroa-split", "the scalar replacement just before split a slot"},
    {"fn-licm", "the function's options: licm (-O2)"},
    {"fn-licm+dce", "the function's options: licm and dce"},
    {"fn-gvn", "the function's options: gvn (-O1)"},
    {"fn-gvn+dce", "the function's options: gvn and dce"},
    {"fn-dce", "the function's options: dce (-O1)"},
};

struct Run;
using Row = pipeline::table::Row<Run, Gate>;
using Step = pipeline::table::Step<Run, Gate>;
using Chain = pipeline::table::Chain<Run, Gate>;
using Table = pipeline::table::Table<Run, Gate>;

struct Run {
  IrModule& m;
  const CompileOptions& options;
  const CcContext& ctx;
  const HashSet<std::string>& roots;
  const StepTap* tap;
  // The units the merge took each function from, when it recorded them.
  const inline_::FunctionOrigins* origins;
  bool ve;
  bool rm;
  PassRecords records{};
  bool stopped = false;
  StepName current{};
  bool gates[kFixedGates] = {};
  // The function the per-function rows work on, and its own options.
  IrFunction* f = nullptr;
  OptFlags fo{};
  std::optional<GrowthBudgetState> budget{};
  std::optional<IrModule> snapshot{};
  // The whole program's facts: for the interprocedural steps, then taken
  // afresh for the late steps.
  std::optional<ModuleFacts> facts{};
  // Without a budget: the module before the constants' copies, and the size
  // of its reached code.
  std::optional<IrModule> unspecialised{};
  std::uint64_t unspecialised_size = 0;
  // What the late stretches share: the global name sets and the symbols at
  // even addresses.
  GlobalNameSets names{};
  HashSet<std::string> even{};
  InliningState inlining{};
  // The loop tables the loop marks of one function share.
  ivopts::LoopTablesMemo loop_tables{};
  bool specialised = false;
  bool inlined = false;
  bool invariant_changed = false;
  bool late_inlined = false;
  bool widened = false;
  bool unrolled = false;
  bool split = false;

  const OptFlags& o() const { return options.opt_flags; }
  bool fixed(Gate g) const { return gates[static_cast<std::size_t>(g)]; }
  bool on(Gate g) const {
    const bool fn_dce = tri_on(fo.dce, fo.level >= 1);
    switch (g) {
      case Gate::inlined: return inlined;
      case Gate::inlined_dce: return inlined && fixed(Gate::dce);
      case Gate::inlined_o3: return inlined && o().level >= 3;
      case Gate::invariant_changed: return invariant_changed;
      case Gate::late_inlined: return late_inlined;
      case Gate::late_inlined_dce: return late_inlined && fixed(Gate::dce);
      case Gate::widened_gvn: return widened && fixed(Gate::gvn);
      case Gate::unrolled_gvn: return unrolled && fixed(Gate::gvn);
      case Gate::split: return split;
      case Gate::fn_licm: return tri_on(fo.licm, fo.level >= 2);
      case Gate::fn_licm_dce: return tri_on(fo.licm, fo.level >= 2) && fn_dce;
      case Gate::fn_gvn: return tri_on(fo.gvn, fo.level >= 1);
      case Gate::fn_gvn_dce: return tri_on(fo.gvn, fo.level >= 1) && fn_dce;
      case Gate::fn_dce: return fn_dce;
      default: return fixed(g);
    }
  }
  // The after-step hook of the function being worked on, or of the module
  // (the tap sees a module step first).
  void hook(const StepName& name, const PassOutcome& out, bool force = false) {
    if (stopped) return;
    if (f) {
      if (!ve && !rm && !force) return;  // the hook neither verifies nor records
      stopped = !ir_verify::after_pass_function(records, *f, name.text(), out, ve || force, rm);
      return;
    }
    const bool tapped = tap && *tap;
    if (!tapped && !ve && !rm) return;
    const std::string text = name.text();
    if (tapped) (*tap)(m, text);
    stopped = !ir_verify::after_pass_module_into(records, m, text, out, ve, rm);
  }
  void enter(IrFunction& fn) {
    fo = pipeline::function_size_options(o(), options.opt_size_names, fn.name);
    split = false;
  }
  // Appends a sub-pipeline's lists; false when a failure is among them.
  bool append(PassRecords rec) {
    ir_verify::push_pass_remark(records, std::move(rec));
    return records.failures.empty();
  }
  void dce_all() {
    for (IrFunction& fn : m.functions) dce::run_dce(fn);
  }
  // The per-function pipeline on a copy of each function, kept where it
  // is no larger than the function: after inlining the whole pipeline
  // folds more than the clean-up did, but may unroll and copy more too.
  void smaller_function_pipelines() {
    const GlobalNameSets sets = pipeline::collect_global_name_sets(m, 4096);
    auto smaller = [&](IrFunction& fn) {
      const OptFlags fl = pipeline::function_size_options(o(), options.opt_size_names, fn.name);
      IrFunction copy = ir::clone_function(fn);
      if (!append(pipeline::run_function_pipeline(copy, fl, *facts, ctx.ambient, std::nullopt, 0,
                                                  sets))) {
        stopped = true;
        return;
      }
      if (fl.level >= 1 && (fl.const_fold == 1 || fl.const_fold == 2))
        fold_readonly::fold_readonly_integer_domains(copy, m.globals, 4096);
      if (growth::function_size(copy).size <= growth::function_size(fn).size) fn = std::move(copy);
    };
    // Each function's run reads only the function, the facts, the sets
    // taken above and the globals, which no run changes, so the functions
    // may go in any order. Under the dce gate the pruning of unreferenced
    // functions comes next; when no hook verifies or records, the functions
    // the inlining left unreached are skipped, as the pruning drops them
    // whatever their bodies: only the bodies of reached functions decide
    // what is reached. The rounds end when every function reached from the
    // bodies as they now stand has had its run.
    std::vector<char> done(m.functions.size(), 0);
    const bool pruned_after = fixed(Gate::dce) && !ve && !rm;
    for (bool more = true; more && !stopped;) {
      more = false;
      HashSet<std::string> reached;
      if (pruned_after) reached = unref_static_dce::reached_functions(m);
      for (std::size_t k = 0; k < m.functions.size() && !stopped; ++k) {
        IrFunction& fn = m.functions[k];
        if (done[k] || fn.blocks.empty()) continue;
        if (pruned_after && !fn.external && !reached.contains(fn.name)) continue;
        done[k] = 1;
        more = pruned_after;
        smaller(fn);
      }
    }
  }
  // The per-function pipeline over every function with its own options and
  // the facts as they stand, then the read-only integer domains; `rounds`
  // times on each function before the next.
  bool function_pipelines(int rounds) {
    if (!pipeline::run_function_pipelines(
            *facts, m, rounds, std::nullopt, pipeline::collect_global_name_sets(m, 4096),
            [&](PassRecords rec) { return append(std::move(rec)); }))
      stopped = true;
    return false;
  }
};

void set_gates(Run& r) {
  const OptFlags& o = r.o();
  const bool by_level = o.level >= 1;
  auto set = [&](Gate g, bool on) { r.gates[static_cast<std::size_t>(g)] = on; };
  set(Gate::always, true);
  set(Gate::level1, by_level);
  set(Gate::dce, tri_on(o.dce, by_level));
  set(Gate::sccp, tri_on(o.sccp, by_level));
  set(Gate::gvn, tri_on(o.gvn, by_level));
  set(Gate::gvn_dce, r.fixed(Gate::gvn) && r.fixed(Gate::dce));
  set(Gate::strength, tri_on(o.strength_reduce, by_level && o.opt_size == 0));
  set(Gate::pointer_loop, tri_on(o.ptr_loop_dbra, o.level >= 99));
  set(Gate::unroll, o.opt_size == 0 && o.unroll != 0 && (o.unroll != 2 || o.level >= 2) &&
                        (o.unroll_icache == 1 || o.unroll == 1 || r.options.cpu == 0));
  set(Gate::late_fold, by_level && o.const_fold != 0);
  set(Gate::const_fold, o.const_fold == 1 || o.const_fold == 2);
  set(Gate::speed_o2, o.level >= 2 && o.opt_size == 0);
  set(Gate::icf, o.level >= 2 && o.opt_size != 1);
  set(Gate::budget, r.budget.has_value());
  set(Gate::sccp_unbudgeted, r.fixed(Gate::sccp) && !r.budget);
}

// Per-function passes of this pipeline's own (the shared ones are in
// lib/pipeline_passes.hpp).
// A failure of the copy ends the run without the step's hook.
bool slot_bytes_pass(Run& r) {
  auto slot = combine::slot_constant_bytes(*r.f, r.o(), r.facts->extern_globals, r.ctx.ambient);
  if (auto* e = std::get_if<PassFailure>(&slot)) {
    r.records.failures.push_back(std::move(*e));
    r.stopped = true;
    return false;
  }
  return std::get<bool>(slot);
}
bool range_branches_pass(Run& r) { return fold::fold_range_branches(*r.f, r.o()); }
bool flatten_pass(Run& r) { return ivopts::flatten_nested_loops(*r.f); }
bool sr_addresses_pass(Run& r) { return ivopts::strength_reduce_addresses(*r.f); }
bool sr_values_pass(Run& r) { return ivopts::strength_reduce_values(*r.f); }
bool sr_shift_ivs_pass(Run& r) { return ivopts::strength_reduce_shift_ivs(*r.f); }
bool sr_invariant_mul_pass(Run& r) { return ivopts::strength_reduce_invariant_mul(*r.f); }
bool sr_distributive_mul_pass(Run& r) { return ivopts::strength_reduce_distributive_mul(*r.f); }
bool fn_gvn_pass(Run& r) {
  return gvn::run_gvn(*r.f, tri_on(r.fo.gvn_load, r.fo.level >= 1), r.names, true);
}
bool gvn_pass(Run& r) {
  return gvn::run_gvn(*r.f, tri_on(r.o().gvn_load, r.o().level >= 1), r.names, true);
}
bool sroa_pass(Run& r) { return r.split = mem2reg::run_sroa(*r.f, false); }
bool noreturn_calls_pass(Run& r) { return simplify_cfg::merge_noreturn_call_blocks(*r.f); }
bool value_exits_pass(Run& r) { return licm::split_loop_exit_edges(*r.f, true); }

// Module passes.
bool executed_pass(Run&) { return false; }
bool internalize_pass(Run& r) { return internalize(r.m, r.roots); }
bool coalesce_globals_pass(Run& r) { return coalesce_globals(r.m, exposure(r.m)); }
bool fold_identical_pass(Run& r) { return fold_identical_functions(r.m); }
bool prune_parameters_pass(Run& r) { return prune_parameters(r.m); }
bool prune_unreferenced_pass(Run& r) {
  unref_static_dce::prune_unreferenced_lto(r.m);
  return false;
}
bool devirtualize_tables_pass(Run& r) { return devirtualize_tables(r.m, exposure(r.m)); }
bool global_pointers_pass(Run& r) { return global_pointers(r.m); }
bool noalias_pass(Run& r) { return infer_noalias(r.m, exposure(r.m)); }
bool pointer_evenness_pass(Run& r) { return pointer_evenness(r.m); }
bool keep_module_pass(Run& r) {
  if (r.budget) r.snapshot = ir::clone_module(r.m);
  return false;
}
// Without a growth budget the copies may not make the program's code
// larger: a function copied for some constant patterns of its calls stays
// for the others, and a copy with one caller is inlined into it. The
// sizes are compared with no dead code on either side.
bool keep_unspecialised_pass(Run& r) {
  r.unspecialised = ir::clone_module(r.m);
  r.unspecialised_size = live_code_size(r.m);
  return false;
}
bool interprocedural_constants_pass(Run& r) {
  return r.specialised = interprocedural_constants(r.m);
}
bool undo_growing_specialisation_pass(Run& r) {
  if (r.specialised && live_code_size(r.m) > r.unspecialised_size)
    r.m = std::move(*r.unspecialised);
  r.unspecialised.reset();
  return false;
}
// Reports itself, verifying every function under its name: the module
// goes back to the snapshot when it outgrew the budget.
bool checkpoint_pass(Run& r) {
  if (!r.budget || !r.snapshot) return false;
  for (IrFunction& fn : r.m.functions) {
    r.f = &fn;
    r.hook(r.current, PassOutcome::executed(), true);
    r.f = nullptr;
    if (r.stopped) return false;
  }
  if (growth::module_size_within_budget(*r.budget, r.m)) r.m = std::move(*r.snapshot);
  r.snapshot.reset();
  return false;
}
// The growth-local block: the whole program's facts and the purity facts
// in every function, for the per-function pipeline.
bool module_facts_pass(Run& r) {
  r.facts.emplace(lto_module_facts(r.m, r.options, r.ctx.ambient));
  keep_module_pass(r);
  pipeline::copy_purity_facts(r.m);
  return false;
}
// The late steps take the facts afresh: inlining and pruning leave fewer
// writes and fewer addresses let go than the growth-local block saw.
bool late_facts_pass(Run& r) {
  r.facts.emplace(lto_module_facts(r.m, r.options, r.ctx.ambient));
  return false;
}
bool tail_calls_pass(Run& r) {
  if (!r.append(pipeline::run_tco_pipeline(r.m, r.ve, r.rm, true))) r.stopped = true;
  return false;
}
// Calls through constant tables that a function searches itself, as the
// module pipeline turns them into direct calls at this point.
bool devirtualize_pass(Run& r) { return run_devirt(r.m); }
bool invariant_global_pass(Run& r) {
  return r.invariant_changed =
             invariant_global::run_invariant_global(r.m, invariant_global::Mode::WholeProgram);
}
// The ranges of the arguments every call passes become the callees'
// parameter ranges first: inlining made constants of arguments after the
// ranges were gathered. A function whose parameters got narrower ranges
// has its comparisons decided by them at once: the range folds ran before
// the ranges were known, and the per-function pipeline runs again only
// when a later step changes the module.
bool call_results_pass(Run& r) {
  bool p = false;
  if (r.o().level >= 1) {
    std::vector<std::size_t> narrowed;
    p = devirt::propagate_argument_ranges(r.m, &narrowed);
    for (const std::size_t k : narrowed) {
      IrFunction& fn = r.m.functions[k];
      if (fn.blocks.empty() || !fold::fold_range_comparisons(fn)) continue;
      pipeline::remove_unreachable_blocks(fn);
      fold::remove_trivial_phis(fn);
      dce::run_dce(fn);
    }
  }
  const bool a = return_facts::fold_constant_calls(r.m);
  const bool b = return_facts::run_return_facts(r.m, r.o());
  return p || a || b;
}
// Constant bodies, constant calls, argument ranges and pruning again, as
// the module pipeline repeats them after its purity step.
bool repeat_call_results_pass(Run& r) { return return_facts::repeat_call_facts(r.m, r.o()); }
// The heuristic inliner keeps to the units' limits when the merge recorded
// where the functions come from.
bool lto_inline_pass(Run& r) {
  GrowthBudgetState* budget = r.budget ? &*r.budget : nullptr;
  return inline_::run_inline(r.m, r.options, r.ctx, budget, &r.inlining, r.origins);
}
bool lto_inline_initial_pass(Run& r) { return r.inlined = lto_inline_pass(r); }
bool smaller_pipelines_pass(Run& r) {
  r.smaller_function_pipelines();
  return false;
}
bool lto_inline_late_pass(Run& r) { return r.late_inlined = lto_inline_pass(r); }
bool prune_return_values_pass(Run& r) { return prune_return_values(r.m); }
// What the pruning made equal or unreferenced, unreported.
bool coalesce_globals_quiet_pass(Run& r) {
  coalesce_globals(r.m, exposure(r.m));
  return false;
}
bool fold_identical_quiet_pass(Run& r) {
  fold_identical_functions(r.m);
  return false;
}
bool widen_names_pass(Run& r) {
  r.even = store_widen::even_symbols(r.m);
  r.names = pipeline::collect_global_name_sets(r.m, 4096);
  return false;
}
bool tidy_after_memfold_pass(Run& r) {
  for (IrFunction& fn : r.m.functions) pipeline::tidy_dead_stores(fn);
  return false;
}
// Loads the late memory folding made constants leave comparisons and
// branches on constants: nothing after it folds them otherwise.
bool constants_after_memfold_pass(Run& r) {
  for (IrFunction& fn : r.m.functions) {
    if (fn.blocks.empty() || !sccp::run_sccp(fn)) continue;
    pipeline::remove_unreachable_blocks(fn);
    dce::run_dce(fn);
  }
  return false;
}
bool thunks_pass(Run& r) { return pipeline::fold_identical_functions(r.m, r.fixed(Gate::dce)); }
// Tables whose every read the late steps folded, then the functions only
// such tables named: each round of the pruning may free the next.
bool prune_final_pass(Run& r) {
  IrModule& m = r.m;
  bool pruned = false;
  for (;;) {
    const std::size_t before = m.functions.size() + m.globals.size() + m.strings.size();
    unref_static_dce::prune_unreferenced_lto(m);
    if (m.functions.size() + m.globals.size() + m.strings.size() == before) return pruned;
    pruned = true;
  }
}

// The clean-up chains: those the module pipeline has too, then this
// pipeline's own.
using Shared = SharedChains<Run, Gate>;
constexpr const Chain& kDce = Shared::dce;
constexpr const Chain& kDceAll = Shared::dce_all;
constexpr const Chain& kDceAllPipelines = Shared::dce_all_pipelines;
constexpr const Chain& kUnreachableDce = Shared::unreachable_dce;
constexpr const Chain& kUnreachableDceAlways = Shared::unreachable_dce_always;
constexpr const Chain& kAfterBooleanMerge = Shared::after_boolean_merge;
constexpr const Chain& kAfterThread = Shared::after_thread;
constexpr const Chain& kFoldPhisDce = Shared::fold_phis_dce;
constexpr Step kFunctionPipelinesSteps[] = {
    {"function-pipelines", Gate::always, function_pipelines_pass, Report::none}};
constexpr Chain kFunctionPipelines{"function-pipelines", kFunctionPipelinesSteps};
constexpr Step kFunctionPipelinesTwiceSteps[] = {
    {"function-pipelines-twice", Gate::always, function_pipelines_twice_pass, Report::none}};
constexpr Chain kFunctionPipelinesTwice{"function-pipelines-twice", kFunctionPipelinesTwiceSteps};
constexpr Step kTidyAfterLateFoldSteps[] = {
    {"unreachable-phis-dce", Gate::always, tidy_after_late_fold_pass, Report::none}};
constexpr Chain kTidyAfterLateFold{"tidy-after-late-fold", kTidyAfterLateFoldSteps};
constexpr Step kRevisitSteps[] = {
    {"lto-strength-reduce-addresses-revisit", Gate::always, sr_addresses_pass},
    {"lto-strength-reduce-values-revisit", Gate::always, sr_values_pass},
    {"lto-strength-reduce-shift-ivs-revisit", Gate::always, sr_shift_ivs_pass}};
constexpr Chain kRevisit{"revisit", kRevisitSteps};
constexpr Step kAfterStoreWidenSteps[] = {
    {"lto-licm-post-store-widen", Gate::fn_licm, licm_pass},
    {"dce", Gate::fn_licm_dce, dce_pass, Report::none},
    {"lto-gvn-post-store-widen", Gate::fn_gvn, fn_gvn_pass},
    {"dce", Gate::fn_gvn_dce, dce_pass, Report::none},
    {"lto-sccp-post-store-widen", Gate::sccp, sccp_pass},
    {"dce", Gate::fn_dce, dce_pass, Report::none},
    {"lto-dse-post-store-widen", Gate::fn_dce, dse_pass},
    {"lto-dse-alloca-post-store-widen", Gate::fn_dce, dse_alloca_pass},
    {"unreachable", Gate::fn_dce, unreachable_pass, Report::none}};
constexpr Chain kAfterStoreWiden{"after-store-widen", kAfterStoreWidenSteps};
constexpr Step kNoteWidenedSteps[] = {
    {"note-widened", Gate::always, note_widened_pass, Report::none}};
constexpr Chain kNoteWidened{"note-widened", kNoteWidenedSteps};
constexpr Step kTidyAfterMemfoldSteps[] = {
    {"dce-dse-coalesce", Gate::dce, tidy_after_memfold_pass, Report::none}};
constexpr Chain kTidyAfterMemfold{"tidy-after-memfold", kTidyAfterMemfoldSteps};
constexpr Step kConstantsAfterMemfoldSteps[] = {
    {"sccp-unreachable-dce", Gate::sccp, constants_after_memfold_pass, Report::none}};
constexpr Chain kConstantsAfterMemfold{"constants-after-memfold", kConstantsAfterMemfoldSteps};
constexpr Step kAfterUnrollSteps[] = {
    {"lto-sroa-post-unroll", Gate::gvn, sroa_pass},
    {"lto-mem2reg-post-unroll", Gate::split, promote_pass, Report::executed},
    {"lto-gvn-post-unroll", Gate::gvn, gvn_pass},
    {"lto-sccp-post-unroll", Gate::sccp, sccp_pass},
    {"dce", Gate::always, dce_pass, Report::none},
    {"lto-dse-post-unroll", Gate::dce, dse_pass},
    {"lto-dse-alloca-post-unroll", Gate::dce, dse_alloca_pass},
    {"lto-coalesce-dead-init-post-unroll", Gate::dce, coalesce_rounds_pass, Report::own}};
constexpr Chain kAfterUnroll{"after-unroll", kAfterUnrollSteps};
constexpr Step kNoteUnrolledSteps[] = {
    {"note-unrolled", Gate::always, note_unrolled_pass, Report::none}};
constexpr Chain kNoteUnrolled{"note-unrolled", kNoteUnrolledSteps};

// The per-function stretches.
constexpr Row kSsaRows[] = {
    {"lto-unreachable-initial", Gate::always, unreachable_pass, nullptr, {}, When::changed, false,
     Report::executed},
    {"lto-mem2reg-initial", Gate::always, promote_pass, nullptr, {}, When::changed, false,
     Report::executed},
};
constexpr Table kSsa{"ssa", kSsaRows};
// What inlining leaves: slots to split and promote, constants, values,
// dead stores and loops, merged tests, values to sink and branches to
// thread, each with its clean-up.
constexpr Row kPostInlineRows[] = {
    {"lto-sroa-post-inline", Gate::level1, sroa_pass},
    {"lto-mem2reg-post-inline", Gate::always, promote_pass, nullptr, {}, When::changed, false,
     Report::executed},
    {"lto-sccp-post-inline", Gate::sccp, sccp_pass},
    {"lto-gvn-post-inline", Gate::gvn, fresh_gvn_pass},
    {"dce", Gate::dce, dce_pass, nullptr, {}, When::changed, false, Report::none},
    {"lto-range-comparisons-post-inline", Gate::const_fold, range_comparisons_pass, nullptr, {},
     When::changed, true},
    {"lto-trivial-phis-post-inline", Gate::const_fold, trivial_phis_pass, &kUnreachableDce, {},
     When::group},
    {"lto-coalesce-dead-init-post-inline", Gate::gvn, fold_coalesce_rounds_pass, nullptr, {},
     When::changed, false, Report::own},
    {"lto-dead-alloca-stores-post-inline", Gate::gvn_dce, dse_alloca_pass, &kDce},
    {"lto-loop-delete-post-inline", Gate::dce, loop_delete_pass, &kUnreachableDceAlways},
    {"lto-boolean-merge-post-inline", Gate::gvn, boolean_merge_pass, &kAfterBooleanMerge},
    {"lto-sink-post-inline", Gate::gvn, sink_pass, nullptr, {}, When::changed, true},
    {"lto-jump-thread-post-inline", Gate::gvn, jump_thread_pass, &kAfterThread, {}, When::group},
};
constexpr Table kPostInline{"post-inline", kPostInlineRows};
// What folding invariant globals leaves: dead code, values to sink, and
// branches on known values to thread.
constexpr Row kPostInvariantGlobalRows[] = {
    {"dce", Gate::always, dce_pass, nullptr, {}, When::changed, false, Report::none},
    {"lto-sink-post-invariant-global", Gate::always, sink_pass, nullptr, {}, When::changed,
     true},
    {"lto-jump-thread-post-invariant-global", Gate::always, jump_thread_pass, &kFoldPhisDce, {},
     When::group},
};
constexpr Table kPostInvariantGlobal{"post-invariant-global", kPostInvariantGlobalRows};
constexpr Row kLateFoldRows[] = {
    {"lto-slot-constant-bytes-late", Gate::always, slot_bytes_pass, nullptr, {}, When::changed,
     true},
    {"lto-range-branches-late", Gate::always, range_branches_pass, &kTidyAfterLateFold, {},
     When::group},
};
constexpr Table kLateFold{"late-fold", kLateFoldRows};
constexpr Row kStrengthRows[] = {
    {.name = "lto-flatten-nested-loops", .gate = Gate::always, .pass = flatten_pass,
     .first = &kDce},
    {"lto-strength-reduce-addresses", Gate::always, sr_addresses_pass},
    {"lto-strength-reduce-values", Gate::always, sr_values_pass},
    {"lto-strength-reduce-shift-ivs", Gate::always, sr_shift_ivs_pass},
    {"lto-strength-reduce-invariant-mul", Gate::always, sr_invariant_mul_pass, nullptr, {},
     When::changed, true},
    {"lto-strength-reduce-distributive-mul", Gate::always, sr_distributive_mul_pass, &kRevisit,
     {}, When::group},
};
constexpr Table kStrength{"strength-reduction", kStrengthRows};
constexpr Row kStoreWidenRows[] = {
    {"lto-store-widen", Gate::always, store_widen_pass, &kAfterStoreWiden},
};
constexpr Table kStoreWiden{"store-widen", kStoreWidenRows};
constexpr Row kUnrollRows[] = {
    {"dce", Gate::dce, dce_pass, nullptr, {}, When::changed, false, Report::none},
    {.name = "lto-unroll", .gate = Gate::always, .pass = unroll_pass, .chain = &kAfterUnroll,
     .first = &kDce},
};
constexpr Table kUnroll{"unroll", kUnrollRows};
constexpr Row kGlobalPromoteRows[] = {
    {.name = "lto-global-promote", .gate = Gate::always, .pass = promote_globals_pass,
     .first = &kDce},
};
constexpr Table kGlobalPromote{"global-promote", kGlobalPromoteRows};
constexpr Row kBranchRows[] = {
    {"lto-fold-const-branches-post-unroll", Gate::always, const_branches_pass},
    {"lto-coalesce-div-rem-pairs", Gate::always, div_rem_pass},
    {"lto-split-loop-u32-divmod-u16", Gate::speed_o2, divmod_u16_pass},
};
constexpr Table kBranches{"branches", kBranchRows};
constexpr Row kDeadCodeRows[] = {
    {"adce", Gate::dce, adce_pass, nullptr, {}, When::changed, false, Report::none},
    {"phi-cycles", Gate::always, phi_cycles_pass, nullptr, {}, When::changed, false,
     Report::none},
    {"dce", Gate::always, dce_pass, nullptr, {}, When::changed, false, Report::none},
    {"dce-counted", Gate::always, dce_counted_pass, nullptr, {}, When::changed, false,
     Report::none},
};
constexpr Table kDeadCode{"dead-code", kDeadCodeRows};
constexpr Row kFinalRows[] = {
    {"lto-passthrough-final", Gate::always, passthrough_pass},
    {"lto-merge-noreturn-calls", Gate::always, noreturn_calls_pass},
    {"lto-unreachable-final", Gate::always, unreachable_pass, nullptr, {}, When::changed, false,
     Report::executed},
};
constexpr Table kFinal{"final", kFinalRows};
constexpr Row kEdgeRows[] = {
    {"lto-split-loop-exit-edges", Gate::always, exit_edges_pass},
    {"lto-split-loop-value-exits", Gate::always, value_exits_pass},
    {"lto-split-switch-phi-edges", Gate::always, switch_phi_edges_pass},
    {"lto-sink-phi-addresses", Gate::always, phi_addresses_pass},
};
constexpr Table kEdges{"edges", kEdgeRows};
constexpr Row kLoopRewriteRows[] = {
    {"lto-reverse-constant-trip-counters", Gate::strength, reverse_trip_pass, nullptr, {},
     When::changed, false, Report::executed},
    {"lto-reduce-constant-step-countdowns", Gate::strength, step_countdowns_pass, nullptr, {},
     When::changed, false, Report::executed},
    {.name = "lto-pointer-loop-countdown", .gate = Gate::pointer_loop,
     .pass = pointer_countdown_pass, .first = &kDce},
    {"lto-sink-iv-steps", Gate::always, sink_iv_steps_pass},
    {"mark-countdown-counters", Gate::always, mark_countdowns_pass, nullptr, {}, When::changed,
     false, Report::none},
    {"lto-multi-access-pointer-iv", Gate::always, pointer_iv_pass},
    {"mark-auto-increment-pointers", Gate::always, mark_auto_increment_pass, nullptr, {},
     When::changed, false, Report::none},
};
constexpr Table kLoopRewrites{"loop-rewrites", kLoopRewriteRows};
constexpr Row kSwitchRows[] = {
    {"lto-switch-split", Gate::always, switch_split_pass},
};
constexpr Table kSwitches{"switches", kSwitchRows};

// An unhooked module row, and one that runs a table over each function.
constexpr Row quiet(std::string_view name, Gate gate, bool (*pass)(Run&)) {
  return {name, gate, pass, nullptr, {}, When::changed, false, Report::none};
}
constexpr Row each(std::string_view name, Gate gate, const Table* table,
                   const Chain* chain = nullptr) {
  return {name, gate, nullptr, chain, {}, When::changed, false, Report::none, table};
}
constexpr Row checkpoint(std::string_view name) {
  return {name, Gate::budget, checkpoint_pass, nullptr, {}, When::changed, false, Report::own};
}

// The LTO pipeline.
constexpr Row kLtoRows[] = {
    // Steps 1 to 3: SSA form.
    {"lto-input", Gate::always, executed_pass, nullptr, {}, When::changed, false,
     Report::executed},
    each("ssa", Gate::always, &kSsa),
    {"lto-mem2reg-initial", Gate::always, executed_pass, nullptr, {}, When::changed, false,
     Report::executed},
    // Steps 4 to 14: the whole-program steps.
    {"lto-internalize", Gate::dce, internalize_pass},
    {"lto-coalesce-globals", Gate::dce, coalesce_globals_pass},
    {"lto-fold-identical-functions", Gate::dce, fold_identical_pass},
    {"lto-prune-parameters", Gate::dce, prune_parameters_pass},
    {"lto-prune-unreferenced-initial", Gate::dce, prune_unreferenced_pass, nullptr, {},
     When::changed, false, Report::executed},
    {"lto-devirtualize-tables", Gate::gvn, devirtualize_tables_pass},
    {"lto-global-pointers", Gate::gvn, global_pointers_pass},
    {"lto-noalias", Gate::gvn, noalias_pass},
    {"lto-pointer-evenness", Gate::gvn, pointer_evenness_pass},
    quiet("dce-all", Gate::sccp, dce_all_pass),
    quiet("keep-module", Gate::always, keep_module_pass),
    quiet("keep-unspecialised-module", Gate::sccp_unbudgeted, keep_unspecialised_pass),
    {.name = "lto-interprocedural-constants", .gate = Gate::sccp,
     .pass = interprocedural_constants_pass, .first = &kDceAll},
    quiet("undo-growing-specialisation", Gate::sccp_unbudgeted, undo_growing_specialisation_pass),
    checkpoint("lto-growth-specialization"),
    // Steps 15 to 26: the per-function pipeline with the facts of the whole
    // program, tail calls, inlining, return facts, purity, the late pruning.
    quiet("module-facts", Gate::always, module_facts_pass),
    quiet("function-pipelines", Gate::always, function_pipelines_pass),
    checkpoint("lto-growth-local"),
    quiet("tail-calls", Gate::always, tail_calls_pass),
    {"lto-devirtualize", Gate::level1, devirtualize_pass},
    {"lto-control-return-facts", Gate::sccp, return_facts_pass},
    {"lto-inline-initial", Gate::always, lto_inline_initial_pass},
    quiet("keep-module", Gate::always, keep_module_pass),
    each("post-inline", Gate::inlined, &kPostInline),
    quiet("smaller-function-pipelines", Gate::inlined, smaller_pipelines_pass),
    quiet("prune-unreferenced", Gate::inlined_dce, prune_unreferenced_pass),
    {"lto-invariant-global", Gate::gvn, invariant_global_pass, &kDceAll},
    each("post-invariant-global", Gate::invariant_changed, &kPostInvariantGlobal),
    quiet("function-pipelines", Gate::inlined_o3, function_pipelines_pass),
    checkpoint("lto-growth-before-late-inline"),
    // As in a unit's compile, calls the first inlining's clean-up left
    // are inlined again only at -O3: below it the copies cost more than
    // the calls they replace.
    {"lto-inline-late", Gate::inlined_o3, lto_inline_late_pass},
    quiet("keep-module", Gate::always, keep_module_pass),
    quiet("dce-all", Gate::late_inlined, dce_all_pass),
    quiet("prune-unreferenced", Gate::late_inlined_dce, prune_unreferenced_pass),
    quiet("function-pipelines", Gate::late_inlined, function_pipelines_pass),
    checkpoint("lto-growth-post-inline"),
    {"lto-propagate-call-results", Gate::sccp, call_results_pass, &kDceAll},
    quiet("keep-module", Gate::always, keep_module_pass),
    {"lto-eliminate-dead-pure-calls", Gate::dce, dead_pure_calls_pass, &kDceAllPipelines},
    checkpoint("lto-growth-post-purity"),
    {"lto-repeat-call-results", Gate::dce, repeat_call_results_pass},
    // Results no call binds, then the parameters that only fed them; then
    // what the pruning made equal or unreferenced.
    {"lto-prune-return-values", Gate::dce, prune_return_values_pass, nullptr, {}, When::changed,
     true},
    {"lto-prune-parameters-late", Gate::dce, prune_parameters_pass, &kDceAll, {}, When::group},
    quiet("coalesce-globals-late", Gate::dce, coalesce_globals_quiet_pass),
    quiet("fold-identical-functions-late", Gate::dce, fold_identical_quiet_pass),
    quiet("prune-unreferenced-late", Gate::dce, prune_unreferenced_pass),
    // Steps 27 to 52: the late steps on every function, with their
    // clean-ups; first stack slots whose bytes are constant and branches on
    // known ranges, folded with the facts the inlining left.
    quiet("late-facts", Gate::always, late_facts_pass),
    each("late-fold", Gate::late_fold, &kLateFold, &kFunctionPipelines),
    each("strength-reduction", Gate::strength, &kStrength),
    {"lto-memory-value-scev", Gate::gvn, memory_value_scev_pass, &kFunctionPipelinesTwice},
    quiet("store-widen-names", Gate::strength, widen_names_pass),
    each("store-widen", Gate::strength, &kStoreWiden, &kNoteWidened),
    // Loads of memory the widened stores now give whole.
    {"lto-memfold-post-store-widen", Gate::widened_gvn, memfold_pass, &kTidyAfterMemfold},
    quiet("keep-module", Gate::always, keep_module_pass),
    quiet("unroll-names", Gate::unroll, names_pass),
    each("unroll", Gate::unroll, &kUnroll, &kNoteUnrolled),
    {"lto-memfold-post-unroll", Gate::unrolled_gvn, memfold_pass, &kConstantsAfterMemfold},
    // The globals a function loads and stores kept in values.
    quiet("global-promote-names", Gate::gvn, names_pass),
    each("global-promote", Gate::gvn, &kGlobalPromote),
    checkpoint("lto-growth-unroll"),
    each("branches", Gate::dce, &kBranches),
    each("dead-code", Gate::always, &kDeadCode),
    // The late folds leave constant arguments and unused results behind.
    {"lto-repeat-call-results-late", Gate::dce, repeat_call_results_pass},
    each("final", Gate::always, &kFinal),
    // Functions whose final bodies are equal become thunks of one of them.
    {"lto-fold-identical-thunks", Gate::icf, thunks_pass},
    {"lto-prune-unreferenced-final", Gate::dce, prune_final_pass},
    each("edges", Gate::strength, &kEdges),
    each("loop-rewrites", Gate::always, &kLoopRewrites),
    each("switches", Gate::always, &kSwitches),
    {"lto-switch-split-final", Gate::always, executed_pass, nullptr, {}, When::changed, false,
     Report::executed},
};

}  // namespace

std::string describe_lto_pipeline() {
  return pipeline::table::describe<Run, Gate>("LTO pipeline", kGateNames, kLtoRows);
}

namespace {

PassRecords run_lto_pipeline(IrModule& m, const CompileOptions& options, const CcContext& ctx,
                             const HashSet<std::string>& roots, const StepTap* tap,
                             const inline_::FunctionOrigins* origins) {
  const OptFlags& o = options.opt_flags;
  Run r{m, options, ctx, roots, tap, origins, ctx.ambient.ir_audit.verify_each,
        ctx.ambient.ir_audit.remarks};
  if (o.cost_inlining == 1) {
    const std::uint64_t a = o.level >= 3 ? 1600 : 800;
    r.budget = growth::new_growth_budget(m, a, a, 160);
  }
  set_gates(r);
  pipeline::table::run_rows<Run, Gate>(r, kLtoRows);
  return std::move(r.records);
}

}  // namespace

PassRecords lto_pipeline(IrModule& m, const CompileOptions& options, const CcContext& ctx,
                         const HashSet<std::string>& roots) {
  return run_lto_pipeline(m, options, ctx, roots, nullptr, nullptr);
}

PassRecords lto_pipeline(IrModule& m, const CompileOptions& options, const CcContext& ctx,
                         const HashSet<std::string>& roots, const StepTap& tap) {
  return run_lto_pipeline(m, options, ctx, roots, &tap, nullptr);
}

PassRecords lto_pipeline(IrModule& m, const CompileOptions& options, const CcContext& ctx,
                         const HashSet<std::string>& roots, const inline_::FunctionOrigins& origins) {
  return run_lto_pipeline(m, options, ctx, roots, nullptr, &origins);
}

}  // namespace cc_core::lto
