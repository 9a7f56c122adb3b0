// Names of the instruction kinds, in numbering order; the debug text of a
// kind is its entry here.
#include "680x0/instr_kind.hpp"

namespace m680x0 {

namespace {
// clang-format off
constexpr std::string_view kNames[kInstrKindCount] = {
    "Move",     "Movea",       "Moveq",   "Movem",   "Movep",     "Lea",       "Pea",
    "Swap",     "Exg",         "Ext",     "Link",    "Unlk",      "MoveUsp",   "Add",
    "Adda",     "Addi",        "Addq",    "Addx",    "Sub",       "Suba",      "Subi",
    "Subq",     "Subx",        "And",     "Andi",    "Or",        "Ori",       "Eor",
    "Eori",     "Not",         "Neg",     "Negx",    "Clr",       "Mulu",      "Muls",
    "Divu",     "Divs",        "Cmp",     "Cmpa",    "Cmpi",      "Cmpm",      "Tst",
    "Lsl",      "Lsr",         "Asl",     "Asr",     "Rol",       "Ror",       "Roxl",
    "Roxr",     "Btst",        "Bset",    "Bclr",    "Bchg",      "Bra",       "Bsr",
    "Bcc",      "Dbcc",        "Scc",     "Jmp",     "Jsr",       "Rts",       "Rtr",
    "Rte",      "Abcd",        "Sbcd",    "Nbcd",    "Chk",       "Tas",       "Trapv",
    "Trap",     "Nop",         "Stop",    "Reset",   "Illegal",   "MoveSrFrom", "MoveCcrFrom",
    "MoveCcr",  "MoveSr",      "Moves",   "Bkpt",    "Rtd",       "Movec",     "Bfextu",
    "Bfexts",   "Bfchg",       "Bfclr",   "Bfins",   "Bfset",     "Bftst",     "Bfffo",
    "Chk2Cmp2", "MulDivL",     "Trapcc",  "Cas",     "Cas2",      "Pack",      "Unpk",
    "Callm",    "Rtm",         "Pmove",   "PtestPflush", "MmuBuiltin", "MmuLpa", "CacheOp",
    "Move16",   "Mvs",         "Mvz",     "Mov3q",   "Byterev",   "Bitrev",    "Ff1",
    "Sats",     "Intouch",     "Stldsr",  "Tpf",     "Wdebug",    "Wddata",    "Halt",
    "Pulse",    "Mac",         "Msac",    "Maac",    "MoveAcc",   "MoveMacsr", "MoveMask",
    "Movclr",   "ALine",       "FLine",
};
// clang-format on
}  // namespace

// Looks the kind's number up in kNames, so a kind inserted in the middle of the numbering needs
// its name inserted at the same place, or the kinds after it print their neighbour's name. The
// view refers to a string literal and stays valid for the whole run.
std::string_view instr_kind_name(InstrKind k) {
  // The number is used directly as the array index: 0 gives "Move" and 7 gives "Swap".
  auto n = kind_code(k);
  // The bound is tested before the array is read, so a value cast from a number outside the
  // enumeration yields an empty view instead of a read past the end.
  return n < kInstrKindCount ? kNames[n] : std::string_view{};
}

}  // namespace m680x0
