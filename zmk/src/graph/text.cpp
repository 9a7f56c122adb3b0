/*
 * Trims Unicode white space and does ASCII-only case work on UTF-8 text. The two length functions
 * measure one space character at an end of the view, and the trim functions call them until they
 * return 0, so a multi-byte space is removed whole. Trimming returns a view into the caller's
 * bytes, which must outlive the result, while the case functions return new strings.
 */
#include "zmk/text.hpp"

#include <array>

namespace zmk {

namespace {

// The White_Space characters above ASCII, in UTF-8.
constexpr std::array<std::string_view, 18> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
};
constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";

bool ascii_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

std::size_t leading_space_length(std::string_view t) {
  if (t.empty()) return 0;
  if (ascii_space(t[0])) return 1;
  if (static_cast<unsigned char>(t[0]) < 0x80) return 0;  // every wider space is a multi-byte character
  for (std::string_view w : kWideSpaces)
    if (t.starts_with(w)) return w.size();
  if (t.starts_with(kIdeographicSpace)) return kIdeographicSpace.size();
  return 0;
}

std::size_t trailing_space_length(std::string_view t) {
  if (t.empty()) return 0;
  if (ascii_space(t.back())) return 1;
  // A continuation byte is 0x80 or above, so an ASCII last byte cannot end a wide space.
  if (static_cast<unsigned char>(t.back()) < 0x80) return 0;
  for (std::string_view w : kWideSpaces)
    if (t.ends_with(w)) return w.size();
  if (t.ends_with(kIdeographicSpace)) return kIdeographicSpace.size();
  return 0;
}

std::string_view trim_start(std::string_view t) {
  while (std::size_t n = leading_space_length(t)) t.remove_prefix(n);
  return t;
}

std::string_view trim(std::string_view t) {
  t = trim_start(t);
  while (std::size_t n = trailing_space_length(t)) t.remove_suffix(n);
  return t;
}

std::string ascii_lower(std::string_view t) {
  std::string out(t);
  // Bytes of multi-byte characters lie outside 'A' to 'Z' and pass unchanged.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return out;
}

std::string ascii_upper(std::string_view t) {
  std::string out(t);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

}  // namespace zmk
