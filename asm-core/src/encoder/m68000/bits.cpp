// Bit operations with a register or immediate bit number, and the shifts
// and rotates in their register, immediate-count and memory forms.
#include <fmt/format.h>

#include "encoder/m68000/m68000.hpp"

namespace asm_core::m68000 {

namespace ok = operand_kind;

// Both forms write the opcode word first, then the immediate bit number if there is one, and the
// extension words of the destination last, which is the order the processor reads them in.
void encode_bit_op(const AsmInstruction& in, std::uint8_t op, EncodeEnv& env) {
  if (!need(in, 2, env, "instruction requires 2 operands")) return;
  const AsmOperand& src = in.op(0);
  const AsmOperand& dst = in.op(1);
  // Operation 0 (BTST) only reads its destination, so it takes a wider set of modes; the others
  // write the bit back and need an alterable one.
  const std::uint16_t mask = op == 0 ? ea::mask::kData : ea::mask::kDataAlterable;
  if (src.kind == ok::kImmediate) {
    const ea::ModeReg m = ea::mode_reg(dst, mask, env);
    // With op 2 and destination D3 this gives 0x0800 | 0x80 | 3 = 0x0883.
    section::emit_word(env.sections, 0x0800 | op << 6 | m.field());
    // The bit number is the low byte of its word; one the linker places
    // gets an 8-bit relocation there.
    section::emit_word(env.sections, immediate_low_byte(src, env));
    if (dst.kind == ok::kImmediate)
      ea::write_immediate(dst, 0, env);
    else
      ea::write_extension(dst, env);
    return;
  }
  const std::uint8_t dn = expect_data_reg_eval(src, env);
  const ea::ModeReg m = ea::mode_reg(dst, mask, env);
  section::emit_word(env.sections, 0x0100 | dn << 9 | op << 6 | m.field());
  if (dst.kind == ok::kImmediate)
    ea::write_immediate(dst, 0, env);
  else
    ea::write_extension(dst, env);
}

void encode_shift(const AsmInstruction& in, std::uint8_t type, bool left, EncodeEnv& env) {
  if (!need(in, 1, env)) return;
  // Size 255 means no suffix was written, and the shift is then encoded as a word.
  const std::uint8_t size = in.size == 255 ? 1 : check_bwl_size(in.size, env, in);
  const std::uint16_t dir = left ? 0x100 : 0;
  const AsmOperand& first = in.op(0);
  if (in.operand_count() == 1) {
    if (first.kind == ok::kDataReg) {
      section::emit_word(env.sections, 0xE200 | dir | size << 6 | type << 3 | first.reg);
      return;
    }
    // The memory form shifts by one bit and has no count field; the type moves up to bit 9, and
    // the size bits hold 3, which marks this form.
    const ea::ModeReg m = ea::mode_reg(first, ea::mask::kMemoryAlterable, env);
    section::emit_word(env.sections, 0xE0C0 | type << 9 | dir | m.field());
    ea::write_extension(first, env);
    return;
  }
  const std::uint8_t dy = expect_data_reg_eval(in.op(1), env);
  if (first.kind == ok::kImmediate) {
    refuse_relocatable_quick(first, env, in.span_start, in.span_end, "shift/rotate count", "1..8");
    const auto v = ea::plain_number(env, first);
    // Without a plain number the count stays 1, so the opcode word is still emitted and following
    // offsets hold.
    std::uint32_t count = 1;
    if (v) {
      if (*v < 1 || *v > 8) {
        error::report_error_owned(
            env.sink, DiagnosticCategory::ImmediateRange, env.file, in.span_start, in.span_end,
            fmt::format("shift/rotate count {} has no immediate encoding — the count field holds "
                        "1..8; load {} into a data register and use the register-count form",
                        *v, *v));
        return;
      }
      count = static_cast<std::uint32_t>(*v);
    }
    // A count of 8 is stored as 0: LSL.W #8,D0 becomes 0xE148.
    section::emit_word(env.sections, 0xE000 | (count & 7) << 9 | dir | size << 6 | type << 3 | dy);
    return;
  }
  const std::uint8_t dx = expect_data_reg_eval(first, env);
  section::emit_word(env.sections, 0xE020 | dx << 9 | dir | size << 6 | type << 3 | dy);
}

}  // namespace asm_core::m68000
