// The cost-model policy: the planner that collects the module's call sites,
// orders them and tries them (one site inlined, all sites of a callee in
// its only caller, sites sharing a local's address) as changes to the
// module, measured by trial lowering and accepted only when the measured
// figures and the proofs show the change pays; and the iterations that
// apply the best decision of each plan until nothing pays or the budget is
// spent.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "cc-core/context.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "opt/inline_cost/cost_record.hpp"
#include "opt/growth/growth.hpp"
#include "opt/inline_cost/trial_lowering.hpp"
#include "opt/inline_cost/inline_trial.hpp"
#include "opt/inline_cost/trial_module.hpp"
#include "opt/inline_policy/records.hpp"

namespace cc_core::inline_policy {

// x is not above y: x does not spill everything and no figure of x
// exceeds y's.
bool cost_not_above(const inline_cost::AllocationCost& y, const inline_cost::AllocationCost& x);
// Per bank the larger pressure, the larger saved integer registers, the
// sums of the rest.
inline_cost::AllocationCost combine_costs(const inline_cost::AllocationCost& a,
                                          const inline_cost::AllocationCost& b);
bool within_site_sum(const inline_cost::AllocationCost& caller,
                     const inline_cost::AllocationCost& callee,
                     const inline_cost::AllocationCost& inlined);

// What every evaluation of one plan reads. Trials are made on `scratch`,
// a working copy of `module` that each trial changes only while it is
// measured; `referrers` indexes `module` and `facts` are its facts for
// the limits' size limit.
struct PlanContext {
  const IrModule& module;
  IrModule& scratch;
  const inline_cost::ReferrerIndex& referrers;
  const inline_cost::ModuleFacts& facts;
  const CompileOptions& options;
  const CcContext& context;
  const PolicyLimits& limits;
  const inline_cost::CostRecord& baseline;
  const GrowthBudgetState* budget = nullptr;
  std::uint64_t& examined;
};

// The growth budget's verdict on the trial module: none when it fits or
// there is no budget.
std::optional<GrowthScope> budget_scope(const PlanContext& pc, inline_cost::TrialModule& t);

// The single-site route: a `SiteInline` decision, or why not.
std::variant<InlineDecision, PolicyRefusal> accept_single_site(const PlanContext& pc,
                                                               const CallSiteCandidate& c,
                                                               const OptFlags& caller_options);

// The summary of a decision at one candidate: names, site, the text bytes
// saved or added between the two records, the cycles saved.
DecisionSummary site_summary(const CallSiteCandidate& c, std::uint64_t benefit,
                             const inline_cost::CostRecord& before,
                             const inline_cost::CostRecord& after, bool survives, DecisionKind kind);

// The specialisation route: the callee cloned with the call's constants
// and function addresses built in, a `Specialization` decision or why not.
std::variant<InlineDecision, PolicyRefusal> accept_specialization(const PlanContext& pc,
                                                                  const CallSiteCandidate& c);

// The group evaluation of several sites of one caller.
std::variant<InlineDecision, PolicyRefusal> evaluate_candidate(const PlanContext& pc,
                                                               std::size_t caller,
                                                               std::vector<SitePosition> sites);

// Candidate ordering: one key per candidate, computed once.
struct CandidateKey {
  std::string caller;
  std::string callee;
  std::uint64_t repeats = 0;
  std::uint32_t callee_text_bytes = 0xffffffffu;
  std::uint8_t promising = 0;
  std::uint8_t function_pointer_arg = 0;
  std::uint8_t provable_leaf = 0;
  std::uint8_t call_free_acyclic = 0;
  std::uint8_t constant_steers = 0;
  std::uint8_t result_steers = 0;
  std::uint8_t provable = 0;
  std::uint8_t single_site_static = 0;
  BlockId block = 0;
  std::uint8_t callee_noinline = 0;
  std::uint8_t seen = 0;
  std::uint64_t inst_index = 0;
  std::uint64_t position = 0;
};
bool compare_candidate_keys(const CandidateKey& a, const CandidateKey& b);
// The callee, walked with the call's constant arguments bound and only the
// branches they decide followed, reaches no call and no inline assembly;
// false for a loop or past `limit` steps.
bool simulate_constant_arguments(const IrFunction& callee, const std::vector<IrOperand>& args,
                                 std::uint64_t limit);
// The caller branches on the call's result (or on its comparison with a
// constant) and the callee may return two different constants.
bool result_steers_branch(const IrFunction& caller, const IrFunction& callee, const CallData& call,
                          std::uint64_t limit);
// The operand's possible values: a constant's own, a value's set so far.
std::optional<std::vector<std::uint64_t>> argument_values(
    const IrOperand& op, const HashMap<ValId, std::vector<std::uint64_t>>& sets);
// No call, some inline assembly, no cycle.
bool is_asm_leaf(const IrFunction& f);
// One flag per parameter of the callee: its value reaches a terminator.
std::vector<std::uint8_t> steering_parameters(const IrFunction& callee);

InliningPlan plan_inlining(const IrModule& m, const CompileOptions& o, const CcContext& ctx,
                           const PolicyLimits& limits, bool policy_mode,
                           const GrowthBudgetState* budget, const PolicyHistory* history,
                           const inline_cost::CostRecord* baseline);

// Applies the best decision of each plan until a plan has none, the
// evaluation budget is spent or the iterations run out; the summaries in
// the order applied.
std::vector<DecisionSummary> run_policy(IrModule& m, const CompileOptions& o, const CcContext& ctx,
                                        const PolicyLimits& limits, GrowthBudgetState* budget);

}  // namespace cc_core::inline_policy
