// The allocator's view of the machine-IR liveness: the registers live after
// each instruction.
#pragma once

#include "backend/vmir_regalloc/regalloc.hpp"

namespace cc_core::vmir_regalloc {

std::size_t live_records(const vmir::VmLiveness& live, std::size_t block);
const VRegSet& live_after_of(const vmir::VmLiveness& live, std::size_t block, std::size_t instr);

}  // namespace cc_core::vmir_regalloc
