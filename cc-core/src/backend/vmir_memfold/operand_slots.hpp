// The virtual-register keys that operands read, in operand order: what the
// repeated-load folding compares before it reuses a loaded value.
#pragma once

#include <span>
#include <vector>

#include "backend/vmir/vmir.hpp"

namespace cc_core::vmir_memfold {

// For each operand in order: a register gives its key, a register-based
// memory form its base, an indexed form its base and then its index; a
// machine operand gives none.
std::vector<vmir::VReg> operand_register_slots(std::span<const vmir::VmOperand> operands);

}  // namespace cc_core::vmir_memfold
