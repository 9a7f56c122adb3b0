// The linked ELF32 output: the whole link as one relocatable file, so that
// it can be linked again. Nothing is patched; every input relocation is
// carried over, rebased onto the merged text and data. Commons stay
// commons (SHN_COMMON with their largest size and alignment), so a later
// link still allocates them once.
#include "output/elf_output.hpp"

#include <algorithm>

#include "bytes.hpp"

namespace link_core::output::elf {
namespace {

using layout::SectionClass;

// Returns the offset at which the name starts. An empty name gives 0, which is an empty string
// only because the callers start each table with a zero byte.
std::uint32_t push_name(std::vector<std::uint8_t>& table, std::string_view name) {
  if (name.empty()) return 0;
  const auto at = static_cast<std::uint32_t>(table.size());
  const std::string bytes = name_bytes(name);
  table.insert(table.end(), bytes.begin(), bytes.end());
  table.push_back(0);
  return at;
}

// One relocation entry, 12 bytes in the file. info packs the symbol index above the low eight
// bits, which hold the type.
struct Rela {
  std::uint32_t offset, info;
  std::int32_t addend;
};

}  // namespace

// Works in dependent steps: symbols are numbered first, relocations then refer to those numbers,
// and only when all the tables are complete can the file offsets be worked out and the bytes
// written. Placement addresses are used as offsets within the merged section.
std::vector<std::uint8_t> write_linked_elf(const std::deque<LinkObject>& objects, const layout::ImageLayout& l,
                                           const SymbolTable& table, const layout::PlacementIndex& index,
                                           const std::vector<std::uint8_t>& text,
                                           const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> strtab(1, 0), shstrtab(1, 0), symtab(64, 0);
  boost::unordered_flat_map<std::string_view, std::uint32_t> symbol_index;
  auto push_symbol = [&](std::uint32_t name, std::uint32_t value, std::uint32_t size, std::uint8_t info,
                         std::uint16_t shndx) {
    put32(symtab, name);
    put32(symtab, value);
    put32(symtab, size);
    symtab.push_back(info);
    symtab.push_back(0);
    put16(symtab, shndx);
  };
  symtab.clear();
  // ELF reserves symbol 0 as the null entry. Relocations that need no symbol refer to it.
  push_symbol(0, 0, 0, 0, 0);
  // The section symbols get the same numbers as their section headers, 1 to 3, which the
  // relocation code below relies on. Being local, they must come before the global and weak
  // symbols.
  for (std::uint16_t s = 1; s <= 3; ++s) push_symbol(push_name(strtab, s == 1 ? ".text" : s == 2 ? ".data" : ".bss"), 0, 0, 3, s);
  std::uint32_t next = 4;

  std::vector<std::pair<std::string_view, const SymbolEntry*>> defined;
  for (const auto& [n, e] : table.globals) defined.push_back({n, &e});
  for (const auto& [n, e] : table.weak) defined.push_back({n, &e});
  // Sorting by name keeps the output independent of hash table order.
  std::sort(defined.begin(), defined.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [name, e] : defined) {
    const std::uint8_t type = e->def == SymbolDef::AbsoluteObject ? 1 : 0;
    // The binding's enum value goes straight into the high four bits, so it has to agree with
    // ELF's numbering. Type 1 marks a data object.
    const auto info = static_cast<std::uint8_t>(static_cast<int>(e->binding) * 16 + type);
    std::uint32_t value = e->value, size = 0;
    // SHN_ABS, kept by absolute symbols.
    std::uint16_t shndx = 0xFFF1;
    if (e->def == SymbolDef::Section) {
      if (const auto* p = layout::find_placement(index, e->object, e->section)) {
        // Depends on the classes being numbered text, data, bss from 0, in the order of the
        // section headers.
        shndx = static_cast<std::uint16_t>(static_cast<int>(p->cls) + 1);
        value = p->address + e->value;
      }
    } else if (e->def == SymbolDef::Common) {
      shndx = 0xFFF2;
      // For a common symbol, ELF keeps the alignment in the value field, so it is raised to at
      // least 1.
      auto it = table.common_extent.find(std::string(name));
      if (it != table.common_extent.end()) {
        size = it->second.first;
        value = std::max<std::uint32_t>(it->second.second, 1);
      }
    }
    push_symbol(push_name(strtab, name), value, size, info, shndx);
    // next++ runs even if the name is already present, so the counter stays in step with the
    // entries pushed and the first entry for a name is the one used.
    symbol_index.emplace(name, next++);
  }
  std::vector<std::string_view> undefined(table.undefined.begin(), table.undefined.end());
  std::sort(undefined.begin(), undefined.end());
  for (auto name : undefined) {
    // A name that already has an entry must not get a second, undefined one. 0x10 is a global
    // symbol without a type, and section 0 marks it undefined.
    if (symbol_index.contains(name)) continue;
    push_symbol(push_name(strtab, name), 0, 0, 0x10, 0);
    symbol_index.emplace(name, next++);
  }

  std::vector<Rela> rela_text, rela_data;
  for (std::uint32_t oi = 0; oi < objects.size(); ++oi) {
    const LinkObject& o = objects[oi];
    for (const LinkReloc& r : o.relocs) {
      const auto* p = layout::find_placement(index, oi, r.section);
      // Sections without a placement have no bytes in the output, and bss has none in the file, so
      // their relocations are dropped.
      if (!p || r.symbol >= o.symbols.size() || p->cls == SectionClass::Bss) continue;
      const LinkSymbol& s = o.symbols[r.symbol];
      std::uint32_t sym = 0;
      std::int64_t addend = r.addend;
      const bool by_name = s.def == SymbolDef::Section && s.binding != Binding::Local && !s.name.empty() &&
                           symbol_index.contains(s.name);
      if (by_name) {
        // A global or weak name stays a reference to whichever definition
        // won it, so a later link binds it the same way.
        sym = symbol_index.find(s.name)->second;
      } else if (s.def == SymbolDef::Absolute || s.def == SymbolDef::AbsoluteObject) {
        // The symbol stays 0, so the addend carries the whole address.
        addend += s.value;
      } else if (s.def == SymbolDef::Section) {
        // Rebased onto the merged section's symbol: offset 0x10 in a piece placed at 0x200 of
        // data, with addend 4, becomes symbol 2 with addend 0x214.
        if (const auto* sp = layout::find_placement(index, oi, s.section)) {
          sym = static_cast<std::uint32_t>(sp->cls) + 1;
          addend += std::int64_t{sp->address} + s.value;
        }
      } else if (!s.name.empty()) {
        auto it = symbol_index.find(s.name);
        if (it != symbol_index.end()) sym = it->second;
      }
      const auto kind = static_cast<std::uint8_t>(r.kind);
      // Kinds up to 6 and 0x80 are written as their own number; any other falls back to the raw
      // type stored with the relocation.
      const std::uint8_t type = kind <= 6 || kind == 0x80 ? kind : r.raw_type;
      Rela e{r.offset + p->address, sym * 256 + type, static_cast<std::int32_t>(addend)};
      (p->cls == SectionClass::Text ? rela_text : rela_data).push_back(e);
    }
  }
  auto by_offset = [](const Rela& a, const Rela& b) { return a.offset < b.offset; };
  // The stable sort keeps relocations at the same offset in their input order.
  std::stable_sort(rela_text.begin(), rela_text.end(), by_offset);
  std::stable_sort(rela_data.begin(), rela_data.end(), by_offset);

  static constexpr const char* kNames[] = {".text", ".data", ".bss", ".rela.text", ".rela.data",
                                           ".symtab", ".strtab", ".shstrtab"};
  // Entry 0 stays 0 for the null header, so kNames must follow the order of the headers array,
  // shifted by one.
  std::uint32_t name_at[9] = {};
  for (int i = 0; i < 8; ++i) name_at[i + 1] = push_name(shstrtab, kNames[i]);

  const std::uint32_t T = l.text_size, D = l.data_size;
  // The parts follow each other without gaps after the 52-byte ELF header. Only the section header
  // table is rounded up to a multiple of four.
  const std::uint32_t text_at = 52, data_at = text_at + T, rt_at = data_at + D;
  const auto rt_size = static_cast<std::uint32_t>(12 * rela_text.size());
  const std::uint32_t rd_at = rt_at + rt_size;
  const auto rd_size = static_cast<std::uint32_t>(12 * rela_data.size());
  const std::uint32_t sym_at = rd_at + rd_size;
  const auto sym_size = static_cast<std::uint32_t>(symtab.size());
  const std::uint32_t str_at = sym_at + sym_size;
  const std::uint32_t shstr_at = str_at + static_cast<std::uint32_t>(strtab.size());
  const std::uint32_t sh_at = (shstr_at + static_cast<std::uint32_t>(shstrtab.size()) + 3) & ~3u;

  // Starting from zeros means that fields not written below, such as section addresses and the
  // program header offset, are already 0.
  std::vector<std::uint8_t> out(sh_at + 9 * 40, 0);
  std::uint8_t* h = out.data();
  // The magic number, then 32-bit class, big-endian data and version 1. The next fields give a
  // relocatable file (1) for the 68000 family (4).
  h[0] = 0x7F, h[1] = 'E', h[2] = 'L', h[3] = 'F', h[4] = 1, h[5] = 2, h[6] = 1;
  wr16(h + 16, 1);
  wr16(h + 18, 4);
  wr32(h + 20, 1);
  wr32(h + 32, sh_at);
  wr16(h + 40, 52);
  wr16(h + 42, 32);
  wr16(h + 46, 40);
  // The header count, then the index of .shstrtab. Both must change along with the headers array.
  wr16(h + 48, 9);
  wr16(h + 50, 8);
  // If the buffer is shorter than the layout's size, the remainder stays zero.
  std::copy_n(text.begin(), std::min<std::size_t>(T, text.size()), out.begin() + text_at);
  std::copy_n(data.begin(), std::min<std::size_t>(D, data.size()), out.begin() + data_at);
  auto put_relas = [&](const std::vector<Rela>& v, std::uint32_t at) {
    for (const Rela& r : v) {
      wr32(&out[at], r.offset);
      wr32(&out[at + 4], r.info);
      wr32(&out[at + 8], static_cast<std::uint32_t>(r.addend));
      at += 12;
    }
  };
  put_relas(rela_text, rt_at);
  put_relas(rela_data, rd_at);
  std::copy(symtab.begin(), symtab.end(), out.begin() + sym_at);
  std::copy(strtab.begin(), strtab.end(), out.begin() + str_at);
  std::copy(shstrtab.begin(), shstrtab.end(), out.begin() + shstr_at);
  struct Header {
    std::uint32_t type, flags, offset, size, link, info, align, entsize;
  };
  // Columns 5 and 6 are indexes into this same array: each relocation section links to the symbol
  // table (6) and names the section it applies to, and the symbol table links to its strings (7).
  // Its info value, 4, is the first symbol that is not local. The bss entry has a size but takes
  // no file space.
  const Header headers[9] = {
      {0, 0, 0, 0, 0, 0, 0, 0},
      {1, 6, text_at, T, 0, 0, 4, 0},
      {1, 3, data_at, D, 0, 0, 4, 0},
      {8, 3, 0, l.bss_size, 0, 0, 4, 0},
      {4, 0, rt_at, rt_size, 6, 1, 4, 12},
      {4, 0, rd_at, rd_size, 6, 2, 4, 12},
      {2, 0, sym_at, sym_size, 7, 4, 4, 16},
      {3, 0, str_at, static_cast<std::uint32_t>(strtab.size()), 0, 0, 1, 0},
      {3, 0, shstr_at, static_cast<std::uint32_t>(shstrtab.size()), 0, 0, 1, 0},
  };
  for (int i = 0; i < 9; ++i) {
    std::uint8_t* s = &out[sh_at + 40 * i];
    const Header& x = headers[i];
    wr32(s, name_at[i]);
    wr32(s + 4, x.type);
    wr32(s + 8, x.flags);
    wr32(s + 16, x.offset);
    wr32(s + 20, x.size);
    wr32(s + 24, x.link);
    wr32(s + 28, x.info);
    wr32(s + 32, x.align);
    wr32(s + 36, x.entsize);
  }
  return out;
}

}  // namespace link_core::output::elf
