// The 68000/68010 pairing test: some pairs of consecutive instructions run 4
// cycles faster than the sum of their counts, when the first ends off a bus
// cycle boundary and the second can absorb the difference.
#pragma once

#include <cstdint>

#include "680x0/disasm.hpp"

namespace m680x0::pairing {

// The pairing class of a kind: 0-39, or 40 for kinds that never pair.
std::uint8_t pairing_class(InstrKind kind);

// Cycles to subtract from `second` when it follows `first`: 4 or 0.
std::uint32_t can_pair(const DecodedInstr& first, const DecodedInstr& second, std::uint8_t model);

}  // namespace m680x0::pairing
