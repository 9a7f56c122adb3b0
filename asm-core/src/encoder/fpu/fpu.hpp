// The floating-point coprocessor encoders behind fpu::encode_fpu_instruction:
// the conditional families, the control-register and multiple-register
// moves, and the immediate data of every source format. Each takes the
// mnemonic already upper-cased and the size the statement ends up with
// (after the gas suffix rewrite).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "asm-core/encoder.hpp"
#include "encoder/ea/ea.hpp"

namespace asm_core::fpu {

// Size codes of the statement (OpSize).
namespace fsize {
inline constexpr std::uint8_t kB = 0, kW = 1, kL = 2, kS = 3, kD = 4, kX = 5, kP = 6, kNone = 255;
}

// The 6-bit condition of the rest of a mnemonic after `prefix`, or none.
std::optional<std::uint8_t> condition_after_prefix(std::string_view upper, std::string_view prefix);

void encode_fscc(const AsmInstruction& in, std::uint8_t cond, EncodeEnv& env);
void encode_fdbcc(const AsmInstruction& in, std::uint8_t cond, EncodeEnv& env);
void encode_ftrapcc(const AsmInstruction& in, std::uint8_t cond, std::uint8_t size, EncodeEnv& env);
// FBcc, or with `jump` the relaxing FJcc spelling, which takes the long
// form to a symbol outside the assembly.
void encode_fbcc(const AsmInstruction& in, std::string_view upper, std::uint8_t size,
                 EncodeEnv& env, bool jump = false);

void encode_fmove_control(const AsmInstruction& in, std::string_view name, EncodeEnv& env);
void encode_fmovem(const AsmInstruction& in, EncodeEnv& env);
void encode_fmovecr(const AsmInstruction& in, EncodeEnv& env);
void encode_fsave_frestore(const AsmInstruction& in, bool restore, EncodeEnv& env);
// FPCR 4, FPSR 2, FPIAR 1 of a control-register set or bare name; none else.
std::optional<std::uint8_t> control_register_set(const AsmOperand& op);

// The data of an immediate or raw immediate source in the format of the
// size code (none writes the extended format, as the command word of an
// unsized instruction names it). Reports and writes nothing on failure.
void write_fpu_immediate(const AsmOperand& op, std::uint8_t size, EncodeEnv& env);
// The source's data after the command word: immediates through
// write_fpu_immediate, any other operand's extension words.
void write_source(const AsmOperand& op, std::uint8_t size, EncodeEnv& env);

inline bool is_immediate(const AsmOperand& op) {
  return op.kind == operand_kind::kImmediate || op.kind == operand_kind::kFpuRaw;
}

}  // namespace asm_core::fpu
