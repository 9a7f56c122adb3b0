// The ELF32 big-endian relocatable object reader.
#pragma once

#include <optional>
#include <string_view>

#include "link-core/link_model.hpp"

namespace link_core::elf_reader {

// Reads one object into `out`; false when an error stopped the reading.
// Errors about section contents are appended while the object is still
// given; the caller checks the list.
bool read_elf_object(std::string_view name, ByteView bytes, Diagnostics& diags, LinkObject& out);

}  // namespace link_core::elf_reader
