// Export of the start-up object and the runtime archives (--emit-runtime).
//
// The runtime builder is not part of this build yet, so the export reports
// that plainly instead of writing a partial set.
#include "lib/run.hpp"

namespace cc::lib {

base::Result<void, std::string> main_emit_runtime(const std::string&, fs::FileSystem&) {
  return base::err(std::string("not available in this build"));
}

}  // namespace cc::lib
