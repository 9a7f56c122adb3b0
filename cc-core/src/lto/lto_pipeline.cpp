// The LTO pipeline: the merged module of every unit optimised as one
// program: SSA form, the whole-program steps (internalization, coalescing,
// folding, pruning, the interprocedural facts and constants), the
// per-function pipeline with the whole program's facts, tail calls,
// devirtualisation, inlining, return facts and purity, and the late
// pruning. Each step is followed by the after-step hook; a failure stops
// the pipeline. The late loop, memory and switch steps are the late
// pipeline's, which the LTO road runs next.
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
#include "opt/unref_static_dce/unref_static_dce.hpp"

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
  bool dce, sccp, gvn;
};

Gates module_gates(const CompileOptions& options) {
  const OptFlags& o = options.opt_flags;
  const bool by_level = o.level >= 1;
  Gates g{};
  g.dce = tri_on(o.dce, by_level);
  g.sccp = tri_on(o.sccp, by_level);
  g.gvn = tri_on(o.gvn, by_level);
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

  bool module_step(std::string_view name, const PassOutcome& o) {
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
  // then the read-only integer domains as the module pipeline has them.
  bool function_pipelines(const ModuleFacts& facts) {
    const GlobalNameSets names = pipeline::collect_global_name_sets(m, 4096);
    for (IrFunction& f : m.functions) {
      const OptFlags fo = function_options(f);
      if (!append(pipeline::run_function_pipeline(f, fo, facts, ambient, std::nullopt, 0, names)))
        return false;
      if (fo.level >= 1 && (fo.const_fold == 1 || fo.const_fold == 2)) {
        const bool c = fold_readonly::fold_readonly_integer_domains(f, m.globals, 4096);
        if (!fn_changed(f, "readonly-integer-domains", c)) return false;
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

}  // namespace

PassRecords lto_pipeline(IrModule& m, const CompileOptions& options, const CcContext& ctx,
                         const HashSet<std::string>& roots) {
  const OptFlags& o = options.opt_flags;
  const Gates g = module_gates(options);
  const CcAmbient& ambient = ctx.ambient;
  Run r{m, options, ctx, ambient, ambient.ir_audit.verify_each, ambient.ir_audit.remarks, {}, {}, {}};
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
  interprocedural_steps(r, g, facts);
  r.snapshot.reset();
  return std::move(r.records);
}

}  // namespace cc_core::lto
