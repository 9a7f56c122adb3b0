// String merging. The mergeable string sections of one entry size,
// alignment and kind form a group; their strings are cut at each zero
// unit, stored once in a pool (longest first, so a shorter string can be
// stored as the tail of a longer one), the pool becomes the first member's
// contents and the other members are emptied. Symbols and relocations that
// pointed into any member are moved to the same bytes in the pool; the
// emptied members keep empty placements at their survivor's address, so
// their own symbols still land on the right string.
#include "string_merge/string_merge.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

namespace link_core::string_merge {
namespace {

// Merging happens in two stages around the layout. merge_strings runs while section sizes may
// still change: it groups the sections, builds each group's pool, then rewrites object symbols,
// relocations and symbol table entries through remap, which translates an old section offset into
// a pool offset. The MergeMap it returns is all that apply_merged_sections needs later, once
// placements exist, to give the emptied sections their survivor's address. That shared address is
// what makes a pool offset valid for a symbol that still names an emptied section.
constexpr std::uint32_t kMerge = 0x10, kStrings = 0x20, kAlloc = 0x2;

// One string with its terminator, located by where it stood before merging. The bytes are a view
// of the input section's data, which must stay alive until the last remap call.
struct Piece {
  std::string_view bytes;
  std::uint32_t object, section, offset;
};

struct Group {
  std::vector<layout::SectionKey> members;
  std::vector<Piece> pieces;
  // Keyed by content, so equal strings from different members find the same pool offset.
  boost::unordered_flat_map<std::string_view, std::uint32_t> pool_offset;
};

// Keeps the distance from the start of the string. If "lo\0" stood at offset 7 and is now the tail
// of "hello\0" at pool offset 0, its pool offset is 3 and x = 8 becomes 4. An x inside no piece
// comes back unchanged. The input must be an old offset: remapping a result again would look up a
// pool offset among the old pieces.
std::uint32_t remap(const Group& g, std::uint32_t object, std::uint32_t section, std::uint32_t x) {
  for (const Piece& p : g.pieces)
    if (p.object == object && p.section == section && p.offset <= x && x < p.offset + p.bytes.size())
      return g.pool_offset.at(p.bytes) + (x - p.offset);
  return x;
}

}  // namespace

MergeMap merge_strings(std::deque<LinkObject>& objects, SymbolTable& table) {
  MergeMap out;
  // member_group below stores pointers to these groups; std::map keeps its elements in place, so
  // the pointers stay valid.
  std::map<std::tuple<std::uint32_t, std::uint32_t, int>, Group> groups;
  for (std::uint32_t o = 0; o < objects.size(); ++o)
    for (std::uint32_t s = 0; s < objects[o].sections.size(); ++s) {
      const LinkSection& sec = objects[o].sections[s];
      if ((sec.flags & (kMerge | kStrings)) != (kMerge | kStrings)) continue;
      // An entry size of 0 counts as 1. With 0 the cutting loop would test an empty unit, which
      // passes as zero, and would never advance. Members join in object and section order, so the
      // survivor is the earliest one.
      groups[{std::max(sec.entsize, 1u), std::max(sec.align, 1u), static_cast<int>(sec.kind)}].members.push_back({o, s});
    }
  // Which group a member belongs to, for the symbol and relocation passes.
  boost::unordered_flat_map<layout::SectionKey, Group*> member_group;
  for (auto& [key, g] : groups) {
    const std::uint32_t e = std::get<0>(key);
    for (const auto& [o, s] : g.members) {
      ByteView d = objects[o].sections[s].data;
      std::string_view data(reinterpret_cast<const char*>(d.data()), d.size());
      std::size_t at = 0;
      while (at < data.size()) {
        std::size_t end = at;
        for (;;) {
          // Fewer than e bytes are left, so no terminator can follow: the rest of the section
          // becomes the last piece, unterminated, and no byte is lost.
          if (end + e > data.size()) {
            end = data.size();
            break;
          }
          // A whole unit has to be zero. With e = 2, the bytes 61 00 00 00 form one string of 4
          // bytes; the zero at index 1 belongs to the first unit and does not end it.
          const bool zero = std::all_of(data.begin() + end, data.begin() + end + e, [](char c) { return c == 0; });
          end += e;
          if (zero) break;
        }
        g.pieces.push_back({data.substr(at, end - at), o, s, static_cast<std::uint32_t>(at)});
        at = end;
      }
    }
    if (g.pieces.empty()) continue;
    std::vector<std::string_view> distinct;
    boost::unordered_flat_set<std::string_view> seen;
    for (const Piece& p : g.pieces)
      if (seen.insert(p.bytes).second) distinct.push_back(p.bytes);
    // A string can only be a tail of one at least as long, so the longer ones must be in the pool
    // first. Comparing the bytes at equal length makes the pool independent of input order.
    std::sort(distinct.begin(), distinct.end(), [](std::string_view a, std::string_view b) {
      if (a.size() != b.size()) return a.size() > b.size();
      return a < b;
    });
    std::string pool;
    std::vector<std::string_view> stored;
    for (std::string_view c : distinct) {
      bool shared = false;
      for (std::string_view s : stored) {
        // The remainder test keeps a shared tail on a unit boundary: with 2-byte units, a match
        // starting at an odd byte would split a character.
        if (s.size() >= c.size() && s.ends_with(c) && (s.size() - c.size()) % e == 0) {
          g.pool_offset[c] = g.pool_offset.at(s) + static_cast<std::uint32_t>(s.size() - c.size());
          shared = true;
          break;
        }
      }
      if (shared) continue;
      g.pool_offset[c] = static_cast<std::uint32_t>(pool.size());
      pool.append(c);
      stored.push_back(c);
    }
    const auto [so, ss] = g.members.front();
    LinkObject& survivor = objects[so];
    // Section data is a view, so the pool's bytes must outlive this function. The string is handed
    // to the survivor's object, and the view that own returns is used from here on.
    const std::string_view owned = survivor.own(std::move(pool));
    for (const auto& [o, s] : g.members) {
      LinkSection& sec = objects[o].sections[s];
      // With both flags cleared, the pooled section no longer counts as mergeable.
      sec.flags = (sec.flags & ~(kMerge | kStrings)) | kAlloc;
      member_group[{o, s}] = &g;
      if (o == so && s == ss) {
        sec.data = ByteView(reinterpret_cast<const std::uint8_t*>(owned.data()), owned.size());
        sec.size = static_cast<std::uint32_t>(owned.size());
      } else {
        sec.data = {};
        sec.size = 0;
        out[{o, s}] = {so, ss};
      }
    }
  }
  if (member_group.empty()) return out;

  for (std::uint32_t o = 0; o < objects.size(); ++o) {
    LinkObject& obj = objects[o];
    // The relocation pass needs the values from before the merge, which the symbol pass
    // overwrites.
    std::vector<std::uint32_t> old_value(obj.symbols.size(), 0);
    std::vector<bool> in_member(obj.symbols.size(), false);
    for (std::size_t i = 0; i < obj.symbols.size(); ++i) {
      LinkSymbol& s = obj.symbols[i];
      if (s.def != SymbolDef::Section) continue;
      auto it = member_group.find(layout::SectionKey{o, s.section});
      if (it == member_group.end()) continue;
      old_value[i] = s.value;
      in_member[i] = true;
      s.value = remap(*it->second, o, s.section, s.value);
    }
    for (LinkReloc& r : obj.relocs) {
      if (r.symbol >= obj.symbols.size() || !in_member[r.symbol]) continue;
      const LinkSymbol& s = obj.symbols[r.symbol];
      // Symbol and addend are remapped as one target, because the addend may reach a different
      // string than the symbol. Take a symbol at 0 whose string moves to 10, and an addend of 4
      // reaching a string that moves to 3: the new addend is 3 - 10 = -7, and 10 - 7 gives 3
      // again.
      const std::int64_t sum = std::int64_t{old_value[r.symbol]} + r.addend;
      const auto t = static_cast<std::uint32_t>(sum < 1 ? 0 : sum);
      const std::uint32_t moved = remap(*member_group.at(layout::SectionKey{o, s.section}), o, s.section, t);
      r.addend = static_cast<std::int32_t>(std::int64_t{moved} - s.value);
    }
  }
  // Table entries carry their own section and value, which the pass over the objects' symbols does
  // not touch.
  for (auto* m : {&table.globals, &table.weak, &table.local_fallback})
    for (auto& [name, e] : *m) {
      if (e.def != SymbolDef::Section) continue;
      auto it = member_group.find(layout::SectionKey{e.object, e.section});
      if (it != member_group.end()) e.value = remap(*it->second, e.object, e.section, e.value);
    }
  for (auto* list : {&table.locals, &table.definitions})
    for (auto& [name, e] : *list) {
      if (e.def != SymbolDef::Section) continue;
      auto it = member_group.find(layout::SectionKey{e.object, e.section});
      if (it != member_group.end()) e.value = remap(*it->second, e.object, e.section, e.value);
    }
  return out;
}

void apply_merged_sections(layout::ImageLayout& l, const MergeMap& map) {
  if (map.empty()) return;
  // A survivor is not itself a key of the map, so its address is final and one lookup is enough,
  // whatever the order of the placements.
  boost::unordered_flat_map<layout::SectionKey, std::uint32_t> address;
  for (const auto& p : l.placements) address[{p.object, p.section}] = p.address;
  for (auto& p : l.placements) {
    auto it = map.find(layout::SectionKey{p.object, p.section});
    if (it == map.end()) continue;
    auto a = address.find(it->second);
    if (a != address.end()) p.address = a->second;
  }
}

}  // namespace link_core::string_merge
