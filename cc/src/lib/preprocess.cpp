// The preprocessor-only modes of the driver.
//
// The preprocessor is not part of this build yet: each mode says so and
// fails, and the dependency files are left out.
#include "lib/preprocess.hpp"

#include <cstdio>

namespace cc::lib {
namespace {

int not_available(const char* what) {
  std::fprintf(stderr, "da-zo: error: %s is not available in this build\n", what);
  return 1;
}

}  // namespace

int preprocess_only(const std::vector<std::string>&, const std::optional<std::string>&,
                    const cc_core::CompileOptions&, bool, DriverContext&) {
  return not_available("preprocessing");
}

int dump_defines(const DriverOptions&, const cc_core::CompileOptions&, DriverContext&) {
  return not_available("macro listing");
}

int deps_only(const DriverOptions&, const cc_core::CompileOptions&, DriverContext&) {
  return not_available("dependency generation");
}

void write_depfiles(const std::vector<std::string>&, const std::optional<std::string>&,
                    const std::optional<std::string>&, const std::optional<std::string>&, bool,
                    bool, const std::vector<std::string>&, const cc_core::CompileOptions&,
                    DriverContext&) {}

}  // namespace cc::lib
