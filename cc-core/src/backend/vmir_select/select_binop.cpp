// Integer binary operators of at most 32 bits and pointers: the routing by
// operator, and the two-address form (move the first operand into a fresh
// data register, then operate with the second) that add, sub, and, or, eor
// and a multiplication by 2 to 256 share. Constants become immediates fitted
// to the operation size; moveq, addq and subq are left to later steps.
// and, or and eor cannot take an address register as source, so such a
// source is copied into a data register first.
#include "backend/vmir_select/selectors.hpp"

namespace cc_core::vmir_select {

namespace {

// 2^k for k in 1..8, else nothing.
std::optional<std::uint32_t> small_pow2_shift(const IrOperand& o) {
  if (!o.is_const()) return std::nullopt;
  std::int64_t c = o.constant();
  for (std::uint32_t k = 1; k <= 8; ++k)
    if (c == (std::int64_t{1} << k)) return k;
  return std::nullopt;
}

std::optional<VmOperand> fitted_operand(const IrOperand& o, IrType t, const ValueRegs& regs) {
  if (o.is_const()) return imm(fit_constant(o.constant(), int_size(t), is_signed(t)));
  return value_operand(o, regs);
}

bool in_addr_reg(const IrOperand& o, const ValueRegs& regs) {
  auto r = value_register(o, regs);
  return r && r->is_virtual() && r->reg_class() == RegClass::Addr;
}

SelResult two_address(InstrKind k, IrType t, const IrOperand& first, const IrOperand& source,
                      const ValueRegs& regs, VRegCounter& counter, VReg d) {
  Selected r{{}, d, std::nullopt};
  r.list.reserve(2);
  Size z = int_size(t);
  auto s = fitted_operand(source, t, regs);
  if (!s) return std::nullopt;
  bool logic = k == InstrKind::And || k == InstrKind::Or || k == InstrKind::Eor;
  if (logic && s->as_reg() && is_addr_reg(*s->as_reg())) {
    VReg tmp = fresh_d(counter);
    r.list.push_back(ins(InstrKind::Move, z, *s, reg_op(tmp)));
    s = reg_op(tmp);
  }
  auto f = fitted_operand(first, t, regs);
  if (!f) return std::nullopt;
  r.list.push_back(ins(InstrKind::Move, z, *f, reg_op(d)));
  r.list.push_back(ins(k, z, *s, reg_op(d)));
  return r;
}

SelResult mul_by_pow2(IrType t, const IrOperand& lhs, const IrOperand& rhs, const ValueRegs& regs,
                      VReg d) {
  const IrOperand* f = nullptr;
  std::uint32_t k = 0;
  if (auto kr = small_pow2_shift(rhs)) {
    f = &lhs;
    k = *kr;
  } else if (auto kl = small_pow2_shift(lhs)) {
    f = &rhs;
    k = *kl;
  } else {
    if (!lhs.is_const() && !rhs.is_const()) set_bailout_reason("binop-mul-nonconst");
    return std::nullopt;
  }
  auto fo = value_operand(*f, regs);
  if (!fo) return std::nullopt;
  // A narrow product keeps only its low bits, which a shift of that size
  // gives as well.
  const Size z = is_narrow(t) ? int_size(t) : Size::Long;
  Selected r{{}, d, std::nullopt};
  r.list.push_back(ins(InstrKind::Move, z, *fo, reg_op(d)));
  r.list.push_back(ins(InstrKind::Lsl, z, imm(static_cast<std::int32_t>(k)), reg_op(d)));
  return r;
}

}  // namespace

SelResult select_integer_binop(const BinopArgs& a) {
  if (a.op == IrBinOp::Div || a.op == IrBinOp::Rem) return select_integer_divide(a);
  if (a.op == IrBinOp::Mul && !small_pow2_shift(a.rhs) && !small_pow2_shift(a.lhs))
    return select_integer_multiply(a);

  set_bailout_reason("binop-operand-unmapped");
  VReg d = fresh_d(a.counter);
  switch (a.op) {
    case IrBinOp::Add: {
      bool swap = in_addr_reg(a.lhs, a.regs) && !in_addr_reg(a.rhs, a.regs);
      return swap ? two_address(InstrKind::Add, a.ty, a.rhs, a.lhs, a.regs, a.counter, d)
                  : two_address(InstrKind::Add, a.ty, a.lhs, a.rhs, a.regs, a.counter, d);
    }
    case IrBinOp::Sub: return two_address(InstrKind::Sub, a.ty, a.lhs, a.rhs, a.regs, a.counter, d);
    case IrBinOp::And: return two_address(InstrKind::And, a.ty, a.lhs, a.rhs, a.regs, a.counter, d);
    case IrBinOp::Or: return two_address(InstrKind::Or, a.ty, a.lhs, a.rhs, a.regs, a.counter, d);
    case IrBinOp::Xor: return two_address(InstrKind::Eor, a.ty, a.lhs, a.rhs, a.regs, a.counter, d);
    case IrBinOp::Mul: return mul_by_pow2(a.ty, a.lhs, a.rhs, a.regs, d);
    case IrBinOp::Shl:
    case IrBinOp::Shr: return select_integer_shift(a, d);
    default: set_bailout_reason("binop-other-op"); return std::nullopt;
  }
}

}  // namespace cc_core::vmir_select
