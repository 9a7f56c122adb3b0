// The errors of reading an ar archive, each shown as one line of text.
#pragma once

#include <cstdint>
#include <string>

namespace ar_core {

struct ArchiveError {
  enum class Kind : std::uint8_t { NotArchive, TruncatedHeader, BadEndMarker, BadSize };
  Kind kind = Kind::NotArchive;
  std::uint64_t offset = 0;  // the member header's file offset (not for NotArchive)

  std::string text() const;
  friend bool operator==(const ArchiveError&, const ArchiveError&) = default;
};

}  // namespace ar_core
