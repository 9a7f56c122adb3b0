// Floating-point arithmetic and comparisons. With a 68881/68882 or the
// 68040/68060 FPU a value lives in a float register and each operation is
// one FPU instruction; in software floating point an F32 is its IEEE bits in
// a data register and an F64 (or F80, which is a double there) a register
// pair, and the operations call the runtime's soft-float routines. A few
// comparisons work on the bit patterns directly: a test against a value
// known to be ±0.0, and a value compared with itself (false only for NaN).
#include <fmt/format.h>

#include "backend/vmir_select/selectors.hpp"

namespace cc_core::vmir_select {

namespace {

using vmir::CondCode;

// Register masks with bit n for dn: two data registers carry a pair of F32 arguments, four carry a
// pair of doubles.
constexpr RegSet kD0D1 = 0x3, kD0D3 = 0xf;


std::optional<VmOperand> single_word(const IrOperand& o, const ValueRegs& regs) {
  return value_operand(o, regs);
}

// The arguments of a soft-float routine: d0 (and d1) for the left operand,
// d1 (or d2:d3) for the right.
std::optional<InstrList> load_soft_operands(IrType t, const IrOperand& lhs, const IrOperand& rhs,
                                            const ValueRegs& regs, const PairRegs& pairs) {
  InstrList l;
  if (t == IrType::F32) {
    auto a = single_word(lhs, regs), b = single_word(rhs, regs);
    if (!a || !b) return std::nullopt;
    move_l(l, *a, reg_op(phys_d(0)));
    move_l(l, *b, reg_op(phys_d(1)));
    return l;
  }
  // The first of a pair is the high word, with the sign and exponent; the second is the low word.
  auto a = pair_operands(lhs, pairs), b = pair_operands(rhs, pairs);
  if (!a || !b) return std::nullopt;
  move_l(l, a->first, reg_op(phys_d(0)));
  move_l(l, a->second, reg_op(phys_d(1)));
  move_l(l, b->first, reg_op(phys_d(2)));
  move_l(l, b->second, reg_op(phys_d(3)));
  return l;
}

// Looks the operand up among the values known to be zero. The recorded type must equal t, so a
// zero recorded as F32 does not count in an F64 comparison. An operand that is not a value is
// never a match here.
bool counts_as_zero(const IrOperand& o, IrType t, const FloatZeros& zeros) {
  if (!o.is_value()) return false;
  auto it = zeros.find(o.id());
  return it != zeros.end() && it->second == t;
}

// The operand tested against zero, and whether the zero stands on the right.
std::optional<std::pair<IrOperand, bool>> zero_compared(const IrOperand& lhs, const IrOperand& rhs,
                                                        IrType t, const FloatZeros& zeros) {
  // The right side is tried first, so when both sides are known zeros the left one is the operand
  // tested.
  if (counts_as_zero(rhs, t, zeros)) return std::pair{lhs, true};
  if (counts_as_zero(lhs, t, zeros)) return std::pair{rhs, false};
  return std::nullopt;
}

// The bit pattern of o as one word for F32, with an empty second part, or as high and low words
// for the other types.
std::optional<std::pair<VmOperand, std::optional<VmOperand>>> halves(const IrOperand& o, IrType t,
                                                                     const ValueRegs& regs,
                                                                     const PairRegs& pairs) {
  if (t == IrType::F32) {
    auto w = single_word(o, regs);
    if (!w) return std::nullopt;
    return std::pair{*w, std::optional<VmOperand>{}};
  }
  auto p = pair_operands(o, pairs);
  if (!p) return std::nullopt;
  return std::pair{p->first, std::optional<VmOperand>{p->second}};
}

// Turns the condition codes left by the last instruction of l into 0 or 1. Nothing that changes
// the flags may come between that instruction and the scc. A true scc writes 0xff to the low byte
// alone, so the mask with 1 also clears the other 24 bits.
Selected set_from(InstrList l, std::string_view mnemonic, VRegCounter& counter) {
  Selected r{std::move(l), fresh_d(counter), std::nullopt};
  emit_scc(r.list, mnemonic, r.reg);
  r.list.push_back(ins(InstrKind::And, Size::Long, imm(1), reg_op(r.reg)));
  return r;
}

std::string_view cond_letters(CondCode c) {
  // The table follows the 68000's four-bit condition encoding, so CondCode must be numbered the
  // same way: 6 gives "ne", 15 gives "le".
  constexpr std::string_view kNames[] = {"t", "f", "hi", "ls", "cc", "cs", "ne", "eq",
                                         "vc", "vs", "pl", "mi", "ge", "lt", "gt", "le"};
  return kNames[static_cast<int>(c) & 15];
}

}  // namespace

VmInstr emit_soft_float_call(std::string name, RegSet uses, IrBinOp op, IrType t,
                             const IrOperand& lhs, const IrOperand& rhs) {
  // The wider mask adds d2 and d3, which carry the right operand of a double operation.
  VmInstr i = helper_call(std::move(name), uses, t == IrType::F32 ? 0x303 : 0x30f);
  std::optional<vmir::SoftFloat::Op> k;
  switch (op) {
    case IrBinOp::Add: k = vmir::SoftFloat::Op::Add; break;
    case IrBinOp::Sub: k = vmir::SoftFloat::Op::Sub; break;
    case IrBinOp::Mul: k = vmir::SoftFloat::Op::Mul; break;
    case IrBinOp::Div: k = vmir::SoftFloat::Op::Div; break;
    default:
      if (is_comparison(op)) k = vmir::SoftFloat::Op::Compare;
  }
  // The note records the operation with its IR operands. It is attached for F32 and F64; an F80
  // operation makes the same call without it, as does an operator outside the switch that is no
  // comparison.
  if (k && (t == IrType::F32 || t == IrType::F64)) i.soft_float = vmir::SoftFloat{vmir::SoftFloat::Origin::SoftFloat, *k, t, lhs, rhs};
  return i;
}

SelResult select_float_binop(IrBinOp op, IrType t, const IrOperand& lhs, const IrOperand& rhs,
                             const ValueRegs& regs, const PairRegs& pairs, VRegCounter& counter,
                             std::uint8_t fpu) {
  if (op != IrBinOp::Add && op != IrBinOp::Sub && op != IrBinOp::Mul && op != IrBinOp::Div)
    return std::nullopt;
  if (!is_float(t)) return std::nullopt;
  // An fpu of 2 or more means hardware. The left operand is copied to a fresh register because the
  // operation overwrites its destination, and that order matters for subtraction and division.
  if (fpu >= 2) {
    VReg f = fresh(counter, RegClass::Float);
    auto a = value_operand(lhs, regs), b = value_operand(rhs, regs);
    if (!a || !b) return std::nullopt;
    // This table and the two name tables below are indexed by the operator's value, so Add, Sub,
    // Mul and Div must stay 0 to 3 in this order. The check at the top keeps other operators out.
    constexpr InstrKind kKinds[] = {InstrKind::Add, InstrKind::Sub, InstrKind::Muls, InstrKind::Divs};
    Selected r{{}, f, std::nullopt};
    r.list.push_back(ins(InstrKind::Move, std::nullopt, *a, reg_op(f)));
    r.list.push_back(ins(kKinds[static_cast<int>(op)], std::nullopt, *b, reg_op(f)));
    return r;
  }
  constexpr const char* kSingle[] = {"__addsf3", "__subsf3", "__mulsf3", "__divsf3"};
  constexpr const char* kDouble[] = {"__adddf3", "__subdf3", "__muldf3", "__divdf3"};
  auto idx = static_cast<std::size_t>(op);
  auto l = load_soft_operands(t, lhs, rhs, regs, pairs);
  if (!l) return std::nullopt;
  if (t == IrType::F32) {
    l->push_back(emit_soft_float_call(kSingle[idx], kD0D1, op, t, lhs, rhs));
    Selected r{std::move(*l), {}, std::nullopt};
    r.reg = copy_d0_to_new_vreg(r.list, counter);
    return r;
  }
  // F80 takes this path too, since it is a double in software.
  l->push_back(emit_soft_float_call(kDouble[idx], kD0D3, op, t, lhs, rhs));
  return copy_result_pair(std::move(*l), counter);
}

// The result is the Z flag: set when x is +0.0 or -0.0. The caller must use the flags at once, as
// no register is named as the result.
std::optional<InstrList> select_float_eq_zero(IrBinOp op, IrType t, const IrOperand& lhs,
                                              const IrOperand& rhs, const FloatZeros& zeros,
                                              const ValueRegs& regs, const PairRegs& pairs,
                                              VRegCounter& counter) {
  if ((op != IrBinOp::CmpEq && op != IrBinOp::CmpNe) || (t != IrType::F32 && t != IrType::F64))
    return std::nullopt;
  auto z = zero_compared(lhs, rhs, t, zeros);
  if (!z) return std::nullopt;
  auto x = halves(z->first, t, regs, pairs);
  if (!x) return std::nullopt;
  InstrList l;
  VReg tr = fresh_d(counter);
  move_l(l, x->first, reg_op(tr));
  // Doubling shifts the sign bit out, so 0x80000000 (-0.0) becomes 0 like +0.0, while a NaN stays
  // nonzero. For F64 the or brings in the low word, so that a tiny value with a zero high word is
  // not taken for zero.
  l.push_back(ins(InstrKind::Add, Size::Long, reg_op(tr), reg_op(tr)));
  if (x->second) l.push_back(ins(InstrKind::Or, Size::Long, *x->second, reg_op(tr)));
  return l;
}

// Tests x < 0 or x > 0 with one integer range check on the bit pattern and returns the condition
// that holds when the test is true. Both zeros and NaNs must fall outside the range.
std::optional<std::pair<InstrList, CondCode>> select_float_sign_test(
    IrBinOp op, IrType t, const IrOperand& lhs, const IrOperand& rhs, const FloatZeros& zeros,
    const ValueRegs& regs, const PairRegs& pairs, VRegCounter& counter) {
  if ((op != IrBinOp::CmpLt && op != IrBinOp::CmpGt) || (t != IrType::F32 && t != IrType::F64))
    return std::nullopt;
  auto z = zero_compared(lhs, rhs, t, zeros);
  if (!z) return std::nullopt;
  // 0 > x means the same as x < 0, so the side of the zero flips the direction.
  bool negative = (op == IrBinOp::CmpLt) == z->second;  // x < 0
  InstrList l;
  if (t == IrType::F32) {
    auto x = single_word(z->first, regs);
    if (!x) return std::nullopt;
    VReg tr = fresh_d(counter);
    move_l(l, *x, reg_op(tr));
    // Subtracting 1 moves zero out of the range. Negative numbers from 0x80000001 to 0xff800000
    // (-infinity) become 0x80000000 to 0xff7fffff, the lowest signed values, hence Le. -0.0 wraps
    // to 0x7fffffff and fails. Positive numbers 1 to 0x7f800000 become 0 to 0x7f7fffff, hence the
    // unsigned Ls; +0.0 wraps to 0xffffffff and fails.
    l.push_back(ins(InstrKind::Subq, Size::Long, imm(1), reg_op(tr)));
    l.push_back(ins(InstrKind::Cmpi, Size::Long,
                    imm(static_cast<std::int32_t>(negative ? 0xff7fffffu : 0x7f7fffffu)), reg_op(tr)));
    return std::pair{std::move(l), negative ? CondCode::Le : CondCode::Ls};
  }
  // Negating all 64 bits lets the high word alone decide. -infinity, 0xfff00000:00000000, becomes
  // 0x00100000:00000000 and passes the signed Ge; the first NaN above it becomes
  // 0x000fffff:ffffffff and fails. For x > 0, +infinity becomes 0x80100000:00000000 and passes the
  // unsigned Cc, while -0.0 stays 0x80000000:00000000 and fails.
  auto n = select_neg_not64(true, z->first, pairs, counter);
  if (!n) return std::nullopt;
  l = std::move(n->list);
  l.push_back(ins(InstrKind::Cmpi, Size::Long,
                  imm(static_cast<std::int32_t>(negative ? 0x00100000u : 0x80100000u)), reg_op(n->reg)));
  return std::pair{std::move(l), negative ? CondCode::Ge : CondCode::Cc};
}

// Leaves flags for which "hi" means that x is a NaN and "ls" that it is not.
std::optional<InstrList> select_float_self_compare(IrBinOp op, IrType t, const IrOperand& lhs,
                                                   const IrOperand& rhs, const ValueRegs& regs,
                                                   const PairRegs& pairs, VRegCounter& counter) {
  if (op != IrBinOp::CmpEq && op != IrBinOp::CmpNe && op != IrBinOp::CmpLe && op != IrBinOp::CmpGe)
    return std::nullopt;
  if ((t != IrType::F32 && t != IrType::F64) || !(lhs == rhs)) return std::nullopt;
  VReg tr = fresh_d(counter);
  auto x = halves(lhs, t, regs, pairs);
  if (!x) return std::nullopt;
  InstrList l;
  move_l(l, x->first, reg_op(tr));
  // With the sign shifted out, infinity is 0xff000000 for F32 and its high word is 0xffe00000 for
  // F64. A larger unsigned value is a NaN.
  l.push_back(ins(InstrKind::Add, Size::Long, reg_op(tr), reg_op(tr)));
  l.push_back(ins(InstrKind::Cmpi, Size::Long,
                  imm(static_cast<std::int32_t>(t == IrType::F32 ? 0xff000000u : 0xffe00000u)), reg_op(tr)));
  if (t == IrType::F64) {
    std::string label = fmt::format(".Lself_ordered{}", next_label_number());
    // When the high words differ, the flags of cmpi already decide and must survive the jump. When
    // they are equal, the low word tells infinity (zero) from a NaN (nonzero): tst.l clears carry,
    // so "hi" then means nonzero.
    l.push_back(branch_line("bne.s " + label, CondCode::Ne));
    VmOperand low = *x->second;
    // tst.l takes no immediate on the 68000, so a constant low word goes through a register.
    if (low.as_imm()) {
      VReg u = fresh_d(counter);
      move_l(l, low, reg_op(u));
      low = reg_op(u);
    }
    l.push_back(ins(InstrKind::Tst, Size::Long, std::nullopt, low));
    l.push_back(label_def(label));
  }
  return l;
}

SelResult select_set_condition(IrBinOp op, IrType t, const IrOperand& lhs, const IrOperand& rhs,
                               const ValueRegs& regs, const PairRegs& pairs, const FloatZeros& zeros,
                               VRegCounter& counter, std::uint8_t fpu) {
  if (!is_float(t) || !is_comparison(op)) return std::nullopt;
  // The bit-pattern forms are tried from the most specific on, and the library call is what
  // remains. F80 goes straight to the call, since those forms accept F32 and F64 alone.
  if (fpu < 2) {
    if (auto l = select_float_eq_zero(op, t, lhs, rhs, zeros, regs, pairs, counter))
      return set_from(std::move(*l), op == IrBinOp::CmpEq ? "seq" : "sne", counter);
    if (auto s = select_float_sign_test(op, t, lhs, rhs, zeros, regs, pairs, counter))
      return set_from(std::move(s->first), fmt::format("s{}", cond_letters(s->second)), counter);
    // x < x and x > x are false even for a NaN, so the result is a constant 0.
    if ((t == IrType::F32 || t == IrType::F64) && (op == IrBinOp::CmpLt || op == IrBinOp::CmpGt) &&
        lhs == rhs) {
      Selected r{{}, fresh_d(counter), std::nullopt};
      r.list.push_back(ins(InstrKind::Moveq, std::nullopt, imm(0), reg_op(r.reg)));
      return r;
    }
    if (auto l = select_float_self_compare(op, t, lhs, rhs, regs, pairs, counter))
      return set_from(std::move(*l), op == IrBinOp::CmpNe ? "shi" : "sls", counter);
    auto l = load_soft_operands(t, lhs, rhs, regs, pairs);
    if (!l) return std::nullopt;
    bool single = t == IrType::F32;
    l->push_back(emit_soft_float_call(single ? "__cmpsf2" : "__cmpdf2", single ? kD0D1 : kD0D3, op, t, lhs, rhs));
    // d1 is folded into d0 before the signed test against zero. With or, a nonzero d1 rules out
    // equality, and a d1 of 1 turns a d0 of 0 into 1, which fails <= as well. With the
    // subtraction, a positive d1 pulls a d0 of 0 below zero, so >= fails. < and > look at d0
    // alone.
    if (op == IrBinOp::CmpEq || op == IrBinOp::CmpNe || op == IrBinOp::CmpLe)
      l->push_back(ins(InstrKind::Or, Size::Long, reg_op(phys_d(1)), reg_op(phys_d(0))));
    else if (op == IrBinOp::CmpGe)
      l->push_back(ins(InstrKind::Sub, Size::Long, reg_op(phys_d(1)), reg_op(phys_d(0))));
    VReg n = copy_d0_to_new_vreg(*l, counter);
    l->push_back(ins(InstrKind::Tst, Size::Long, std::nullopt, reg_op(n)));
    return set_from(std::move(*l), scc_mnemonic(op, true), counter);
  }
  auto a = value_operand(lhs, regs), b = value_operand(rhs, regs);
  if (!a || !b) return std::nullopt;
  Selected r;
  VReg f;
  // A compare leaves its destination unchanged, so a left operand already in a virtual float
  // register is used without a copy.
  if (a->as_reg() && a->as_reg()->is_virtual() && a->as_reg()->reg_class() == RegClass::Float) {
    f = *a->as_reg();
  } else {
    f = fresh(counter, RegClass::Float);
    r.list.push_back(ins(InstrKind::Move, std::nullopt, *a, reg_op(f)));
  }
  r.list.push_back(ins(InstrKind::Cmp, std::nullopt, *b, reg_op(f)));
  r.reg = fresh_d(counter);
  // Indexed by the distance from CmpEq, so the six comparison operators must be consecutive in
  // this order.
  constexpr std::string_view kCond[] = {"eq", "ne", "lt", "le", "gt", "ge"};
  std::string_view cc = kCond[static_cast<int>(op) - static_cast<int>(IrBinOp::CmpEq)];
  if (fpu == 4) {
    std::string lt = fmt::format(".Lfcmp_t{}", next_label_number());
    std::string ld = fmt::format(".Lfcmp_d{}", next_label_number());
    // moveq changes the integer condition codes but not those of the FPU, so the compare is still
    // valid at the branch. The register starts as 0 and becomes 1 when the branch is taken.
    r.list.push_back(ins(InstrKind::Moveq, std::nullopt, imm(0), reg_op(r.reg)));
    r.list.push_back(text_line(fmt::format("fb{} {}", cc, lt)));
    r.list.push_back(text_line("bra " + ld));
    r.list.push_back(text_line(lt + ":"));
    r.list.push_back(ins(InstrKind::Moveq, std::nullopt, imm(1), reg_op(r.reg)));
    r.list.push_back(text_line(ld + ":"));
    return r;
  }
  emit_scc(r.list, fmt::format("fs{}", cc), r.reg);
  r.list.push_back(ins(InstrKind::And, Size::Long, imm(1), reg_op(r.reg)));
  return r;
}

}  // namespace cc_core::vmir_select
