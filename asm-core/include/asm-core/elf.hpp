// The ELF32 big-endian relocatable object writer: the finished sections and
// symbols of one assembly become the bytes of one m68k object with RELA
// relocations. The writer is a pure function; it reads its inputs and
// always returns a complete object.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/section.hpp"
#include "asm-core/symbol.hpp"

namespace asm_core {

struct PassContext;

namespace elf {

// A big-endian unsigned field, stored as its bytes so that a struct of them
// has the exact layout of the file.
template <class T>
class BigEndian {
 public:
  BigEndian() = default;
  BigEndian(T v) { set(v); }  // NOLINT: implicit by design, fields read like plain numbers
  BigEndian& operator=(T v) {
    set(v);
    return *this;
  }
  T get() const {
    T v = 0;
    for (std::uint8_t b : bytes_) v = static_cast<T>((v << 8) | b);
    return v;
  }
  operator T() const { return get(); }  // NOLINT

 private:
  void set(T v) {
    for (std::size_t i = sizeof(T); i-- > 0;) {
      bytes_[i] = static_cast<std::uint8_t>(v & 0xFF);
      v = static_cast<T>(v >> 8);
    }
  }
  std::array<std::uint8_t, sizeof(T)> bytes_{};
};

using Be16 = BigEndian<std::uint16_t>;
using Be32 = BigEndian<std::uint32_t>;

struct FileHeader {
  std::array<std::uint8_t, 16> ident{};
  Be16 type, machine;
  Be32 version, entry, phoff, shoff, flags;
  Be16 ehsize, phentsize, phnum, shentsize, shnum, shstrndx;
};
static_assert(sizeof(FileHeader) == 52);

struct SectionHeader {
  Be32 name, type, flags, addr, offset, size, link, info, addralign, entsize;
};
static_assert(sizeof(SectionHeader) == 40);

struct SymbolRecord {
  Be32 name, value, size;
  std::uint8_t info = 0;
  std::uint8_t other = 0;
  Be16 shndx;
};
static_assert(sizeof(SymbolRecord) == 16);

struct RelaRecord {
  Be32 offset, info, addend;
};
static_assert(sizeof(RelaRecord) == 12);

// Appends one section header to the output.
void write_section_header(std::vector<std::uint8_t>& out, const SectionHeader& header);

// True for the labels a compiler generates for its own use: a name of at
// least two bytes that begins with ".L", or one that contains " .L".
bool is_compiler_local(std::string_view name);

// The ELF type number of a relocation kind (GstLink has none and gives 0).
std::uint8_t reloc_type(RelocKind kind);

// What an object's file size depends on besides its text's bytes.
struct ObjectShape {
  std::size_t named_sections = 0;
  std::size_t named_rela_sections = 0;  // the named sections with relocations
  std::size_t other_bytes = 0;          // of the sections but the text
  std::size_t relocs = 0;               // of all sections
  std::size_t symbols = 0;              // records, the null and section symbols included
  std::size_t string_bytes = 0;         // both string tables
};
// A bound of the object's file bytes besides its text's: the room the writer
// reserves, and that a text list spares when the object is built in it.
std::size_t file_bytes_past_text(const ObjectShape& shape);

// The object of one assembly. discovery_order keeps the symbols in the order
// of their first definition instead of sorting them by name;
// strip_compiler_locals leaves out the local symbols is_compiler_local accepts.
std::vector<std::uint8_t> write_elf_object(const SectionSet& sections, const SymbolTable& symbols,
                                           bool discovery_order, bool strip_compiler_locals);
// The same with both switches off.
std::vector<std::uint8_t> write_elf_object(const SectionSet& sections, const SymbolTable& symbols);

// The same, built in the text section's own byte list when its room holds
// the whole file: the list's bytes then become the file's and the section
// is left without its written bytes (its relocations and the rest stay).
// With less room the object is built beside the section, as above.
std::vector<std::uint8_t> write_elf_object_taking_text(SectionSet& sections,
                                                       const SymbolTable& symbols,
                                                       bool discovery_order,
                                                       bool strip_compiler_locals);

// The writer in the shape of the assembler's writer seam (stages.hpp). With
// take_text the text section's storage goes to the object.
std::optional<std::string> write_elf_stage(std::vector<std::uint8_t>& out, PassContext& context,
                                           bool discovery_order, bool strip_compiler_locals,
                                           bool take_text);
// Installs write_elf_stage as the assembler's ELF writer.
void install_writer();

}  // namespace elf
}  // namespace asm_core
