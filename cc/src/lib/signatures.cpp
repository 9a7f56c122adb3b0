// The mode's subsystem is not part of this build yet: it says so and fails.
#include "cc/console.hpp"
#include "lib/modes.hpp"

namespace cc::lib {

int emit_signatures(const std::vector<std::string>&, const cc_core::CompileOptions&,
                    DriverContext&) {
  main::print_stderr("da-zo: error: the signature listing is not available in this build\n");
  return 1;
}

}  // namespace cc::lib
