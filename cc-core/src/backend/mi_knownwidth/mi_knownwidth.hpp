// What the upper bits of each data register hold before and after every
// entry of a function's final list: zeros, copies of a sign bit, or nothing
// known. The peephole reads it to drop extensions, masks and clears that
// change nothing; the analysis itself rewrites nothing.
#pragma once

#include "backend/machine/mi_instr.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace cc_core::mi_knownwidth {

enum class Width : std::uint8_t {
  Unconstrained = 0,
  ZextWord = 1,        // bits 16-31 are zero
  ZextByte = 2,        // bits 8-31 are zero
  SextWord = 3,        // the long is the low word sign-extended
  SextByte = 4,        // the long is the low byte sign-extended
  SextByteInWord = 5,  // the low word is the low byte sign-extended
  ZeroLowWord = 6,     // the low word is zero
};

// D0 first.
using WidthVector = std::array<Width, 8>;

struct KnownWidths {
  std::vector<WidthVector> before;  // on entry to each entry of the list
  std::vector<WidthVector> after;   // on leaving it
};

// The meeting of two states where control flows join.
Width join(Width a, Width b);

KnownWidths run(std::span<const machine::MiInstr> list);

// Whether the first word of a raw line is a mnemonic that transfers control
// (returns, jumps, branches, decrement-and-branch).
bool raw_text_is_transfer(std::string_view text);

}  // namespace cc_core::mi_knownwidth
