// Values of integer literals and character constants, and the suffix of a
// floating literal, read from a token's text alone. Shared by the parser
// and by the preprocessor's #if evaluation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cc_core::parse {

// The value of an integer literal or character constant; 0 when the text
// does not parse (a digit outside the radix, a bad suffix), the low 64 bits
// when it is too large. Never reports; see check_int_literal.
std::uint64_t int_literal_value(std::string_view text);

struct FloatSuffix {
  std::optional<char> letter;  // f, F, l or L
  bool imaginary = false;
};
FloatSuffix float_literal_suffix(std::string_view text);

// What a C compiler says about an integer literal's text: an error for a
// digit outside the radix or a suffix that is not a combination of one `u`
// and one `l`/`ll`, a warning when the value does not fit in 64 bits (it
// then wraps, as GCC's does). Character constants are never checked here.
struct IntLiteralCheck {
  std::uint64_t value = 0;             // wrapped to 64 bits; 0 after an error
  std::optional<std::string> error;    // "invalid digit \"8\" in octal constant"
  std::optional<std::string> warning;  // "integer constant is too large for its type"
};
IntLiteralCheck check_int_literal(std::string_view text);

// An optional leading '+' and decimal digits only.
std::optional<std::uint64_t> parse_u64_decimal(std::string_view text);

}  // namespace cc_core::parse
