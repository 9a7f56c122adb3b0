// Conversions in which a floating-point type takes part. With an FPU the
// values sit in float registers and a conversion is an fmove (fintrz first
// for a truncation toward zero; the 68040 instead switches the FPCR's
// rounding mode around the fmove.l). In software floating point they are
// calls of the runtime's __fix*, __float*, __extendsfdf2 and __truncdfsf2.
// fmove.l and the __fix*si routines are signed, so a conversion to U32
// handles values of 2^31 and more apart, and with an FPU a 64-bit integer
// is converted in two 32-bit halves; a narrow integer is widened to 32
// bits before it is converted, since its register is only valid in its low
// byte or word.
#include <fmt/format.h>

#include <bit>
#include <cstring>

#include "backend/vmir_select/selectors.hpp"
#include "cc-core/lower/static_data.hpp"

namespace cc_core::vmir_select {

namespace {

// Argument masks of the library calls: d0 for a single word, d0 and d1 for a pair.
constexpr RegSet kSelectFloatCastD0 = 0x1, kSelectFloatCastD0D1 = 0x3;
constexpr const char* kTwo31 = "#2147483648.0";
constexpr const char* kTwo32 = "#4294967296.0";
constexpr const char* kZero = "#0.0";

// With Size::Long the move converts to or from a 32-bit integer. Without a size the value stays
// floating-point data, so a move through a data register carries the bits of an F32.
void fmove(InstrList& l, VmOperand s, VmOperand d, std::optional<Size> z = std::nullopt) {
  l.push_back(ins(InstrKind::Move, z, std::move(s), std::move(d)));
}
VmOperand stack(std::int16_t d) {
  return d == 0 ? VmOperand::ind(sp_reg()) : VmOperand::disp(sp_reg(), d);
}
// Moves the stack pointer by n bytes. The uses below come as a Sub and an Add of the same size,
// and the stack() offsets between them count from the lowered pointer.
void adjust_sp(InstrList& l, InstrKind k, std::int32_t n) {
  l.push_back(ins(k, Size::Long, imm(n), reg_op(sp_reg())));
}
VmOperand two31() {
  return VmOperand::machine(m680x0::ea::Sym{kTwo31, 0});
}

// True for a virtual data register. A physical register or a constant fails, so callers copy it to
// a fresh register first.
bool data_reg(const VmOperand& o) {
  return o.as_reg() && is_virtual_data(*o.as_reg());
}

// The float-to-integer move of T into R, rounding toward zero.
void truncate_to_int(InstrList& l, VReg t, VReg r, VRegCounter& counter, std::uint8_t fpu) {
  if (fpu == 3) {
    // The old FPCR is pushed twice. The upper copy gets its two rounding bits cleared (mask 0x30)
    // and set to 0x10, round toward zero, and is popped into the FPCR; the lower copy restores the
    // old mode after the conversion. The two pushes and two pops leave the stack pointer where it
    // was.
    for (const char* line : {"fmove.l fpcr,-(sp)", "move.l (sp),-(sp)", "andi.l #$ffffffcf,(sp)",
                             "ori.l #$10,(sp)", "fmove.l (sp)+,fpcr"})
      l.push_back(text_line(line));
    fmove(l, reg_op(t), reg_op(r), Size::Long);
    l.push_back(text_line("fmove.l (sp)+,fpcr"));
    return;
  }
  // The value is rounded to an integer in a fresh register first, which leaves T unchanged; the
  // fmove.l then has no fraction to round by the current mode.
  VReg u = fresh(counter, RegClass::Float);
  l.push_back(ins(InstrKind::Ext, std::nullopt, reg_op(t), reg_op(u)));
  fmove(l, reg_op(u), reg_op(r), Size::Long);
}

VmOperand two32() {
  return VmOperand::machine(m680x0::ea::Sym{kTwo32, 0});
}

// The unsigned 32-bit value of T (at least 0, below 2^32) into R, rounding
// toward zero. fmove.l saturates at 2^31 - 1: values of 2^31 and more are
// brought below it first and get bit 31 back afterwards. T may change.
void to_u32(InstrList& l, VReg t, VReg r, VRegCounter& counter, std::uint8_t fpu) {
  std::string big = fmt::format(".Lfcbig{}", next_label_number());
  std::string done = fmt::format(".Lfcdone{}", next_label_number());
  // 3000000000 is at least 2^31, so it becomes 852516352, converts as a positive integer and gets
  // bit 31 set. Smaller values convert directly.
  l.push_back(ins(InstrKind::Cmp, std::nullopt, two31(), reg_op(t)));
  l.push_back(text_line("fbge " + big));
  truncate_to_int(l, t, r, counter, fpu);
  l.push_back(text_line("bra " + done));
  l.push_back(text_line(big + ":"));
  l.push_back(ins(InstrKind::Sub, std::nullopt, two31(), reg_op(t)));
  truncate_to_int(l, t, r, counter, fpu);
  // The reduced value is below 2^31, so bit 31 is clear and setting it equals adding 2^31.
  l.push_back(ins(InstrKind::Bset, Size::Long, imm(31), reg_op(r)));
  l.push_back(text_line(done + ":"));
}

// The unsigned 32-bit value S into the float register R (exact).
void from_u32(InstrList& l, const VmOperand& s, VReg r, VRegCounter& counter) {
  VReg t = fresh_d(counter);
  std::string p = fmt::format(".Lfcpos{}", next_label_number());
  std::string d = fmt::format(".Lfcdone{}", next_label_number());
  // The work is done on a copy, because bit 31 may be cleared below and S must keep its value.
  move_l(l, s, reg_op(t));
  l.push_back(ins(InstrKind::Tst, Size::Long, std::nullopt, reg_op(t)));
  // With bit 31 clear the signed conversion is already right. Otherwise the bit is removed and its
  // worth added back in floating point: 0x80000005 converts as 5 and ends as 2147483653.
  l.push_back(text_line("bpl.s " + p));
  l.push_back(ins(InstrKind::Bclr, Size::Long, imm(31), reg_op(t)));
  fmove(l, reg_op(t), reg_op(r), Size::Long);
  l.push_back(ins(InstrKind::Add, Size::Long, two31(), reg_op(r)));
  l.push_back(text_line("bra.s " + d));
  l.push_back(text_line(p + ":"));
  fmove(l, reg_op(t), reg_op(r), Size::Long);
  l.push_back(text_line(d + ":"));
}

// A float value to a 64-bit integer, rounding toward zero. The magnitude A
// is split into A / 2^32 and the rest; each part is below 2^32 and
// converts exactly, and the extended format holds the 64 bits of every
// in-range value, so no step rounds. A negative value's pair is negated at
// the end (which also gives -2^63 from a magnitude of 2^63).
Selected float_to_i64(const VmOperand& s, bool is_signed, VRegCounter& counter, std::uint8_t fpu) {
  InstrList l;
  VReg x = fresh(counter, RegClass::Float);
  VReg a = fresh(counter, RegClass::Float);
  // x keeps the signed value for the sign test at the end, while a becomes the magnitude and is
  // used up by the steps below.
  fmove(l, s, reg_op(x));
  fmove(l, reg_op(x), reg_op(a));
  std::string positive, done;
  if (is_signed) {
    positive = fmt::format(".Lfcabs{}", next_label_number());
    l.push_back(ins(InstrKind::Cmp, std::nullopt, VmOperand::machine(m680x0::ea::Sym{kZero, 0}), reg_op(a)));
    l.push_back(text_line("fbge " + positive));
    l.push_back(ins(InstrKind::Neg, std::nullopt, reg_op(a), reg_op(a)));
    l.push_back(text_line(positive + ":"));
  }
  VReg q = fresh(counter, RegClass::Float);
  fmove(l, reg_op(a), reg_op(q));
  // Dividing by a power of two changes the exponent alone. For 10000000000 the quotient is about
  // 2.33, so h is 2; the rest, 10000000000 - 8589934592 = 1410065408, goes to lo.
  l.push_back(ins(InstrKind::Divs, std::nullopt, two32(), reg_op(q)));
  VReg h = fresh_d(counter), lo = fresh_d(counter);
  to_u32(l, q, h, counter, fpu);
  VReg hf = fresh(counter, RegClass::Float);
  // The truncated high word is converted back so that exactly the part it stands for is taken from
  // a. Subtracting the unrounded q * 2^32 would leave nothing for the low word.
  from_u32(l, reg_op(h), hf, counter);
  l.push_back(ins(InstrKind::Muls, std::nullopt, two32(), reg_op(hf)));
  l.push_back(ins(InstrKind::Sub, std::nullopt, reg_op(hf), reg_op(a)));
  to_u32(l, a, lo, counter, fpu);
  if (is_signed) {
    done = fmt::format(".Lfcsign{}", next_label_number());
    l.push_back(ins(InstrKind::Cmp, std::nullopt, VmOperand::machine(m680x0::ea::Sym{kZero, 0}), reg_op(x)));
    l.push_back(text_line("fbge " + done));
    // The low word must be negated first: neg.l sets the X flag when it is nonzero, and negx.l
    // takes that borrow from the high word. A magnitude of 1 (0:1) becomes 0xffffffff:0xffffffff.
    l.push_back(ins(InstrKind::Neg, Size::Long, std::nullopt, reg_op(lo)));
    l.push_back(ins(InstrKind::Negx, Size::Long, std::nullopt, reg_op(h)));
    l.push_back(text_line(done + ":"));
  }
  return Selected{std::move(l), h, lo};
}

// A 64-bit integer to a float register: high word times 2^32 plus the
// unsigned low word, exact in the extended format, then rounded once to
// the destination's type.
Selected i64_to_float(const std::pair<VmOperand, VmOperand>& p, bool is_signed, IrType to,
                      VRegCounter& counter) {
  InstrList l;
  VReg r = fresh(counter, RegClass::Float);
  // The sign belongs to the high word alone; the low word is unsigned in both cases. For -1 the
  // high word gives -4294967296 and the low word 4294967295, which add up to -1.
  if (is_signed) {
    VReg h = fresh_d(counter);
    move_l(l, p.first, reg_op(h));
    fmove(l, reg_op(h), reg_op(r), Size::Long);
  } else {
    from_u32(l, p.first, r, counter);
  }
  l.push_back(ins(InstrKind::Muls, std::nullopt, two32(), reg_op(r)));
  VReg lf = fresh(counter, RegClass::Float);
  from_u32(l, p.second, lf, counter);
  l.push_back(ins(InstrKind::Add, std::nullopt, reg_op(lf), reg_op(r)));
  // A float register holds extended precision, so a narrower result is stored in its own format
  // and loaded again: F32 through a data register, F64 through eight bytes of stack. F80 needs no
  // such step.
  if (to == IrType::F32) {
    VReg t = fresh_d(counter);
    fmove(l, reg_op(r), reg_op(t));
    fmove(l, reg_op(t), reg_op(r));
  } else if (to == IrType::F64) {
    adjust_sp(l, InstrKind::Sub, 8);
    fmove(l, reg_op(r), stack(0));
    fmove(l, stack(0), reg_op(r));
    adjust_sp(l, InstrKind::Add, 8);
  }
  return Selected{std::move(l), r, std::nullopt};
}

SelResult hardware(IrCastKind kind, IrType from, IrType to, const IrOperand& src, const ValueRegs& regs,
                   const PairRegs& pairs, VRegCounter& counter, std::uint8_t fpu, std::uint8_t cpu) {
  // A 64-bit integer lives in a register pair, so this case comes before the lookup of a single
  // operand.
  if (kind == IrCastKind::IntToFloat && is_int64(from) && is_float(to)) {
    auto p = pair_operands(src, pairs);
    if (!p) return std::nullopt;
    return i64_to_float(*p, from == IrType::I64, to, counter);
  }
  auto s = value_operand(src, regs);
  if (!s) return std::nullopt;
  Selected r;
  switch (kind) {
    case IrCastKind::FloatExt:
    case IrCastKind::FloatTrunc: {
      if (!is_float(from) || !is_float(to)) return std::nullopt;
      r.reg = fresh(counter, RegClass::Float);
      // Storing to a 32-bit data register rounds to single precision; loading it back gives the
      // rounded value.
      if (to == IrType::F32) {
        VReg t = fresh_d(counter);
        fmove(r.list, *s, reg_op(t));
        fmove(r.list, reg_op(t), reg_op(r.reg));
      } else if (kind == IrCastKind::FloatTrunc && from == IrType::F80) {
        // A register copy keeps the extended precision that a conversion
        // to double must drop: round through a double on the stack.
        adjust_sp(r.list, InstrKind::Sub, 8);
        fmove(r.list, *s, stack(0));
        fmove(r.list, stack(0), reg_op(r.reg));
        adjust_sp(r.list, InstrKind::Add, 8);
      } else {
        // No rounding is needed here, as when an F32 is widened: the extended format holds it
        // exactly.
        fmove(r.list, *s, reg_op(r.reg));
      }
      return r;
    }
    case IrCastKind::FloatToInt: {
      if (is_int64(to)) return float_to_i64(*s, to == IrType::I64, counter, fpu);
      if (!is_int32_or_less(to)) return std::nullopt;
      r.reg = fresh_d(counter);
      VReg t = fresh(counter, RegClass::Float);
      fmove(r.list, *s, reg_op(t));
      // The signed conversion covers I32 and the narrow types, unsigned ones included, since even
      // 65535 is far below 2^31.
      if (to != IrType::U32) {
        truncate_to_int(r.list, t, r.reg, counter, fpu);
        return r;
      }
      to_u32(r.list, t, r.reg, counter, fpu);
      return r;
    }
    case IrCastKind::IntToFloat: {
      if (!is_int32_or_less(from)) return std::nullopt;
      r.reg = fresh(counter, RegClass::Float);
      if (from == IrType::U32) {
        from_u32(r.list, *s, r.reg, counter);
      } else if (is_narrow(from)) {
        Selected w = move_and_extend(*s, from, counter, cpu);
        // This assignment replaces the list, so the widening has to come before anything else is
        // appended.
        r.list = std::move(w.list);
        fmove(r.list, reg_op(w.reg), reg_op(r.reg), Size::Long);
      } else {
        fmove(r.list, *s, reg_op(r.reg), Size::Long);
      }
      // An F32 has 24 significant bits, fewer than a 32-bit integer may need: 16777217 becomes
      // 16777216. An F64 holds each 32-bit integer exactly, so it is left alone.
      if (to == IrType::F32) {
        VReg t = fresh_d(counter);
        fmove(r.list, reg_op(r.reg), reg_op(t));
        fmove(r.list, reg_op(t), reg_op(r.reg));
      }
      return r;
    }
    default: return std::nullopt;
  }
}

SelResult software(IrCastKind kind, IrType from, IrType to, const IrOperand& src, const ValueRegs& regs,
                   const PairRegs& pairs, VRegCounter& counter, std::uint8_t cpu) {
  // The lambdas below share this list. An argument lambda appends the moves to d0 and d1, then a
  // result lambda appends the call and moves the list out, so a path runs one of each, in that
  // order.
  InstrList l;
  auto single_arg = [&]() -> bool {
    auto s = value_operand(src, regs);
    if (!s) return false;
    move_l(l, *s, reg_op(phys_d(0)));
    return true;
  };
  auto pair_arg = [&]() -> bool {
    auto p = pair_operands(src, pairs);
    if (!p) return false;
    move_l(l, p->first, reg_op(phys_d(0)));
    move_l(l, p->second, reg_op(phys_d(1)));
    return true;
  };
  // dbl does not affect where the result is read; it is passed on to choose the register mask of
  // the call.
  auto single_result = [&](const char* name, RegSet args, bool dbl) -> SelResult {
    l.push_back(emit_runtime_call(name, args, dbl));
    Selected r{std::move(l), {}, std::nullopt};
    r.reg = copy_d0_to_new_vreg(r.list, counter);
    return r;
  };
  auto pair_result = [&](const char* name, RegSet args, bool dbl) -> SelResult {
    l.push_back(emit_runtime_call(name, args, dbl));
    return copy_result_pair(std::move(l), counter);
  };
  switch (kind) {
    case IrCastKind::FloatExt:
      // The types are checked before single_arg runs, so a rejected conversion emits nothing. An
      // F80 destination is not selected here.
      if (from != IrType::F32 || to != IrType::F64 || !single_arg()) return std::nullopt;
      return pair_result("__extendsfdf2", kSelectFloatCastD0, true);
    case IrCastKind::FloatTrunc:
      if (!(from == IrType::F64 || from == IrType::F80) || to != IrType::F32 || !pair_arg()) return std::nullopt;
      return single_result("__truncdfsf2", kSelectFloatCastD0D1, true);
    case IrCastKind::FloatToInt: {
      bool single = from == IrType::F32;
      // An F80 source is passed as a pair like an F64.
      if (!(single ? single_arg() : pair_arg())) return std::nullopt;
      RegSet args = single ? kSelectFloatCastD0 : kSelectFloatCastD0D1;
      if (is_int64(to)) {
        bool u = to == IrType::U64;
        const char* name = single ? (u ? "__fixunssfdi" : "__fixsfdi") : (u ? "__fixunsdfdi" : "__fixdfdi");
        return pair_result(name, args, !single);
      }
      if (!is_int32_or_less(to)) return std::nullopt;
      if (to == IrType::U32) {
        // The 32-bit routines are signed: convert to 64 bits and keep the low word.
        auto p = pair_result(single ? "__fixsfdi" : "__fixdfdi", args, !single);
        // A U32 value is positive in 64 bits, so its low word is the whole result: 3000000000
        // comes back as 0:0xb2d05e00.
        return Selected{std::move(p->list), *p->lo, std::nullopt};
      }
      return single_result(single ? "__fixsfsi" : "__fixdfsi", args, !single);
    }
    case IrCastKind::IntToFloat: {
      bool single = to == IrType::F32;
      if (is_int64(from)) {
        if (!pair_arg()) return std::nullopt;
        bool u = from == IrType::U64;
        const char* name = single ? (u ? "__floatundisf" : "__floatdisf") : (u ? "__floatundidf" : "__floatdidf");
        return single ? single_result(name, kSelectFloatCastD0D1, false) : pair_result(name, kSelectFloatCastD0D1, true);
      }
      if (!is_int32_or_less(from)) return std::nullopt;
      if (is_narrow(from)) {
        auto s = value_operand(src, regs);
        if (!s) return std::nullopt;
        Selected w = move_and_extend(*s, from, counter, cpu);
        // The list is still empty here, so replacing it with the widening code loses nothing. The
        // argument goes to d0 after the extension, since all 32 bits are read by the routine.
        l = std::move(w.list);
        move_l(l, reg_op(w.reg), reg_op(phys_d(0)));
      } else if (!single_arg()) {
        return std::nullopt;
      }
      bool u = !is_signed(from);
      if (single) return single_result(u ? "__floatunsisf" : "__floatsisf", kSelectFloatCastD0, false);
      return pair_result(u ? "__floatunsidf" : "__floatsidf", kSelectFloatCastD0, true);
    }
    default: return std::nullopt;
  }
}

}  // namespace

VmInstr emit_runtime_call(std::string name, RegSet args, bool is_double) {
  // These two calls use the smaller mask even with is_double set. The name is compared before it
  // is moved into the call below.
  bool keeps = name == "__extendsfdf2" || name == "__truncdfsf2";
  return helper_call(std::move(name), args, is_double && !keeps ? 0x30f : 0x303);
}

// Materializes a constant from its bit pattern. Software gets data registers, hardware one float
// register loaded through a data register or the stack. No arithmetic conversion from the source
// type takes place.
SelResult select_float_constant(IrType from, IrType to, std::int64_t bits, VRegCounter& counter,
                                std::uint8_t fpu) {
  bool hard = fpu >= 2;
  Selected r;
  if (to == IrType::F32) {
    // The pattern of the F32 is taken from the upper half of bits, unless the source type has four
    // bytes; then it is the lower half.
    auto single = static_cast<std::int32_t>(bits >> 32);
    if (ir_type_size(from) == 4) single = static_cast<std::int32_t>(bits);
    if (!hard) {
      r.reg = fresh_d(counter);
      move_l(r.list, imm(single), reg_op(r.reg));
      return r;
    }
    r.reg = fresh(counter, RegClass::Float);
    VReg t = fresh_d(counter);
    move_l(r.list, imm(single), reg_op(t));
    fmove(r.list, reg_op(t), reg_op(r.reg));
    return r;
  }
  if (!hard) {
    // The first register gets the high word and the second the low word, the same order that pairs
    // have elsewhere. F80 takes this path too in software.
    VReg h = fresh_d(counter), l = fresh_d(counter);
    Selected p{{}, h, l};
    move_l(p.list, imm_low(bits >> 32), reg_op(h));
    move_l(p.list, imm_low(bits), reg_op(l));
    return p;
  }
  r.reg = fresh(counter, RegClass::Float);
  if (to == IrType::F64) {
    // The double is built in memory with the high word at the lower address, as the big-endian
    // load expects, and the space is released after the load.
    adjust_sp(r.list, InstrKind::Sub, 8);
    move_l(r.list, imm_low(bits >> 32), stack(0));
    move_l(r.list, imm_low(bits), stack(4));
    fmove(r.list, stack(0), reg_op(r.reg));
    adjust_sp(r.list, InstrKind::Add, 8);
    return r;
  }
  // What remains is the extended type: bits is read as a double and expanded to the twelve bytes
  // that are stored below as three long words.
  double d = std::bit_cast<double>(bits);
  std::vector<std::uint8_t> x = lower::f64_to_x80(d);
  auto word = [&](std::size_t i) {
    // Joins four bytes with the most significant first. The casts to an unsigned type come before
    // the shifts, because a byte of 0x80 or more shifted by 24 would not fit a signed int.
    return static_cast<std::int32_t>((std::uint32_t{x[i]} << 24) | (std::uint32_t{x[i + 1]} << 16) |
                                     (std::uint32_t{x[i + 2]} << 8) | x[i + 3]);
  };
  adjust_sp(r.list, InstrKind::Sub, 12);
  move_l(r.list, imm(word(0)), stack(0));
  move_l(r.list, imm(word(4)), stack(4));
  move_l(r.list, imm(word(8)), stack(8));
  fmove(r.list, stack(0), reg_op(r.reg), Size::Byte);
  adjust_sp(r.list, InstrKind::Add, 12);
  return r;
}

SelResult select_float_cast(IrCastKind kind, IrType from, IrType to, const IrOperand& src,
                            const ValueRegs& regs, const PairRegs& pairs, VRegCounter& counter,
                            std::uint8_t fpu, std::uint8_t cpu) {
  bool hard = fpu >= 2;
  // A bitcast keeps the bits and changes at most the kind of register, so it is settled here and
  // does not reach the numeric conversions below.
  if (kind == IrCastKind::Bitcast) {
    bool i32 = from == IrType::I32 || from == IrType::U32;
    bool to_i32 = to == IrType::I32 || to == IrType::U32;
    bool i64 = is_int64(from), to_i64 = is_int64(to);
    if ((i32 && to == IrType::F32) || (from == IrType::F32 && to_i32)) {
      auto s = value_operand(src, regs);
      if (!s) return std::nullopt;
      Selected r;
      if (!hard) {
        // In software both types already share data registers, so the source register itself is
        // returned with no code. The result is then the same register as the source, not a copy.
        if (data_reg(*s)) return Selected{{}, *s->as_reg(), std::nullopt};
        r.reg = fresh_d(counter);
        move_l(r.list, *s, reg_op(r.reg));
        return r;
      }
      if (i32) {
        r.reg = fresh(counter, RegClass::Float);
        if (data_reg(*s)) {
          // A move without a size takes the data register's bits as an F32; Size::Long would
          // convert the integer value instead.
          fmove(r.list, *s, reg_op(r.reg));
        } else {
          VReg t = fresh_d(counter);
          move_l(r.list, *s, reg_op(t));
          fmove(r.list, reg_op(t), reg_op(r.reg));
        }
        return r;
      }
      // The source must be in a float register, virtual or physical, for the move to store its
      // single-precision pattern in the data register. Other operands are not selected.
      auto sr = s->as_reg();
      if (!sr || !((sr->is_virtual() && sr->reg_class() == RegClass::Float) ||
                   (sr->is_phys() && sr->phys_reg().bank == 2)))
        return std::nullopt;
      r.reg = fresh_d(counter);
      fmove(r.list, *s, reg_op(r.reg));
      return r;
    }
    if ((i64 && to == IrType::F64) || (from == IrType::F64 && to_i64)) {
      // Here the source is a register pair: in software for both directions, with an FPU when the
      // 64-bit integer is the source.
      if (!hard || i64) {
        auto p = pair_operands(src, pairs);
        if (!p) return std::nullopt;
        InstrList l;
        // Returns a virtual data register as it is and copies other operands, such as constants,
        // to a fresh one. The copies land in l, which must therefore become the start of the
        // result's list.
        auto in_data = [&](const VmOperand& o) {
          if (data_reg(o)) return *o.as_reg();
          VReg v = fresh_d(counter);
          move_l(l, o, reg_op(v));
          return v;
        };
        VReg h = in_data(p->first);
        VReg lo = in_data(p->second);
        if (!hard) return Selected{std::move(l), h, lo};
        Selected r{std::move(l), fresh(counter, RegClass::Float), std::nullopt};
        // Two data registers cannot be moved to a float register as one double, so the halves are
        // joined on the stack, high word at offset 0 and low word at offset 4.
        adjust_sp(r.list, InstrKind::Sub, 8);
        move_l(r.list, reg_op(h), stack(0));
        move_l(r.list, reg_op(lo), stack(4));
        fmove(r.list, stack(0), reg_op(r.reg));
        adjust_sp(r.list, InstrKind::Add, 8);
        return r;
      }
      auto s = value_register(src, regs);
      if (!s || !s->is_virtual() || s->reg_class() != RegClass::Float) return std::nullopt;
      VReg h = fresh_d(counter), lo = fresh_d(counter);
      Selected r{{}, h, lo};
      // The reverse way: the double is stored to the stack once, then read back as the high word
      // and the low word. The space is released after both reads, so the data is not below the
      // stack pointer while still needed.
      adjust_sp(r.list, InstrKind::Sub, 8);
      fmove(r.list, reg_op(*s), stack(0));
      move_l(r.list, stack(0), reg_op(h));
      move_l(r.list, stack(4), reg_op(lo));
      adjust_sp(r.list, InstrKind::Add, 8);
      return r;
    }
    return std::nullopt;
  }
  // From here on the value itself is converted, and the choice of FPU or library depends on the
  // same limit of 2 that the arithmetic uses.
  if (hard) return hardware(kind, from, to, src, regs, pairs, counter, fpu, cpu);
  return software(kind, from, to, src, regs, pairs, counter, cpu);
}

}  // namespace cc_core::vmir_select
