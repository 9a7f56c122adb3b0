// A flat, byte-addressed, zero-filled memory image for running or inspecting
// 680x0 code: bytes are loaded at an address and ranges read back. Accesses
// beyond the end are refused with a message and change nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace m680x0::vm {

class SimpleBus {
 public:
  static SimpleBus new_with_size(std::size_t size) { return SimpleBus(size); }
  static SimpleBus new_default() { return SimpleBus(kDefaultSize); }
  static constexpr std::size_t kDefaultSize = 16u * 1024 * 1024;

  std::size_t size() const { return mem_.size(); }

  base::Result<void, std::string> load(std::uint32_t address, std::span<const std::uint8_t> bytes);
  base::Result<std::span<const std::uint8_t>, std::string> slice(std::uint32_t address,
                                                                 std::size_t length) const;

 private:
  explicit SimpleBus(std::size_t size) : mem_(size, 0) {}
  std::vector<std::uint8_t> mem_;
};

}  // namespace m680x0::vm
