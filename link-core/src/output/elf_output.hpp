// The linked ELF32 output: a relocatable file of the whole link.
#pragma once

#include "layout/layout.hpp"

namespace link_core::output::elf {

std::vector<std::uint8_t> write_linked_elf(const std::deque<LinkObject>& objects, const layout::ImageLayout& l,
                                           const SymbolTable& table, const layout::PlacementIndex& index,
                                           const std::vector<std::uint8_t>& text,
                                           const std::vector<std::uint8_t>& data);

}  // namespace link_core::output::elf
