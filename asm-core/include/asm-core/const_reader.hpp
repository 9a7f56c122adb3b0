// A reader of short constant integer expressions: Motorola and C number
// forms side by side ('$' and 0x hexadecimal, '%' and 0b binary, decimal,
// character constants) with C-like operators, without symbols, tokenizer
// or diagnostics. All arithmetic wraps modulo 2^64.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace asm_core {

struct ConstReader {
  std::string_view text;
  std::uint32_t pos = 0;
};

// A success flag and the value read.
struct ConstRead {
  bool ok = false;
  std::int64_t value = 0;
};

namespace const_reader {

// The value of the whole text (surrounding white space allowed), or none.
std::optional<std::int64_t> evaluate_text(std::string_view text);
// An expression whose operators bind at least as tightly as `min`
// (precedences: | 1, ^ 2, & 3, << >> 4, + - 5, * / % 6); the position
// stops at the first byte that does not continue it.
ConstRead parse_binary(ConstReader& reader, std::uint8_t min);
// One operand: a number, a character constant, a parenthesised
// expression, or one of ! ~ - + before an operand.
ConstRead parse_primary(ConstReader& reader);
// Digits of radix 2 or 16 with '_' separators; at least one digit.
ConstRead read_binary_digits(ConstReader& reader);
ConstRead read_hex_digits(ConstReader& reader);

}  // namespace const_reader
}  // namespace asm_core
