// Test helper: every field of a section buffer, as text, for tests that
// compare what two roads left in the sections.
#pragma once

#include <string>

#include "asm-core/section.hpp"

namespace asm_core::testing {

// The size, base, alignment, pending fill, overflow flag, bytes,
// reservations, relocations, word and long sites, one field a line.
std::string section_text(const AsmSection& s);

}  // namespace asm_core::testing
