// The two-operand integer instructions: ADD and SUB with their A, I, Q
// and X forms, AND, OR and EOR with the SR and CCR destinations, the
// compare family, ABCD/SBCD and the word multiply and divide. An ADD or
// SUB of an immediate may become ADDQ, LEA or ADDA.W under the switch
// word; a value not known yet is left to the layout through a record.
#include <fmt/format.h>

#include "encoder/ea/stage.hpp"
#include "encoder/m68000/m68000.hpp"

namespace asm_core::m68000 {
namespace {

namespace ok = operand_kind;
using ea::ModeReg;

// Keeps the low sixteen bits, which encode_add_sub relies on for negative words: -8 arrives as
// 0xFFFFFFF8 and is written as 0xFFF8.
void emit(EncodeEnv& env, std::uint32_t w) {
  section::emit_word(env.sections, w & 0xFFFF);
}

constexpr std::string_view kTwoOperands = "instruction requires 2 operands";

// A statement without a size (255) is a word operation; a written size goes through
// check_bwl_size.
std::uint8_t size_of(const AsmInstruction& in, EncodeEnv& env) {
  return in.size == 255 ? 1 : check_bwl_size(in.size, env, in);
}

void write_source(const AsmOperand& src, std::uint8_t size, EncodeEnv& env) {
  if (src.kind == ok::kImmediate)
    ea::write_immediate(src, size, env);
  else
    ea::write_extension(src, env);
}

// Tests the signed range because the processor sign-extends a word operand or displacement used
// with an address register: 40000 as a word would turn negative.
bool fits16(std::int64_t v) {
  return v >= -32768 && v <= 32767;
}

// Leaves a record for the layout naming the form that the caller is about to emit. If names_of
// finds nothing usable in the expression, no record is made and the instruction stays as emitted.
void stage_immediate(const AsmInstruction& in, const AsmExpr& e, stage::Rule rule,
                     std::uint8_t form, EncodeEnv& env) {
  auto named = stage::names_of(env, e, true, false);
  if (!named) return;
  stage::Fragment f;
  f.span_start = in.span_start;
  f.span_end = in.span_end;
  f.rule = rule;
  f.form = f.form_again = form;
  f.form_highest = stage::last_form(rule);
  f.form_pass1 = form;
  f.symbolic = true;
  f.addend = named->second;
  stage::stage(env, f, named->first);
}

}  // namespace

// A base of 0x9000 selects SUB and any other value ADD. For a known immediate the shortest enabled
// form is tried first: the quick form takes one word, then LEA and the word ADDA or SUBA take two,
// and the ordinary encoding is the fallback.
void encode_add_sub(const AsmInstruction& in, std::uint16_t base, bool gas, EncodeEnv& env) {
  if (!need(in, 2, env, kTwoOperands)) return;
  const std::uint8_t size = size_of(in, env);
  const AsmOperand& src = in.op(0);
  const AsmOperand& dst = in.op(1);
  const bool sub = base == 0x9000;
  const bool to_an = is_addr(dst);
  if (to_an && check_movea_byte(in, size, dst, env, "ADDA/SUBA")) return;
  if (src.kind == ok::kImmediate && src.has_address()) {
    const AsmValue v = ea::evaluate(env, *src.address());
    const bool unknown = v.kind == AsmValue::Kind::Undefined || ea::is_external(v);
    const std::uint32_t any = switch_bit::kQuickAddrReg | switch_bit::kAddaWordToLea |
                              switch_bit::kQuickOther | switch_bit::kAddalWordToAddaw;
    // Recording does not end the encoding: control continues to the ordinary form below, and the
    // record lets the layout choose a shorter one once the value is known. In the final pass no
    // record is made.
    if (unknown && !env.ctx.final_pass && (env.ctx.switches() & any)) {
      if (to_an)
        stage_immediate(in, *src.address(), stage::Rule::AddaImmLea, 2, env);
      else if (size == 2)
        stage_immediate(in, *src.address(), stage::Rule::AddsubImmQuickL, 1, env);
      else
        stage_immediate(in, *src.address(), stage::Rule::AddsubImmQuickW, 1, env);
    }
    if (v.is_absolute()) {
      const std::int64_t n = v.value;
      // The quick field has three bits and holds 8 as 0, hence the mask. ADD.W #8,D0 becomes
      // 0x5040. Address registers and other destinations have separate switches.
      if (n >= 1 && n <= 8 &&
          env.ctx.has(to_an ? switch_bit::kQuickAddrReg : switch_bit::kQuickOther)) {
        const ModeReg m = ea::mode_reg(dst, ea::mask::kAlterable, env);
        emit(env, 0x5000 | (n & 7) << 9 | (sub ? 0x100 : 0) | size << 6 | m.field());
        ea::write_extension(dst, env);
        return;
      }
      // LEA can only add, so a subtraction is turned into adding the negated value, and the range
      // is tested after negation: subtracting 32768 fits as -32768, while adding 32768 does not.
      const std::int64_t eff = sub ? -n : n;
      // The replacement is LEA d(An),An with the same register in both fields, so adding 100 to A3
      // gives 0x47EB 0x0064. It is equivalent because neither LEA nor ADDA touches the condition
      // codes, which is why data registers are excluded.
      if (to_an && size >= 1 && env.ctx.has(switch_bit::kAddaWordToLea) && fits16(eff)) {
        const std::uint8_t an = addr_num(dst);
        emit(env, 0x41E8 | an << 9 | an);
        emit(env, static_cast<std::uint32_t>(eff));
        return;
      }
      // The word form sign-extends its operand and adds to the whole register, so the result
      // equals the long form. The test uses n and not eff, because the operation itself is kept;
      // SUBA.L #-32768 fits here although its negation is too large for LEA.
      if (to_an && size == 2 && env.ctx.has(switch_bit::kAddalWordToAddaw) && fits16(n)) {
        emit(env, base | addr_num(dst) << 9 | 0xC0 | 0x3C);
        emit(env, static_cast<std::uint32_t>(n));
        return;
      }
    }
    // Address register arithmetic puts the size in bits 6 to 8, 0xC0 for word and 0x1C0 for long,
    // and the effective address 0x3C means immediate data.
    if (to_an) {
      const bool l = size == 2;
      emit(env, base | addr_num(dst) << 9 | (l ? 0x1C0 : 0xC0) | 0x3C);
      ea::write_immediate(src, l ? 2 : 1, env);
      return;
    }
    const std::uint16_t immediate_base = sub ? 0x0400 : 0x0600;
    // Both encodings have the same length and effect; gas syntax gets the ADDI or SUBI opcode, the
    // others get ADD or SUB with an immediate source.
    if (dst.kind == ok::kDataReg && !gas) {
      emit(env, base | dst.reg << 9 | size << 6 | 0x3C);
      ea::write_immediate(src, size, env);
      return;
    }
    const ModeReg m = ea::mode_reg(dst, ea::mask::kDataAlterable, env);
    emit(env, immediate_base | size << 6 | m.field());
    // The immediate data precedes the extension words of the destination in the instruction
    // stream, so these two calls cannot be swapped.
    ea::write_immediate(src, size, env);
    ea::write_extension(dst, env);
    return;
  }
  if (to_an) {
    const bool l = size == 2;
    const ModeReg m = ea::mode_reg(src, ea::mask::kAll, env);
    emit(env, base | addr_num(dst) << 9 | (l ? 0x1C0 : 0xC0) | m.field());
    write_source(src, l ? 2 : 1, env);
    return;
  }
  // Bit 8 makes memory the destination. Two data registers must not come this way, because that
  // bit with a register mode is the encoding of ADDX or SUBX.
  if (src.kind == ok::kDataReg && dst.kind != ok::kDataReg) {
    const ModeReg m = ea::mode_reg(dst, ea::mask::kMemoryAlterable, env);
    emit(env, base | src.reg << 9 | 0x100 | size << 6 | m.field());
    ea::write_extension(dst, env);
    return;
  }
  const std::uint8_t dn = expect_data_reg_eval(dst, env);
  // A byte operation cannot read an address register, so the wider mask applies to words and longs
  // alone.
  const ModeReg m = ea::mode_reg(src, size == 0 ? ea::mask::kData : ea::mask::kAll, env);
  emit(env, base | dn << 9 | size << 6 | m.field());
  write_source(src, size, env);
}

// Encodes an immediate source with an effective-address destination, despite the name. The SR and
// CCR tests come before the size is examined because each register fixes its own: word data for SR
// (0x7C), byte data for CCR (0x3C).
void encode_unary(const AsmInstruction& in, std::uint16_t base, std::uint16_t dest_mask,
                  EncodeEnv& env) {
  if (!need(in, 2, env, kTwoOperands)) return;
  const AsmOperand& src = in.op(0);
  const AsmOperand& dst = in.op(1);
  if (is_bare(dst, "SR")) {
    emit(env, base | 0x7C);
    emit_immediate_or_zero(src, 1, env);
    return;
  }
  if (is_bare(dst, "CCR")) {
    emit(env, base | 0x3C);
    emit_immediate_or_zero(src, 0, env);
    return;
  }
  const std::uint8_t size = size_of(in, env);
  const ModeReg m = ea::mode_reg(dst, dest_mask, env);
  emit(env, base | size << 6 | m.field());
  emit_immediate_or_zero(src, size, env);
  ea::write_extension(dst, env);
}

// The explicit quick form. The count 8 is stored as 0, and SUBQ sets bit 8: SUBQ.L #3,D1 gives
// 0x5000 | 0x600 | 0x100 | 0x80 | 1 = 0x5781.
void encode_addq_subq(const AsmInstruction& in, bool sub, EncodeEnv& env) {
  if (!need(in, 2, env, kTwoOperands)) return;
  const std::uint8_t size = size_of(in, env);
  const AsmOperand& src = in.op(0);
  const AsmOperand& dst = in.op(1);
  if (check_movea_byte(in, size, dst, env, "ADDQ/SUBQ")) return;
  const std::uint32_t n = expect_immediate_u32(src, env);
  refuse_relocatable_quick(src, env, in.span_start, in.span_end,
                           sub ? "SUBQ immediate" : "ADDQ immediate", "1..8");
  // The range is judged in the last pass, when names have their final values. An error does not
  // stop the encoding; the low three bits are written, so the length stays at that of a valid
  // instruction.
  if (env.ctx.final_pass && src.kind == ok::kImmediate) {
    if (auto v = ea::plain_number(env, src); v && (*v < 1 || *v > 8))
      error::report_error_owned(
          env.sink, DiagnosticCategory::ImmediateRange, env.file, in.span_start, in.span_end,
          fmt::format("{} immediate {} out of range (1..8)", sub ? "SUBQ" : "ADDQ", *v));
  }
  const ModeReg m = ea::mode_reg(dst, ea::mask::kAlterable, env);
  emit(env, 0x5000 | (n & 7) << 9 | (sub ? 0x100 : 0) | size << 6 | m.field());
  ea::write_extension(dst, env);
}

namespace {

// Dn,Dn or -(Ay),-(Ax): the register field pair, or none.
std::optional<std::uint16_t> register_pair_form(const AsmInstruction& in) {
  // Expects both operands to be present. Bit 3 distinguishes the memory form: -(A1),-(A2) gives
  // 0x400 | 8 | 1 = 0x409. The destination is in the upper register field.
  const AsmOperand& a = in.op(0);
  const AsmOperand& b = in.op(1);
  if (a.kind == ok::kDataReg && b.kind == ok::kDataReg)
    return static_cast<std::uint16_t>(b.reg << 9 | a.reg);
  if (a.kind == ok::kAddrPreDec && b.kind == ok::kAddrPreDec)
    return static_cast<std::uint16_t>(b.reg << 9 | 8 | a.reg);
  return std::nullopt;
}

}  // namespace

void encode_addx_subx(const AsmInstruction& in, bool sub, EncodeEnv& env) {
  if (!need(in, 2, env, kTwoOperands)) return;
  const std::uint8_t size = size_of(in, env);
  const auto f = register_pair_form(in);
  // Any other operand combination is reported and no word is written.
  if (!f) {
    ea::policy_at(env, DiagnosticCategory::EqurUnresolved, in.span_start, in.span_end,
                  "ADDX/SUBX requires Dn,Dn or -(An),-(An)");
    return;
  }
  // ADDX.L D1,D0 gives 0xD100 | 0x80 | 1 = 0xD181.
  emit(env, (sub ? 0x9100 : 0xD100) | size << 6 | *f);
}

// The decimal operations work on bytes alone, so no size is read and no size field is merged.
void encode_abcd_sbcd(const AsmInstruction& in, std::uint16_t base, EncodeEnv& env) {
  if (!need(in, 2, env, kTwoOperands)) return;
  const auto f = register_pair_form(in);
  if (!f) {
    ea::error_at(env, DiagnosticCategory::OperandError, in.span_start, in.span_end,
                 "ABCD/SBCD requires Dn,Dn or -(An),-(An)");
    return;
  }
  emit(env, base | *f);
}

// A base of 0x8000 means OR and any other value AND; ibase is the matching ORI or ANDI opcode. The
// immediate, register-to-memory and memory-to-register forms follow in that order.
void encode_or_and(const AsmInstruction& in, std::uint16_t base, bool gas, EncodeEnv& env) {
  if (!need(in, 2, env, kTwoOperands)) return;
  const AsmOperand& src = in.op(0);
  const AsmOperand& dst = in.op(1);
  const std::uint16_t ibase = base == 0x8000 ? 0x0000 : 0x0200;
  if (src.kind == ok::kImmediate) {
    // The status registers are handled before size_of, since SR takes a word and CCR a byte
    // whatever size was written.
    if (is_bare(dst, "SR")) {
      emit(env, ibase | 0x7C);
      ea::write_immediate(src, 1, env);
      return;
    }
    if (is_bare(dst, "CCR")) {
      emit(env, ibase | 0x3C);
      ea::write_immediate(src, 0, env);
      return;
    }
    const std::uint8_t size = size_of(in, env);
    if (dst.kind == ok::kDataReg && !gas) {
      emit(env, base | dst.reg << 9 | size << 6 | 0x3C);
      ea::write_immediate(src, size, env);
      return;
    }
    const ModeReg m = ea::mode_reg(dst, ea::mask::kDataAlterable, env);
    emit(env, ibase | size << 6 | m.field());
    ea::write_immediate(src, size, env);
    ea::write_extension(dst, env);
    return;
  }
  const std::uint8_t size = size_of(in, env);
  // Two data registers must use the form below: bit 8 with a register mode belongs to SBCD in the
  // OR group and to ABCD or EXG in the AND group.
  if (src.kind == ok::kDataReg && dst.kind != ok::kDataReg) {
    const ModeReg m = ea::mode_reg(dst, ea::mask::kMemoryAlterable, env);
    emit(env, base | src.reg << 9 | 0x100 | size << 6 | m.field());
    ea::write_extension(dst, env);
    return;
  }
  const std::uint8_t dn = expect_data_reg_eval(dst, env);
  // Unlike ADD, the logical operations do not accept an address register as a source at any size.
  const ModeReg m = ea::mode_reg(src, ea::mask::kData, env);
  emit(env, base | dn << 9 | size << 6 | m.field());
  write_source(src, size, env);
}

void encode_eor(const AsmInstruction& in, EncodeEnv& env) {
  if (!need(in, 2, env, kTwoOperands)) return;
  const AsmOperand& src = in.op(0);
  const AsmOperand& dst = in.op(1);
  // Immediate sources, including those aimed at SR and CCR, share encode_unary with the EORI
  // opcode.
  if (src.kind == ok::kImmediate) {
    encode_unary(in, 0x0A00, ea::mask::kDataAlterable, env);
    return;
  }
  const std::uint8_t size = size_of(in, env);
  // EOR has no form that reads memory into a register, so the source must be a data register. Two
  // data registers use this same encoding: EOR.W D1,D2 gives 0xB342.
  const std::uint8_t dn = expect_data_reg_eval(src, env);
  const ModeReg m = ea::mode_reg(dst, ea::mask::kDataAlterable, env);
  emit(env, 0xB100 | dn << 9 | size << 6 | m.field());
  ea::write_extension(dst, env);
}

void encode_cmpa(const AsmInstruction& in, EncodeEnv& env) {
  if (!need(in, 2, env, kTwoOperands)) return;
  // An unsized CMPA compares words, like every other unsized compare.
  std::uint8_t size = size_of(in, env);
  const AsmOperand& src = in.op(0);
  const AsmOperand& dst = in.op(1);
  if (check_movea_byte(in, size, dst, env, "CMPA")) return;
  // The word form sign-extends the immediate and still compares all 32 bits, so the shortening
  // keeps the result and saves one word. It needs a plain number that fits; anything else stays
  // long.
  if (size == 2 && src.kind == ok::kImmediate && env.ctx.has(switch_bit::kCmpalWordToCmpaw)) {
    if (auto v = ea::plain_number(env, src); v && fits16(*v)) size = 1;
  }
  const std::uint8_t an = expect_addr_reg_eval(dst, env);
  const ModeReg m = ea::mode_reg(src, ea::mask::kAll, env);
  emit(env, (size == 2 ? 0xB1C0 : 0xB0C0) | an << 9 | m.field());
  write_source(src, size == 2 ? 2 : 1, env);
}

void encode_cmpm(const AsmInstruction& in, EncodeEnv& env) {
  if (!need(in, 2, env, kTwoOperands)) return;
  const std::uint8_t size = size_of(in, env);
  const AsmOperand& src = in.op(0);
  const AsmOperand& dst = in.op(1);
  // Checked here as well because this encoder can be entered directly, not just through
  // encode_cmp.
  if (src.kind != ok::kAddrPostInc || dst.kind != ok::kAddrPostInc) {
    ea::error_at(env, DiagnosticCategory::OperandError, in.span_start, in.span_end,
                 "CMPM requires (An)+,(An)+");
    return;
  }
  // CMPM.B (A1)+,(A2)+ gives 0xB108 | 0x400 | 1 = 0xB509.
  emit(env, 0xB108 | dst.reg << 9 | size << 6 | src.reg);
}

// Sorts a plain CMP into the special members of its family first. An address register or a
// postincrement pair has to leave early, because the general form at the end requires a data
// register destination.
void encode_cmp(const AsmInstruction& in, bool pc_destinations, EncodeEnv& env) {
  if (!need(in, 2, env, kTwoOperands)) return;
  const AsmOperand& src = in.op(0);
  const AsmOperand& dst = in.op(1);
  if (is_addr(dst)) {
    encode_cmpa(in, env);
    return;
  }
  if (src.kind == ok::kAddrPostInc && dst.kind == ok::kAddrPostInc) {
    encode_cmpm(in, env);
    return;
  }
  const std::uint8_t size = size_of(in, env);
  if (src.kind == ok::kImmediate) {
    const bool gas = dialect_encode_flags(env.settings.dialect).gas_syntax;
    // As with ADD, gas syntax gets the separate CMPI opcode even for a data register.
    if (dst.kind == ok::kDataReg && !gas) {
      emit(env, 0xB000 | dst.reg << 9 | size << 6 | 0x3C);
      ea::write_immediate(src, size, env);
      return;
    }
    // A compare does not write its destination, so a PC-relative one can be allowed when the
    // caller asks for it.
    const ModeReg m = ea::mode_reg(
        dst, pc_destinations ? ea::mask::kDataAlterablePc : ea::mask::kDataAlterable, env);
    emit(env, 0x0C00 | size << 6 | m.field());
    ea::write_immediate(src, size, env);
    ea::write_extension(dst, env);
    return;
  }
  const std::uint8_t dn = expect_data_reg_eval(dst, env);
  const ModeReg m = ea::mode_reg(src, size == 0 ? ea::mask::kData : ea::mask::kAll, env);
  emit(env, 0xB000 | dn << 9 | size << 6 | m.field());
  write_source(src, size, env);
}

// The operation is entirely in base, and no size is read: the source is a word, so an immediate
// takes one extension word.
void encode_word_ea_to_dreg(const AsmInstruction& in, std::uint16_t base, EncodeEnv& env) {
  if (!need(in, 2, env, kTwoOperands)) return;
  const AsmOperand& src = in.op(0);
  const std::uint8_t dn = expect_data_reg_eval(in.op(1), env);
  const ModeReg m = ea::mode_reg(src, ea::mask::kData, env);
  emit(env, base | dn << 9 | m.field());
  write_source(src, 1, env);
}

}  // namespace asm_core::m68000
