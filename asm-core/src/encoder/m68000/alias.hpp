// The mnemonic spellings that carry their size (movel, addqw, bras, jra).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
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

// The spellings of a mnemonic table keyed by their packed bytes, in an
// open-addressed array of `Slots` (a power of two, at least twice the
// spellings): a lookup is a multiply and a compare or two. Key 0, the
// empty spelling, marks a free slot.
template <class V, std::size_t Slots>
class SpellingTable {
  static_assert((Slots & (Slots - 1)) == 0, "a power of two");

 public:
  // Adds a spelling; one already there keeps its value.
  void emplace(std::uint64_t key, const V& value) {
    if (key == 0 || 2 * (count_ + 1) > Slots) std::abort();  // a table too small is a bug
    std::size_t i = slot_of(key);
    for (; slots_[i].key != 0; i = (i + 1) & (Slots - 1))
      if (slots_[i].key == key) return;
    slots_[i] = {key, value};
    ++count_;
  }
  const V* find(std::uint64_t key) const {
    for (std::size_t i = slot_of(key);; i = (i + 1) & (Slots - 1)) {
      if (slots_[i].key == key) return &slots_[i].value;
      if (slots_[i].key == 0) return nullptr;
    }
  }

 private:
  static std::size_t slot_of(std::uint64_t key) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 40) & (Slots - 1);
  }
  struct Slot {
    std::uint64_t key = 0;
    V value{};
  };
  std::array<Slot, Slots> slots_{};
  std::size_t count_ = 0;
};

}  // namespace asm_core::m68000
