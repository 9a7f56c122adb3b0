// Section layout. Sections are placed per region in link order (objects in
// order, sections in order), each at the next address its alignment allows;
// the data follows the text and the BSS the data. Three rules serve TOS:
// the section holding the entry symbol moves to the front of the text, the
// text makes room for the six-byte provenance preamble, and small-data
// sections end the data and begin the BSS so one base register reaches
// them. Layout is a pure function: relaxation calls it again and again.
#include "layout/layout.hpp"

#include <algorithm>
#include <limits>

namespace link_core::layout {
namespace {

std::uint32_t sat_add(std::uint32_t a, std::uint32_t b) {
  return b > std::numeric_limits<std::uint32_t>::max() - a ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

SectionClass class_of(SectionKind k) {
  return k == SectionKind::Data ? SectionClass::Data : k == SectionKind::Bss ? SectionClass::Bss : SectionClass::Text;
}

std::uint32_t largest_align(const ImageLayout& l, SectionClass c) {
  std::uint32_t a = 1;
  for (const auto& p : l.placements)
    if (p.cls == c) a = std::max(a, p.align);
  return a;
}

}  // namespace

std::uint32_t align_up(std::uint32_t value, std::uint32_t align) {
  if (align < 2) return value;
  std::uint64_t v = value;
  if ((align & (align - 1)) == 0) v = (v + align - 1) & ~std::uint64_t{align - 1};
  else if (v % align != 0) v += align - v % align;
  return v > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(v);
}

bool is_small_data_section(std::string_view n) {
  return n == ".sdata" || n.starts_with(".sdata.") || n == ".sbss" || n.starts_with(".sbss.");
}

ImageLayout place_sections(const std::deque<LinkObject>& objects, std::uint32_t min_align,
                           std::uint32_t bss_align, const DiscardSet* discard, const SectionSizeMap& sizes,
                           bool small_data) {
  ImageLayout l;
  std::vector<std::string_view> names;
  for (std::uint32_t o = 0; o < objects.size(); ++o) {
    const auto& obj = objects[o];
    for (std::uint32_t s = 0; s < obj.sections.size(); ++s) {
      if (discard && discard->contains(SectionKey{o, s})) continue;
      const LinkSection& sec = obj.sections[s];
      SectionPlacement p;
      p.object = o;
      p.section = s;
      p.align = sec.continues ? 1 : std::max(std::max(sec.align, min_align), 1u);
      p.size = sec.size;
      if (!sizes.empty()) {
        auto it = sizes.find(SectionKey{o, s});
        if (it != sizes.end()) p.size = it->second;
      }
      p.cls = class_of(sec.kind);
      p.continues = sec.continues;
      l.placements.push_back(p);
      names.push_back(sec.name);
    }
  }
  std::uint32_t totals[3] = {};
  for (SectionClass c : {SectionClass::Text, SectionClass::Data, SectionClass::Bss}) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < l.placements.size(); ++i)
      if (l.placements[i].cls == c) order.push_back(i);
    if (small_data && c != SectionClass::Text) {
      auto small = [&](std::size_t i) { return is_small_data_section(names[i]); };
      // Data: the others first, small data last; BSS: small data first.
      if (c == SectionClass::Data)
        std::stable_partition(order.begin(), order.end(), [&](std::size_t i) { return !small(i); });
      else
        std::stable_partition(order.begin(), order.end(), small);
    }
    std::uint32_t counter = 0;
    for (std::size_t i : order) {
      auto& p = l.placements[i];
      p.address = align_up(counter, p.align);
      counter = sat_add(p.address, p.size);
    }
    totals[static_cast<int>(c)] = counter;
  }
  l.text_size = totals[0];
  l.data_size = totals[1];
  l.bss_size = totals[2];
  l.data_start = align_up(l.text_size, std::max(2u, largest_align(l, SectionClass::Data)));
  l.bss_start = sat_add(l.data_start, l.data_size);
  if (l.bss_size != 0)
    l.bss_start = align_up(l.bss_start, std::max({2u, bss_align, largest_align(l, SectionClass::Bss)}));
  return l;
}

void move_entry_section_first(ImageLayout& l, std::uint32_t object, std::uint32_t section,
                              std::uint32_t bss_align) {
  std::vector<std::size_t> text;
  for (std::size_t i = 0; i < l.placements.size(); ++i)
    if (l.placements[i].cls == SectionClass::Text) text.push_back(i);
  auto at = std::find_if(text.begin(), text.end(), [&](std::size_t i) {
    return l.placements[i].object == object && l.placements[i].section == section;
  });
  if (at == text.end()) return;
  std::uint32_t start = std::numeric_limits<std::uint32_t>::max();
  for (std::size_t i : text) start = std::min(start, l.placements[i].address);
  const auto& entry = l.placements[*at];
  if (at == text.begin() && entry.address == start) return;
  if (entry.address == start &&
      std::all_of(text.begin(), at, [&](std::size_t i) { return l.placements[i].size == 0; }))
    return;
  // The pieces that continue the entry's section move with it.
  auto run_end = at + 1;
  while (run_end != text.end() && l.placements[*run_end].continues) ++run_end;
  std::rotate(text.begin(), at, run_end);
  std::uint32_t counter = start;
  for (std::size_t i : text) {
    auto& p = l.placements[i];
    p.address = align_up(counter, p.align);
    counter = sat_add(p.address, p.size);
  }
  if (counter != l.text_size) {
    l.text_size = counter;
    l.data_start = align_up(l.text_size, std::max(2u, largest_align(l, SectionClass::Data)));
    l.bss_start = sat_add(l.data_start, l.data_size);
    const std::uint32_t a = std::max(bss_align, largest_align(l, SectionClass::Bss));
    if (a > 1 && l.bss_size != 0) l.bss_start = align_up(l.bss_start, a);
  }
}

ImageLayout layout_image(const std::deque<LinkObject>& objects, const DiscardSet* discard,
                         const LayoutConfig& config, const SectionSizeMap& sizes) {
  ImageLayout l = place_sections(objects, config.min_align, config.bss_align, discard, sizes, config.small_data);
  if (config.entry_section)
    move_entry_section_first(l, config.entry_section->first, config.entry_section->second, config.bss_align);
  l.text_start = config.text_start;
  if (config.data_address) l.data_start = *config.data_address;
  if (config.bss_address) l.bss_start = *config.bss_address;
  if (config.preamble) {
    for (auto& p : l.placements)
      if (p.cls == SectionClass::Text) p.address = sat_add(p.address, config.preamble_size);
    l.text_size = sat_add(l.text_size, config.preamble_size);
    if (!config.data_address)
      l.data_start = align_up(l.text_size, std::max(2u, largest_align(l, SectionClass::Data)));
    if (!config.bss_address)
      l.bss_start = align_up(sat_add(l.data_start, l.data_size),
                             std::max(config.bss_align, largest_align(l, SectionClass::Bss)));
  }
  return l;
}

PlacementIndex build_placement_index(const std::vector<SectionPlacement>& placements, std::size_t objects) {
  PlacementIndex index;
  index.placements = &placements;
  const auto n = static_cast<std::uint32_t>(placements.size());
  index.starts.assign(objects + 1, n);
  for (std::uint32_t i = n; i-- > 0;)
    if (placements[i].object < objects) index.starts[placements[i].object] = i;
  for (std::size_t o = objects; o-- > 0;)
    index.starts[o] = std::min(index.starts[o], index.starts[o + 1]);
  return index;
}

const SectionPlacement* find_placement(const PlacementIndex& index, std::uint32_t object, std::uint32_t section) {
  if (object + 1 >= index.starts.size()) return nullptr;
  const auto& ps = *index.placements;
  for (std::uint32_t i = index.starts[object]; i < index.starts[object + 1] && i < ps.size(); ++i)
    if (ps[i].object == object && ps[i].section == section) return &ps[i];
  return nullptr;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> small_data_span(const ImageLayout& l,
                                                                      const std::deque<LinkObject>& objects) {
  std::optional<std::pair<std::uint32_t, std::uint32_t>> span;
  for (const auto& p : l.placements) {
    if (p.object >= objects.size() || p.section >= objects[p.object].sections.size()) continue;
    if (!is_small_data_section(objects[p.object].sections[p.section].name)) continue;
    const std::uint32_t lo = l.absolute(p), hi = sat_add(lo, p.size);
    if (!span) span = {lo, hi};
    else span = {std::min(span->first, lo), std::max(span->second, hi)};
  }
  return span;
}

SdaBaseChoice choose_sda_base(std::uint32_t low, std::uint32_t high,
                              const std::vector<std::pair<std::uint32_t, std::uint32_t>>& spans) {
  const std::uint32_t first = high < 0x7FFF ? 0 : high - 0x7FFF;
  const std::uint32_t last = sat_add(low, 0x8000);
  if (last < first) return SdaWindowTooWide{low, high};
  const std::uint32_t mid = low + (high - low) / 2;
  std::optional<std::uint32_t> best;
  std::uint64_t best_distance = 0;
  for (const auto& [start, size] : spans) {
    if (size == 0) continue;
    const std::uint32_t lo = std::max(start, first);
    const std::uint32_t hi = std::min<std::uint64_t>(last, std::uint64_t{start} + size - 1);
    if (hi < lo) continue;
    std::uint32_t c = std::clamp(mid, lo, hi);
    if (c & 1) {
      if (c > lo) --c;
      else if (c + 1 > hi) continue;
      else ++c;
    }
    const std::uint64_t d = c > mid ? c - mid : mid - c;
    if (!best || d < best_distance) {
      best = c;
      best_distance = d;
    }
  }
  if (best) return SdaChosen{*best};
  return SdaNoEvenAddress{low, high, first, last};
}

std::pair<std::uint32_t, bool> entry_address(const SymbolEntry& e, const ImageLayout& l, const PlacementIndex& index) {
  switch (e.def) {
    case SymbolDef::Absolute:
    case SymbolDef::AbsoluteObject:
      return {e.value, e.region == SymbolRegion::None};
    case SymbolDef::Section: {
      const auto* p = find_placement(index, e.object, e.section);
      return {p ? l.absolute(*p) + e.value : e.value, false};
    }
    default:
      return {e.value, false};
  }
}

std::pair<std::uint32_t, bool> symbol_address(const LinkSymbol& s, const SymbolTable& table, const ImageLayout& l,
                                              const PlacementIndex& index, std::uint32_t object) {
  switch (s.def) {
    case SymbolDef::Absolute:
    case SymbolDef::AbsoluteObject:
      return {s.value, true};
    case SymbolDef::Section: {
      // A global or weak name means whichever definition won it, which may
      // be another object's; only a local stays with its own section.
      if (s.binding != Binding::Local)
        if (const SymbolEntry* e = table.resolve(s.name)) return entry_address(*e, l, index);
      const auto* p = find_placement(index, object, s.section);
      return {p ? l.absolute(*p) + s.value : s.value, false};
    }
    default: {
      const SymbolEntry* e = table.resolve(s.name);
      if (!e) return {0, false};
      return entry_address(*e, l, index);
    }
  }
}

}  // namespace link_core::layout
