/*
 * Finds a section by walking the section header table and comparing names from the section name
 * string table, with be reading each header field; the first match wins.
 */
#include "support/elf_sections.hpp"

namespace asm_core::testing {

std::uint32_t be(const std::vector<std::uint8_t>& b, std::size_t o, int n) {
  std::uint32_t v = 0;
  // at() throws when the offset runs past the bytes, so a cut-off header ends in an exception.
  for (int i = 0; i < n; ++i) v = (v << 8) | b.at(o + i);
  return v;
}

std::vector<std::uint8_t> section_of(const std::vector<std::uint8_t>& elf,
                                     std::string_view wanted) {
  // An ELF32 file header takes 52 bytes; anything shorter cannot hold the fields read next.
  if (elf.size() < 52) return {};
  const std::uint32_t shoff = be(elf, 0x20, 4), shentsize = be(elf, 0x2E, 2);
  const std::uint32_t shnum = be(elf, 0x30, 2), shstrndx = be(elf, 0x32, 2);
  const std::uint32_t stroff = be(elf, shoff + shstrndx * shentsize + 16, 4);
  for (std::uint32_t i = 0; i < shnum; ++i) {
    const std::size_t h = shoff + i * shentsize;
    const char* n = reinterpret_cast<const char*>(elf.data() + stroff + be(elf, h, 4));
    if (std::string_view(n) != wanted) continue;
    const std::uint32_t off = be(elf, h + 16, 4), size = be(elf, h + 20, 4);
    return {elf.begin() + off, elf.begin() + off + size};
  }
  return {};
}

}  // namespace asm_core::testing
