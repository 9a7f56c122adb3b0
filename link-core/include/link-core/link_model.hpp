// The records of one link: the inputs a caller hands over, the parsed
// objects with their sections, symbols and relocations, the symbol table,
// the result and the diagnostics.
//
// The linker works on bytes in memory only. Names and contents inside a
// LinkObject are views into the caller's input bytes and names, which
// outlive the link; only names that had to be converted to text are owned,
// by the object that holds them.
#pragma once

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace link_core {

using ByteView = std::span<const std::uint8_t>;

// One input of a link, in the caller's order.
struct LinkInput {
  std::string_view name;
  ByteView bytes;
  bool is_archive = false;
  // The object's PC-relative references all carry relocations (objects the
  // toolchain assembled itself with its relocation switches), so its
  // sections may grow under relaxation.
  bool pcrel_relocated = false;
};

enum class SectionKind : std::uint8_t { Text = 0, Data = 1, Bss = 2, Other = 3 };
enum class SymbolDef : std::uint16_t { Undefined = 0, Absolute = 1, AbsoluteObject = 2, Common = 3, Section = 4 };
enum class Binding : std::uint8_t { Local = 0, Global = 1, Weak = 2 };

enum class RelocKind : std::uint8_t {
  None = 0,
  R68k32 = 1,
  R68k16 = 2,
  R68k8 = 3,
  R68kPc32 = 4,
  R68kPc16 = 5,
  R68kPc8 = 6,
  R68kSub16 = 0x80,
  Unsupported = 0x81,
};

inline constexpr std::uint16_t kNoSection = 0xFFFF;

struct LinkSection {
  std::string_view name;
  ByteView data;  // empty for BSS
  std::uint32_t size = 0;
  std::uint32_t align = 1;
  std::uint32_t flags = 0;
  std::uint32_t entsize = 0;
  std::uint32_t addr = 0;
  std::uint32_t file_offset = 0;
  SectionKind kind = SectionKind::Text;
  // A later piece of a section split at its symbols: it is placed right
  // behind the piece before it, whatever the least alignment, so the pieces
  // keep the distances their unrelocated displacements assume.
  bool continues = false;
};

struct LinkSymbol {
  std::string_view name;
  std::uint32_t value = 0;
  std::uint32_t size = 0;
  SymbolDef def = SymbolDef::Undefined;
  std::uint16_t section = 0;
  Binding binding = Binding::Local;
};

struct LinkReloc {
  std::uint32_t offset = 0;
  std::uint32_t symbol = 0;
  std::int32_t addend = 0;
  std::uint16_t section = 0;
  RelocKind kind = RelocKind::None;
  std::uint8_t raw_type = 0;
};

struct LinkObject {
  std::vector<LinkSection> sections;
  std::vector<LinkSymbol> symbols;
  std::vector<LinkReloc> relocs;
  std::string_view name;
  std::uint32_t entry = 0;
  std::uint16_t elf_type = 1;
  bool pcrel_relocated = false;
  // Texts the object's views may point into: converted names and the
  // contents of sections the linker made.
  std::deque<std::string> owned;

  std::string_view own(std::string text) { return owned.emplace_back(std::move(text)); }
};

// A region a linker-defined symbol was set to: its value is an image
// address and it is relocated like a section address of that region.
enum class SymbolRegion : std::uint8_t { None = 0xFF, Text = 0, Data = 1, Bss = 2 };

struct SymbolEntry {
  SymbolDef def = SymbolDef::Undefined;
  std::uint16_t section = 0;
  std::uint32_t value = 0;
  std::uint32_t object = 0;
  std::uint16_t placed_section = kNoSection;
  Binding binding = Binding::Global;
  SymbolRegion region = SymbolRegion::None;
};

using NameMap = boost::unordered_flat_map<std::string, SymbolEntry>;

struct SymbolTable {
  std::vector<std::pair<std::string, SymbolEntry>> locals;
  std::vector<std::pair<std::string, SymbolEntry>> definitions;
  NameMap globals;
  NameMap weak;
  boost::unordered_flat_set<std::string> undefined;
  NameMap local_fallback;
  // The largest size and alignment met for each common name.
  boost::unordered_flat_map<std::string, std::pair<std::uint32_t, std::uint32_t>> common_extent;

  const SymbolEntry* resolve(std::string_view name) const;
};

enum class LinkSeverity : std::uint8_t { Error = 0, Warning = 1 };

struct LinkDiagnostic {
  std::string source;
  std::string message;
  LinkSeverity severity = LinkSeverity::Error;

  friend bool operator==(const LinkDiagnostic&, const LinkDiagnostic&) = default;
};

struct Diagnostics {
  std::vector<LinkDiagnostic> list;

  void error(std::string_view source, std::string message) {
    list.push_back({std::string(source), std::move(message), LinkSeverity::Error});
  }
  void warning(std::string_view source, std::string message) {
    list.push_back({std::string(source), std::move(message), LinkSeverity::Warning});
  }
  bool has_error() const {
    for (const auto& d : list)
      if (d.severity == LinkSeverity::Error) return true;
    return false;
  }
};

struct TosImageInfo {
  std::uint32_t header_size = 28;
  std::uint32_t text_size = 0;
  std::uint32_t data_size = 0;
  std::uint32_t bss_size = 0;
  std::uint32_t symbol_size = 0;
  std::uint32_t fixup_bytes = 0;
  std::uint32_t file_length = 0;

  friend bool operator==(const TosImageInfo&, const TosImageInfo&) = default;
};

struct RelaxSummary {
  std::uint32_t counts[6] = {};
};

struct LinkOutput {
  std::optional<RelaxSummary> relax_summary;
  std::vector<std::uint8_t> image;
  std::optional<std::string> extern_symbols;
  std::optional<std::string> vice_labels;
  std::optional<std::string> map;
  std::optional<TosImageInfo> tos_info;
  std::vector<LinkDiagnostic> diagnostics;
};

// The name text rule: bytes of a name as text, losslessly. Valid UTF-8 stays
// itself (U+E07F doubled); other bytes from 0x80 up become U+E07F followed
// by U+E000 + the byte. The result is a view of the bytes when nothing
// changes, else a text owned by `object`.
std::string_view name_text(std::span<const std::uint8_t> bytes, LinkObject& object);
// The reverse: the bytes a name text stands for.
std::string name_bytes(std::string_view text);

}  // namespace link_core
