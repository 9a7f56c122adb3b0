// The 68881 memory forms of a binary64 value: the 96-bit extended real
// and the 96-bit packed decimal real, as the data directives and the FPU
// immediates write them (most significant byte first).
#pragma once

#include <array>
#include <cstdint>

#include "base/result.hpp"

namespace asm_core::float_format {

using Bytes12 = std::array<std::uint8_t, 12>;

// Sign and 15-bit exponent (bias 16383) in the first word, a zero word,
// then the 64-bit mantissa with its explicit integer bit. Zeros keep
// their sign; subnormals are normalised exactly; an infinity is
// 7FFF 0000 0000..., a NaN keeps its fraction bits below the integer bit.
Bytes12 to_extended(double value);

enum class PackedError : std::uint8_t { NotFinite, ConversionFailed };

// Sign of the value and of the decimal exponent, three BCD exponent
// digits, one integer digit and 16 fraction digits (17 significant digits,
// rounded). Zeros of either sign give all zero bytes.
base::Result<Bytes12, PackedError> to_packed(double value);

}  // namespace asm_core::float_format
