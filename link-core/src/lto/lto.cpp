// Splitting and thunk forwarding. Each global function or datum becomes a
// section of its own, so layout sees the pieces as ordinary sections; but
// code inside a piece may still reach across a cut with a displacement no
// relocation names, or through a section symbol plus an addend, so pieces
// are cut only at even offsets and are always placed together, in order and
// without gaps. A function that is a single jump to another symbol (with no
// offset) hands its name over to that symbol.
#include "lto/lto.hpp"

#include <algorithm>

namespace link_core::lto {
namespace {

// The piece that holds an offset: the last cut not above it, never the
// list's last entry.
std::size_t piece_of(const std::vector<std::uint32_t>& cuts, std::uint32_t offset) {
  auto it = std::upper_bound(cuts.begin(), cuts.end() - 1, offset);
  const std::size_t i = static_cast<std::size_t>(it - cuts.begin());
  return i == 0 ? 0 : std::min(i - 1, cuts.size() - 2);
}

}  // namespace

LinkObject split_sections_at_symbols(LinkObject in) {
  const std::size_t n = in.sections.size();
  std::vector<std::vector<std::uint32_t>> cuts(n, std::vector<std::uint32_t>{0});
  for (const LinkSymbol& s : in.symbols)
    if (s.binding == Binding::Global && s.def == SymbolDef::Section && s.section < n && s.value != 0 &&
        s.value < in.sections[s.section].size && s.value % 2 == 0)
      cuts[s.section].push_back(s.value);
  LinkObject out;
  out.name = in.name;
  out.entry = in.entry;
  out.elf_type = in.elf_type;
  out.pcrel_relocated = in.pcrel_relocated;
  out.owned = std::move(in.owned);
  std::vector<std::size_t> first(n);
  for (std::size_t s = 0; s < n; ++s) {
    auto& c = cuts[s];
    const LinkSection& sec = in.sections[s];
    c.push_back(sec.size);
    std::sort(c.begin(), c.end());
    c.erase(std::unique(c.begin(), c.end()), c.end());
    first[s] = out.sections.size();
    if (c.size() < 3) {
      out.sections.push_back(sec);
      if (c.size() < 2) c.push_back(sec.size);
      continue;
    }
    for (std::size_t k = 0; k + 1 < c.size(); ++k) {
      LinkSection p = sec;
      const std::uint32_t from = c[k], to = c[k + 1];
      if (!sec.data.empty()) {
        const std::size_t lo = std::min<std::size_t>(from, sec.data.size());
        const std::size_t hi = std::min<std::size_t>(to, sec.data.size());
        p.data = sec.data.subspan(lo, hi - lo);
      }
      p.size = to - from;
      p.addr = sec.addr + from;
      p.file_offset = sec.file_offset + from;
      if (k > 0) {
        p.align = 1;
        p.continues = true;
      }
      out.sections.push_back(p);
    }
  }
  out.symbols = std::move(in.symbols);
  for (LinkSymbol& s : out.symbols) {
    if (s.def != SymbolDef::Section || s.section >= n) continue;
    const std::size_t k = piece_of(cuts[s.section], s.value);
    s.value -= cuts[s.section][k];
    s.section = static_cast<std::uint16_t>(first[s.section] + k);
  }
  out.relocs = std::move(in.relocs);
  for (LinkReloc& r : out.relocs) {
    if (r.section >= n) continue;
    const std::size_t k = piece_of(cuts[r.section], r.offset);
    r.offset -= cuts[r.section][k];
    r.section = static_cast<std::uint16_t>(first[r.section] + k);
  }
  return out;
}

void forward_thunks(const std::deque<LinkObject>& objects, SymbolTable& table) {
  std::vector<std::pair<std::string, SymbolEntry>> pairs;
  for (const LinkObject& o : objects) {
    for (std::size_t si = 0; si < o.sections.size(); ++si) {
      const LinkSection& sec = o.sections[si];
      if (sec.size > 10 || sec.data.size() < 2) continue;
      const LinkReloc* only = nullptr;
      int count = 0;
      for (const LinkReloc& r : o.relocs)
        if (r.section == si) {
          only = &r;
          ++count;
        }
      if (count != 1 || only->offset != 2 || only->addend != 0) continue;
      const bool jmp = sec.data[0] == 0x4E && sec.data[1] == 0xF9 && only->kind == RelocKind::R68k32;
      const bool bra = sec.data[0] == 0x60 && sec.data[1] == 0x00 && only->kind == RelocKind::R68kPc16;
      if (!jmp && !bra) continue;
      const bool referenced = std::any_of(o.relocs.begin(), o.relocs.end(), [&](const LinkReloc& r) {
        return r.section != si && r.symbol < o.symbols.size() && o.symbols[r.symbol].def == SymbolDef::Section &&
               o.symbols[r.symbol].section == si;
      });
      if (referenced) continue;
      const LinkSymbol* thunk = nullptr;
      for (const LinkSymbol& s : o.symbols)
        if (s.binding == Binding::Global && s.def == SymbolDef::Section && s.section == si && s.value == 0) {
          thunk = &s;
          break;
        }
      if (!thunk || only->symbol >= o.symbols.size()) continue;
      const LinkSymbol& target = o.symbols[only->symbol];
      const bool usable = target.def == SymbolDef::Undefined || target.def == SymbolDef::Common ||
                          (target.def == SymbolDef::Section && target.binding == Binding::Global);
      if (!usable || target.name == thunk->name) continue;
      const SymbolEntry* e = table.resolve(target.name);
      if (!e || e->def == SymbolDef::Absolute || e->def == SymbolDef::AbsoluteObject) continue;
      pairs.emplace_back(std::string(thunk->name), *e);
    }
  }
  for (auto& [name, entry] : pairs) {
    auto it = table.globals.find(name);
    if (it != table.globals.end()) it->second = entry;
  }
}

}  // namespace link_core::lto
