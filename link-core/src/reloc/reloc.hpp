// Applying relocations to the text and data of a TOS link and collecting
// the image addresses of the longwords the loader must relocate.
#pragma once

#include "layout/layout.hpp"

namespace link_core::reloc {

std::vector<std::uint32_t> apply_relocations(const std::deque<LinkObject>& objects, const layout::ImageLayout& layout,
                                             const layout::PlacementIndex& index, const SymbolTable& table,
                                             std::vector<std::uint8_t>& text, std::vector<std::uint8_t>& data,
                                             Diagnostics& diags);

}  // namespace link_core::reloc
