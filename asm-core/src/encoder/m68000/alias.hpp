// The mnemonic spellings that carry their size (movel, addqw, bras, jra).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace asm_core::m68000 {

struct Alias {
  std::string_view base;
  std::uint8_t size = 255;  // OpSize: b 0, w 1, l 2, s 3
  // A J-prefixed branch (jra, jbsr, jeq): the layout picks its form, the
  // user named none.
  bool relaxing = false;
};

// The base mnemonic and size of an upper-case alias; none for any other text.
std::optional<Alias> normalize_alias(std::string_view upper);

// The bytes of a spelling of up to eight bytes packed into one word: the
// key of the mnemonic tables, which keep each spelling's length beside it
// (a zero byte in the text packs like a shorter spelling).
inline std::uint64_t packed_spelling(std::string_view s) {
  std::uint64_t w = 0;
  std::memcpy(&w, s.data(), std::min<std::size_t>(s.size(), sizeof w));
  return w;
}

}  // namespace asm_core::m68000
