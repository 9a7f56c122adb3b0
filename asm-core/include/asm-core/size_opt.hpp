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

// Rewrites, in place, the top-level instruction statements the mask
// allows; OPT statements change the running mask when `follow_opt` is set.
void apply_size_optimizations(std::vector<AsmStatement>& statements, std::uint32_t mask,
                              Dialect dialect, int follow_opt);

}  // namespace asm_core::size_opt
