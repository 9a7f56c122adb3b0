// Values of integer literals and character constants, and the suffix of a
// floating literal, read from a token's text alone. Shared by the parser
// and by the preprocessor's #if evaluation.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace cc_core::parse {

// The value of an integer literal or character constant; 0 when the text
// does not parse. Never reports.
std::uint64_t int_literal_value(std::string_view text);

struct FloatSuffix {
  std::optional<char> letter;  // f, F, l or L
  bool imaginary = false;
};
FloatSuffix float_literal_suffix(std::string_view text);

// An optional leading '+' and decimal digits only.
std::optional<std::uint64_t> parse_u64_decimal(std::string_view text);

}  // namespace cc_core::parse
