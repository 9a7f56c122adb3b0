// The object writers for the formats other than ELF: a.out (OMAGIC,
// big-endian), DRI (0x601A with relocation words), Amiga hunk units, the
// Seka stream format and l.out. Each is a pure function of the finished
// sections and symbols of one assembly; a writer that can fail returns the
// reason as a text instead of the bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/dialect.hpp"
#include "asm-core/options.hpp"
#include "asm-core/section.hpp"
#include "asm-core/symbol.hpp"
#include "base/result.hpp"

namespace asm_core {

struct PassContext;

using ObjectBytes = std::vector<std::uint8_t>;

namespace aout {
// The relocatable a.out object; it cannot fail.
ObjectBytes write_aout_object(const SectionSet& sections, const SymbolTable& symbols,
                              std::uint32_t entry);

// Why an a.out object cannot be read.
struct AoutError {
  enum class Kind : std::uint8_t {
    Truncated,
    BadMagic,
    UnknownLengthCode,
    BadSymbol,
    SizeOverLimit
  };
  Kind kind = Kind::Truncated;
  std::uint8_t length_code = 0;  // UnknownLengthCode
  std::uint32_t symbol = 0;      // BadSymbol
  std::string_view field;        // SizeOverLimit: "text size", "data size" or "bss size"
  std::uint32_t value = 0;       // SizeOverLimit
  std::string text() const;
};
}  // namespace aout

namespace objconv {
// An a.out object as an ELF32 object.
base::Result<ObjectBytes, aout::AoutError> aout_to_elf(const ObjectBytes& bytes);

// A name read from a foreign object: its bytes as UTF-8, every invalid
// sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);
}  // namespace objconv

namespace dri {

enum class DriFlavor : std::uint8_t { Plain = 0, Alcyon = 1, Madmac = 2 };

// The flavour the assembler uses for a source dialect.
DriFlavor flavor_for(Dialect dialect);

struct DriError {
  enum class Kind : std::uint8_t { RelocOffsetOutOfRange, UnencodableReloc };
  Kind kind = Kind::RelocOffsetOutOfRange;
  std::uint32_t offset = 0;            // RelocOffsetOutOfRange: the image offset
  RelocKind reloc = RelocKind::Abs32;  // UnencodableReloc
  std::string text() const;
};

base::Result<ObjectBytes, DriError> write_dri_object(const SectionSet& sections,
                                                     const SymbolTable& symbols, DriFlavor flavor);
}  // namespace dri

namespace hunk {
base::Result<ObjectBytes, std::string> write_hunk_object(const SectionSet& sections,
                                                         const SymbolTable& symbols,
                                                         std::string_view unit_name);
base::Result<ObjectBytes, std::string> write_hunk_object_without_symbols(
    const SectionSet& sections, std::string_view unit_name);
// The unit name the assembler gives a source file: "IN" under the lattice
// dialect, else the file's last path component without its extension.
std::string unit_name_for(std::string_view file_name, Dialect dialect);
}  // namespace hunk

namespace seka {
base::Result<ObjectBytes, std::string> write_seka_object(const SectionSet& sections,
                                                         const SymbolTable& symbols);
}  // namespace seka

namespace lout {
// segment_flag moves the text size from byte 10 to byte 14 (set when a
// section directive ran under the mwc dialect).
base::Result<ObjectBytes, std::string> write_lout_object(const SectionSet& sections,
                                                         std::uint8_t segment_flag = 0);
}  // namespace lout

namespace foreign {
// The writer of one non-ELF output kind in the shape of the writer seam
// (stages.hpp): fills `out`, or answers the message, led by the format's
// name, that the assembly reports instead.
std::optional<std::string> write_foreign_stage(std::vector<std::uint8_t>& out,
                                               const PassContext& context, OutputKind kind,
                                               Dialect dialect);
}  // namespace foreign

}  // namespace asm_core
