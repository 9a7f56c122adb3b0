// GST objects: the writer in its four flavours (plain, Devpac, Metacomco
// and the linkable GST ASM form), a reader of the format, and the
// conversion of a GST object into an ELF32 object.
//
// A GST object is one byte stream in which section contents and records
// alternate; every record starts with the escape byte 0xFB, and a content
// byte 0xFB is doubled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "asm-core/dialect.hpp"
#include "asm-core/section.hpp"
#include "asm-core/symbol.hpp"
#include "base/result.hpp"

namespace asm_core {
namespace gst {

enum class GstFlavor : std::uint8_t { Plain = 0, Devpac = 1, Metacomco = 2, GstAsm = 3 };

// The flavour the assembler uses for a source dialect.
GstFlavor flavor_for(Dialect dialect);

struct GstAsmExtras {
  std::optional<std::string> comment;
  std::optional<std::uint32_t> org;
};

// What the writer reads beside the sections and symbols.
struct GstUnit {
  std::optional<std::string> base_name;     // last path component of the source
  std::optional<std::string> module_name;   // MODUL
  std::vector<std::uint8_t> section_order;  // GST ASM: keys 0 text, 1 data, 2 bss by first use
  std::uint32_t offset_counter = 0;         // Metacomco: what the last OFFSET block reached
};

base::Result<std::vector<std::uint8_t>, std::string> write_gst_object(
    const SectionSet& sections, const SymbolTable& symbols, const GstUnit& unit, GstFlavor flavor,
    const std::optional<GstAsmExtras>& extras);
base::Result<std::vector<std::uint8_t>, std::string> write_plain_gst_object(
    const SectionSet& sections, const SymbolTable& symbols, std::optional<std::string> base_name);

// True when the image has at least 4 bytes and starts with 7F 'E' 'L' 'F'.
bool is_elf_image(const std::vector<std::uint8_t>& bytes);

}  // namespace gst

namespace gst_reader {

struct GstReloc {
  std::variant<std::string, std::uint16_t> target;  // a name or a section id
  std::uint32_t offset = 0;
  std::int32_t addend = 0;
  std::uint8_t rule = 0;  // 1..6 for the rule bytes 0x54 0x52 0x51 0x2C 0x2A 0x29
};
struct GstSection {
  std::uint16_t id = 0;
  std::string name;                 // from the DEFINE record of the id, empty without one
  std::vector<std::uint8_t> bytes;  // reserved OFFSET counts included as zeros
  std::vector<GstReloc> relocs;
};
struct GstSymbol {
  std::string name;
  std::uint32_t value = 0;
  std::uint16_t section = 0;
};
struct GstObject {
  std::vector<GstSection> sections;  // one per id, in order of first SECTION record
  std::vector<GstSymbol> symbols;    // from the XDEF records
};

struct GstError {
  enum class Kind : std::uint8_t { Truncated, BadRecord, SectionId, UnsupportedRule, TooLarge };
  Kind kind = Kind::Truncated;
  std::uint32_t position = 0;  // Truncated, BadRecord: where in the input
  std::uint16_t id = 0;        // SectionId
  std::uint8_t rule = 0;       // UnsupportedRule, BadRecord: the byte
  std::string text() const;
};

base::Result<GstObject, GstError> read_gst_object(const std::vector<std::uint8_t>& bytes);

}  // namespace gst_reader

namespace objconv {
// A GST object as an ELF32 object.
base::Result<std::vector<std::uint8_t>, gst_reader::GstError> gst_to_elf(
    const std::vector<std::uint8_t>& bytes);
}  // namespace objconv

}  // namespace asm_core
