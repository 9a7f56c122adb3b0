// Pure C objects: the writer (a fixed header, the text and data image with
// every relocated field holding its addend, a position-sorted stream of
// segment, symbol and fixup records, and a table of names), the reader,
// and the conversion of such an object into an ELF32 object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "asm-core/section.hpp"
#include "asm-core/symbol.hpp"
#include "base/result.hpp"

namespace asm_core::purec {

struct PureCError {
  enum class Kind : std::uint8_t {
    BadMagic,
    Truncated,
    BadNameIndex,
    RelocOffsetOutOfRange,
    UnencodableReloc
  };
  Kind kind = Kind::BadMagic;
  std::uint16_t name_index = 0;        // BadNameIndex
  std::uint32_t position = 0;          // RelocOffsetOutOfRange
  RelocKind reloc = RelocKind::Abs32;  // UnencodableReloc
};

std::string describe_error(const PureCError& error);

base::Result<std::vector<std::uint8_t>, PureCError> write_purec_object(const SectionSet& sections,
                                                                       const SymbolTable& symbols);

struct PureCSymbol {
  std::string name;
  std::uint16_t section = 0;  // 0 text, 1 data, 2 bss
  std::uint32_t value = 0;
};
struct PureCObject {
  std::vector<std::uint8_t> text, data;
  std::vector<AsmReloc> text_relocs, data_relocs;
  std::vector<PureCSymbol> symbols;  // the global symbols, sorted by name
  std::uint32_t bss_size = 0;
};

base::Result<PureCObject, PureCError> read_purec_object(const std::vector<std::uint8_t>& bytes);

}  // namespace asm_core::purec

namespace asm_core::objconv {
// A Pure C object as an ELF32 object.
base::Result<std::vector<std::uint8_t>, purec::PureCError> purec_to_elf(
    const std::vector<std::uint8_t>& bytes);
}  // namespace asm_core::objconv
