// Guessing the dialect of an assembly source from its text.
#pragma once

#include <string_view>

#include "asm-core/dialect.hpp"

namespace asm_core::dialect {

// The dialect a source is most likely written in, from textual cues alone
// (vasm when none is found). No diagnostics, no file access.
Dialect detect_dialect(std::string_view text);

}  // namespace asm_core::dialect
