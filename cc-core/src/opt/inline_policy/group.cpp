// Group evaluation: several sites of one caller inlined together on trial,
// the cheap vetoes first (size, growth, frames, a repeated callee with a
// large slot and a loop, inline assembly), then the trial module measured:
// its text may not grow, the caller's allocation may not exceed what the
// caller and its callees cost together, it makes no new calls, and it must
// take fewer model cycles than the caller and the callees did.
#include <limits>

#include "opt/growth/growth.hpp"
#include "opt/inline/inline.hpp"
#include "opt/inline_cost/trial_lowering.hpp"
#include "opt/inline_policy/checks.hpp"
#include "opt/inline_policy/policy.hpp"
#include "opt/inline_policy/symbols.hpp"
#include "opt/licm/loops.hpp"

namespace cc_core::inline_policy {

bool repeated_large_callee(const IrFunction& caller, const IrFunction& callee);

std::variant<InlineDecision, PolicyRefusal> evaluate_candidate(const PlanContext& pc,
                                                               std::size_t caller_at,
                                                               std::vector<SitePosition> sites) {
  auto tried = inline_cost::evaluate_group_inline(pc.scratch, caller_at, sites, pc.options,
                                                  pc.limits.size_limit, pc.limits.evaluation_depth,
                                                  &pc.facts);
  if (auto* r = std::get_if<inline_cost::TrialRefusal>(&tried))
    return refuse(2, static_cast<std::uint8_t>(*r));
  auto trial = std::make_unique<GroupTrial>(std::move(std::get<GroupTrial>(tried)));
  std::sort(sites.begin(), sites.end());
  const IrFunction& caller = pc.module.functions.at(caller_at);
  const CompileOptions& o = pc.options;
  const OptFlags fo = pipeline::function_size_options(o.opt_flags, o.opt_size_names, caller.name);
  if (trial->caller_after.instructions > (fo.level >= 3 ? 1600u : 800u)) return refuse(3);
  if (pc.budget)
    if (auto scope = budget_scope(pc, trial->changes)) return refuse(11, static_cast<std::uint8_t>(*scope));
  const bool rc = o.vbcc_fastcall_alias;
  const std::string sc = policy_symbol_name(caller.name, caller.conv, rc);
  std::vector<const IrFunction*> callees;
  for (const auto& c : trial->inlined_callees) {
    const IrFunction* f = find_function(pc.module.functions, c.name);
    if (!f) return refuse(5);
    callees.push_back(f);
  }
  for (const IrFunction* e : callees) {
    if (!inline_::frame_fits(caller, *e)) return refuse(1);
    if (repeated_large_callee(caller, *e)) return refuse(1);
  }
  bool any_asm = holds_kind(caller, IrInstKind::Asm);
  for (const IrFunction* e : callees) any_asm |= holds_kind(*e, IrInstKind::Asm);
  if (any_asm) return refuse(8);
  auto measured = inline_cost::trial_cost_report(pc.scratch, trial->changes, pc.referrers, pc.baseline,
                                                 o, pc.context);
  if (!measured) return refuse(4, measured.error());
  const inline_cost::CostRecord& n = *measured;
  const inline_cost::CostRecord& b = pc.baseline;
  const licm::LoopDepths depths = licm::loop_depths(caller);
  if (!depths.empty()) {
    bool outside = true;
    for (const auto& [blk, inst] : sites) {
      auto it = depths.find(caller.blocks.at(blk).id);
      if (it != depths.end() && it->second != 0) outside = false;
    }
    if (outside) {
      PolicyRefusal r = prove_specialization_blocks(caller, trial->trial_caller, b, n, rc);
      if (!accepted(r)) return r;
    }
  }
  if (n.text_bytes > b.text_bytes) return refuse(7);
  const std::uint32_t slack = b.text_bytes - n.text_bytes;
  auto cb = find_function_cost(b.function_costs, sc);
  auto cn = find_function_cost(n.function_costs, sc);
  if (!cb || !cn) return refuse(5);
  auto cycles = lookup_symbol_value(b, sc);
  if (!cycles) return refuse(8);
  std::uint64_t sum = *cycles;
  inline_cost::AllocationCost before = *cb;
  inline_cost::AllocationCost largest;  // of the additive fields
  std::vector<std::string> callee_symbols;
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  for (const IrFunction* e : callees) {
    const std::string se = policy_symbol_name(e->name, e->conv, rc);
    auto eb = find_function_cost(b.function_costs, se);
    if (!eb) return refuse(5);
    if (eb->spill_all) return refuse(6);
    before.pressure.data = std::max(before.pressure.data, eb->pressure.data);
    before.pressure.address = std::max(before.pressure.address, eb->pressure.address);
    before.pressure.floating = std::max(before.pressure.floating, eb->pressure.floating);
    before.saved_integer_registers =
        std::max(before.saved_integer_registers, eb->saved_integer_registers);
    largest.spilled_values = std::max(largest.spilled_values, eb->spilled_values);
    largest.saved_float_registers = std::max(largest.saved_float_registers, eb->saved_float_registers);
    largest.frame_bytes = std::max(largest.frame_bytes, eb->frame_bytes);
    auto ec = lookup_symbol_value(b, se);
    if (!ec || sum > top - *ec) return refuse(8);
    sum += *ec;
    callee_symbols.push_back(se);
  }
  const inline_cost::AllocationCost combined = combine_costs(before, largest);
  if (!cost_not_above(combined, *cn)) return refuse(6);
  if (auto r = check_call_targets(b, n, sc, callee_symbols); !accepted(r)) return refuse(r.code);
  auto after = lookup_symbol_value(n, sc);
  if (!after) return refuse(8);
  if (*after >= sum) return refuse(9);

  InlineDecision d;
  d.kind = DecisionKind::SiteGroup;
  auto& s = d.summary;
  s.changed = caller.name;
  s.callee = callees.front()->name;
  for (std::size_t i = 0; i < sites.size() && i < trial->inlined_callees.size(); ++i)
    s.sites.push_back({sites[i].second, caller.blocks.at(sites[i].first).id, 0,
                       trial->inlined_callees[i].name});
  s.inst_index = sites.front().second;
  s.benefit = sum - *after;
  s.block = caller.blocks.at(sites.front().first).id;
  s.slack = slack;
  s.text_growth = 0;
  for (const auto& c : trial->inlined_callees) s.flagged |= c.survives ? 1 : 0;
  s.kind = 2;
  s.resource_flag = 2;
  s.verdict = 255;
  d.trial = std::move(trial);
  return d;
}

}  // namespace cc_core::inline_policy
