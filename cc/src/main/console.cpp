// Whole writes to the standard streams, straight to the descriptors, so a
// closed pipe is noticed at the write that meets it and nothing lingers in
// a buffer to fail at exit.
#include "cc/console.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cc::main {

namespace {

// 0 on success, else the errno of the failed write.
int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

StreamWriteFailure::StreamWriteFailure(StdStream stream, int error_code)
    : std::runtime_error(fmt::format("failed printing to {}: {} (os error {})",
                                     stream == StdStream::Out ? "stdout" : "stderr",
                                     std::strerror(error_code), error_code)),
      stream_(stream),
      error_code_(error_code) {}

std::mutex& stderr_lock() {
  static std::mutex m;
  return m;
}

void print_stdout(std::string_view text) {
  if (int e = write_all(STDOUT_FILENO, text)) throw StreamWriteFailure(StdStream::Out, e);
}

void print_stderr_locked(std::string_view text) {
  if (int e = write_all(STDERR_FILENO, text)) throw StreamWriteFailure(StdStream::Err, e);
}

void print_stderr(std::string_view text) {
  std::lock_guard lock(stderr_lock());
  print_stderr_locked(text);
}

bool try_print_stdout(std::string_view text) { return write_all(STDOUT_FILENO, text) == 0; }

bool try_print_stderr(std::string_view text) {
  std::lock_guard lock(stderr_lock());
  return write_all(STDERR_FILENO, text) == 0;
}

}  // namespace cc::main
