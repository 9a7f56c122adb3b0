// Test helper: the assembler options a corpus source asks for.
#pragma once

#include <string_view>

#include "asm-core/options.hpp"

namespace asm_core::testing {

// A corpus file may start with "; dialect NAME", followed by "raw",
// "cpu=N" and "switches=MASK"; without that line the defaults stand. The
// date and time are fixed, so that outputs compare.
AsmOptions corpus_options(std::string_view text);

}  // namespace asm_core::testing
