// lib::run: the one entry of the compilation driver.
//
// Until the modes are in place every run ends here with a plain message.
#include "lib/run.hpp"

#include <cstdio>

namespace cc::lib {

int run(const DriverOptions&, DriverContext&) {
  std::fputs("da-zo: error: compilation is not available in this build\n", stderr);
  return 1;
}

}  // namespace cc::lib
