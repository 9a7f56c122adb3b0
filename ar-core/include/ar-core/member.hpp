// Member headers of ar archives: the 60-byte record before every member's
// data. Numbers are ASCII decimal, left-aligned and padded with spaces; the
// writer puts fixed time, owner, group and mode texts in every header so that
// the same members always give the same archive bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "ar-core/archive_error.hpp"
#include "base/result.hpp"

namespace ar_core::member {

inline constexpr std::size_t kHeaderSize = 60;

using NameField = std::array<char, 16>;
using HeaderBytes = std::array<std::uint8_t, kHeaderSize>;

struct ParsedHeader {
  std::string_view name;  // the name field, trailing white space removed
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;
};

// A name field holding the text, padded with spaces (cut at 16 bytes).
NameField name_field(std::string_view text);

// The 60 header bytes for a name field and a data size.
HeaderBytes write_member_header(const NameField& name, std::uint64_t size);

// The header at `offset` of the bytes `header` (which start at that offset).
base::Result<ParsedHeader, ArchiveError> parse_member_header(std::span<const std::uint8_t> header,
                                                             std::uint64_t offset);

}  // namespace ar_core::member
