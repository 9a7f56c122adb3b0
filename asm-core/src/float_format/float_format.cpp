// Conversion of binary64 values to the 68881 extended and packed decimal
// forms.
//
// The extended form is an exact widening: the 52 fraction bits move up by
// 11 places under an explicit integer bit, and the exponent is rebiased
// from 1023 to 16383. The packed form is decimal and therefore rounded:
// 17 significant digits, which is enough for every binary64 to read back
// to itself.
#include "asm-core/float_format.hpp"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <string>

namespace asm_core::float_format {
namespace {

void put32(Bytes12& out, int at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

Bytes12 to_extended(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const std::uint32_t sign = static_cast<std::uint32_t>(bits >> 63);
  const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  std::uint32_t ext_exp = 0;
  std::uint64_t mantissa = 0;
  if (exponent == 0x7FF) {
    ext_exp = 0x7FFF;
    mantissa = fraction << 11;
  } else if (exponent == 0) {
    if (fraction != 0) {
      // Subnormal: shift the leading one up to the integer bit.
      const int shift = std::countl_zero(fraction);  // 12 .. 63
      mantissa = fraction << shift;
      ext_exp = static_cast<std::uint32_t>(0x3C00 + 1 - (shift - 11));
    }
  } else {
    ext_exp = static_cast<std::uint32_t>(exponent + 0x3C00);
    mantissa = (std::uint64_t{1} << 63) | (fraction << 11);
  }
  Bytes12 out{};
  put32(out, 0, (sign << 31) | (ext_exp << 16));
  put32(out, 4, static_cast<std::uint32_t>(mantissa >> 32));
  put32(out, 8, static_cast<std::uint32_t>(mantissa));
  return out;
}

base::Result<Bytes12, PackedError> to_packed(double value) {
  if (!std::isfinite(value)) return base::err(PackedError::NotFinite);
  Bytes12 out{};
  if (value == 0) return out;
  const std::string text = fmt::format("{:.16e}", std::fabs(value));
  const auto e = text.find('e');
  if (e == std::string::npos || e < 3 || text[1] != '.') {
    return base::err(PackedError::ConversionFailed);
  }
  const std::string digits = text.substr(2, e - 2);
  const int exp10 = std::stoi(text.substr(e + 1));
  const unsigned mag = static_cast<unsigned>(exp10 < 0 ? -exp10 : exp10);
  std::uint32_t first = (std::signbit(value) ? 0x80000000u : 0) | (exp10 < 0 ? 0x40000000u : 0);
  first |= ((mag / 100) % 10) << 24 | ((mag / 10) % 10) << 20 | (mag % 10) << 16;
  first |= static_cast<std::uint32_t>(text[0] - '0');
  std::uint32_t words[2] = {0, 0};
  for (std::size_t i = 0; i < 16; ++i) {
    const std::uint32_t d = i < digits.size() ? static_cast<std::uint32_t>(digits[i] - '0') : 0;
    words[i / 8] |= d << (28 - 4 * (i % 8));
  }
  put32(out, 0, first);
  put32(out, 4, words[0]);
  put32(out, 8, words[1]);
  return out;
}

}  // namespace asm_core::float_format
