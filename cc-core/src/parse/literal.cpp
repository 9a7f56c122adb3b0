// Literal values read from token text: integer literals in their four bases
// (values up to 2^64 - 1 come back as their bit pattern), character
// constants through the string-literal decoder, and the suffix of a
// floating literal. Nothing here reports; a text that does not parse is 0.
// check_int_literal says what a compiler reports about a number's text; the
// parser and #if turn its verdict into diagnostics.
#include "cc-core/literal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "cc-core/ir/strings.hpp"

namespace cc_core::parse {

namespace {

std::optional<std::uint64_t> read_base(std::string_view t, unsigned base) {
  if (t.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : t) {
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
    if (d >= base) return std::nullopt;
    if (v > (UINT64_MAX - d) / base) return std::nullopt;
    v = v * base + d;
  }
  return v;
}

// A valid integer suffix: at most one `u` and at most one `l` or `ll`
// (the two letters of `ll` adjacent and of one case), in any order.
bool valid_int_suffix(std::string_view s) {
  int u = 0, l = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == 'u' || c == 'U') {
      ++u;
    } else if (c == 'l' || c == 'L') {
      ++l;
      if (i + 1 < s.size() && s[i + 1] == c)
        ++i;
      else if (i + 1 < s.size() && (s[i + 1] == 'l' || s[i + 1] == 'L'))
        return false;
    } else {
      return false;
    }
  }
  return u <= 1 && l <= 1;
}

}  // namespace

IntLiteralCheck check_int_literal(std::string_view t) {
  IntLiteralCheck r;
  if (t.empty() || t[0] < '0' || t[0] > '9') return r;
  auto is_hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  // The radix as GCC decides it: `0x` needs a hexadecimal digit after it and
  // `0b` a binary one, else the `0` is an octal constant with a suffix.
  unsigned radix = 10;
  std::size_t i = 0;
  if (t[0] == '0') {
    radix = 8;
    if (t.size() > 2 && (t[1] == 'x' || t[1] == 'X') && is_hex(t[2])) {
      radix = 16;
      i = 2;
    } else if (t.size() > 2 && (t[1] == 'b' || t[1] == 'B') && (t[2] == '0' || t[2] == '1')) {
      radix = 2;
      i = 2;
    }
  }
  std::uint64_t v = 0;
  bool overflow = false;
  unsigned max_digit = 0;
  const std::uint64_t safe = (UINT64_MAX - 15) / radix;
  for (; i < t.size(); ++i) {
    char c = t[i];
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (radix == 16 && c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (radix == 16 && c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      break;
    max_digit = std::max(max_digit, d);
    // Below `safe` no digit can carry the value past 64 bits; past 64 bits
    // it wraps, as the report of the overflow says.
    if (v > safe && v > (UINT64_MAX - d) / radix) overflow = true;
    v = v * radix + d;
  }
  if (max_digit >= radix) {
    r.error = fmt::format("invalid digit \"{}\" in {} constant", static_cast<char>('0' + max_digit),
                          radix == 2 ? "binary" : "octal");
    return r;
  }
  std::string_view suffix = t.substr(i);
  if (!valid_int_suffix(suffix)) {
    r.error = fmt::format("invalid suffix \"{}\" on integer constant", suffix);
    return r;
  }
  if (overflow) r.warning = "integer constant is too large for its type";
  r.value = v;
  return r;
}

std::optional<std::uint64_t> parse_u64_decimal(std::string_view t) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  return read_base(t, 10);
}

std::uint64_t int_literal_value(std::string_view text) {
  std::string_view t = text;
  while (!t.empty() && (t.back() == 'u' || t.back() == 'U' || t.back() == 'l' || t.back() == 'L'))
    t.remove_suffix(1);
  // Character constants.
  unsigned width = 0;
  std::string_view body;
  bool is_char = false;
  if (t.size() >= 3 && (t[0] == 'L' || t[0] == 'U' || t[0] == 'u') && t[1] == '\'' &&
      t.back() == '\'') {
    width = t[0] == 'u' ? 2 : 4;
    body = t.substr(2, t.size() - 3);
    is_char = true;
  } else if (t.size() >= 2 && t[0] == '\'' && t.back() == '\'') {
    body = t.substr(1, t.size() - 2);
    is_char = true;
  } else if (!t.empty() && (t[0] == '\'' || (t.size() > 1 && t[1] == '\''))) {
    return 0;  // too short to hold both quotes
  }
  if (is_char) {
    std::string wrapped = "\"" + std::string(body) + "\"";
    if (width == 0) {
      std::uint64_t v = 0;
      for (std::uint8_t b : ir::decode_string_literal(wrapped)) v = (v << 8) | b;
      return v;
    }
    auto units = ir::decode_wide_string_literal(wrapped, width);
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < width && k < units.size(); ++k) v = (v << 8) | units[k];
    return v;
  }
  if (t.empty() || t[0] < '0' || t[0] > '9') return 0;
  return check_int_literal(text).value;
}

FloatSuffix float_literal_suffix(std::string_view t) {
  std::size_t exp = t.find('p');
  if (exp == std::string_view::npos) exp = t.find('P');
  bool hex = t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
  if (exp == std::string_view::npos && !hex) {
    exp = t.find('e');
    if (exp == std::string_view::npos) exp = t.find('E');
  }
  std::string_view rest = exp == std::string_view::npos ? t : t.substr(exp + 1);
  if (exp != std::string_view::npos && !rest.empty() && (rest[0] == '+' || rest[0] == '-'))
    rest.remove_prefix(1);
  FloatSuffix r;
  for (char c : rest) {
    if (c == 'f' || c == 'F' || c == 'l' || c == 'L') r.letter = c;
    if (c == 'i' || c == 'I' || c == 'j' || c == 'J') r.imaginary = true;
  }
  return r;
}

}  // namespace cc_core::parse
