// Operand questions of the allocator (see operands.hpp).
#include "backend/vmir_regalloc/operands.hpp"

namespace cc_core::vmir_regalloc {

namespace op = vmir::op;

// An absent operand and a form not listed here both give nullopt; for Indexed only the base is
// reported.
std::optional<VReg> constrained_reg(const std::optional<VmOperand>& o) {
  if (!o) return std::nullopt;
  if (auto* r = o->as<op::Reg>()) return r->reg;
  if (auto* r = o->as<op::Ind>()) return r->base;
  if (auto* r = o->as<op::PostInc>()) return r->base;
  if (auto* r = o->as<op::PreDec>()) return r->base;
  if (auto* r = o->as<op::Disp>()) return r->base;
  if (auto* r = o->as<op::Indexed>()) return r->base;
  return std::nullopt;
}

// PostInc and PreDec are left out because they change their base register.
std::optional<std::pair<VReg, std::int32_t>> base_displacement(const std::optional<VmOperand>& o) {
  if (!o) return std::nullopt;
  if (auto* r = o->as<op::Ind>()) return std::pair{r->base, std::int32_t{0}};
  if (auto* r = o->as<op::Disp>()) return std::pair{r->base, std::int32_t{r->disp}};
  return std::nullopt;
}

// Relies on the caller having tested the kind. A word move leaves the upper half of a data
// register as it was, so it counts as a copy only when neither register is in full_width.
bool is_register_copy_move(const VmInstr& in, const VRegSet& full_width) {
  if (in.reads_dst) return false;
  auto s = plain_reg(in.src), d = plain_reg(in.dst);
  if (!s || !d) return false;
  return in.size == vmir::Size::Long || (!full_width.contains(*s) && !full_width.contains(*d));
}

// The reference points into the instruction and must not outlive it.
const std::optional<VmOperand>& slot_operand(const VmInstr& in, vmir::OperandSlot slot) {
  return slot == vmir::OperandSlot::Src ? in.src : in.dst;
}

}  // namespace cc_core::vmir_regalloc
