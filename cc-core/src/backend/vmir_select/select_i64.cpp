// 64-bit integer arithmetic on register pairs (high word, low word). Add and
// subtract run a carry chain through addx/subx, the logic operators work
// word by word and compute only the half a reader needs; multiplication,
// division, remainder and variable shifts call the runtime's helpers, whose
// register interface is fixed: operands in d2:d3 and d0:d1 (a shifted value
// in d0:d1 with its count in d2), the result in d0:d1.
#include "backend/vmir_select/selectors.hpp"

namespace cc_core::vmir_select {

bool emit_word_binop(InstrList& l, IrBinOp op, const VmOperand& a, const VmOperand& b, VReg d) {
  InstrKind k;
  switch (op) {
    case IrBinOp::Add: k = InstrKind::Add; break;
    case IrBinOp::Sub: k = InstrKind::Sub; break;
    case IrBinOp::And: k = InstrKind::And; break;
    case IrBinOp::Or: k = InstrKind::Or; break;
    case IrBinOp::Xor: k = InstrKind::Eor; break;
    default: return false;
  }
  if (auto c = b.as_imm()) {
    if ((op == IrBinOp::And && *c == 0) || (op == IrBinOp::Or && *c == -1)) {
      move_l(l, imm(*c), reg_op(d));
      return true;
    }
    if ((op == IrBinOp::And && *c == -1) || ((op == IrBinOp::Or || op == IrBinOp::Xor) && *c == 0)) {
      move_l(l, a, reg_op(d));
      return true;
    }
  }
  move_l(l, a, reg_op(d));
  l.push_back(ins(k, Size::Long, b, reg_op(d)));
  return true;
}

SelResult select_i64_add_logic(IrBinOp op, const IrOperand& lhs, const IrOperand& rhs,
                               const PairRegs& pairs, VRegCounter& counter, bool high_needed,
                               bool low_needed) {
  auto l = pair_operands(lhs, pairs);
  auto r = pair_operands(rhs, pairs);
  if (!l || !r) return std::nullopt;
  bool logic = op == IrBinOp::And || op == IrBinOp::Or || op == IrBinOp::Xor;
  // A value with neither half marked is computed whole: only a known
  // reader of one half lets the other go.
  if (logic && low_needed != high_needed) {
    VReg v = fresh_d(counter);
    Selected s{{}, v, v};
    if (!low_needed) emit_word_binop(s.list, op, l->first, r->first, v);
    else emit_word_binop(s.list, op, l->second, r->second, v);
    return s;
  }
  VReg h = fresh_d(counter), lo = fresh_d(counter);
  Selected s{{}, h, lo};
  if (logic) {
    emit_word_binop(s.list, op, l->second, r->second, lo);
    emit_word_binop(s.list, op, l->first, r->first, h);
    return s;
  }
  if (op != IrBinOp::Add && op != IrBinOp::Sub) return std::nullopt;
  bool add = op == IrBinOp::Add;
  move_l(s.list, l->second, reg_op(lo));
  move_l(s.list, l->first, reg_op(h));
  s.list.push_back(ins(add ? InstrKind::Add : InstrKind::Sub, Size::Long, r->second, reg_op(lo)));
  VmOperand hi_src = r->first;
  if (rhs.is_const()) {
    VReg t = fresh_d(counter);
    move_l(s.list, r->first, reg_op(t));
    hi_src = reg_op(t);
  }
  s.list.push_back(ins(add ? InstrKind::Addx : InstrKind::Subx, Size::Long, hi_src, reg_op(h)));
  return s;
}

SelResult emit_i64_binop(IrBinOp op, IrType t, const IrOperand& lhs, const IrOperand& rhs,
                         const PairRegs& pairs, VRegCounter& counter) {
  bool sign = t == IrType::I64;
  const char* name = nullptr;
  switch (op) {
    case IrBinOp::Mul: name = "___muldi3"; break;
    case IrBinOp::Div: name = sign ? "___divdi3" : "___udivdi3"; break;
    case IrBinOp::Rem: name = sign ? "___moddi3" : "___umoddi3"; break;
    case IrBinOp::MulHiU: name = "___umulhi64"; break;
    default: return std::nullopt;
  }
  return pair_helper_call(name, lhs, rhs, pairs, counter, 0xf);
}

SelResult select_i64_shift(IrBinOp op, IrType t, const IrOperand& lhs, const IrOperand& count,
                           const PairRegs& pairs, const ValueRegs& regs, VRegCounter& counter,
                           bool inline_shift) {
  const char* name = nullptr;
  if (op == IrBinOp::Shl) name = inline_shift ? "__ashldi3_inline" : "___ashldi3";
  else if (op == IrBinOp::Shr && t == IrType::I64) name = inline_shift ? "__ashrdi3_inline" : "___ashrdi3";
  else if (op == IrBinOp::Shr) name = inline_shift ? "__lshrdi3_inline" : "___lshrdi3";
  else return std::nullopt;
  auto v = pair_operands(lhs, pairs);
  if (!v) return std::nullopt;
  auto c = value_operand(count, regs);
  // A 64-bit count keeps its own type: its low word is the count.
  if (!c && count.is_value())
    if (auto p = pairs.find(count.id()); p != pairs.end()) c = reg_op(p->second.second);
  if (!c) return std::nullopt;
  InstrList list;
  move_l(list, v->first, reg_op(phys_d(0)));
  move_l(list, v->second, reg_op(phys_d(1)));
  move_l(list, *c, reg_op(phys_d(2)));
  list.push_back(helper_call(name, 0x7, inline_shift ? 0xf : 0x7));
  return copy_result_pair(std::move(list), counter);
}

std::optional<DivRem64> select_i64_divmod(IrType t, const IrOperand& lhs, const IrOperand& rhs,
                                          const PairRegs& pairs, VRegCounter& counter) {
  auto l = pair_operands(lhs, pairs);
  auto r = pair_operands(rhs, pairs);
  if (!l || !r) return std::nullopt;
  DivRem64 out;
  move_l(out.list, l->first, reg_op(phys_d(2)));
  move_l(out.list, l->second, reg_op(phys_d(3)));
  move_l(out.list, r->first, reg_op(phys_d(0)));
  move_l(out.list, r->second, reg_op(phys_d(1)));
  out.list.push_back(helper_call(t == IrType::I64 ? "___divmoddi4" : "___udivmoddi4", 0xf, 0xf));
  VReg qh = fresh_d(counter), ql = fresh_d(counter), rh = fresh_d(counter), rl = fresh_d(counter);
  move_l(out.list, reg_op(phys_d(0)), reg_op(qh));
  move_l(out.list, reg_op(phys_d(1)), reg_op(ql));
  move_l(out.list, reg_op(phys_d(2)), reg_op(rh));
  move_l(out.list, reg_op(phys_d(3)), reg_op(rl));
  out.quotient = {qh, ql};
  out.remainder = {rh, rl};
  return out;
}

}  // namespace cc_core::vmir_select
