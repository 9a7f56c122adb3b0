// Mnemonic text to instruction kind and condition code, and the compact
// typed view of an instruction statement that the layout re-encodes.
//
// The matcher runs for every instruction statement in every round and
// from the compiler, so it works on a fixed 32-byte upper-case buffer and
// one table of whole spellings built once; nothing is allocated per call.
#include <algorithm>
#include <cstring>
#include <string>

#include "asm-core/encoder.hpp"
#include "encoder/m68000/alias.hpp"

namespace asm_core::mnemonic {
namespace {

using m680x0::InstrKind;

// HS and LO are second spellings of CC and CS. Branches accept them, so this list serves the B, J
// and JB families.
constexpr std::string_view kConds16[] = {"HI", "LS", "CC", "HS", "CS", "LO", "NE", "EQ",
                                         "VC", "VS", "PL", "MI", "GE", "LT", "GT", "LE"};
// The list without HS and LO, used for the DB and S families.
constexpr std::string_view kConds14[] = {"HI", "LS", "CC", "CS", "NE", "EQ", "VC",
                                         "VS", "PL", "MI", "GE", "LT", "GT", "LE"};

// The matcher only looks up spellings of two to eight bytes, so a
// spelling is keyed by its bytes packed into one word, with its length
// kept beside the kind.
struct Spelling {
  std::uint8_t kind = 0;
  std::uint8_t length = 0;
  // The size a size-carrying spelling (MOVEL, BRAS) stands for; 255 for
  // every other spelling.
  std::uint8_t alias_size = 255;
};
using Table = m68000::SpellingTable<Spelling, 4096>;

// The key is one packed word of at most eight bytes, so a longer spelling is left out instead of
// being cut. Where normalize_alias recognises a size-carrying spelling, its size is stored now and
// need not be worked out again for each lookup.
void add(Table& t, const std::string& s, InstrKind k) {
  if (s.size() > 8) return;
  const auto alias = m68000::normalize_alias(s);
  t.emplace(m68000::packed_spelling(s),
            Spelling{m680x0::kind_code(k), static_cast<std::uint8_t>(s.size()),
                     alias ? alias->size : std::uint8_t{255}});
}

// Enters the bare name and one spelling per size letter: MOVEA with WL yields MOVEA, MOVEAW and
// MOVEAL.
void add_sized(Table& t, std::string_view base, std::string_view letters, InstrKind k) {
  add(t, std::string(base), k);
  for (char c : letters) add(t, std::string(base) + c, k);
}

// Fills the table with upper-case text only, because match_upper looks up text that is already
// upper-cased.
Table build_table() {
  Table t;
  struct Sized {
    std::string_view base, letters;
    InstrKind kind;
  };
  // The letters are limited to the sizes each instruction has: address-register destinations take
  // no B, and the bit instructions take no W. A missing letter makes the joined spelling unknown.
  const Sized sized[] = {
      {"MOVE", "BWL", InstrKind::Move},  {"MOVEA", "WL", InstrKind::Movea},
      {"MOVEM", "WL", InstrKind::Movem}, {"LEA", "L", InstrKind::Lea},
      {"PEA", "L", InstrKind::Pea},      {"ADD", "BWL", InstrKind::Add},
      {"ADDA", "WL", InstrKind::Adda},   {"ADDI", "BWL", InstrKind::Addi},
      {"ADDQ", "BWL", InstrKind::Addq},  {"SUB", "BWL", InstrKind::Sub},
      {"SUBA", "WL", InstrKind::Suba},   {"SUBI", "BWL", InstrKind::Subi},
      {"SUBQ", "BWL", InstrKind::Subq},  {"AND", "BWL", InstrKind::And},
      {"ANDI", "BWL", InstrKind::Andi},  {"OR", "BWL", InstrKind::Or},
      {"ORI", "BWL", InstrKind::Ori},    {"EOR", "BWL", InstrKind::Eor},
      {"EORI", "BWL", InstrKind::Eori},  {"NOT", "BWL", InstrKind::Not},
      {"NEG", "BWL", InstrKind::Neg},    {"NEGX", "BWL", InstrKind::Negx},
      {"CLR", "BWL", InstrKind::Clr},    {"CMP", "BWL", InstrKind::Cmp},
      {"CMPA", "WL", InstrKind::Cmpa},   {"CMPI", "BWL", InstrKind::Cmpi},
      {"TST", "BWL", InstrKind::Tst},    {"LSL", "BWL", InstrKind::Lsl},
      {"LSR", "BWL", InstrKind::Lsr},    {"ASL", "BWL", InstrKind::Asl},
      {"ASR", "BWL", InstrKind::Asr},    {"ROL", "BWL", InstrKind::Rol},
      {"ROR", "BWL", InstrKind::Ror},    {"ROXL", "BWL", InstrKind::Roxl},
      {"ROXR", "BWL", InstrKind::Roxr},  {"BTST", "BL", InstrKind::Btst},
      {"BSET", "BL", InstrKind::Bset},   {"BCLR", "BL", InstrKind::Bclr},
      {"BCHG", "BL", InstrKind::Bchg},
  };
  for (const Sized& s : sized) add_sized(t, s.base, s.letters, s.kind);
  for (std::string_view s : {"MOVEQ", "MOVEQL", "MOVQ", "MOVQL", "MOVE.Q"})
    add(t, std::string(s), InstrKind::Moveq);
  struct Plain {
    std::string_view text;
    InstrKind kind;
  };
  // Spellings without generated size letters. Several share one kind, such as PTESTR and PFLUSHA,
  // so the kind alone does not identify the instruction and the encoder has to return to the text,
  // as encode_mmu_instruction does.
  const Plain plain[] = {
      {"MOVEP", InstrKind::Movep},
      {"SWAP", InstrKind::Swap},
      {"EXG", InstrKind::Exg},
      {"EXT", InstrKind::Ext},
      {"EXTW", InstrKind::Ext},
      {"EXTL", InstrKind::Ext},
      {"EXTB", InstrKind::Ext},
      {"LINK", InstrKind::Link},
      {"UNLK", InstrKind::Unlk},
      {"MOVEUSP", InstrKind::MoveUsp},
      {"ADDX", InstrKind::Addx},
      {"SUBX", InstrKind::Subx},
      {"MULU", InstrKind::Mulu},
      {"MULS", InstrKind::Muls},
      {"DIVU", InstrKind::Divu},
      {"DIVS", InstrKind::Divs},
      {"CMPM", InstrKind::Cmpm},
      {"BRA", InstrKind::Bra},
      {"BRAS", InstrKind::Bra},
      {"BRAL", InstrKind::Bra},
      {"JBRA", InstrKind::Bra},
      {"JRA", InstrKind::Bra},
      {"BSR", InstrKind::Bsr},
      {"BSRS", InstrKind::Bsr},
      {"BSRL", InstrKind::Bsr},
      {"JBSR", InstrKind::Bsr},
      {"BNZ", InstrKind::Bcc},
      {"BZE", InstrKind::Bcc},
      {"BZ", InstrKind::Bcc},
      {"BT", InstrKind::Bcc},
      {"BF", InstrKind::Bcc},
      {"DBT", InstrKind::Dbcc},
      {"DBF", InstrKind::Dbcc},
      {"DBRA", InstrKind::Dbcc},
      {"ST", InstrKind::Scc},
      {"SF", InstrKind::Scc},
      {"JMP", InstrKind::Jmp},
      {"JSR", InstrKind::Jsr},
      {"RTS", InstrKind::Rts},
      {"RTR", InstrKind::Rtr},
      {"RTE", InstrKind::Rte},
      {"ABCD", InstrKind::Abcd},
      {"SBCD", InstrKind::Sbcd},
      {"NBCD", InstrKind::Nbcd},
      {"CHK", InstrKind::Chk},
      {"TAS", InstrKind::Tas},
      {"TRAPV", InstrKind::Trapv},
      {"TRAP", InstrKind::Trap},
      {"NOP", InstrKind::Nop},
      {"STOP", InstrKind::Stop},
      {"RESET", InstrKind::Reset},
      {"ILLEGAL", InstrKind::Illegal},
      {"MOVES", InstrKind::Moves},
      {"BKPT", InstrKind::Bkpt},
      {"RTD", InstrKind::Rtd},
      {"MOVEC", InstrKind::Movec},
      {"BFEXTU", InstrKind::Bfextu},
      {"BFEXTS", InstrKind::Bfexts},
      {"BFCHG", InstrKind::Bfchg},
      {"BFCLR", InstrKind::Bfclr},
      {"BFINS", InstrKind::Bfins},
      {"BFSET", InstrKind::Bfset},
      {"BFTST", InstrKind::Bftst},
      {"BFFFO", InstrKind::Bfffo},
      {"CHK2", InstrKind::Chk2Cmp2},
      {"CMP2", InstrKind::Chk2Cmp2},
      {"DIVSL", InstrKind::MulDivL},
      {"DIVUL", InstrKind::MulDivL},
      {"CAS", InstrKind::Cas},
      {"CAS2", InstrKind::Cas2},
      {"PACK", InstrKind::Pack},
      {"UNPK", InstrKind::Unpk},
      {"CALLM", InstrKind::Callm},
      {"RTM", InstrKind::Rtm},
      {"PMOVE", InstrKind::Pmove},
      {"PMOVEFD", InstrKind::Pmove},
      {"PLOAD", InstrKind::Pmove},
      {"PLOADR", InstrKind::Pmove},
      {"PLOADW", InstrKind::Pmove},
      {"PVALID", InstrKind::Pmove},
      {"PTEST", InstrKind::PtestPflush},
      {"PTESTR", InstrKind::PtestPflush},
      {"PTESTW", InstrKind::PtestPflush},
      {"PFLUSH", InstrKind::PtestPflush},
      {"PFLUSHA", InstrKind::PtestPflush},
      {"PFLUSHR", InstrKind::PtestPflush},
      {"PFLUSHN", InstrKind::MmuBuiltin},
      {"PFLUSHAN", InstrKind::MmuBuiltin},
      {"PLPAR", InstrKind::MmuLpa},
      {"PLPAW", InstrKind::MmuLpa},
      {"CINV", InstrKind::CacheOp},
      {"CINVL", InstrKind::CacheOp},
      {"CINVP", InstrKind::CacheOp},
      {"CINVA", InstrKind::CacheOp},
      {"CPUSH", InstrKind::CacheOp},
      {"CPUSHL", InstrKind::CacheOp},
      {"CPUSHP", InstrKind::CacheOp},
      {"CPUSHA", InstrKind::CacheOp},
      {"MOVE16", InstrKind::Move16},
      {"MVS", InstrKind::Mvs},
      {"MVZ", InstrKind::Mvz},
      {"MOV3Q", InstrKind::Mov3q},
      {"BYTEREV", InstrKind::Byterev},
      {"BITREV", InstrKind::Bitrev},
      {"FF1", InstrKind::Ff1},
      {"SATS", InstrKind::Sats},
      {"INTOUCH", InstrKind::Intouch},
      {"STLDSR", InstrKind::Stldsr},
      {"TPF", InstrKind::Tpf},
      {"TPF.W", InstrKind::Tpf},
      {"TPF.L", InstrKind::Tpf},
      {"WDEBUG", InstrKind::Wdebug},
      {"WDDATA", InstrKind::Wddata},
      {"HALT", InstrKind::Halt},
      {"PULSE", InstrKind::Pulse},
      {"MAC", InstrKind::Mac},
      {"MSAC", InstrKind::Msac},
      {"MAAC", InstrKind::Maac},
      {"MOVCLR", InstrKind::Movclr},
  };
  for (const Plain& p : plain) add(t, std::string(p.text), p.kind);
  // For EQ this adds BEQ, BEQS, BEQL, JEQ and JBEQ, all of the one kind Bcc. Which condition is
  // meant is recovered later from the text by condition_upper.
  for (std::string_view c : kConds16) {
    const std::string cc(c);
    add(t, "B" + cc, InstrKind::Bcc);
    add(t, "B" + cc + "S", InstrKind::Bcc);
    add(t, "B" + cc + "L", InstrKind::Bcc);
    add(t, "J" + cc, InstrKind::Bcc);
    add(t, "JB" + cc, InstrKind::Bcc);
  }
  // For EQ this adds DBEQ and SEQ.
  for (std::string_view c : kConds14) {
    add(t, "DB" + std::string(c), InstrKind::Dbcc);
    add(t, "S" + std::string(c), InstrKind::Scc);
  }
  return t;
}

// The table is built on the first call and then kept for the life of the program. Initialising a
// local static is thread-safe, and the returned reference stays valid.
const Table& match_table() {
  static const Table t = build_table();
  return t;
}

// Gives the four-bit condition number used in the instruction word, with both spellings of a carry
// test sharing one number: CC and HS are 4. The result 255 means no such condition. True and
// false, 0 and 1, are absent because their one-letter names are handled in condition_upper.
std::uint8_t cond_of(std::string_view two) {
  static constexpr std::pair<std::string_view, std::uint8_t> kMap[] = {
      {"HI", 2}, {"LS", 3}, {"CC", 4},  {"HS", 4},  {"CS", 5},  {"LO", 5},  {"NE", 6},  {"EQ", 7},
      {"VC", 8}, {"VS", 9}, {"PL", 10}, {"MI", 11}, {"GE", 12}, {"LT", 13}, {"GT", 14}, {"LE", 15}};
  for (const auto& [n, c] : kMap)
    if (n == two) return c;
  return 255;
}

// The kind of an upper-case mnemonic, and the size its spelling carries.
struct Match {
  // A default Match stands for no match, so returning empty braces is enough to refuse a mnemonic.
  std::uint8_t kind = kNoKind;
  std::uint8_t alias_size = 255;
};

// Finds the kind for text that is already upper-cased. Size matters only for multiply and divide;
// other kinds come straight from the table.
Match match_upper(std::string_view u, std::uint8_t size) {
  // The TRAPcc family is recognised by rule and not by table: TRAPEQ has six letters and cond_of
  // finds EQ. TRAP and TRAPV fail the inner test and go on to the ordinary lookup.
  if (u.size() > 3 && u.substr(0, 4) == "TRAP") {
    if (u == "TRAPT" || u == "TRAPF" || (u.size() == 6 && cond_of(u.substr(4)) != 255))
      return {m680x0::kind_code(InstrKind::Trapcc)};
  }
  // Must come before the packing, which has room for eight bytes only.
  if (u.size() < 2 || u.size() > 8) return {};
  const Table& t = match_table();
  const Spelling* it = t.find(m68000::packed_spelling(u));
  // The packed key alone is not taken as proof; the stored length must agree as well.
  if (!it || it->length != u.size()) return {};
  const std::uint8_t k = it->kind;
  // Size 2 is long. The 32-bit multiplies and divides are encoded differently from the word forms,
  // so MULU with a long size changes to the kind that DIVSL and DIVUL also use.
  if (size == 2 &&
      (k == m680x0::kind_code(InstrKind::Mulu) || k == m680x0::kind_code(InstrKind::Muls) ||
       k == m680x0::kind_code(InstrKind::Divu) || k == m680x0::kind_code(InstrKind::Divs)))
    return {m680x0::kind_code(InstrKind::MulDivL), it->alias_size};
  return {k, it->alias_size};
}

// Splits the spelling by length into prefix, two-letter condition and optional size letter. SNE
// gives cond_of("NE") = 6, DBEQ gives 7, and BEQS drops its last letter and also gives 7. Text
// without a condition, such as BRA or BSR, ends at 255 because RA and SR are not in the map.
std::uint8_t condition_upper(std::string_view u) {
  switch (u.size()) {
    case 2:
      if (u == "BT" || u == "ST") return 0;
      if (u == "BF" || u == "SF") return 1;
      if (u == "BZ") return 7;
      return 255;
    case 3:
      // The special names are tested before the general rule, which would look up NZ or ZE and
      // find nothing.
      if (u == "DBT") return 0;
      if (u == "DBF") return 1;
      if (u == "BNZ") return 6;
      if (u == "BZE") return 7;
      if (u[0] == 'B' || u[0] == 'J' || u[0] == 'S') return cond_of(u.substr(1));
      return 255;
    case 4:
      // DBRA is another name for DBF, the loop that never ends on a condition, hence 1.
      if (u == "DBRA") return 1;
      if (u == "DBNZ") return 6;
      if (u == "DBZE") return 7;
      if (u.substr(0, 2) == "DB" || u.substr(0, 2) == "JB") return cond_of(u.substr(2));
      if (u[0] == 'B' && (u[3] == 'S' || u[3] == 'L')) return cond_of(u.substr(1, 2));
      return 255;
    default:
      return 255;
  }
}

}  // namespace

// The result points into the caller's buffer, so it is valid only while that buffer lives and
// until it is filled again. Text over 32 bytes is cut, which cannot produce a false table match
// because no spelling there exceeds eight bytes.
std::string_view upper_mnemonic(std::string_view text, std::array<char, 32>& buffer) {
  std::size_t n = text.size();
  if (n > 32) {
    // If a two-byte character occupies bytes 31 and 32, byte 32 is a continuation byte, so n drops
    // to 31 and the whole character is left out.
    n = 32;
    // Never split a character: back up over continuation bytes.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    // Clearing bit 5 turns m, 0x6D, into M, 0x4D. The range test keeps digits, dots and bytes of
    // longer characters unchanged, and the locale plays no part.
    buffer[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c & ~0x20) : c;
  }
  return {buffer.data(), n};
}

// The size can change the answer: MULU with size 2 gives MulDivL, with another size Mulu.
std::uint8_t match_mnemonic(std::string_view text, std::uint8_t size) {
  std::array<char, 32> buf;
  return match_upper(upper_mnemonic(text, buf), size).kind;
}

// Looks at the spelling alone and does not check that the mnemonic exists, so it is meaningful for
// a mnemonic already matched as a conditional kind. Without a condition the result is 255.
std::uint8_t condition_code(std::string_view text) {
  std::array<char, 32> buf;
  return condition_upper(upper_mnemonic(text, buf));
}

// The record keeps a pointer to op, which must therefore outlive it. Kinds with no tag of their
// own become Other and are read through that pointer, as rewrite_quick_forms does for immediates.
TypedOperand typed_operand(const AsmOperand& op) {
  TypedOperand t;
  t.parsed = &op;
  switch (op.kind) {
    case operand_kind::kDataReg:
      t.tag = TypedOperand::DataReg;
      t.reg = op.reg;
      break;
    case operand_kind::kAddrReg:
      t.tag = TypedOperand::AddrReg;
      t.reg = op.reg;
      break;
    // The stack pointer is address register 7, so later code needs no case of its own for it.
    case operand_kind::kSp:
      t.tag = TypedOperand::AddrReg;
      t.reg = 7;
      break;
    case operand_kind::kAddrInd:
      t.tag = TypedOperand::AddrInd;
      t.reg = op.reg;
      break;
    case operand_kind::kAddrPostInc:
      t.tag = TypedOperand::AddrPostInc;
      t.reg = op.reg;
      break;
    case operand_kind::kAddrPreDec:
      t.tag = TypedOperand::AddrPreDec;
      t.reg = op.reg;
      break;
    case operand_kind::kFpReg:
      t.tag = TypedOperand::FpReg;
      t.reg = op.reg;
      break;
    case operand_kind::kRegList:
      t.tag = TypedOperand::RegList;
      t.mask = op.mask;
      break;
    // Control registers share one parsed kind and differ by name alone. SR, CCR and USP have their
    // own tags; the rest become Other.
    case operand_kind::kCtrlReg: {
      std::array<char, 32> buf;
      const std::string_view u = upper_mnemonic(op.extra().name, buf);
      t.tag = u == "SR"    ? TypedOperand::Sr
              : u == "CCR" ? TypedOperand::Ccr
              : u == "USP" ? TypedOperand::Usp
                           : TypedOperand::Other;
      break;
    }
    default:
      t.tag = TypedOperand::Other;
      break;
  }
  return t;
}

// Always returns a record with its statement and span filled in. Size 254 marks one that is not a
// known instruction, so test for it before using the kind or operands.
TypedInstr typed_view(const AsmStatement& s) {
  TypedInstr r;
  r.statement = &s;
  r.span_start = s.span_start;
  r.span_len = s.span_end - s.span_start;
  if (s.kind != stmt_kind::kInstruction) {
    r.size = 254;
    return r;
  }
  std::array<char, 32> buf;
  const std::string_view u = upper_mnemonic(s.mnemonic, buf);
  const Match m = match_upper(u, s.size);
  if (m.kind == kNoKind) {
    r.size = 254;
    return r;
  }
  r.kind = m.kind;
  // 255 means no size was written, and then the spelling may supply one: MOVEL without a suffix
  // gets 2. A written size wins over the spelling.
  const std::uint8_t size = s.size == 255 ? m.alias_size : s.size;
  // Only byte, word and long, 0 to 2, pass through. Folding the rest into 255 also keeps 254 free
  // for its meaning as the marker.
  r.size = size <= 2 ? size : 255;
  // Only the first two operands get typed fields; any further ones are reached through the
  // statement.
  if (!s.operands.empty()) r.op0 = typed_operand(s.operands[0]);
  if (s.operands.size() >= 2) r.op1 = typed_operand(s.operands[1]);
  // BEQ and BNE share one kind, so the condition has to come from the spelling. The bounds are
  // literal kind codes and must move along with the numbering that kind_code returns.
  if (m.kind >= 56 && m.kind <= 58) r.condition = condition_upper(u);
  return r;
}

// Turns the marker size 254 into nullopt, for callers that want instructions only.
std::optional<TypedInstr> decode_statement(const AsmStatement& s) {
  TypedInstr r = typed_view(s);
  if (r.size == 254) return std::nullopt;
  return r;
}

// Changes records in place to the shorter quick forms when the source is a literal and the
// destination a data register. A changed record loses its statement pointer, because the statement
// still spells the old instruction; its operands and span stay as they were.
void rewrite_quick_forms(std::span<TypedInstr> records) {
  auto literal = [](const TypedOperand& op) -> std::optional<std::int32_t> {
    // Only an expression that is a single integer qualifies. A symbol does not, even if its value
    // would fit.
    if (op.tag != TypedOperand::Other || !op.parsed ||
        op.parsed->kind != operand_kind::kImmediate || !op.parsed->has_address() ||
        op.parsed->address()->kind != ExprKind::Int)
      return std::nullopt;
    // Going through 32 unsigned bits first makes a large unsigned literal read as its signed twin:
    // 0xFFFFFFFF becomes -1 and fits MOVEQ.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(op.parsed->address()->int_value));
  };
  for (TypedInstr& r : records) {
    if (r.size == 254 || r.op1.tag != TypedOperand::DataReg) continue;
    const auto v = literal(r.op0);
    if (!v) continue;
    // MOVEQ sign-extends one byte to all 32 bits, so only a long move has the same effect; a word
    // move would leave the upper half of the register alone.
    if (r.kind == m680x0::kind_code(InstrKind::Move) && r.size == 2 && *v >= -128 && *v <= 127) {
      r.kind = m680x0::kind_code(InstrKind::Moveq);
      // MOVEQ carries no size. ADDQ and SUBQ below do, so they keep the size they had.
      r.size = 255;
      r.statement = nullptr;
    } else if ((r.kind == m680x0::kind_code(InstrKind::Add) ||
                r.kind == m680x0::kind_code(InstrKind::Sub)) &&
               (r.size == 1 || r.size == 2) && *v >= 1 && *v <= 8) {
      // The quick field has three bits and holds 1 to 8, so adding 9 or 0 keeps its long form, as
      // does any byte-sized add or subtract.
      r.kind = m680x0::kind_code(r.kind == m680x0::kind_code(InstrKind::Add) ? InstrKind::Addq
                                                                             : InstrKind::Subq);
      r.statement = nullptr;
    }
  }
}

}  // namespace asm_core::mnemonic
