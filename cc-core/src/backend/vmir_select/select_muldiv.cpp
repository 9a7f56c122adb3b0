// Multiplication, division and remainder of values of at most 32 bits. The
// 68020 and later multiply and divide 32 by 32 bits in hardware; the 68000
// multiplies only 16 by 16 and divides 32 by 16 with a 16-bit quotient, so
// there the selector proves word forms safe through value ranges, multiplies
// by cheap constants with shifts and adds, divides by powers of two with
// shifts (a bias makes signed quotients round toward zero), guards a word
// divide by a constant with a range test that falls back to the helper, and
// otherwise calls the runtime's ___mulsi3, ___divsi3 and their kin.
#include <fmt/format.h>

#include <bit>

#include "backend/vmir_select/selectors.hpp"

namespace cc_core::vmir_select {

namespace {


// Only the constant needs fitting. A value in a register is used as it is, because a word
// instruction reads just the low half.
std::optional<VmOperand> word_fitted(const IrOperand& o, bool sign, const ValueRegs& regs) {
  if (o.is_const()) return imm(fit_constant(o.constant(), Size::Word, sign));
  return value_operand(o, regs);
}

void move(InstrList& l, std::optional<Size> z, VmOperand s, VmOperand d) {
  l.push_back(ins(InstrKind::Move, z, std::move(s), std::move(d)));
}

// move.l a,d0; move.l b,d1; jsr helper; move.l d0,v.
SelResult helper_divmul(const char* name, const BinopArgs& a) {
  auto x = value_operand(a.lhs, a.regs);
  auto y = value_operand(a.rhs, a.regs);
  if (!x || !y) return std::nullopt;
  Selected r;
  move(r.list, Size::Long, *x, reg_op(phys_d(0)));
  move(r.list, Size::Long, *y, reg_op(phys_d(1)));
  r.list.push_back(int_helper_call(name, a.lhs, a.rhs));
  r.reg = copy_d0_to_new_vreg(r.list, a.counter);
  return r;
}

// Any operation other than Div gets a remainder helper, so callers must pass only Div or Rem.
const char* divide_helper(IrBinOp op, bool sign) {
  if (op == IrBinOp::Div) return sign ? "___divsi3" : "___udivsi3";
  return sign ? "___modsi3" : "___umodsi3";
}

// Gives the exponent for powers from 2 to 2147483648: 4096 gives 12. Zero, 1 and negative values
// are refused, so a divisor of 1 counts as not a power of two in select_integer_divide.
std::optional<std::uint32_t> pow2_exponent(std::int64_t c) {
  if (c < 2 || c >= (std::int64_t{1} << 32)) return std::nullopt;
  auto u = static_cast<std::uint64_t>(c);
  if ((u & (u - 1)) != 0) return std::nullopt;
  return static_cast<std::uint32_t>(std::countr_zero(u));
}

}  // namespace

// Multiplies a 32-bit x by a y that must lie in 0 to 65535, since mulu.w reads only its low word.
// The result is the high half of x times y, shifted up by 16, plus the low half times y. For x =
// 0x00030002 and y = 5 that is 15 in the upper word and 10 in the lower, 0x000F000A. Only the low
// 32 bits are kept, so the signedness of x does not matter.
SelResult select_mul_u16(const IrOperand& x, const IrOperand& y, const BinopArgs& a) {
  VReg p = fresh_d(a.counter), s = fresh_d(a.counter);
  auto yo = value_operand(y, a.regs);
  if (!yo) return std::nullopt;
  auto xo = value_operand(x, a.regs);
  if (!xo) return std::nullopt;
  Selected r{{}, p, std::nullopt};
  InstrList& l = r.list;
  move(l, Size::Long, *xo, reg_op(p));
  move(l, Size::Long, reg_op(p), reg_op(s));
  l.push_back(ins(InstrKind::Swap, std::nullopt, std::nullopt, reg_op(p)));
  l.push_back(ins(InstrKind::Mulu, Size::Word, *yo, reg_op(p)));
  // The swap lifts the low word of the high product into place, and clr.w removes its overflow,
  // which the swap has brought down and which belongs above bit 31.
  l.push_back(ins(InstrKind::Swap, std::nullopt, std::nullopt, reg_op(p)));
  l.push_back(ins(InstrKind::Clr, Size::Word, std::nullopt, reg_op(p)));
  l.push_back(ins(InstrKind::Mulu, Size::Word, *yo, reg_op(s)));
  l.push_back(ins(InstrKind::Add, Size::Long, reg_op(s), reg_op(p)));
  return r;
}

SelResult select_integer_multiply(const BinopArgs& a) {
  IrType t = a.ty;
  bool sign = is_signed(t);
  InstrKind mk = sign ? InstrKind::Muls : InstrKind::Mulu;
  // Byte multiplications are not selected here; the caller gets nullopt and has to widen them or
  // choose another way.
  if (t == IrType::I8 || t == IrType::U8) return std::nullopt;
  if (t == IrType::I16 || t == IrType::U16) {
    auto x = word_fitted(a.lhs, sign, a.regs);
    auto y = word_fitted(a.rhs, sign, a.regs);
    if (!x || !y) return std::nullopt;
    Selected r{{}, fresh_d(a.counter), std::nullopt};
    // The word move leaves the upper half of the register undefined. That is harmless because the
    // multiply reads only the low word and then writes all 32 bits.
    move(r.list, Size::Word, *x, reg_op(r.reg));
    r.list.push_back(ins(mk, Size::Word, *y, reg_op(r.reg)));
    return r;
  }
  if (a.cpu != 0) {
    auto x = value_operand(a.lhs, a.regs);
    auto y = value_operand(a.rhs, a.regs);
    if (!x || !y) return std::nullopt;
    Selected r{{}, fresh_d(a.counter), std::nullopt};
    move(r.list, Size::Long, *x, reg_op(r.reg));
    r.list.push_back(ins(mk, Size::Long, *y, reg_op(r.reg)));
    return r;
  }
  // No range is tested here, so word_mul may be set only when both factors fit a word of the
  // type's signedness; the multiply ignores their upper halves.
  if (a.word_mul) {
    auto x = a.lhs.is_const() ? word_fitted(a.lhs, sign, a.regs) : value_operand(a.lhs, a.regs);
    auto y = word_fitted(a.rhs, sign, a.regs);
    if (!x || !y) return std::nullopt;
    Selected r{{}, fresh_d(a.counter), std::nullopt};
    move(r.list, Size::Long, *x, reg_op(r.reg));
    r.list.push_back(ins(mk, Size::Word, *y, reg_op(r.reg)));
    return r;
  }
  auto by_constant = [&](const IrOperand& x, std::int64_t c, bool negate) -> SelResult {
    auto xo = value_operand(x, a.regs);
    if (!xo) return std::nullopt;
    Selected r;
    VReg v = fresh_d(a.counter);
    // The copy protects the operand. For a factor of 1 mul_const_to_new_vreg returns the register
    // it was given, so a multiplication by -1 would otherwise negate x in its own register.
    move(r.list, Size::Long, *xo, reg_op(v));
    r.reg = mul_const_to_new_vreg(v, static_cast<std::uint32_t>(c), t, false, true, a.counter, r.list);
    if (negate) r.list.push_back(ins(InstrKind::Neg, Size::Long, std::nullopt, reg_op(r.reg)));
    return r;
  };
  auto cheap_pos = [](const IrOperand& o) { return o.is_const() && o.constant() >= 1 && mul_const_is_cheap(o.constant()); };
  auto cheap_neg = [](const IrOperand& o) { return o.is_const() && o.constant() < 0 && mul_const_is_cheap(o.constant()); };
  if (cheap_pos(a.lhs)) return by_constant(a.rhs, a.lhs.constant(), false);
  if (cheap_pos(a.rhs)) return by_constant(a.lhs, a.rhs.constant(), false);
  // A negative constant is multiplied by its magnitude and the product negated: x * -10 becomes x
  // * 10 and neg.l. Unsigned types skip this and go on to the range tests.
  if (sign && cheap_neg(a.lhs)) return by_constant(a.rhs, -a.lhs.constant(), true);
  if (sign && cheap_neg(a.rhs)) return by_constant(a.lhs, -a.rhs.constant(), true);

  auto word_form = [&](InstrKind k) -> SelResult {
    auto x = value_operand(a.lhs, a.regs);
    auto y = value_operand(a.rhs, a.regs);
    if (!x || !y) return std::nullopt;
    Selected r{{}, fresh_d(a.counter), std::nullopt};
    move(r.list, Size::Long, *x, reg_op(r.reg));
    r.list.push_back(ins(k, Size::Word, *y, reg_op(r.reg)));
    return r;
  };
  // The value ranges decide here, not the type. Two factors of at most 65535 give at most
  // 4294836225, which mulu.w holds exactly, so signed operands known to lie in 0 to 40000 use it
  // too.
  if (a.ranges.within(a.lhs, 0, 65535) && a.ranges.within(a.rhs, 0, 65535)) return word_form(InstrKind::Mulu);
  if (a.ranges.within(a.lhs, -32768, 32767) && a.ranges.within(a.rhs, -32768, 32767))
    return word_form(InstrKind::Muls);
  // One narrow factor is enough for the two-step product. It must be passed as the second operand,
  // so the arguments are exchanged when only the left one is known to be narrow.
  if (a.ranges.within(a.rhs, 0, 65535)) {
    if (auto r = select_mul_u16(a.lhs, a.rhs, a)) return r;
  } else if (a.ranges.within(a.lhs, 0, 65535)) {
    if (auto r = select_mul_u16(a.rhs, a.lhs, a)) return r;
  }
  // One helper serves both signednesses, because the low 32 bits of a product are the same either
  // way.
  if (!a.inline_mul) return helper_divmul("___mulsi3", a);

  auto x = value_operand(a.lhs, a.regs);
  auto y = value_operand(a.rhs, a.regs);
  auto x16 = word_fitted(a.lhs, false, a.regs);
  if (!x || !y || !x16) return std::nullopt;
  // Builds the product from 16-bit parts: both cross products go into the upper word and the
  // product of the low halves is added. For 0x00020003 times 0x00040005 the cross products are 10
  // and 12 and the low product is 15, giving 0x0016000F. The product of the two high halves lies
  // wholly above bit 31 and is not computed.
  VReg R = fresh_d(a.counter), T1 = fresh_d(a.counter), T2 = fresh_d(a.counter);
  Selected r{{}, R, std::nullopt};
  auto& l = r.list;
  move(l, Size::Long, *x, reg_op(R));
  l.push_back(ins(InstrKind::Swap, std::nullopt, std::nullopt, reg_op(R)));
  move(l, Size::Long, *y, reg_op(T1));
  l.push_back(ins(InstrKind::Mulu, Size::Word, reg_op(T1), reg_op(R)));
  move(l, Size::Long, *y, reg_op(T2));
  l.push_back(ins(InstrKind::Swap, std::nullopt, std::nullopt, reg_op(T2)));
  l.push_back(ins(InstrKind::Mulu, Size::Word, *x16, reg_op(T2)));
  // A word add is enough, because only the low 16 bits of the cross sum survive the swap and clr.w
  // that follow.
  l.push_back(ins(InstrKind::Add, Size::Word, reg_op(T2), reg_op(R)));
  l.push_back(ins(InstrKind::Swap, std::nullopt, std::nullopt, reg_op(R)));
  l.push_back(ins(InstrKind::Clr, Size::Word, std::nullopt, reg_op(R)));
  // T2 may be reused only now that its cross product has been added to R. T1 still holds y, as
  // mulu.w only read it.
  move(l, Size::Long, *x, reg_op(T2));
  l.push_back(ins(InstrKind::Mulu, Size::Word, reg_op(T1), reg_op(T2)));
  l.push_back(ins(InstrKind::Add, Size::Long, reg_op(T2), reg_op(R)));
  return r;
}

// divu.w leaves the quotient in the low word and the remainder in the high word; this turns the
// wanted one into a clean long. 100007 divided by 10 gives 0x00072710: the mask keeps 10000, while
// clr.w and swap leave 7. With x empty the same steps are written as text on the register named by
// reg_name.
void emit_divu_word_result(IrBinOp op, InstrList& l, const std::optional<VmOperand>& x,
                           std::string_view reg_name) {
  constexpr RegSet kRw = 0x3;
  if (op == IrBinOp::Div) {
    if (x) l.push_back(ins(InstrKind::And, Size::Long, imm(65535), *x));
    else l.push_back(text_line(fmt::format("and.l #65535,{}", reg_name), kRw, kRw));
  } else if (op == IrBinOp::Rem) {
    if (x) {
      l.push_back(ins(InstrKind::Clr, Size::Word, std::nullopt, *x));
      l.push_back(ins(InstrKind::Swap, std::nullopt, std::nullopt, *x));
    } else {
      l.push_back(text_line(fmt::format("clr.w {}", reg_name), kRw, kRw));
      l.push_back(text_line(fmt::format("swap {}", reg_name), kRw, kRw));
    }
  }
}

// Divides 32 by 16 bits by long division in base 65536, for a nonzero divisor. The high half of x
// is divided first, and its remainder stays in the upper word above the low half for the second
// divide. That remainder is below the divisor, so the second quotient fits 16 bits. For 1000000 by
// 7 the halves are 15 and 16960: 15 gives 2 remainder 1, then 82496 gives 11785 remainder 1, so
// the quotient is 2 * 65536 + 11785 = 142857.
std::optional<VReg> emit_udiv_or_urem_u16(IrBinOp op, const VmOperand& x, const VmOperand& divisor,
                                          VRegCounter& counter, InstrList& l) {
  auto part = [&](InstrKind k, std::optional<Size> z, std::optional<VmOperand> s, VReg d, bool reads) {
    VmInstr i = ins(k, z, std::move(s), reg_op(d));
    // The flag is set for the word moves and clr.w, which leave the upper half of the destination
    // in place and so depend on what it held.
    i.reads_dst = reads;
    l.push_back(std::move(i));
  };
  VReg r = fresh_d(counter);
  part(InstrKind::Move, Size::Long, x, r, false);
  part(InstrKind::Clr, Size::Word, std::nullopt, r, true);
  part(InstrKind::Swap, std::nullopt, std::nullopt, r, false);
  part(InstrKind::Divu, Size::Word, divisor, r, false);
  if (op == IrBinOp::Div) {
    // The first quotient must be saved before the low half of x overwrites it in r. The swap
    // places it in the upper word, and the second quotient fills the lower.
    VReg t = fresh_d(counter);
    part(InstrKind::Move, Size::Word, reg_op(r), t, true);
    part(InstrKind::Swap, std::nullopt, std::nullopt, t, false);
    part(InstrKind::Move, Size::Word, x, r, true);
    part(InstrKind::Divu, Size::Word, divisor, r, false);
    part(InstrKind::Move, Size::Word, reg_op(r), t, true);
    return t;
  }
  // Four instructions have already been appended when this returns nullopt, so a caller must then
  // discard the list, as both callers below do.
  if (op != IrBinOp::Rem) return std::nullopt;
  // The remainder needs no saved quotient: this move replaces the first quotient and keeps the
  // first remainder above it.
  part(InstrKind::Move, Size::Word, x, r, true);
  part(InstrKind::Divu, Size::Word, divisor, r, false);
  part(InstrKind::Clr, Size::Word, std::nullopt, r, true);
  part(InstrKind::Swap, std::nullopt, std::nullopt, r, false);
  return r;
}

SelResult select_udiv_or_urem_u16(const BinopArgs& a) {
  VReg x = fresh_d(a.counter);
  auto d = value_operand(a.rhs, a.regs);
  if (!d) return std::nullopt;
  auto n = value_operand(a.lhs, a.regs);
  if (!n) return std::nullopt;
  Selected r;
  // The sequence reads the dividend once as a long and later as a word. From a register the word
  // move picks up the low half, also when the dividend is a constant.
  move(r.list, Size::Long, *n, reg_op(x));
  auto res = emit_udiv_or_urem_u16(a.op, reg_op(x), *d, a.counter, r.list);
  if (!res) return std::nullopt;
  r.reg = *res;
  return r;
}

// Divides the magnitude of the dividend as unsigned and then gives the result the dividend's sign.
// The divisor must be known to lie in 0 to 65535, so its sign plays no part. -7 by 2 is computed
// as 7 by 2, quotient 3 and remainder 1, and yields -3 or -1.
SelResult select_sdiv_or_srem_u16(const BinopArgs& a) {
  VReg x = fresh_d(a.counter), g = fresh_d(a.counter);
  auto d = value_operand(a.rhs, a.regs);
  if (!d) return std::nullopt;
  auto n = value_operand(a.lhs, a.regs);
  if (!n) return std::nullopt;
  std::string p = fmt::format(".Ldivs_p{}", next_label_number());
  std::string e = fmt::format(".Ldivs_d{}", next_label_number());
  Selected r;
  InstrList& l = r.list;
  move(l, Size::Long, *n, reg_op(x));
  // g keeps the signed dividend, because x may be negated. Negating -2147483648 leaves its bits
  // unchanged, which the unsigned divide reads correctly as 2147483648.
  move(l, Size::Long, reg_op(x), reg_op(g));
  l.push_back(ins(InstrKind::Tst, Size::Long, std::nullopt, reg_op(g)));
  l.push_back(branch_line("bpl.s " + p, vmir::CondCode::Pl));
  l.push_back(ins(InstrKind::Neg, Size::Long, std::nullopt, reg_op(x)));
  l.push_back(text_line(p + ":"));
  auto res = emit_udiv_or_urem_u16(a.op, reg_op(x), *d, a.counter, l);
  if (!res) return std::nullopt;
  // The divides have changed the condition codes, so the sign is tested again from g.
  l.push_back(ins(InstrKind::Tst, Size::Long, std::nullopt, reg_op(g)));
  l.push_back(branch_line("bpl.s " + e, vmir::CondCode::Pl));
  l.push_back(ins(InstrKind::Neg, Size::Long, std::nullopt, reg_op(*res)));
  l.push_back(text_line(e + ":"));
  r.reg = *res;
  return r;
}

SelResult select_integer_divide(const BinopArgs& a) {
  IrType t = a.ty;
  bool sign = is_signed(t);
  InstrKind dk = sign ? InstrKind::Divs : InstrKind::Divu;
  const char* helper = divide_helper(a.op, sign);
  if (t == IrType::I8 || t == IrType::U8) return std::nullopt;
  auto x = value_operand(a.lhs, a.regs);
  auto y = value_operand(a.rhs, a.regs);
  if (!x || !y) return std::nullopt;
  bool rem = a.op == IrBinOp::Rem;
  std::optional<std::int64_t> c;
  if (a.rhs.is_const()) c = a.rhs.constant();

  if (t == IrType::I16 || t == IrType::U16) {
    Selected r;
    // A dividend known not to be negative needs no rounding bias: 37 / 8 is a shift by 3 giving 4,
    // and 37 % 8 is 37 & 7 = 5. The quotient form stops at an exponent of 8, the largest immediate
    // shift count.
    if (t == IrType::I16 && c && a.ranges.within(a.lhs, 0, INT64_MAX))
      if (auto k = pow2_exponent(*c); k && (rem || *k <= 8)) {
        r.reg = fresh_d(a.counter);
        move(r.list, Size::Word, *x, reg_op(r.reg));
        if (rem) r.list.push_back(ins(InstrKind::And, Size::Word, imm_low(*c - 1), reg_op(r.reg)));
        else r.list.push_back(ins(InstrKind::Lsr, Size::Word, imm(static_cast<std::int32_t>(*k)), reg_op(r.reg)));
        return r;
      }
    // A zero divisor would trap in the word divide, and -32768 / -1 is 32768, which overflows a
    // signed word quotient. Both constants go to the helper instead.
    if (c && (*c == 0 || (t == IrType::I16 && *c == -1))) {
      move(r.list, Size::Word, *x, reg_op(phys_d(0)));
      move(r.list, Size::Word, imm_low(*c), reg_op(phys_d(1)));
      // The helper works on longs, so both arguments are widened in place before the call, by sign
      // or by clearing the upper half.
      for (std::uint8_t n : {0, 1}) {
        if (t == IrType::I16) r.list.push_back(ins(InstrKind::Ext, Size::Long, std::nullopt, reg_op(phys_d(n))));
        else r.list.push_back(ins(InstrKind::And, Size::Long, imm(65535), reg_op(phys_d(n))));
      }
      r.list.push_back(int_helper_call(helper, a.lhs, a.rhs));
      r.reg = copy_d0_to_new_vreg(r.list, a.counter);
      return r;
    }
    r.reg = fresh_d(a.counter);
    // The word divide takes a 32-bit dividend, so the upper half must hold a proper extension of
    // the 16-bit value before it runs.
    if (t == IrType::I16) {
      move(r.list, Size::Word, *x, reg_op(r.reg));
      r.list.push_back(ins(InstrKind::Ext, Size::Long, std::nullopt, reg_op(r.reg)));
    } else {
      r.list.push_back(ins(InstrKind::Moveq, std::nullopt, imm(0), reg_op(r.reg)));
      VmInstr mv = ins(InstrKind::Move, Size::Word, *x, reg_op(r.reg));
      mv.reads_dst = true;
      r.list.push_back(std::move(mv));
    }
    r.list.push_back(ins(dk, Size::Word, *y, reg_op(r.reg)));
    // The upper word still holds the other result afterwards, the quotient here or the remainder
    // for a division. A 16-bit result has its value only in the low word.
    if (rem) r.list.push_back(ins(InstrKind::Swap, std::nullopt, std::nullopt, reg_op(r.reg)));
    return r;
  }

  // Long forms.
  if (a.cpu != 0 && !rem) {
    Selected r{{}, fresh_d(a.counter), std::nullopt};
    move(r.list, Size::Long, *x, reg_op(r.reg));
    r.list.push_back(ins(dk, Size::Long, *y, reg_op(r.reg)));
    return r;
  }
  if (a.cpu >= 1 && a.cpu <= 3 && rem) {
    // The pair form returns the remainder in its first register and the quotient in its second.
    // The dividend therefore starts in q, and rr is the result.
    VReg rr = fresh_d(a.counter), q = fresh_d(a.counter);
    Selected r{{}, rr, std::nullopt};
    move(r.list, Size::Long, *x, reg_op(q));
    r.list.push_back(ins(dk, Size::Long, *y, VmOperand::pair(rr, q)));
    return r;
  }
  if (a.cpu == 4 && rem) {
    // The remainder is computed as x - (x / y) * y: for 17 and 5 the quotient 3 is multiplied back
    // to 15, leaving 2. tt is overwritten on the way, so x is read again for the subtraction.
    VReg d = fresh_d(a.counter), tt = fresh_d(a.counter);
    Selected r{{}, d, std::nullopt};
    move(r.list, Size::Long, *x, reg_op(tt));
    r.list.push_back(ins(dk, Size::Long, *y, reg_op(tt)));
    r.list.push_back(ins(sign ? InstrKind::Muls : InstrKind::Mulu, Size::Long, *y, reg_op(tt)));
    move(r.list, Size::Long, *x, reg_op(d));
    r.list.push_back(ins(InstrKind::Sub, Size::Long, reg_op(tt), reg_op(d)));
    return r;
  }

  bool nonneg = a.ranges.within(a.lhs, 0, INT64_MAX);
  auto helper_path = [&]() { return helper_divmul(helper, a); };
  // 4. Small constant divisors that are not powers of two.
  if (c) {
    std::int64_t m = *c < 0 ? -*c : *c;
    bool pow2 = pow2_exponent(m).has_value();
    if (m >= 1 && m <= 65535 && !pow2) {
      if (sign && !(nonneg && *c >= 1)) {
        // divs.w is correct only if the quotient fits a signed word, so the dividend must stay
        // within 32767 times the divisor's magnitude: for 10, from -327670 to 327670. Outside that
        // range control goes on to the later cases.
        if (m <= 32767 && a.ranges.within(a.lhs, -(m * 32767), m * 32767)) {
          Selected r{{}, fresh_d(a.counter), std::nullopt};
          move(r.list, Size::Long, *x, reg_op(r.reg));
          r.list.push_back(ins(InstrKind::Divs, Size::Word, imm_low(*c), reg_op(r.reg)));
          // ext.l reads the low word, so for a remainder the swap has to come before it.
          if (rem) r.list.push_back(ins(InstrKind::Swap, std::nullopt, std::nullopt, reg_op(r.reg)));
          r.list.push_back(ins(InstrKind::Ext, Size::Long, std::nullopt, reg_op(r.reg)));
          return r;
        }
      } else if (!(!sign && *c <= 0)) {
        VReg d = fresh_d(a.counter);
        Selected r{{}, d, std::nullopt};
        // Within this bound the quotient is at most 65535 and one divu.w is enough; for a divisor
        // of 10 the limit is 655350.
        if (a.ranges.within(a.lhs, 0, *c * 65535)) {
          move(r.list, Size::Long, *x, reg_op(d));
          r.list.push_back(ins(InstrKind::Divu, Size::Word, imm_low(*c), reg_op(d)));
          emit_divu_word_result(a.op, r.list, reg_op(d), "");
          return r;
        }
        // With no proven range the test is made at run time. A small dividend takes the word
        // divide and branches over the call. A larger one goes to the helper with the dividend
        // still in d0, as the compare did not change it, so only d1 has to be loaded. Both paths
        // leave the result in d0.
        std::uint32_t n = next_label_number();
        constexpr RegSet kRw = 0x3;
        move(r.list, Size::Long, *x, reg_op(phys_d(0)));
        r.list.push_back(text_line(fmt::format("cmpi.l #{},d0", *c * 65535), kRw, 0x1));
        r.list.push_back(text_line(fmt::format("bhi .dws{}", n), kRw, kRw));
        r.list.push_back(text_line(fmt::format("divu.w #{},d0", *c), kRw, kRw));
        emit_divu_word_result(a.op, r.list, std::nullopt, "d0");
        r.list.push_back(text_line(fmt::format("bra .dwd{}", n), kRw, kRw));
        r.list.push_back(text_line(fmt::format(".dws{}:", n), kRw, kRw));
        // moveq holds a signed byte, so divisors from 128 upwards need the long immediate.
        r.list.push_back(text_line(*c >= 128 ? fmt::format("move.l #{},d1", *c) : fmt::format("moveq #{},d1", *c),
                                   kRw, kRw));
        r.list.push_back(text_line(fmt::format("jsr {}", helper), kRw, kRw));
        r.list.push_back(text_line(fmt::format(".dwd{}:", n), kRw, kRw));
        move(r.list, Size::Long, reg_op(phys_d(0)), reg_op(d));
        return r;
      }
    }
    // 5. Powers of two and zero.
    if (auto k = pow2_exponent(*c); k && (!sign || nonneg)) {
      Selected r{{}, fresh_d(a.counter), std::nullopt};
      move(r.list, Size::Long, *x, reg_op(r.reg));
      if (rem) r.list.push_back(ins(InstrKind::And, Size::Long, imm_low(*c - 1), reg_op(r.reg)));
      else emit_shift_by_constant(r.list, InstrKind::Lsr, *k, reg_op(r.reg), a.counter);
      return r;
    }
    // The magnitude is formed in unsigned arithmetic, where negating the most negative value is
    // well defined. A divisor of -8 gives 8, and its sign is applied at the end.
    auto mag = static_cast<std::uint32_t>(*c < 0 ? -static_cast<std::uint64_t>(*c) : static_cast<std::uint64_t>(*c));
    if (sign && mag >= 2 && (mag & (mag - 1)) == 0) {
      auto k = static_cast<std::uint32_t>(std::countr_zero(mag));
      VReg d = fresh_d(a.counter), tt = fresh_d(a.counter);
      Selected r{{}, d, std::nullopt};
      auto mask = imm(static_cast<std::int32_t>(mag - 1));
      move(r.list, Size::Long, *x, reg_op(tt));
      // The add pushes the sign bit into the X flag and subx turns that into -1 or 0; nothing that
      // changes X may come between them. The mask then leaves a bias of mag - 1 for negative
      // dividends and 0 for others. For -7 / 4 the bias is 3, the sum is -4, and the shift by 2
      // gives -1.
      r.list.push_back(ins(InstrKind::Add, Size::Long, reg_op(tt), reg_op(tt)));
      r.list.push_back(ins(InstrKind::Subx, Size::Long, reg_op(tt), reg_op(tt)));
      r.list.push_back(ins(InstrKind::And, Size::Long, mask, reg_op(tt)));
      move(r.list, Size::Long, *x, reg_op(d));
      r.list.push_back(ins(InstrKind::Add, Size::Long, reg_op(tt), reg_op(d)));
      if (!rem) {
        emit_shift_by_constant(r.list, InstrKind::Asr, k, reg_op(d), a.counter);
        if (*c < 0) r.list.push_back(ins(InstrKind::Neg, Size::Long, std::nullopt, reg_op(d)));
      } else {
        // Masking the biased value and taking the bias off again gives the remainder with the
        // dividend's sign: for -7 % 4, -4 & 3 is 0, and 0 - 3 is -3. The divisor's sign has no
        // effect on it.
        r.list.push_back(ins(InstrKind::And, Size::Long, mask, reg_op(d)));
        r.list.push_back(ins(InstrKind::Sub, Size::Long, reg_op(tt), reg_op(d)));
      }
      return r;
    }
    if (*c == 0) return helper_path();
  }
  // 6. Word divides proven by ranges, else the helper.
  auto [alo, ahi] = a.ranges.range(a.lhs);
  auto [blo, bhi] = a.ranges.range(a.rhs);
  // A lower bound above the upper one means that no range is known, so the bounds may be used only
  // after this test.
  bool a_known = alo <= ahi, b_known = blo <= bhi;
  bool b_u16 = a.ranges.within(a.rhs, 0, 65535);
  // The smallest divisor gives the largest quotient, so the dividend is compared with 65535 times
  // blo. A divisor of at least 100 allows dividends up to 6553500.
  bool word_u = b_u16 && (a.ranges.within(a.lhs, 0, 65535) ||
                          (b_known && a_known && blo >= 1 && alo >= 0 && ahi <= blo * 65535));
  bool word_s = false;
  if (!word_u && sign) {
    // m is the smallest magnitude the divisor is known to have, or 1 if nothing is known. Divisors
    // from -20 to -5 give 5 and allow dividends up to 163835 either way. With m = 1 the limit of
    // 32767 also keeps out -32768 / -1.
    std::int64_t m = 1;
    if (c) m = *c < 0 ? -*c : *c;
    else if (b_known && blo >= 1) m = blo;
    else if (b_known && bhi < 0) m = -bhi;
    word_s = m <= 65536 && a.ranges.within(a.lhs, -(m * 32767), m * 32767) && a.ranges.within(a.rhs, -32768, 32767);
  }
  if (word_u || word_s) {
    Selected r{{}, fresh_d(a.counter), std::nullopt};
    move(r.list, Size::Long, *x, reg_op(r.reg));
    r.list.push_back(ins(word_u ? InstrKind::Divu : InstrKind::Divs, Size::Word, *y, reg_op(r.reg)));
    VmOperand d = reg_op(r.reg);
    if (!rem) {
      if (word_s) r.list.push_back(ins(InstrKind::Ext, Size::Long, std::nullopt, d));
      else r.list.push_back(ins(InstrKind::And, Size::Long, imm(65535), d));
    } else if (word_s) {
      // The remainder must be in the low word before ext.l, which takes its sign from there. The
      // unsigned case below clears the quotient first, so that the swap brings zeros into the
      // upper word.
      r.list.push_back(ins(InstrKind::Swap, std::nullopt, std::nullopt, d));
      r.list.push_back(ins(InstrKind::Ext, Size::Long, std::nullopt, d));
    } else {
      r.list.push_back(ins(InstrKind::Clr, Size::Word, std::nullopt, d));
      r.list.push_back(ins(InstrKind::Swap, std::nullopt, std::nullopt, d));
    }
    return r;
  }
  // The two-step divides take a 16-bit unsigned divisor, so any other goes to the helper.
  if (!b_u16) return helper_path();
  // A signed dividend known not to be negative can use the shorter unsigned sequence. If the
  // chosen form finds no operand, the helper path is tried instead.
  if (auto r = (!sign || nonneg) ? select_udiv_or_urem_u16(a) : select_sdiv_or_srem_u16(a)) return r;
  return helper_path();
}

}  // namespace cc_core::vmir_select
