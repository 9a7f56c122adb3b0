#include "output/elf_output.hpp"

namespace link_core::output::elf {

std::vector<std::uint8_t> write_linked_elf(const std::deque<LinkObject>&, const layout::ImageLayout&,
                                           const SymbolTable&, const layout::PlacementIndex&,
                                           const std::vector<std::uint8_t>&, const std::vector<std::uint8_t>&) {
  return {};
}

}  // namespace link_core::output::elf
