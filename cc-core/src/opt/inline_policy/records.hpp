// The records the cost-model policy shares: its refusals and limits, the
// decisions with the trial modules they own, the summaries it returns, the
// call sites earlier plans reported on, and the planner's candidates,
// outcomes and plan.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cc-core/ir/ir.hpp"
#include "opt/inline_cost/group_trial.hpp"
#include "opt/inline_cost/inline_trial.hpp"
#include "opt/inline_cost/spec_trial.hpp"

namespace cc_core::inline_policy {

// A refusal of an evaluation or check; 255 is "no refusal" (proved, for
// the proofs, with detail 1).
struct PolicyRefusal {
  std::uint8_t code = 255;
  std::uint8_t detail = 0;
  bool operator==(const PolicyRefusal&) const = default;
};
inline constexpr std::uint8_t kAccepted = 255;
inline bool accepted(PolicyRefusal r) { return r.code == kAccepted; }
inline PolicyRefusal refuse(std::uint8_t code, std::uint8_t detail = 0) { return {code, detail}; }

struct PolicyLimits {
  std::uint64_t size_limit = 4096;
  std::uint64_t evaluation_depth = 3;
  std::uint64_t evaluation_budget = 64;
  std::uint64_t max_iterations = 32;
};

struct DecisionSite {
  std::uint64_t inst_index = 0;
  BlockId block = 0;
  std::uint32_t reserved = 0;
  std::string callee;
  bool operator==(const DecisionSite&) const = default;
};

struct DecisionSummary {
  std::string changed;
  std::string callee;
  std::vector<DecisionSite> sites;
  std::uint64_t inst_index = 0;
  std::uint64_t benefit = 0;
  BlockId block = 0;
  std::uint32_t slack = 0;
  std::uint32_t text_growth = 0;
  std::uint8_t flagged = 0;
  std::uint8_t kind = 0;
  std::uint8_t resource_flag = 0;
  std::uint8_t verdict = 255;
  bool operator==(const DecisionSummary&) const = default;
};

using GroupTrial = inline_cost::GroupInlineTrial;

enum class DecisionKind : std::uint8_t { SiteInline = 0, Specialization = 1, SiteGroup = 2 };

// One decision: its trial (which owns the changed module) and its summary.
struct InlineDecision {
  DecisionKind kind = DecisionKind::SiteInline;
  std::variant<std::unique_ptr<inline_cost::InlineTrial>, std::unique_ptr<GroupTrial>,
               std::unique_ptr<inline_cost::SpecializationTrial>>
      trial;
  DecisionSummary summary;
  // The changed module, built from the module the trial was made on.
  IrModule take_module(const IrModule& base) const;
};

struct SeenCallSite {
  std::string caller;
  std::string callee;
  CallData call;
  std::uint64_t inst_index = 0;
  BlockId block = 0;
  bool operator==(const SeenCallSite&) const = default;
};

struct PolicyHistory {
  const std::vector<SeenCallSite>& seen_sites;
  const std::vector<DecisionSummary>& applied;
};

struct PlanOutcome {
  std::string caller;
  std::string callee;
  std::uint64_t inst_index = 0;
  BlockId block = 0;
  std::uint8_t code = 0;
  std::uint8_t detail = 0;
  std::uint8_t route = 0;  // 0 single site, 1 specialisation, 2 group
  bool operator==(const PlanOutcome&) const = default;
};

struct CallSiteCandidate {
  std::string caller;
  std::string callee;
  std::uint64_t inst_index = 0;
  std::uint64_t caller_index = 0;
  std::uint64_t block_index = 0;
  BlockId block = 0;
  const IrFunction* callee_fn = nullptr;
};

struct InliningPlan {
  std::vector<PlanOutcome> outcomes;
  std::vector<InlineDecision> decisions;  // best first
  std::uint64_t candidates = 0;
  std::uint64_t examined = 0;
  std::uint8_t status = 255;
};

// A site of one caller: (block position, instruction position).
using SitePosition = std::pair<std::uint64_t, std::uint64_t>;

}  // namespace cc_core::inline_policy
