// Shifts of values of at most 32 bits. A 680x0 shift takes an immediate
// count of 1 to 8 or a count in a data register, and a long shift costs two
// cycles a bit on the 68000, so counts of 16 and more are built from swap,
// clr.w, ext.l and word shifts, counts of 25 to 31 from a rotate and a mask,
// and word shifts stand in for long ones when the shifted value's range
// proves the high word holds the right bits. Other counts go through a
// count register.
#include <limits>

#include "backend/vmir_select/selectors.hpp"

namespace cc_core::vmir_select {

namespace {

// Builds integer shifts of at most 32 bits as instruction lists that work in place on a
// destination register. select_integer_shift copies the left operand into that register, then
// takes the first form that fits: narrow shifts, word shifts justified by value ranges, constant
// sequences, counts bounded to 16..31, and last a plain long shift. The emit functions append to
// the caller's list and expect the value to be loaded already; emit_shift_by_constant picks among
// them from the count alone, without range knowledge. RangeQuery supplies the intervals, and an
// unmapped operand makes the selection return nothing, dropping the partial list.
void one(InstrList& out, InstrKind k, std::optional<Size> z, std::optional<VmOperand> s, const VmOperand& d) {
  out.push_back(ins(k, z, std::move(s), d));
}
void swap(InstrList& out, const VmOperand& d) {
  one(out, InstrKind::Swap, std::nullopt, std::nullopt, d);
}
void clr_w(InstrList& out, const VmOperand& d) {
  one(out, InstrKind::Clr, Size::Word, std::nullopt, d);
}
void ext_l(InstrList& out, const VmOperand& d) {
  one(out, InstrKind::Ext, Size::Long, std::nullopt, d);
}
VmOperand immu(std::uint32_t v) {
  return imm(static_cast<std::int32_t>(v));
}

}  // namespace

// Block-specific facts are used when they exist for this block. A constant, missing facts or a
// block number beyond the table falls back to the bounds that hold without regard to a block.
std::pair<std::int64_t, std::int64_t> RangeQuery::range(const IrOperand& o) const {
  if (o.is_const() || !facts || block >= facts->block_facts.size()) return bounds(o);
  ValueRange r = range::operand_range(*facts, o, block);
  return {r.lo, r.hi};
}

std::pair<std::int64_t, std::int64_t> RangeQuery::bounds(const IrOperand& o) const {
  if (o.is_const()) return {o.constant(), o.constant()};
  // Without facts the interval is the whole 64-bit range, so tests such as "count in 0..31" fail
  // and the general code is chosen.
  if (!facts) return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
  ValueRange r = range::operand_bounds(*facts, o);
  return {r.lo, r.hi};
}

// Any count other than 24 is treated as 16. The word left after the swap is cleared for a left
// shift, while a right shift clears the low word first, since it becomes the high word. Left by
// 24, 0x12345678 goes to 0x12347800, 0x78001234 and 0x78000000.
void emit_shift_by_16_or_24(InstrList& out, InstrKind k, std::uint32_t count, const VmOperand& d) {
  if (k == InstrKind::Lsl) {
    if (count == 24) one(out, InstrKind::Lsl, Size::Word, imm(8), d);
    swap(out, d);
    clr_w(out, d);
  } else {
    clr_w(out, d);
    swap(out, d);
    if (count == 24) one(out, InstrKind::Lsr, Size::Word, imm(8), d);
  }
}

// The word shift by 1 to 7 must come before the swap, while the surviving bits are still in the
// low word. With count 20, 0x00012345 becomes 0x00013450, then 0x34500001, then 0x34500000.
void emit_lsl_by_17_to_23(InstrList& out, std::uint32_t count, const VmOperand& d) {
  one(out, InstrKind::Lsl, Size::Word, immu(count - 16), d);
  swap(out, d);
  clr_w(out, d);
}

// With count 20, 0x12345678 becomes 0x12340000, then 0x00001234, then 0x00000123. The early clear
// leaves the high word zero, and the word shift does not touch it.
void emit_lsr_by_17_to_23(InstrList& out, std::uint32_t count, const VmOperand& d) {
  clr_w(out, d);
  swap(out, d);
  one(out, InstrKind::Lsr, Size::Word, immu(count - 16), d);
}

void emit_shift_by_25_to_31(InstrList& out, InstrKind k, std::uint32_t count, const VmOperand& d) {
  if (k == InstrKind::Lsr && count == 31) {
    // The add moves bit 31 into the extend flag, subx of the register from itself gives 0 or -1
    // from that flag, and neg turns -1 into 1. Nothing that changes the extend flag may come
    // between the first two.
    one(out, InstrKind::Add, Size::Long, d, d);
    one(out, InstrKind::Subx, Size::Long, d, d);
    one(out, InstrKind::Neg, Size::Long, std::nullopt, d);
    return;
  }
  // Only 32 - count bits survive, and a rotate by that number (1 to 7) fits an immediate count.
  // For count 29, kk is 3 and m is 7: a left shift masks the low three bits and rotates them to
  // the top, while a right shift rotates the top three down and then masks.
  std::uint32_t kk = 32 - count;
  std::uint32_t m = (1u << kk) - 1;
  if (k == InstrKind::Lsl) {
    one(out, InstrKind::And, Size::Long, immu(m), d);
    one(out, InstrKind::Ror, Size::Long, immu(kk), d);
  } else {
    one(out, InstrKind::Rol, Size::Long, immu(kk), d);
    one(out, InstrKind::And, Size::Long, immu(m), d);
  }
}

// After the swap the high half sits in the low word, where word shifts do the remaining count -
// 16, in steps of at most 8. Count 30 gives steps of 8 and 6, and count 16 gives none. The final
// ext.l replaces the old low half, now on top, with copies of the sign.
void emit_asr_by_16_to_30(InstrList& out, std::uint32_t count, const VmOperand& d) {
  swap(out, d);
  for (std::uint32_t r = count - 16; r > 0;) {
    std::uint32_t s = r < 8 ? r : 8;
    one(out, InstrKind::Asr, Size::Word, immu(s), d);
    r -= s;
  }
  ext_l(out, d);
}

// Gives -1 for a negative value and 0 otherwise: the add puts the sign bit into the extend flag
// and subx spreads it over the register.
void emit_sign_fill(InstrList& out, const VmOperand& d) {
  one(out, InstrKind::Add, Size::Long, d, d);
  one(out, InstrKind::Subx, Size::Long, d, d);
}

// Here k is 16 minus the shift count, not the count itself. Shifting left by k and taking the high
// word equals a right shift by 16 - k, provided the result fits a signed word; the caller must
// have proved that.
void emit_asr_by_9_to_15(InstrList& out, std::uint32_t k, const VmOperand& d) {
  one(out, InstrKind::Asl, Size::Long, immu(k), d);
  swap(out, d);
  ext_l(out, d);
}

// As with the arithmetic form, k is 16 minus the count. The result must fit in 16 unsigned bits,
// or the left shift loses bits at the top.
void emit_lsr_by_9_to_15(InstrList& out, std::uint32_t k, const VmOperand& d) {
  one(out, InstrKind::Lsl, Size::Long, immu(k), d);
  clr_w(out, d);
  swap(out, d);
}

// Works without any range facts, so counts of 9 to 15 go through a count register here. So do zero
// and counts above 31.
void emit_shift_by_constant(InstrList& out, InstrKind k, std::int64_t count, const VmOperand& d,
                            VRegCounter& counter) {
  if (k == InstrKind::Lsl || k == InstrKind::Lsr) {
    if (count == 16 || count == 24) return emit_shift_by_16_or_24(out, k, static_cast<std::uint32_t>(count), d);
    if (count >= 25 && count <= 31) return emit_shift_by_25_to_31(out, k, static_cast<std::uint32_t>(count), d);
    if (count >= 17 && count <= 23) {
      if (k == InstrKind::Lsl) return emit_lsl_by_17_to_23(out, static_cast<std::uint32_t>(count), d);
      return emit_lsr_by_17_to_23(out, static_cast<std::uint32_t>(count), d);
    }
  } else if (k == InstrKind::Asr && count >= 16) {
    if (count <= 30) return emit_asr_by_16_to_30(out, static_cast<std::uint32_t>(count), d);
    if (count == 31) return emit_sign_fill(out, d);
  }
  if (count >= 1 && count <= 8 && !(k == InstrKind::Asr && count > 31)) {
    one(out, k, Size::Long, imm(static_cast<std::int32_t>(count)), d);
    return;
  }
  VReg v = fresh_d(counter);
  out.push_back(ins(InstrKind::Move, Size::Long, imm_low(count), reg_op(v)));
  one(out, k, Size::Long, reg_op(v), d);
}

SelResult select_integer_shift(const BinopArgs& a, VReg dreg) {
  Selected r{{}, dreg, std::nullopt};
  VmOperand d = reg_op(dreg);
  bool sign = is_signed(a.ty);
  InstrKind k = a.op == IrBinOp::Shl ? InstrKind::Lsl : sign ? InstrKind::Asr : InstrKind::Lsr;
  Size z = int_size(a.ty);
  std::optional<VReg> t;
  // The count register is created on first use and then shared, so forms that need none do not
  // advance the counter.
  auto count_reg = [&]() {
    if (!t) t = fresh_d(a.counter);
    return *t;
  };
  // The count operand; an address register is copied into the count register.
  auto count_register = [&]() -> std::optional<VReg> {
    auto c = value_register(a.rhs, a.regs);
    // A count held as a register pair contributes only its low word, the second register of the
    // pair.
    if (!c && a.pairs && a.rhs.is_value())
      if (auto p = a.pairs->find(a.rhs.id()); p != a.pairs->end()) c = p->second.second;
    return c;
  };
  auto count_operand = [&]() -> std::optional<VmOperand> {
    auto c = count_register();
    if (!c) return std::nullopt;
    // A shift instruction accepts its count only from a data register.
    if (is_addr_reg(*c)) {
      VReg tt = count_reg();
      r.list.push_back(ins(InstrKind::Move, Size::Long, reg_op(*c), reg_op(tt)));
      return reg_op(tt);
    }
    return reg_op(*c);
  };
  auto count_via_reg = [&](std::int64_t c, Size sz) {
    VReg tt = count_reg();
    r.list.push_back(ins(InstrKind::Move, Size::Long, imm_low(c), reg_op(tt)));
    r.list.push_back(ins(k, sz, reg_op(tt), d));
  };
  std::optional<VmOperand> src;
  // The constant is fitted to the operation's size first, so the immediate matches the move below.
  if (a.lhs.is_const()) src = imm(fit_constant(a.lhs.constant(), z, sign));
  else src = value_operand(a.lhs, a.regs);
  if (!src) return std::nullopt;
  // From here on the list already holds the copy, so returning r unchanged means a shift by zero.
  r.list.push_back(ins(InstrKind::Move, z, *src, d));

  // Byte and word types shift at their own size, which leaves the upper bits of the register
  // alone.
  if (z != Size::Long) {
    if (a.rhs.is_const()) {
      std::int64_t c = a.rhs.constant();
      if (c == 0) return r;
      if (c >= 1 && c <= 8) {
        r.list.push_back(ins(k, z, imm(static_cast<std::int32_t>(c)), d));
      } else if (c >= 9 && c <= 15 && z == Size::Word && k != InstrKind::Asr) {
        // For word count 12, kk is 4 and m is 15: a right shift rotates the top four bits down and
        // masks them, and a left shift masks the low four and rotates them up. Byte shifts and
        // arithmetic shifts do not take this path.
        auto kk = static_cast<std::int32_t>(16 - c);
        std::int32_t m = (1 << kk) - 1;
        if (k == InstrKind::Lsr) {
          r.list.push_back(ins(InstrKind::Rol, Size::Word, imm(kk), d));
          r.list.push_back(ins(InstrKind::And, Size::Word, imm(m), d));
        } else {
          r.list.push_back(ins(InstrKind::And, Size::Word, imm(m), d));
          r.list.push_back(ins(InstrKind::Ror, Size::Word, imm(kk), d));
        }
      } else {
        // Takes the narrow constants with no shorter form: 9 and up for bytes and arithmetic
        // shifts, 16 and up for logical word shifts, and negative counts.
        count_via_reg(c, z);
      }
      return r;
    }
    auto c = count_operand();
    if (!c) return std::nullopt;
    r.list.push_back(ins(k, z, *c, d));
    return r;
  }

  auto [blo, bhi] = a.ranges.bounds(a.rhs);
  // A constant has equal bounds, so this holds for constants as well as for values; the tests on
  // cc below keep the two apart.
  bool count_in_0_31 = blo <= bhi && blo >= 0 && bhi <= 31;
  std::optional<std::int64_t> cc;
  if (a.rhs.is_const()) cc = a.rhs.constant();

  // 1. Right shifts of values in 0..65535 are word shifts.
  if (a.op == IrBinOp::Shr && a.ranges.within(a.lhs, 0, 65535)) {
    // The high word is already zero and stays so under a word shift. A logical shift is right even
    // for a signed type, because bit 15 is then part of the magnitude and not a sign.
    if (cc && *cc >= 1 && *cc <= 8) {
      r.list.push_back(ins(InstrKind::Lsr, Size::Word, imm(static_cast<std::int32_t>(*cc)), d));
      return r;
    }
    if (cc && *cc >= 9 && *cc <= 15) {
      auto kk = static_cast<std::int32_t>(16 - *cc);
      r.list.push_back(ins(InstrKind::Rol, Size::Word, imm(kk), d));
      r.list.push_back(ins(InstrKind::And, Size::Word, imm((1 << kk) - 1), d));
      return r;
    }
    // A register count of 16 to 31 is fine too: lsr.w then clears the low word, which is the right
    // result for a 16-bit value.
    if (!cc && count_in_0_31) {
      auto c = count_operand();
      if (!c) return std::nullopt;
      r.list.push_back(ins(InstrKind::Lsr, Size::Word, *c, d));
      return r;
    }
  }
  // 2. Arithmetic right shifts of values in -32768..32767.
  bool word_signed = a.op == IrBinOp::Shr && sign && a.ranges.within(a.lhs, -32768, 32767);
  if (word_signed) {
    if (cc && *cc >= 1 && *cc <= 8) {
      // The high word already holds copies of the sign, and shifting the low word does not change
      // the sign. For example, -5 is 0xFFFFFFFB, and asr.w by 1 gives 0xFFFFFFFD, which is -3.
      r.list.push_back(ins(InstrKind::Asr, Size::Word, imm(static_cast<std::int32_t>(*cc)), d));
      return r;
    }
    if (!cc && count_in_0_31) {
      auto c = count_operand();
      if (!c) return std::nullopt;
      r.list.push_back(ins(InstrKind::Asr, Size::Word, *c, d));
      return r;
    }
  }
  if (cc) {
    std::int64_t c = *cc;
    // 3. Logical shifts by a constant.
    if (k == InstrKind::Lsl || k == InstrKind::Lsr) {
      auto cu = static_cast<std::uint32_t>(c);
      if (c == 16 || c == 24) return emit_shift_by_16_or_24(r.list, k, cu, d), r;
      if (c >= 25 && c <= 31) return emit_shift_by_25_to_31(r.list, k, cu, d), r;
      if (c >= 17 && c <= 23) {
        if (k == InstrKind::Lsl) emit_lsl_by_17_to_23(r.list, cu, d);
        else emit_lsr_by_17_to_23(r.list, cu, d);
        return r;
      }
      // The upper limit is exactly what keeps the result within 16 bits: for count 9 it is
      // 33554431, and that shifted right by 9 is 65535. The helper gets 16 - c, here 7, which fits
      // an immediate count.
      if (k == InstrKind::Lsr && c >= 9 && c <= 15 && a.ranges.within(a.lhs, 0, (std::int64_t{65536} << c) - 1))
        return emit_lsr_by_9_to_15(r.list, static_cast<std::uint32_t>(16 - c), d), r;
    } else {
      // 4. Arithmetic shifts by a constant.
      if (c >= 16 && c <= 30) return emit_asr_by_16_to_30(r.list, static_cast<std::uint32_t>(c), d), r;
      if (c == 31) return emit_sign_fill(r.list, d), r;
      // The same condition for signed results: the value must lie in the range whose shifted
      // result is -32768..32767. Otherwise the count goes through a register in the general form.
      if (c >= 9 && c <= 15 &&
          a.ranges.within(a.lhs, -(std::int64_t{32768} << c), (std::int64_t{32768} << c) - 1))
        return emit_asr_by_9_to_15(r.list, static_cast<std::uint32_t>(16 - c), d), r;
    }
  }
  // 5. Counts known to lie in 16..31.
  if (!(cc && word_signed) && blo <= bhi && blo >= 16 && bhi <= 31) {
    std::optional<VmOperand> raw;
    if (cc) raw = imm_low(*cc);
    else if (auto c = count_register()) raw = reg_op(*c);
    if (!raw) return std::nullopt;
    // Lowers the count to 0..15, working on a copy so that the original count register keeps its
    // value. The move can read an address register directly, so count_operand is not needed, and
    // word size is enough for counts up to 31.
    auto sub16 = [&]() {
      VReg tt = count_reg();
      r.list.push_back(ins(InstrKind::Move, Size::Word, *raw, reg_op(tt)));
      r.list.push_back(ins(InstrKind::Sub, Size::Word, imm(16), reg_op(tt)));
      return tt;
    };
    if (k == InstrKind::Lsl) {
      if (blo == 16 && bhi == 16) return emit_shift_by_16_or_24(r.list, k, 16, d), r;
      if (blo == 24 && bhi == 24) return emit_shift_by_16_or_24(r.list, k, 24, d), r;
      // With a count of at most 23 the word shift is by 0 to 7. Left shifts whose bound reaches
      // further use the general long shift.
      if (bhi <= 23) {
        VReg tt = sub16();
        r.list.push_back(ins(InstrKind::Lsl, Size::Word, reg_op(tt), d));
        swap(r.list, d);
        clr_w(r.list, d);
        return r;
      }
    } else if (k == InstrKind::Lsr) {
      if (blo == 16 && bhi == 16) return emit_shift_by_16_or_24(r.list, k, 16, d), r;
      // Same steps as the constant form, with the word shift by count - 16 read from a register.
      // Count 31 leaves a word shift by 15, so the whole range 16..31 is covered.
      clr_w(r.list, d);
      swap(r.list, d);
      VReg tt = sub16();
      r.list.push_back(ins(InstrKind::Lsr, Size::Word, reg_op(tt), d));
      return r;
    } else {
      if (blo == 31 && bhi == 31) return emit_sign_fill(r.list, d), r;
      // If the bounds include 31 but are not exactly 31, the shift falls through to the general
      // form.
      if (bhi <= 30) {
        if (blo == 16 && bhi == 16) return emit_asr_by_16_to_30(r.list, 16, d), r;
        swap(r.list, d);
        VReg tt = sub16();
        r.list.push_back(ins(InstrKind::Asr, Size::Word, reg_op(tt), d));
        ext_l(r.list, d);
        return r;
      }
    }
  }
  // 6. The general form.
  if (cc) {
    if (*cc == 0) return r;
    if (*cc >= 1 && *cc <= 8) {
      r.list.push_back(ins(k, Size::Long, imm(static_cast<std::int32_t>(*cc)), d));
      return r;
    }
    // Reached by counts of 9 to 15 whose value range was not proved narrow enough, and by
    // constants outside 0..31.
    count_via_reg(*cc, Size::Long);
    return r;
  }
  // The count is an IR value here, and no bound on it is assumed, so a long shift by register is
  // used. An unmapped count gives up and drops the copy already in the list.
  auto c = count_operand();
  if (!c) return std::nullopt;
  r.list.push_back(ins(k, Size::Long, *c, d));
  return r;
}

}  // namespace cc_core::vmir_select
