// The integer instructions the 68020 added: the bit fields, CAS and CAS2,
// CHK2 and CMP2, the long multiply and divide, PACK and UNPK, CALLM and
// RTM, EXTB and TRAPcc. Everything else goes on to the 68010 entry.
//
// A bit-field operand ea{offset:width} arrives as three operands: the
// effective address, the offset and the width, each of the last two an
// immediate or a data register.
#include <fmt/format.h>

#include "encoder/m68000/m68000.hpp"
#include "encoder/typed/typed.hpp"

namespace asm_core::m68020 {
namespace {

namespace ok = operand_kind;
using m68000::need;

// Only the low 16 bits are written, so callers can pass a wider value without trimming it first.
void group_emit(EncodeEnv& env, std::uint32_t w) {
  section::emit_word(env.sections, w & 0xFFFF);
}

void op_error(EncodeEnv& env, std::uint32_t s, std::uint32_t e, std::string_view message) {
  ea::error_at(env, DiagnosticCategory::OperandError, s, e, message);
}

// Marks the whole instruction, for faults that do not belong to a single operand.
void op_error(EncodeEnv& env, const AsmInstruction& in, std::string_view message) {
  op_error(env, in.span_start, in.span_end, message);
}

// Gives the condition number for a TRAPcc spelling. TRAPT gives 0, which is still a match, so
// callers must test whether the optional holds a value and not the value itself. Plain TRAP and
// TRAPV are turned away by the length test and go on to the next layer.
std::optional<std::uint8_t> trapcc_condition(std::string_view u) {
  if (u.size() <= 3 || u.substr(0, 4) != "TRAP") return std::nullopt;
  if (u == "TRAPT") return 0;
  if (u == "TRAPF") return 1;
  if (u.size() != 6) return std::nullopt;
  // CC and HS are two names for condition 4, and CS and LO for condition 5.
  static constexpr std::pair<std::string_view, std::uint8_t> kMap[] = {
      {"HI", 2}, {"LS", 3}, {"CC", 4},  {"HS", 4},  {"CS", 5},  {"LO", 5},  {"NE", 6},  {"EQ", 7},
      {"VC", 8}, {"VS", 9}, {"PL", 10}, {"MI", 11}, {"GE", 12}, {"LT", 13}, {"GT", 14}, {"LE", 15}};
  for (const auto& [n, c] : kMap)
    if (u.substr(4) == n) return c;
  return std::nullopt;
}

void encode_trapcc(const AsmInstruction& in, std::uint8_t cc, EncodeEnv& env) {
  // The condition sits in bits 11-8 and the low three bits give the operand form: 2 for a word, 3
  // for a long, 4 for none. TRAPEQ #1 is 0x57FA followed by 0x0001, as a missing suffix counts as
  // word.
  const std::uint16_t base = 0x50F8 | cc << 8;
  if (in.operand_count() > 0 && in.op(0).kind == ok::kImmediate &&
      (in.size == 255 || in.size == 1 || in.size == 2)) {
    const bool is_long = in.size == 2;
    group_emit(env, base | (is_long ? 3 : 2));
    const std::uint32_t n = m68000::immediate_field(in.op(0), is_long, env);
    if (is_long)
      section::emit_long(env.sections, n);
    else
      group_emit(env, n);
    return;
  }
  group_emit(env, base | 4);
}

// Encodes the offset or the width as six bits: a flag for "in a data register" and five bits of
// value. The offset is shifted up by 6. An offset in D3 is 0x23 << 6 = 0x8C0. A width of 32 is
// masked to 0, which is how the processor expects it.
std::uint16_t bitfield_field(const AsmOperand& op, bool offset, EncodeEnv& env) {
  if (op.kind == ok::kDataReg)
    return static_cast<std::uint16_t>((0x20 | op.reg) << (offset ? 6 : 0));
  if (op.kind == ok::kImmediate)
    if (auto v = ea::plain_number(env, op))
      return static_cast<std::uint16_t>((*v & 31) << (offset ? 6 : 0));
  return 0;
}

void encode_bitfield(const AsmInstruction& in, std::uint16_t opcode, std::uint16_t mask, int shape,
                     EncodeEnv& env) {
  // shape 0: <ea>{o:w}; 1: <ea>{o:w},Dn; 2: Dn,<ea>{o:w}
  if (!need(in, 1, env)) return;
  const std::size_t want = shape == 0 ? 3 : 4;
  if (in.operand_count() != want) {
    op_error(env, in, "bitfield instruction requires a full `{offset:width}` specifier");
    return;
  }
  // Only BFINS puts its register first, which moves the address, offset and width along by one.
  // They are read below as at, at + 1 and at + 2.
  const std::size_t at = shape == 2 ? 1 : 0;
  std::uint16_t reg = 0;
  // A wrong register operand is reported but does not stop the encoding. The register field stays
  // 0 and the words are still written.
  if (shape == 1) {
    const AsmOperand& d = in.op(3);
    if (d.kind == ok::kDataReg)
      reg = d.reg;
    else
      op_error(env, d.start, d.end, "BFEXTS/BFEXTU/BFFFO requires destination Dn");
  } else if (shape == 2) {
    const AsmOperand& d = in.op(0);
    if (d.kind == ok::kDataReg)
      reg = d.reg;
    else
      op_error(env, d.start, d.end, "BFINS requires source Dn");
  }
  const AsmOperand& target = in.op(at);
  const ea::ModeReg m = ea::mode_reg(target, mask, env);
  group_emit(env, opcode | m.field());
  // The field word must come straight after the opcode, ahead of any address extension words.
  // BFEXTU D0{4:8},D1 gives 0xE9C0 and then 0x1000 | 0x100 | 8 = 0x1108.
  group_emit(env, bitfield_field(in.op(at + 1), true, env) | reg << 12 |
                bitfield_field(in.op(at + 2), false, env));
  ea::write_extension(target, env);
}

std::uint8_t pair_reg(const AsmOperand& op, bool second) {
  return second ? op.reg2 : op.reg;
}

// One encoder for the long multiply and divide. The second word holds the low product or the
// quotient register in bits 14-12, the sign flag in bit 11, the 64-bit flag in bit 10 and the high
// product or remainder register in bits 2-0.
void encode_muldivl(const AsmInstruction& in, bool divide, bool is_signed, bool size_bit_capable,
                    EncodeEnv& env) {
  if (!need(in, 1, env)) return;
  const AsmOperand& src = in.op(0);
  std::uint8_t lo = 0, hi = 0;
  bool pair = false;
  if (in.operand_count() >= 2) {
    const AsmOperand& d = in.op(1);
    if (d.kind == ok::kDataReg) {
      // A 32-bit product leaves the high-register field unused (0); a
      // 32-bit quotient names its register twice.
      lo = d.reg;
      hi = divide ? d.reg : 0;
    } else if (d.kind == ok::kRegPair) {
      // A pair is written high:low, or remainder:quotient, so its first register goes to the
      // bottom of the word and its second to bits 14-12.
      hi = pair_reg(d, false);
      lo = pair_reg(d, true);
      pair = true;
    }
  }
  const ea::ModeReg m = ea::mode_reg(src, ea::mask::kData, env);
  group_emit(env, (divide ? 0x4C40 : 0x4C00) | m.field());
  std::uint16_t w = static_cast<std::uint16_t>(lo << 12 | (is_signed ? 0x800 : 0) | hi);
  if (divide) {
    // DIVS.L and DIVSL both take a pair, but only the first divides a 64-bit value. DIVS.L
    // D0,D2:D3 has the second word 0x3C02, while DIVSL.L with the same operands has 0x3802.
    if (size_bit_capable && pair) w |= 0x400;
  } else if (pair) {
    w |= 0x400;
  }
  group_emit(env, w);
  if (src.kind == ok::kImmediate)
    ea::write_immediate(src, 2, env);
  else
    ea::write_extension(src, env);
}

// All checks come before the first word is written, so a refused CAS2 leaves the section
// unchanged. A missing suffix passes both size tests and is encoded as word.
void encode_cas2(const AsmInstruction& in, EncodeEnv& env) {
  if (in.operand_count() != 3) {
    op_error(env, in, "CAS2 requires three operands: Dc1:Dc2,Du1:Du2,(Rn1):(Rn2)");
    return;
  }
  if (in.size == 0) {
    ea::error_at(env, DiagnosticCategory::NonstandardSize, in.span_start, in.span_end,
                 "CAS2 requires a .W or .L size (not .B)");
    return;
  }
  if (in.size >= 3 && in.size != 255) {
    ea::error_at(env, DiagnosticCategory::NonstandardSize, in.span_start, in.span_end,
                 "CAS2 requires a .W or .L size");
    return;
  }
  const AsmOperand& c = in.op(0);
  const AsmOperand& u = in.op(1);
  const AsmOperand& r = in.op(2);
  if (c.kind != ok::kRegPair)
    return op_error(env, c.start, c.end, "CAS2 first operand must be a data-register pair Dc1:Dc2");
  if (u.kind != ok::kRegPair)
    return op_error(env, u.start, u.end,
                    "CAS2 second operand must be a data-register pair Du1:Du2");
  if (r.kind != ok::kIndirectPair)
    return op_error(env, r.start, r.end, "CAS2 third operand must be a memory pair (Rn1):(Rn2)");
  // Bit 15 tells an address register from a data register, and bits 14-12 hold its number.
  auto rn = [](std::uint8_t kind, std::uint8_t reg) {
    return static_cast<std::uint16_t>((kind == 1 ? 0x8000 : 0) | (reg & 7) << 12);
  };
  // The opcode has no address field, so each memory operand has a word of its own, with its update
  // and compare registers. CAS2.L D0:D1,D2:D3,(A0):(A1) gives 0x0EFC, 0x8080 and 0x90C1.
  group_emit(env, in.size == 2 ? 0x0EFC : 0x0CFC);
  group_emit(env, rn(r.reg_kind, r.reg) | u.reg << 6 | c.reg);
  group_emit(env, rn(r.reg2_kind, r.reg2) | u.reg2 << 6 | c.reg2);
}

}  // namespace

bool encode_m68020_group(const AsmInstruction& in, ExprContext& ctx, SectionSet& sections,
                         SymbolTable& symbols, const EncodeSettings& settings,
                         AsmDiagnosticSink& sink, std::string_view file) {
  return mnemonic::run_upper_layer(encode_m68020_upper, in, ctx, sections, symbols, settings, sink,
                                   file);
}

// Expects upper case, as the spellings are compared exactly. True means that the mnemonic was
// dealt with here, including cases where an error was reported and nothing written. Other names
// get the answer of the next layer.
bool encode_m68020_upper(const AsmInstruction& in, std::string_view u, EncodeEnv& env) {
  if (auto cc = trapcc_condition(u)) {
    encode_trapcc(in, *cc, env);
    return true;
  }
  const bool l = in.size == 2;
  // RTM and CALLM share base 0x06C0. They do not collide, because RTM uses the two register-direct
  // modes and CALLM only control modes, which exclude those.
  if (u == "RTM") {
    if (!need(in, 1, env)) return true;
    const AsmOperand& op = in.op(0);
    if (op.kind == ok::kDataReg)
      group_emit(env, 0x06C0 | op.reg);
    else if (m68000::is_addr(op))
      group_emit(env, 0x06C8 | m68000::addr_num(op));
    else {
      op_error(env, in, "RTM requires Dn or An");
      group_emit(env, 0x06C0);
    }
  } else if (u == "CALLM") {
    if (!need(in, 2, env)) return true;
    const ea::ModeReg m = ea::mode_reg(in.op(1), ea::mask::kControl, env);
    group_emit(env, 0x06C0 | m.field());
    // The argument count has its own word between the opcode and the address extension words.
    group_emit(env, in.op(0).kind == ok::kImmediate ? m68000::immediate_low_byte(in.op(0), env) : 0);
    ea::write_extension(in.op(1), env);
  } else if (u == "EXTB") {
    if (!need(in, 1, env)) return true;
    if (in.op(0).kind != ok::kDataReg) {
      op_error(env, in, "EXTB requires Dn");
      return true;
    }
    // The result is long by definition, so in.size is not consulted. EXTB.L D3 is 0x49C3.
    group_emit(env, 0x49C0 | in.op(0).reg);
  } else if (u == "CAS") {
    if (!need(in, 3, env)) return true;
    const std::uint8_t dc = in.op(0).kind == ok::kDataReg ? in.op(0).reg : 0;
    const std::uint8_t du = in.op(1).kind == ok::kDataReg ? in.op(1).reg : 0;
    const ea::ModeReg m = ea::mode_reg(in.op(2), ea::mask::kMemoryAlterable, env);
    group_emit(env, (in.size == 0 ? 0x0AC0 : l ? 0x0EC0 : 0x0CC0) | m.field());
    // The update register goes in bits 8-6 and the compare register in bits 2-0, although the
    // compare register is written first in the source.
    group_emit(env, du << 6 | dc);
    ea::write_extension(in.op(2), env);
  } else if (u == "CAS2") {
    encode_cas2(in, env);
  } else if (u == "CHK2" || u == "CMP2") {
    if (!need(in, 2, env)) return true;
    std::uint8_t size = in.size == 255 ? 1 : in.size;
    // An unusable size is reported and then treated as word, so that encoding can go on.
    if (size > 2) {
      ea::policy_at(env, DiagnosticCategory::NonstandardSize, in.span_start, in.span_end,
                    "instruction requires .B, .W, or .L size");
      size = 1;
    }
    const AsmOperand& r = in.op(1);
    std::uint16_t reg = 0;
    if (r.kind == ok::kDataReg)
      reg = static_cast<std::uint16_t>(r.reg << 12);
    else if (m68000::is_addr(r))
      reg = static_cast<std::uint16_t>(0x8000 | m68000::addr_num(r) << 12);
    const ea::ModeReg m = ea::mode_reg(in.op(0), ea::mask::kControl, env);
    group_emit(env, (size == 0 ? 0x00C0 : size == 2 ? 0x04C0 : 0x02C0) | m.field());
    // Bit 11 is the only difference between CHK2 and CMP2. CHK2.W (A0),D1 is 0x02D0 followed by
    // 0x1800, and CMP2 would have 0x1000 there.
    group_emit(env, reg | (u == "CHK2" ? 0x800 : 0));
    ea::write_extension(in.op(0), env);
  } else if ((u == "MULS" || u == "MULU") && l) {
    // Only the .L forms are taken here. MULS, MULU, DIVS and DIVU in other sizes fail the test on
    // l and travel on to the next layer.
    encode_muldivl(in, false, u == "MULS", false, env);
  } else if ((u == "DIVS" || u == "DIVU") && l) {
    encode_muldivl(in, true, u == "DIVS", true, env);
  } else if (u == "DIVSL" || u == "DIVUL") {
    // These two names are taken with any size, and the false flag keeps bit 10 clear even for a
    // register pair.
    encode_muldivl(in, true, u == "DIVSL", false, env);
  } else if (u == "PACK" || u == "UNPK") {
    if (in.operand_count() < 2) {
      op_error(env, in, "PACK/UNPK requires 2 operands");
      return true;
    }
    const AsmOperand& a = in.op(0);
    const AsmOperand& b = in.op(1);
    std::uint16_t w = u == "PACK" ? 0x8140 : 0x8180;
    if (a.kind == ok::kDataReg && b.kind == ok::kDataReg) {
      w |= b.reg << 9 | a.reg;
    } else if (a.kind == ok::kAddrPreDec && b.kind == ok::kAddrPreDec) {
      // Bit 3 selects the memory form. PACK -(A1),-(A2) starts with 0x8140 | 0x400 | 8 | 1 =
      // 0x8549, and with D1,D2 it would be 0x8541.
      w |= b.reg << 9 | 8 | a.reg;
    } else {
      op_error(env, in, "PACK/UNPK requires Dn,Dn,#adj or -(An),-(An),#adj");
      return true;
    }
    group_emit(env, w);
    const bool immediate = in.operand_count() >= 3 && in.op(2).kind == ok::kImmediate;
    // The adjustment word is part of the instruction, so it is written as 0 when no immediate is
    // given and the length stays at two words.
    group_emit(env, immediate ? m68000::immediate_field(in.op(2), false, env) : 0);
  } else if (u == "BFTST") {
    encode_bitfield(in, 0xE8C0, 0x7E5, 0, env);
  } else if (u == "BFCHG" || u == "BFCLR" || u == "BFSET") {
    // The address mask here and for BFINS has two bits fewer than the one for BFTST and the
    // extracting forms. These instructions write to the field, while the others only read it.
    encode_bitfield(in, u == "BFCHG" ? 0xEAC0 : u == "BFCLR" ? 0xECC0 : 0xEEC0, 0x1E5, 0, env);
  } else if (u == "BFEXTU" || u == "BFEXTS" || u == "BFFFO") {
    encode_bitfield(in, u == "BFEXTU" ? 0xE9C0 : u == "BFEXTS" ? 0xEBC0 : 0xEDC0, 0x7E5, 1, env);
  } else if (u == "BFINS") {
    encode_bitfield(in, 0xEFC0, 0x1E5, 2, env);
  } else {
    return typed::encode_statement_upper(in, u, env);
  }
  return true;
}

}  // namespace asm_core::m68020
