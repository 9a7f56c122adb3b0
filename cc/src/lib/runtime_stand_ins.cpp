// Stand-ins for the start-up object and the runtime library builder, which
// are not part of this build: each fails with its own message, so a link
// that needs them says why, and -nostdlib links without them.
#include <fmt/format.h>

#include "lib/runtime_libs.hpp"

namespace cc::lib {

base::Result<std::vector<std::uint8_t>, std::string> assemble_crt0_for_options(bool, std::optional<std::uint32_t>,
                                                                             bool) {
  return base::err(std::string("the start-up object is not available in this build"));
}

std::optional<std::string> build_default_libraries(std::vector<OwnedLinkInput>&, const DriverOptions&) {
  return std::string("cannot build the default libraries: the runtime library is not available in this build");
}

std::optional<std::string> add_runtime_libraries(std::vector<OwnedLinkInput>&, const DriverOptions&) {
  return std::string("cannot build the C runtime libraries: the runtime library is not available in this build");
}

base::Result<std::vector<std::uint8_t>, std::string> build_runtime_library(int, const DriverOptions&) {
  return base::err(std::string("the runtime library is not available in this build"));
}

}  // namespace cc::lib
