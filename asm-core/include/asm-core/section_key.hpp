// Which section a piece of output lies in, as the layout machinery names
// it: text, data, bss or the n-th named section. The byte key is the
// compact form used for hashing and for comparisons; the dense index
// numbers per-section arrays.
#pragma once

#include <cstdint>

namespace asm_core {

struct SectionSet;

struct SectionKey {
  enum Kind : std::int16_t { Text = 0, Data = 1, Bss = 2, Extra = 3 };
  // Terms of tape definitions reuse the kind field with two more values.
  static constexpr std::int16_t kNameTerm = -1;
  static constexpr std::int16_t kNoTerm = -2;

  std::int16_t kind = Text;
  std::uint16_t payload = 0;  // the named section's index; only meaningful for Extra

  static constexpr SectionKey text() { return {Text, 0}; }
  static constexpr SectionKey data() { return {Data, 0}; }
  static constexpr SectionKey bss() { return {Bss, 0}; }
  static constexpr SectionKey extra(std::uint16_t n) { return {Extra, n}; }

  bool is_extra() const { return kind == Extra; }
  // The payload only counts for named sections.
  friend bool operator==(const SectionKey& a, const SectionKey& b) {
    return a.kind == b.kind && (a.kind != Extra || a.payload == b.payload);
  }
};

// Byte key: Text 0, Data 1, Bss 2, Extra(n) n + 3. An Extra index of 252
// or more has none: the section registry never creates that many, so
// reaching it ends the assembly as an internal failure.
[[noreturn]] void extra_key_outside(std::uint16_t payload);
inline std::uint8_t dest_key(SectionKey key) {
  if (key.kind == SectionKey::Extra) {
    // The registry's cap (252 named sections).
    if (key.payload >= 252) extra_key_outside(key.payload);
    return static_cast<std::uint8_t>(key.payload + 3);
  }
  return static_cast<std::uint8_t>(key.kind < 0 || key.kind > 2 ? 0 : key.kind);
}
// Dense index, the same numbering without the cap.
inline std::uint64_t dense_index(SectionKey key) {
  return key.kind == SectionKey::Extra ? 3u + key.payload
                                       : static_cast<std::uint64_t>(key.kind < 0 ? 0 : key.kind);
}
// The section the assembler writes to now.
SectionKey current_key(const SectionSet& set);

}  // namespace asm_core
