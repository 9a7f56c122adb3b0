// Two questions the list scheduler asks of a pair of final machine
// instructions: may the second, a short register form, follow the first
// without depending on it, and do the two issue together.
#pragma once

#include <optional>

#include "backend/machine/mi_instr.hpp"

namespace cc_core::mi {

using machine::MiInstr;

bool simple_independent_follower(const MiInstr& first, const MiInstr& second);
// The cycles the second saves by following the first under the 68000
// pairing table: 4 or 0.
std::uint32_t pairs_with(const MiInstr& first, const MiInstr& second);

}  // namespace cc_core::mi

namespace cc_core::mi_peephole {

// The operand displaced by a signed byte, or none when the form has no
// address to move or the sum leaves the form's range.
std::optional<m680x0::Operand> offset_operand(const m680x0::Operand& o, std::int8_t offset);

}  // namespace cc_core::mi_peephole
