// The 68881 extended and packed decimal forms of binary64 values at their
// edges: zeros of both signs, infinities, NaNs, subnormals, the largest
// and smallest normal numbers, and decimal exponents of three digits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "asm-core/float_format.hpp"

namespace asm_core::float_format {
namespace {

std::string hex(const Bytes12& b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i != 0 && i % 4 == 0) out += ' ';
    out += kDigits[b[i] >> 4];
    out += kDigits[b[i] & 15];
  }
  return out;
}

struct Case {
  double value;
  const char* expected;
};

TEST(FloatFormat, ExtendedForms) {
  const double inf = std::numeric_limits<double>::infinity();
  // Each form has the sign with a 15-bit exponent biased by 16383, sixteen zero bits, and a 64-bit
  // mantissa whose leading 1 is stored. A binary64 subnormal is normalized, because the wider
  // exponent can hold it: denorm_min is 2 to the power -1074, and 16383 - 1074 is 0x3BCD.
  const Case cases[] = {
      {1.0, "3FFF0000 80000000 00000000"},
      {-2.0, "C0000000 80000000 00000000"},
      {0.5, "3FFE0000 80000000 00000000"},
      {0.0, "00000000 00000000 00000000"},
      {-0.0, "80000000 00000000 00000000"},
      {inf, "7FFF0000 00000000 00000000"},
      {-inf, "FFFF0000 00000000 00000000"},
      {std::numeric_limits<double>::max(), "43FE0000 FFFFFFFF FFFFF800"},
      {std::numeric_limits<double>::min(), "3C010000 80000000 00000000"},
      {std::numeric_limits<double>::denorm_min(), "3BCD0000 80000000 00000000"},
      {std::ldexp(3.0, -1074), "3BCE0000 C0000000 00000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(to_extended(c.value)), c.expected) << c.value;
}

TEST(FloatFormat, ExtendedNanKeepsItsFraction) {
  const Bytes12 b = to_extended(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(b[0] & 0x7F, 0x7F);
  EXPECT_EQ(b[1], 0xFF);
  // Infinity has the same exponent bits, so a nonzero fraction is what tells a NaN from it.
  EXPECT_NE(b[4] | b[5] | b[6] | b[7], 0);
}

TEST(FloatFormat, PackedForms) {
  // The first digit holds the signs, 8 for the number and 4 for the exponent, followed by three
  // exponent digits. The low digit of the first word is the integer digit and sixteen fraction
  // digits follow: -12.5 is -1.25 with the exponent 001. Negative zero loses its sign here, unlike
  // in the extended form.
  const Case cases[] = {
      {1.0, "00000001 00000000 00000000"},
      {-12.5, "80010001 25000000 00000000"},
      {0.001, "40030001 00000000 00000000"},
      {1e300, "03000001 00000000 00000001"},
      {1e-300, "43000001 00000000 00000000"},
      {0.0, "00000000 00000000 00000000"},
      {-0.0, "00000000 00000000 00000000"},
      {3.141592653589793, "00000003 14159265 35897931"},
  };
  for (const Case& c : cases) {
    auto r = to_packed(c.value);
    ASSERT_TRUE(r.ok()) << c.value;
    EXPECT_EQ(hex(r.value()), c.expected) << c.value;
  }
}

TEST(FloatFormat, PackedRefusesNonFiniteValues) {
  for (double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()}) {
    auto r = to_packed(v);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), PackedError::NotFinite);
  }
}

}  // namespace
}  // namespace asm_core::float_format
