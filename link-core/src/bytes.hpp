// Big-endian reads and writes for the formats the linker handles. Readers
// check bounds before they read; `fits` tests a range without wrapping.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace link_core {

inline std::uint32_t rd32(std::span<const std::uint8_t> b, std::uint64_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
}
inline std::uint16_t rd16(std::span<const std::uint8_t> b, std::uint64_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
inline void wr32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}
inline void wr16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.resize(out.size() + 4);
  wr32(out.data() + out.size() - 4, v);
}
inline void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.resize(out.size() + 2);
  wr16(out.data() + out.size() - 2, v);
}
// Whether [at, at + size) lies inside a buffer of `length` bytes.
inline bool fits(std::uint64_t at, std::uint64_t size, std::uint64_t length) {
  return at <= length && size <= length - at;
}

}  // namespace link_core
