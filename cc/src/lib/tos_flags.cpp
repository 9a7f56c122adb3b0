// GEMDOS program flags: the value of --tos-flags as one 32-bit word.
//
// A value is a list of keywords and numbers joined by "," or "+"; each item
// sets bits (or, for the memory-protection keywords, replaces bits 4-5).
// Numbers are OR-ed in as they stand, so any bit can be reached.
#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cc-core/text.hpp"
#include "lib/run.hpp"

namespace cc::lib {
namespace {

// Turns the flag text into one word in two layers: parse_tos_flags cuts the text into trimmed
// pieces, and parse_tos_flag folds each piece into the same accumulating word. Pieces apply from
// left to right and order matters, because private, global and super clear what earlier pieces put
// in bits 4-5, while numbers only add bits. The first bad piece ends the parse, and its message
// goes back in place of a word.
constexpr TosFlags kProtectionMask = 0x30;

using cc_core::text::lower_ascii;
using cc_core::text::trim_ascii;

std::string general_message(std::string_view item) {
  return fmt::format(
      "invalid --tos-flags value '{}' (expected fastload, fastram, fastram_alloc, private, global, "
      "super, readonly, hex, or decimal)",
      item);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // the text is lower-cased already
}

}  // namespace

// Writes flags only once the item has been checked in full, so an error leaves the caller's word
// as it was.
base::Result<void, std::string> parse_tos_flag(TosFlags& flags, std::string_view item) {
  const std::string s = lower_ascii(trim_ascii(item));
  if (s.empty()) return base::err(general_message(item));

  if (s == "fastload") {
    flags |= 0x1;
  } else if (s == "fastram" || s == "ttload" || s == "ttramload") {
    flags |= 0x2;
  } else if (s == "fastram_alloc" || s == "ttmalloc" || s == "ttrammalloc") {
    flags |= 0x4;
  } else if (s == "private") {
    flags &= ~kProtectionMask;
  } else if (s == "global") {
    // Clearing the field first makes the later keyword win: 0x27 becomes 0x07 and then 0x17.
    flags = (flags & ~kProtectionMask) | 0x10;
  } else if (s == "super") {
    flags = (flags & ~kProtectionMask) | 0x20;
  } else if (s == "readonly") {
    flags |= 0x30;
  } else if (s.size() >= 2 && s[0] == '0' && s[1] == 'x') {
    std::string_view digits = std::string_view(s).substr(2);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return base::err(fmt::format("invalid --tos-flags hex value '{}'", item));
    std::uint32_t value = 0;
    for (char c : digits) {
      const int d = hex_digit(c);
      // The top four bits must be free before the shift: 0xffffffff passes, a ninth significant
      // digit fails, and leading zeros cost nothing.
      if (d < 0 || (value >> 28) != 0) {
        return base::err(fmt::format("invalid --tos-flags hex value '{}'", item));
      }
      value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    flags |= value;
  } else {
    std::string_view digits = s;
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return base::err(general_message(item));
    std::uint64_t value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return base::err(general_message(item));
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      // Tested after each digit, so the 64-bit value cannot wrap however long the text is:
      // 4294967295 passes, 4294967296 fails.
      if (value > 0xFFFFFFFFull) return base::err(general_message(item));
    }
    flags |= static_cast<TosFlags>(value);
  }
  return base::ok;
}

base::Result<TosFlags, std::string> parse_tos_flags(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // The end of the text counts as a separator and flushes the last piece. Blank pieces are
    // dropped, so "fastload,+4" gives 0x5.
    if (i == text.size() || text[i] == ',' || text[i] == '+') {
      const std::string_view piece = trim_ascii(text.substr(start, i - start));
      if (!piece.empty()) pieces.push_back(piece);
      start = i + 1;
    }
  }
  if (pieces.empty()) return base::err(std::string("empty --tos-flags value"));
  TosFlags flags = 0;
  for (std::string_view piece : pieces) {
    auto r = parse_tos_flag(flags, piece);
    if (!r) return base::err(std::move(r).error());
  }
  return flags;
}

}  // namespace cc::lib
