// Big-endian reads of the archive index and of object headers; callers
// check the bounds first.
#pragma once

#include <cstdint>
#include <span>

namespace ar_core {

inline std::uint32_t be32(std::span<const std::uint8_t> b, std::uint64_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
}

inline std::uint16_t be16(std::span<const std::uint8_t> b, std::uint64_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

}  // namespace ar_core
