// String values as data items: the list of expressions a DC-like
// directive emits for a string value, a string variable's bytes or the
// elements of a comma-separated list.
#include "asm-core/string_items.hpp"

#include <charconv>
#include <limits>

#include "atari_text/codec.hpp"

namespace asm_core::parser {
namespace {

// These tests cover plain ASCII and, unlike the cctype functions, don't depend on the locale or on
// the sign of char.
bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view string_items_trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Digits of a radix, all of them; 0 when the value passes 64 bits.
std::optional<std::uint64_t> all_digits(std::string_view s, int radix) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  bool overflow = false;
  for (char c : s) {
    // The 99 fails the radix test for every character that is no digit.
    int d = 99;
    if (is_digit(c)) d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d >= radix) return std::nullopt;
    // Tested before the multiplication, which could wrap. The loop goes on after an overflow, so a
    // bad digit further along still rejects the text.
    if (v > (std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(d)) /
                static_cast<std::uint64_t>(radix)) {
      overflow = true;
    }
    v = v * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
  }
  return overflow ? 0 : v;
}

std::optional<std::int64_t> string_items_decimal(std::string_view s) {
  std::string_view digits = s;
  // A lone sign keeps its character and then fails the digit test.
  if (s.size() > 1 && (s.front() == '+' || s.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
  }
  // from_chars takes a minus sign but no plus, so the plus is removed.
  const std::string_view unsigned_text = s.front() == '+' ? digits : s;
  std::uint64_t u = 0;
  // Unsigned values are tried first to accept the full 64 bits: 18446744073709551615 is stored as
  // -1. A number beyond that fails both attempts and is left for the caller to treat as text.
  if (s.front() != '-') {
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), u);
    if (ec == std::errc() && p == digits.data() + digits.size())
      return static_cast<std::int64_t>(u);
  }
  std::int64_t v = 0;
  auto [p, ec] =
      std::from_chars(unsigned_text.data(), unsigned_text.data() + unsigned_text.size(), v);
  if (ec == std::errc() && p == unsigned_text.data() + unsigned_text.size()) return v;
  return std::nullopt;
}

bool is_name(std::string_view s) {
  if (s.empty()) return false;
  const char f = s.front();
  // A dollar sign is accepted later in a name but not in first place, where it marks a hexadecimal
  // number.
  if (!is_letter(f) && f != '.' && f != '@' && f != '_') return false;
  for (char c : s.substr(1)) {
    if (!is_letter(c) && !is_digit(c) && c != '.' && c != '_' && c != '$' && c != '@') return false;
  }
  return true;
}

void text_as_items(std::uint8_t unit, std::string_view text, std::uint32_t start, std::uint32_t end,
                   std::vector<AsmExpr>& out) {
  // Held in a local because the span below points into it until the items are made.
  const auto encoded = atari_text::codec::encode_atari_text(text);
  const auto span = encoded.bytes();
  bytes_as_data_items(unit,
                      std::string_view(reinterpret_cast<const char*>(span.data()), span.size()),
                      start, end, out);
}

}  // namespace

void bytes_as_data_items(std::uint8_t unit, std::string_view bytes, std::uint32_t start,
                         std::uint32_t end, std::vector<AsmExpr>& out) {
  // Units 0, 1 and 2 stand for one, two and four bytes per item; any other unit adds nothing.
  std::size_t width = 0;
  if (unit == 0) width = 1;
  if (unit == 1) width = 2;
  if (unit == 2) width = 4;
  if (width == 0) return;
  for (std::size_t i = 0; i < bytes.size(); i += width) {
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < width; ++k) {
      // The last item is filled up with zero bytes at its low end, the first byte being the
      // highest: "abc" in two-byte units gives 0x6162 and 0x6300.
      const std::uint64_t b = i + k < bytes.size() ? static_cast<unsigned char>(bytes[i + k]) : 0;
      v = v << 8 | b;
    }
    out.push_back(AsmExpr::integer(static_cast<std::int64_t>(v), start, end));
  }
}

void string_value_as_data_items(std::uint8_t unit, const StringValue& value, std::uint32_t start,
                                std::uint32_t end, std::vector<AsmExpr>& out) {
  if (const auto* raw = std::get_if<StringValue::Bytes>(&value.v)) {
    bytes_as_data_items(unit, raw->bytes, start, end, out);
    return;
  }
  for (const std::string& element : std::get<StringValue::List>(value.v).items) {
    // The trimmed copy serves to classify the element. Numbers are tried before names, and what
    // fits neither is emitted as characters.
    const std::string_view t = string_items_trim(element);
    if (t.empty()) {
      // An element of blanks alone is kept as characters, while a truly empty one adds no item.
      if (!element.empty()) text_as_items(unit, element, start, end, out);
      continue;
    }
    if (t.size() > 1 && t.front() == '$') {
      // "$FF" gives 255. On a bad digit the element goes on through the tests below and, as no
      // name starts with a dollar sign, ends up as text.
      if (auto v = all_digits(t.substr(1), 16)) {
        out.push_back(AsmExpr::integer(static_cast<std::int64_t>(*v), start, end));
        continue;
      }
    }
    if (t.size() > 1 && t.front() == '%') {
      if (auto v = all_digits(t.substr(1), 2)) {
        out.push_back(AsmExpr::integer(static_cast<std::int64_t>(*v), start, end));
        continue;
      }
    }
    if (auto v = string_items_decimal(t)) {
      out.push_back(AsmExpr::integer(*v, start, end));
      continue;
    }
    if (is_name(t)) {
      if (t.front() == '.') {
        std::string_view local = t;
        while (!local.empty() && local.front() == '.') local.remove_prefix(1);
        // The local symbol is stored without its dots, in contrast to a plain name, which goes in
        // whole.
        out.push_back(AsmExpr::local_symbol(local, start, end));
      } else {
        out.push_back(AsmExpr::symbol(t, start, end));
      }
      continue;
    }
    // Uses the untrimmed element, so blanks around the text are emitted too.
    text_as_items(unit, element, start, end, out);
  }
}

}  // namespace asm_core::parser
