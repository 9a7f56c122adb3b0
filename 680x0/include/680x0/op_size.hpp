// Operation-size codes, as the size suffix of a mnemonic names them.
// Decoded instructions use only B, W and L.
#pragma once

#include <cstdint>

namespace m680x0 {

enum class OpSize : std::uint8_t { B = 0, W = 1, L = 2, S = 3, D = 4, X = 5, P = 6, None = 255 };

}  // namespace m680x0
