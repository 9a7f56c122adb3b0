// Symbol outputs. Every output sorts what it takes from the symbol maps, so
// no hash order reaches a file. Absolute symbols carry the equated type word
// in the TOS table: a debugger relocates text-typed entries by the load
// address, which would move a constant.
#include "output/symtab.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "bytes.hpp"

namespace link_core::output::symtab {
namespace {

// Resolves each symbol to an address and a class, then renders the pair as a TOS table record, an
// extern line, a VICE label or a map row. symbol_section_class does the resolving for all four
// outputs, and its class indexes the arrays below, so the numbering, the arrays and the tests on
// cls have to change together. Global and weak names usually arrive through sorted_definitions and
// locals through collect_local_labels, while the definition-order table walks the definitions
// directly. The helpers hold views and pointers into the symbol table, which must stay unchanged
// while an output is built.
constexpr std::uint16_t kDefined = 0x8000, kEquated = 0x4000, kGlobal = 0x2000;
constexpr std::uint16_t kClassWord[3] = {0x0200, 0x0400, 0x0100};
constexpr char kLetters[5] = {'T', 'D', 'B', 'A', 'A'};
constexpr char kVice[5] = {'C', 'D', 'B', 'A', 'A'};

// Class 3 is equated whatever the option says. Class 4 loses its class bits when the option is
// set, so a non-global one is then written as plain 0x8000.
std::uint16_t class_word(int cls, bool equated_option) {
  if (cls < 3) return kClassWord[cls];
  if (cls == 4 && equated_option) return 0;
  return kEquated;
}

struct Named {
  std::string_view name;
  const SymbolEntry* entry;
};

// The entry pointers refer to the map values themselves, so inserting into or erasing from the
// table would leave them dangling.
std::vector<Named> sorted_definitions(const SymbolTable& t) {
  std::vector<Named> all;
  all.reserve(t.globals.size() + t.weak.size());
  for (const auto& [n, e] : t.globals) all.push_back({n, &e});
  for (const auto& [n, e] : t.weak) all.push_back({n, &e});
  std::sort(all.begin(), all.end(), [](const Named& a, const Named& b) { return a.name < b.name; });
  return all;
}

// The order of tests is the precedence: a name listed in keep_symbols survives even
// StripMode::All. Under globals_only a weak symbol goes too, since only Binding::Global passes.
bool keep(std::string_view name, const SymbolEntry& e, const LinkOptions& o) {
  if (std::find(o.keep_symbols.begin(), o.keep_symbols.end(), name) != o.keep_symbols.end()) return true;
  if (o.strip == StripMode::All) return false;
  if (o.globals_only && e.binding != Binding::Global) return false;
  if (o.no_dot_l_names && name.size() >= 2 && name.starts_with(".L")) return false;
  return true;
}

// Lower case marks anything that is not global, weak symbols included: a text symbol gives T when
// global and t otherwise.
char letter(int cls, bool global) {
  const char c = kLetters[cls];
  return global ? c : static_cast<char>(c - 'A' + 'a');
}

}  // namespace

std::pair<std::uint32_t, int> symbol_section_class(const SymbolEntry& e, const layout::ImageLayout& l,
                                                   const layout::PlacementIndex& index) {
  if (e.def == SymbolDef::Section) {
    const auto* p = layout::find_placement(index, e.object, e.section);
    // A section left out of the layout has no address, so the bare value is returned as class 3.
    // Callers that must not show such a symbol as absolute have to look up the placement
    // themselves first.
    if (!p) return {e.value, 3};
    return {l.absolute(*p) + e.value, static_cast<int>(p->cls)};
  }
  // A region symbol already carries its final value; the region's enum value serves directly as
  // the class, so the two numberings must agree.
  if (e.region != SymbolRegion::None) return {e.value, static_cast<int>(e.region)};
  if (e.def == SymbolDef::AbsoluteObject) return {e.value, 4};
  return {e.value, 3};
}

std::vector<LocalLabel> collect_local_labels(const SymbolTable& t, const layout::ImageLayout& l,
                                             const layout::PlacementIndex& index) {
  std::vector<LocalLabel> out;
  // The same name at two addresses is two labels, but a repeat at one address is dropped. The
  // class is not part of the key, so the first one met decides it.
  boost::unordered_flat_set<std::pair<std::string_view, std::uint32_t>> seen;
  for (const auto& [name, e] : t.locals) {
    // Without this test, labels of sections that were not placed would come back from
    // symbol_section_class as absolute values.
    if (e.def == SymbolDef::Section && !layout::find_placement(index, e.object, e.section)) continue;
    auto [addr, cls] = symbol_section_class(e, l, index);
    if (!seen.insert({name, addr}).second) continue;
    out.push_back({name, addr, cls});
  }
  return out;
}

// Appends a fixed 14-byte record: 8 name bytes, a 2-byte type and a 4-byte value. Shorter names
// are padded with zeros, longer ones are cut, and a name of exactly 8 bytes has no terminator.
void push_dri_symbol(std::vector<std::uint8_t>& out, std::string_view name, std::uint16_t type, std::uint32_t value) {
  const std::string bytes = name_bytes(name);
  std::uint8_t field[8] = {};
  std::memcpy(field, bytes.data(), std::min<std::size_t>(8, bytes.size()));
  out.insert(out.end(), field, field + 8);
  put16(out, type);
  put32(out, value);
}

void push_gst_symbol(std::vector<std::uint8_t>& out, std::string_view name, std::uint16_t type, std::uint32_t value,
                     std::optional<std::size_t> limit) {
  std::string bytes = name_bytes(name);
  // The cut comes before the length test, so a long name under a limit of 8 still takes the
  // single-record form.
  if (limit && bytes.size() > *limit) bytes.resize(*limit);
  if (bytes.size() <= 8) {
    std::uint8_t field[8] = {};
    std::memcpy(field, bytes.data(), bytes.size());
    out.insert(out.end(), field, field + 8);
    put16(out, type);
    put32(out, value);
    return;
  }
  out.insert(out.end(), bytes.begin(), bytes.begin() + 8);
  // The added bits tell a reader that the name goes on in the following 14-byte slots. A 20-byte
  // name puts 8 bytes here and 12 in one further slot padded with two zeros, 28 bytes in all.
  put16(out, static_cast<std::uint16_t>(type | 0x0048));
  put32(out, value);
  std::size_t at = 8;
  while (at < bytes.size()) {
    std::uint8_t rec[14] = {};
    const std::size_t n = std::min<std::size_t>(14, bytes.size() - at);
    std::memcpy(rec, bytes.data() + at, n);
    out.insert(out.end(), rec, rec + 14);
    at += n;
  }
  // A name that exactly fills its last slot leaves no zero to end it, so a slot of zeros follows
  // when no limit is set: 22 bytes give 8 + 14 and then the empty slot, 42 bytes in all.
  if ((bytes.size() - 8) % 14 == 0 && !limit) out.insert(out.end(), 14, 0);
}

// Keeps what starts at the dot of the first " ." and drops the text before it: "foo .L1" becomes
// ".L1". A name without that pair comes back whole.
std::string_view cut_static_suffix(std::string_view name) {
  const std::size_t at = name.find(" .");
  return at == std::string_view::npos ? name : name.substr(at + 1);
}

std::vector<std::uint8_t> write_symbol_table(const SymbolTable& t, const layout::ImageLayout& l,
                                             const layout::PlacementIndex& index, const LinkOptions& o) {
  std::vector<std::uint8_t> out;
  auto push = [&](std::string_view name, std::uint16_t type, std::uint32_t value) {
    if (o.symbol_format == SymbolFormat::Gst) push_gst_symbol(out, name, type, value, o.gst_name_limit);
    else push_dri_symbol(out, name, type, value);
  };
  auto type_of = [&](const SymbolEntry& e, int cls) {
    std::uint16_t w = kDefined | class_word(cls, o.absolute_as_equated);
    if (e.binding == Binding::Global) w |= kGlobal;
    return w;
  };
  if (o.symtab_in_definition_order) {
    struct Item {
      std::string_view name;
      std::uint16_t type;
      std::uint32_t value;
    };
    std::vector<Item> items;
    for (const auto& [name, e] : t.definitions) {
      // This test reads the binding recorded at the definition; the type and address below come
      // from the current entry instead.
      if (e.binding != Binding::Global && !o.local_labels) continue;
      if (!keep(name, e, o)) continue;
      // The table's current entry for a global (a later definition may have
      // replaced a common).
      const SymbolEntry* cur = &e;
      if (e.binding == Binding::Global) {
        auto it = t.globals.find(name);
        if (it != t.globals.end()) cur = &it->second;
      }
      auto [addr, cls] = symbol_section_class(*cur, l, index);
      std::string_view shown = name;
      if (o.symbol_format == SymbolFormat::Dri && o.cut_static_suffix && e.binding != Binding::Global)
        shown = cut_static_suffix(shown);
      items.push_back({shown, type_of(*cur, cls), addr});
    }
    // Definition order alone would leave global text symbols anywhere among the local labels. They
    // are taken out and put back by address, while all other symbols keep their relative order.
    if (o.local_labels) {
      std::vector<Item> globals_text;
      std::vector<Item> rest;
      for (const auto& it : items) {
        // Both bits must be set: a global text symbol is 0xA200 and matches, a local one is 0x8200
        // and does not.
        if ((it.type & 0x2200) == 0x2200) globals_text.push_back(it);
        else rest.push_back(it);
      }
      std::stable_sort(globals_text.begin(), globals_text.end(),
                       [](const Item& a, const Item& b) { return a.value < b.value; });
      for (const auto& g : globals_text) {
        // The strict comparison puts a global behind text symbols of equal value, and with the
        // stable sort equal globals stay in definition order. With text at 0x10 and 0x30, a global
        // at 0x20 lands between them.
        auto pos = std::find_if(rest.begin(), rest.end(),
                                [&](const Item& x) { return (x.type & 0x0200) && !(x.type & 0x4000) && x.value > g.value; });
        // No text symbol lies higher, so the global goes before the first data or BSS symbol, or
        // to the end if there is none.
        if (pos == rest.end())
          pos = std::find_if(rest.begin(), rest.end(), [](const Item& x) { return x.type & 0x0500; });
        rest.insert(pos, g);
      }
      items = std::move(rest);
    }
    for (const auto& it : items) push(it.name, it.type, it.value);
    return out;
  }
  for (const auto& d : sorted_definitions(t)) {
    if (!keep(d.name, *d.entry, o)) continue;
    auto [addr, cls] = symbol_section_class(*d.entry, l, index);
    push(d.name, type_of(*d.entry, cls), addr);
  }
  // Local labels do not pass through keep, so its strip, globals_only and .L tests are repeated
  // here; keep_symbols has no say over them. They follow the sorted names in the order
  // collect_local_labels returns.
  if (o.local_labels && o.strip != StripMode::All && !o.globals_only) {
    for (const auto& lab : collect_local_labels(t, l, index)) {
      if (o.no_dot_l_names && lab.name.starts_with(".L")) continue;
      const std::uint16_t type = kDefined | class_word(lab.cls, o.absolute_as_equated);
      std::string_view name = lab.name;
      if (o.symbol_format == SymbolFormat::Dri && o.cut_static_suffix) name = cut_static_suffix(name);
      push(name, type, lab.address);
    }
  }
  return out;
}

std::string write_extern_symbols(const SymbolTable& t, const layout::ImageLayout& l,
                                 const layout::PlacementIndex& index, const LinkOptions& o) {
  std::vector<std::string> lines;
  for (const auto& d : sorted_definitions(t)) {
    if (!keep(d.name, *d.entry, o)) continue;
    auto [addr, cls] = symbol_section_class(*d.entry, l, index);
    lines.push_back(fmt::format("{:08X} {} {}", addr, letter(cls, d.entry->binding == Binding::Global), d.name));
  }
  if (o.local_labels && !o.globals_only && o.strip != StripMode::All)
    for (const auto& lab : collect_local_labels(t, l, index)) {
      if (o.no_dot_l_names && lab.name.starts_with(".L")) continue;
      lines.push_back(fmt::format("{:08X} {} {}", lab.address, letter(lab.cls, false), lab.name));
    }
  // Sorting the text also sorts by address, because each line starts with eight fixed-width hex
  // digits. At equal addresses upper-case letters come first, so globals precede the rest.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& s : lines) out += s + "\n";
  return out;
}

// Only local_labels affects the selection; keep is not consulted, so stripped names still reach
// the label file. Globals and weak names form one address-sorted block and locals a second one
// after it. A text symbol main at 0x1000 gives "al C:001000 .main".
std::string write_vice_labels(const SymbolTable& t, const layout::ImageLayout& l, const layout::PlacementIndex& index,
                              const LinkOptions& o) {
  struct Line {
    std::uint32_t addr;
    std::string_view name;
    int cls;
  };
  auto emit = [](std::vector<Line>& v, std::string& out) {
    std::sort(v.begin(), v.end(), [](const Line& a, const Line& b) {
      return a.addr != b.addr ? a.addr < b.addr : a.name < b.name;
    });
    for (const auto& x : v) out += fmt::format("al {}:{:06x} .{}\n", kVice[x.cls], x.addr, x.name);
  };
  std::string out;
  std::vector<Line> globals;
  for (const auto& d : sorted_definitions(t)) {
    auto [addr, cls] = symbol_section_class(*d.entry, l, index);
    globals.push_back({addr, d.name, cls});
  }
  emit(globals, out);
  if (o.local_labels) {
    std::vector<Line> locals;
    for (const auto& lab : collect_local_labels(t, l, index)) locals.push_back({lab.address, lab.name, lab.cls});
    emit(locals, out);
  }
  return out;
}

std::string write_link_map(const std::deque<LinkObject>& objects, const SymbolTable& t, const layout::ImageLayout& l,
                           const layout::PlacementIndex& index, const LinkOptions& o) {
  std::string out = "Section mapping:\n";
  for (const auto& p : l.placements) {
    // Placements that name no input object have no file or section name to print and are left out.
    if (p.object >= objects.size()) continue;
    const auto& obj = objects[p.object];
    std::string_view name = p.section < obj.sections.size() ? obj.sections[p.section].name : "?";
    out += fmt::format("  {:<8}  0x{:08x}  0x{:08x}  [{}]\n", name, l.absolute(p), p.size, obj.name);
  }
  out += "\nSymbol values:\n";
  struct Line {
    std::uint32_t addr;
    std::string_view name;
    char letter;
  };
  std::vector<Line> lines;
  for (const auto& d : sorted_definitions(t)) {
    const SymbolEntry& e = *d.entry;
    const bool abs = e.def == SymbolDef::Absolute || e.def == SymbolDef::AbsoluteObject;
    // Checked before resolving, since an unplaced symbol would otherwise appear in the map as an
    // absolute value.
    if (!abs && !(e.def == SymbolDef::Section && layout::find_placement(index, e.object, e.section))) continue;
    auto [addr, cls] = symbol_section_class(e, l, index);
    lines.push_back({addr, d.name, letter(cls, e.binding == Binding::Global)});
  }
  if (o.local_labels)
    for (const auto& lab : collect_local_labels(t, l, index)) lines.push_back({lab.address, lab.name, letter(lab.cls, false)});
  std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    return a.addr != b.addr ? a.addr < b.addr : a.name < b.name;
  });
  for (const auto& x : lines) out += fmt::format("  {:08x}  {}  {}\n", x.addr, x.letter, x.name);
  return out;
}

}  // namespace link_core::output::symtab
