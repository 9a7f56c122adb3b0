// The size-optimising pre-pass over a parsed statement list and the
// optimisation words of OPT statements and option names, which set and
// clear the bits of the optimisation switch mask.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "asm-core/dialect.hpp"
#include "asm-core/statement.hpp"

namespace asm_core::size_opt {

inline constexpr std::uint32_t kTstRule = 0x400;   // compare or logic with #0 into Dn: TST
inline constexpr std::uint32_t kSubaRule = 0x800;  // MOVE #0 to An: SUBA.L An,An
inline constexpr std::uint32_t kRewriteRules = kTstRule | kSubaRule;  // the bits the rewrites read

// The mask that stands for all optimisations in a dialect.
std::uint32_t dialect_all_mask(Dialect dialect);

// One optimisation word; true when recognised. With `native` clear, or in
// the vasm dialect, the word is first tried as an option name.
bool apply_opt_word(std::uint32_t& mask, std::string_view word, Dialect dialect, bool native);
inline bool apply_opt_word_native(std::uint32_t& mask, std::string_view word, Dialect d) {
  return apply_opt_word(mask, word, d, true);
}
inline bool apply_opt_word_any_dialect(std::uint32_t& mask, std::string_view word, Dialect d) {
  return apply_opt_word(mask, word, d, false);
}
// An option name ("size", "~st", "opt-clr", ...); true when recognised.
bool apply_option_name(std::uint32_t& mask, std::string_view word);

// Whether a rewrite could apply to the statement under some mask: an
// instruction of two operands whose first is a literal #0.
inline bool may_rewrite(const AsmStatement& s) {
  if (s.kind != stmt_kind::kInstruction || s.operands.size() != 2) return false;
  const AsmOperand& o = s.operands[0];
  if (o.kind != operand_kind::kImmediate) return false;
  return o.address_is_number(0);
}
// Whether apply_size_optimizations could change `statements` (whose facts,
// when they describe the list, spare reading every statement): false when
// no OPT statement is followed and either the mask holds no rewrite bit
// or no statement could be rewritten.
bool may_change(const std::vector<AsmStatement>& statements, const ListFacts* facts,
                std::uint32_t mask, int follow_opt);

// Rewrites, in place, the top-level instruction statements the mask
// allows; OPT statements change the running mask when `follow_opt` is set.
void apply_size_optimizations(std::vector<AsmStatement>& statements, std::uint32_t mask,
                              Dialect dialect, int follow_opt);

}  // namespace asm_core::size_opt
