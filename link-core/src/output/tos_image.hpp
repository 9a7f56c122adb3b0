// The TOS program image: the GEMDOS header, text, data, symbol table and
// the fixup stream.
#pragma once

#include <optional>
#include <string>

#include "link-core/link_model.hpp"

namespace link_core {

struct FixupError {
  enum class Kind : std::uint8_t { OddOffset, NotStrictlyAscending };
  Kind kind = Kind::OddOffset;
  std::uint32_t offset = 0;  // OddOffset
  std::uint32_t prev = 0, next = 0;
};

// "Some(OddOffset(7))", "Some(NotStrictlyAscending { prev: 8, next: 8 })" or "None".
std::string describe(const std::optional<FixupError>& e);

std::optional<FixupError> validate_fixups(const std::vector<std::uint32_t>& offsets);
std::optional<std::vector<std::uint8_t>> encode_fixups(const std::vector<std::uint32_t>& offsets);
std::optional<std::vector<std::uint8_t>> write_tos_image(ByteView text, ByteView data, std::uint32_t bss,
                                                         ByteView symbols, const std::vector<std::uint32_t>& fixups,
                                                         std::uint32_t program_flags, bool absflag_without_fixups);
std::optional<TosImageInfo> parse_tos_header(ByteView image);

}  // namespace link_core
