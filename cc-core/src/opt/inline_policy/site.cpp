// Single-site acceptance: the cheap vetoes (inlining off, frame, a repeated
// callee with a large slot and a loop), the inline trial (once more with the
// inlined address arithmetic reduced when the first regressed), the size
// limit, the trial module measured against the baseline, the allocation costs,
// the verdict rules with their proofs, the model cycles and the growth
// budget.
#include <algorithm>
#include <limits>

#include "cc-core/dom.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "opt/growth/growth.hpp"
#include "opt/inline/inline.hpp"
#include "opt/inline_cost/trial_lowering.hpp"
#include "opt/inline_policy/asm_check.hpp"
#include "opt/inline_policy/call_proof.hpp"
#include "opt/inline_policy/checks.hpp"
#include "opt/inline_policy/policy.hpp"
#include "opt/inline_policy/symbols.hpp"
#include "opt/licm/loops.hpp"

namespace cc_core::inline_policy {
namespace {

using inline_cost::AllocationCost;
using inline_cost::CostRecord;

// Stops at the maximum instead of wrapping, since the sums serve as upper limits: a wrapped sum
// would come out tiny and make a small trial figure look like a regression.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}
// The 32-bit form for frame sizes: 0xfffffff0 plus 0x20 gives 0xffffffff, where plain addition
// would give 0x10.
std::uint32_t sat_add32(std::uint32_t a, std::uint32_t b) {
  return a > std::numeric_limits<std::uint32_t>::max() - b ? std::numeric_limits<std::uint32_t>::max()
                                                           : a + b;
}

// A slot counts as large above 4 bytes. A recorded size of 0 is judged by its type instead, so an
// I64 slot of size 0 counts and an I32 one does not.
bool large_slot(const IrFunction& f) {
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* a = inst_as<inst::Alloca>(i)) {
        if (a->size > 4) return true;
        if (a->size == 0 && (a->ty == IrType::I64 || a->ty == IrType::U64 ||
                             a->ty == IrType::F64 || a->ty == IrType::F80))
          return true;
      }
  return false;
}

// Compares the caller after the trial with caller plus callee before it. Spilling everything is a
// regression whatever the sums say. An excess in spills, frame or saved float registers is
// forgiven only when the text did not grow and all three functions are straight-line code.
bool site_cost_regressed(const CostRecord& b, const CostRecord& n, std::string_view sc,
                         std::string_view se, const IrFunction& caller, const IrFunction& callee,
                         const IrFunction& inlined) {
  auto cb = find_function_cost(b.function_costs, sc);
  auto eb = find_function_cost(b.function_costs, se);
  auto cn = find_function_cost(n.function_costs, sc);
  // A missing figure is not reported as a regression, so no second trial is spent on it;
  // accept_single_site looks the same figures up again and refuses with code 5.
  if (!cb || !eb || !cn) return false;
  if (cn->spill_all) return true;
  if (cn->spilled_values <= sat_add(cb->spilled_values, eb->spilled_values) &&
      cn->frame_bytes <= sat_add32(cb->frame_bytes, eb->frame_bytes) &&
      cn->saved_float_registers <= sat_add(cb->saved_float_registers, eb->saved_float_registers))
    return false;
  return !(n.text_bytes <= b.text_bytes && is_straight_line(caller) && is_straight_line(callee) &&
           is_straight_line(inlined));
}

// Relies on the baseline's recorded call targets, so a callee with no record does not qualify. A
// call without a known name still has an entry in the list and disqualifies the callee too.
bool is_call_free_leaf(const IrFunction& callee, std::string_view se, const CostRecord& b) {
  auto it = b.call_targets.find(std::string(se));
  if (it == b.call_targets.end() || !it->second.empty()) return false;
  if (holds_kind(callee, IrInstKind::Asm)) return false;
  return dom::cfg_is_acyclic(callee.blocks.size(), callee);
}

// A setting of 1 turns the reduction on at any level; 2 leaves it to the level and the size bit.
// With 2, level 2 reduces, while level 0 or an odd opt_size does not.
bool reduces(const OptFlags& f) {
  return f.strength_reduce == 1 || (f.strength_reduce == 2 && f.level != 0 && (f.opt_size & 1) == 0);
}

// Only an offset held in a value leaves address arithmetic worth reducing; with constant offsets
// alone a second trial is not attempted.
bool variable_gep(const IrFunction& f) {
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* g = inst_as<inst::Gep>(i); g && g->offset.is_value()) return true;
  return false;
}

}  // namespace

// Names are resolved through the function's index of global addresses, so the count is not limited
// to calls that carry a name themselves. Calls whose target stays unknown are left out.
std::uint64_t count_calls_named(const IrFunction& f, std::string_view name) {
  const inline_::GlobalAddrIndex index = inline_::index_global_addrs(f);
  std::uint64_t n = 0;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* c = inst_as<inst::Call>(i)) {
        auto t = inline_::call_target_name(*c->data, index);
        if (t && *t == name) ++n;
      }
  return n;
}

// A callee called at least twice, with a large slot and a loop, is kept
// out of a caller that does not force it.
bool repeated_large_callee(const IrFunction& caller, const IrFunction& callee) {
  // The count takes in the site under judgement, so 2 means one further call to the same callee in
  // this caller.
  return count_calls_named(caller, callee.name) >= 2 && !callee.always_inline && !caller.flatten &&
         large_slot(callee) && !licm::find_loops(callee).empty();
}

// The limit comes first and the measured cost second; swapping them reverses the test. Only x is
// tested for spill_all, so a caller that must rule out a y that spills everything checks that
// itself.
bool cost_not_above(const AllocationCost& y, const AllocationCost& x) {
  return !x.spill_all && x.pressure.data <= y.pressure.data &&
         x.pressure.address <= y.pressure.address && x.pressure.floating <= y.pressure.floating &&
         x.spilled_values <= y.spilled_values && x.frame_bytes <= y.frame_bytes &&
         x.saved_integer_registers <= y.saved_integer_registers &&
         x.saved_float_registers <= y.saved_float_registers;
}

// Used as a limit for cost_not_above. Saved integer registers take the larger figure here but the
// sum in within_site_sum: with 3 saved by the caller and 2 by the callee, this allows 3 and that
// one allows 5.
AllocationCost combine_costs(const AllocationCost& a, const AllocationCost& b) {
  AllocationCost c;
  c.pressure.data = std::max(a.pressure.data, b.pressure.data);
  c.pressure.address = std::max(a.pressure.address, b.pressure.address);
  c.pressure.floating = std::max(a.pressure.floating, b.pressure.floating);
  c.saved_integer_registers = std::max(a.saved_integer_registers, b.saved_integer_registers);
  c.spilled_values = sat_add(a.spilled_values, b.spilled_values);
  c.saved_float_registers = sat_add(a.saved_float_registers, b.saved_float_registers);
  c.frame_bytes = sat_add32(a.frame_bytes, b.frame_bytes);
  c.spill_all = a.spill_all || b.spill_all;
  return c;
}

bool within_site_sum(const AllocationCost& c, const AllocationCost& e, const AllocationCost& x) {
  if (c.spill_all || e.spill_all || x.spill_all) return false;
  return x.spilled_values <= sat_add(c.spilled_values, e.spilled_values) &&
         x.frame_bytes <= sat_add32(c.frame_bytes, e.frame_bytes) &&
         x.saved_integer_registers <= sat_add(c.saved_integer_registers, e.saved_integer_registers) &&
         x.saved_float_registers <= sat_add(c.saved_float_registers, e.saved_float_registers) &&
         x.pressure.data <= std::max(c.pressure.data, e.pressure.data) &&
         x.pressure.address <= std::max(c.pressure.address, e.pressure.address) &&
         x.pressure.floating <= std::max(c.pressure.floating, e.pressure.floating);
}

// Works from cheap checks to costly ones: vetoes, trial, size, measurement, regression, growth
// rules, cycles, budget. Each refusal code names the stage that stopped the site, and the first
// failure ends the evaluation. The decision takes ownership of the trial only at the very end.
std::variant<InlineDecision, PolicyRefusal> accept_single_site(const PlanContext& pc,
                                                               const CallSiteCandidate& c,
                                                               const OptFlags& fo) {
  const IrFunction& caller = pc.module.functions.at(c.caller_index);
  const IrFunction& callee = *c.callee_fn;
  // A setting of 1 inlines at any level, 2 only when the level is not 0.
  if (!(fo.inlining == 1 || (fo.inlining == 2 && fo.level != 0))) return refuse(0);
  if (!inline_::frame_fits(caller, callee)) return refuse(1);
  if (repeated_large_callee(caller, callee)) return refuse(1);
  auto tried = inline_cost::evaluate_site_inline(pc.scratch, c.caller_index, c.block_index,
                                                 c.inst_index, pc.options, pc.limits.size_limit,
                                                 pc.limits.evaluation_depth, false, false, &pc.facts);
  if (auto* r = std::get_if<inline_cost::TrialRefusal>(&tried))
    return refuse(2, static_cast<std::uint8_t>(*r));
  auto trial = std::make_unique<inline_cost::InlineTrial>(
      std::move(std::get<inline_cost::InlineTrial>(tried)));
  // With a limit of 800, a caller going from 790 to 810 instructions is refused. One going from
  // 900 to 890 passes only if the specialised callee shrank to a single empty block without stack,
  // so that inlining merely removes the call.
  const std::uint64_t limit = fo.level >= 3 ? 1600 : 800;
  auto too_large = [&](const inline_cost::InlineTrial& t) {
    const auto& spec = t.callee_specialized;
    return t.caller_after.instructions > limit &&
           !(t.caller_after.instructions <= t.caller_before.instructions &&
             spec.instructions == 0 && spec.blocks == 1 && spec.stack_bytes == 0);
  };
  if (too_large(*trial)) return refuse(3);
  auto measured = inline_cost::trial_cost_report(pc.scratch, trial->changes, pc.referrers, pc.baseline,
                                           pc.options, pc.context);
  if (!measured) return refuse(4, measured.error());
  const CostRecord& b = pc.baseline;
  // The symbol names are the keys into both cost records, so every lookup and proof below must use
  // this same flag.
  const bool rc = pc.options.vbcc_fastcall_alias;
  const std::string sc = policy_symbol_name(caller.name, caller.conv, rc);
  const std::string se = policy_symbol_name(callee.name, callee.conv, rc);
  // A regressed site is tried once more with the inlined address
  // arithmetic strength-reduced, when the callee has variable offsets.
  if (site_cost_regressed(b, *measured, sc, se, caller, callee, trial->trial_caller) &&
      pc.examined < pc.limits.evaluation_budget && reduces(fo) &&
      reduces(pipeline::function_size_options(pc.options.opt_flags, pc.options.opt_size_names,
                                              callee.name)) &&
      variable_gep(callee)) {
    // Counted before the trial runs, so a second trial that is refused still uses up budget. The
    // counter belongs to the whole plan, not to this site.
    ++pc.examined;
    auto second = inline_cost::evaluate_site_inline(pc.scratch, c.caller_index, c.block_index,
                                                    c.inst_index, pc.options, pc.limits.size_limit,
                                                    pc.limits.evaluation_depth, false, true, &pc.facts);
    // Returning here loses nothing, because the first trial had regressed and would be refused
    // with code 6 below.
    if (auto* r = std::get_if<inline_cost::TrialRefusal>(&second))
      return refuse(2, static_cast<std::uint8_t>(*r));
    trial = std::make_unique<inline_cost::InlineTrial>(
        std::move(std::get<inline_cost::InlineTrial>(second)));
    if (too_large(*trial)) return refuse(3);
    // The earlier measurement describes the replaced trial's changes, so it has to be taken again
    // before anything reads it.
    measured = inline_cost::trial_cost_report(pc.scratch, trial->changes, pc.referrers, pc.baseline,
                                        pc.options, pc.context);
    if (!measured) return refuse(4, measured.error());
  }
  const CostRecord& n = *measured;
  // A caller already over the limit may shrink or stay level but not gain text: from 900
  // instructions to 780 with 12 more text bytes is refused under a limit of 800.
  if (trial->caller_before.instructions > limit && n.text_bytes > b.text_bytes) return refuse(3);
  auto cb = find_function_cost(b.function_costs, sc);
  auto eb = find_function_cost(b.function_costs, se);
  auto cn = find_function_cost(n.function_costs, sc);
  if (!cb || !eb || !cn) return refuse(5);
  // A flag of 1 on an accepted site marks an excess over the summed costs that the straight-line
  // exception forgave. The text has not grown in that case, so the growth rule that sets 3 cannot
  // overwrite it.
  std::uint8_t resource_flag = 0;
  if (cn->spilled_values > sat_add(cb->spilled_values, eb->spilled_values) ||
      cn->frame_bytes > sat_add32(cb->frame_bytes, eb->frame_bytes) ||
      cn->saved_float_registers > sat_add(cb->saved_float_registers, eb->saved_float_registers))
    resource_flag = 1;
  if (site_cost_regressed(b, n, sc, se, caller, callee, trial->trial_caller)) return refuse(6);

  // Verdict.
  const licm::LoopDepths depths = licm::loop_depths(caller);
  auto depth = depths.find(c.block);
  const bool in_loop = depth != depths.end() && depth->second != 0;
  const bool has_loops = !depths.empty();
  // The block proof is skipped only when the caller passes the acyclic check and the site is in a
  // loop or the caller has no loops. Here an accepted result carries code 255, so it must be
  // tested with accepted().
  if (!((in_loop || !has_loops) && is_acyclic_in_range(caller))) {
    PolicyRefusal r = prove_specialization_blocks(caller, trial->trial_caller, b, n, rc);
    if (!accepted(r)) return r;
  }
  // Stays 255 when the text does not grow; otherwise it records which growth rule let the site
  // through.
  std::uint8_t verdict = 255;
  const bool caller_asm = holds_kind(caller, IrInstKind::Asm);
  const bool callee_asm = holds_kind(callee, IrInstKind::Asm);
  // The inline assembly kept (when some is involved) and no new call.
  auto asm_and_targets = [&](bool check_asm) {
    if (check_asm)
      if (auto r = check_asm_preserved(caller, callee, trial->trial_caller, trial->value_map, b, n,
                                       rc, c.block);
          !accepted(r))
        return r;
    return check_call_targets(b, n, sc, {se});
  };
  // An empty result means accept. The rules run in order and the first that matches settles the
  // verdict; a failed proof inside a matching rule refuses the site at once instead of falling
  // through to later rules.
  auto decide = [&]() -> std::optional<PolicyRefusal> {
    if (n.text_bytes <= b.text_bytes) return std::nullopt;
    // Optimising the caller for size, no saving of cycles pays for more
    // text.
    if (fo.opt_size & 1) return refuse(7);
    bool to_rule5 = false;
    if (is_call_free_leaf(callee, se, b) && cn->frame_bytes <= cb->frame_bytes &&
        cn->saved_integer_registers <= cb->saved_integer_registers &&
        cn->saved_float_registers <= cb->saved_float_registers &&
        cn->pressure.data <= cb->pressure.data && cn->pressure.address <= cb->pressure.address) {
      if (in_loop && cn->spilled_values <= cb->spilled_values) {
        verdict = 0;
        return std::nullopt;
      }
      // Reached with success only outside loops, where floating pressure must hold as well; the
      // loop rule above does not look at it.
      if (cn->pressure.floating <= cb->pressure.floating &&
          cn->spilled_values <= cb->spilled_values) {
        verdict = 1;
        return std::nullopt;
      }
      to_rule5 = true;
    }
    // In a loop, a callee that failed the leaf test needs only that the caller spills no more
    // values than before.
    if (!to_rule5 && in_loop && cn->spilled_values <= cb->spilled_values) {
      verdict = 0;
      return std::nullopt;
    }
    if (cost_not_above(*cb, *cn) && dom::cfg_is_acyclic(callee.blocks.size(), callee) &&
        !callee_asm) {
      if (auto r = asm_and_targets(caller_asm); !accepted(r)) return r;
      verdict = 2;
      return std::nullopt;
    }
    // A loop site that gets this far spills more values than before, since otherwise one of the
    // loop rules would have accepted it.
    if (in_loop) return refuse(7);
    if (!eb->spill_all && callee_asm) {
      // Only the pressures are raised to the callee's; frame, spills and saved registers must stay
      // within the caller's own. With data pressures 3 and 5 the limit is 5, but with frames of 8
      // and 12 bytes it stays 8.
      AllocationCost raised = *cb;
      raised.pressure.data = std::max(raised.pressure.data, eb->pressure.data);
      raised.pressure.address = std::max(raised.pressure.address, eb->pressure.address);
      raised.pressure.floating = std::max(raised.pressure.floating, eb->pressure.floating);
      if (cost_not_above(raised, *cn)) {
        if (auto r = asm_and_targets(true); !accepted(r)) return r;
        verdict = 4;
        return std::nullopt;
      }
    }
    // Both baseline costs are tested for spill_all because cost_not_above looks only at the
    // trial's.
    if (!cb->spill_all && !eb->spill_all && cost_not_above(combine_costs(*cb, *eb), *cn) &&
        !caller_asm && !callee_asm) {
      const inline_cost::FunctionMeasurement* works = nullptr;
      for (const auto& r : b.function_records)
        if (r.symbol == se) works = &r;
      // Without per-block figures for the callee there is nothing to prove against, so the rule is
      // passed over and the next one still gets its chance.
      if (works && works->block_works && !works->block_works->empty()) {
        if (auto r = prove_inline_blocks(caller, callee, trial->trial_caller, trial->value_map, b, n,
                                         rc);
            !accepted(r))
          return r;
        if (auto r = check_call_targets(b, n, sc, {se}); !accepted(r)) return r;
        verdict = 5;
        resource_flag = 3;
        return std::nullopt;
      }
    }
    if (is_native_word_shape(caller, callee, trial->trial_caller,
                             pc.options.fpu == FpuKind::Soft) &&
        within_site_sum(*cb, *eb, *cn)) {
      if (auto r = prove_call_site(caller, callee, trial->trial_caller, trial->value_map, b, n,
                                   pc.options, c.block, pc.limits.size_limit);
          !accepted(r))
        return r;
      verdict = 3;
      return std::nullopt;
    }
    return refuse(7);
  };
  if (auto r = decide()) return *r;

  auto vb = lookup_symbol_value(b, sc);
  auto eb_cycles = lookup_symbol_value(b, se);
  auto vn = lookup_symbol_value(n, sc);
  // Unlike the cost limits, this sum is refused on overflow rather than capped, because the
  // benefit is computed from it.
  if (!vb || !eb_cycles || !vn || *vb > std::numeric_limits<std::uint64_t>::max() - *eb_cycles)
    return refuse(8);
  const std::uint64_t s = *vb + *eb_cycles;
  // With 500 cycles for the caller and 120 for the callee, a trial caller at 590 gives a benefit
  // of 30, while one at 640 is refused.
  if (s < *vn) return refuse(9);
  const std::uint64_t benefit = s - *vn;
  // Equal cycles are worth a change only if the text shrinks.
  if (benefit == 0 && n.text_bytes >= b.text_bytes) return refuse(10);
  if (pc.budget)
    if (auto scope = budget_scope(pc, trial->changes)) return refuse(11, static_cast<std::uint8_t>(*scope));

  InlineDecision d;
  d.kind = DecisionKind::SiteInline;
  d.summary = site_summary(c, benefit, b, n, trial->callee_survives, d.kind);
  d.summary.resource_flag = resource_flag;
  d.summary.verdict = verdict;
  // The move comes last because the budget check and the summary still read the trial.
  d.trial = std::move(trial);
  return d;
}

// Shared with the specialisation route. It leaves resource_flag, verdict and the site list at
// their defaults, so callers set what they need afterwards.
DecisionSummary site_summary(const CallSiteCandidate& c, std::uint64_t benefit,
                             const CostRecord& before, const CostRecord& after, bool survives,
                             DecisionKind kind) {
  DecisionSummary s;
  s.changed = c.caller;
  s.callee = c.callee;
  s.inst_index = c.inst_index;
  s.benefit = benefit;
  s.block = c.block;
  // At most one of slack and text_growth is nonzero, and neither subtraction can wrap: going from
  // 1000 to 960 bytes gives slack 40 and growth 0.
  s.slack = before.text_bytes > after.text_bytes ? before.text_bytes - after.text_bytes : 0;
  s.text_growth = after.text_bytes > before.text_bytes ? after.text_bytes - before.text_bytes : 0;
  s.flagged = survives ? 1 : 0;
  s.kind = static_cast<std::uint8_t>(kind);
  return s;
}

}  // namespace cc_core::inline_policy
