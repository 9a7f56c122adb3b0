// The mode's subsystem is not part of this build yet: it says so and fails.
#include "cc/console.hpp"
#include "lib/modes.hpp"

namespace cc::lib {

int link_only(const DriverOptions&, DriverContext&) {
  main::print_stderr("da-zo: error: linking is not available in this build\n");
  return 1;
}

}  // namespace cc::lib
