// Section keys of the layout code. The byte key exists only for the named
// sections the registry can create (at most 252), so an index beyond that
// is a broken invariant, never a user error.
#include "asm-core/section_key.hpp"

#include <fmt/format.h>

#include "asm-core/section.hpp"
#include "asm-core/tape.hpp"

namespace asm_core {

std::uint8_t dest_key(SectionKey key) {
  if (key.kind == SectionKey::Extra) {
    if (key.payload >= kMaxExtraSections) {
      tape::internal_failure(fmt::format(
          "dest_key: Extra({}) is outside the u8 key space (get_or_create_extra's cap is broken)",
          key.payload));
    }
    return static_cast<std::uint8_t>(key.payload + 3);
  }
  return static_cast<std::uint8_t>(key.kind < 0 || key.kind > 2 ? 0 : key.kind);
}

SectionKey current_key(const SectionSet& set) {
  if (set.current_is_extra) return SectionKey::extra(static_cast<std::uint16_t>(set.current_extra));
  return SectionKey{static_cast<std::int16_t>(set.current_standard % 3), 0};
}

}  // namespace asm_core
