// The search of the small-data pass for the instruction that copies a
// tracked address register somewhere else, over the final machine list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "backend/machine/mi_instr.hpp"

namespace cc_core::sda_globals {

struct RegisterCopySearch {
  std::uint32_t searches_left = 0;  // counted down by every search
  std::uint8_t tracked = 0;         // the address register whose copy is sought
  // Stores of these registers on the stack are passed over.
  std::uint16_t excluded_mask = 0;  // register-list bits (Dn n, An 8 + n)
  std::uint8_t excluded_reg = 0;    // an address register
  std::string_view excluded_name;   // its name in raw text, "a6"
  // The instructions from `window_start` (an index into the searched list)
  // up to a candidate, at most `window_count` of them, must neither write
  // the guarded address register nor hold inline assembly.
  std::size_t window_start = 0;
  std::size_t window_count = 0;
  std::uint8_t guarded = 0;
};

// The destination of the first instruction of `following` that copies the
// tracked register and passes the exclusion and the window check; nothing
// once the searches are used up or when none does.
std::optional<m680x0::Operand> find_register_copy(std::span<const machine::MiInstr> following,
                                                  RegisterCopySearch& search);

}  // namespace cc_core::sda_globals
