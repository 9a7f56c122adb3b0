// The allocator's view of the machine-IR liveness: the registers live after
// each instruction.
#pragma once

#include "backend/vmir_regalloc/regalloc.hpp"

namespace cc_core::vmir_regalloc {

std::size_t live_records(const vmir::VmLiveness& live, std::size_t block);
const VRegSet& live_after_of(const vmir::VmLiveness& live, std::size_t block, std::size_t instr);
// The handle on that set: equal handles name one set, and its members can
// be read without building it.
const vmir::LiveSet& live_after_handle(const vmir::VmLiveness& live, std::size_t block, std::size_t instr);

// The full-width registers as far as telling register copies apart needs
// them: a move of long size is a copy whatever its registers, so without a
// shorter move the set is never consulted and is not gathered.
VRegSet full_width_for_copies(const VmFunction& fn);

}  // namespace cc_core::vmir_regalloc
