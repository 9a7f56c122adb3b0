// The mode's subsystem is not part of this build yet: it says so and fails.
#include "cc/console.hpp"
#include "lib/modes.hpp"

namespace cc::lib {

int check_syntax(const std::vector<std::string>&, const cc_core::CompileOptions&, bool,
                 DriverContext&) {
  main::print_stderr("da-zo: error: the syntax check is not available in this build\n");
  return 1;
}

}  // namespace cc::lib
