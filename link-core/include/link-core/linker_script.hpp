// Linker scripts: the subset of the GNU linker's script language this
// linker uses (ENTRY, MEMORY, the addresses of .text, .data and .bss, and
// PROVIDE). Parsing never fails: what cannot be used is skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link-core/link_options.hpp"

namespace link_core::linker_script {

struct MemoryRegion {
  std::string name;
  std::string attributes;
  std::uint32_t origin = 0;
  std::uint32_t length = 0;
};

struct LinkerScript {
  std::vector<ScriptSymbol> symbols;
  std::vector<MemoryRegion> regions;
  std::vector<std::string> keep;
  std::optional<std::string> entry;
  std::optional<std::uint32_t> text_address;
  std::optional<std::uint32_t> data_address;
  std::optional<std::uint32_t> bss_address;
  std::vector<std::string> warnings;
};

LinkerScript parse_linker_script(std::string_view text);

}  // namespace link_core::linker_script
