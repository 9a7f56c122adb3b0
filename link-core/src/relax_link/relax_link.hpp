// PC-relative relaxation: short branches, word branches and (d16,PC)
// operands whose targets end up out of reach are grown into longer forms
// until the layout is stable.
#pragma once

#include <variant>

#include "layout/layout.hpp"

namespace link_core::relax_link {

struct RelaxOutcome {
  boost::unordered_flat_map<layout::SectionKey, std::vector<std::uint8_t>> copies;
  layout::SectionSizeMap sizes;
  RelaxSummary summary;  // found and widened: PC operands, short branches, word branches
};

struct DidNotConverge {
  std::size_t bound = 0;
};

std::variant<RelaxOutcome, DidNotConverge> relax_pc_relative(std::deque<LinkObject>& objects, SymbolTable& table,
                                                             const layout::DiscardSet* discard,
                                                             const layout::LayoutConfig& config);

// Writes the operation word at offset - 2 and opens two zero bytes at
// offset + 2; gives offset + 2.
std::uint32_t widen_field(std::vector<std::uint8_t>& bytes, std::uint32_t offset, std::uint16_t word);

}  // namespace link_core::relax_link
