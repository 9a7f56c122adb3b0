// Test helper: the sections of a big-endian ELF32 object, read straight
// from its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace asm_core::testing {

// The n-byte big-endian number at offset o.
std::uint32_t be(const std::vector<std::uint8_t>& b, std::size_t o, int n);

// The bytes of the section of that name; empty when there is none.
std::vector<std::uint8_t> section_of(const std::vector<std::uint8_t>& elf, std::string_view wanted);

}  // namespace asm_core::testing
