// PC-relative relaxation. Growing a site inserts two bytes into its
// section, which moves everything behind it; that is only safe when every
// reference that crosses the insertion point is a relocation this linker
// can move. So a section grows only when its object promises that all its
// PC-relative references are relocated (objects the toolchain assembles
// itself), and a site is taken only when the decoder reads a branch or a
// (d16,PC) instruction right where the relocation says and no earlier word
// decodes as an instruction whose extension words cover the field (an index
// word 0x6000 or a MOVEM mask 0x003A only look like the forms). Every other
// site keeps its form, and relocation reports it if it does not reach.
#include "relax_link/relax_link.hpp"

#include <algorithm>

#include "680x0/disasm.hpp"
#include "bytes.hpp"
#include "lib/symbols.hpp"

namespace link_core::relax_link {
namespace {

enum class SiteKind : std::uint8_t { PcOperand = 0, ShortBranch = 1, WordBranch = 2 };

struct Site {
  std::size_t reloc;
  std::uint32_t object;
  std::uint16_t section;
  SiteKind kind;
  bool widened = false;
};

constexpr m680x0::Cpu kDecodeCpu = m680x0::Cpu::M68060;

// Addends are 32-bit fields of the object; moving one wraps as the field does.
void move_addend(std::int32_t& addend, std::uint32_t by) {
  addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(addend) + by);
}

bool is_branch(const m680x0::DecodedInstr& d) {
  return d.status == m680x0::kDecoded && !d.mnemonic.empty() && d.mnemonic[0] == 'B' &&
         (d.bytes[0] & 0xF0) == 0x60;
}

std::uint32_t field_bytes(RelocKind k) {
  switch (k) {
    case RelocKind::R68k8:
    case RelocKind::R68kPc8:
      return 1;
    case RelocKind::R68k16:
    case RelocKind::R68kPc16:
    case RelocKind::R68kSub16:
      return 2;
    default:
      return 4;
  }
}

// Bytes of a section that relocations write: they hold addresses, never an
// operation word.
using FieldSet = std::vector<bool>;

FieldSet relocated_bytes(const LinkObject& o, std::uint16_t section) {
  FieldSet bytes(o.sections[section].data.size(), false);
  for (const LinkReloc& r : o.relocs) {
    if (r.section != section) continue;
    for (std::uint32_t i = 0; i < field_bytes(r.kind) && std::uint64_t{r.offset} + i < bytes.size(); ++i) bytes[r.offset + i] = true;
  }
  return bytes;
}

// Whether the instruction read at `start` is the one holding the field at
// f, and no earlier word outside a relocated field starts an instruction
// that covers f.
bool decoder_agrees(ByteView data, const FieldSet& fields, std::uint32_t start, std::uint32_t f, SiteKind kind) {
  auto at = [&](std::uint32_t s) { return m680x0::disasm::decode_instruction(data.subspan(s), s, kDecodeCpu); };
  const m680x0::DecodedInstr d = at(start);
  if (d.status != m680x0::kDecoded || start + d.length <= f) return false;
  if (kind == SiteKind::PcOperand) {
    if (is_branch(d)) return false;
  } else if (!is_branch(d)) {
    return false;
  }
  for (std::uint32_t back = 2; back <= m680x0::kMaxInstrBytes - 2 && back <= start; back += 2) {
    if (fields[start - back] || fields[start - back + 1]) continue;
    const m680x0::DecodedInstr e = at(start - back);
    if (e.status == m680x0::kDecoded && start - back + e.length > f) return false;
  }
  return true;
}

struct State {
  std::deque<LinkObject>& objects;
  SymbolTable& table;
  const layout::DiscardSet* discard;
  const layout::LayoutConfig& config;
  std::vector<Site> sites;
  RelaxOutcome out;
};

bool defined_here(const SymbolTable& table, const LinkObject& o, std::uint32_t oi, const LinkReloc& r,
                  bool unnamed_only) {
  if (r.symbol >= o.symbols.size()) return false;
  const LinkSymbol& s = o.symbols[r.symbol];
  if (s.def != SymbolDef::Section || s.section != r.section || (unnamed_only && !s.name.empty())) return false;
  if (s.binding == Binding::Local) return true;
  // A global or weak name that another definition won lies elsewhere.
  const SymbolEntry* e = table.resolve(s.name);
  return !e || (e->def == SymbolDef::Section && e->object == oi && e->section == s.section);
}

void collect(State& st) {
  for (std::uint32_t oi = 0; oi < st.objects.size(); ++oi) {
    const LinkObject& o = st.objects[oi];
    if (!o.pcrel_relocated) continue;
    boost::unordered_flat_map<std::uint16_t, FieldSet> fields;
    auto fields_of = [&](std::uint16_t section) -> const FieldSet& {
      auto it = fields.find(section);
      if (it == fields.end()) it = fields.emplace(section, relocated_bytes(o, section)).first;
      return it->second;
    };
    for (std::size_t ri = 0; ri < o.relocs.size(); ++ri) {
      const LinkReloc& r = o.relocs[ri];
      if (r.section >= o.sections.size()) continue;
      ByteView data = o.sections[r.section].data;
      const std::uint32_t f = r.offset, L = static_cast<std::uint32_t>(data.size());
      std::optional<SiteKind> kind;
      if (r.kind == RelocKind::R68kPc8 && f >= 1 && f < L && (data[f - 1] >> 4) == 0x6 && (f - 1) % 2 == 0) {
        if (decoder_agrees(data, fields_of(r.section), f - 1, f, SiteKind::ShortBranch)) kind = SiteKind::ShortBranch;
      } else if (r.kind == RelocKind::R68kPc16 && f >= 2 && f < L && L - f >= 2 && f % 2 == 0) {
        const std::uint16_t w = rd16(data, f - 2);
        if (w == 0x6000 || w == 0x6100) {
          if (!defined_here(st.table, o, oi, r, true) && decoder_agrees(data, fields_of(r.section), f - 2, f, SiteKind::WordBranch))
            kind = SiteKind::WordBranch;
        } else if ((w & 0x3F) == 0x3A) {
          if (!defined_here(st.table, o, oi, r, false) && decoder_agrees(data, fields_of(r.section), f - 2, f, SiteKind::PcOperand))
            kind = SiteKind::PcOperand;
        }
      }
      if (!kind) continue;
      st.sites.push_back({ri, oi, r.section, *kind});
      st.out.summary.counts[2 * static_cast<int>(*kind)] += 1;
    }
  }
}

// A pass measures every site against the layout taken at its start; a pass
// that grows nothing has measured against the final layout.
// The index refers to the layout's placements, so the two stay in place.
struct Measure {
  explicit Measure(const State& st)
      : l(layout::layout_image(st.objects, st.discard, st.config, st.out.sizes)),
        index(layout::build_placement_index(l.placements, st.objects.size())) {}
  Measure(const Measure&) = delete;
  Measure& operator=(const Measure&) = delete;
  layout::ImageLayout l;
  layout::PlacementIndex index;
};

std::optional<std::pair<std::int64_t, std::int64_t>> evaluate(State& st, const Measure& m, const Site& s) {
  if (s.widened) return std::nullopt;
  const LinkObject& o = st.objects[s.object];
  const LinkReloc& r = o.relocs[s.reloc];
  const auto* p = layout::find_placement(m.index, s.object, r.section);
  if (!p || r.symbol >= o.symbols.size()) return std::nullopt;
  const std::int64_t P = std::int64_t{m.l.absolute(*p)} + r.offset;
  const auto [S, abs] = layout::symbol_address(o.symbols[r.symbol], st.table, m.l, m.index, s.object);
  (void)abs;
  return std::pair{P, std::int64_t{S} + r.addend};
}

bool fits(const State& st, const Site& s, std::int64_t D) {
  if (st.config.widen_all) return false;
  if (s.kind == SiteKind::ShortBranch) return D >= -128 && D <= 127 && D != 0 && D != -1;
  return D >= -32768 && D <= 32767;
}

void widen(State& st, Site& s) {
  LinkObject& o = st.objects[s.object];
  const layout::SectionKey key{s.object, s.section};
  auto [it, fresh] = st.out.copies.try_emplace(key);
  if (fresh) it->second.assign(o.sections[s.section].data.begin(), o.sections[s.section].data.end());
  std::vector<std::uint8_t>& B = it->second;
  LinkReloc& site = o.relocs[s.reloc];
  const std::uint32_t f = site.offset;
  std::uint32_t I = 0;
  switch (s.kind) {
    case SiteKind::PcOperand: {
      const std::uint16_t w = rd16(B, f - 2);
      I = widen_field(B, f, static_cast<std::uint16_t>((w & 0xFF00) | (w & 0xC0) | 0x39));
      break;
    }
    case SiteKind::ShortBranch:
      B[f] = 0;
      B.insert(B.begin() + f + 1, 2, 0);
      I = f + 1;
      break;
    case SiteKind::WordBranch:
      I = widen_field(B, f, rd16(B, f - 2) == 0x6000 ? 0x4EF9 : 0x4EB9);
      break;
  }
  st.out.sizes[key] = static_cast<std::uint32_t>(B.size());
  st.out.summary.counts[2 * static_cast<int>(s.kind) + 1] += 1;
  for (std::size_t i = 0; i < o.relocs.size(); ++i)
    if (i != s.reloc && o.relocs[i].section == s.section && o.relocs[i].offset >= I) o.relocs[i].offset += 2;
  for (LinkSymbol& sym : o.symbols)
    if (sym.def == SymbolDef::Section && sym.section == s.section && !sym.name.empty() && sym.value >= I) sym.value += 2;
  // A reference through an unnamed section symbol names its target by the
  // addend, which may reach the insertion point from this section or from an
  // earlier piece the section continues.
  auto crosses = [&](const LinkReloc& r, std::int64_t target) {
    if (r.symbol >= o.symbols.size()) return false;
    const LinkSymbol& sym = o.symbols[r.symbol];
    if (sym.def != SymbolDef::Section || !sym.name.empty() || sym.section > s.section) return false;
    std::int64_t before = 0;
    for (std::uint16_t p = sym.section; p < s.section; ++p) {
      if (!o.sections[p + 1].continues) return false;
      auto size = st.out.sizes.find(layout::SectionKey{s.object, p});
      before += size != st.out.sizes.end() ? size->second : o.sections[p].size;
    }
    return target + std::int64_t{sym.value} >= before + I;
  };
  auto target_of = [](const LinkReloc& r) {
    return std::int64_t{r.addend} + (r.kind == RelocKind::R68kPc8 ? 1 : 0);
  };
  for (std::size_t i = 0; i < o.relocs.size(); ++i)
    if (i != s.reloc && crosses(o.relocs[i], target_of(o.relocs[i]))) move_addend(o.relocs[i].addend, 2);
  symbols::shift_section_symbols(st.table, s.object, s.section, I);
  const bool site_crosses = crosses(site, target_of(site));
  switch (s.kind) {
    case SiteKind::ShortBranch:
      site.kind = RelocKind::R68kPc16;
      site.raw_type = 5;
      site.offset = f + 1;
      move_addend(site.addend, 1);
      break;
    case SiteKind::PcOperand:
    case SiteKind::WordBranch:
      site.kind = RelocKind::R68k32;
      site.raw_type = 1;
      break;
  }
  if (site_crosses) move_addend(site.addend, 2);
  s.widened = true;
}

}  // namespace

std::uint32_t widen_field(std::vector<std::uint8_t>& bytes, std::uint32_t offset, std::uint16_t word) {
  wr16(bytes.data() + offset - 2, word);
  bytes.insert(bytes.begin() + offset + 2, 2, 0);
  return offset + 2;
}

std::variant<RelaxOutcome, DidNotConverge> relax_pc_relative(std::deque<LinkObject>& objects, SymbolTable& table,
                                                             const layout::DiscardSet* discard,
                                                             const layout::LayoutConfig& config) {
  State st{objects, table, discard, config, {}, {}};
  collect(st);
  const std::size_t bound = st.sites.size() + 2;
  for (std::size_t pass = 0;; ++pass) {
    if (pass == bound) return DidNotConverge{bound};
    bool grew = false;
    const Measure m(st);
    for (Site& s : st.sites) {
      auto pt = evaluate(st, m, s);
      if (!pt || fits(st, s, pt->second - pt->first)) continue;
      widen(st, s);
      grew = true;
    }
    if (!grew) break;
  }
  return std::move(st.out);
}

}  // namespace link_core::relax_link
