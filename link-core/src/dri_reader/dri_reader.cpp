#include "dri_reader/dri_reader.hpp"

namespace link_core::dri_reader {

bool read_dri_object(std::string_view name, ByteView, Diagnostics& diags, LinkObject&) {
  diags.error(name, "DRI objects are not read yet");
  return false;
}

bool read_aout_object(std::string_view name, ByteView, Diagnostics& diags, LinkObject&) {
  diags.error(name, "a.out objects are not read yet");
  return false;
}

}  // namespace link_core::dri_reader
