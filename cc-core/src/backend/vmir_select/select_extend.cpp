// Widening of byte and word values to 32 bits. A data register always holds
// 32 bits while the IR has 8- and 16-bit types; a narrow value's register is
// guaranteed only in its low byte or word, so a selector that needs all 32
// bits extends in place (`emit_extend`) or copies into a fresh register and
// extends there (`move_and_extend`). The 68000 has no extb.l, so a signed
// byte takes ext.w then ext.l there.
#include "backend/vmir_select/selectors.hpp"

namespace cc_core::vmir_select {

void emit_extend(InstrList& out, IrType t, const VmOperand& r, std::uint8_t cpu) {
  switch (t) {
    case IrType::I8:
      if (cpu == 0) {
        out.push_back(ins(InstrKind::Ext, Size::Word, std::nullopt, r));
        out.push_back(ins(InstrKind::Ext, Size::Long, std::nullopt, r));
      } else {
        out.push_back(ins(InstrKind::Ext, Size::Byte, std::nullopt, r));
      }
      break;
    case IrType::I16: out.push_back(ins(InstrKind::Ext, Size::Long, std::nullopt, r)); break;
    case IrType::U8: out.push_back(ins(InstrKind::And, Size::Long, imm(0xff), r)); break;
    case IrType::U16: out.push_back(ins(InstrKind::And, Size::Long, imm(0xffff), r)); break;
    default: break;
  }
}

Selected move_and_extend(const VmOperand& src, IrType t, VRegCounter& counter, std::uint8_t cpu) {
  VmOperand s = src;
  if (auto v = src.as_imm()) s = imm(fit_constant(*v, int_size(t), is_signed(t)));
  Selected r{{}, fresh_d(counter), std::nullopt};
  r.list.push_back(ins(InstrKind::Move, int_size(t), s, reg_op(r.reg)));
  emit_extend(r.list, t, reg_op(r.reg), cpu);
  return r;
}

}  // namespace cc_core::vmir_select
