// String literals and global data as assembly text.
//
// Literals without an embedded zero go to mergeable string sections, where
// equal literals are written once and a literal that is the tail of a longer
// one becomes a label inside it; literals with a zero element cannot be
// merged by the linker and are written one by one. Globals go to DATA, BSS,
// the small-data sections or a section of their own; an initialiser with
// relocations becomes byte lines with a long word per relocation, its
// addend taken from the initialiser's bytes.
#include "backend/codegen/data_sections.hpp"

#include "backend/sda_globals/sda_globals.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>

namespace cc_core::codegen {
namespace {

using Elements = std::vector<std::uint32_t>;

std::uint32_t width_of(const StringLiteral& s) { return s.width == 2 || s.width == 4 ? s.width : 1; }

// The literal's elements; a short last group reads as 0.
Elements elements_of(const StringLiteral& s) {
  std::uint32_t w = width_of(s);
  Elements out;
  for (std::size_t i = 0; i < s.bytes.size(); i += w) {
    if (i + w > s.bytes.size()) {
      out.push_back(0);
      break;
    }
    std::uint32_t v = 0;
    for (std::uint32_t k = 0; k < w; ++k) v = v << 8 | s.bytes[i + k];
    out.push_back(v);
  }
  return out;
}

bool has_zero(const StringLiteral& s) {
  std::uint32_t w = width_of(s);
  for (std::size_t i = 0; i + w <= s.bytes.size(); i += w) {
    bool zero = true;
    for (std::uint32_t k = 0; k < w; ++k) zero = zero && s.bytes[i + k] == 0;
    if (zero) return true;
  }
  return false;
}

const char* dc_of(std::uint32_t w) { return w == 1 ? "dc.b" : w == 2 ? "dc.w" : "dc.l"; }

void data_line(std::string& out, std::uint32_t w, const Elements& e, std::size_t from, std::size_t to,
               bool terminate) {
  out += "    ";
  out += dc_of(w);
  out += ' ';
  bool first = true;
  for (std::size_t i = from; i < to; ++i) {
    if (!first) out += ',';
    first = false;
    fmt::format_to(std::back_inserter(out), "{}", e[i]);
  }
  if (terminate) out += first ? "0" : ",0";
  out += '\n';
}

struct Placement {
  std::size_t offset;
  std::vector<std::string> names;
};
struct Merged {
  Elements elems;
  std::vector<Placement> places;
};

void emit_mergeable(std::string& out, const std::vector<const StringLiteral*>& list, std::uint32_t w) {
  if (list.empty()) return;
  if (w == 1) out += "\n    .section .rodata.str1.1,\"aMS\",@progbits,1\n\n";
  if (w == 2) out += "\n    .section .rodata.str2.2,\"aMS\",@progbits,2\n    even\n\n";
  if (w == 4) out += "\n    .section .rodata.str4.4,\"aMS\",@progbits,4\n    even\n\n";
  struct Group {
    Elements elems;
    std::vector<std::string> names;
  };
  std::vector<Group> groups;
  for (const StringLiteral* s : list) {
    Elements e = elements_of(*s);
    auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.elems == e; });
    if (it == groups.end()) groups.push_back({std::move(e), {s->name}});
    else it->names.push_back(s->name);
  }
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    if (a.elems.size() != b.elems.size()) return a.elems.size() > b.elems.size();
    return a.elems < b.elems;
  });
  std::vector<Merged> merged;
  for (Group& g : groups) {
    auto host = std::find_if(merged.begin(), merged.end(), [&](const Merged& m) {
      return m.elems.size() >= g.elems.size() &&
             std::equal(g.elems.begin(), g.elems.end(), m.elems.end() - static_cast<std::ptrdiff_t>(g.elems.size()));
    });
    if (host == merged.end()) {
      merged.push_back({g.elems, {{0, g.names}}});
      continue;
    }
    std::size_t off = host->elems.size() - g.elems.size();
    auto p = std::find_if(host->places.begin(), host->places.end(), [&](const Placement& x) { return x.offset == off; });
    if (p == host->places.end()) host->places.push_back({off, g.names});
    else p->names.insert(p->names.end(), g.names.begin(), g.names.end());
  }
  for (Merged& m : merged) {
    std::stable_sort(m.places.begin(), m.places.end(),
                     [](const Placement& a, const Placement& b) { return a.offset < b.offset; });
    std::size_t p = 0;
    for (const Placement& pl : m.places) {
      if (pl.offset > p) {
        data_line(out, w, m.elems, p, pl.offset, false);
        p = pl.offset;
      }
      for (const std::string& n : pl.names) out += n + ":\n";
    }
    data_line(out, w, m.elems, p, m.elems.size(), true);
  }
  out += "\n";
}

void visibility_line(std::string& out, const IrGlobal& g, const std::string& sym) {
  if (g.weak) out += "    weak " + sym + "\n";
  else if (g.external) out += "    xdef " + sym + "\n";
}

}  // namespace

void emit_string_sections(std::string& out, const IrModule& m) {
  std::vector<const StringLiteral*> merge[3], plain[3];
  for (const StringLiteral& s : m.strings) {
    std::uint32_t w = width_of(s);
    int k = w == 1 ? 0 : w == 2 ? 1 : 2;
    (has_zero(s) ? plain : merge)[k].push_back(&s);
  }
  emit_mergeable(out, merge[0], 1);
  emit_mergeable(out, merge[1], 2);
  emit_mergeable(out, merge[2], 4);
  if (plain[0].empty() && plain[1].empty() && plain[2].empty()) return;
  out += "\n    .section .rodata,\"a\",@progbits\n\n";
  for (int k = 0; k < 3; ++k) {
    std::uint32_t w = k == 0 ? 1 : k == 1 ? 2 : 4;
    for (const StringLiteral* s : plain[k]) {
      if (w != 1) out += "    even\n";
      out += s->name + ":\n";
      Elements e = elements_of(*s);
      data_line(out, w, e, 0, e.size(), true);
    }
  }
  out += "\n";
}

void emit_alignment(std::string& out, std::uint32_t size, std::uint32_t align) {
  auto log2 = [](std::uint32_t a) { return std::countr_zero(a); };
  if (size < 2) {
    align = std::max<std::uint32_t>(align, 1);
    if (align > 2) out += fmt::format("    align {}\n", log2(align));
    else if (align == 2) out += "    even\n";
    return;
  }
  if (align < 3) out += "    even\n";
  else out += fmt::format("    align {}\n", log2(align));
}

void emit_initialiser(std::string& out, const IrGlobal& g, const SymbolContext& ctx) {
  const std::vector<std::uint8_t>& b = *g.init;
  std::size_t len = b.size(), p = 0;
  // Each line is put together in a buffer and appended once: an
  // initialiser of megabytes is written without a call per byte.
  auto bytes = [&](std::size_t to) {
    while (p < to) {
      std::size_t end = std::min(to, p + 16);
      char line[8 + 16 * 4 + 1] = "    dc.b";
      std::size_t n = 8;
      for (std::size_t i = p; i < end; ++i) {
        line[n++] = i != p ? ',' : ' ';
        const unsigned v = b[i];
        if (v >= 100) line[n++] = static_cast<char>('0' + v / 100);
        if (v >= 10) line[n++] = static_cast<char>('0' + v / 10 % 10);
        line[n++] = static_cast<char>('0' + v % 10);
      }
      line[n++] = '\n';
      out.append(line, n);
      p = end;
    }
  };
  for (const GlobalReloc& r : g.relocs) {
    if (p >= len) return;
    if (r.offset < p) continue;
    if (r.offset > p) {
      bytes(std::min<std::size_t>(r.offset, len));
      if (p >= len) return;
    }
    std::uint32_t addend = 0;
    if (p + 4 <= len) addend = std::uint32_t{b[p]} << 24 | std::uint32_t{b[p + 1]} << 16 | std::uint32_t{b[p + 2]} << 8 | b[p + 3];
    std::string target = symbol_of(ctx, r.symbol);
    if (addend != 0) out += fmt::format("    dc.l {}+{}\n", target, addend);
    else out += fmt::format("    dc.l {}\n", target);
    p += 4;
  }
  bytes(len);
}

void emit_global_sections(std::string& out, const IrModule& m, const SymbolContext& ctx,
                          const HashSet<std::string>& small_data) {
  std::vector<const IrGlobal*> sectioned, data, sdata, bss, sbss;
  for (const IrGlobal& g : m.globals) {
    if (g.section) {
      sectioned.push_back(&g);
      continue;
    }
    bool small = is_known_symbol(small_data, ctx, g.name);
    if (g.init) (small ? sdata : data).push_back(&g);
    else (small ? sbss : bss).push_back(&g);
  }
  auto one = [&](const IrGlobal& g) {
    std::string sym = symbol_of(ctx, g.name);
    visibility_line(out, g, sym);
    emit_alignment(out, g.size, g.align);
    out += sym + ":\n";
    if (g.init) emit_initialiser(out, g, ctx);
    else out += fmt::format("    ds.b {}\n", g.size);
  };
  auto list = [&](const std::vector<const IrGlobal*>& l, const char* head) {
    if (l.empty()) return;
    out += head;
    for (const IrGlobal* g : l) one(*g);
    out += "\n";
  };
  list(data, "\n    DATA\n\n");
  list(sdata, "\n    SECTION .sdata,DATA\n\n");
  list(bss, "\n    BSS\n\n");
  list(sbss, "\n    SECTION .sbss,BSS\n\n");
  // A section is opened with one type: it holds bytes when any object in
  // it has an initializer, and the others are zeros there.
  HashSet<std::string> with_bytes;
  for (const IrGlobal* g : sectioned)
    if (g->init) with_bytes.insert(*g->section);
  for (const IrGlobal* g : sectioned) {
    out += fmt::format("\n    .section {},\"aw\",{}\n\n", *g->section,
                       with_bytes.contains(*g->section) ? "@progbits" : "@nobits");
    one(*g);
    out += "\n";
  }
}

bool rewrite_small_data_operands(std::vector<machine::MiInstr>& list, const HashSet<std::string>& small_data,
                                 std::uint8_t an) {
  if (small_data.empty()) return false;
  bool changed = false;
  auto rewrite = [&](std::optional<m680x0::Operand>& o) {
    auto* sym = o ? std::get_if<m680x0::ea::Sym>(&*o) : nullptr;
    if (!sym || !small_data.contains(sym->name)) return;
    o = m680x0::ea::SymBase{sym->name, sym->disp, an};
    changed = true;
  };
  for (machine::MiInstr& mi : list) {
    rewrite(mi.src);
    rewrite(mi.dst);
  }
  return changed;
}

bool inline_asm_names_a6(const std::vector<machine::MiInstr>& list) {
  // The lines between the markers, as text whether or not they were read
  // back into instructions.
  std::vector<std::string> texts;
  bool inside = false;
  for (const machine::MiInstr& mi : list) {
    std::string_view marker = mi.raw && !mi.label ? std::string_view(*mi.raw) : std::string_view();
    if (marker.find(">>>kz-inline-asm") != std::string_view::npos) inside = true;
    else if (marker.find("<<<kz-inline-asm") != std::string_view::npos) inside = false;
    else if (inside) texts.push_back(machine::vasm_text(mi));
  }
  return sda_globals::lines_mention_a6(std::vector<std::string_view>(texts.begin(), texts.end()));
}

}  // namespace cc_core::codegen
