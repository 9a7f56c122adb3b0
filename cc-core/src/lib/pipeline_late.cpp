// The late pipeline: late folding, strength reduction with its allocation
// check, memory values, store widening, unrolling with its growth check,
// branch and division clean-up, dead code, pass-through folding, merging of
// identical no-return call blocks, identical function folding, edge
// splitting, the late loop rewrites, switch splitting, then the A05 dump,
// module verification and the floating-point check.
#include <fmt/format.h>

#include <algorithm>

#include "cc-core/dump.hpp"
#include "cc-core/gvn.hpp"
#include "cc-core/ir/print.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "cc-core/mem2reg.hpp"
#include "cc-core/sccp.hpp"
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
#include "opt/simplify_cfg/simplify_cfg.hpp"
#include "opt/sink/sink.hpp"
#include "opt/store_widen/store_widen.hpp"
#include "opt/switch_split/switch_split.hpp"
#include "opt/unroll/unroll.hpp"

namespace cc_core {
namespace {

bool tri_on(std::uint8_t flag, bool level_default) {
  return flag == 1 || (flag == 2 && level_default);
}

struct LateRun {
  IrModule m;
  const LatePipelineContext& ctx;
  DiagnosticSink& sink;
  bool ve;
  bool rm;

  bool fn_hook(IrFunction& f, std::string_view name, const PassOutcome& o, bool force = false) {
    if (!ve && !force && !rm) return true;  // the hook neither verifies nor records
    PassRecords rec;
    bool ok = ir_verify::after_pass_function(rec, f, name, o, ve || force, rm);
    ir_verify::report_pass_failures(std::move(rec), sink, ctx.file_name);
    return ok;
  }
  // A per-function pass answering "changed"; `ok` turns false when its hook fails.
  template <class Fn>
  bool run(IrFunction& f, std::string_view name, Fn pass, bool& ok) {
    if (!ok) return false;
    bool c = pass();
    ok = fn_hook(f, name, PassOutcome::from_changed(c));
    return c && ok;
  }
  bool module_hook(std::string_view name, const PassOutcome& o, bool only_audited = false) {
    if (only_audited && !ve && !rm) return true;
    return ir_verify::after_pass_module(m, name, o, ve, rm, sink, ctx.file_name);
  }
  bool hook_all(std::string_view name, const PassOutcome& o, bool force) {
    PassRecords rec;
    bool ok = true;
    for (const auto& f : m.functions)
      if (!(ok = ir_verify::after_pass_function(rec, f, name, o, ve || force, rm))) break;
    ir_verify::report_pass_failures(std::move(rec), sink, ctx.file_name);
    return ok;
  }
};

// The key of a block that only calls a named function without a result and
// ends in unreachable; none when the block is not of that shape.
std::optional<std::string> noreturn_call_key(const IrBlock& b) {
  if (!std::holds_alternative<term::Unreachable>(b.term)) return std::nullopt;
  HashMap<ValId, std::string> addrs;
  const CallData* call = nullptr;
  for (const auto& i : b.insts) {
    if (inst_as<inst::Nop>(i)) continue;
    if (const auto* ga = inst_as<inst::GlobalAddr>(i)) {
      if (call) return std::nullopt;
      addrs[ga->dst] = ga->name;
      continue;
    }
    if (const auto* c = inst_as<inst::Call>(i)) {
      if (call || c->data->dst || !c->data->fn_name) return std::nullopt;
      call = &*c->data;
      continue;
    }
    return std::nullopt;
  }
  if (!call) return std::nullopt;
  std::string key = *call->fn_name + "|" + std::string(ir::type_name(call->ret_ty)) + "|";
  for (IrType t : call->param_tys) key += std::string(ir::type_name(t)) + ",";
  key += "|";
  for (const auto& a : call->args) {
    if (a.is_const()) {
      key += "c" + std::to_string(a.constant()) + ",";
    } else {
      auto it = addrs.find(a.id());
      if (it == addrs.end()) return std::nullopt;
      key += "g" + it->second + ",";
    }
  }
  return key;
}

void merge_noreturn_blocks(IrFunction& f) {
  // Only a block that ends in unreachable has a key.
  if (std::none_of(f.blocks.begin(), f.blocks.end(), [](const IrBlock& b) {
        return std::holds_alternative<term::Unreachable>(b.term);
      })) {
    pipeline::remove_unreachable_blocks(f);
    return;
  }
  HashMap<std::string, BlockId> first;
  HashMap<BlockId, BlockId> dup;
  for (const auto& b : f.blocks) {
    auto key = noreturn_call_key(b);
    if (!key) continue;
    auto [it, fresh] = first.try_emplace(*key, b.id);
    if (!fresh) dup[b.id] = it->second;
  }
  if (!dup.empty()) {
    for (auto& b : f.blocks)
      for (const auto& [from, to] : dup) cfg_edit::retarget_terminator(b.term, from, to);
  }
  pipeline::remove_unreachable_blocks(f);
}

bool uses_float(const IrModule& m) {
  for (const auto& f : m.functions)
    for (const auto& [v, t] : f.value_types)
      if (ir::is_float_type(t)) return true;
  return false;
}

}  // namespace

std::optional<IrModule> run_late_pipeline(IrModule module, const LatePipelineContext& ctx,
                                          DiagnosticSink& sink, const ModuleFacts& facts) {
  const CompileOptions& options = ctx.options;
  const OptFlags& o = options.opt_flags;
  const int level = o.level;
  const bool dce = tri_on(o.dce, level >= 1);
  const bool sccp = tri_on(o.sccp, level >= 1);
  const bool gvn = tri_on(o.gvn, level >= 1);
  const bool gvn_load = tri_on(o.gvn_load, level >= 1);
  const bool licm = tri_on(o.licm, level >= 2);
  const bool sr =
      o.strength_reduce == 1 || (o.strength_reduce == 2 && level >= 1 && o.opt_size == 0);
  LateRun r{std::move(module), ctx, sink, ctx.context.ambient.ir_audit.verify_each,
            ctx.context.ambient.ir_audit.remarks};
  IrModule& m = r.m;
  bool ok = true;

  // Phase 1: late folding.
  if (level >= 1 && o.const_fold != 0) {
    bool any = false;
    for (auto& f : m.functions) {
      std::optional<PassFailure> failed;
      bool a = r.run(f, "slot-constant-bytes-late", [&] {
        auto slot = fold::slot_constant_bytes(f, o, facts.extern_globals, ctx.context.ambient);
        if (auto* e = std::get_if<PassFailure>(&slot)) failed = std::move(*e);
        return !failed && std::get<bool>(slot);
      }, ok);
      if (failed) {
        ir_verify::report_pass_failures(PassRecords{{}, {std::move(*failed)}}, sink, ctx.file_name);
        return std::nullopt;
      }
      bool b = r.run(f, "range-branches-late", [&] { return fold::fold_range_branches(f, o); }, ok);
      if (!ok) return std::nullopt;
      if (a || b) {
        pipeline::remove_unreachable_blocks(f);
        fold::remove_trivial_phis(f);
        dce::run_dce(f);
        any = true;
      }
    }
    if (any && !pipeline::run_function_pipelines(facts, m, 1, ctx.growth_budget, sink))
      return std::nullopt;
  }

  // Phase 2: strength reduction and the allocation check.
  if (sr) {
    const bool check = o.cost_inlining == 1 && !ctx.inliner_created.empty();
    std::optional<IrModule> snap;
    if (check) {
      for (auto& f : m.functions) {
        ir_verify::report_pass_failures(pipeline::run_strength_reduce_loops(f, r.ve, r.rm), sink,
                                        ctx.file_name);
        if (sink.error_count != 0) return std::nullopt;
      }
      snap = ir::clone_module(m);
    }
    for (auto& f : m.functions) {
      PassRecords rec = snap ? pipeline::run_strength_reduce_values(f, r.ve, r.rm)
                             : pipeline::run_strength_reduction(f, r.ve, r.rm);
      ir_verify::report_pass_failures(std::move(rec), sink, ctx.file_name);
      if (sink.error_count != 0) return std::nullopt;
    }
    if (snap) {
      if (!r.hook_all("strength-allocation-input", PassOutcome::executed(), true))
        return std::nullopt;
      inline_cost::settle_strength_allocation(m, std::move(*snap), ctx.inliner_created, options,
                                              ctx.context);
      if ((r.ve || r.rm) &&
          !r.hook_all("strength-allocation-output", PassOutcome::executed(), false))
        return std::nullopt;
    }
  }

  // Phase 3: memory values over loop evolutions.
  if (gvn) {
    bool c = memfold::memory_value_scev(m);
    if (!r.module_hook("memory-value-scev", PassOutcome::from_changed(c), true))
      return std::nullopt;
    if (c && !pipeline::run_function_pipelines(facts, m, 2, ctx.growth_budget, sink))
      return std::nullopt;
  }

  // Phase 4: store widening.
  if (sr) {
    GlobalNameSets names = pipeline::collect_global_name_sets(m, 4096);
    const HashSet<std::string> even = store_widen::even_symbols(m);
    bool any = false;
    for (auto& f : m.functions) {
      const OptFlags fo = pipeline::function_size_options(o, options.opt_size_names, f.name);
      if (r.run(f, "store-widen", [&] { return store_widen::widen_stores(f, fo, even); }, ok)) {
        any = true;
        if (licm) r.run(f, "licm-post-store-widen", [&] { return licm::run_licm(f, names); }, ok);
        if (gvn)
          r.run(f, "gvn-post-store-widen", [&] { return gvn::run_gvn(f, gvn_load, names, true); }, ok);
        if (sccp) r.run(f, "sccp-post-store-widen", [&] { return sccp::run_sccp(f); }, ok);
        if (dce) {
          dce::run_dce(f);
          r.run(f, "dse-post-store-widen", [&] { return dse::eliminate_dead_stores(f); }, ok);
          r.run(f, "dse-alloca-post-store-widen", [&] { return dse::remove_dead_alloca_stores(f); },
                ok);
          if (ok) pipeline::remove_unreachable_blocks(f);
        }
      }
      if (!ok) return std::nullopt;
    }
    if (any && gvn) {
      bool c = memfold::fold_memory_values(m);
      if (!r.module_hook("memfold-post-store-widen", PassOutcome::from_changed(c)))
        return std::nullopt;
      if (c && dce)
        for (auto& fn : m.functions) {
          dce::run_dce(fn);
          dse::remove_dead_alloca_stores(fn);
          while (simplify_cfg::coalesce_dead_init(fn, true)) {
            dse::eliminate_dead_stores(fn);
            dse::remove_dead_alloca_stores(fn);
            dce::run_dce(fn);
          }
          dce::run_dce(fn);
        }
    }
  }

  // Phase 5: unrolling.
  {
    std::optional<IrModule> snap;
    if (ctx.growth_budget) snap = ir::clone_module(m);
    const bool unroll =
        o.opt_size == 0 && (o.unroll == 1 || (o.unroll == 2 && level >= 2 &&
                                              (o.unroll_icache == 1 || options.cpu == 0)));
    if (unroll) {
      GlobalNameSets names = pipeline::collect_global_name_sets(m, 4096);
      bool any = false;
      for (auto& f : m.functions) {
        if (dce) dce::run_dce(f);
        if (r.run(f, "unroll", [&] { return unroll::run_unroll(f); }, ok)) {
          if (gvn) {
            bool s = false;
            if (ok) {
              s = mem2reg::run_sroa(f, false);
              ok = r.fn_hook(f, "sroa-post-unroll", PassOutcome::from_changed(s));
            }
            if (s && ok) {
              mem2reg::promote_until_stable(f);
              ok = r.fn_hook(f, "mem2reg-post-unroll", PassOutcome::executed());
            }
            r.run(f, "gvn-post-unroll", [&] { return gvn::run_gvn(f, gvn_load, names, true); }, ok);
          }
          if (sccp) r.run(f, "sccp-post-unroll", [&] { return sccp::run_sccp(f); }, ok);
          dce::run_dce(f);
          any = true;
          if (dce) {
            r.run(f, "dse-post-unroll", [&] { return dse::eliminate_dead_stores(f); }, ok);
            r.run(f, "dse-alloca-post-unroll", [&] { return dse::remove_dead_alloca_stores(f); },
                  ok);
            while (r.run(f, "coalesce-dead-init-post-unroll",
                         [&] { return simplify_cfg::coalesce_dead_init(f, true); }, ok)) {
              dse::eliminate_dead_stores(f);
              dse::remove_dead_alloca_stores(f);
              dce::run_dce(f);
            }
          }
        }
        if (!ok) return std::nullopt;
      }
      if (any && gvn) {
        bool c = memfold::fold_memory_values(m);
        if (!r.module_hook("memfold-post-unroll", PassOutcome::from_changed(c)))
          return std::nullopt;
      }
    }
    if (gvn) {
      const GlobalNameSets promote_names = pipeline::collect_global_name_sets(m, 4096);
      for (auto& f : m.functions) {
        if (r.run(f, "global-promote-post-unroll",
                  [&] { return global_promote::promote_globals(f, promote_names.named_globals); }, ok))
          dce::run_dce(f);
        if (!ok) return std::nullopt;
      }
    }
    if (snap) {
      if (!r.hook_all("growth-unroll", PassOutcome::executed(), true)) return std::nullopt;
      if (growth::module_size_within_budget(*ctx.growth_budget, m)) m = std::move(*snap);
    }
  }

  // Phase 6: branch and division clean-up.
  if (dce) {
    for (auto& f : m.functions) {
      r.run(f, "fold-const-branches-post-unroll", [&] { return fold::fold_const_branches(f); }, ok);
      if (ok) {
        const bool first = simplify_cfg::coalesce_div_rem_pairs(f);
        ok = r.fn_hook(f, "coalesce-div-rem-pairs", PassOutcome::from_changed(first));
      }
      if (level >= 2 && o.opt_size == 0)
        r.run(f, "split-loop-u32-divmod-u16", [&] { return simplify_cfg::split_loop_u32_divmod_u16(f); }, ok);
      if (!ok) return std::nullopt;
    }
  }

  // Phase 7: dead code (unnamed). What remove_phi_cycles keeps is reached
  // from a kept instruction or a terminator, so every value it leaves has
  // a use: plain dead-code elimination after it would find nothing.
  for (auto& f : m.functions) {
    if (dce) adce::run_adce_rounds(f);
    dce::remove_phi_cycles(f);
    dce::run_dce_counted(f);
  }

  // Phase 8: pass-through folding.
  for (auto& f : m.functions) {
    r.run(f, "passthrough-final", [&] { return fold::run_passthrough(f); }, ok);
    if (!ok) return std::nullopt;
  }

  // Phase 9: merging identical no-return call blocks.
  for (auto& f : m.functions) merge_noreturn_blocks(f);

  // Phase 10: identical functions.
  if (level >= 2 && o.opt_size != 1) {
    bool c = pipeline::fold_identical_functions(m, dce);
    if (!r.module_hook("fold-identical-functions", PassOutcome::from_changed(c)))
      return std::nullopt;
  }

  // Phase 11: edges and address sinking.
  if (sr) {
    for (auto& f : m.functions) {
      r.run(f, "split-loop-exit-edges", [&] { return licm::split_loop_exit_edges(f); }, ok);
      r.run(f, "split-switch-phi-edges", [&] { return licm::split_switch_phi_edges(f); }, ok);
      r.run(f, "sink-phi-addresses", [&] { return sink::sink_phi_addresses(f, 4096); }, ok);
      if (!ok) return std::nullopt;
    }
  }

  // Phase 12: late loop rewrites.
  const bool dbra = tri_on(o.ptr_loop_dbra, level >= 99);
  for (auto& f : m.functions) {
    if (sr) {
      if (ok) ivopts::reverse_constant_trip_counters(f);
      if (ok) ok = r.fn_hook(f, "reverse-constant-trip-counters", PassOutcome::executed());
      if (ok) ivopts::reduce_constant_step_countdowns(f);
      if (ok) ok = r.fn_hook(f, "reduce-constant-step-countdowns", PassOutcome::executed());
    }
    if (dbra && r.run(f, "pointer-loop-countdown", [&] { return ivopts::pointer_loop_countdown(f); }, ok))
      dce::run_dce(f);
    r.run(f, "sink-iv-steps", [&] { return ivopts::sink_iv_steps(f); }, ok);
    if (ok) ivopts::mark_countdown_counters(f);
    r.run(f, "multi-access-pointer-iv", [&] { return ivopts::multi_access_pointer_iv_rewrite(f); }, ok);
    if (ok) ivopts::mark_auto_increment_pointers(f);
    if (!ok) return std::nullopt;
  }

  // Phase 13: switches.
  for (auto& f : m.functions) {
    r.run(f, "switch-split", [&] { return switch_split::split_switches(f); }, ok);
    if (!ok) return std::nullopt;
  }
  if (!r.module_hook("switch-split-final", PassOutcome::executed())) return std::nullopt;

  // Phase 14: dump, verification and the floating-point check.
  if (options.dump_dir)
    lib::dump_file(ctx.context.fs, options.dump_dir,
                   fmt::format("A05-O{}-ir-optimized.ir", level), ir::dump_module(m));
  ir_verify::verify_module(m, sink, ctx.file_name);
  if (sink.error_count != 0) return std::nullopt;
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
  return std::move(m);
}

}  // namespace cc_core
