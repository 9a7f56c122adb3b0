// The DWARF 4 ".debug_line" section of an ELF object, made once from the
// line rows that the LOC statements of the final pass left and the file
// names of the FILE statements.
//
// Every change of section closes the running sequence (with an advance to
// the end of that section) and opens a new one whose start address is a
// relocation against the section, so a linker places the rows wherever
// the section lands. Addresses advance in units of two bytes, the
// shortest 680x0 instruction.
#include <algorithm>

#include "asm-core/listing.hpp"
#include "asm-core/pass_state.hpp"

namespace asm_core::encoder {
namespace {

constexpr std::int32_t kLineBase = -5;
constexpr std::uint32_t kLineRange = 14;
constexpr std::uint32_t kOpcodeBase = 13;

void put_uleb(std::vector<std::uint8_t>& out, std::uint64_t v) {
  do {
    std::uint8_t b = v & 0x7F;
    v >>= 7;
    if (v != 0) b |= 0x80;
    out.push_back(b);
  } while (v != 0);
}

void put_sleb(std::vector<std::uint8_t>& out, std::int64_t v) {
  for (;;) {
    const std::uint8_t b = v & 0x7F;
    v >>= 7;  // arithmetic: the sign stays
    const bool done = (v == 0 && (b & 0x40) == 0) || (v == -1 && (b & 0x40) != 0);
    out.push_back(done ? b : static_cast<std::uint8_t>(b | 0x80));
    if (done) return;
  }
}

void put_be32_at(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 24);
  out[at + 1] = static_cast<std::uint8_t>(v >> 16);
  out[at + 2] = static_cast<std::uint8_t>(v >> 8);
  out[at + 3] = static_cast<std::uint8_t>(v);
}

void put_file_name(std::vector<std::uint8_t>& out, std::string_view name) {
  for (char c : name) out.push_back(static_cast<std::uint8_t>(c == '\\' ? '/' : c));
  out.push_back(0);
  out.push_back(0);  // directory index
  out.push_back(0);  // modification time
  out.push_back(0);  // length
}

const AsmSection& standard_section(const SectionSet& set, std::uint8_t key) {
  return key == 0 ? set.text : key == 1 ? set.data : set.bss;
}

SymbolSection section_word(std::uint8_t key) {
  return key == 0 ? SymbolSection::text() : key == 1 ? SymbolSection::data() : SymbolSection::bss();
}

}  // namespace

void emit_debug_line(PassState& state) {
  SectionSet& set = state.sections;
  if (!state.settings.elf_output[0] || state.line_rows.empty()) return;
  // A line table written by hand wins; an empty section of that name is
  // only an anchor (a label for the compile unit's reference) and gets the
  // rows.
  if (std::any_of(set.extras.begin(), set.extras.end(),
                  [](const NamedSection& e) { return e.name == ".debug_line" && !e.section.bytes.empty(); }))
    return;

  std::vector<std::uint8_t> out = {
      0,          0,          0, 0, 0, 4, 0, 0, 0, 0, 2, 1, 1, static_cast<std::uint8_t>(kLineBase),
      kLineRange, kOpcodeBase};
  for (std::uint8_t n : {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1}) out.push_back(n);
  out.push_back(0);  // no include directories
  if (state.file_table.empty()) {
    put_file_name(out, state.inputs.current_file_name);
  } else {
    for (const auto& [number, name] : state.file_table) put_file_name(out, name);
  }
  out.push_back(0);
  put_be32_at(out, 6, static_cast<std::uint32_t>(out.size() - 10));

  std::vector<AsmReloc> relocs;
  std::optional<std::uint8_t> current;
  std::uint32_t file = 1, column = 0, line = 1, address = 0;
  bool first_of_sequence = true;
  auto close_sequence = [&] {
    const std::uint32_t length = standard_section(set, *current).size();
    if (length >= address && length - address >= 2) {
      out.push_back(2);
      put_uleb(out, (length - address) / 2);
    }
    out.insert(out.end(), {0, 1, 1});
  };
  for (const LineRow& row : state.line_rows) {
    const std::uint8_t key = row.section > 2 ? 2 : row.section;
    if (!current || *current != key) {
      if (current) close_sequence();
      out.insert(out.end(), {0, 5, 2});
      AsmReloc r;
      r.target = section_word(key);
      r.offset = static_cast<std::uint32_t>(out.size());
      relocs.push_back(std::move(r));
      out.insert(out.end(), {0, 0, 0, 0});
      current = key;
      file = 1;
      column = 0;
      line = 1;
      address = 0;
      first_of_sequence = true;
    }
    const std::uint32_t previous = first_of_sequence ? 0 : address;
    first_of_sequence = false;
    if (row.file != file) {
      out.push_back(4);
      put_uleb(out, row.file);
      file = row.file;
    }
    if (row.column != column) {
      out.push_back(5);
      put_uleb(out, row.column);
      column = row.column;
    }
    const auto row_address = static_cast<std::uint32_t>(row.offset);
    const std::int64_t d = static_cast<std::int64_t>(row.line) - line;
    const std::uint64_t a = row_address < previous ? 0 : (row_address - previous) / 2;
    const std::int64_t adjusted = d - kLineBase;
    if (adjusted >= 0 && adjusted < kLineRange &&
        static_cast<std::uint64_t>(adjusted) + kLineRange * a < 256 - kOpcodeBase) {
      out.push_back(static_cast<std::uint8_t>(adjusted + kLineRange * a + kOpcodeBase));
    } else {
      if (d != 0) {
        out.push_back(3);
        put_sleb(out, d);
      }
      if (a != 0) {
        out.push_back(2);
        put_uleb(out, a);
      }
      out.push_back(1);
    }
    line = row.line;
    // The decoder's address: odd offsets (data rows) round down to a unit.
    if (a != 0) address = previous + static_cast<std::uint32_t>(2 * a);
  }
  close_sequence();
  put_be32_at(out, 0, static_cast<std::uint32_t>(out.size() - 4));

  const auto made = section::get_or_create_extra(set, ".debug_line", 1, 0, 0, 0, 0);
  if (made.index >= set.extras.size()) return;  // no room for another named section
  AsmSection& s = set.extras[made.index].section;
  s.bytes = std::move(out);
  s.relocs = std::move(relocs);
}

}  // namespace asm_core::encoder
