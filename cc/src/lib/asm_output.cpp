// The mode's subsystem is not part of this build yet: it says so and fails.
#include "cc/console.hpp"
#include "lib/modes.hpp"

namespace cc::lib {

int emit_assembly(const std::vector<std::string>&, const std::optional<std::string>&,
                  const cc_core::CompileOptions&, bool, bool, DriverContext&) {
  main::print_stderr("da-zo: error: assembly output is not available in this build\n");
  return 1;
}

}  // namespace cc::lib
