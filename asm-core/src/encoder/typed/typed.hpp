// The system-control encoders the typed entries take themselves.
#pragma once

#include "asm-core/encoder.hpp"

namespace asm_core::typed {

void encode_movec(const AsmInstruction& in, EncodeEnv& env);
void encode_moves(const AsmInstruction& in, EncodeEnv& env);
void encode_bkpt(const AsmInstruction& in, EncodeEnv& env);
void encode_rtd(const AsmInstruction& in, EncodeEnv& env);
void encode_lpstop(const AsmInstruction& in, EncodeEnv& env);
void encode_cache_op(const AsmInstruction& in, std::uint16_t base, std::uint8_t scope,
                     std::string_view upper, EncodeEnv& env);
void encode_move16(const AsmInstruction& in, EncodeEnv& env);
bool is_builtin_mmu_mnemonic(std::string_view upper);
void encode_builtin_mmu(const AsmInstruction& in, std::string_view upper, bool mode060,
                        EncodeEnv& env);
void encode_an_indirect_word(const AsmInstruction& in, std::uint16_t base, std::string_view upper,
                             EncodeEnv& env);

// The instruction fields of a record's statement for a statement-level
// encoder, reading the statement's operands in place; none when the record
// has no instruction statement, or when its mnemonic is a gas alias used
// outside the gas dialect or with a size.
std::optional<AsmInstruction> resolve_head(const TypedInstr& t, const EncodeSettings& settings);

}  // namespace asm_core::typed
