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
// the branch and division clean-up, merged no-return calls, loop exits
// that carry a loop's values given blocks of their own, the folding of
// identical functions into thunks once their bodies are final and the
// pruning of what the late folds left unreferenced.
//
// With a growth budget (cost inlining asked for), snapshots taken at fixed
// points let the "lto-growth-*" checkpoints undo the steps since when the
// module no longer fits.
#include "cc-core/gvn.hpp"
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

// The gates the pipeline evaluates once, from the module's flags.
struct Gates {
  bool dce, sccp, gvn, strength, pointer_loop, unroll;
};

Gates module_gates(const CompileOptions& options) {
  const OptFlags& o = options.opt_flags;
  const bool by_level = o.level >= 1;
  Gates g{};
  g.dce = tri_on(o.dce, by_level);
  g.sccp = tri_on(o.sccp, by_level);
  g.gvn = tri_on(o.gvn, by_level);
  g.strength = tri_on(o.strength_reduce, by_level && o.opt_size == 0);
  g.pointer_loop = tri_on(o.ptr_loop_dbra, o.level >= 99);
  g.unroll = o.opt_size == 0 && o.unroll != 0 && (o.unroll != 2 || o.level >= 2) &&
             (o.unroll_icache == 1 || o.unroll == 1 || options.cpu == 0);
  return g;
}

struct Run {
  IrModule& m;
  const CompileOptions& options;
  const CcContext& ctx;
  const CcAmbient& ambient;
  bool ve;
  bool rm;
  PassRecords records;
  std::optional<GrowthBudgetState> budget;
  std::optional<IrModule> snapshot;
  const StepTap* tap = nullptr;

  bool module_step(std::string_view name, const PassOutcome& o) {
    if (tap && *tap) (*tap)(m, name);
    return ir_verify::after_pass_module_into(records, m, name, o, ve, rm);
  }
  bool changed_step(std::string_view name, bool changed) {
    return module_step(name, PassOutcome::from_changed(changed));
  }
  bool fn_hook(const IrFunction& f, std::string_view name, const PassOutcome& o, bool verify = false) {
    return ir_verify::after_pass_function(records, f, name, o, ve || verify, rm);
  }
  bool fn_changed(const IrFunction& f, std::string_view name, bool changed) {
    return fn_hook(f, name, PassOutcome::from_changed(changed));
  }
  // Appends a sub-pipeline's lists; false when a failure is among them.
  bool append(PassRecords rec) {
    ir_verify::push_pass_remark(records, std::move(rec));
    return records.failures.empty();
  }
  OptFlags function_options(const IrFunction& f) const {
    return pipeline::function_size_options(options.opt_flags, options.opt_size_names, f.name);
  }
  void dce_all() {
    for (IrFunction& f : m.functions) dce::run_dce(f);
  }

  void take_snapshot() {
    if (budget) snapshot = ir::clone_module(m);
  }
  // Verifies every function under the checkpoint's name, then puts the
  // module back as the snapshot held it when it outgrew the budget.
  bool checkpoint(std::string_view name) {
    if (!budget || !snapshot) return true;
    for (const IrFunction& f : m.functions)
      if (!fn_hook(f, name, PassOutcome::executed(), true)) return false;
    if (growth::module_size_within_budget(*budget, m)) m = std::move(*snapshot);
    snapshot.reset();
    return true;
  }

  // The per-function pipeline over every function with its own options,
  // then the read-only integer domains as the module pipeline has them;
  // `rounds` times on each function before the next.
  bool function_pipelines(const ModuleFacts& facts, int rounds = 1) {
    const GlobalNameSets names = pipeline::collect_global_name_sets(m, 4096);
    for (IrFunction& f : m.functions) {
      const OptFlags fo = function_options(f);
      for (int i = 0; i < rounds; ++i) {
        if (!append(pipeline::run_function_pipeline(f, fo, facts, ambient, std::nullopt, 0, names)))
          return false;
        if (fo.level >= 1 && (fo.const_fold == 1 || fo.const_fold == 2)) {
          const bool c = fold_readonly::fold_readonly_integer_domains(f, m.globals, 4096);
          if (!fn_changed(f, "readonly-integer-domains", c)) return false;
        }
      }
    }
    return true;
  }
};

// Steps 1 to 13: SSA form and the whole-program steps.
bool whole_program_steps(Run& r, const Gates& g, const HashSet<std::string>& roots) {
  IrModule& m = r.m;
  if (!r.module_step("lto-input", PassOutcome::executed())) return false;
  for (IrFunction& f : m.functions) {
    pipeline::remove_unreachable_blocks(f);
    if (!r.fn_hook(f, "lto-unreachable-initial", PassOutcome::executed())) return false;
    mem2reg::promote_until_stable(f);
    if (!r.fn_hook(f, "lto-mem2reg-initial", PassOutcome::executed())) return false;
  }
  if (!r.module_step("lto-mem2reg-initial", PassOutcome::executed())) return false;

  if (g.dce) {
    if (!r.changed_step("lto-internalize", internalize(m, roots)) ||
        !r.changed_step("lto-coalesce-globals", coalesce_globals(m, exposure(m))) ||
        !r.changed_step("lto-fold-identical-functions", fold_identical_functions(m)) ||
        !r.changed_step("lto-prune-parameters", prune_parameters(m)))
      return false;
    unref_static_dce::prune_unreferenced_lto(m);
    if (!r.module_step("lto-prune-unreferenced-initial", PassOutcome::executed())) return false;
  }
  if (g.gvn) {
    if (!r.changed_step("lto-devirtualize-tables", devirtualize_tables(m, exposure(m))) ||
        !r.changed_step("lto-global-pointers", global_pointers(m)) ||
        !r.changed_step("lto-noalias", infer_noalias(m, exposure(m))) ||
        !r.changed_step("lto-pointer-evenness", pointer_evenness(m)))
      return false;
  }
  if (!g.sccp) {
    r.take_snapshot();
    return r.checkpoint("lto-growth-specialization");
  }
  // Without a growth budget the copies may not make the program's code
  // larger: a function copied for some constant patterns of its calls stays
  // for the others, and a copy with one caller is inlined into it. The
  // sizes are compared with no dead code on either side.
  r.dce_all();
  std::optional<IrModule> before = ir::clone_module(m);
  const std::uint64_t before_size = live_code_size(m);
  const bool changed = interprocedural_constants(m);
  if (changed) r.dce_all();
  if (!r.changed_step("lto-interprocedural-constants", changed)) return false;
  if (r.budget) {
    r.snapshot = std::move(before);
    return r.checkpoint("lto-growth-specialization");
  }
  if (changed && live_code_size(m) > before_size) m = std::move(*before);
  return true;
}

// Steps 15 to 26: the per-function pipeline with the facts of the whole
// program, tail calls, inlining, return facts, purity and the late pruning.
bool interprocedural_steps(Run& r, const Gates& g, const ModuleFacts& facts) {
  IrModule& m = r.m;
  const OptFlags& o = r.options.opt_flags;
  if (!r.function_pipelines(facts) || !r.checkpoint("lto-growth-local")) return false;
  if (!r.append(pipeline::run_tco_pipeline(m, r.ve, r.rm, true))) return false;
  // Calls through constant tables that a function searches itself, as the
  // module pipeline turns them into direct calls at this point.
  if (o.level >= 1 && !r.changed_step("lto-devirtualize", run_devirt(m))) return false;
  if (g.sccp && !r.changed_step("lto-control-return-facts", return_facts::run_return_facts(m, o)))
    return false;

  InliningState inlining;
  const bool first = inline_::run_inline(m, r.options, r.ctx, r.budget ? &*r.budget : nullptr, &inlining);
  if (!r.changed_step("lto-inline-initial", first)) return false;
  r.take_snapshot();
  if (first) {
    if (!r.function_pipelines(facts)) return false;
    if (g.dce) unref_static_dce::prune_unreferenced_lto(m);
  }
  if (g.gvn) {
    const bool c = invariant_global::run_invariant_global(m, invariant_global::Mode::WholeProgram);
    if (!r.changed_step("lto-invariant-global", c)) return false;
    if (c) r.dce_all();
  }
  if (o.level >= 3 && first && !r.function_pipelines(facts)) return false;
  if (!r.checkpoint("lto-growth-before-late-inline")) return false;

  const bool late = inline_::run_inline(m, r.options, r.ctx, r.budget ? &*r.budget : nullptr, &inlining);
  if (!r.changed_step("lto-inline-late", late)) return false;
  r.take_snapshot();
  if (late) {
    r.dce_all();
    if (g.dce) unref_static_dce::prune_unreferenced_lto(m);
    if (!r.function_pipelines(facts)) return false;
  }
  if (!r.checkpoint("lto-growth-post-inline")) return false;

  if (g.sccp) {
    const bool a = return_facts::fold_constant_calls(m);
    const bool b = return_facts::run_return_facts(m, o);
    if (!r.changed_step("lto-propagate-call-results", a || b)) return false;
    if (a || b) r.dce_all();
  }
  r.take_snapshot();
  if (g.dce) {
    const bool c = purity::eliminate_dead_pure_calls(m);
    if (!r.changed_step("lto-eliminate-dead-pure-calls", c)) return false;
    if (c) {
      r.dce_all();
      if (!r.function_pipelines(facts)) return false;
    }
  }
  if (!r.checkpoint("lto-growth-post-purity")) return false;

  if (g.dce) {
    // Results no call binds, then the parameters that only fed them; then
    // what the pruning made equal or unreferenced.
    const bool results = prune_return_values(m);
    if (!r.changed_step("lto-prune-return-values", results)) return false;
    const bool params = prune_parameters(m);
    if (!r.changed_step("lto-prune-parameters-late", params)) return false;
    if (results || params) r.dce_all();
    coalesce_globals(m, exposure(m));
    fold_identical_functions(m);
    unref_static_dce::prune_unreferenced_lto(m);
  }
  return true;
}

// The clean-up before strength reduction: stack slots whose bytes are
// constant and branches on known ranges, folded with the facts the
// inlining left; the per-function pipeline once more when either changed
// something.
bool late_folding(Run& r, const ModuleFacts& facts) {
  const OptFlags& o = r.options.opt_flags;
  if (o.level < 1 || o.const_fold == 0) return true;
  bool any = false;
  for (IrFunction& f : r.m.functions) {
    auto slot = combine::slot_constant_bytes(f, o, facts.extern_globals, r.ambient);
    if (auto* e = std::get_if<PassFailure>(&slot)) {
      r.records.failures.push_back(std::move(*e));
      return false;
    }
    const bool a = std::get<bool>(slot);
    if (!r.fn_changed(f, "lto-slot-constant-bytes-late", a)) return false;
    const bool b = fold::fold_range_branches(f, o);
    if (!r.fn_changed(f, "lto-range-branches-late", b)) return false;
    if (a || b) {
      pipeline::remove_unreachable_blocks(f);
      fold::remove_trivial_phis(f);
      dce::run_dce(f);
      any = true;
    }
  }
  return !any || r.function_pipelines(facts);
}

// Steps 27 to 35 on one function: strength reduction.
bool strength_steps(Run& r, IrFunction& f) {
  const bool flat = ivopts::flatten_nested_loops(f);
  if (flat) dce::run_dce(f);
  if (!r.fn_changed(f, "lto-flatten-nested-loops", flat) ||
      !r.fn_changed(f, "lto-strength-reduce-addresses", ivopts::strength_reduce_addresses(f)) ||
      !r.fn_changed(f, "lto-strength-reduce-values", ivopts::strength_reduce_values(f)) ||
      !r.fn_changed(f, "lto-strength-reduce-shift-ivs", ivopts::strength_reduce_shift_ivs(f)))
    return false;
  const bool a = ivopts::strength_reduce_invariant_mul(f);
  if (!r.fn_changed(f, "lto-strength-reduce-invariant-mul", a)) return false;
  const bool b = ivopts::strength_reduce_distributive_mul(f);
  if (!r.fn_changed(f, "lto-strength-reduce-distributive-mul", b)) return false;
  if (!a && !b) return true;
  return r.fn_changed(f, "lto-strength-reduce-addresses-revisit", ivopts::strength_reduce_addresses(f)) &&
         r.fn_changed(f, "lto-strength-reduce-values-revisit", ivopts::strength_reduce_values(f)) &&
         r.fn_changed(f, "lto-strength-reduce-shift-ivs-revisit", ivopts::strength_reduce_shift_ivs(f));
}

// Steps 37 to 39 on one function: store widening, then the invariant code,
// numbering, constants and dead stores the wider stores leave.
bool store_widen_steps(Run& r, IrFunction& f, const Gates& g, const HashSet<std::string>& even,
                       const GlobalNameSets& names, bool& widened) {
  const OptFlags fo = r.function_options(f);
  widened = store_widen::widen_stores(f, fo, even);
  if (!r.fn_changed(f, "lto-store-widen", widened)) return false;
  if (!widened) return true;
  const bool by_level = fo.level >= 1;
  const bool fn_dce = tri_on(fo.dce, by_level);
  if (tri_on(fo.licm, fo.level >= 2)) {
    if (!r.fn_changed(f, "lto-licm-post-store-widen", licm::run_licm(f, names))) return false;
    if (fn_dce) dce::run_dce(f);
  }
  if (tri_on(fo.gvn, by_level)) {
    const bool c = gvn::run_gvn(f, tri_on(fo.gvn_load, by_level), names, true);
    if (!r.fn_changed(f, "lto-gvn-post-store-widen", c)) return false;
    if (fn_dce) dce::run_dce(f);
  }
  if (g.sccp && !r.fn_changed(f, "lto-sccp-post-store-widen", sccp::run_sccp(f))) return false;
  if (!fn_dce) return true;
  dce::run_dce(f);
  if (!r.fn_changed(f, "lto-dse-post-store-widen", dse::eliminate_dead_stores(f)) ||
      !r.fn_changed(f, "lto-dse-alloca-post-store-widen", dse::remove_dead_alloca_stores(f)))
    return false;
  pipeline::remove_unreachable_blocks(f);
  return true;
}

// Step 40 on one function: unrolling, then the slots the copies split, the
// values they repeat and the stores they make dead.
bool unroll_step(Run& r, IrFunction& f, const Gates& g, const GlobalNameSets& names, bool& unrolled) {
  if (g.dce) dce::run_dce(f);
  unrolled = unroll::run_unroll(f);
  if (unrolled) dce::run_dce(f);
  if (!r.fn_changed(f, "lto-unroll", unrolled)) return false;
  if (!unrolled) return true;
  if (g.gvn) {
    const bool split = mem2reg::run_sroa(f, false);
    if (!r.fn_changed(f, "lto-sroa-post-unroll", split)) return false;
    if (split) {
      mem2reg::promote_until_stable(f);
      if (!r.fn_hook(f, "lto-mem2reg-post-unroll", PassOutcome::executed())) return false;
    }
    const bool c = gvn::run_gvn(f, tri_on(r.options.opt_flags.gvn_load, r.options.opt_flags.level >= 1), names, true);
    if (!r.fn_changed(f, "lto-gvn-post-unroll", c)) return false;
  }
  if (g.sccp && !r.fn_changed(f, "lto-sccp-post-unroll", sccp::run_sccp(f))) return false;
  dce::run_dce(f);
  if (!g.dce) return true;
  if (!r.fn_changed(f, "lto-dse-post-unroll", dse::eliminate_dead_stores(f)) ||
      !r.fn_changed(f, "lto-dse-alloca-post-unroll", dse::remove_dead_alloca_stores(f)))
    return false;
  for (;;) {
    const bool c = simplify_cfg::coalesce_dead_init(f, true);
    if (!r.fn_changed(f, "lto-coalesce-dead-init-post-unroll", c)) return false;
    if (!c) return true;
    dse::eliminate_dead_stores(f);
    dse::remove_dead_alloca_stores(f);
    dce::run_dce(f);
  }
}

// The clean-up after unrolling: branches on constants the copies made, a
// quotient and remainder of one division computed once, and a 32-bit
// division by a 16-bit divisor in a loop given its word-sized road.
bool branch_division_cleanup(Run& r, IrFunction& f) {
  const OptFlags& o = r.options.opt_flags;
  if (!r.fn_changed(f, "lto-fold-const-branches-post-unroll", fold::fold_const_branches(f)) ||
      !r.fn_changed(f, "lto-coalesce-div-rem-pairs", simplify_cfg::coalesce_div_rem_pairs(f)))
    return false;
  return o.level < 2 || o.opt_size != 0 ||
         r.fn_changed(f, "lto-split-loop-u32-divmod-u16", simplify_cfg::split_loop_u32_divmod_u16(f));
}

// Steps 46 to 50 on one function: the late loop rewrites.
bool late_loop_steps(Run& r, IrFunction& f, const Gates& g) {
  if (g.strength) {
    ivopts::reverse_constant_trip_counters(f);
    if (!r.fn_hook(f, "lto-reverse-constant-trip-counters", PassOutcome::executed())) return false;
    ivopts::reduce_constant_step_countdowns(f);
    if (!r.fn_hook(f, "lto-reduce-constant-step-countdowns", PassOutcome::executed())) return false;
  }
  if (g.pointer_loop) {
    const bool c = ivopts::pointer_loop_countdown(f);
    if (c) dce::run_dce(f);
    if (!r.fn_changed(f, "lto-pointer-loop-countdown", c)) return false;
  }
  if (!r.fn_changed(f, "lto-sink-iv-steps", ivopts::sink_iv_steps(f))) return false;
  ivopts::mark_countdown_counters(f);
  if (!r.fn_changed(f, "lto-multi-access-pointer-iv", ivopts::multi_access_pointer_iv_rewrite(f)))
    return false;
  ivopts::mark_auto_increment_pointers(f);
  return true;
}

// Steps 27 to 52: the late steps on every function, with their clean-ups.
bool late_steps(Run& r, const Gates& g, const ModuleFacts& facts) {
  IrModule& m = r.m;
  const OptFlags& o = r.options.opt_flags;
  if (!late_folding(r, facts)) return false;
  if (g.strength)
    for (IrFunction& f : m.functions)
      if (!strength_steps(r, f)) return false;
  if (g.gvn) {
    const bool c = memfold::memory_value_scev(m);
    if (!r.changed_step("lto-memory-value-scev", c)) return false;
    if (c && !r.function_pipelines(facts, 2)) return false;
  }
  if (g.strength) {
    const HashSet<std::string> even = store_widen::even_symbols(m);
    const GlobalNameSets names = pipeline::collect_global_name_sets(m, 4096);
    bool any = false;
    for (IrFunction& f : m.functions) {
      bool widened = false;
      if (!store_widen_steps(r, f, g, even, names, widened)) return false;
      any = any || widened;
    }
    // Loads of memory the widened stores now give whole.
    if (any && g.gvn) {
      const bool c = memfold::fold_memory_values(m);
      if (!r.changed_step("lto-memfold-post-store-widen", c)) return false;
      if (c && g.dce)
        for (IrFunction& f : m.functions) pipeline::tidy_dead_stores(f);
    }
  }
  r.take_snapshot();
  if (g.unroll) {
    const GlobalNameSets names = pipeline::collect_global_name_sets(m, 4096);
    bool any = false;
    for (IrFunction& f : m.functions) {
      bool unrolled = false;
      if (!unroll_step(r, f, g, names, unrolled)) return false;
      any = any || unrolled;
    }
    if (any && g.gvn && !r.changed_step("lto-memfold-post-unroll", memfold::fold_memory_values(m)))
      return false;
  }
  if (g.gvn) {
    // The globals a function loads and stores kept in values.
    const GlobalNameSets names = pipeline::collect_global_name_sets(m, 4096);
    for (IrFunction& f : m.functions) {
      const bool c = global_promote::promote_globals(f, names.named_globals);
      if (c) dce::run_dce(f);
      if (!r.fn_changed(f, "lto-global-promote", c)) return false;
    }
  }
  if (!r.checkpoint("lto-growth-unroll")) return false;
  if (g.dce)
    for (IrFunction& f : m.functions)
      if (!branch_division_cleanup(r, f)) return false;
  for (IrFunction& f : m.functions) {
    if (g.dce) adce::run_adce_rounds(f);
    dce::remove_phi_cycles(f);
    dce::run_dce(f);
    dce::run_dce_counted(f);
    if (!r.fn_changed(f, "lto-passthrough-final", fold::run_passthrough(f))) return false;
    if (!r.fn_changed(f, "lto-merge-noreturn-calls", simplify_cfg::merge_noreturn_call_blocks(f))) return false;
    pipeline::remove_unreachable_blocks(f);
    if (!r.fn_hook(f, "lto-unreachable-final", PassOutcome::executed())) return false;
  }
  // Functions whose final bodies are equal become thunks of one of them.
  if (o.level >= 2 && o.opt_size != 1 &&
      !r.changed_step("lto-fold-identical-thunks", pipeline::fold_identical_functions(m, g.dce)))
    return false;
  // Tables whose every read the late steps folded, then the functions
  // only such tables named: each round of the pruning may free the next.
  if (g.dce) {
    bool pruned = false;
    for (;;) {
      const std::size_t before = m.functions.size() + m.globals.size() + m.strings.size();
      unref_static_dce::prune_unreferenced_lto(m);
      if (m.functions.size() + m.globals.size() + m.strings.size() == before) break;
      pruned = true;
    }
    if (!r.changed_step("lto-prune-unreferenced-final", pruned)) return false;
  }
  if (g.strength)
    for (IrFunction& f : m.functions)
      if (!r.fn_changed(f, "lto-split-loop-exit-edges", licm::split_loop_exit_edges(f)) ||
          !r.fn_changed(f, "lto-split-loop-value-exits", licm::split_loop_exit_edges(f, true)) ||
          !r.fn_changed(f, "lto-split-switch-phi-edges", licm::split_switch_phi_edges(f)) ||
          !r.fn_changed(f, "lto-sink-phi-addresses", sink::sink_phi_addresses(f, 4096)))
        return false;
  for (IrFunction& f : m.functions)
    if (!late_loop_steps(r, f, g)) return false;
  for (IrFunction& f : m.functions)
    if (!r.fn_changed(f, "lto-switch-split", switch_split::split_switches(f))) return false;
  return r.module_step("lto-switch-split-final", PassOutcome::executed());
}

}  // namespace

PassRecords lto_pipeline(IrModule& m, const CompileOptions& options, const CcContext& ctx,
                         const HashSet<std::string>& roots) {
  return lto_pipeline(m, options, ctx, roots, StepTap{});
}

PassRecords lto_pipeline(IrModule& m, const CompileOptions& options, const CcContext& ctx,
                         const HashSet<std::string>& roots, const StepTap& tap) {
  const OptFlags& o = options.opt_flags;
  const Gates g = module_gates(options);
  const CcAmbient& ambient = ctx.ambient;
  Run r{m, options, ctx, ambient, ambient.ir_audit.verify_each, ambient.ir_audit.remarks, {}, {}, {}, &tap};
  if (o.cost_inlining == 1) {
    const std::uint64_t a = o.level >= 3 ? 1600 : 800;
    r.budget = growth::new_growth_budget(m, a, a, 160);
  }
  if (!whole_program_steps(r, g, roots)) return std::move(r.records);

  // The growth-local block: the whole program's facts, the purity facts in
  // every function, then the per-function pipeline.
  const ModuleFacts facts = lto_module_facts(m, options, ambient);
  r.take_snapshot();
  pipeline::copy_purity_facts(m);
  // The late steps take the facts afresh: inlining and pruning leave
  // fewer writes and fewer addresses let go than the block saw.
  if (interprocedural_steps(r, g, facts)) late_steps(r, g, lto_module_facts(m, options, ambient));
  r.snapshot.reset();
  return std::move(r.records);
}

}  // namespace cc_core::lto
