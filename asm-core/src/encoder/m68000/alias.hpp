// The mnemonic spellings that carry their size (movel, addqw, bras, jra).
#pragma once

#include <cstdint>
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

}  // namespace asm_core::m68000
