// Export of the built-in headers (--emit-headers).
//
// The preprocessor's header tables are not part of this build yet, so the
// export reports that plainly.
#include "lib/run.hpp"

namespace cc::lib {

base::Result<std::size_t, std::string> main_emit_headers(const std::string&, fs::FileSystem&) {
  return base::err(std::string("not available in this build"));
}

}  // namespace cc::lib
