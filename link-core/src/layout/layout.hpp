// Section layout: where every input section lands in the text, data and
// BSS regions, and the lookups every later stage uses.
#pragma once

#include <deque>
#include <optional>
#include <utility>
#include <variant>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "link-core/link_model.hpp"

namespace link_core::layout {

enum class SectionClass : std::uint8_t { Text = 0, Data = 1, Bss = 2 };

struct SectionPlacement {
  std::uint32_t object = 0;
  std::uint32_t section = 0;
  std::uint32_t address = 0;  // from the start of its region
  std::uint32_t size = 0;
  std::uint32_t align = 1;
  SectionClass cls = SectionClass::Text;
  bool continues = false;  // a later piece of a split section
};

struct ImageLayout {
  std::vector<SectionPlacement> placements;
  std::uint32_t text_size = 0;
  std::uint32_t data_size = 0;
  std::uint32_t bss_size = 0;
  std::uint32_t data_start = 0;
  std::uint32_t bss_start = 0;
  std::uint32_t text_start = 0;

  std::uint32_t region_base(SectionClass c) const {
    return c == SectionClass::Text ? 0 : c == SectionClass::Data ? data_start : bss_start;
  }
  // text_start + region base + placement address, without wrapping checks.
  std::uint32_t absolute(const SectionPlacement& p) const {
    return text_start + region_base(p.cls) + p.address;
  }
};

struct LayoutConfig {
  std::optional<std::uint32_t> data_address;
  std::optional<std::uint32_t> bss_address;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> entry_section;
  std::uint32_t min_align = 2;
  std::uint32_t bss_align = 4;
  std::uint32_t text_start = 0;
  std::uint32_t preamble_size = 6;
  bool preamble = false;
  bool small_data = false;
  bool widen_all = false;
};

using SectionKey = std::pair<std::uint32_t, std::uint32_t>;  // object, section
using DiscardSet = boost::unordered_flat_set<SectionKey>;
using SectionSizeMap = boost::unordered_flat_map<SectionKey, std::uint32_t>;

struct PlacementIndex {
  std::vector<std::uint32_t> starts;
  const std::vector<SectionPlacement>* placements = nullptr;
};

std::uint32_t align_up(std::uint32_t value, std::uint32_t align);

ImageLayout place_sections(const std::deque<LinkObject>& objects, std::uint32_t min_align,
                           std::uint32_t bss_align, const DiscardSet* discard, const SectionSizeMap& sizes,
                           bool small_data);
void move_entry_section_first(ImageLayout& layout, std::uint32_t object, std::uint32_t section,
                              std::uint32_t bss_align);
ImageLayout layout_image(const std::deque<LinkObject>& objects, const DiscardSet* discard,
                         const LayoutConfig& config, const SectionSizeMap& sizes);

PlacementIndex build_placement_index(const std::vector<SectionPlacement>& placements, std::size_t objects);
const SectionPlacement* find_placement(const PlacementIndex& index, std::uint32_t object, std::uint32_t section);

bool is_small_data_section(std::string_view name);
std::optional<std::pair<std::uint32_t, std::uint32_t>> small_data_span(const ImageLayout& layout,
                                                                      const std::deque<LinkObject>& objects);

struct SdaChosen {
  std::uint32_t base;
};
struct SdaWindowTooWide {
  std::uint32_t low, high;
};
struct SdaNoEvenAddress {
  std::uint32_t low, high, first_base, last_base;
};
using SdaBaseChoice = std::variant<SdaChosen, SdaWindowTooWide, SdaNoEvenAddress>;
SdaBaseChoice choose_sda_base(std::uint32_t low, std::uint32_t high,
                              const std::vector<std::pair<std::uint32_t, std::uint32_t>>& spans);

// The address of an object's symbol, and whether it is absolute.
std::pair<std::uint32_t, bool> symbol_address(const LinkSymbol& symbol, const SymbolTable& table,
                                              const ImageLayout& layout, const PlacementIndex& index,
                                              std::uint32_t object);
// The address of a table entry, and whether it is absolute.
std::pair<std::uint32_t, bool> entry_address(const SymbolEntry& entry, const ImageLayout& layout,
                                             const PlacementIndex& index);

}  // namespace link_core::layout
