// Expansion of the assembler's own constructs (macros across statements,
// REPT, IRP, IRPC, conditional blocks on equates, SET, the RS/SO/FO
// counters, INCLUDE) in a module's inline assembly, before the module is
// emitted. A module whose assembler texts hold plain statements only comes
// back unchanged, without a copy.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "asm-core/statement.hpp"
#include "cc-core/context.hpp"
#include "cc-core/ir/ir.hpp"

namespace cc_core::inline_asm_expand {

// Why expansion failed, and at which asm statement's source line (0 for a
// file-scope string).
struct InlineAsmExpansionError {
  enum class Kind : std::uint8_t { Unavailable, ForeignOperand };
  Kind kind = Kind::Unavailable;
  std::uint32_t line = 0;
  bool operator==(const InlineAsmExpansionError&) const = default;
};

struct Unchanged {};
using ExpansionResult = std::variant<Unchanged, IrModule, InlineAsmExpansionError>;

ExpansionResult expand_inline_asm(const IrModule& module, std::uint8_t cpu, std::uint8_t fpu, bool alternate_naming,
                                  const CcContext& context);

// The message of the emitter's diagnostic for a failed expansion.
std::string fmt_expansion_error(const InlineAsmExpansionError& e);

// The text holds an INCLUDE line or a statement that needs the engine.
bool text_needs_expansion(std::string_view text);
bool statement_needs_expansion(const asm_core::AsmStatement& s);
bool any_template_needs_expansion(const IrModule& module);
bool any_template_contains(const IrModule& module, std::string_view text);

}  // namespace cc_core::inline_asm_expand
