// The options of one link.
//
// The compilation driver and the build driver fill this record and lend it
// to the linker, which reads it and keeps nothing of it after the link. The
// record owns its strings and lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace link_core {

// One symbol a linker script assigns (PROVIDE), with its evaluated value.
struct ScriptSymbol {
  std::string name;
  std::uint32_t value = 0;

  friend bool operator==(const ScriptSymbol&, const ScriptSymbol&) = default;
};

enum class StripMode : std::uint8_t { None = 0, Debug = 1, All = 2 };
enum class SectionGc : std::uint8_t { Off = 0, Unreached = 1, UnreachedEmpty = 2 };
// The symbol table written into a TOS program.
enum class SymbolFormat : std::uint8_t { Dri = 0, Gst = 1, Extern = 2, None = 3 };

struct LinkOptions {
  std::optional<std::size_t> gst_name_limit;   // longest name in a GST table
  std::vector<std::string> keep_symbols;       // kept whatever stripping says
  std::vector<std::string> undefined_symbols;  // count as referenced
  std::vector<ScriptSymbol> script_symbols;    // PROVIDE of the linker script
  std::optional<std::string> entry;            // entry symbol
  std::optional<std::uint32_t> data_address;   // fixed .data address
  std::optional<std::uint32_t> bss_address;    // fixed .bss address
  std::uint32_t section_align = 2;             // least alignment of a section
  std::uint32_t program_flags = 0;             // GEMDOS program flags
  std::uint32_t text_address = 0;              // .text address
  bool elf_output = false;                     // relocatable ELF32 instead of TOS
  bool globals_only = false;                   // symbol outputs keep globals only
  bool no_dot_l_names = false;                 // drop ".L" names
  bool constructors = true;                    // constructor and destructor tables
  bool allow_undefined = false;                // skip the undefined-symbol check
  bool emit_map = false;                       // produce the link map
  bool lto = false;                            // split sections at symbols
  bool vice_labels = false;                    // produce VICE labels
  bool local_labels = false;                   // include section-local labels
  bool cut_static_suffix = false;              // DRI: cut local names at " ."
  bool no_linker_symbols = false;              // no __etext, __text, ...
  bool bss_align_2 = false;                    // 2-byte instead of 4-byte sections
  bool absolute_as_equated = false;            // absolute symbols typed as equated
  bool absflag_without_fixups = false;         // absflag set when there are no fixups
  bool symtab_in_definition_order = false;     // symbol table not sorted
  bool provenance_tag = true;                  // provenance preamble in the text
  bool relax_pcrel = false;                    // PC-relative relaxation
  bool small_data = false;                     // small-data base addressing
  bool widen_all = false;                      // relaxation widens every site
  StripMode strip = StripMode::None;
  SectionGc section_gc = SectionGc::Off;
  SymbolFormat symbol_format = SymbolFormat::Gst;

  friend bool operator==(const LinkOptions&, const LinkOptions&) = default;
};

}  // namespace link_core
