// The per-function pipeline, its driver over a module, and the small
// sub-pipelines (tail calls, strength reduction, growth commits).
//
// A Run holds one function's records; every step goes through step(),
// which does nothing once a hook has answered false, so a failed
// verification ends the run without any later pass running.
#include <limits>

#include "cc-core/bool_select_fold.hpp"
#include "cc-core/gvn.hpp"
#include "cc-core/ir/verify.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "cc-core/mem2reg.hpp"
#include "cc-core/sccp.hpp"
#include "opt/adce/adce.hpp"
#include "opt/combine/combine.hpp"
#include "opt/dce/dce.hpp"
#include "opt/dse/dse.hpp"
#include "opt/fold/const_function.hpp"
#include "opt/growth/growth.hpp"
#include "opt/ivopts/ivopts.hpp"
#include "opt/jump_thread/jump_thread.hpp"
#include "opt/licm/licm.hpp"
#include "opt/load_hoist/load_hoist.hpp"
#include "opt/loop_del/loop_del.hpp"
#include "opt/readonly_loads/readonly_loads.hpp"
#include "opt/scev_final_value/counted_loops.hpp"
#include "opt/simplify_cfg/simplify_cfg.hpp"
#include "opt/sink/sink.hpp"
#include "opt/switch_affine/switch_affine.hpp"
#include "opt/tco/tco.hpp"
#include "opt/unswitch/unswitch.hpp"

namespace cc_core::pipeline {
namespace {

bool tri_on(std::uint8_t flag, bool level_default) {
  return flag == 1 || (flag == 2 && level_default);
}

// A call the caller's own closure answers, borrowed for a run that the
// closure outlives: nothing is allocated for it.
struct BorrowedStep {
  const void* closure = nullptr;
  bool (*call)(const void*) = nullptr;
  template <class Fn>
  static BorrowedStep of(const Fn& fn) {
    return {&fn, [](const void* c) { return (*static_cast<const Fn*>(c))(); }};
  }
  bool operator()() const { return call(closure); }
};

struct Run {
  IrFunction& f;
  bool verify_each;
  bool remarks;
  PassRecords rec;
  bool stopped = false;
  BorrowedStep fold_after{};

  bool hook(std::string_view name, const PassOutcome& o, bool force_verify = false) {
    if (stopped) return false;
    if (!verify_each && !force_verify && !remarks) return true;  // nothing to verify or record
    if (!ir_verify::after_pass_function(rec, f, name, o, verify_each || force_verify, remarks))
      stopped = true;
    return !stopped;
  }
  // Runs a pass answering "changed" and hooks it; false when stopped.
  template <class Fn>
  bool step(std::string_view name, Fn fn) {
    if (stopped) return false;
    bool changed = fn();
    hook(name, PassOutcome::from_changed(changed));
    return changed && !stopped;
  }
  // The clean-up steps named by their prefix.
  bool dce_post(std::string_view name) {
    if (stopped) return false;
    dce::run_dce(f);
    hook(name, PassOutcome::executed());
    return false;
  }
  void unreachable_post(std::string_view name) {
    if (stopped) return;
    remove_unreachable_blocks(f);
    hook(name, PassOutcome::executed());
  }
  bool phi_cycles(std::string_view name) {
    return step(name, [&] { return dce::remove_phi_cycles(f); });
  }
  bool fold_post(std::string_view name) { return step(name, fold_after); }
  bool loop_delete(std::string_view name) {
    return step(name, [&] { return loop_del::delete_dead_loops(f); });
  }
};

std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return std::numeric_limits<std::uint64_t>::max();
  return r;
}

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  if (__builtin_add_overflow(a, b, &r)) return std::numeric_limits<std::uint64_t>::max();
  return r;
}

}  // namespace

PassRecords run_function_pipeline(IrFunction& f, const OptFlags& o, const ModuleFacts& facts,
                                  const CcAmbient& ambient,
                                  const std::optional<GrowthBudgetState>& budget,
                                  std::uint64_t rest_size, const GlobalNameSets& names) {
  Run r{f, ambient.ir_audit.verify_each, ambient.ir_audit.remarks, {}};
  const auto fold_after = [&] {
    return fold::run_fold_post(f, o, facts.literal_texts, facts.private_initialisers,
                               facts.global_relocations, facts.extern_globals,
                               facts.unexposed_globals);
  };
  r.fold_after = BorrowedStep::of(fold_after);
  const int level = o.level;
  const bool fold = o.const_fold == 1 || o.const_fold == 2 || o.strength_reduce == 1 ||
                    (o.strength_reduce == 2 && level >= 1 && o.opt_size == 0);
  const bool bsf = tri_on(o.bool_select_fold, level >= 99);
  const bool switch_affine = tri_on(o.switch_affine, level >= 1);
  const bool dce = tri_on(o.dce, level >= 1);
  const bool sccp = tri_on(o.sccp, level >= 1);
  const bool gvn = tri_on(o.gvn, level >= 1);
  const bool gvn_load = tri_on(o.gvn_load, level >= 1);
  const bool load_hoist = gvn && gvn_load;
  const bool licm = tri_on(o.licm, level >= 2);

  r.hook("function-pipeline-input", PassOutcome::executed());
  const std::pair<const char*, bool> gates[] = {{"fold", fold},
                                                {"bool-select-fold", bsf},
                                                {"switch-affine", switch_affine},
                                                {"dce", dce},
                                                {"sccp", sccp},
                                                {"gvn", gvn},
                                                {"load-hoist", load_hoist},
                                                {"licm", licm}};
  for (const auto& [name, on] : gates)
    if (!on) r.hook(name, PassOutcome::declined(DeclineReason::disabled()));

  if (fold) {
    r.step("fold-initial", [&] {
      return fold::run_fold(f, o, facts.literal_texts, facts.private_initialisers,
                            facts.global_relocations, facts.extern_globals,
                            facts.unexposed_globals, facts.isolated_statics, ambient);
    });
    if (dce) r.dce_post("dce-post-initial-fold");
  }
  if (bsf && r.step("bool-select-fold", [&] { return bool_select_fold::run_bool_select_fold(f); })) {
    r.unreachable_post("unreachable-post-bool-select");
    r.phi_cycles("phi-cycles-post-bool-select");
    if (dce) r.dce_post("dce-post-bool-select");
  }
  if (switch_affine &&
      r.step("switch-affine", [&] { return switch_affine::run_switch_affine(f); }) && dce) {
    r.phi_cycles("phi-cycles-post-switch-affine");
    r.dce_post("dce-post-switch-affine");
  }
  if (dce) {
    if (r.step("scev-final-value", [&] { return scev_final_value::run_scev_final_value(f); }))
      r.dce_post("dce-post-scev");
    r.step("adce-initial", [&] { return adce::run_adce_rounds(f); });
  }
  if (level >= 1) {
    bool split = r.step("sroa-mem2reg", [&] {
      bool s = mem2reg::run_sroa(f, false);
      mem2reg::promote_until_stable(f);
      return s;
    });
    if (split && (o.dce == 1 || o.dce == 2)) {
      r.phi_cycles("phi-cycles-post-sroa");
      r.dce_post("dce-post-sroa");
    }
  }
  if (r.step("dead-alloca-stores", [&] { return dse::remove_dead_alloca_stores(f); })) {
    r.phi_cycles("phi-cycles-post-dead-alloca");
    r.dce_post("dce-post-dead-alloca");
  }
  if (dce) {
    r.step("dse-initial", [&] { return dse::eliminate_dead_stores(f); });
    r.step("dead-self-stores", [&] {
      return dse::remove_dead_self_stores(f, facts.extern_globals, names.named_globals);
    });
    r.step("adce-post-dse", [&] { return adce::run_adce_rounds(f); });
    r.phi_cycles("phi-cycles-post-dse");
    r.dce_post("dce-post-dse");
  }
  if (sccp) {
    if (r.step("sccp", [&] { return sccp::run_sccp(f); })) {
      if (fold) r.fold_post("fold-post-sccp");
      if (dce) r.dce_post("dce-post-sccp");
    }
    r.loop_delete("loop-delete-post-sccp");
  }
  if (gvn) {
    if (gvn_load && r.step("load-hoist", [&] { return load_hoist::run_load_hoist(f); }) && dce)
      r.dce_post("dce-post-load-hoist");
    bool g = r.step("gvn", [&] { return gvn::run_gvn(f, gvn_load, names, false); });
    bool rl = r.step("readonly-load-reuse",
                     [&] { return readonly_loads::reuse_readonly_loads(f, o, names, 4096); });
    if (g || rl) {
      if (dce) r.dce_post("dce-post-gvn");
      if (fold) r.fold_post("fold-post-gvn");
      if (dce) {
        r.step("adce-post-gvn-fold", [&] { return adce::run_adce_rounds(f); });
        r.dce_post("dce-post-gvn-fold");
      }
      r.loop_delete("loop-delete-post-gvn");
    }
    if (r.step("shift-mask", [&] { return fold::fold_shift_masks(f, o); })) {
      r.fold_post("fold-post-shift-mask");
      if (dce) r.dce_post("dce-post-shift-mask");
      r.loop_delete("loop-delete-post-shift-mask");
    }
  }
  if (licm) {
    bool a = r.step("loop-rotate-guarded", [&] { return licm::rotate_guarded_loops(f); });
    bool b = r.step("licm", [&] { return licm::run_licm(f, names); });
    bool c = r.step("phi-load-hoist", [&] { return load_hoist::hoist_phi_loads(f); });
    if (a || b || c) {
      if (gvn) r.step("gvn-post-licm", [&] { return gvn::run_gvn(f, gvn_load, names, false); });
      if (dce) r.dce_post("dce-post-licm");
    }
    if (!r.stopped) {
      bool unswitched = false;
      if (budget) {
        unswitch::UnswitchBudgetContext ctx{r.rec, r.verify_each, r.remarks, *budget, rest_size};
        unswitched = unswitch::run_unswitch_budgeted(f, ctx);
        if (ctx.stop_requested) r.stopped = true;
      } else {
        unswitched = unswitch::run_unswitch(f);
      }
      if (!r.rec.failures.empty()) return std::move(r.rec);
      r.hook("unswitch", PassOutcome::from_changed(unswitched));
      if (unswitched && !r.stopped) {
        std::optional<IrFunction> copy;
        if (budget) {
          copy = ir::clone_function(f);
          r.hook("unswitch-transaction-output", PassOutcome::applied(), true);
        }
        r.unreachable_post("unreachable-post-unswitch");
        r.step("passthrough-post-unswitch", [&] { return fold::run_passthrough(f); });
        r.fold_post("fold-post-unswitch");
        if (gvn)
          r.step("gvn-post-unswitch", [&] { return gvn::run_gvn(f, gvn_load, names, false); });
        if (dce) {
          r.phi_cycles("phi-cycles-post-unswitch");
          r.dce_post("dce-post-unswitch");
        }
        if (budget && copy && !r.stopped) {
          r.hook("growth-unswitch", PassOutcome::applied(), true);
          if (!r.stopped) {
            std::uint8_t code = commit_function_growth(f, std::move(*copy), *budget, rest_size);
            if (code != 255)
              r.hook("growth-unswitch-cleanup", PassOutcome::declined(DeclineReason::growth_budget(
                                                    static_cast<GrowthScope>(code))));
          }
        }
      }
    }
  }
  if (!gvn && !sccp) return std::move(r.rec);
  if (dce) {
    bool a = r.step("dead-alloca-stores-late", [&] { return dse::remove_dead_alloca_stores(f); });
    bool b = r.step("dse-late", [&] { return dse::eliminate_dead_stores(f); });
    bool c = r.step("dead-self-stores-late", [&] {
      return dse::remove_dead_self_stores(f, facts.extern_globals, names.named_globals);
    });
    if (a || b || c) {
      r.phi_cycles("phi-cycles-post-late-dse");
      r.dce_post("dce-post-late-dse");
    }
  }
  if (gvn) {
    if (r.step("merge-boolean-branches", [&] { return simplify_cfg::merge_boolean_branches(f); })) {
      r.unreachable_post("unreachable-post-boolean-merge");
      r.step("passthrough-post-boolean-merge", [&] { return fold::run_passthrough(f); });
      r.step("fold-post-boolean-merge", [&] {
        const bool folded = r.fold_after();
        return simplify_cfg::fold_merged_range_tests(f, o) || folded;
      });
      r.phi_cycles("phi-cycles-post-boolean-merge");
      r.dce_post("dce-post-boolean-merge");
    }
    r.step("symmetric-range-clamps", [&] { return simplify_cfg::symmetric_range_clamps(f); });
    bool sink = r.step("sink", [&] { return sink::sink_instructions(f, names); });
    bool pj = false;
    if (!r.stopped) {
      std::uint64_t n = f.blocks.size();
      std::uint64_t limit = sat_mul(n, n + 1);
      fold::JoinLoadsResult res = fold::promote_join_global_loads(f, limit);
      pj = res.changed;
      PassOutcome out = res.completed ? PassOutcome::from_changed(pj)
                                      : PassOutcome::declined(
                                            DeclineReason::work_budget(res.visits, res.limit));
      r.hook("promote-join-global-loads", out);
      if (pj && !r.stopped) r.dce_post("dce-post-join-loads");
    }
    bool jt = r.step("jump-thread", [&] { return jump_thread::run_jump_threading(f); });
    bool cp =
        r.step("collapse-phi-forwarders", [&] { return simplify_cfg::collapse_phi_forwarders(f); });
    if (sink || pj || jt || cp) {
      r.fold_post("fold-post-thread");
      r.unreachable_post("unreachable-post-thread");
      r.phi_cycles("phi-cycles-post-thread");
      r.dce_post("dce-post-thread");
    }
  }
  if (sccp)
    r.step("constant-evaluation", [&] { return const_eval::evaluate_constant_function(f, 5'000'000); });
  if (gvn) r.step("sink-cold-geps", [&] { return sink::sink_cold_geps(f); });
  return std::move(r.rec);
}

PassRecords run_function_pipeline_default(IrFunction& f, const OptFlags& options,
                                          const ModuleFacts& facts, const CcAmbient& ambient) {
  return run_function_pipeline(f, options, facts, ambient, std::nullopt, 0, GlobalNameSets{});
}

bool run_function_pipelines(const ModuleFacts& facts, IrModule& m, int repetitions,
                            const std::optional<GrowthBudgetState>& budget, DiagnosticSink& sink) {
  return run_function_pipelines(facts, m, repetitions, budget, sink,
                                collect_global_name_sets(m, 4096));
}

bool run_function_pipelines(const ModuleFacts& facts, IrModule& m, int repetitions,
                            const std::optional<GrowthBudgetState>& budget, DiagnosticSink& sink,
                            const GlobalNameSets& names) {
  const CompileOptions& options = *facts.options;
  const bool ve = facts.ambient.ir_audit.verify_each, rm = facts.ambient.ir_audit.remarks;
  std::uint64_t total = 0;
  if (budget)
    for (const auto& f : m.functions) total = sat_add(total, growth::function_size(f).size);
  for (auto& f : m.functions) {
    OptFlags fo = function_size_options(options.opt_flags, options.opt_size_names, f.name);
    for (int rep = 0; rep < repetitions; ++rep) {
      std::uint64_t rest = 0;
      if (budget) {
        std::uint64_t own = growth::function_size(f).size;
        rest = total > own ? total - own : 0;
      }
      PassRecords rec = run_function_pipeline(f, fo, facts, facts.ambient, budget, rest, names);
      ir_verify::report_pass_failures(std::move(rec), sink, facts.file_name);
      if (sink.error_count != 0) return false;
      if (fo.level >= 1 && (fo.const_fold == 1 || fo.const_fold == 2)) {
        PassRecords r2;
        bool changed = fold_readonly::fold_readonly_integer_domains(f, m.globals, 4096);
        bool ok = ir_verify::after_pass_function(r2, f, "readonly-integer-domains",
                                                 PassOutcome::from_changed(changed), ve, rm);
        ir_verify::report_pass_failures(std::move(r2), sink, facts.file_name);
        if (!ok) return false;
      }
      if (budget) total = sat_add(rest, growth::function_size(f).size);
    }
  }
  return true;
}

PassRecords run_tco_pipeline(IrModule& m, bool verify_each, bool remarks, bool lto) {
  PassRecords rec;
  const bool audited = verify_each || remarks;
  auto hook_all = [&](std::string_view name, const PassOutcome& o) {
    if (!audited) return true;
    for (const auto& f : m.functions)
      if (!ir_verify::after_pass_function(rec, f, name, o, verify_each, remarks)) return false;
    return true;
  };
  bool mutual = tco::mutual_tco(m);
  if (!hook_all(lto ? "lto-mutual-tco" : "mutual-tco", PassOutcome::from_changed(mutual)))
    return rec;
  bool self = tco::self_tco(m);
  if (!hook_all(lto ? "lto-self-tco" : "self-tco", PassOutcome::from_changed(self))) return rec;
  if (mutual || self) {
    for (auto& f : m.functions) {
      dce::run_dce(f);
      if (!ir_verify::after_pass_function(rec, f, lto ? "lto-dce-post-tco" : "dce-post-tco",
                                          PassOutcome::executed(), verify_each, remarks))
        return rec;
    }
  }
  return rec;
}

PassRecords run_strength_reduce_loops(IrFunction& f, bool verify_each, bool remarks) {
  Run r{f, verify_each, remarks, {}};
  if (r.step("flatten-nested-loops", [&] { return ivopts::flatten_nested_loops(f); }))
    r.dce_post("dce-post-flatten-nested-loops");
  r.step("strength-reduce-addresses", [&] { return ivopts::strength_reduce_addresses(f); });
  return std::move(r.rec);
}

PassRecords run_strength_reduce_values(IrFunction& f, bool verify_each, bool remarks) {
  Run r{f, verify_each, remarks, {}};
  r.step("strength-reduce-values", [&] { return ivopts::strength_reduce_values(f); });
  r.step("strength-reduce-shift-ivs", [&] { return ivopts::strength_reduce_shift_ivs(f); });
  bool a = r.step("strength-reduce-invariant-mul",
                  [&] { return ivopts::strength_reduce_invariant_mul(f); });
  bool b = r.step("strength-reduce-distributive-mul",
                  [&] { return ivopts::strength_reduce_distributive_mul(f); });
  if (a || b) {
    r.step("strength-reduce-addresses-revisit", [&] { return ivopts::strength_reduce_addresses(f); });
    r.step("strength-reduce-values-revisit", [&] { return ivopts::strength_reduce_values(f); });
    r.step("strength-reduce-shift-ivs-revisit", [&] { return ivopts::strength_reduce_shift_ivs(f); });
  }
  return std::move(r.rec);
}

PassRecords run_strength_reduction(IrFunction& f, bool verify_each, bool remarks) {
  PassRecords rec = run_strength_reduce_loops(f, verify_each, remarks);
  if (rec.failures.empty())
    ir_verify::merge_pass_records(rec, run_strength_reduce_values(f, verify_each, remarks));
  return rec;
}

std::uint8_t commit_function_growth(IrFunction& grown, IrFunction copy,
                                    const GrowthBudgetState& budget, std::uint64_t rest_size) {
  const std::uint8_t code =
      growth::scope_code(growth::fits_function_growth(budget, grown, rest_size));
  if (code != 255) grown = std::move(copy);
  return code;
}

bool any_name_in_set(const InliningState& set, std::vector<std::string> names) {
  for (const auto& n : names)
    if (set.contains(n)) return true;
  return false;
}

void retain_names_in_set(std::vector<std::string>& names, const InliningState& set) {
  std::erase_if(names, [&](const std::string& n) { return !set.contains(n); });
}

}  // namespace cc_core::pipeline
