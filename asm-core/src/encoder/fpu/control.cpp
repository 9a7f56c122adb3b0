// FPU control-register moves, FMOVEM of FP registers and control-register
// sets (static lists and dynamic lists in a data register), FMOVECR,
// FSAVE and FRESTORE.
#include <fmt/format.h>

#include <bit>

#include "asm-core/parser.hpp"
#include "encoder/fpu/fpu.hpp"
#include "encoder/m68000/m68000.hpp"

namespace asm_core::fpu {
namespace {

namespace ok = operand_kind;
using DC = DiagnosticCategory;

void control_emit(EncodeEnv& env, std::uint32_t w) {
  section::emit_word(env.sections, w & 0xFFFF);
}

// Registers and their opcode word, command word and data: FMOVEM and the
// control moves all write the effective address the same way.
void encode_with_ea(const AsmOperand& op, std::uint16_t allowed, std::uint16_t command,
                    bool long_immediate, EncodeEnv& env) {
  const ea::ModeReg m = ea::mode_reg(op, allowed, env);
  control_emit(env, 0xF200 | m.field());
  control_emit(env, command);
  if (long_immediate && is_immediate(op))
    write_fpu_immediate(op, fsize::kL, env);
  else
    ea::write_extension(op, env);
}

std::optional<std::uint8_t> fp_list(const AsmOperand& op) {
  if (op.kind == ok::kFpRegList) return static_cast<std::uint8_t>(op.mask);
  if (op.kind == ok::kFpReg) return static_cast<std::uint8_t>(0x80 >> op.reg);
  return std::nullopt;
}

std::uint8_t mirror(std::uint8_t m) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (m & (1 << i)) r |= static_cast<std::uint8_t>(0x80 >> i);
  return r;
}

constexpr std::uint16_t kFpmemFrom = 0x7EC;  // (An)..(d8,PC,Xn) without -(An)

}  // namespace

std::optional<std::uint8_t> control_register_set(const AsmOperand& op) {
  if (op.kind == ok::kFpCtrlList) return static_cast<std::uint8_t>(op.mask);
  if (op.kind == ok::kCtrlReg) {
    const std::uint8_t bit = parser::fp_control_register_bit(op.extra().name);
    if (bit != 0) return bit;
  }
  return std::nullopt;
}

void encode_fmove_control(const AsmInstruction& in, std::string_view name, EncodeEnv& env) {
  if (!m68000::need(in, 2, env)) return;
  const std::uint8_t bit = parser::fp_control_register_bit(name);
  if (bit == 0)
    ea::error_at(env, DC::OperandError, in.span_start, in.span_end,
                 fmt::format("unknown FP control register '{}'", name));
  const std::uint16_t field = static_cast<std::uint16_t>(bit << 10);
  const AsmOperand& src = in.op(0);
  const AsmOperand& dst = in.op(1);
  if (dst.kind == ok::kCtrlReg)
    encode_with_ea(src, ea::mask::kAll, 0x8000 | field, true, env);
  else
    encode_with_ea(dst, ea::mask::kAll, 0xA000 | field, true, env);
}

namespace {

// The register mask of an immediate FMOVEM list; 0 after a report.
std::uint16_t mask_byte(const AsmOperand& op, EncodeEnv& env) {
  const auto v = ea::plain_number(env, op);
  if (!v) {
    if (env.ctx.final_pass)
      ea::error_at(env, DC::ExprError, op.start, op.end, "FMOVEM register mask must be a constant");
    return 0;
  }
  if (*v < 0 || *v > 255) {
    ea::error_at(env, DC::ImmediateRange, op.start, op.end,
                 "FMOVEM register mask must fit in 8 bits (0..255)");
    return 0;
  }
  return static_cast<std::uint16_t>(*v);
}

}  // namespace

void encode_fmovem(const AsmInstruction& in, EncodeEnv& env) {
  if (!m68000::need(in, 2, env, "instruction requires 2 operands")) return;
  const AsmOperand& src = in.op(0);
  const AsmOperand& dst = in.op(1);
  const auto postinc_or_control = [](const AsmOperand& op) -> std::uint16_t {
    return op.kind == ok::kAddrPreDec ? 0 : 0x1000;
  };
  // A data register moved to or from control registers is a control move,
  // not a dynamic register list.
  const auto src_set = control_register_set(src);
  const auto dst_set = control_register_set(dst);
  if (src.kind == ok::kDataReg && !dst_set)
    return encode_with_ea(dst, ea::mask::kMemoryAlterable,
                          0xE800 | src.reg << 4 | postinc_or_control(dst), false, env);
  if (dst.kind == ok::kDataReg && !src_set)
    return encode_with_ea(src, kFpmemFrom, 0xC800 | dst.reg << 4 | postinc_or_control(src), false,
                          env);
  if (auto m = fp_list(src)) {
    const std::uint16_t command = dst.kind == ok::kAddrPreDec ? 0xE000 | mirror(*m) : 0xF000 | *m;
    return encode_with_ea(dst, ea::mask::kMemoryAlterable, command, false, env);
  }
  if (auto m = fp_list(dst))
    return encode_with_ea(src, kFpmemFrom, 0xC000 | *m | postinc_or_control(src), false, env);
  if (src_set) return encode_with_ea(dst, ea::mask::kAll, 0xA000 | *src_set << 10, false, env);
  if (dst_set) {
    const int count = std::popcount(*dst_set);
    if (count > 1 && is_immediate(src)) {
      // The FPU reads one long of immediate data per register moved; one
      // long would take the next instruction's words as the rest.
      ea::error_at(env, DC::OperandError, src.start, src.end,
                   fmt::format("an immediate source gives one control register: FMOVEM of {} "
                               "control registers needs a memory source",
                               count));
      const ea::ModeReg m = ea::mode_reg(src, ea::mask::kAll, env);
      control_emit(env, 0xF200 | m.field());
      control_emit(env, 0x8000 | *dst_set << 10);
      for (int i = 0; i < count; ++i) section::emit_long(env.sections, 0);
      return;
    }
    return encode_with_ea(src, ea::mask::kAll, 0x8000 | *dst_set << 10, true, env);
  }
  // The mask written as an immediate, as GCC does (fmovem #4,-(sp)): the
  // byte of the command word as it stands, already in the mode's order.
  if (src.kind == ok::kImmediate && src.has_address()) {
    const std::uint16_t command = dst.kind == ok::kAddrPreDec ? 0xE000 : 0xF000;
    return encode_with_ea(dst, ea::mask::kMemoryAlterable, command | mask_byte(src, env), false,
                          env);
  }
  if (dst.kind == ok::kImmediate && dst.has_address())
    return encode_with_ea(src, kFpmemFrom, 0xC000 | mask_byte(dst, env) | postinc_or_control(src),
                          false, env);
  ea::error_at(env, DC::OperandError, in.span_start, in.span_end,
               "FMOVEM: unsupported operand combination");
}

void encode_fmovecr(const AsmInstruction& in, EncodeEnv& env) {
  if (in.operand_count() != 2) {
    ea::error_at(env, DC::OperandError, in.span_start, in.span_end,
                 "FMOVECR requires 2 operands: #index,FPn");
    return;
  }
  const AsmOperand& src = in.op(0);
  const AsmOperand& dst = in.op(1);
  std::uint16_t offset = 0;
  if (src.kind != ok::kImmediate || !src.has_address()) {
    ea::error_at(env, DC::OperandError, src.start, src.end, "FMOVECR: expected #<index>");
  } else if (auto v = ea::plain_number(env, src)) {
    offset = static_cast<std::uint16_t>(*v & 0x7F);
  } else {
    ea::error_at(env, DC::OperandError, src.start, src.end,
                 "FMOVECR: constant index must be resolvable");
  }
  std::uint8_t n = dst.reg;
  if (dst.kind != ok::kFpReg) {
    ea::error_at(env, DC::OperandError, dst.start, dst.end, "expected FPU register FPn");
    n = 0;
  }
  control_emit(env, 0xF200);
  control_emit(env, 0x5C00 | n << 7 | offset);
}

void encode_fsave_frestore(const AsmInstruction& in, bool restore, EncodeEnv& env) {
  if (!m68000::need(in, 1, env)) return;
  const AsmOperand& op = in.op(0);
  const ea::ModeReg m = ea::mode_reg(op, restore ? 0x7EC : 0x1F4, env);
  control_emit(env, (restore ? 0xF340 : 0xF300) | m.field());
  ea::write_extension(op, env);
}

}  // namespace asm_core::fpu
