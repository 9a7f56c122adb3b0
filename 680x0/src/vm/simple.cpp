// The simple bus: one owned, zero-filled byte array. Every access is checked
// against its length before anything is copied.
#include <fmt/format.h>

#include <algorithm>

#include "680x0/simple_bus.hpp"

namespace m680x0::vm {

base::Result<void, std::string> SimpleBus::load(std::uint32_t address,
                                                std::span<const std::uint8_t> bytes) {
  // The sum is widened to size_t before adding. With a 64-bit size_t, address 0xFFFFFFFF plus 1
  // gives 0x100000000 instead of wrapping to 0; a sum that does wrap comes out below address and
  // is refused.
  std::size_t end = std::size_t{address} + bytes.size();
  // The end may equal the size: with 0x100 bytes, 0xFF + 1 passes, 0xFF + 2 fails.
  if (end < address || end > mem_.size()) {
    return base::err(fmt::format("SimpleBus::load: address {:#x} + {} bytes overflows {:#x}",
                                 address, bytes.size(), mem_.size()));
  }
  std::copy(bytes.begin(), bytes.end(), mem_.begin() + address);
  return base::ok;
}

base::Result<std::span<const std::uint8_t>, std::string> SimpleBus::slice(
    std::uint32_t address, std::size_t length) const {
  std::size_t end = std::size_t{address} + length;
  if (end < address || end > mem_.size()) {
    return base::err(fmt::format("SimpleBus::slice: address {:#x} + {} bytes overflows {:#x}",
                                 address, length, mem_.size()));
  }
  // The span points into mem_ and copies nothing, so later loads show through it.
  return std::span<const std::uint8_t>(mem_.data() + address, length);
}

}  // namespace m680x0::vm
