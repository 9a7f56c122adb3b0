// The allocator's view of the machine-IR liveness: the registers live after
// each instruction, and the liveness of a rewritten function in which the
// result and argument registers D0, D1, A0 and A1 count as live where a
// block leaves the function.
#pragma once

#include "backend/vmir_regalloc/regalloc.hpp"

namespace cc_core::vmir_regalloc {

std::size_t live_records(const vmir::VmLiveness& live, std::size_t block);
const VRegSet& live_after_of(const vmir::VmLiveness& live, std::size_t block, std::size_t instr);
vmir::VmLiveness exit_live_liveness(const VmFunction& fn);

}  // namespace cc_core::vmir_regalloc
