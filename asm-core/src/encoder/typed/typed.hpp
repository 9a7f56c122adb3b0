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

// The 68010 statement entry for a mnemonic already upper-cased.
bool encode_statement_upper(const AsmInstruction& in, std::string_view upper, EncodeEnv& env);

// The instruction fields of a record's statement for a statement-level
// encoder, reading the statement's operands in place; none when the record
// has no instruction statement, or when its mnemonic is a spelling that
// carries a size (ADDW, MOVEL) outside the gas dialect or with a suffix.
// In the gas dialect such a spelling becomes its base mnemonic and size,
// except a J form (JRA, JBSR), which stays as written.
std::optional<AsmInstruction> resolve_head(const TypedInstr& t, const EncodeSettings& settings);
// The same for an instruction statement whose mnemonic, upper-cased, is
// `upper`.
std::optional<AsmInstruction> resolve_head_upper(const AsmStatement& s, std::string_view upper,
                                                 const EncodeSettings& settings);

// The typed road of the 68000 kinds: 1 when the record was written, 2 when
// the statement road must take it (nothing written, nothing reported).
std::uint8_t encode_synthetic_m68000(const TypedInstr& t, ExprContext& ctx, SectionSet& sections,
                                     SymbolTable& symbols, const EncodeSettings& settings,
                                     AsmDiagnosticSink& sink, std::string_view file);

}  // namespace asm_core::typed
