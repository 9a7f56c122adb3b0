// The group-inline trial: several call sites of one caller inlined at once
// on a copy of the caller, the caller cleaned up and measured before and
// after, unreferenced statics pruned.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "opt/inline_cost/cost_record.hpp"
#include "opt/inline_cost/inline_trial.hpp"
#include "opt/inline_cost/resolve.hpp"
#include "opt/inline_cost/trial_module.hpp"

namespace cc_core::inline_cost {

struct InlinedCallee {
  std::string name;
  bool survives = false;  // the trial module still has it after pruning
};

struct GroupInlineTrial {
  FunctionShape caller_before;
  FunctionShape caller_after;
  IrFunction trial_caller;
  TrialModule changes;  // against the module it was made on
  std::vector<InlinedCallee> inlined_callees;  // in site order
};

// `sites` are (block position, instruction position) pairs of the caller;
// the module is changed meanwhile and restored, `facts` as for the site
// inline.
std::variant<GroupInlineTrial, TrialRefusal> evaluate_group_inline(
    IrModule& m, std::size_t caller, std::vector<std::pair<std::uint64_t, std::uint64_t>> sites,
    const CompileOptions& o, std::uint64_t size_limit, std::uint64_t repeat_limit,
    const ModuleFacts* facts = nullptr);

}  // namespace cc_core::inline_cost
