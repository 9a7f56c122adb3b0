// The per-function pipeline, its driver over a module, and the small
// sub-pipelines (tail calls, strength reduction, growth commits).
//
// The per-function pipeline, the strength-reduction sub-pipelines, the
// driver over a module and the tail calls are tables (pipeline_table.hpp)
// run by one loop; the per-function pipeline's Run holds one function's
// records; every step does nothing once a hook has answered
// false, so a failed verification ends the run without any later pass
// running.
#include <functional>
#include <limits>

#include "cc-core/bool_select_fold.hpp"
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

using table::Report;
using table::StepName;
using table::When;

// Optimises functions by handing tables of rows to table::run_rows, together with a run struct
// that carries the IR, the gates and the stop state from step to step. For a single function,
// set_gates turns the flags into booleans, the passes edit r.f in table order, and hook verifies
// or records each result. The module driver wraps that pipeline: it gives each function its own
// options and the size of the rest of the module, and hands the records to a callback that can end
// the run. Flag bytes are 1 for on and 2 for "decide by level".
bool tri_on(std::uint8_t flag, bool level_default) {
  return flag == 1 || (flag == 2 && level_default);
}

// The gates of the function pipeline; the first eight are reported as
// declined at the start of a run when they are off.
enum class Gate : std::uint8_t {
  // The order matters in two places: the first eight are the ones reported as declined, and budget
  // must stay last because Run sizes its gates array from it.
  fold, bool_select_fold, switch_affine, dce, sccp, gvn, load_hoist, licm,
  always, level1, dce_not_off, late_dse, budget,
};
// Change this together with the enum when a gate is added to or removed from the leading group.
constexpr std::size_t kReportedGates = 8;

// Indexed by the number of the gate, so the entries must keep the enum's order; a shifted entry
// would report a disabled pass under another name.
constexpr table::GateName kGateNames[] = {
    {"fold", "const-fold not off, or strength reduction on (by level: -O1 and up, not -Os)"},
    {"bool-select-fold", "bool-select-fold on"},
    {"switch-affine", "switch-affine (-O1)"},
    {"dce", "dce (-O1)"},
    {"sccp", "sccp (-O1)"},
    {"gvn", "gvn (-O1)"},
    {"load-hoist", "gvn and gvn-load (-O1)"},
    {"licm", "licm (-O2)"},
    {"always", "every level"},
    {"O1", "-O1 and up"},
    {"dce-not-off", "dce on or by level, at any level"},
    {"late-dse", "dce, and gvn or sccp"},
    {"growth-budget", "the module has a growth budget"},
};

struct Run;
using Pass = bool (*)(Run&);
using Row = table::Row<Run, Gate>;
using Step = table::Step<Run, Gate>;
using Chain = table::Chain<Run, Gate>;

// The records of one run: the function, what its steps read, and the
// after-pass records.
struct Run {
  IrFunction& f;
  bool verify_each;
  bool remarks;
  // This pointer and the four after it stay null in run_open_rows, so a pass used in the
  // strength-reduction tables may read only the function and the plain values.
  const OptFlags* o = nullptr;
  const ModuleFacts* facts = nullptr;
  const CcAmbient* ambient = nullptr;
  const GlobalNameSets* names = nullptr;
  const std::optional<GrowthBudgetState>* budget = nullptr;
  // Size of the module without this function; the growth checks need it to judge the function
  // against the budget.
  std::uint64_t rest_size = 0;
  PassRecords rec{};
  // Once true it stays true for the run, and from then on hook answers false without verifying.
  bool stopped = false;
  StepName current{};
  bool gates[static_cast<std::size_t>(Gate::budget) + 1] = {};
  // The function as it was before a step whose growth is checked.
  std::optional<IrFunction> copy{};

  bool on(Gate g) const { return gates[static_cast<std::size_t>(g)]; }
  // Asked separately from the gvn gate, because gvn_pass runs with or without load handling.
  bool gvn_load() const { return tri_on(o->gvn_load, o->level >= 1); }
  bool hook(const StepName& name, const PassOutcome& out, bool force_verify = false) {
    if (stopped) return false;
    // With nothing forced, verified or recorded, the step counts as passed. force_verify gets past
    // this exit, so growth checks verify even when verify_each is off.
    if (!verify_each && !force_verify && !remarks) return true;  // nothing to verify or record
    if (!ir_verify::after_pass_function(rec, f, name.text(), out, verify_each || force_verify,
                                        remarks))
      stopped = true;
    return !stopped;
  }
};

// Needs r.o and r.budget to be set, and must run before the rows are walked, since every gate
// starts as false.
void set_gates(Run& r) {
  const OptFlags& o = *r.o;
  const int level = o.level;
  const bool gvn = tri_on(o.gvn, level >= 1);
  const bool dce = tri_on(o.dce, level >= 1);
  const bool sccp = tri_on(o.sccp, level >= 1);
  // Fold opens for strength reduction too: with const_fold 0, strength_reduce 2, level 2 and
  // opt_size 0 it is on, and a nonzero opt_size turns it off. bool_select_fold with flag 2 opens
  // only from level 99, so at -O2 it needs an explicit 1. dce_not_off also accepts 2 at level 0,
  // where the dce gate is closed.
  auto set = [&](Gate g, bool on) { r.gates[static_cast<std::size_t>(g)] = on; };
  set(Gate::fold, o.const_fold == 1 || o.const_fold == 2 || o.strength_reduce == 1 ||
                      (o.strength_reduce == 2 && level >= 1 && o.opt_size == 0));
  set(Gate::bool_select_fold, tri_on(o.bool_select_fold, level >= 99));
  set(Gate::switch_affine, tri_on(o.switch_affine, level >= 1));
  set(Gate::dce, dce);
  set(Gate::sccp, sccp);
  set(Gate::gvn, gvn);
  set(Gate::load_hoist, gvn && r.gvn_load());
  set(Gate::licm, tri_on(o.licm, level >= 2));
  set(Gate::always, true);
  set(Gate::level1, level >= 1);
  set(Gate::dce_not_off, o.dce == 1 || o.dce == 2);
  set(Gate::late_dse, dce && (gvn || sccp));
  set(Gate::budget, r.budget && r.budget->has_value());
}

// Gives the largest value instead of wrapping: 2^32 times 2^32 would wrap to 0, and a work limit
// of 0 would stop a walk at once.
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return std::numeric_limits<std::uint64_t>::max();
  return r;
}

// The passes the rows and chains name.
bool dce_pass(Run& r) {
  // The pass returns false whatever was removed, so its result says nothing about change. The
  // steps that name it are marked Report::executed for that reason.
  dce::run_dce(r.f);
  return false;
}
bool unreachable_pass(Run& r) {
  remove_unreachable_blocks(r.f);
  return false;
}
bool phi_cycles_pass(Run& r) { return dce::remove_phi_cycles(r.f); }
bool loop_delete_pass(Run& r) { return loop_del::delete_dead_loops(r.f); }
bool adce_pass(Run& r) { return adce::run_adce_rounds(r.f); }
bool passthrough_pass(Run& r) { return fold::run_passthrough(r.f); }
bool gvn_pass(Run& r) { return gvn::run_gvn(r.f, r.gvn_load(), *r.names, false); }
// The first fold gets the isolated statics and the ambient settings in addition to the facts that
// fold_post_pass hands over.
bool fold_initial_pass(Run& r) {
  const ModuleFacts& m = *r.facts;
  return combine::run_fold(r.f, *r.o, m.literal_texts, m.private_initialisers, m.global_relocations,
                           m.extern_globals, m.unexposed_globals, m.isolated_statics, *r.ambient);
}
bool fold_post_pass(Run& r) {
  const ModuleFacts& m = *r.facts;
  return combine::run_fold_post(r.f, *r.o, m.literal_texts, m.private_initialisers,
                                m.global_relocations, m.extern_globals, m.unexposed_globals);
}
bool fold_range_tests_pass(Run& r) {
  // The fold runs first and its result is kept in a local. Below, the range-test call stands left
  // of the "||", so it runs even when the fold has already changed something.
  const bool folded = fold_post_pass(r);
  return simplify_cfg::fold_merged_range_tests(r.f, *r.o) || folded;
}
bool bool_select_pass(Run& r) { return bool_select_fold::run_bool_select_fold(r.f); }
bool switch_affine_pass(Run& r) { return switch_affine::run_switch_affine(r.f); }
bool scev_final_value_pass(Run& r) { return scev_final_value::run_scev_final_value(r.f); }
bool sroa_pass(Run& r) {
  const bool split = mem2reg::run_sroa(r.f, false);
  // Promotion runs whether or not an aggregate was split, but the return value reports the split
  // only.
  mem2reg::promote_until_stable(r.f);
  return split;
}
bool dead_alloca_pass(Run& r) { return dse::remove_dead_alloca_stores(r.f); }
bool dse_pass(Run& r) { return dse::eliminate_dead_stores(r.f); }
bool dead_self_stores_pass(Run& r) {
  return dse::remove_dead_self_stores(r.f, r.facts->extern_globals, r.names->named_globals);
}
bool sccp_pass(Run& r) { return sccp::run_sccp(r.f); }
bool load_hoist_pass(Run& r) { return load_hoist::run_load_hoist(r.f); }
bool readonly_loads_pass(Run& r) {
  return readonly_loads::reuse_readonly_loads(r.f, *r.o, *r.names, 4096);
}
bool shift_mask_pass(Run& r) { return fold::fold_shift_masks(r.f, *r.o); }
bool rotate_guarded_pass(Run& r) { return licm::rotate_guarded_loops(r.f); }
bool licm_pass(Run& r) { return licm::run_licm(r.f, *r.names); }
bool phi_load_hoist_pass(Run& r) { return load_hoist::hoist_phi_loads(r.f); }
bool unswitch_pass(Run& r) {
  // The gate stands for "the budget pointer is set and holds a value", which is what makes the
  // double dereference below valid.
  if (!r.on(Gate::budget)) return unswitch::run_unswitch(r.f);
  unswitch::UnswitchBudgetContext ctx{r.rec, r.verify_each, r.remarks, **r.budget, r.rest_size};
  const bool unswitched = unswitch::run_unswitch_budgeted(r.f, ctx);
  // A stop it asked for, or a failure among its own records, ends the run.
  if (ctx.stop_requested || !r.rec.failures.empty()) r.stopped = true;
  return unswitched;
}
// Opens the growth check of the step before: the function is kept as it
// was, and the output of the step is verified.
bool open_growth_pass(Run& r) {
  // This step belongs to the chain after unswitch, so the copy holds the function already
  // unswitched. A refusal in commit_growth_pass therefore undoes the clean-up steps and not the
  // unswitching itself.
  r.copy = ir::clone_function(r.f);
  r.hook(r.current, PassOutcome::applied(), true);
  return false;
}
// Closes it: the function goes back to the copy when its growth does not
// fit, and "<name>-cleanup" reports the refusing scope.
bool commit_growth_pass(Run& r) {
  // Without a copy there is no open check, so there is nothing to compare or restore.
  if (!r.copy) return false;
  r.hook(r.current, PassOutcome::applied(), true);
  // After a failed verification the function is left as it is and the budget is not consulted.
  if (r.stopped) return false;
  const std::uint8_t code =
      commit_function_growth(r.f, std::move(*r.copy), **r.budget, r.rest_size);
  // The optional still counts as filled after its content was moved out. The reset keeps a later
  // commit from restoring a moved-from function.
  r.copy.reset();
  // 255 means the growth fits. Any other code is the scope that refused, and by then
  // commit_function_growth has put the copy back. With the step "growth-unswitch" the record is
  // named "growth-unswitch-cleanup".
  if (code != 255) {
    const std::string name = r.current.text() + "-cleanup";
    r.hook({name, {}},
           PassOutcome::declined(DeclineReason::growth_budget(static_cast<GrowthScope>(code))));
  }
  return false;
}
bool merge_boolean_pass(Run& r) { return simplify_cfg::merge_boolean_branches(r.f); }
bool range_clamps_pass(Run& r) { return simplify_cfg::symmetric_range_clamps(r.f); }
bool sink_pass(Run& r) { return sink::sink_instructions(r.f, *r.names); }
// Reports itself: a walk cut short by its budget is declined.
bool join_loads_pass(Run& r) {
  const std::uint64_t n = r.f.blocks.size();
  // The limit grows with the square of the block count: 10 blocks allow 110 visits. The product
  // saturates, so a huge function gets a large limit and not a wrapped one.
  const fold::JoinLoadsResult res = fold::promote_join_global_loads(r.f, sat_mul(n, n + 1));
  r.hook(r.current, res.completed ? PassOutcome::from_changed(res.changed)
                                  : PassOutcome::declined(
                                        DeclineReason::work_budget(res.visits, res.limit)));
  // A walk that ran out of visits is reported as declined but still returns its change flag, so
  // edits made before the cut are cleaned up.
  return res.changed;
}
bool jump_thread_pass(Run& r) { return jump_thread::run_jump_threading(r.f); }
bool collapse_phis_pass(Run& r) { return simplify_cfg::collapse_phi_forwarders(r.f); }
bool const_eval_pass(Run& r) { return const_eval::evaluate_constant_function(r.f, 5'000'000); }
bool cold_geps_pass(Run& r) { return sink::sink_cold_geps(r.f); }

// The clean-up chains.
constexpr Step kDceSteps[] = {{"dce-{}", Gate::dce, dce_pass, Report::executed}};
// The "{}" in a step name takes the suffix given by the row: the row with "post-scev" yields
// "dce-post-scev".
constexpr Chain kDce{"dce", kDceSteps};
constexpr Step kDceAlwaysSteps[] = {{"dce-{}", Gate::always, dce_pass, Report::executed}};
// For clean-up that must not depend on the dce flag, as after join-load promotion and loop
// flattening.
constexpr Chain kDceAlways{"dce-always", kDceAlwaysSteps};
constexpr Step kPhiDceSteps[] = {{"phi-cycles-{}", Gate::dce, phi_cycles_pass},
                                 {"dce-{}", Gate::dce, dce_pass, Report::executed}};
// Phi cycles go first, so that values used only by such a cycle are dead by the time DCE runs.
constexpr Chain kPhiDce{"phi-dce", kPhiDceSteps};
constexpr Step kPhiDceNotOffSteps[] = {{"phi-cycles-{}", Gate::dce_not_off, phi_cycles_pass},
                                       {"dce-{}", Gate::dce_not_off, dce_pass, Report::executed}};
constexpr Chain kPhiDceNotOff{"phi-dce-not-off", kPhiDceNotOffSteps};
constexpr Step kPhiDceAlwaysSteps[] = {{"phi-cycles-{}", Gate::always, phi_cycles_pass},
                                       {"dce-{}", Gate::always, dce_pass, Report::executed}};
constexpr Chain kPhiDceAlways{"phi-dce-always", kPhiDceAlwaysSteps};
constexpr Step kUnreachablePhiDceSteps[] = {
    {"unreachable-{}", Gate::always, unreachable_pass, Report::executed},
    {"phi-cycles-{}", Gate::always, phi_cycles_pass},
    {"dce-{}", Gate::dce, dce_pass, Report::executed}};
// Unreachable blocks are dropped first, so that uses inside them no longer keep values alive. The
// first two steps run even with dce off; only the last obeys the flag.
constexpr Chain kUnreachablePhiDce{"unreachable-phi-dce", kUnreachablePhiDceSteps};
constexpr Step kFoldDceSteps[] = {{"fold-{}", Gate::fold, fold_post_pass},
                                  {"dce-{}", Gate::dce, dce_pass, Report::executed}};
constexpr Chain kFoldDce{"fold-dce", kFoldDceSteps};
constexpr Step kAfterGvnSteps[] = {{"dce-{}", Gate::dce, dce_pass, Report::executed},
                                   {"fold-{}", Gate::fold, fold_post_pass},
                                   {"adce-{}-fold", Gate::dce, adce_pass},
                                   {"dce-{}-fold", Gate::dce, dce_pass, Report::executed},
                                   {"loop-delete-{}", Gate::always, loop_delete_pass}};
// DCE runs twice, before and after the fold, and the names keep the records apart: "dce-post-gvn"
// and "dce-post-gvn-fold". Loop deletion comes last, when the clean-up before it may have left
// loops without effect.
constexpr Chain kAfterGvn{"after-gvn", kAfterGvnSteps};
constexpr Step kFoldDceLoopsSteps[] = {{"fold-{}", Gate::always, fold_post_pass},
                                       {"dce-{}", Gate::dce, dce_pass, Report::executed},
                                       {"loop-delete-{}", Gate::always, loop_delete_pass}};
// The fold here ignores the fold gate, unlike the one in kFoldDce, so it follows a shift-mask
// change even when folding is off.
constexpr Chain kFoldDceLoops{"fold-dce-loops", kFoldDceLoopsSteps};
constexpr Step kGvnDceSteps[] = {{"gvn-{}", Gate::gvn, gvn_pass},
                                 {"dce-{}", Gate::dce, dce_pass, Report::executed}};
// A second GVN after the loop passes. With gvn off and licm on, DCE is what remains of the chain.
constexpr Chain kGvnDce{"gvn-dce", kGvnDceSteps};
constexpr Step kAfterUnswitchSteps[] = {
    {"unswitch-transaction-output", Gate::budget, open_growth_pass, Report::own},
    {"unreachable-{}", Gate::always, unreachable_pass, Report::executed},
    {"passthrough-{}", Gate::always, passthrough_pass},
    {"fold-{}", Gate::always, fold_post_pass},
    {"gvn-{}", Gate::gvn, gvn_pass},
    {"phi-cycles-{}", Gate::dce, phi_cycles_pass},
    {"dce-{}", Gate::dce, dce_pass, Report::executed},
    {"growth-unswitch", Gate::budget, commit_growth_pass, Report::own}};
// The opening and closing growth steps must stay first and last: a step placed after the commit
// could grow the function unchecked. Without a budget both are skipped and the steps between them
// run as an ordinary clean-up.
constexpr Chain kAfterUnswitch{"after-unswitch", kAfterUnswitchSteps};
constexpr Step kAfterBooleanMergeSteps[] = {
    {"unreachable-{}", Gate::always, unreachable_pass, Report::executed},
    {"passthrough-{}", Gate::always, passthrough_pass},
    {"fold-{}", Gate::always, fold_range_tests_pass},
    {"phi-cycles-{}", Gate::always, phi_cycles_pass},
    {"dce-{}", Gate::always, dce_pass, Report::executed}};
// Uses fold_range_tests_pass where the other chains use the plain fold, because merged branches
// can leave range tests to combine. Every step is open, whatever the dce flag says.
constexpr Chain kAfterBooleanMerge{"after-boolean-merge", kAfterBooleanMergeSteps};
constexpr Step kAfterThreadSteps[] = {
    {"fold-{}", Gate::always, fold_post_pass},
    {"unreachable-{}", Gate::always, unreachable_pass, Report::executed},
    {"phi-cycles-{}", Gate::always, phi_cycles_pass},
    {"dce-{}", Gate::always, dce_pass, Report::executed}};
// The fold precedes the removal of unreachable blocks here, so blocks it cuts off disappear in the
// next step.
constexpr Chain kAfterThread{"after-thread", kAfterThreadSteps};

// The per-function pipeline.
constexpr Row kFunctionRows[] = {
    {"fold-initial", Gate::fold, fold_initial_pass, &kDce, "post-initial-fold", When::always},
    {"bool-select-fold", Gate::bool_select_fold, bool_select_pass, &kUnreachablePhiDce,
     "post-bool-select"},
    {"switch-affine", Gate::switch_affine, switch_affine_pass, &kPhiDce, "post-switch-affine"},
    {"scev-final-value", Gate::dce, scev_final_value_pass, &kDce, "post-scev"},
    {"adce-initial", Gate::dce, adce_pass},
    {"sroa-mem2reg", Gate::level1, sroa_pass, &kPhiDceNotOff, "post-sroa"},
    {"dead-alloca-stores", Gate::always, dead_alloca_pass, &kPhiDceAlways, "post-dead-alloca"},
    {"dse-initial", Gate::dce, dse_pass},
    {"dead-self-stores", Gate::dce, dead_self_stores_pass},
    {"adce-post-dse", Gate::dce, adce_pass, &kPhiDceAlways, "post-dse", When::always},
    {"sccp", Gate::sccp, sccp_pass, &kFoldDce, "post-sccp"},
    {"loop-delete-post-sccp", Gate::sccp, loop_delete_pass},
    {"load-hoist", Gate::load_hoist, load_hoist_pass, &kDce, "post-load-hoist"},
    {"gvn", Gate::gvn, gvn_pass, nullptr, {}, When::changed, true},
    {"readonly-load-reuse", Gate::gvn, readonly_loads_pass, &kAfterGvn, "post-gvn", When::group},
    {"shift-mask", Gate::gvn, shift_mask_pass, &kFoldDceLoops, "post-shift-mask"},
    {"loop-rotate-guarded", Gate::licm, rotate_guarded_pass, nullptr, {}, When::changed, true},
    {"licm", Gate::licm, licm_pass, nullptr, {}, When::changed, true},
    {"phi-load-hoist", Gate::licm, phi_load_hoist_pass, &kGvnDce, "post-licm", When::group},
    {"unswitch", Gate::licm, unswitch_pass, &kAfterUnswitch, "post-unswitch"},
    {"dead-alloca-stores-late", Gate::late_dse, dead_alloca_pass, nullptr, {}, When::changed,
     true},
    {"dse-late", Gate::late_dse, dse_pass, nullptr, {}, When::changed, true},
    {"dead-self-stores-late", Gate::late_dse, dead_self_stores_pass, &kPhiDceAlways,
     "post-late-dse", When::group},
    {"merge-boolean-branches", Gate::gvn, merge_boolean_pass, &kAfterBooleanMerge,
     "post-boolean-merge"},
    {"symmetric-range-clamps", Gate::gvn, range_clamps_pass},
    {"sink", Gate::gvn, sink_pass, nullptr, {}, When::changed, true},
    {"promote-join-global-loads", Gate::gvn, join_loads_pass, &kDceAlways, "post-join-loads",
     When::changed, true, Report::own},
    {"jump-thread", Gate::gvn, jump_thread_pass, nullptr, {}, When::changed, true},
    {"collapse-phi-forwarders", Gate::gvn, collapse_phis_pass, &kAfterThread, "post-thread",
     When::group},
    {"constant-evaluation", Gate::sccp, const_eval_pass},
    {"sink-cold-geps", Gate::gvn, cold_geps_pass},
};

// The strength-reduction sub-pipelines, run with every gate open.
bool flatten_loops_pass(Run& r) { return ivopts::flatten_nested_loops(r.f); }
// Like its neighbours this pass reads nothing but r.f, which lets it run from run_open_rows
// without flags or module facts.
bool sr_addresses_pass(Run& r) { return ivopts::strength_reduce_addresses(r.f); }
bool sr_values_pass(Run& r) { return ivopts::strength_reduce_values(r.f); }
bool sr_shift_ivs_pass(Run& r) { return ivopts::strength_reduce_shift_ivs(r.f); }
bool sr_invariant_mul_pass(Run& r) { return ivopts::strength_reduce_invariant_mul(r.f); }
bool sr_distributive_mul_pass(Run& r) { return ivopts::strength_reduce_distributive_mul(r.f); }

// Addresses, values and shift variables are reduced once more after the multiplication passes. It
// is a single further round, not a loop until nothing changes.
constexpr Step kRevisitSteps[] = {
    {"strength-reduce-addresses-revisit", Gate::always, sr_addresses_pass},
    {"strength-reduce-values-revisit", Gate::always, sr_values_pass},
    {"strength-reduce-shift-ivs-revisit", Gate::always, sr_shift_ivs_pass}};
constexpr Chain kRevisit{"revisit", kRevisitSteps};

// Flattening comes before address reduction, which then works on the flattened nest with its dead
// code already removed.
constexpr Row kStrengthLoopRows[] = {
    {"flatten-nested-loops", Gate::always, flatten_loops_pass, &kDceAlways,
     "post-flatten-nested-loops"},
    {"strength-reduce-addresses", Gate::always, sr_addresses_pass},
};
// The last row carries the revisit chain with When::group, so that one chain serves both
// multiplication rows.
constexpr Row kStrengthValueRows[] = {
    {"strength-reduce-values", Gate::always, sr_values_pass},
    {"strength-reduce-shift-ivs", Gate::always, sr_shift_ivs_pass},
    {"strength-reduce-invariant-mul", Gate::always, sr_invariant_mul_pass, nullptr, {},
     When::changed, true},
    {"strength-reduce-distributive-mul", Gate::always, sr_distributive_mul_pass, &kRevisit, "",
     When::group},
};

PassRecords run_open_rows(IrFunction& f, bool verify_each, bool remarks,
                          std::span<const Row> rows) {
  // Only the first three fields are given; options, facts, names and budget keep their null
  // defaults.
  Run r{f, verify_each, remarks};
  // This opens the budget gate as well, although r.budget is null. A row that dereferences the
  // budget, such as unswitch_pass, must not be put in these tables.
  std::fill(std::begin(r.gates), std::end(r.gates), true);
  table::run_rows<Run, Gate>(r, rows);
  return std::move(r.rec);
}

// Saturates like sat_mul, so that a sum of sizes never wraps to a small number that would seem to
// fit a budget.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  if (__builtin_add_overflow(a, b, &r)) return std::numeric_limits<std::uint64_t>::max();
  return r;
}

// The driver of the per-function pipeline over a module: each function in
// turn takes its pipeline and the read-only integer domains, `repetitions`
// times before the next. Under a growth budget, each run is given the size
// of the rest of the module, and the module's size is kept up to date.
enum class FunctionsGate : std::uint8_t { always, budget, readonly_domains };

constexpr table::GateName kFunctionsGateNames[] = {
    {"always", "every level"},
    {"growth-budget", "the module has a growth budget"},
    {"readonly-domains", "the function's options: -O1 and up, const-fold not off"},
};

struct FunctionsRun;
using FunctionsRow = table::Row<FunctionsRun, FunctionsGate>;

struct FunctionsRun {
  const ModuleFacts& facts;
  IrModule& m;
  int repetitions;
  const std::optional<GrowthBudgetState>& budget;
  const GlobalNameSets& names;
  // Takes a step's records; false stops the run.
  const std::function<bool(PassRecords)>& report;
  bool ve;
  bool rm;
  bool stopped = false;
  StepName current{};
  // Null outside each_function. hook dereferences it, so rows of the outer table must not report;
  // both are marked Report::none.
  IrFunction* f = nullptr;
  // The options of the current function, which can differ from the module's because the size
  // options are looked up by function name.
  OptFlags fo{};
  // The module's size, and the size of the module without the function.
  std::uint64_t total = 0;
  std::uint64_t rest = 0;

  // The readonly_domains answer depends on fo, so it has meaning only after each_function has set
  // the options of the current function.
  bool on(FunctionsGate g) const {
    switch (g) {
      case FunctionsGate::budget: return budget.has_value();
      case FunctionsGate::readonly_domains:
        return fo.level >= 1 && (fo.const_fold == 1 || fo.const_fold == 2);
      default: return true;
    }
  }
  void hook(const StepName& name, const PassOutcome& out) {
    if (stopped || (!ve && !rm)) return;  // the hook neither verifies nor records
    // Each step gets fresh records and hands them over at once, where Run collects them until the
    // end of its pipeline.
    PassRecords rec;
    ir_verify::after_pass_function(rec, *f, name.text(), out, ve, rm);
    // The callback alone decides here whether to go on; the answer of after_pass_function is not
    // used.
    stopped = !report(std::move(rec));
  }
  bool each_function(std::span<const FunctionsRow> rows) {
    for (auto& fn : m.functions) {
      f = &fn;
      fo = function_size_options(facts.options->opt_flags, facts.options->opt_size_names, fn.name);
      // A count of 0 runs no rows. A stop ends the repetitions at once, and the test below then
      // keeps the next function from starting.
      for (int rep = 0; rep < repetitions && !stopped; ++rep)
        table::run_rows<FunctionsRun, FunctionsGate>(*this, rows);
      f = nullptr;
      if (stopped) break;
    }
    return false;
  }
};

bool module_size_pass(FunctionsRun& r) {
  // Adds to the initial 0, so this row must run once per run, before any function is handled.
  for (const auto& fn : r.m.functions) r.total = sat_add(r.total, growth::function_size(fn).size);
  return false;
}
bool rest_size_pass(FunctionsRun& r) {
  const std::uint64_t own = growth::function_size(*r.f).size;
  // With a total of 1000 and a function of 120 the rest is 880. The comparison keeps the unsigned
  // subtraction from wrapping when the function is not smaller than the total.
  r.rest = r.total > own ? r.total - own : 0;
  return false;
}
bool one_pipeline_pass(FunctionsRun& r) {
  // Every record of the function's pipeline reaches the callback in one batch, so a refusal takes
  // effect between pipelines and not within one.
  if (!r.report(run_function_pipeline(*r.f, r.fo, r.facts, r.facts.ambient, r.budget, r.rest,
                                      r.names)))
    r.stopped = true;
  return false;
}
bool readonly_domains_pass(FunctionsRun& r) {
  // Needs the globals of the module, which the per-function Run does not hold, so the step lives
  // in this driver.
  return fold_readonly::fold_readonly_integer_domains(*r.f, r.m.globals, 4096);
}
bool grown_size_pass(FunctionsRun& r) {
  // Builds on the rest worked out before the passes: if the function went from 120 to 150, the
  // total becomes 880 + 150 = 1030, and the next repetition or function starts from there.
  r.total = sat_add(r.rest, growth::function_size(*r.f).size);
  return false;
}

// The order carries the size accounting. The rest must be known before the pipeline receives it,
// and the new total is taken last so that it includes what the read-only domain step changed.
constexpr FunctionsRow kOneFunctionRows[] = {
    {"rest-of-module-size", FunctionsGate::budget, rest_size_pass, nullptr, {}, When::changed,
     false, Report::none},
    {"function-pipeline", FunctionsGate::always, one_pipeline_pass, nullptr, {}, When::changed,
     false, Report::own},
    {"readonly-integer-domains", FunctionsGate::readonly_domains, readonly_domains_pass},
    {"module-size-after", FunctionsGate::budget, grown_size_pass, nullptr, {}, When::changed,
     false, Report::none},
};
constexpr table::Table<FunctionsRun, FunctionsGate> kOneFunction{"one-function, each repetition",
                                                                 kOneFunctionRows};
// The total is measured before the nested table starts, because every function subtracts its own
// size from it.
constexpr FunctionsRow kFunctionsRows[] = {
    {"module-size", FunctionsGate::budget, module_size_pass, nullptr, {}, When::changed, false,
     Report::none},
    {"functions", FunctionsGate::always, nullptr, nullptr, {}, When::changed, false, Report::none,
     &kOneFunction},
};

// The tail-call sub-pipeline over the module; in the link-time pipeline
// its steps' names begin with "lto-".
enum class TcoGate : std::uint8_t { always, tail_calls };

constexpr table::GateName kTcoGateNames[] = {
    {"always", "every level"},
    {"tail-calls", "mutual-tco or self-tco changed the module"},
};

struct TcoRun;
using TcoRow = table::Row<TcoRun, TcoGate>;

struct TcoRun {
  IrModule& m;
  bool ve;
  bool rm;
  bool lto;
  PassRecords rec{};
  bool stopped = false;
  StepName current{};
  IrFunction* f = nullptr;
  // Set by either tail-call pass; it opens the gate of the DCE row.
  bool tail_called = false;

  // The flag is read at the time of the call, so the DCE row must stay after both tail-call rows.
  bool on(TcoGate g) const { return g == TcoGate::always || tail_called; }
  // The hook of the function being worked on, or of every function.
  void hook(const StepName& name, const PassOutcome& out) {
    if (stopped || (!ve && !rm)) return;  // the hook neither verifies nor records
    // In the link-time pipeline "self-tco" is recorded as "lto-self-tco".
    const std::string text = lto ? "lto-" + name.text() : name.text();
    if (f) {
      stopped = !ir_verify::after_pass_function(rec, *f, text, out, ve, rm);
      return;
    }
    // A module-wide pass may have touched several functions, so each is checked under the same
    // name until one fails.
    for (const auto& fn : m.functions)
      if ((stopped = !ir_verify::after_pass_function(rec, fn, text, out, ve, rm))) return;
  }
};

// Plain assignment is enough because this row runs first; self_tco_pass has to combine with the
// earlier value.
bool mutual_tco_pass(TcoRun& r) { return r.tail_called = tco::mutual_tco(r.m); }
bool self_tco_pass(TcoRun& r) {
  const bool changed = tco::self_tco(r.m);
  // If mutual_tco changed the module and self_tco did not, the flag stays true and the clean-up
  // still runs. The pass itself returns only its own change.
  r.tail_called = r.tail_called || changed;
  return changed;
}
bool tco_dce_pass(TcoRun& r) {
  dce::run_dce(*r.f);
  return false;
}

constexpr TcoRow kTcoDceRows[] = {
    {"dce-post-tco", TcoGate::always, tco_dce_pass, nullptr, {}, When::changed, false,
     Report::executed},
};
constexpr table::Table<TcoRun, TcoGate> kTcoDce{"dce-post-tco", kTcoDceRows};
constexpr TcoRow kTcoRows[] = {
    {"mutual-tco", TcoGate::always, mutual_tco_pass},
    {"self-tco", TcoGate::always, self_tco_pass},
    {"dce-post-tco", TcoGate::tail_calls, nullptr, nullptr, {}, When::changed, false,
     Report::none, &kTcoDce},
};

}  // namespace

PassRecords run_function_pipeline(IrFunction& f, const OptFlags& o, const ModuleFacts& facts,
                                  const CcAmbient& ambient,
                                  const std::optional<GrowthBudgetState>& budget,
                                  std::uint64_t rest_size, const GlobalNameSets& names) {
  // Aggregate initialisation goes by position, so these arguments must follow the order of Run's
  // fields.
  Run r{f, ambient.ir_audit.verify_each, ambient.ir_audit.remarks, &o, &facts, &ambient, &names,
        &budget, rest_size};
  set_gates(r);
  // Checks the function before any pass has touched it, so that a fault already in the input is
  // not blamed on the first pass. A failure here makes the later steps do nothing.
  r.hook({"function-pipeline-input", {}}, PassOutcome::executed());
  // Records the switched-off passes before the rows run. This relies on the leading gates and
  // kGateNames having the same order.
  for (std::size_t g = 0; g < kReportedGates; ++g)
    if (!r.gates[g])
      r.hook({kGateNames[g].name, {}}, PassOutcome::declined(DeclineReason::disabled()));
  // Several rows, such as gvn and licm, name no clean-up of their own; a later row with
  // When::group carries it. Moving or removing that row would take the clean-up away from the rows
  // before it.
  table::run_rows<Run, Gate>(r, kFunctionRows);
  return std::move(r.rec);
}

std::string describe_function_pipelines() {
  // The text comes from the same tables that are run, so a new row shows up here without further
  // work, while a new table needs its own call.
  return table::describe<Run, Gate>("function pipeline", kGateNames, kFunctionRows) + "\n" +
         table::describe<Run, Gate>("strength reduction: loops", kGateNames, kStrengthLoopRows,
                                    false) +
         "\n" +
         table::describe<Run, Gate>("strength reduction: values", kGateNames, kStrengthValueRows,
                                    false) +
         "\n" +
         table::describe<FunctionsRun, FunctionsGate>("function pipelines over a module",
                                                      kFunctionsGateNames, kFunctionsRows) +
         "\n" +
         table::describe<TcoRun, TcoGate>(
             "tail calls (named with \"lto-\" first in the LTO pipeline)", kTcoGateNames,
             kTcoRows);
}

PassRecords run_function_pipeline_default(IrFunction& f, const OptFlags& options,
                                          const ModuleFacts& facts, const CcAmbient& ambient) {
  // Without a budget the unswitching is unbudgeted and the rest size of 0 is not consulted. The
  // name sets are empty, so passes that read them get no module names.
  return run_function_pipeline(f, options, facts, ambient, std::nullopt, 0, GlobalNameSets{});
}

bool run_function_pipelines(const ModuleFacts& facts, IrModule& m, int repetitions,
                            const std::optional<GrowthBudgetState>& budget, DiagnosticSink& sink) {
  // The names are collected once, before any function is changed, and shared by all functions and
  // repetitions.
  return run_function_pipelines(facts, m, repetitions, budget, sink,
                                collect_global_name_sets(m, 4096));
}

bool run_function_pipelines(const ModuleFacts& facts, IrModule& m, int repetitions,
                            const std::optional<GrowthBudgetState>& budget, DiagnosticSink& sink,
                            const GlobalNameSets& names) {
  return run_function_pipelines(facts, m, repetitions, budget, names, [&](PassRecords rec) {
    ir_verify::report_pass_failures(std::move(rec), sink, facts.file_name);
    // The test looks at the sink's whole count, so errors counted before this call also stop the
    // run at the first report.
    return sink.error_count == 0;
  });
}

bool run_function_pipelines(const ModuleFacts& facts, IrModule& m, int repetitions,
                            const std::optional<GrowthBudgetState>& budget,
                            const GlobalNameSets& names,
                            const std::function<bool(PassRecords)>& report) {
  FunctionsRun r{facts, m, repetitions, budget, names, report,
                 facts.ambient.ir_audit.verify_each, facts.ambient.ir_audit.remarks};
  table::run_rows<FunctionsRun, FunctionsGate>(r, kFunctionsRows);
  // True means the run reached its end; false means a report refused to go on.
  return !r.stopped;
}

PassRecords run_tco_pipeline(IrModule& m, bool verify_each, bool remarks, bool lto) {
  TcoRun r{m, verify_each, remarks, lto};
  table::run_rows<TcoRun, TcoGate>(r, kTcoRows);
  return std::move(r.rec);
}

PassRecords run_strength_reduce_loops(IrFunction& f, bool verify_each, bool remarks) {
  return run_open_rows(f, verify_each, remarks, kStrengthLoopRows);
}

PassRecords run_strength_reduce_values(IrFunction& f, bool verify_each, bool remarks) {
  return run_open_rows(f, verify_each, remarks, kStrengthValueRows);
}

PassRecords run_strength_reduction(IrFunction& f, bool verify_each, bool remarks) {
  PassRecords rec = run_strength_reduce_loops(f, verify_each, remarks);
  // The value passes run only on a function that the loop passes left without a recorded failure.
  // Otherwise the records of the first half are returned alone.
  if (rec.failures.empty())
    ir_verify::merge_pass_records(rec, run_strength_reduce_values(f, verify_each, remarks));
  return rec;
}

std::uint8_t commit_function_growth(IrFunction& grown, IrFunction copy,
                                    const GrowthBudgetState& budget, std::uint64_t rest_size) {
  const std::uint8_t code =
      growth::scope_code(growth::fits_function_growth(budget, grown, rest_size));
  // The function passed as copy replaces the grown one only on refusal; when the growth fits, it
  // is dropped on return.
  if (code != 255) grown = std::move(copy);
  return code;
}

bool any_name_in_set(const InliningState& set, std::vector<std::string> names) {
  // Stops at the first hit; an empty list gives false.
  for (const auto& n : names)
    if (set.contains(n)) return true;
  return false;
}

void retain_names_in_set(std::vector<std::string>& names, const InliningState& set) {
  // Keeps the order of the remaining names, and repeated names stay repeated.
  std::erase_if(names, [&](const std::string& n) { return !set.contains(n); });
}

}  // namespace cc_core::pipeline
