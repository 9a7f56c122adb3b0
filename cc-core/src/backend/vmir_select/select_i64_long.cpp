// 64-bit products and quotients with the 68020's long multiply and divide
// (also the 68030's and 68040's; the 68060 lacks the 64-bit forms). The
// product is al×bl as 64 bits plus the two cross products in the high word;
// a division whose operands are 32-bit values widened to 64 bits is one
// 64-by-32 divs.l, or for unsigned operands two divu.l steps of a long
// division. Whether the operands are so widened is read from the IR: the
// constants and the sext or zext casts that define them.
#include <fmt/format.h>

#include "backend/vmir_select/selectors.hpp"

namespace cc_core::vmir_select {

namespace {

bool fits_i32(std::int64_t v) {
  return v >= INT32_MIN && v <= INT32_MAX;
}

// Sources that a 32-bit register cannot hold as an integer; an extension from one of them proves
// nothing about the operand's range.
bool wide_source(IrType t) {
  return t == IrType::I64 || t == IrType::U64 || t == IrType::F64 || t == IrType::F80;
}

// The value of a constant as an extension of kind k from type `from` reads it.
std::int64_t extended(std::int64_t c, IrCastKind k, IrType from) {
  switch (from) {
    case IrType::I8:
    // The kind of the cast, not the signedness of the source type, picks the reading: 200 from U8
    // is -56 under Sext and 200 under Zext.
    case IrType::U8: return k == IrCastKind::Sext ? static_cast<std::int8_t>(c) : static_cast<std::uint8_t>(c);
    case IrType::I16:
    case IrType::U16: return k == IrCastKind::Sext ? static_cast<std::int16_t>(c) : static_cast<std::uint16_t>(c);
    case IrType::I32:
    case IrType::U32:
    case IrType::Ptr: return k == IrCastKind::Sext ? static_cast<std::int32_t>(c) : static_cast<std::uint32_t>(c);
    default: return c;
  }
}

}  // namespace

const inst::Cast* defining_cast(const IrFunction& f, DefinitionIndex& defs, ValId v) {
  const IrInst* i = defining_cast_or_address(f, defs, v);
  return i ? inst_as<inst::Cast>(*i) : nullptr;
}

// An empty result means the value is not known here, which is different from a known zero; the
// caller has to test for zero itself.
std::optional<std::int64_t> constant_through_extension(const IrOperand& o, const IrFunction& f,
                                                       DefinitionIndex& defs) {
  if (o.is_const()) return o.constant();
  const inst::Cast* c = defining_cast(f, defs, o.id());
  if (!c || (c->kind != IrCastKind::Sext && c->kind != IrCastKind::Zext) || !c->src.is_const())
    return std::nullopt;
  // The cast applies: zext from U32 of -5 is 4294967291, not -5.
  return extended(c->src.constant(), c->kind, c->from);
}

// Answers whether select_divrem64_long can divide these operands without a quotient overflow.
// Unsigned division looks at the divisor alone, because its two steps take any 64-bit dividend.
// Signed division is a single step, so both operands must fit in 32 signed bits and INT32_MIN / -1
// must be ruled out.
bool div64_operands_fit_32(const IrFunction& f, DefinitionIndex& defs, IrType t, const IrOperand& n,
                           const IrOperand& d) {
  auto qualifying = [&](const IrOperand& o, IrCastKind k) -> const inst::Cast* {
    if (!o.is_value()) return nullptr;
    const inst::Cast* c = defining_cast(f, defs, o.id());
    if (!c || c->kind != k || wide_source(c->from)) return nullptr;
    return c;
  };
  if (t == IrType::U64) {
    // A U64 constant of 2^63 or more is negative as int64, so the lower bound rejects it along
    // with zero.
    auto in_range = [](std::int64_t c) { return c >= 1 && c <= 4294967295LL; };
    if (d.is_const()) return in_range(d.constant());
    const inst::Cast* c = qualifying(d, IrCastKind::Zext);
    if (!c) return false;
    if (c->src.is_value()) return true;
    return in_range(extended(c->src.constant(), IrCastKind::Zext, c->from));
  }
  auto dk = constant_through_extension(d, f, defs);
  if (dk) {
    if (!fits_i32(*dk) || *dk == 0) return false;
  } else {
    const inst::Cast* c = qualifying(d, IrCastKind::Sext);
    if (!c) return false;
    if (c->src.is_const()) {
      std::int64_t v = extended(c->src.constant(), IrCastKind::Sext, c->from);
      if (v == 0 || !fits_i32(v)) return false;
    }
  }
  auto nk = constant_through_extension(n, f, defs);
  if (nk) {
    if (!fits_i32(*nk)) return false;
    // The quotient of INT32_MIN / -1 is 2147483648, one more than a signed 32-bit quotient holds.
    // A divisor known only at run time may be -1, so a constant dividend is then accepted only if
    // it is not INT32_MIN.
    if (dk && *dk != -1) return true;
    return *nk != INT32_MIN;
  }
  const inst::Cast* c = qualifying(n, IrCastKind::Sext);
  if (!c) return false;
  if (c->src.is_const() && !fits_i32(extended(c->src.constant(), IrCastKind::Sext, c->from))) return false;
  // This dividend may be INT32_MIN at run time, so the divisor must be a known constant other than
  // -1; two run-time operands are refused.
  return dk && *dk != -1;
}

// The cross products count from bit 32 up, so their low 32 bits suffice, and the product of the
// two high words falls outside the result. With a = 1:2 and b = 3:4 (high:low), p1 is 2*3 + 1*4 =
// 10, the low words give 0:8, and the result is 10:8. The same bits serve signed and unsigned
// operands.
SelResult select_mul64_long(const IrOperand& a, const IrOperand& b, const PairRegs& pairs,
                            VRegCounter& counter) {
  auto x = pair_operands(a, pairs), y = pair_operands(b, pairs);
  if (!x || !y) return std::nullopt;
  VReg p1 = fresh_d(counter), p2 = fresh_d(counter), h = fresh_d(counter), l = fresh_d(counter);
  Selected r{{}, h, l};
  move_l(r.list, x->second, reg_op(p1));
  r.list.push_back(ins(InstrKind::Mulu, Size::Long, y->first, reg_op(p1)));
  move_l(r.list, x->first, reg_op(p2));
  r.list.push_back(ins(InstrKind::Mulu, Size::Long, y->second, reg_op(p2)));
  r.list.push_back(ins(InstrKind::Add, Size::Long, reg_op(p2), reg_op(p1)));
  move_l(r.list, x->second, reg_op(l));
  r.list.push_back(ins(InstrKind::Mulu, Size::Long, y->second, VmOperand::pair(h, l)));
  r.list.push_back(ins(InstrKind::Add, Size::Long, reg_op(p1), reg_op(h)));
  return r;
}

SelResult select_mul64_call(const IrOperand& a, const IrOperand& b, const PairRegs& pairs,
                            VRegCounter& counter) {
  return pair_helper_call("__muldi3_inline", a, b, pairs, counter, 0xff);
}

// Only the low word of the divisor is read and no range is checked, so the conditions of
// div64_operands_fit_32 must already hold.
std::optional<DivRem64> select_divrem64_long(IrType t, const IrOperand& n, const IrOperand& d,
                                             const PairRegs& pairs, VRegCounter& counter) {
  auto num = pair_operands(n, pairs), den = pair_operands(d, pairs);
  if (!num || !den) return std::nullopt;
  bool sign = is_signed(t);
  VReg qh = fresh_d(counter), ql = fresh_d(counter), rh = fresh_d(counter), rl = fresh_d(counter);
  DivRem64 out;
  out.quotient = {qh, ql};
  out.remainder = {rh, rl};
  InstrList& l = out.list;
  VmOperand dl = den->second;
  // With a dividend below 2^32 neither quotient nor remainder can exceed 32 bits, so one divide is
  // enough and both high words are zero.
  if (!sign && n.is_const() && (static_cast<std::uint64_t>(n.constant()) >> 32) == 0) {
    move_l(l, num->second, reg_op(ql));
    l.push_back(ins(InstrKind::Divu, Size::Long, dl, VmOperand::pair(rl, ql)));
    l.push_back(ins(InstrKind::Clr, Size::Long, std::nullopt, reg_op(qh)));
    l.push_back(ins(InstrKind::Clr, Size::Long, std::nullopt, reg_op(rh)));
    return out;
  }
  VReg s1 = fresh_d(counter), s2 = fresh_d(counter);
  move_l(l, num->first, reg_op(s1));
  move_l(l, num->second, reg_op(s2));
  auto divisor = [&](RegSet regs) -> std::string {
    // The immediate is printed as its 32-bit pattern: -7 becomes 4294967289, which divs.l reads as
    // -7 again.
    if (auto c = dl.as_imm()) return fmt::format("#{}", static_cast<std::uint32_t>(*c));
    (void)regs;
    return "d3";
  };
  auto load_d3 = [&]() {
    if (dl.as_imm()) return;
    VReg s3 = fresh_d(counter);
    move_l(l, dl, reg_op(s3));
    move_l(l, reg_op(s3), reg_op(phys_d(3)));
  };
  // An immediate divisor leaves d3 untouched, so its bit joins the register masks only when
  // load_d3 fills it.
  RegSet d3 = dl.as_imm() ? 0 : 0x8;
  if (sign) {
    move_l(l, reg_op(s1), reg_op(phys_d(0)));
    move_l(l, reg_op(s2), reg_op(phys_d(1)));
    load_d3();
    l.push_back(text_line(fmt::format("divs.l {},d0:d1", divisor(d3)), 0x3 | d3, 0x3 | d3));
    move_l(l, reg_op(phys_d(1)), reg_op(ql));
    move_l(l, reg_op(ql), reg_op(qh));
    // Doubling the copy moves its sign bit into X, and subx of a register from itself leaves 0 -
    // X. For -7 / 2 the quotient -3 sets X and qh becomes -1. Nothing that changes X may come
    // between the two instructions.
    l.push_back(ins(InstrKind::Add, Size::Long, reg_op(qh), reg_op(qh)));
    l.push_back(ins(InstrKind::Subx, Size::Long, reg_op(qh), reg_op(qh)));
    move_l(l, reg_op(phys_d(0)), reg_op(rl));
    move_l(l, reg_op(rl), reg_op(rh));
    l.push_back(ins(InstrKind::Add, Size::Long, reg_op(rh), reg_op(rh)));
    l.push_back(ins(InstrKind::Subx, Size::Long, reg_op(rh), reg_op(rh)));
    return out;
  }
  // Schoolbook division in base 2^32: 0:high is divided first, and its remainder stays in d0 as
  // the high word of the second dividend. That remainder is below the divisor, so the second
  // quotient fits in 32 bits. For 5:6 / 4 the first step gives 1 remainder 1, then 1:6 / 4 gives
  // 1073741825 remainder 2. d0 must survive between the steps.
  move_l(l, reg_op(s1), reg_op(phys_d(2)));
  l.push_back(ins(InstrKind::Clr, Size::Long, std::nullopt, reg_op(phys_d(0))));
  load_d3();
  l.push_back(text_line(fmt::format("divu.l {},d0:d2", divisor(d3)), 0x5 | d3, 0x5 | d3));
  move_l(l, reg_op(s2), reg_op(phys_d(1)));
  l.push_back(text_line(fmt::format("divu.l {},d0:d1", divisor(d3)), 0x3 | d3, 0x3 | d3));
  move_l(l, reg_op(phys_d(2)), reg_op(qh));
  move_l(l, reg_op(phys_d(1)), reg_op(ql));
  l.push_back(ins(InstrKind::Clr, Size::Long, std::nullopt, reg_op(rh)));
  move_l(l, reg_op(phys_d(0)), reg_op(rl));
  return out;
}

// The instructions for both results are emitted either way; an op other than Div selects the
// remainder.
SelResult select_div_or_rem64_long(IrBinOp op, IrType t, const IrOperand& n, const IrOperand& d,
                                   const PairRegs& pairs, VRegCounter& counter) {
  auto r = select_divrem64_long(t, n, d, pairs, counter);
  if (!r) return std::nullopt;
  auto p = op == IrBinOp::Div ? r->quotient : r->remainder;
  return Selected{std::move(r->list), p.first, p.second};
}

}  // namespace cc_core::vmir_select
