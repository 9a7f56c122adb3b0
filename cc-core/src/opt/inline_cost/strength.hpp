// Strength allocation: the back end judges the value part of loop strength
// reduction for the functions the cost-model inliner changed. A function
// whose allocation got worse (more spills, a larger frame, more saved float
// registers) while none of its blocks got faster and one got slower is
// taken back.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "cc-core/context.hpp"
#include "opt/inline_cost/cost_record.hpp"

namespace cc_core::inline_cost {

struct FunctionAllocation {
  std::string name;
  AllocationCost allocation;
  std::optional<codegen::BlockWorks> block_works;
};

// One entry per defined function, in module order, or the measurement
// failure.
base::Result<std::vector<FunctionAllocation>, std::uint8_t> allocate_strength(
    const IrModule& m, const CompileOptions& o, const CcContext& ctx);

// The functions that got worse from `before` to `after`, in the order of
// `after`; the failure when the lists do not match or one spilled all.
base::Result<std::vector<std::string>, std::uint8_t> compare_strength_allocations(
    const std::vector<FunctionAllocation>& before, const std::vector<FunctionAllocation>& after);

// Takes back the value part for the policy functions it made worse, or for
// every policy function when that cannot be settled; `input` is the module
// before the value part (and is consumed).
void settle_strength_allocation(IrModule& m, IrModule input, const HashSet<std::string>& policy,
                                const CompileOptions& o, const CcContext& ctx);

}  // namespace cc_core::inline_cost
