// The flow simulation proof: the new generated code of a function walks
// its control flow in step with the old one (chains of jumps merged), each
// pair of blocks making the same calls, ending on the same terminator and
// the new one costing no more cycles.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "backend/codegen/measurement.hpp"

namespace cc_core::inline_policy {

struct MergedBlockWork {
  codegen::CostValue serial_cycles;
  std::vector<codegen::AllocatedCallWork> calls;
  IrTerminator term;
};

bool same_call_targets(const std::vector<codegen::AllocatedCallWork>& a,
                       const std::vector<codegen::AllocatedCallWork>& b);
// The work of the chain of `jmp` blocks from `start`; none when a block is
// missing or unusable or the budget runs out.
std::optional<MergedBlockWork> merged_block_work(const codegen::AllocatedFlowWork& flow,
                                                 BlockId start, std::uint64_t& budget);
bool simulates_flow(const codegen::AllocatedFlowWork& old_flow,
                    const codegen::AllocatedFlowWork& new_flow, std::uint64_t budget);

}  // namespace cc_core::inline_policy
