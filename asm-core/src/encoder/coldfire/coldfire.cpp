// The ColdFire statement entry: the instructions only ColdFire has (MOV3Q,
// MVS, MVZ, SATS, FF1, BITREV, BYTEREV, TPF, STLDSR, INTOUCH, WDEBUG,
// WDDATA, HALT, PULSE), the long branches Bcc.L and the MAC/EMAC group;
// every other statement goes on to the 68020-group encoder. Whether the
// configured core has an instruction is checked after encoding.
#include "encoder/coldfire/coldfire.hpp"

#include <fmt/format.h>

#include "encoder/m68000/m68000.hpp"

namespace asm_core::coldfire {
namespace {

namespace ok = operand_kind;
using DC = DiagnosticCategory;

// Only the low 16 bits are kept, so a caller may pass a negative or oversized value and still
// write exactly one word: -1 becomes 0xFFFF.
void emit(EncodeEnv& env, std::uint32_t w) {
  section::emit_word(env.sections, w & 0xFFFF);
}

// Marks the whole statement as the place of the error. It doesn't stop the encoding: the caller
// either returns with nothing written or goes on with a substitute value.
void statement_error(EncodeEnv& env, const AsmInstruction& in, DC c, std::string_view message) {
  ea::error_at(env, c, in.span_start, in.span_end, message);
}

// The value of an immediate operand, or none when it is not a plain
// number (reported in the final pass with `message`).
std::optional<std::int64_t> constant(const AsmOperand& op, const AsmInstruction& in,
                                     std::string_view message, EncodeEnv& env) {
  // The address is dereferenced unchecked, so callers must have tested has_address() first.
  const AsmValue v = ea::evaluate(env, *op.address());
  if (v.kind == AsmValue::Kind::Absolute) return v.value;
  // Earlier passes stay silent, since a symbol may get its value later. The caller goes on with
  // zero, which keeps the statement's length the same in every pass.
  if (env.ctx.final_pass) statement_error(env, in, DC::ImmediateRange, message);
  return std::nullopt;
}

// The base leaves its low three bits clear for the register number: BITREV D3 gives 0x00C0 | 3 =
// 0x00C3.
void encode_register_only(const AsmInstruction& in, std::uint16_t base, EncodeEnv& env) {
  if (in.operand_count() == 0)
    return statement_error(env, in, DC::OperandError, "instruction requires a Dn operand");
  emit(env, base | m68000::expect_data_reg_eval(in.op(0), env));
}

// The destination register goes into bits 9 to 11, the word flag into bit 6 and the source mode
// into the low six bits. MVS.W D1,D2 gives 0x7100 | 0x0400 | 0x40 | 1 = 0x7541.
void encode_mvs_mvz(const AsmInstruction& in, std::uint16_t base, EncodeEnv& env) {
  if (in.operand_count() == 0)
    return statement_error(env, in, DC::OperandError, "instruction requires a source and Dn");
  if (in.operand_count() == 1)
    return statement_error(env, in, DC::OperandError, "instruction requires a Dn destination");
  const std::uint8_t dn = m68000::expect_data_reg_eval(in.op(1), env);
  const AsmOperand& src = in.op(0);
  const ea::ModeReg m = ea::mode_reg(src, ea::mask::kData, env);
  // Only byte and word sources exist; another size is refused and the
  // word form written, its immediate as a word, so that the size holds.
  std::uint8_t size = in.size == 0 ? 0 : 1;
  // Size 255 means that no suffix was written; it takes the word form without a message.
  if (in.size != 0 && in.size != 1 && in.size != 255)
    statement_error(env, in, DC::NonstandardSize, "MVS/MVZ size must be .B or .W");
  emit(env, base | dn << 9 | (size == 1 ? 0x40 : 0) | m.field());
  // The length of an immediate depends on the size, which write_extension isn't given, so
  // immediates are written separately with the size chosen above.
  if (src.kind == ok::kImmediate)
    ea::write_immediate(src, size, env);
  else
    ea::write_extension(src, env);
}

// The constant is packed into three bits of the opcode at bit 9, so it takes no extension word.
// MOV3Q #5,D2 gives 0xA140 | 0x0A00 | 2 = 0xAB42.
void encode_mov3q(const AsmInstruction& in, EncodeEnv& env) {
  if (in.operand_count() == 0)
    return statement_error(env, in, DC::OperandError, "MOV3Q requires an immediate source");
  if (in.operand_count() == 1)
    return statement_error(env, in, DC::OperandError, "MOV3Q requires a destination operand");
  const AsmOperand& src = in.op(0);
  if (src.kind != ok::kImmediate || !src.has_address())
    return statement_error(env, in, DC::OperandError, "MOV3Q source must be immediate");
  // Field 0 is the encoding of -1, which is why 0 itself is refused as an immediate. It also stays
  // in place after an unresolved or out-of-range value, so the opcode and the destination's
  // extension are still written.
  std::uint16_t field = 0;
  if (auto v = constant(src, in, "MOV3Q immediate must be a constant (-1 or 1..7)", env)) {
    if (*v >= 1 && *v <= 7)
      field = static_cast<std::uint16_t>(*v);
    else if (*v != -1)
      statement_error(env, in, DC::ImmediateRange,
                      "MOV3Q immediate must be -1 or in the range 1..7");
  }
  const AsmOperand& dst = in.op(1);
  const ea::ModeReg m = ea::mode_reg(dst, ea::mask::kAlterable, env);
  emit(env, 0xA140 | field << 9 | m.field());
  ea::write_extension(dst, env);
}

// Returns 0 after each error, so that encode_tpf still writes the opcode and a full-length
// operand. Zero also passes the caller's range check, which avoids a second message.
std::int64_t tpf_immediate(const AsmInstruction& in, EncodeEnv& env) {
  if (in.operand_count() == 0) {
    statement_error(env, in, DC::OperandError, "sized TPF requires an immediate operand");
    return 0;
  }
  const AsmOperand& op = in.op(0);
  if (op.kind != ok::kImmediate || !op.has_address()) {
    statement_error(env, in, DC::OperandError, "TPF operand must be an immediate");
    return 0;
  }
  return constant(op, in, "TPF immediate must be a constant", env).value_or(0);
}

// The size selects both the opcode and how much follows it: nothing after 0x51FC, one word after
// 0x51FA, a long after 0x51FB. The statement is thus 2, 4 or 6 bytes long.
void encode_tpf(const AsmInstruction& in, EncodeEnv& env) {
  if (in.size == 255) {
    if (in.operand_count() != 0)
      return statement_error(env, in, DC::OperandError, "unsized TPF takes no operand");
    return emit(env, 0x51FC);
  }
  if (in.size == 1) {
    const std::int64_t v = tpf_immediate(in, env);
    // Signed and unsigned readings are both accepted, so -1 and 65535 each write 0xFFFF. A value
    // outside the range is reported but still written, cut to its low word: 65536 leaves 0.
    if (v < -32768 || v > 65535)
      statement_error(env, in, DC::ImmediateRange, "TPF.W immediate does not fit in 16 bits");
    emit(env, 0x51FA);
    return emit(env, static_cast<std::uint32_t>(v));
  }
  if (in.size == 2) {
    const std::int64_t v = tpf_immediate(in, env);
    if (v < -2147483648LL || v > 4294967295LL)
      statement_error(env, in, DC::ImmediateRange, "TPF.L immediate does not fit in 32 bits");
    emit(env, 0x51FB);
    return section::emit_long(env.sections, static_cast<std::uint32_t>(v));
  }
  statement_error(env, in, DC::NonstandardSize, "TPF supports only unsized, .W, or .L");
}

// Writes three words, two fixed ones and then the immediate: #0x2700 gives 40E7 46FC 2700. A wrong
// operand kind writes nothing, while a bad value is reported and the full six bytes still follow.
void encode_stldsr(const AsmInstruction& in, EncodeEnv& env) {
  if (in.operand_count() == 0)
    return statement_error(env, in, DC::OperandError, "STLDSR requires an immediate operand");
  const AsmOperand& op = in.op(0);
  if (op.kind != ok::kImmediate || !op.has_address())
    return statement_error(env, in, DC::OperandError, "STLDSR operand must be immediate");
  const std::int64_t v = constant(op, in, "STLDSR immediate must be a constant", env).value_or(0);
  if (v < -32768 || v > 65535)
    statement_error(env, in, DC::ImmediateRange, "STLDSR immediate does not fit in 16 bits");
  emit(env, 0x40E7);
  emit(env, 0x46FC);
  emit(env, static_cast<std::uint32_t>(v));
}

void encode_intouch(const AsmInstruction& in, EncodeEnv& env) {
  if (in.operand_count() == 0)
    return statement_error(env, in, DC::OperandError, "INTOUCH requires an An operand");
  const AsmOperand& op = in.op(0);
  // An and (An) mean the same here and give the same word: A3 and (A3) both yield 0xF428 | 3 =
  // 0xF42B.
  if (op.kind == ok::kAddrReg || op.kind == ok::kAddrInd) return emit(env, 0xF428 | op.reg);
  // The stack pointer has an operand kind of its own, so its register number 7 is already included
  // in the constant.
  if (op.kind == ok::kSp) return emit(env, 0xF42F);
  statement_error(env, in, DC::OperandError, "INTOUCH operand must be An or (An)");
  emit(env, 0xF428);
}

void encode_wdebug(const AsmInstruction& in, EncodeEnv& env) {
  if (in.operand_count() == 0)
    return statement_error(env, in, DC::OperandError,
                           "WDEBUG requires an (An) or (d16,An) operand");
  const AsmOperand& op = in.op(0);
  // The mask has bits 2 and 5 set, for addressing modes 2 and 5, which are (An) and (d16,An).
  const ea::ModeReg m = ea::mode_reg(op, 0x024, env);
  emit(env, 0xFBC0 | m.field());
  // This fixed second word must come before the displacement that write_extension may add.
  emit(env, 0x0003);
  ea::write_extension(op, env);
}

void encode_wddata(const AsmInstruction& in, EncodeEnv& env) {
  if (in.operand_count() == 0)
    return statement_error(env, in, DC::OperandError, "WDDATA requires a memory operand");
  // Starting from 2 makes long the size when no suffix is given, and also the fallback after a
  // refused one. The codes 0 to 2 go into bits 6 and 7 unchanged: WDDATA.W (A0) gives 0xFB00 |
  // 0x40 | 0x10 = 0xFB50.
  std::uint16_t field = 2;
  if (in.size <= 2)
    field = in.size;
  else if (in.size != 255)
    statement_error(env, in, DC::NonstandardSize, "WDDATA size must be .B, .W, or .L");
  const AsmOperand& op = in.op(0);
  const ea::ModeReg m = ea::mode_reg(op, ea::mask::kMemoryAlterable, env);
  emit(env, 0xFB00 | field << 6 | m.field());
  ea::write_extension(op, env);
}

// Once an operand is present, each path writes six bytes, the opcode word and a 32-bit
// displacement. Labels after the branch therefore keep their addresses whether or not the target
// is resolved yet.
void encode_long_branch(const AsmInstruction& in, std::uint8_t cond, EncodeEnv& env) {
  if (in.operand_count() == 0)
    return statement_error(env, in, DC::OperandError,
                           "branch instruction requires a target operand");
  // Must be read before the opcode is emitted, because the displacement below is computed from the
  // start of the instruction.
  const std::uint32_t pc = ea::location(env);
  const AsmOperand& op = in.op(0);
  // A low byte of 0xFF announces a 32-bit displacement; the condition fills bits 8 to 11, so BNE
  // with condition 6 gives 0x66FF.
  const std::uint16_t word = static_cast<std::uint16_t>(0x60FF | cond << 8);
  if ((op.kind != ok::kAbsShort && op.kind != ok::kAbs) || !op.has_address()) {
    statement_error(env, in, DC::OperandError, "branch target must be a label or expression");
    emit(env, word);
    return section::emit_long(env.sections, 0);
  }
  const OperandExprRef address = op.address();
  const AsmExpr* e = address.get();
  // The helper may return a different expression, which then replaces the operand's own before the
  // target is resolved.
  if (auto left = m68000::trailing_comment_target(env, *e)) e = *left;
  const m68000::BranchTarget t = m68000::resolve_branch_target(env, *e);
  emit(env, word);
  // Taken after the opcode, so the relocation points at the displacement field. That field lies
  // where the processor counts from, so the addend needs no correction by 2.
  const std::uint32_t at = ea::offset(env);
  switch (t.kind) {
    case m68000::BranchTarget::Address:
      // The displacement counts from the opcode's address plus 2: from 0x100 to 0x120 it is 0x1E.
      // A backward branch wraps to two's complement, from 0x120 to 0x100 giving 0xFFFFFFDE.
      return section::emit_long(env.sections, t.value - pc - 2);
    case m68000::BranchTarget::Symbol:
      if (t.undeclared) ea::report_implicit_extern(env, t.name, in.span_start, in.span_end);
      // The zero only reserves the field; the addend travels in the relocation record.
      section::emit_long(env.sections, 0);
      return ea::push_reloc(env, t.name, at, t.addend, RelocKind::Pc32, in.span_start, in.span_end);
    case m68000::BranchTarget::Error:
      if (env.ctx.final_pass) statement_error(env, in, DC::ExprError, t.message);
      return section::emit_long(env.sections, 0);
    case m68000::BranchTarget::Unknown:
      return section::emit_long(env.sections, 0);
  }
}

// The list decides which mnemonics count as long branches, and branch_condition is asked only
// about those. Names must arrive in upper case.
std::optional<std::uint8_t> long_branch_condition(std::string_view u) {
  static constexpr std::string_view kNames[] = {"BRA", "BSR", "BHI", "BLS", "BCC", "BHS",
                                                "BCS", "BLO", "BNE", "BEQ", "BVC", "BVS",
                                                "BPL", "BMI", "BGE", "BLT", "BGT", "BLE"};
  for (std::string_view n : kNames)
    if (n == u) return m68000::branch_condition(u);
  return std::nullopt;
}

// True means the statement is finished here, even if it only produced an error, so the caller must
// not pass it on. False leaves it to the 68020-group encoder.
bool encode(const AsmInstruction& in, std::string_view u, EncodeEnv& env) {
  // Only the .L size is taken; other branch sizes match nothing below and fall through to the
  // shared encoder.
  if (in.size == 2)
    if (auto c = long_branch_condition(u)) return encode_long_branch(in, *c, env), true;
  if (u == "HALT" || u == "PULSE") {
    if (in.operand_count() != 0)
      return statement_error(env, in, DC::OperandError, "instruction takes no operands"), true;
    return emit(env, u == "HALT" ? 0x4AC8 : 0x4ACC), true;
  }
  static constexpr std::pair<std::string_view, std::uint16_t> kRegisterOnly[] = {
      {"BITREV", 0x00C0}, {"BYTEREV", 0x02C0}, {"FF1", 0x04C0}, {"SATS", 0x4C80}};
  for (const auto& [n, base] : kRegisterOnly)
    if (n == u) return encode_register_only(in, base, env), true;
  if (u == "MVS") return encode_mvs_mvz(in, 0x7100, env), true;
  if (u == "MVZ") return encode_mvs_mvz(in, 0x7180, env), true;
  if (u == "MOV3Q") return encode_mov3q(in, env), true;
  if (u == "TPF") return encode_tpf(in, env), true;
  if (u == "STLDSR") return encode_stldsr(in, env), true;
  if (u == "INTOUCH") return encode_intouch(in, env), true;
  if (u == "WDEBUG") return encode_wdebug(in, env), true;
  if (u == "WDDATA") return encode_wddata(in, env), true;
  if (u == "MAC" || u == "MSAC") return encode_mac(in, u == "MSAC", env), true;
  if (u == "MOVCLR") return encode_movclr(in, env), true;
  // Unlike the lines above, this passes on the callee's own answer, since a MOVE it doesn't take
  // must still reach the shared encoder.
  if (u == "MOVE") return encode_move_mac_register(in, env);
  return false;
}

}  // namespace

bool encode_coldfire_instruction(const AsmInstruction& in, ExprContext& ctx, SectionSet& sections,
                                 SymbolTable& symbols, const EncodeSettings& settings,
                                 AsmDiagnosticSink& sink, std::string_view file) {
  // The upper-case name may be a view into this buffer, so the buffer has to live as long as the
  // name is used.
  std::array<char, 32> buf;
  const std::string_view u = mnemonic::upper_mnemonic(in.text(), buf);
  EncodeEnv env{ctx, sections, symbols, settings, sink, file};
  if (encode(in, u, env)) return true;
  if (u == "REMS" || u == "REMU") {
    // The remainder forms are the 68020's 32-bit DIVSL/DIVUL encodings.
    AsmInstruction divide = ast::clone_instruction(in);
    // The statement is const, so the mnemonic is changed on a copy. The copy goes straight to the
    // 68020 group and doesn't pass through encode again.
    divide.mnemonic = MnemonicText(u == "REMS" ? "DIVSL" : "DIVUL");
    return m68020::encode_m68020_group(divide, ctx, sections, symbols, settings, sink, file);
  }
  return m68020::encode_m68020_group(in, ctx, sections, symbols, settings, sink, file);
}

}  // namespace asm_core::coldfire
