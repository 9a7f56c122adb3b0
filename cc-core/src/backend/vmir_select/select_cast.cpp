// Integer and pointer casts of at most 32 bits, and the widening of such a
// value to a 64-bit register pair. A narrow value is guaranteed only in its
// low byte or word, so an extension moves at the source width and widens;
// a truncation either moves the whole register and masks, or (the clearing
// form) clears a fresh register and moves the narrow part into it. The high
// word of a sign-extended pair comes from add.l/subx.l, which spread the
// sign bit over the register.
#include "backend/vmir_select/selectors.hpp"

namespace cc_core::vmir_select {

namespace {

// Constants are fitted to the width and signedness of t, so an immediate suits a byte or word
// move. Values pass through as they are; what their register holds above the width stays
// unspecified, and the callers move at the width of t for that reason.
std::optional<VmOperand> normalised(const IrOperand& o, IrType t, const ValueRegs& regs) {
  if (o.is_const()) return imm(fit_constant(o.constant(), int_size(t), is_signed(t)));
  return value_operand(o, regs);
}

// The signed extension type of a source width: I8 for bytes, I16 for words.
IrType signed_width(IrType t) {
  Size z = int_size(t);
  return z == Size::Byte ? IrType::I8 : z == Size::Word ? IrType::I16 : IrType::I32;
}
IrType unsigned_width(IrType t) {
  Size z = int_size(t);
  return z == Size::Byte ? IrType::U8 : z == Size::Word ? IrType::U16 : IrType::U32;
}

}  // namespace

// Each case emits into a fresh register and leaves the source untouched. A cast outside the
// handled type combinations, or a source operand that cannot be resolved, yields nullopt instead
// of a partial list. The flags pick cheaper forms whose results are equal only under conditions
// the caller has to establish.
SelResult select_int_cast(IrCastKind kind, IrType from, IrType to, const IrOperand& src,
                          bool dst_in_data, const ValueRegs& regs, VRegCounter& counter,
                          IntCastFlags flags, std::uint8_t cpu) {
  Selected r;
  switch (kind) {
    case IrCastKind::Sext:
    case IrCastKind::Zext:
    case IrCastKind::Trunc: {
      // 64-bit types are refused here; select_extend_to_64 builds the register pair for a
      // widening.
      if (!is_int32_or_less(from) || !is_int32_or_less(to)) return std::nullopt;
      r.reg = fresh_d(counter);
      VmOperand n = reg_op(r.reg);
      if (kind == IrCastKind::Trunc) {
        if (flags.clearing && is_narrow(to)) {
          auto s = normalised(src, to, regs);
          if (!s) return std::nullopt;
          // The clear has to come first: a byte or word move leaves the upper register bits alone,
          // so they keep the zeros written here. Truncating 0x12345678 to a byte gives 0 and then
          // 0x78.
          r.list.push_back(ins(InstrKind::Moveq, Size::Long, imm(0), n));
          VmInstr mv = ins(InstrKind::Move, int_size(to), *s, n);
          // The narrow move keeps part of its destination, so it is marked as reading it. Without
          // the mark the moveq would look like a dead write to anything that relies on reads_dst.
          mv.reads_dst = true;
          r.list.push_back(std::move(mv));
          return r;
        }
        auto s = value_operand(src, regs);
        if (!s) return std::nullopt;
        // The constant is not fitted here, because the mask below cuts it anyway. The result is
        // zero-extended whatever the signedness of the target: -1 truncated to a byte leaves 0xff
        // in the register, not 0xffffffff.
        r.list.push_back(ins(InstrKind::Move, Size::Long, *s, n));
        if (is_narrow(to))
          r.list.push_back(ins(InstrKind::And, Size::Long, imm(int_size(to) == Size::Byte ? 0xff : 0xffff), n));
        return r;
      }
      auto s = normalised(src, from, regs);
      if (!s) return std::nullopt;
      // Only the source's own width is copied, since the bits above it carry no meaning. Until the
      // extension below has run, the upper part of the new register is undefined.
      r.list.push_back(ins(InstrKind::Move, int_size(from), *s, n));
      if (kind == IrCastKind::Sext) {
        if (!flags.low_word) {
          emit_extend(r.list, signed_width(from), n, cpu);
          // A signed source going to a narrow unsigned type is sign-extended first and then cut to
          // the target width. An I8 of -1 cast to U16 passes through 0xffffffff and ends as
          // 0xffff.
          if (to == IrType::U8 || to == IrType::U16)
            r.list.push_back(ins(InstrKind::And, Size::Long, imm(to == IrType::U8 ? 0xff : 0xffff), n));
        } else if (int_size(from) == Size::Byte) {
          // On the 68000 ext.w fills bits 8 to 15 and leaves bits 16 to 31 undefined. The low_word
          // flag is therefore valid only if no reader of the result looks at the high half.
          if (cpu == 0) r.list.push_back(ins(InstrKind::Ext, Size::Word, std::nullopt, n));
          else emit_extend(r.list, IrType::I8, n, cpu);
        } else if (int_size(from) == Size::Word) {
          r.list.push_back(ins(InstrKind::Ext, Size::Long, std::nullopt, n));
        }
      } else {
        // With zext_as_sext the sign bit is spread instead of zeros. For a byte of 0x7f both ways
        // give 0x7f, but 0x80 becomes 0xffffff80 rather than 0x80, so the flag needs a source
        // whose top bit is clear or readers that ignore the upper bits.
        emit_extend(r.list, flags.zext_as_sext ? signed_width(from) : unsigned_width(from), n, cpu);
      }
      return r;
    }
    case IrCastKind::IntToPtr: {
      if (to != IrType::Ptr || !is_int32_or_less(from)) return std::nullopt;
      r.reg = dst_in_data ? fresh_d(counter) : fresh_a(counter);
      InstrKind mk = dst_in_data ? InstrKind::Move : InstrKind::Movea;
      auto s = value_operand(src, regs);
      if (!s) return std::nullopt;
      // A 32-bit source needs no widening and goes straight into the pointer's register.
      if (!is_narrow(from)) {
        r.list.push_back(ins(mk, Size::Long, *s, reg_op(r.reg)));
        return r;
      }
      // A narrow source is widened in a scratch data register first: there is no byte move to an
      // address register, and movea.w would sign-extend an unsigned word. The finished long is
      // then moved on.
      VReg t = fresh_d(counter);
      if (is_signed(from)) {
        r.list.push_back(ins(InstrKind::Move, int_size(from), *s, reg_op(t)));
        // The 68000 extends one step at a time, so a byte goes to a word here and to a long in the
        // next step; a word source needs only the second step.
        if (from == IrType::I8) r.list.push_back(ins(InstrKind::Ext, Size::Word, std::nullopt, reg_op(t)));
        r.list.push_back(ins(InstrKind::Ext, Size::Long, std::nullopt, reg_op(t)));
      } else {
        r.list.push_back(ins(InstrKind::Moveq, std::nullopt, imm(0), reg_op(t)));
        r.list.push_back(ins(InstrKind::Move, int_size(from), *s, reg_op(t)));
      }
      r.list.push_back(ins(mk, Size::Long, reg_op(t), reg_op(r.reg)));
      return r;
    }
    case IrCastKind::PtrToInt: {
      if (from != IrType::Ptr || !is_int32_or_less(to)) return std::nullopt;
      auto s = value_operand(src, regs);
      if (!s) return std::nullopt;
      r.reg = fresh_d(counter);
      r.list.push_back(ins(InstrKind::Move, Size::Long, *s, reg_op(r.reg)));
      return r;
    }
    case IrCastKind::Bitcast: {
      if (from != IrType::Ptr || to != IrType::Ptr) return std::nullopt;
      auto s = value_operand(src, regs);
      if (!s) return std::nullopt;
      // No bits change; the pointer is only copied into the register class the caller asked for.
      r.reg = dst_in_data ? fresh_d(counter) : fresh_a(counter);
      r.list.push_back(ins(dst_in_data ? InstrKind::Move : InstrKind::Movea, Size::Long, *s, reg_op(r.reg)));
      return r;
    }
    default: return std::nullopt;
  }
}

// Builds the upper half for a low word s that is already extended to 32 bits. The sign fill
// overwrites its operand, so it works on a copy and s stays usable as the low half. With s =
// 0x80000000 the fill gives 0xffffffff, with s = 5 it gives 0.
Selected emit_extension_high_word(bool sign, VReg s, VRegCounter& counter) {
  Selected r{{}, fresh_d(counter), std::nullopt};
  if (sign) {
    r.list.push_back(ins(InstrKind::Move, Size::Long, reg_op(s), reg_op(r.reg)));
    emit_sign_fill(r.list, reg_op(r.reg));
  } else {
    r.list.push_back(ins(InstrKind::Moveq, Size::Long, imm(0), reg_op(r.reg)));
  }
  return r;
}

SelResult select_extend_to_64(bool sign, IrType from, const IrOperand& src, const ValueRegs& regs,
                              VRegCounter& counter, std::uint8_t cpu) {
  if (src.is_const()) {
    // The constant counts at the cast's source type: zext of -5 from U32 is
    // 4294967291, sext of 200 from I8 is -56.
    std::int64_t c = src.constant();
    switch (int_size(from)) {
      case Size::Byte: c = sign ? std::int64_t{static_cast<std::int8_t>(c)} : std::int64_t{static_cast<std::uint8_t>(c)}; break;
      case Size::Word: c = sign ? std::int64_t{static_cast<std::int16_t>(c)} : std::int64_t{static_cast<std::uint16_t>(c)}; break;
      case Size::Long:
        if (!is_int64(from))
          c = sign ? std::int64_t{static_cast<std::int32_t>(c)} : std::int64_t{static_cast<std::uint32_t>(c)};
        break;
    }
    // In a pair result the first register is the high word and the second the low word. For sext
    // of 200 from I8, c is -56, so the low word gets 0xffffffc8 and the high word 0xffffffff.
    VReg n = fresh_d(counter), hi = fresh_d(counter);
    Selected r{{}, hi, n};
    r.list.push_back(ins(InstrKind::Move, Size::Long, imm_low(c), reg_op(n)));
    r.list.push_back(ins(InstrKind::Move, Size::Long, imm_low(c >> 32), reg_op(hi)));
    return r;
  }
  auto s = value_register(src, regs);
  if (!s) return std::nullopt;
  // The low word must be complete before the high word is derived from it, which is why its
  // instructions come first in the joined list.
  Selected lo = move_and_extend(reg_op(*s), from, counter, cpu);
  Selected hi = emit_extension_high_word(sign, lo.reg, counter);
  Selected r{std::move(lo.list), hi.reg, lo.reg};
  for (auto& i : hi.list) r.list.push_back(std::move(i));
  return r;
}

// Returns the high half first. A constant is split into two immediates, so -2 becomes 0xffffffff
// and 0xfffffffe. A value without an entry in pairs gives nullopt, which the callers pass on.
std::optional<std::pair<VmOperand, VmOperand>> pair_operands(const IrOperand& o, const PairRegs& pairs) {
  if (o.is_const()) return std::pair{imm_low(o.constant() >> 32), imm_low(o.constant())};
  auto it = pairs.find(o.id());
  if (it == pairs.end()) return std::nullopt;
  return std::pair{reg_op(it->second.first), reg_op(it->second.second)};
}

// Takes over a list that ends in a helper call and copies its result, high word in D0 and low word
// in D1, to fresh registers, so later uses of D0 and D1 cannot overwrite it.
Selected copy_result_pair(InstrList list, VRegCounter& counter) {
  VReg h = fresh_d(counter), l = fresh_d(counter);
  list.push_back(ins(InstrKind::Move, Size::Long, reg_op(phys_d(0)), reg_op(h)));
  list.push_back(ins(InstrKind::Move, Size::Long, reg_op(phys_d(1)), reg_op(l)));
  return Selected{std::move(list), h, l};
}

// In uses, bit n stands for Dn: 0x1 is D0 alone, 0xf is D0 to D3. The caller must load those
// registers before this instruction; nothing is loaded here.
VmInstr helper_call(std::string name, RegSet uses, RegSet clobbers) {
  VmInstr i = ins(InstrKind::Jsr, std::nullopt, std::nullopt, std::nullopt);
  i.target = MachineSymbol::global(std::move(name));
  i.uses = uses;
  i.clobbers = clobbers;
  return i;
}

VmInstr int_helper_call(std::string name, const IrOperand& lhs, const IrOperand& rhs) {
  using Origin = vmir::SoftFloat::Origin;
  // The origin is worked out before the name is moved into the call below. It keeps the IR
  // operands next to the call for the multiply and the two divide helpers; any other name gets a
  // plain call.
  std::optional<Origin> origin;
  if (name == "___mulsi3") origin = Origin::Mul32;
  else if (name == "___divsi3" || name == "___udivsi3") origin = Origin::DivRem32;
  VmInstr i = helper_call(std::move(name), 0x3, 0x3);
  if (origin) {
    vmir::SoftFloat r;
    r.origin = *origin;
    r.lhs = lhs;
    r.rhs = rhs;
    i.soft_float = r;
  }
  return i;
}

void move_l(InstrList& l, VmOperand s, VmOperand d) {
  l.push_back(ins(InstrKind::Move, Size::Long, std::move(s), std::move(d)));
}

SelResult pair_helper_call(std::string name, const IrOperand& a, const IrOperand& b,
                           const PairRegs& pairs, VRegCounter& counter, RegSet clobbers) {
  // Both operands are resolved before anything is emitted, so a failure leaves the counter
  // untouched.
  auto x = pair_operands(a, pairs), y = pair_operands(b, pairs);
  if (!x || !y) return std::nullopt;
  InstrList l;
  // The first operand travels in D2:D3 and the second in D0:D1, high word first. Swapping them
  // would reverse operations that do not commute.
  move_l(l, x->first, reg_op(phys_d(2)));
  move_l(l, x->second, reg_op(phys_d(3)));
  move_l(l, y->first, reg_op(phys_d(0)));
  move_l(l, y->second, reg_op(phys_d(1)));
  l.push_back(helper_call(std::move(name), 0xf, clobbers));
  return copy_result_pair(std::move(l), counter);
}

SelResult select_int_neg_not(InstrKind k, IrType t, const IrOperand& src, const ValueRegs& regs,
                             VRegCounter& counter, std::uint8_t cpu) {
  // A narrow operand is handled at its own width, so the result is again meaningful only in its
  // low byte or word.
  if (is_narrow(t)) {
    auto s = normalised(src, t, regs);
    if (!s) return std::nullopt;
    Selected r{{}, fresh_d(counter), std::nullopt};
    r.list.push_back(ins(InstrKind::Move, int_size(t), *s, reg_op(r.reg)));
    r.list.push_back(ins(k, int_size(t), std::nullopt, reg_op(r.reg)));
    return r;
  }
  auto s = value_operand(src, regs);
  if (!s) return std::nullopt;
  Selected r = move_and_extend(*s, IrType::I32, counter, cpu);
  r.list.push_back(ins(k, Size::Long, std::nullopt, reg_op(r.reg)));
  return r;
}

SelResult select_neg_not64(bool negate, const IrOperand& src, const PairRegs& pairs,
                           VRegCounter& counter) {
  auto p = pair_operands(src, pairs);
  if (!p) return std::nullopt;
  VReg h = fresh_d(counter), l = fresh_d(counter);
  Selected r{{}, h, l};
  // Both moves come before the arithmetic, and the low half is negated first because negx needs
  // the X flag that neg leaves. For 1, the low word becomes 0xffffffff with X set, and the high
  // word 0 - 0 - 1 = 0xffffffff. The not form has no carry between the halves.
  r.list.push_back(ins(InstrKind::Move, Size::Long, p->second, reg_op(l)));
  r.list.push_back(ins(InstrKind::Move, Size::Long, p->first, reg_op(h)));
  r.list.push_back(ins(negate ? InstrKind::Neg : InstrKind::Not, Size::Long, std::nullopt, reg_op(l)));
  r.list.push_back(ins(negate ? InstrKind::Negx : InstrKind::Not, Size::Long, std::nullopt, reg_op(h)));
  return r;
}

SelResult select_float_neg(IrType t, const IrOperand& src, const ValueRegs& regs,
                           const PairRegs& pairs, VRegCounter& counter, std::uint8_t fpu,
                           bool zero) {
  constexpr std::int32_t kSign = static_cast<std::int32_t>(0x80000000u);
  if (fpu >= 2) {
    auto s = value_operand(src, regs);
    if (!s) return std::nullopt;
    Selected r{{}, fresh(counter, RegClass::Float), std::nullopt};
    r.list.push_back(ins(InstrKind::Neg, std::nullopt, *s, reg_op(r.reg)));
    return r;
  }
  if (t == IrType::F32) {
    auto s = value_operand(src, regs);
    if (!s) return std::nullopt;
    Selected r;
    if (zero) {
      r.reg = fresh_d(counter);
      r.list.push_back(ins(InstrKind::Move, Size::Long, *s, reg_op(r.reg)));
      // Flipping the top bit changes only the sign: 1.0, 0x3f800000, becomes 0xbf800000, and +0
      // becomes -0, which subtracting from zero would not give.
      r.list.push_back(ins(InstrKind::Eor, Size::Long, imm(kSign), reg_op(r.reg)));
      return r;
    }
    r.list.push_back(ins(InstrKind::Move, Size::Long, *s, reg_op(phys_d(0))));
    r.list.push_back(helper_call("__negsf2", 0x1, 0x303));
    r.reg = copy_d0_to_new_vreg(r.list, counter);
    return r;
  }
  auto p = pair_operands(src, pairs);
  if (!p) return std::nullopt;
  if (t == IrType::F64) {
    VReg h = fresh_d(counter), l = fresh_d(counter);
    Selected r{{}, h, l};
    r.list.push_back(ins(InstrKind::Move, Size::Long, p->first, reg_op(h)));
    // The sign of a double sits in the high word, so the low word is copied unchanged.
    r.list.push_back(ins(InstrKind::Eor, Size::Long, imm(kSign), reg_op(h)));
    r.list.push_back(ins(InstrKind::Move, Size::Long, p->second, reg_op(l)));
    return r;
  }
  InstrList list;
  list.push_back(ins(InstrKind::Move, Size::Long, p->first, reg_op(phys_d(0))));
  list.push_back(ins(InstrKind::Move, Size::Long, p->second, reg_op(phys_d(1))));
  list.push_back(helper_call("__negdf2", 0x3, 0x30f));
  return copy_result_pair(std::move(list), counter);
}

}  // namespace cc_core::vmir_select
