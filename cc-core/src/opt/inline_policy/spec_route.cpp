// The specialisation route: the callee cloned for a call that passes the
// address of a function (and whatever constants it passes), measured on a
// copy of the module. The clone is kept only when neither the caller nor the
// clone costs more to allocate than caller and callee did, every call the
// clone makes is one the callee made or one of the functions the call site
// passes, and the caller with the clone takes no more listed cycles than the
// caller with the callee.
#include <limits>
#include <map>

#include "cc-core/lib/pipeline.hpp"
#include "opt/growth/growth.hpp"
#include "opt/inline/inline.hpp"
#include "opt/inline_cost/trial_lowering.hpp"
#include "opt/inline_policy/checks.hpp"
#include "opt/inline_policy/policy.hpp"
#include "opt/inline_policy/symbols.hpp"

namespace cc_core::inline_policy {
namespace {

using inline_cost::CostRecord;

// The symbols of the functions the callee's indirect calls reach through
// its parameters at this site; none when some indirect call goes through
// anything else.
std::optional<std::vector<std::string>> resolved_indirect_targets(
    const IrFunction& callee, const CallData& site, const inline_::GlobalAddrIndex& caller_index,
    bool register_convention) {
  const inline_::GlobalAddrIndex own = inline_::index_global_addrs(callee);
  std::vector<std::string> out;
  for (const auto& b : callee.blocks)
    for (const auto& i : b.insts) {
      const auto* c = inst_as<inst::Call>(i);
      if (!c || c->data->fn_name) continue;
      if (c->data->func.is_const()) return std::nullopt;
      const ValId v = static_cast<ValId>(c->data->func.id());
      if (own.contains(v)) continue;
      std::optional<std::size_t> at;
      for (std::size_t k = 0; k < callee.params.size() && !at; ++k)
        if (callee.params[k].id == v) at = k;
      if (!at || *at >= site.args.size() || site.args[*at].is_const()) return std::nullopt;
      auto named = caller_index.find(static_cast<ValId>(site.args[*at].id()));
      if (named == caller_index.end()) return std::nullopt;
      out.push_back(policy_symbol_name(named->second, c->data->conv, register_convention));
    }
  return out;
}

// Every call the clone makes was made by the callee by name, or is one of
// the indirect calls' resolved targets; each taken at most once.
bool clone_targets_match(const std::vector<std::optional<std::string>>& callee_targets,
                         const std::vector<std::string>& resolved,
                         const std::vector<std::optional<std::string>>& clone_targets) {
  std::size_t absent = 0;
  std::map<std::string, std::uint64_t> pool;
  for (const auto& t : callee_targets) {
    if (t) ++pool[*t];
    else ++absent;
  }
  if (absent != resolved.size()) return false;
  for (const auto& r : resolved) ++pool[r];
  for (const auto& t : clone_targets) {
    if (!t) return false;
    auto it = pool.find(*t);
    if (it == pool.end() || it->second == 0) return false;
    --it->second;
  }
  return true;
}

}  // namespace

std::variant<InlineDecision, PolicyRefusal> accept_specialization(const PlanContext& pc,
                                                                  const CallSiteCandidate& c) {
  const IrFunction& caller = pc.module.functions.at(c.caller_index);
  const IrFunction& callee = *c.callee_fn;
  if (holds_kind(caller, IrInstKind::Asm) || holds_kind(callee, IrInstKind::Asm)) return refuse(8);
  auto tried = inline_cost::evaluate_site_specialization(pc.scratch, c.caller_index, c.block_index,
                                                         c.inst_index, pc.options,
                                                         pc.limits.size_limit,
                                                         pc.limits.evaluation_depth, &pc.facts);
  if (auto* r = std::get_if<inline_cost::TrialRefusal>(&tried))
    return refuse(2, static_cast<std::uint8_t>(*r));
  auto trial = std::make_unique<inline_cost::SpecializationTrial>(
      std::move(std::get<inline_cost::SpecializationTrial>(tried)));
  const OptFlags eo =
      pipeline::function_size_options(pc.options.opt_flags, pc.options.opt_size_names, callee.name);
  const std::uint64_t limit = eo.level >= 3 ? 1600 : 800;
  if (inline_cost::count_instructions(trial->clone.blocks, 0) > limit) return refuse(3);
  if (pc.budget)
    if (auto scope = budget_scope(pc, trial->changes)) return refuse(11, static_cast<std::uint8_t>(*scope));
  auto measured = inline_cost::trial_cost_report(pc.scratch, trial->changes, pc.referrers, pc.baseline,
                                           pc.options, pc.context);
  if (!measured) return refuse(4, measured.error());
  const CostRecord& b = pc.baseline;
  const CostRecord& n = *measured;
  const bool rc = pc.options.vbcc_fastcall_alias;
  const std::string sc = policy_symbol_name(caller.name, caller.conv, rc);
  const std::string se = policy_symbol_name(callee.name, callee.conv, rc);
  const std::string sk = policy_symbol_name(trial->clone.name, trial->clone.conv, rc);
  auto cb = find_function_cost(b.function_costs, sc);
  auto eb = find_function_cost(b.function_costs, se);
  auto cn = find_function_cost(n.function_costs, sc);
  auto kn = find_function_cost(n.function_costs, sk);
  if (!cb || !eb || !cn || !kn) return refuse(5);
  if (!cost_not_above(*cb, *cn) || !cost_not_above(*eb, *kn)) return refuse(6);

  const auto* call = inst_as<inst::Call>(caller.blocks.at(c.block_index).insts.at(c.inst_index));
  if (!call) ir::internal_error("a candidate that is no call");
  auto resolved =
      resolved_indirect_targets(callee, *call->data, inline_::index_global_addrs(caller), rc);
  if (!resolved) return refuse(12);
  auto before = b.call_targets.find(se);
  if (before == b.call_targets.end()) return refuse(5);
  auto after = n.call_targets.find(sk);
  if (after == n.call_targets.end()) return refuse(5);
  if (!clone_targets_match(before->second, *resolved, after->second)) return refuse(12);

  auto vc = lookup_symbol_value(b, sc);
  auto ve = lookup_symbol_value(b, se);
  auto wc = lookup_symbol_value(n, sc);
  auto wk = lookup_symbol_value(n, sk);
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (!vc || !ve || !wc || !wk || *vc > kMax - *ve || *wc > kMax - *wk) return refuse(8);
  const std::uint64_t s = *vc + *ve;
  const std::uint64_t s2 = *wc + *wk;
  if (s < s2) return refuse(9);
  const std::uint64_t benefit = s - s2;
  if (benefit == 0 && n.text_bytes >= b.text_bytes) return refuse(10);
  // A caller optimised for size takes no saving of cycles for more text.
  if ((pipeline::function_size_options(pc.options.opt_flags, pc.options.opt_size_names, caller.name)
           .opt_size &
       1) &&
      n.text_bytes > b.text_bytes)
    return refuse(10);

  InlineDecision d;
  d.kind = DecisionKind::Specialization;
  d.summary = site_summary(c, benefit, b, n, trial->callee_survives, d.kind);
  d.summary.resource_flag = 0;
  d.summary.verdict = n.text_bytes > b.text_bytes ? 6 : 255;
  d.trial = std::move(trial);
  return d;
}

}  // namespace cc_core::inline_policy
