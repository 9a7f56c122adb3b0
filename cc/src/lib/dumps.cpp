// The introspection dumps and the writer of standard output.
//
// The front end is not part of this build yet, so the dumps say so and
// fail. Standard output is written in one locked stretch, so the text of
// one call is never split by another thread's output; a reader that has
// gone away (a pager that quit) is not an error.
#include "lib/dumps.hpp"

#include <cerrno>
#include <cstdio>

namespace cc::lib {

int run_dumps(const DriverOptions&, const cc_core::CompileOptions&, DriverContext&) {
  std::fputs("da-zo: error: the front end is not available in this build\n", stderr);
  return 1;
}

base::Result<void, fs::IoError> write_stdout_text(std::string_view text) {
  flockfile(stdout);
  errno = 0;
  const std::size_t n = fwrite_unlocked(text.data(), 1, text.size(), stdout);
  int failure = (n == text.size()) ? 0 : errno;
  if (failure == 0 && fflush_unlocked(stdout) != 0) failure = errno;
  if (failure != 0) clearerr_unlocked(stdout);
  funlockfile(stdout);
  if (failure == 0 || failure == EPIPE) return base::ok;
  return base::err(fs::IoError::from_os(failure));
}

}  // namespace cc::lib
