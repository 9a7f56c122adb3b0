// Stepping through UTF-8 text by characters, and the White_Space set.
#include "main/utf8.hpp"

namespace cc::main {

// Anything malformed comes back as one invalid byte, so the caller resumes at the very next byte
// and can still find a valid character there.
DecodedChar decode_utf8_at(std::string_view text, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need = 0;
  char32_t c = 0;
  char32_t min = 0;
  // c0 and c1 are left out because they could only start overlong forms, and f5 and above would
  // pass 0x10ffff.
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    need = 1, c = b0 & 0x1f, min = 0x80;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    need = 2, c = b0 & 0x0f, min = 0x800;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    need = 3, c = b0 & 0x07, min = 0x10000;
  } else {
    return {b0, 1, false};
  }
  if (pos + need >= text.size()) return {b0, 1, false};
  for (std::size_t k = 1; k <= need; ++k) {
    const auto b = static_cast<unsigned char>(text[pos + k]);
    if ((b & 0xc0) != 0x80) return {b0, 1, false};
    // Each continuation byte adds six bits: e2 82 ac goes 0x2, 0x82, 0x20ac.
    c = (c << 6) | (b & 0x3f);
  }
  // The minimum rejects overlong forms, such as e0 80 80, which decodes to 0, below 0x800.
  // Surrogates are refused too.
  if (c < min || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return {b0, 1, false};
  return {c, need + 1, true};
}

// Doesn't check its input: surrogates or values above 0x10ffff would yield malformed bytes.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0a: case 0x0b: case 0x0c: case 0x0d: case 0x20:
    case 0x85: case 0xa0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202f: case 0x205f: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200a;
  }
}

}  // namespace cc::main
