// The readers of DRI/Alcyon objects (with GST long names) and of
// big-endian a.out objects.
#pragma once

#include "link-core/link_model.hpp"

namespace link_core::dri_reader {

bool read_dri_object(std::string_view name, ByteView bytes, Diagnostics& diags, LinkObject& out);
bool read_aout_object(std::string_view name, ByteView bytes, Diagnostics& diags, LinkObject& out);

}  // namespace link_core::dri_reader
