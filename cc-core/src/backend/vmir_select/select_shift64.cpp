// 64-bit shifts by a constant count, built in fresh registers from 32-bit
// instructions without a helper call: copies for multiples of 32, add/addx
// or shift/roxr chains for counts of 1 to 4, byte and word moves with swap
// for 8 and 16, and two shifted words joined by or.l otherwise. When no
// reader needs the high word, only the low word is computed.
#include "backend/vmir_select/selectors.hpp"

namespace cc_core::vmir_select {

namespace {

struct Emit {
  InstrList& out;
  VRegCounter& counter;
  void op(InstrKind k, std::optional<Size> z, std::optional<VmOperand> s, VmOperand d) {
    out.push_back(ins(k, z, std::move(s), std::move(d)));
  }
  void mov(Size z, VmOperand s, VReg d) { op(InstrKind::Move, z, std::move(s), reg_op(d)); }
  // A byte or word move into d that keeps d's other bits: d is read as well
  // as written, so d's earlier value stays live up to here (and a spilled d
  // is reloaded first).
  void mov_part(Size z, VmOperand s, VReg d) {
    mov(z, std::move(s), d);
    out.back().reads_dst = true;
  }
  void swap_w(VReg d) { op(InstrKind::Swap, Size::Word, std::nullopt, reg_op(d)); }
  void shift(InstrKind k, std::int64_t n, VReg d) { emit_shift_by_constant(out, k, n, reg_op(d), counter); }
  // n steps of add.l l,l; addx.l h,h (h absent: add.l only).
  void add_chain(std::int64_t n, VReg l, std::optional<VReg> h) {
    for (std::int64_t i = 0; i < n; ++i) {
      op(InstrKind::Add, Size::Long, reg_op(l), reg_op(l));
      if (h) op(InstrKind::Addx, Size::Long, reg_op(*h), reg_op(*h));
    }
  }
  // move.l o,t; o_kind by 32 - n on t; move.l w,d; w_kind by n on d; or.l t,d.
  void join(std::uint32_t n, const VmOperand& o, InstrKind o_kind, const VmOperand& w, InstrKind w_kind,
            VReg d) {
    VReg t = fresh_d(counter);
    mov(Size::Long, o, t);
    shift(o_kind, 32 - n, t);
    mov(Size::Long, w, d);
    shift(w_kind, n, d);
    op(InstrKind::Or, Size::Long, reg_op(t), reg_op(d));
  }
  // The low word of a right shift by 31: move.l H,l; move.l L,t; add.l t,t; addx.l l,l.
  void low_of_shr31(const VmOperand& H, const VmOperand& L, VReg l) {
    VReg t = fresh_d(counter);
    mov(Size::Long, H, l);
    mov(Size::Long, L, t);
    op(InstrKind::Add, Size::Long, reg_op(t), reg_op(t));
    op(InstrKind::Addx, Size::Long, reg_op(l), reg_op(l));
  }
  // move.l H,h; move.l L,l (h the register that keeps the high word or a temporary).
  void copy_pair(const VmOperand& H, const VmOperand& L, VReg h, VReg l) {
    mov(Size::Long, H, h);
    mov(Size::Long, L, l);
  }
  // The low word of a right shift by 8 or 16 from the copies h and l.
  void low_of_shr8_or_16(std::uint32_t n, VReg h, VReg l) {
    if (n == 8) {
      mov_part(Size::Byte, reg_op(h), l);
      op(InstrKind::Ror, Size::Long, imm(8), reg_op(l));
    } else {
      mov_part(Size::Word, reg_op(h), l);
      swap_w(l);
    }
  }
  // n steps of a.l #1,h; roxr.l #1,l.
  void roxr_chain(InstrKind a, std::int64_t n, VReg h, VReg l) {
    for (std::int64_t i = 0; i < n; ++i) {
      op(a, Size::Long, imm(1), reg_op(h));
      op(InstrKind::Roxr, Size::Long, imm(1), reg_op(l));
    }
  }
};

}  // namespace

SelResult select_shift64_by_constant(IrBinOp op, IrType t, const IrOperand& src, std::uint32_t n,
                                     const PairRegs& pairs, VRegCounter& counter, bool high_needed) {
  VReg l = fresh_d(counter);
  std::optional<VReg> hr;
  if (high_needed) hr = fresh_d(counter);
  if (op != IrBinOp::Shl && op != IrBinOp::Shr) return std::nullopt;
  auto halves = pair_operands(src, pairs);
  if (!halves || n > 63) return std::nullopt;
  const VmOperand& H = halves->first;
  const VmOperand& L = halves->second;
  InstrKind a = t == IrType::I64 ? InstrKind::Asr : InstrKind::Lsr;
  Selected r{{}, high_needed ? *hr : l, l};
  Emit e{r.list, counter};
  const auto Long = Size::Long;
  if (!high_needed) {
    if (op == IrBinOp::Shl) {
      if (n >= 32) e.mov(Long, imm(0), l);
      else {
        e.mov(Long, L, l);
        if (n >= 1 && n <= 4) e.add_chain(n, l, std::nullopt);
        else if (n >= 5) e.shift(InstrKind::Lsl, n, l);
      }
      return r;
    }
    if (n == 0) e.mov(Long, L, l);
    else if (n <= 4 || n == 8 || n == 16) {
      VReg tt = fresh_d(counter);
      e.copy_pair(H, L, tt, l);
      if (n <= 4) e.roxr_chain(a, n, tt, l);
      else e.low_of_shr8_or_16(n, tt, l);
    } else if (n == 31) {
      e.low_of_shr31(H, L, l);
    } else if (n < 32) {
      e.join(n, H, InstrKind::Lsl, L, InstrKind::Lsr, l);
    } else {
      e.mov(Long, H, l);
      if (n > 32) e.shift(a, n - 32, l);
    }
    return r;
  }
  VReg h = *hr;
  if (op == IrBinOp::Shl) {
    if (n == 0) {
      e.copy_pair(H, L, h, l);
    } else if (n <= 4) {
      e.mov(Long, L, l);
      e.mov(Long, H, h);
      e.add_chain(n, l, h);
    } else if (n == 8) {
      e.mov(Long, H, h);
      e.op(InstrKind::Lsl, Long, imm(8), reg_op(h));
      e.mov(Long, L, l);
      e.op(InstrKind::Rol, Long, imm(8), reg_op(l));
      e.mov_part(Size::Byte, reg_op(l), h);
      e.op(InstrKind::Clr, Size::Byte, std::nullopt, reg_op(l));
    } else if (n == 16) {
      e.mov(Long, H, h);
      e.swap_w(h);
      e.mov(Long, L, l);
      e.swap_w(l);
      e.mov_part(Size::Word, reg_op(l), h);
      e.op(InstrKind::Clr, Size::Word, std::nullopt, reg_op(l));
    } else if (n < 32) {
      e.join(n, L, InstrKind::Lsr, H, InstrKind::Lsl, h);
      e.mov(Long, L, l);
      e.shift(InstrKind::Lsl, n, l);
    } else {
      e.mov(Long, L, h);
      if (n > 32) e.shift(InstrKind::Lsl, n - 32, h);
      e.mov(Long, imm(0), l);
    }
    return r;
  }
  if (n <= 4 || n == 8 || n == 16) {
    e.copy_pair(H, L, h, l);
    if (n == 0) return r;
    if (n <= 4) {
      e.roxr_chain(a, n, h, l);
      return r;
    }
    e.low_of_shr8_or_16(n, h, l);
    if (n == 8) e.op(a, Long, imm(8), reg_op(h));
    else if (t == IrType::U64) {
      e.op(InstrKind::Clr, Size::Word, std::nullopt, reg_op(h));
      e.swap_w(h);
    } else {
      e.swap_w(h);
      e.op(InstrKind::Ext, Long, std::nullopt, reg_op(h));
    }
  } else if (n == 31) {
    e.low_of_shr31(H, L, l);
    e.mov(Long, H, h);
    e.shift(a, 31, h);
  } else if (n < 32) {
    e.join(n, H, InstrKind::Lsl, L, InstrKind::Lsr, l);
    e.mov(Long, H, h);
    e.shift(a, n, h);
  } else if (n == 63) {
    e.mov(Long, H, l);
    e.shift(a, 31, l);
    if (t == IrType::U64) e.mov(Long, imm(0), h);
    else e.mov(Long, reg_op(l), h);
  } else {
    e.mov(Long, H, l);
    if (n > 32) e.shift(a, n - 32, l);
    if (t == IrType::U64) e.mov(Long, imm(0), h);
    else {
      e.mov(Long, H, h);
      emit_sign_fill(r.list, reg_op(h));
    }
  }
  return r;
}

}  // namespace cc_core::vmir_select
