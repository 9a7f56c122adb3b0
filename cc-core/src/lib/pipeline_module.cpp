// The module pipeline from a lowered module to the optimised module: the
// initial hooks and promotion, the dumps, the per-function pipeline, tail
// calls, the interprocedural and inlining steps with their growth checks,
// and the late pipeline.
//
// A growth check restores the module from the snapshot taken before the
// stretch it guards; snapshots exist only when a growth budget does.
#include "cc-core/dump.hpp"
#include "cc-core/gvn.hpp"
#include "cc-core/ir/print.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "cc-core/mem2reg.hpp"
#include "cc-core/sccp.hpp"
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

namespace cc_core {
namespace {

bool pipeline_module_tri_on(std::uint8_t flag, bool level_default) {
  return flag == 1 || (flag == 2 && level_default);
}

struct ModuleRun {
  IrModule m;
  std::string_view file;
  const CompileOptions& options;
  DiagnosticSink& sink;
  const CcContext& ctx;
  bool ve;
  bool rm;
  std::optional<GrowthBudgetState> budget;
  std::optional<IrModule> snapshot;

  bool module_step(std::string_view name, const PassOutcome& o) {
    return ir_verify::after_pass_module(m, name, o, ve, rm, sink, file);
  }
  // One per-function step: pass, hook and report.
  template <class Fn>
  bool fn_step(IrFunction& f, std::string_view name, Fn pass, bool* changed_out = nullptr) {
    PassOutcome o = pass();
    if (changed_out) *changed_out = o.kind == PassOutcome::Kind::Applied;
    if (!ve && !rm) return true;  // the hook neither verifies nor records
    PassRecords rec;
    bool ok = ir_verify::after_pass_function(rec, f, name, o, ve, rm);
    ir_verify::report_pass_failures(std::move(rec), sink, file);
    return ok;
  }
  void take_snapshot() {
    if (budget) snapshot = ir::clone_module(m);
  }
  bool growth_check(std::string_view name) {
    if (!budget || !snapshot) return true;
    if (!ir_verify::after_pass_module(m, name, PassOutcome::executed(), true, rm, sink, file))
      return false;
    if (growth::module_size_within_budget(*budget, m)) m = std::move(*snapshot);
    snapshot.reset();
    return true;
  }
  void dce_all() {
    for (auto& f : m.functions) dce::run_dce(f);
  }
};

}  // namespace

std::optional<IrModule> run_module_pipeline(IrModule module, std::string_view file,
                                            const CompileOptions& options, DiagnosticSink& sink,
                                            const CcContext& ctx) {
  const OptFlags& o = options.opt_flags;
  const int level = o.level;
  const bool dce = pipeline_module_tri_on(o.dce, level >= 1);
  const bool sccp = pipeline_module_tri_on(o.sccp, level >= 1);
  const bool gvn = pipeline_module_tri_on(o.gvn, level >= 1);
  const bool gvn_load = pipeline_module_tri_on(o.gvn_load, level >= 1);
  ModuleRun r{std::move(module),
              file,
              options,
              sink,
              ctx,
              ctx.ambient.ir_audit.verify_each,
              ctx.ambient.ir_audit.remarks,
              std::nullopt,
              std::nullopt};
  IrModule& m = r.m;

  // "lower": hook only, when audited.
  if (r.ve || r.rm) {
    PassRecords rec;
    bool ok = true;
    for (const auto& f : m.functions)
      if (!(ok = ir_verify::after_pass_function(rec, f, "lower", PassOutcome::executed(), r.ve,
                                                r.rm)))
        break;
    ir_verify::report_pass_failures(std::move(rec), sink, file);
    if (!ok) return std::nullopt;
  }
  if (dce) {
    unref_static_dce::prune_unreferenced_statics(m);
    if (!r.module_step("prune-unreferenced-statics-initial", PassOutcome::executed()))
      return std::nullopt;
  }
  if (options.dump_dir)
    lib::dump_file(ctx.fs, options.dump_dir, "A03-ir-initial.ir", ir::dump_module(m));
  for (auto& f : m.functions) {
    if (!r.fn_step(f, "unreachable-initial", [&] {
          pipeline::remove_unreachable_blocks(f);
          return PassOutcome::executed();
        }))
      return std::nullopt;
  }
  for (auto& f : m.functions) {
    if (!r.fn_step(f, "mem2reg-initial", [&] {
          mem2reg::promote_until_stable(f);
          return PassOutcome::executed();
        }))
      return std::nullopt;
  }
  if (!r.module_step("mem2reg-initial", PassOutcome::executed())) return std::nullopt;
  if (o.cost_inlining == 1) {
    const std::uint64_t a = level >= 3 ? 1600 : 800;
    r.budget = growth::new_growth_budget(m, a, a, 160);
  }
  if (options.dump_dir)
    lib::dump_file(ctx.fs, options.dump_dir, "A04-ir-ssa.ir", ir::dump_module(m));

  // Both walk every function's addresses: which functions only load and
  // store through the ones they take, and what more than one scan asks of
  // a function, are found once for them and dropped after them.
  // The global name sets of the first function pipelines ask the same
  // indexes of the functions' uses.
  std::optional<GlobalNameSets> names;
  ModuleFacts facts = [&] {
    const module_scan::PlainAddressTable plain(m);
    ModuleFacts made = pipeline::build_module_facts(m, plain, options, ctx.ambient, file);
    r.take_snapshot();
    pipeline::copy_purity_facts(m, plain);
    names.emplace(pipeline::collect_global_name_sets(m, 4096, plain));
    return made;
  }();
  if (!pipeline::run_function_pipelines(facts, m, 1, r.budget, sink, *names)) return std::nullopt;
  names.reset();
  if (!r.growth_check("growth-local")) return std::nullopt;

  ir_verify::report_pass_failures(pipeline::run_tco_pipeline(m, r.ve, r.rm, false), sink, file);
  if (sink.error_count != 0) return std::nullopt;
  if (level >= 1 &&
      !r.module_step("devirtualize", PassOutcome::from_changed(run_devirt(m))))
    return std::nullopt;
  if (sccp && !r.module_step("control-return-facts",
                              PassOutcome::from_changed(return_facts::run_return_facts(m, o))))
    return std::nullopt;

  InliningState inlining;
  bool inlined = inline_::run_inline(m, options, ctx, r.budget ? &*r.budget : nullptr, &inlining);
  if (!r.module_step("inline-initial", PassOutcome::from_changed(inlined))) return std::nullopt;
  r.take_snapshot();

  if (inlined) {
    for (auto& f : m.functions) {
      bool ch = false;
      if (level >= 1 && !r.fn_step(f, "sroa-post-inline", [&] {
            return PassOutcome::from_changed(mem2reg::run_sroa(f, false));
          }))
        return std::nullopt;
      if (!r.fn_step(f, "mem2reg-post-inline", [&] {
            mem2reg::promote_until_stable(f);
            return PassOutcome::executed();
          }))
        return std::nullopt;
      if (sccp && !r.fn_step(
                      f, "sccp-post-inline",
                      [&] { return PassOutcome::from_changed(sccp::run_sccp(f)); }, &ch))
        return std::nullopt;
      if (gvn && !r.fn_step(
                     f, "gvn-post-inline",
                     [&] { return PassOutcome::from_changed(gvn::run_gvn_fresh(f, gvn_load)); },
                     &ch))
        return std::nullopt;
      if (dce) dce::run_dce(f);
      if (o.const_fold == 1 || o.const_fold == 2) {
        bool a = false, b = false;
        if (!r.fn_step(
                f, "range-comparisons-post-inline",
                [&] { return PassOutcome::from_changed(fold::fold_range_comparisons(f)); }, &a) ||
            !r.fn_step(
                f, "trivial-phis-post-inline",
                [&] { return PassOutcome::from_changed(fold::remove_trivial_phis(f)); }, &b))
          return std::nullopt;
        if (a || b) {
          pipeline::remove_unreachable_blocks(f);
          if (dce) dce::run_dce(f);
        }
      }
      if (gvn) {
        while (true) {
          bool c = false;
          if (!r.fn_step(
                  f, "coalesce-dead-init",
                  [&] {
                    return PassOutcome::from_changed(simplify_cfg::coalesce_dead_init(f, true));
                  },
                  &c))
            return std::nullopt;
          if (!c) break;
          fold::run_fold(f, o, facts.literal_texts, facts.private_initialisers,
                         facts.global_relocations, facts.extern_globals, facts.unexposed_globals,
                         facts.isolated_statics, facts.ambient);
          dse::eliminate_dead_stores(f);
          dse::remove_dead_alloca_stores(f);
          dce::run_dce(f);
        }
        if (dce) {
          bool c = false;
          if (!r.fn_step(
                  f, "dead-alloca-stores-post-inline",
                  [&] { return PassOutcome::from_changed(dse::remove_dead_alloca_stores(f)); }, &c))
            return std::nullopt;
          if (c) dce::run_dce(f);
        }
      }
      if (dce) {
        bool c = false;
        if (!r.fn_step(
                f, "loop-delete-post-inline",
                [&] { return PassOutcome::from_changed(loop_del::delete_dead_loops(f)); }, &c))
          return std::nullopt;
        if (c) {
          pipeline::remove_unreachable_blocks(f);
          dce::run_dce(f);
        }
      }
      if (gvn) {
        bool c = false;
        if (!r.fn_step(
                f, "boolean-merge-post-inline",
                [&] { return PassOutcome::from_changed(simplify_cfg::merge_boolean_branches(f)); },
                &c))
          return std::nullopt;
        if (c) {
          pipeline::remove_unreachable_blocks(f);
          fold::run_fold_post(f, o, facts.literal_texts, facts.private_initialisers,
                              facts.global_relocations, facts.extern_globals,
                              facts.unexposed_globals);
          simplify_cfg::fold_merged_range_tests(f, o);
          dce::run_dce(f);
        }
        bool s = false, j = false;
        if (!r.fn_step(
                f, "sink-post-inline",
                [&] { return PassOutcome::from_changed(sink::run_sink_fresh(f)); }, &s) ||
            !r.fn_step(
                f, "jump-thread-post-inline",
                [&] { return PassOutcome::from_changed(jump_thread::run_jump_threading(f)); }, &j))
          return std::nullopt;
        if (s || j) {
          fold::run_fold_post(f, o, facts.literal_texts, facts.private_initialisers,
                              facts.global_relocations, facts.extern_globals,
                              facts.unexposed_globals);
          pipeline::remove_unreachable_blocks(f);
          dce::remove_phi_cycles(f);
          dce::run_dce(f);
        }
      }
    }
  }

  if (gvn) {
    bool ig = invariant_global::run_invariant_global(m, invariant_global::Mode::Unit);
    if (!r.module_step("invariant-global", PassOutcome::from_changed(ig))) return std::nullopt;
    if (ig) {
      for (auto& f : m.functions) {
        dce::run_dce(f);
        bool s = false, j = false;
        if (!r.fn_step(
                f, "sink-post-invariant-global",
                [&] { return PassOutcome::from_changed(sink::run_sink_fresh(f)); }, &s) ||
            !r.fn_step(
                f, "jump-thread-post-invariant-global",
                [&] { return PassOutcome::from_changed(jump_thread::run_jump_threading(f)); }, &j))
          return std::nullopt;
        if (s || j) {
          fold::run_fold_post(f, o, facts.literal_texts, facts.private_initialisers,
                              facts.global_relocations, facts.extern_globals,
                              facts.unexposed_globals);
          dce::remove_phi_cycles(f);
          dce::run_dce(f);
        }
      }
    }
  }

  if (level >= 3 && inlined) {
    if (!pipeline::run_function_pipelines(facts, m, 1, r.budget, sink)) return std::nullopt;
    if (!r.growth_check("growth-before-late-inline")) return std::nullopt;
    if (!r.module_step("devirtualize-late",
                       PassOutcome::from_changed(run_devirt(m))))
      return std::nullopt;
    bool late = inline_::run_inline(m, options, ctx, r.budget ? &*r.budget : nullptr, &inlining);
    if (!r.module_step("inline-late", PassOutcome::from_changed(late))) return std::nullopt;
    r.take_snapshot();
    if (late) {
      r.dce_all();
      if (!pipeline::run_function_pipelines(facts, m, 1, r.budget, sink)) return std::nullopt;
    }
  }
  if (!r.growth_check("growth-post-inline")) return std::nullopt;

  if (sccp) {
    // Inlining makes constants of arguments after the ranges were gathered.
    const bool p = level >= 1 && devirt::propagate_argument_ranges(m);
    bool a = return_facts::fold_constant_calls(m);
    bool b = return_facts::run_return_facts(m, o);
    if (!r.module_step("propagate-call-results", PassOutcome::from_changed(p || a || b)))
      return std::nullopt;
    if (a || b) r.dce_all();
  }
  r.take_snapshot();
  if (dce) {
    bool c = purity::eliminate_dead_pure_calls(m);
    if (!r.module_step("eliminate-dead-pure-calls", PassOutcome::from_changed(c)))
      return std::nullopt;
    if (c) {
      r.dce_all();
      if (!pipeline::run_function_pipelines(facts, m, 1, r.budget, sink)) return std::nullopt;
    }
  }
  if (!r.growth_check("growth-post-purity")) return std::nullopt;
  if (dce) {
    unref_static_dce::prune_unreferenced_statics(m);
    if (!r.module_step("prune-unreferenced-statics-late", PassOutcome::executed()))
      return std::nullopt;
  }
  r.snapshot.reset();
  LatePipelineContext late{options, ctx, file, inlining, r.budget};
  return run_late_pipeline(std::move(m), late, sink, facts);
}

}  // namespace cc_core
