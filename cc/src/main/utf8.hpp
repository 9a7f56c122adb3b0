// Small UTF-8 helpers for the command line: stepping through a text by
// characters. Arguments are byte strings; a byte that does not start a
// well-formed sequence is taken as one character of its own, so nothing is
// ever lost or rejected here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fs/file_system.hpp"

namespace cc::main {

using fs::is_valid_utf8;

struct DecodedChar {
  char32_t code;     // the scalar value, or the lone byte's value
  std::size_t size;  // bytes taken, at least 1
  bool valid;
};

// The character starting at byte `pos` of `text` (pos < text.size()).
DecodedChar decode_utf8_at(std::string_view text, std::size_t pos);

inline std::size_t utf8_char_length(std::string_view text, std::size_t pos) {
  return decode_utf8_at(text, pos).size;
}

// The UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t c);

// Whether c has the Unicode White_Space property.
bool is_unicode_space(char32_t c);

}  // namespace cc::main
