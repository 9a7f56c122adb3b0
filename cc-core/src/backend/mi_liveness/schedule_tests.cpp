// Scheduling tests over final machine instructions, and the operand
// displacement the peephole and the test folding share.
//
// A short register or immediate form can move up past an instruction when it
// reads nothing that instruction writes (the condition codes included) and,
// when the first instruction sets the flags, does not read them itself.
#include "backend/mi_liveness/schedule_tests.hpp"

#include <limits>

#include <680x0/pairing.hpp>

#include "backend/mi_timing/mi_timing.hpp"

namespace cc_core::mi {

namespace {

using m680x0::InstrKind;
namespace ea = m680x0::ea;

// An absent operand gives false, so a caller for which the operand is optional has to test for
// absence first, as `short_form` does for the source.
bool reg_or_imm(const std::optional<m680x0::Operand>& o) {
  return o && (std::holds_alternative<ea::DataReg>(*o) || std::holds_alternative<ea::AddrReg>(*o) ||
               std::holds_alternative<ea::Immediate>(*o));
}
bool data_or_addr(const std::optional<m680x0::Operand>& o) {
  return o && (std::holds_alternative<ea::DataReg>(*o) || std::holds_alternative<ea::AddrReg>(*o));
}

// Looks only at kind and operand form. Memory operands fail in every accepted case, and a kind not
// listed is refused.
bool short_form(const MiInstr& b) {
  using K = InstrKind;
  switch (b.kind) {
    case K::Ext: case K::Add: case K::Adda: case K::Addq: case K::Sub: case K::Suba: case K::Subq:
    case K::And: case K::Or: case K::Eor: case K::Not: case K::Neg: case K::Clr: case K::Cmp:
    case K::Cmpa: case K::Cmpi: case K::Tst:
      return (!b.src || reg_or_imm(b.src)) && data_or_addr(b.dst);
    case K::Lsl: case K::Lsr: case K::Asl: case K::Asr: {
      // The shift count must be an immediate 1: a shift of D3 by 1 passes, while a count of 2, a
      // count in a register or a missing count does not.
      auto* i = b.src ? std::get_if<ea::Immediate>(&*b.src) : nullptr;
      return i && i->value == 1 && b.dst && std::holds_alternative<ea::DataReg>(*b.dst);
    }
    // Unlike the arithmetic group above, a move must have a source; a missing one fails in
    // `reg_or_imm`.
    case K::Move: case K::Movea: case K::Moveq:
      return reg_or_imm(b.src) && data_or_addr(b.dst);
    default: return false;
  }
}

std::optional<m680x0::OpSize> op_size(const MiInstr& in) {
  if (!in.size) return std::nullopt;
  // The cast relies on the stored size using the same numeric values as `OpSize`.
  return static_cast<m680x0::OpSize>(*in.size);
}

bool sets_flags(const MiInstr& a) {
  using K = InstrKind;
  const auto code = m680x0::kind_code(a.kind);
  switch (a.kind) {
    case K::Moveq: case K::Swap: case K::Ext: case K::Addx: case K::Chk: case K::Tas: return true;
    case K::Move: case K::Add: case K::Addi: case K::Addq: case K::Sub: case K::Subi: case K::Subq:
      // Writing to an address register leaves the condition codes alone, so an Addq to A0 answers
      // false and one to D0 true.
      return !(a.dst && std::holds_alternative<ea::AddrReg>(*a.dst));
    // A range test over the kind codes: reordering the kinds, or adding one between Subx and Bchg,
    // changes the answer here.
    default: return code >= m680x0::kind_code(K::Subx) && code <= m680x0::kind_code(K::Bchg);
  }
}

}  // namespace

std::uint32_t pairs_with(const MiInstr& first, const MiInstr& second) {
  // The result of `can_pair` is handed on as it is, with the order of the two instructions kept.
  return m680x0::pairing::can_pair(to_timing_instruction(first), to_timing_instruction(second), 0);
}

bool simple_independent_follower(const MiInstr& a, const MiInstr& b) {
  if (!short_form(b)) return false;
  m680x0::RegSet w = 0;
  // A labelled Nop counts as writing nothing, so `w` stays empty and the overlap test below cannot
  // fail.
  if (!(a.kind == InstrKind::Nop && a.label)) {
    w = m680x0::timing::operand_reg_masks(a.kind, op_size(a), a.src, a.dst).written;
    // The clobber record replaces the mask worked out from the operands; it is not added to it.
    if (a.call_clobbers) w = *a.call_clobbers;
  }
  m680x0::RegSet r = m680x0::timing::operand_reg_masks(b.kind, op_size(b), b.src, b.dst).read;
  // Bit 0 of the record stands for A0 and bit 1 for A1; a clear bit drops that register from the
  // reads. A value of 2 drops A0 and leaves A1 as it was.
  if (b.call_clobbers && b.arg_addr_regs) {
    const m680x0::RegSet a0 = m680x0::reg_a(0), a1 = m680x0::reg_a(1);
    if (!(*b.arg_addr_regs & 1)) r &= ~a0;
    if (!(*b.arg_addr_regs & 2)) r &= ~a1;
  }
  if (w & r) return false;
  if (sets_flags(a) && (b.cond || b.kind == InstrKind::Addx || b.kind == InstrKind::Subx ||
                        b.kind == InstrKind::Negx))
    return false;
  return true;
}

}  // namespace cc_core::mi

namespace cc_core::mi_peephole {

// Gives the operand for the address `offset` bytes further on, or nothing when the form or its
// range cannot express it. A zero offset returns any operand unchanged, registers and immediates
// included.
std::optional<m680x0::Operand> offset_operand(const m680x0::Operand& o, std::int8_t offset) {
  namespace ea = m680x0::ea;
  if (offset == 0) return o;
  auto fits = [](std::int64_t v, std::int64_t lo, std::int64_t hi) { return v >= lo && v <= hi; };
  if (auto* x = std::get_if<ea::AddrInd>(&o)) return ea::AddrDisp{x->reg, offset};
  if (auto* x = std::get_if<ea::AddrDisp>(&o)) {
    // Summed in 64 bits so that overflow is seen before narrowing: 32767 plus 1 is refused instead
    // of wrapping to -32768.
    std::int64_t s = std::int64_t{x->disp} + offset;
    if (!fits(s, INT16_MIN, INT16_MAX)) return std::nullopt;
    return ea::AddrDisp{x->an, static_cast<std::int16_t>(s)};
  }
  if (auto* x = std::get_if<ea::AddrIdx>(&o)) {
    // With memory indirection the displacement helps choose where the pointer is read, so changing
    // it would not shift the final address by `offset`.
    if (x->outer || x->indirect) return std::nullopt;
    std::int64_t s = std::int64_t{x->disp} + offset;
    if (!fits(s, INT32_MIN, INT32_MAX)) return std::nullopt;
    ea::AddrIdx r = *x;
    r.disp = static_cast<std::int32_t>(s);
    return r;
  }
  if (auto* x = std::get_if<ea::AbsShort>(&o)) {
    std::uint64_t s = std::uint64_t{x->addr} + static_cast<std::uint64_t>(std::int64_t{offset});
    // For a negative offset `s` may have wrapped, so the address is compared with the distance
    // instead: address 2 with offset -4 is refused, address 4 gives 0. Negation happens in int, so
    // -128 becomes 128 without overflow.
    if (offset < 0 ? x->addr < static_cast<std::uint32_t>(-offset) : s > UINT32_MAX) return std::nullopt;
    return ea::AbsShort{static_cast<std::uint32_t>(std::int64_t{x->addr} + offset)};
  }
  if (auto* x = std::get_if<ea::AbsLong>(&o)) {
    if (offset < 0 ? x->addr < static_cast<std::uint32_t>(-offset)
                   : std::uint64_t{x->addr} + static_cast<std::uint64_t>(offset) > UINT32_MAX)
      return std::nullopt;
    return ea::AbsLong{static_cast<std::uint32_t>(std::int64_t{x->addr} + offset)};
  }
  // The symbol forms keep name and base and move their 32-bit offset.
  return std::visit(
      [&](auto sym) -> std::optional<m680x0::Operand> {
        // Chosen at compile time for each alternative: one without both members, such as a plain
        // register, yields nothing. `sym` is a copy, so `o` stays untouched.
        if constexpr (requires { sym.name; sym.disp; }) {
          const std::int64_t moved = std::int64_t{sym.disp} + offset;
          if (!fits(moved, INT32_MIN, INT32_MAX)) return std::nullopt;
          sym.disp = static_cast<std::int32_t>(moved);
          return sym;
        } else {
          return std::nullopt;
        }
      },
      o);
}

}  // namespace cc_core::mi_peephole
