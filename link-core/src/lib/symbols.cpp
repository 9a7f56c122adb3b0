// Symbol resolution. Strong definitions win over weak ones, a definition
// over a common, and two strong definitions are an error; the first of two
// commons stays, while the largest size and alignment of the name are kept
// aside so the common gets room enough for every object that declared it.
// Archive members join in the order they stand in their archive, whatever
// names asked for them, so a link does not depend on hash order.
#include "lib/symbols.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "fs/file_system.hpp"

namespace link_core {

// The order of the maps is the precedence: a global hides a weak definition, and a name found only
// in local_fallback answers last. The pointer leads to the entry inside the table, so fetch it
// again after the maps change.
const SymbolEntry* SymbolTable::resolve(std::string_view name) const {
  for (const NameMap* m : {&globals, &weak, &local_fallback}) {
    auto it = m->find(std::string(name));
    if (it != m->end()) return &it->second;
  }
  return nullptr;
}

}  // namespace link_core

namespace link_core::symbols {
namespace {

// The ".L" must open the name, while ".bb" and ".bt" count anywhere in it: "foo.bb3" is hidden,
// "foo.L1" is not.
bool hidden_local(std::string_view name) {
  return name.starts_with(".L") || name.find(".bb") != std::string_view::npos ||
         name.find(".bt") != std::string_view::npos;
}

// For a common, the symbol's value holds its alignment. A new name starts at 0 and 0, and size and
// alignment grow separately: size 4 align 4, then size 16 align 2, give 16 and 4.
void note_common(SymbolTable& table, const std::string& name, const LinkSymbol& s) {
  auto& [size, align] = table.common_extent[name];
  size = std::max(size, s.size);
  align = std::max(align, s.value);
}

}  // namespace

void define_object_symbols(SymbolTable& table, const LinkObject& object, std::uint32_t index,
                           Diagnostics& diags) {
  for (const LinkSymbol& s : object.symbols) {
    if (s.name.empty()) continue;
    SymbolEntry e;
    e.def = s.def;
    e.section = s.section;
    e.value = s.value;
    e.object = index;
    // kNoSection marks an entry with no section behind it; find_discarded_sections tests this
    // before it follows a name.
    e.placed_section = s.def == SymbolDef::Section ? s.section : kNoSection;
    e.binding = s.binding;
    std::string name(s.name);
    if (s.binding != Binding::Local) {
      if (s.def == SymbolDef::Undefined) {
        // A weak definition satisfies a reference too, so no archive is searched for a strong one.
        if (!table.globals.contains(name) && !table.weak.contains(name)) table.undefined.insert(name);
        continue;
      }
      if (s.def == SymbolDef::Common) note_common(table, name, s);
      if (s.binding == Binding::Weak) {
        // The first weak definition stays, and a common already in globals also beats a later weak
        // one. The name is not taken out of undefined here; prune_undefined does that.
        if (table.globals.contains(name) || table.weak.contains(name)) continue;
        table.weak.emplace(name, e);
        table.definitions.emplace_back(name, e);
        continue;
      }
      auto it = table.globals.find(name);
      if (it != table.globals.end()) {
        SymbolEntry& g = it->second;
        if (g.def == SymbolDef::Common) {
          // The first common's entry stands; note_common has already recorded this one's size and
          // alignment.
          if (e.def == SymbolDef::Common) continue;
          table.undefined.erase(name);
          g = e;
        } else if (e.def != SymbolDef::Common) {
          diags.error(object.name,
                      fmt::format("duplicate symbol '{}': already defined in another object", name));
        }
        continue;
      }
      table.weak.erase(name);
      table.globals.emplace(name, e);
      table.undefined.erase(name);
      table.definitions.emplace_back(name, e);
      continue;
    }
    // A local can stand in for an undefined name only if the reference was entered before it, so
    // the order of symbols and objects matters. The first such local is kept.
    if (s.def == SymbolDef::Section && table.undefined.contains(name))
      table.local_fallback.try_emplace(name, e);
    if ((s.def == SymbolDef::Absolute || s.def == SymbolDef::AbsoluteObject || s.def == SymbolDef::Section) &&
        !hidden_local(name)) {
      table.locals.emplace_back(name, e);
      table.definitions.emplace_back(name, e);
    }
  }
}

// With fallback_satisfies false, a name that only a local covers stays undefined, so an archive
// member can still supply a global for it. With true, the local settles it.
void prune_undefined(SymbolTable& table, bool fallback_satisfies) {
  boost::unordered_flat_set<std::string> keep;
  for (const auto& n : table.undefined)
    if (!table.globals.contains(n) && !table.weak.contains(n) &&
        (!fallback_satisfies || !table.local_fallback.contains(n)))
      keep.insert(n);
  table.undefined = std::move(keep);
}

// The index gives a header offset, and the binary search for it relies on members being sorted by
// header_offset. An offset that hits no header exactly counts as not found.
std::optional<MemberView> archive_lookup(const ar_core::archive::Archive& ar, std::string_view name) {
  const auto& index = ar.symbol_index.empty() ? ar.derived_index : ar.symbol_index;
  auto it = index.find(name);
  if (it == index.end()) return std::nullopt;
  const std::uint64_t offset = it->second;
  auto m = std::lower_bound(ar.members.begin(), ar.members.end(), offset,
                            [](const ar_core::archive::ArMember& a, std::uint64_t o) { return a.header_offset < o; });
  if (m == ar.members.end() || m->header_offset != offset) return std::nullopt;
  MemberView v;
  v.data = ar.member_data(*m);
  v.header_offset = m->header_offset;
  std::string_view field = m->name;
  while (!field.empty() && (field.back() == ' ')) field.remove_suffix(1);
  while (!field.empty() && (field.front() == ' ')) field.remove_prefix(1);
  bool long_name = false;
  // A field such as "/5" is an offset into the long-name table: with "a.o/", a newline and
  // "longer.o/" there, it gives "longer.o". A field such as "x.o/" holds the name itself and only
  // loses its slash.
  if (field.size() > 1 && field[0] == '/') {
    std::string_view digits = field.substr(1);
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        digits.size() < 19) {
      long_name = true;
      const std::uint64_t at = std::stoull(std::string(digits));
      if (at <= ar.long_names.size()) {
        std::string_view rest = ar.long_names.substr(at);
        std::string_view n = rest.substr(0, rest.find('/'));
        if (fs::is_valid_utf8(n)) v.name = n;
      }
    }
  }
  if (!long_name) {
    while (!field.empty() && (field.back() == '/' || field.back() == ' ')) field.remove_suffix(1);
    v.name = field;
  }
  return v;
}

// Archives are searched once each, in the order given, and each is repeated until it offers no new
// member. A member of the second archive therefore cannot pull another one from the first.
void search_archives(SymbolTable& table, const std::vector<ar_core::archive::Archive>& archives,
                     const std::vector<bool>& pcrel_relocated, std::deque<LinkObject>& objects,
                     const ReadMember& read, Diagnostics& diags) {
  for (std::size_t ai = 0; ai < archives.size(); ++ai) {
    const auto& ar = archives[ai];
    boost::unordered_flat_set<std::uint64_t> taken;
    for (;;) {
      std::vector<MemberView> candidates;
      // The candidates are gathered before any is read, because define_object_symbols changes
      // table.undefined and would upset this loop.
      for (const auto& name : table.undefined) {
        auto m = archive_lookup(ar, name);
        if (m && !taken.contains(m->header_offset)) candidates.push_back(*m);
      }
      if (candidates.empty()) break;
      std::sort(candidates.begin(), candidates.end(),
                [](const MemberView& a, const MemberView& b) { return a.header_offset < b.header_offset; });
      // One member may define several wanted names; after the sort its entries are adjacent, so it
      // joins once.
      candidates.erase(std::unique(candidates.begin(), candidates.end(),
                                   [](const MemberView& a, const MemberView& b) {
                                     return a.header_offset == b.header_offset;
                                   }),
                       candidates.end());
      for (const MemberView& m : candidates) {
        // Marked before the read, so a member that fails is not offered again and the loop ends.
        taken.insert(m.header_offset);
        LinkObject object;
        if (!read(m, object)) continue;
        object.pcrel_relocated = ai < pcrel_relocated.size() && pcrel_relocated[ai];
        // Entries name their object by its position in objects, so the index is taken just before
        // the push.
        const auto index = static_cast<std::uint32_t>(objects.size());
        objects.push_back(std::move(object));
        define_object_symbols(table, objects.back(), index, diags);
      }
      prune_undefined(table, false);
    }
  }
  prune_undefined(table);
}

// A name that is merely declared is no error: it must be used by a relocation or be forced. The
// sort keeps the messages in a fixed order.
void check_undefined_symbols(const SymbolTable& table, const std::deque<LinkObject>& objects,
                             const std::vector<std::string>& forced, Diagnostics& diags) {
  boost::unordered_flat_set<std::string_view> referenced;
  for (const auto& o : objects)
    for (const auto& r : o.relocs)
      if (r.symbol < o.symbols.size()) referenced.insert(o.symbols[r.symbol].name);
  for (const auto& f : forced) referenced.insert(f);
  std::vector<std::string_view> names;
  for (const auto& n : table.undefined)
    if (referenced.contains(n) && table.resolve(n) == nullptr) names.push_back(n);
  std::sort(names.begin(), names.end());
  for (auto n : names) diags.error("", fmt::format("undefined symbol '{}'", n));
}

// Sections are nodes and relocations are edges; whatever the walk from the roots does not reach is
// returned as (object, section) pairs. With empty_only, unreached sections that have a size are
// kept.
boost::unordered_flat_set<std::pair<std::uint32_t, std::uint32_t>> find_discarded_sections(
    const std::deque<LinkObject>& objects, const SymbolTable& table, const std::optional<std::string>& entry,
    bool constructors, bool empty_only) {
  using Key = std::pair<std::uint32_t, std::uint32_t>;
  boost::unordered_flat_map<Key, std::vector<Key>> edges;
  for (std::uint32_t i = 0; i < objects.size(); ++i) {
    const auto& o = objects[i];
    for (const auto& r : o.relocs) {
      if (r.symbol >= o.symbols.size()) continue;
      const LinkSymbol& s = o.symbols[r.symbol];
      const Key from{i, r.section};
      // A non-local symbol goes through the table even when this object defines it, since another
      // object's definition may have won. Locals lead straight to their own section.
      if (s.def == SymbolDef::Undefined || s.def == SymbolDef::Common ||
          (s.def == SymbolDef::Section && s.binding != Binding::Local && table.resolve(s.name))) {
        const SymbolEntry* t = table.resolve(s.name);
        if (!t || t->placed_section == kNoSection) continue;
        if (t->object == i && t->placed_section == r.section) continue;
        edges[from].push_back({t->object, t->placed_section});
      } else if (s.def == SymbolDef::Section && s.section != r.section) {
        edges[from].push_back({i, s.section});
      }
    }
  }
  std::vector<Key> roots;
  std::string name = entry ? *entry : table.resolve("_start") ? "_start" : "__start";
  if (const SymbolEntry* e = table.resolve(name); e && e->placed_section != kNoSection)
    roots.push_back({e->object, e->placed_section});
  // Without a placed entry symbol, the first text section of the first object serves as the root.
  if (roots.empty() && !objects.empty()) {
    const auto& first = objects[0].sections;
    for (std::uint32_t s = 0; s < first.size(); ++s)
      if (first[s].kind == SectionKind::Text) {
        roots.push_back({0, s});
        break;
      }
  }
  // These functions are roots of their own, so they stay even if no live section refers to them.
  if (constructors) {
    // In byte order of the names, so the walk does not follow hash order.
    for (const NameMap* m : {&table.globals, &table.weak}) {
      std::vector<std::pair<std::string_view, const SymbolEntry*>> named;
      for (const auto& [n, e] : *m)
        if (n.size() >= 7 && (n.starts_with("__INIT_") || n.starts_with("__EXIT_")) && e.placed_section != kNoSection)
          named.push_back({n, &e});
      std::sort(named.begin(), named.end());
      for (const auto& [n, e] : named) roots.push_back({e->object, e->placed_section});
    }
  }
  boost::unordered_flat_set<Key> live;
  std::deque<Key> queue;
  // Keys outside the objects are ignored, and each section is queued only on its first insertion,
  // so reference cycles end.
  auto offer = [&](const Key& k) {
    if (k.first >= objects.size() || k.second >= objects[k.first].sections.size()) return;
    if (live.insert(k).second) queue.push_back(k);
  };
  for (const auto& r : roots) offer(r);
  while (!queue.empty()) {
    const Key k = queue.front();
    queue.pop_front();
    auto it = edges.find(k);
    if (it == edges.end()) continue;
    for (const auto& t : it->second) offer(t);
  }
  boost::unordered_flat_set<Key> discard;
  for (std::uint32_t o = 0; o < objects.size(); ++o)
    for (std::uint32_t s = 0; s < objects[o].sections.size(); ++s)
      if (!live.contains(Key{o, s}) && (!empty_only || objects[o].sections[s].size == 0)) discard.insert({o, s});
  return discard;
}

// Makes room for two bytes inserted at offset. With offset 0x10, a symbol at 0x10 moves to 0x12
// and one at 0x0E stays.
void shift_section_symbols(SymbolTable& table, std::uint32_t object, std::uint16_t section,
                           std::uint32_t offset) {
  auto shift = [&](SymbolEntry& e) {
    if (e.def == SymbolDef::Section && e.object == object && e.section == section && e.value >= offset) e.value += 2;
  };
  // The containers hold separate copies of an entry, so each must be shifted or they would
  // disagree about the address.
  for (NameMap* m : {&table.globals, &table.weak, &table.local_fallback})
    for (auto& [n, e] : *m) shift(e);
  for (auto& [n, e] : table.locals) shift(e);
  for (auto& [n, e] : table.definitions) shift(e);
}

}  // namespace link_core::symbols
