// The code part of a macro body line, as the substitution engines read
// it: the bytes outside quotes and before a ';' comment, on a line that is
// not a '*' comment line.
#pragma once

#include <cstddef>
#include <string_view>

namespace asm_core::macro_ {

// Whether `at` holds at some byte of the line's code part; `at` gets the
// whole line and the byte's index, so it may look at the bytes around it.
bool code_part_has(std::string_view line, bool (*at)(std::string_view line, std::size_t i));

}  // namespace asm_core::macro_
