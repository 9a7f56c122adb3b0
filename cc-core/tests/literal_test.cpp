// Values of integer literals and character constants, and float suffixes.
#include <gtest/gtest.h>

#include "cc-core/literal.hpp"

namespace {

using cc_core::parse::float_literal_suffix;
using cc_core::parse::int_literal_value;

// Feeds bare spellings to the literal helpers with no lexer in front, so malformed text reaches
// them too: int_literal_value answers 0 for it, while parse_u64_decimal answers with an empty
// optional.
TEST(Literal, IntegerValues) {
  // In a character constant the first character lands highest: 'ab' is 0x61 * 256 + 0x62 = 0x6162.
  // A decimal of 2^64 no longer fits and gives 0.
  struct {
    const char* text;
    std::uint64_t value;
  } cases[] = {
      {"0", 0},          {"42", 42},
      {"42UL", 42},      {"0x1F", 31},
      {"0b101", 5},      {"017", 15},
      {"08", 0},         {"0x", 0},
      {"18446744073709551615", ~0ull},
      {"18446744073709551616", 0},
      {"9223372036854775808", 0x8000000000000000ull},
      {"'ab'", 0x6162},  {"'a'", 0x61},
      {"L'x'", 0x78},    {"u'x'", 0x78},
      {"'\\n'", 10},     {"'\\377'", 0xFF},
      {"''", 0},         {"'", 0},
      {"abc", 0},        {"'\\x41\\x42'", 0x4142},
  };
  for (const auto& c : cases) EXPECT_EQ(int_literal_value(c.text), c.value) << c.text;
}

TEST(Literal, FloatSuffixes) {
  auto s = float_literal_suffix("1.5f");
  EXPECT_EQ(s.letter, 'f');
  EXPECT_FALSE(s.imaginary);
  // Here e is a hexadecimal digit and p starts the exponent.
  s = float_literal_suffix("0x1e5p-3L");
  EXPECT_EQ(s.letter, 'L');
  s = float_literal_suffix("2.0i");
  EXPECT_FALSE(s.letter.has_value());
  EXPECT_TRUE(s.imaginary);
  s = float_literal_suffix("1e5");
  EXPECT_FALSE(s.letter.has_value());
  EXPECT_FALSE(s.imaginary);
}

TEST(Literal, DecimalFallback) {
  EXPECT_EQ(cc_core::parse::parse_u64_decimal("+12"), 12u);
  EXPECT_FALSE(cc_core::parse::parse_u64_decimal("1a").has_value());
  EXPECT_FALSE(cc_core::parse::parse_u64_decimal("").has_value());
}

}  // namespace
