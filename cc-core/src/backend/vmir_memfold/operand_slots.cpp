#include "backend/vmir_memfold/operand_slots.hpp"

namespace cc_core::vmir_memfold {

std::vector<vmir::VReg> operand_register_slots(std::span<const vmir::VmOperand> operands) {
  std::vector<vmir::VReg> out;
  for (const vmir::VmOperand& o : operands) vmir::for_each_operand_reg(o, [&](vmir::VReg r) { out.push_back(r); });
  return out;
}

}  // namespace cc_core::vmir_memfold
