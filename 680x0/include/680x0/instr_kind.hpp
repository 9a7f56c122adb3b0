// The instruction kinds of the 680x0 and ColdFire families.
//
// One enumeration names every instruction across the toolchain: the decoder,
// the timing model, the compiler's machine instructions and the assembler's
// encoders. The numbering is fixed (tables elsewhere are indexed by it), and
// each kind's debug text is its name as written here.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string_view>

namespace m680x0 {

// clang-format off
enum class InstrKind : std::uint8_t {
  Move, Movea, Moveq, Movem, Movep, Lea, Pea, Swap, Exg, Ext,
  Link, Unlk, MoveUsp, Add, Adda, Addi, Addq, Addx, Sub, Suba,
  Subi, Subq, Subx, And, Andi, Or, Ori, Eor, Eori, Not,
  Neg, Negx, Clr, Mulu, Muls, Divu, Divs, Cmp, Cmpa, Cmpi,
  Cmpm, Tst, Lsl, Lsr, Asl, Asr, Rol, Ror, Roxl, Roxr,
  Btst, Bset, Bclr, Bchg, Bra, Bsr, Bcc, Dbcc, Scc, Jmp,
  Jsr, Rts, Rtr, Rte, Abcd, Sbcd, Nbcd, Chk, Tas, Trapv,
  Trap, Nop, Stop, Reset, Illegal, MoveSrFrom, MoveCcrFrom, MoveCcr, MoveSr, Moves,
  Bkpt, Rtd, Movec, Bfextu, Bfexts, Bfchg, Bfclr, Bfins, Bfset, Bftst,
  Bfffo, Chk2Cmp2, MulDivL, Trapcc, Cas, Cas2, Pack, Unpk, Callm, Rtm,
  Pmove, PtestPflush, MmuBuiltin, MmuLpa, CacheOp, Move16, Mvs, Mvz, Mov3q, Byterev,
  Bitrev, Ff1, Sats, Intouch, Stldsr, Tpf, Wdebug, Wddata, Halt, Pulse,
  Mac, Msac, Maac, MoveAcc, MoveMacsr, MoveMask, Movclr, ALine, FLine,
};
// clang-format on

inline constexpr int kInstrKindCount = 129;

constexpr std::uint8_t kind_code(InstrKind k) {
  return static_cast<std::uint8_t>(k);
}

// The debug text of a kind: its name. A value outside the enumeration gives
// "InstrKind(<n>)" so a corrupted value still prints something readable.
std::string_view instr_kind_name(InstrKind k);

}  // namespace m680x0

template <>
struct fmt::formatter<m680x0::InstrKind> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(m680x0::InstrKind k, Ctx& ctx) const {
    auto name = m680x0::instr_kind_name(k);
    if (name.empty()) return fmt::format_to(ctx.out(), "InstrKind({})", m680x0::kind_code(k));
    return fmt::formatter<std::string_view>::format(name, ctx);
  }
};
