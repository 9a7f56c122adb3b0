// Section keys of the layout code. The byte key exists only for the named
// sections the registry can create (at most 252), so an index beyond that
// is a broken invariant, never a user error.
#include "asm-core/section_key.hpp"

#include <fmt/format.h>

#include "asm-core/section.hpp"
#include "asm-core/tape.hpp"

namespace asm_core {

static_assert(kMaxExtraSections == 252, "dest_key checks the registry's cap");

void extra_key_outside(std::uint16_t payload) {
  tape::internal_failure(fmt::format(
      "dest_key: Extra({}) is outside the u8 key space (get_or_create_extra's cap is broken)",
      payload));
}

SectionKey current_key(const SectionSet& set) {
  if (set.current_is_extra) return SectionKey::extra(static_cast<std::uint16_t>(set.current_extra));
  return SectionKey{static_cast<std::int16_t>(set.current_standard % 3), 0};
}

}  // namespace asm_core
