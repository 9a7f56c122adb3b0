// The immediate-operand pass: in a straight-line function, the long mask
// that reduces a set-on-condition result to 0 or 1 takes its 1 from a
// scratch data register loaded by moveq instead of a four-byte immediate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "backend/machine/mi_instr.hpp"

namespace cc_core::mi_immediate {

// Rewrites the list and answers the number of rewrites. `return_widths` has
// one byte per data register live at every return (0 none, 1 byte, 2 word,
// 3 long); either switch-off flag makes the pass do nothing; only the D0
// and D1 bits of `scratch` (the scratch registers the function already
// writes) are read.
std::size_t run(std::vector<machine::MiInstr>& list, std::uint64_t return_widths, bool off_a,
                m680x0::RegSet scratch, bool off_b);

}  // namespace cc_core::mi_immediate

namespace cc_core::mi {

// One straight-line block that ends in its only rts, made of plain data,
// address and compare instructions and calls.
bool is_straight_line_body(std::span<const machine::MiInstr> list);

}  // namespace cc_core::mi
