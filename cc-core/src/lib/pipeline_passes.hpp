// The passes the module, late and LTO tables name alike. A per-function
// pass works on `r.f`, the function the run's per-function rows are on; a
// module pass on `r.m`. Each answers whether it changed the IR (false for
// one that reports nothing); the few that read more of the run name what
// they read (`r.names`, `r.fo`, `r.even`, `r.budget`, `r.loop_tables`).
#pragma once

#include "cc-core/fold.hpp"
#include "cc-core/gvn.hpp"
#include "cc-core/ir/verify.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "cc-core/mem2reg.hpp"
#include "cc-core/sccp.hpp"
#include "lib/pipeline_table.hpp"
#include "opt/adce/adce.hpp"
#include "opt/combine/combine.hpp"
#include "opt/dce/dce.hpp"
#include "opt/dse/dse.hpp"
#include "opt/global_promote/global_promote.hpp"
#include "opt/inline/inline.hpp"
#include "opt/ivopts/ivopts.hpp"
#include "opt/jump_thread/jump_thread.hpp"
#include "opt/licm/licm.hpp"
#include "opt/loop_del/loop_del.hpp"
#include "opt/memfold/memfold.hpp"
#include "opt/purity/purity.hpp"
#include "opt/range/range_folds.hpp"
#include "opt/return_facts/return_facts.hpp"
#include "opt/simplify_cfg/simplify_cfg.hpp"
#include "opt/sink/sink.hpp"
#include "opt/store_widen/store_widen.hpp"
#include "opt/switch_split/switch_split.hpp"
#include "opt/unroll/unroll.hpp"

namespace cc_core::pipeline::passes {

template <class R>
bool dce_pass(R& r) {
  dce::run_dce(*r.f);
  return false;
}
template <class R>
bool tidy_after_late_fold_pass(R& r) {
  remove_unreachable_blocks(*r.f);
  fold::remove_trivial_phis(*r.f);
  dce::run_dce(*r.f);
  return false;
}
template <class R>
bool store_widen_pass(R& r) { return store_widen::widen_stores(*r.f, r.fo, r.even); }
template <class R>
bool licm_pass(R& r) { return licm::run_licm(*r.f, r.names); }
template <class R>
bool sccp_pass(R& r) { return sccp::run_sccp(*r.f); }
template <class R>
bool dse_pass(R& r) { return dse::eliminate_dead_stores(*r.f); }
template <class R>
bool dse_alloca_pass(R& r) { return dse::remove_dead_alloca_stores(*r.f); }
template <class R>
bool unreachable_pass(R& r) {
  remove_unreachable_blocks(*r.f);
  return false;
}
template <class R>
bool unroll_pass(R& r) { return unroll::run_unroll(*r.f); }
template <class R>
bool promote_pass(R& r) {
  mem2reg::promote_until_stable(*r.f);
  return false;
}
// Reports itself once a round: each round that coalesced is followed by
// the stores and code it left dead.
template <class R>
bool coalesce_rounds_pass(R& r) {
  IrFunction& f = *r.f;
  while (true) {
    const bool c = simplify_cfg::coalesce_dead_init(f, true);
    r.hook(r.current, PassOutcome::from_changed(c));
    if (!c || r.stopped) return false;
    dse::eliminate_dead_stores(f);
    dse::remove_dead_alloca_stores(f);
    dce::run_dce(f);
  }
}
template <class R>
bool promote_globals_pass(R& r) {
  return global_promote::promote_globals(*r.f, r.names.named_globals);
}
template <class R>
bool const_branches_pass(R& r) { return fold::fold_const_branches(*r.f); }
template <class R>
bool div_rem_pass(R& r) { return simplify_cfg::coalesce_div_rem_pairs(*r.f); }
template <class R>
bool divmod_u16_pass(R& r) { return simplify_cfg::split_loop_u32_divmod_u16(*r.f); }
template <class R>
bool adce_pass(R& r) { return adce::run_adce_rounds(*r.f); }
template <class R>
bool phi_cycles_pass(R& r) { return dce::remove_phi_cycles(*r.f); }
template <class R>
bool dce_counted_pass(R& r) {
  dce::run_dce_counted(*r.f);
  return false;
}
template <class R>
bool passthrough_pass(R& r) { return fold::run_passthrough(*r.f); }
template <class R>
bool exit_edges_pass(R& r) { return licm::split_loop_exit_edges(*r.f); }
template <class R>
bool switch_phi_edges_pass(R& r) { return licm::split_switch_phi_edges(*r.f); }
template <class R>
bool phi_addresses_pass(R& r) { return sink::sink_phi_addresses(*r.f, 4096); }
template <class R>
bool reverse_trip_pass(R& r) {
  ivopts::reverse_constant_trip_counters(*r.f);
  return false;
}
template <class R>
bool step_countdowns_pass(R& r) {
  ivopts::reduce_constant_step_countdowns(*r.f);
  return false;
}
template <class R>
bool pointer_countdown_pass(R& r) { return ivopts::pointer_loop_countdown(*r.f); }
template <class R>
bool sink_iv_steps_pass(R& r) { return ivopts::sink_iv_steps(*r.f); }
// The three loop marks of each function share the run's loop tables
// (`r.loop_tables`): the first takes them afresh, the last lets them go.
template <class R>
bool mark_countdowns_pass(R& r) {
  ivopts::mark_countdown_counters(*r.f, r.loop_tables);
  return false;
}
template <class R>
bool pointer_iv_pass(R& r) { return ivopts::multi_access_pointer_iv_rewrite(*r.f, r.loop_tables); }
template <class R>
bool mark_auto_increment_pass(R& r) {
  ivopts::mark_auto_increment_pointers(*r.f, r.loop_tables);
  return false;
}
template <class R>
bool switch_split_pass(R& r) { return switch_split::split_switches(*r.f); }
// The clean-up after inlining and invariant globals; those that fold read
// the run's module facts (`r.facts`).
template <class R>
bool fresh_gvn_pass(R& r) {
  return gvn::run_gvn_fresh(*r.f, r.o().gvn_load == 1 || (r.o().gvn_load == 2 && r.o().level >= 1));
}
template <class R>
bool range_comparisons_pass(R& r) { return fold::fold_range_comparisons(*r.f); }
template <class R>
bool trivial_phis_pass(R& r) { return fold::remove_trivial_phis(*r.f); }
template <class R>
bool fold_post_pass(R& r) {
  const ModuleFacts& m = *r.facts;
  return combine::run_fold_post(*r.f, r.o(), m.literal_texts, m.private_initialisers,
                                m.global_relocations, m.extern_globals, m.unexposed_globals);
}
// Reports itself once a round: each round that coalesced is followed by
// the combiner and the stores and code it left dead.
template <class R>
bool fold_coalesce_rounds_pass(R& r) {
  IrFunction& f = *r.f;
  const ModuleFacts& m = *r.facts;
  while (true) {
    const bool c = simplify_cfg::coalesce_dead_init(f, true);
    r.hook(r.current, PassOutcome::from_changed(c));
    if (!c || r.stopped) return false;
    combine::run_fold(f, r.o(), m.literal_texts, m.private_initialisers, m.global_relocations,
                      m.extern_globals, m.unexposed_globals, m.isolated_statics, m.ambient);
    dse::eliminate_dead_stores(f);
    dse::remove_dead_alloca_stores(f);
    dce::run_dce(f);
  }
}
template <class R>
bool loop_delete_pass(R& r) { return loop_del::delete_dead_loops(*r.f); }
template <class R>
bool boolean_merge_pass(R& r) { return simplify_cfg::merge_boolean_branches(*r.f); }
template <class R>
bool range_tests_pass(R& r) {
  simplify_cfg::fold_merged_range_tests(*r.f, r.o());
  return false;
}
template <class R>
bool sink_pass(R& r) { return sink::run_sink_fresh(*r.f); }
template <class R>
bool jump_thread_pass(R& r) { return jump_thread::run_jump_threading(*r.f); }
// Module passes.
template <class R>
bool function_pipelines_pass(R& r) { return r.function_pipelines(1); }
template <class R>
bool function_pipelines_twice_pass(R& r) { return r.function_pipelines(2); }
template <class R>
bool memory_value_scev_pass(R& r) { return memfold::memory_value_scev(r.m); }
template <class R>
bool names_pass(R& r) {
  r.names = collect_global_name_sets(r.m, 4096);
  return false;
}
template <class R>
bool memfold_pass(R& r) { return memfold::fold_memory_values(r.m); }
// Store widening and unrolling note whether they changed a function: the
// memory-value folding after them asks.
template <class R>
bool note_widened_pass(R& r) {
  r.widened = true;
  return false;
}
template <class R>
bool note_unrolled_pass(R& r) {
  r.unrolled = true;
  return false;
}
template <class R>
bool return_facts_pass(R& r) { return return_facts::run_return_facts(r.m, r.o()); }
template <class R>
bool inline_pass(R& r) {
  return inline_::run_inline(r.m, r.options, r.ctx, r.budget ? &*r.budget : nullptr,
                             &r.inlining);
}
template <class R>
bool inline_initial_pass(R& r) { return r.inlined = inline_pass(r); }
template <class R>
bool inline_late_pass(R& r) { return r.late_inlined = inline_pass(r); }
template <class R>
bool dce_all_pass(R& r) {
  r.dce_all();
  return false;
}
template <class R>
bool dead_pure_calls_pass(R& r) { return purity::eliminate_dead_pure_calls(r.m); }

// The clean-up chains the module and LTO tables share, on a run R whose
// gates `G` name `always` and `dce`.
template <class R, class G>
struct SharedChains {
  using Step = table::Step<R, G>;
  using Chain = table::Chain<R, G>;
  static constexpr table::Report none = table::Report::none;
  static constexpr Step dce_steps[] = {{"dce", G::always, dce_pass<R>, none}};
  static constexpr Chain dce{"dce", dce_steps};
  static constexpr Step dce_all_steps[] = {{"dce-all", G::always, dce_all_pass<R>, none}};
  static constexpr Chain dce_all{"dce-all", dce_all_steps};
  static constexpr Step dce_all_pipelines_steps[] = {
      {"dce-all", G::always, dce_all_pass<R>, none},
      {"function-pipelines", G::always, function_pipelines_pass<R>, none}};
  static constexpr Chain dce_all_pipelines{"dce-all-pipelines", dce_all_pipelines_steps};
  static constexpr Step unreachable_dce_steps[] = {
      {"unreachable", G::always, unreachable_pass<R>, none}, {"dce", G::dce, dce_pass<R>, none}};
  static constexpr Chain unreachable_dce{"unreachable-dce", unreachable_dce_steps};
  static constexpr Step unreachable_dce_always_steps[] = {
      {"unreachable", G::always, unreachable_pass<R>, none}, {"dce", G::always, dce_pass<R>, none}};
  static constexpr Chain unreachable_dce_always{"unreachable-dce-always", unreachable_dce_always_steps};
  static constexpr Step after_boolean_merge_steps[] = {
      {"unreachable", G::always, unreachable_pass<R>, none},
      {"fold", G::always, fold_post_pass<R>, none},
      {"range-tests", G::always, range_tests_pass<R>, none},
      {"dce", G::always, dce_pass<R>, none}};
  static constexpr Chain after_boolean_merge{"after-boolean-merge", after_boolean_merge_steps};
  static constexpr Step after_thread_steps[] = {
      {"fold", G::always, fold_post_pass<R>, none},
      {"unreachable", G::always, unreachable_pass<R>, none},
      {"phi-cycles", G::always, phi_cycles_pass<R>, none},
      {"dce", G::always, dce_pass<R>, none}};
  static constexpr Chain after_thread{"after-thread", after_thread_steps};
  static constexpr Step fold_phis_dce_steps[] = {
      {"fold", G::always, fold_post_pass<R>, none},
      {"phi-cycles", G::always, phi_cycles_pass<R>, none},
      {"dce", G::always, dce_pass<R>, none}};
  static constexpr Chain fold_phis_dce{"fold-phis-dce", fold_phis_dce_steps};
};

}  // namespace cc_core::pipeline::passes
