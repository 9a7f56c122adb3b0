// The 68000 statement encoder: one instruction statement, recognised by
// its upper-case mnemonic, into the current section. It encodes the
// fixed-word, one-operand, frame, register and jump instructions itself
// and hands the families (MOVE, arithmetic, shifts, branches) on. A
// mnemonic it does not know is not its business: nothing is written and
// nothing reported, and the caller tries the next encoder.
#include <fmt/format.h>

#include <boost/unordered/unordered_flat_map.hpp>

#include "encoder/ea/stage.hpp"
#include "encoder/m68000/alias.hpp"
#include "encoder/m68000/m68000.hpp"

namespace asm_core::m68000 {
namespace {

namespace ok = operand_kind;
using ea::ModeReg;

// Callers OR fields together in 32 bits, and the mask keeps the low half only. A displacement held
// as 0xFFFFFFF8 therefore goes out as 0xFFF8.
void statement_emit(EncodeEnv& env, std::uint32_t w) {
  section::emit_word(env.sections, w & 0xFFFF);
}

// STOP, TRAP, the line-A/line-F words.
void encode_stop(const AsmInstruction& in, EncodeEnv& env) {
  if (!need(in, 1, env)) return;
  statement_emit(env, 0x4E72);
  statement_emit(env, immediate_field(in.op(0), false, env));
}

// The low twelve bits of the operand go into the word and higher bits are dropped: line_a with
// $1234 gives 0xA234. When no number can be read from an accepted operand, the field is 0 and one
// word is still written.
void encode_line(const AsmInstruction& in, bool line_a, EncodeEnv& env) {
  if (!need(in, 1, env)) return;
  const AsmOperand& op = in.op(0);
  const std::uint32_t base = line_a ? 0xA000 : 0xF000;
  if (op.kind == ok::kAbsShort || op.kind == ok::kAbs || op.kind == ok::kImmediate) {
    const auto v = ea::plain_number(env, op);
    statement_emit(env, base | (v ? static_cast<std::uint32_t>(*v) & 0x0FFF : 0));
    return;
  }
  ea::error_at(
      env, DiagnosticCategory::OperandError, op.start, op.end,
      line_a ? "line_a requires a numeric trap vector" : "line_f requires a numeric trap vector");
  // The bare base word is written after the error too, so the statement takes up two bytes
  // whichever path is taken.
  statement_emit(env, base);
}

// Size codes are 0 for .B, 1 for .W, 2 for .L and 255 for no suffix. A missing suffix means word
// here, and any other code goes through check_bwl_size.
std::uint8_t sized_group_size(const AsmInstruction& in, EncodeEnv& env) {
  return in.size == 255 ? 1 : check_bwl_size(in.size, env, in);
}

// Builds base, size in bits 7-6 and the addressing mode in the low six bits, then the extension
// words, which must follow the opcode. NEG.W D3 is 0x4400 | 0x40 | 3 = 0x4443.
void encode_rmw(const AsmInstruction& in, std::uint16_t base, EncodeEnv& env) {
  if (!need(in, 1, env)) return;
  const std::uint8_t size = sized_group_size(in, env);
  const ModeReg m = ea::mode_reg(in.op(0), ea::mask::kDataAlterable, env);
  statement_emit(env, base | size << 6 | m.field());
  ea::write_extension(in.op(0), env);
}

// Three outcomes: a MOVEQ for CLR.L Dn when the switch is on, a subtraction for an address
// register, and otherwise the ordinary form through encode_rmw. The first two return early because
// they write a complete one-word instruction themselves.
void encode_clr(const AsmInstruction& in, EncodeEnv& env) {
  if (!need(in, 1, env)) return;
  const AsmOperand& op = in.op(0);
  if (in.size == 2 && env.ctx.has(switch_bit::kClrlToMoveq) && op.kind == ok::kDataReg) {
    // MOVEQ #0,Dn clears the full 32 bits, so it replaces only the .L form. For D3 the word is
    // 0x7600.
    statement_emit(env, 0x7000 | op.reg << 9);
    return;
  }
  if (is_addr(op)) {
    // SUBA has no byte form, so there is nothing to synthesize for .B and no word is written.
    if (in.size == 0) {
      ea::error_at(env, DiagnosticCategory::OperandError, in.span_start, in.span_end,
                   "cannot use '.b' with an address register");
      return;
    }
    if (in.size > 2 && in.size != 255) check_bwl_size(in.size, env, in);
    // Both a missing suffix and .W select SUBA.W. Subtracting a register from itself in word size
    // takes off only its sign-extended low half, so the two sizes do not leave the same result.
    const bool is_long = in.size == 2;
    if (!dialect_encode_flags(env.settings.dialect).clr_an_quiet)
      error::report_by_policy_owned(
          env.sink, DiagnosticCategory::CpuAvailability, env.file, in.span_start, in.span_end,
          fmt::format("CLR An is not valid on {} (synthesized as {} An,An)",
                      cpu_name(env.settings.cpu), is_long ? "SUBA.L" : "SUBA.W"));
    const std::uint8_t n = addr_num(op);
    // The register number appears twice, as destination in bits 11-9 and as source in bits 2-0.
    // CLR.L A3 becomes SUBA.L A3,A3, which is 0x91C8 | 0x600 | 3 = 0x97CB.
    statement_emit(env, (is_long ? 0x91C8 : 0x90C8) | n << 9 | n);
    return;
  }
  encode_rmw(in, 0x4200, env);
}

// The range has an upper end as well: a cpu value of 6 or more does not count here, unlike the
// plain `cpu >= 2` test that encode_jump uses.
bool cpu020(const EncodeEnv& env) {
  return env.settings.cpu >= 2 && env.settings.cpu <= 5;
}

void encode_tst(const AsmInstruction& in, EncodeEnv& env) {
  if (!need(in, 1, env)) return;
  const std::uint8_t size = sized_group_size(in, env);
  const AsmOperand& op = in.op(0);
  // Address registers are handled before mode_reg, whose masks below are the data ones and would
  // not admit An.
  if (is_addr(op)) {
    if (in.size == 0)
      ea::policy_at(
          env, DiagnosticCategory::CpuAvailability, in.span_start, in.span_end,
          "TST.B An is not encodable on any 680x0: the address-register form is word/long "
          "only (write TST.W An or TST.L An)");
    else if (!cpu020(env))
      ea::policy_at(
          env, DiagnosticCategory::CpuAvailability, in.span_start, in.span_end,
          "TST An is not valid on 68000 (use TST on a Dn after MOVEA, or compare against 0)");
    // The 8 is mode 1, address register direct, in bits 5-3. TST.W A3 gives 0x4A00 | 0x40 | 8 | 3
    // = 0x4A4B.
    statement_emit(env, 0x4A00 | size << 6 | 8 | addr_num(op));
    return;
  }
  // The 68020 also tests immediates, which carry the instruction's size.
  const ModeReg m = ea::mode_reg(op, cpu020(env) ? ea::mask::kData : ea::mask::kDataAlterable, env);
  statement_emit(env, 0x4A00 | size << 6 | m.field());
  // An immediate's extension words depend on the operation size, which the operand alone does not
  // carry, so it takes a separate writer from the other modes.
  if (op.kind == operand_kind::kImmediate)
    ea::write_immediate(op, size, env);
  else
    ea::write_extension(op, env);
}

void encode_unsized_ea(const AsmInstruction& in, std::uint16_t base, std::uint16_t mask,
                       EncodeEnv& env) {
  if (!need(in, 1, env)) return;
  const ModeReg m = ea::mode_reg(in.op(0), mask, env);
  statement_emit(env, base | m.field());
  ea::write_extension(in.op(0), env);
}

// .L selects the word-to-long extension 0x48C0, while .W or no suffix selects byte-to-word 0x4880.
// Other sizes are reported, and the word form is then written so that the statement keeps its
// length.
void encode_ext(const AsmInstruction& in, EncodeEnv& env) {
  if (!need(in, 1, env)) return;
  const std::uint8_t dn = expect_data_reg_eval(in.op(0), env);
  if (in.size == 2) {
    statement_emit(env, 0x48C0 | dn);
    return;
  }
  if (in.size != 1 && in.size != 255)
    ea::error_at(env, DiagnosticCategory::NonstandardSize, in.span_start, in.span_end,
                 "EXT needs .W or .L");
  statement_emit(env, 0x4880 | dn);
}

// The opcode goes first and the displacement follows, in two words for .L and in one otherwise.
// LINK A6,#-8 gives 0x4E56 and then 0xFFF8.
void encode_link(const AsmInstruction& in, EncodeEnv& env) {
  if (!need(in, 2, env)) return;
  const std::uint8_t an = expect_addr_reg_eval(in.op(0), env);
  if (in.size == 2) {
    statement_emit(env, 0x4808 | an);
    emit_immediate_or_zero(in.op(1), 2, env);
  } else {
    statement_emit(env, 0x4E50 | an);
    emit_immediate_or_zero(in.op(1), 1, env);
  }
}

// A register reduced to its class and its number within that class. The default cls of -1 means
// the operand is not a register, and encode_exg tests for it before using n.
struct ExgReg {
  int cls = -1;  // 0 data, 1 address
  std::uint8_t n = 0;
};

ExgReg classify_exg(const AsmOperand& op, EncodeEnv& env) {
  if (op.kind == ok::kDataReg) return {0, op.reg};
  if (op.kind == ok::kAddrReg) return {1, op.reg};
  if (op.kind == ok::kSp) return {1, 7};
  // A plain number can also stand for a register: 0-7 are the data registers and 8-15 the address
  // registers. The value 10 gives class 1, number 2, that is A2. Values outside 0..15 fall through
  // to the "not a register" result.
  if ((op.kind == ok::kAbsShort || op.kind == ok::kAbs) && op.has_address()) {
    if (auto v = ea::plain_number(env, op); v && *v >= 0 && *v <= 15)
      return {*v >= 8 ? 1 : 0, static_cast<std::uint8_t>(*v & 7)};
  }
  return {};
}

void encode_exg(const AsmInstruction& in, EncodeEnv& env) {
  if (!need(in, 2, env)) return;
  // Both operands are classified before either is judged, so a bad pair yields one error over the
  // whole instruction and no code.
  const ExgReg a = classify_exg(in.op(0), env), b = classify_exg(in.op(1), env);
  if (a.cls < 0 || b.cls < 0) {
    ea::error_at(env, DiagnosticCategory::OperandError, in.span_start, in.span_end,
                 "EXG requires two data or address registers");
    return;
  }
  // Two registers of the same class keep their written order. In a mixed pair the data register
  // must sit in bits 11-9 and the address register in bits 2-0, so the last branch swaps them: EXG
  // A3,D1 is 0xC188 | 0x200 | 3 = 0xC38B, the same as EXG D1,A3.
  if (a.cls == 0 && b.cls == 0)
    statement_emit(env, 0xC140 | a.n << 9 | b.n);
  else if (a.cls == 1 && b.cls == 1)
    statement_emit(env, 0xC148 | a.n << 9 | b.n);
  else if (a.cls == 0)
    statement_emit(env, 0xC188 | a.n << 9 | b.n);
  else
    statement_emit(env, 0xC188 | b.n << 9 | a.n);
}

void encode_lea(const AsmInstruction& in, EncodeEnv& env) {
  if (!need(in, 2, env)) return;
  const std::uint8_t an = expect_addr_reg_eval(in.op(1), env);
  const AsmOperand& src = in.op(0);
  // LEA d(An),An merely adds d to An, so with either switch on it may become a shorter ADDQ. This
  // needs the same register on both sides, no explicit size hint on the displacement and a known
  // value from 1 to 8.
  if ((env.ctx.has(switch_bit::kLeaToAddq) || env.ctx.has(switch_bit::kLeaToAddqAlt)) &&
      src.kind == ok::kAddrDisp && src.size_hint == 255 && src.reg == an) {
    if (auto d = ea::plain_number(env, src); d && *d >= 1 && *d <= 8) {
      // ADDQ has three bits for its count and encodes 8 as 0, hence the `& 7`. LEA 8(A2),A2
      // becomes 0x504A. The word form is enough, because ADDQ to an address register changes all
      // 32 bits.
      statement_emit(env, 0x5048 | (*d & 7) << 9 | an);
      return;
    }
  }
  const ModeReg m = ea::mode_reg(src, ea::mask::kControl, env);
  statement_emit(env, 0x41C0 | an << 9 | m.field());
  ea::write_extension(src, env);
}

void encode_movea(const AsmInstruction& in, EncodeEnv& env) {
  if (!need(in, 2, env)) return;
  const std::uint8_t size = in.size == 255 ? 1 : in.size;
  // A true result ends the statement here, before anything in this function has been written.
  if (check_movea_byte(in, size, in.op(1), env)) return;
  const std::uint8_t an = expect_addr_reg_eval(in.op(1), env);
  const AsmOperand& src = in.op(0);
  // encode_pcrel_lea gets the first chance at the source. When it returns true it has dealt with
  // the statement, and writing the MOVEA as well would encode it twice.
  if (encode_pcrel_lea(src, size, an, env, in.span_start, in.span_end)) return;
  const ModeReg m = ea::mode_reg(src, ea::mask::kAll, env);
  // Word and long use different opcode bases, since MOVE keeps its size in bits 13-12 and not in
  // bits 7-6. MOVEA.W D1,A2 is 0x3040 | 0x400 | 1 = 0x3441.
  statement_emit(env, (size == 1 ? 0x3040 : 0x2040) | an << 9 | m.field());
  if (src.kind == ok::kImmediate)
    ea::write_immediate(src, size == 1 ? 1 : 2, env);
  else
    ea::write_extension(src, env);
}

// The instruction is a single word in each pass. Only the range check waits for the final pass, so
// a value that is still changing between passes is not reported early.
void encode_moveq(const AsmInstruction& in, EncodeEnv& env) {
  if (!need(in, 2, env)) return;
  const std::uint8_t dn = expect_data_reg_eval(in.op(1), env);
  const AsmOperand& src = in.op(0);
  if (env.ctx.final_pass && src.kind == ok::kImmediate) {
    if (auto v = ea::plain_number(env, src)) {
      // Only the low 32 bits are judged, as a signed number. $FFFFFFFF is thus read as -1 and
      // accepted.
      const std::int32_t n = static_cast<std::int32_t>(static_cast<std::uint32_t>(*v));
      // Three bands: outside -128..255 is an error, 128..255 is reported by policy, and the rest
      // passes silently. The middle band fits in the byte but changes meaning, because the
      // processor sign-extends it: 200 is stored as 0xC8 and loads -56.
      if (n < -128 || n > 255)
        error::report_error_owned(env.sink, DiagnosticCategory::ImmediateRange, env.file,
                                  in.span_start, in.span_end,
                                  fmt::format("MOVEQ immediate {} out of range (-128..255)", n));
      else if (n >= 128)
        error::report_by_policy_owned(
            env.sink, DiagnosticCategory::NonstandardSize, env.file, in.span_start, in.span_end,
            fmt::format("MOVEQ immediate {} exceeds the signed 8-bit range (-128..127)", n));
    }
  }
  statement_emit(env, 0x7000 | dn << 9 | immediate_low_byte(src, env));
}

// The size chooses the base and the length of an immediate together, and the two must agree. Long
// uses 0x4100 with a two-word immediate, anything else 0x4180 with one word.
void encode_chk(const AsmInstruction& in, EncodeEnv& env) {
  if (!need(in, 2, env)) return;
  const std::uint8_t dn = expect_data_reg_eval(in.op(1), env);
  const AsmOperand& src = in.op(0);
  const ModeReg m = ea::mode_reg(src, ea::mask::kData, env);
  statement_emit(env, (in.size == 2 ? 0x4100 : 0x4180) | dn << 9 | m.field());
  if (src.kind == ok::kImmediate)
    ea::write_immediate(src, in.size == 2 ? 2 : 1, env);
  else
    ea::write_extension(src, env);
}

void encode_jump(const AsmInstruction& in, bool jsr, EncodeEnv& env) {
  if (!need(in, 1, env)) return;
  const AsmOperand& target = in.op(0);
  // A target that near_in_section accepts is encoded as a relative branch, then retagged so that
  // the staged entry records that it came from a JMP or JSR.
  if (near_in_section(target, env)) {
    encode_branch(in, jsr ? "BSR" : "BRA", env);
    stage::retag_staged_branch(env, jsr);
    return;
  }
  // This is tried for JSR only, when the setting asks for it. A false result falls through to the
  // ordinary absolute or indirect form.
  if (jsr && env.settings.pcrel_calls && encode_jsr_external_pcrel(target, env)) return;
  // The offset has to be taken before the opcode is written, because stage_jump_candidate needs
  // the place where the instruction starts.
  const std::uint32_t start = ea::offset(env);
  const ModeReg m = ea::mode_reg(target, ea::mask::kControl, env);
  statement_emit(env, (jsr ? 0x4E80 : 0x4EC0) | m.field());
  ea::write_extension(target, env);
  stage_jump_candidate(target, env, start, jsr, in.size, env.settings.cpu >= 2);
}

// Selects the case in run(). Several spellings may share one value, with the Row supplying what
// differs between them.
enum class Op : std::uint8_t {
  Fixed,
  Stop,
  Trap,
  LineA,
  LineF,
  Vsync,
  Clr,
  Neg,
  Negx,
  Not,
  Tst,
  Tas,
  Nbcd,
  Pea,
  Swap,
  Ext,
  Link,
  Unlk,
  Exg,
  Lea,
  Movea,
  Moveq,
  Chk,
  Jmp,
  Jsr,
  Move,
  Movem,
  Movep,
  Add,
  Sub,
  Immediate,
  Addq,
  Subq,
  Addx,
  Subx,
  And,
  Or,
  Eor,
  Cmp,
  Cmpa,
  Cmpm,
  MulDiv,
  Shift,
  Bit,
  Bcd,
  Branch,
  Dbcc,
  Scc,
};

// What the table holds for one spelling. The meaning of a depends on op, and rows that leave it
// out get 0, which their case in run() does not read.
struct Row {
  Op op;
  std::uint16_t a = 0;  // opcode base, fixed word, shift type, bit op
  std::uint8_t b = 0;   // shift direction
  // Filled in by put() from the spelling itself, so the rows below never state it.
  std::uint8_t length = 0;
};

// Keyed by the packed spelling, which is at most seven bytes.
using StatementTable = boost::unordered_flat_map<std::uint64_t, Row>;

// The table is built once, on the first call, and is only read afterwards. That makes the returned
// reference valid for the rest of the program.
const StatementTable& table() {
  static const StatementTable t = [] {
    StatementTable m;
    auto put = [&](std::string_view n, Row r) {
      r.length = static_cast<std::uint8_t>(n.size());
      // emplace keeps an existing entry, so if a spelling were listed twice the first row would
      // win.
      m.emplace(packed_spelling(n), r);
    };
    put("NOP", {Op::Fixed, 0x4E71});
    put("RESET", {Op::Fixed, 0x4E70});
    put("RTE", {Op::Fixed, 0x4E73});
    put("RTS", {Op::Fixed, 0x4E75});
    put("TRAPV", {Op::Fixed, 0x4E76});
    put("RTR", {Op::Fixed, 0x4E77});
    put("ILLEGAL", {Op::Fixed, 0x4AFC});
    put("STOP", {Op::Stop});
    put("TRAP", {Op::Trap});
    for (auto n : {"LINE_A", "LINEA", "ALINE"}) put(n, {Op::LineA});
    for (auto n : {"LINE_F", "LINEF", "FLINE"}) put(n, {Op::LineF});
    put("VSYNC", {Op::Vsync});
    put("CLR", {Op::Clr});
    put("NEG", {Op::Neg, 0x4400});
    put("NEGX", {Op::Negx, 0x4000});
    put("NOT", {Op::Not, 0x4600});
    put("TST", {Op::Tst});
    put("TAS", {Op::Tas, 0x4AC0});
    put("NBCD", {Op::Nbcd, 0x4800});
    put("PEA", {Op::Pea, 0x4840});
    put("SWAP", {Op::Swap});
    put("EXT", {Op::Ext});
    put("LINK", {Op::Link});
    put("UNLK", {Op::Unlk});
    put("EXG", {Op::Exg});
    put("LEA", {Op::Lea});
    put("MOVEA", {Op::Movea});
    put("MOVEQ", {Op::Moveq});
    put("CHK", {Op::Chk});
    put("JMP", {Op::Jmp});
    put("JSR", {Op::Jsr});
    put("MOVE", {Op::Move});
    put("MOVEM", {Op::Movem});
    put("MOVEP", {Op::Movep});
    // ADD and ADDA share one row, as do SUB and SUBA. The encoder gets the same base for both and
    // can tell them apart only by the instruction and its operands.
    put("ADD", {Op::Add, 0xD000});
    put("ADDA", {Op::Add, 0xD000});
    put("SUB", {Op::Sub, 0x9000});
    put("SUBA", {Op::Sub, 0x9000});
    put("ADDI", {Op::Immediate, 0x0600});
    put("SUBI", {Op::Immediate, 0x0400});
    put("ANDI", {Op::Immediate, 0x0200});
    put("EORI", {Op::Immediate, 0x0A00});
    put("ORI", {Op::Immediate, 0x0000});
    put("CMPI", {Op::Immediate, 0x0C00});
    put("ADDQ", {Op::Addq});
    put("SUBQ", {Op::Subq});
    put("ADDX", {Op::Addx});
    put("SUBX", {Op::Subx});
    put("AND", {Op::And, 0xC000});
    put("OR", {Op::Or, 0x8000});
    put("EOR", {Op::Eor});
    put("CMP", {Op::Cmp});
    put("CMPA", {Op::Cmpa});
    put("CMPM", {Op::Cmpm});
    put("MULU", {Op::MulDiv, 0xC0C0});
    put("MULS", {Op::MulDiv, 0xC1C0});
    put("DIVU", {Op::MulDiv, 0x80C0});
    put("DIVS", {Op::MulDiv, 0x81C0});
    const std::pair<std::string_view, std::uint8_t> shifts[] = {
        {"AS", 0}, {"LS", 1}, {"ROX", 2}, {"RO", 3}};
    // Each stem gives a left and a right form, with the direction in b. ROXL becomes type 2,
    // direction 1. The joined string is temporary, which is fine because put() stores only the
    // packed key and the length.
    for (const auto& [n, type] : shifts) {
      put(std::string(n) + "L", {Op::Shift, type, 1});
      put(std::string(n) + "R", {Op::Shift, type, 0});
    }
    put("BTST", {Op::Bit, 0});
    put("BCHG", {Op::Bit, 1});
    put("BCLR", {Op::Bit, 2});
    put("BSET", {Op::Bit, 3});
    put("ABCD", {Op::Bcd, 0xC100});
    put("SBCD", {Op::Bcd, 0x8100});
    for (auto n :
         {"BRA", "BSR", "BHI", "BLS", "BCC", "BCS", "BNE", "BEQ", "BVC", "BVS", "BPL", "BMI", "BGE",
          "BLT", "BGT", "BLE", "BHS", "BLO", "BSE", "BNS", "BZE", "BNZ", "BS",  "BZ",  "BT",  "BF"})
      put(n, {Op::Branch});
    for (auto n :
         {"DBRA", "DBT",  "DBF",  "DBHI", "DBLS", "DBCC", "DBCS", "DBNE", "DBEQ", "DBVC", "DBVS",
          "DBPL", "DBMI", "DBGE", "DBLT", "DBGT", "DBLE", "DBHS", "DBLO", "DBZE", "DBNZ"})
      put(n, {Op::Dbcc});
    for (auto n : {"ST", "SF", "SHI", "SLS", "SCC", "SCS", "SNE", "SEQ", "SVC", "SVS", "SPL", "SMI",
                   "SGE", "SLT", "SGT", "SLE", "SHS", "SLO"})
      put(n, {Op::Scc});
    return m;
  }();
  return t;
}

// Returns true as soon as the spelling is recognised, even if the chosen encoder then reported an
// error or wrote nothing. False means that the name is not in the table and nothing has been done.
bool run(const AsmInstruction& in, std::string_view u, EncodeEnv& env) {
  // The bounds match the table: the shortest names, such as OR and BS, have two letters and the
  // longest, ILLEGAL, has seven. Longer text must not reach packed_spelling, whose key has room
  // for seven bytes.
  if (u.size() < 2 || u.size() > 7) return false;
  const auto it = table().find(packed_spelling(u));
  // The length is compared as well as the key, so a match does not rest on the packed value alone.
  if (it == table().end() || it->second.length != u.size()) return false;
  const Row r = it->second;
  const DialectEncodeFlags df = dialect_encode_flags(env.settings.dialect);
  switch (r.op) {
    case Op::Fixed:
      statement_emit(env, r.a);
      break;
    case Op::Stop:
      encode_stop(in, env);
      break;
    case Op::Trap:
      if (need(in, 1, env)) {
        // The relocatable check comes before the value is masked to four bits, since a vector must
        // be known now and cannot be filled in later by the linker.
        refuse_relocatable_quick(in.op(0), env, in.span_start, in.span_end, "TRAP vector", "0..15");
        statement_emit(env, 0x4E40 | (expect_immediate_u32(in.op(0), env) & 0xF));
      }
      break;
    case Op::LineA:
      encode_line(in, true, env);
      break;
    case Op::LineF:
      encode_line(in, false, env);
      break;
    case Op::Vsync:
      // A fixed sequence of three instructions: MOVE.W #$25,-(SP), TRAP #14 and ADDQ.L #2,SP. The
      // last one takes the pushed word off the stack again.
      for (std::uint32_t w : {0x3F3C, 0x0025, 0x4E4E, 0x548F}) statement_emit(env, w);
      break;
    case Op::Clr:
      encode_clr(in, env);
      break;
    case Op::Neg:
    case Op::Negx:
    case Op::Not:
      encode_rmw(in, r.a, env);
      break;
    case Op::Tst:
      encode_tst(in, env);
      break;
    case Op::Tas:
    case Op::Nbcd:
      encode_unsized_ea(in, r.a, ea::mask::kDataAlterable, env);
      break;
    case Op::Pea:
      encode_unsized_ea(in, r.a, ea::mask::kControl, env);
      break;
    case Op::Swap:
      if (need(in, 1, env)) statement_emit(env, 0x4840 | expect_data_reg_eval(in.op(0), env));
      break;
    case Op::Ext:
      encode_ext(in, env);
      break;
    case Op::Link:
      encode_link(in, env);
      break;
    case Op::Unlk:
      if (need(in, 1, env)) statement_emit(env, 0x4E58 | expect_addr_reg_eval(in.op(0), env));
      break;
    case Op::Exg:
      encode_exg(in, env);
      break;
    case Op::Lea:
      encode_lea(in, env);
      break;
    case Op::Movea:
      encode_movea(in, env);
      break;
    case Op::Moveq:
      encode_moveq(in, env);
      break;
    case Op::Chk:
      encode_chk(in, env);
      break;
    case Op::Jmp:
      encode_jump(in, false, env);
      break;
    case Op::Jsr:
      encode_jump(in, true, env);
      break;
    case Op::Move:
      encode_move(in, env);
      break;
    case Op::Movem:
      encode_movem(in, df.movem_single_as_move && env.ctx.has(switch_bit::kSingleMovem), env);
      break;
    case Op::Movep:
      encode_movep(in, env);
      break;
    case Op::Add:
    case Op::Sub:
      encode_add_sub(in, r.a, df.gas_syntax, env);
      break;
    case Op::Immediate:
      // CMPI only reads its destination, so from the 68020 it also accepts PC-relative operands.
      // Base 0x0C00 singles it out from the other immediate rows, which write their result back.
      encode_unary(
          in, r.a,
          r.a == 0x0C00 && cpu020(env) ? ea::mask::kDataAlterablePc : ea::mask::kDataAlterable,
          env);
      break;
    case Op::Addq:
      encode_addq_subq(in, false, env);
      break;
    case Op::Subq:
      encode_addq_subq(in, true, env);
      break;
    case Op::Addx:
      encode_addx_subx(in, false, env);
      break;
    case Op::Subx:
      encode_addx_subx(in, true, env);
      break;
    case Op::And:
      encode_or_and(in, r.a, df.gas_syntax, env);
      break;
    case Op::Or:
      encode_or_and(in, r.a, env.settings.dialect == kDialectGas, env);
      break;
    case Op::Eor:
      encode_eor(in, env);
      break;
    case Op::Cmp:
      encode_cmp(in, cpu020(env), env);
      break;
    case Op::Cmpa:
      encode_cmpa(in, env);
      break;
    case Op::Cmpm:
      encode_cmpm(in, env);
      break;
    case Op::MulDiv:
      encode_word_ea_to_dreg(in, r.a, env);
      break;
    case Op::Shift:
      encode_shift(in, static_cast<std::uint8_t>(r.a), r.b != 0, env);
      break;
    case Op::Bit:
      encode_bit_op(in, static_cast<std::uint8_t>(r.a), env);
      break;
    case Op::Bcd:
      encode_abcd_sbcd(in, r.a, env);
      break;
    case Op::Branch:
      // Branch, Dbcc and Scc rows carry no condition code. The spelling is passed along so that
      // the encoder can work out the condition from it.
      encode_branch(in, u, env);
      break;
    case Op::Dbcc:
      encode_dbcc(in, u, env);
      break;
    case Op::Scc:
      encode_scc(in, u, env);
      break;
  }
  return true;
}

}  // namespace

bool encode_statement(const AsmInstruction& in, ExprContext& ctx, SectionSet& sections,
                      SymbolTable& symbols, const EncodeSettings& settings, AsmDiagnosticSink& sink,
                      std::string_view file) {
  EncodeEnv env{ctx, sections, symbols, settings, sink, file};
  // The buffer has to outlive the call below, because the upper-cased view may point into it.
  std::array<char, 32> buf;
  return encode_statement_upper(in, mnemonic::upper_mnemonic(in.text(), buf), env);
}

// Expects u already in upper case. Aliases are tried first, and only in the GAS dialect for a
// mnemonic without a size suffix, since the alias supplies the size itself.
bool encode_statement_upper(const AsmInstruction& in, std::string_view u, EncodeEnv& env) {
  const EncodeSettings& settings = env.settings;
  if (settings.dialect == kDialectGas && in.size == 255) {
    if (auto alias = normalize_alias(u)) {
      // The caller's instruction is const and must keep its own spelling and size, so the alias is
      // applied to a clone.
      AsmInstruction rewritten = ast::clone_instruction(in);
      rewritten.mnemonic = MnemonicText(alias->base);
      rewritten.size = alias->size;
      if (alias->relaxing) {
        // A relaxing alias goes straight to the branch encoder, because run() has no way to pass
        // the extra flag.
        encode_branch(rewritten, alias->base, env, true);
        return true;
      }
      return run(rewritten, alias->base, env);
    }
  }
  if (run(in, u, env)) return true;
  // Without an FPU configured the FPU encoder is never asked; an FPU
  // mnemonic still gets a plain answer instead of "unknown mnemonic".
  if (settings.fpu == 0 && !(settings.cpu == 6 && settings.cf_fpu))
    return fpu::refuse_without_fpu(in, env.sink, env.file);
  // Reached with an FPU configured and a name that run() did not know. Nothing has been reported,
  // so the caller is free to try another encoder.
  return false;
}

}  // namespace asm_core::m68000
