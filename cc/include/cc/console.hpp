// The program's writes to its standard streams.
//
// Every write to the error stream, from any thread, goes through one
// process-wide lock and writes a whole line (or a whole spinner frame) at
// once, so texts never interleave inside a line. The ordinary print
// operations treat a failed write as an internal failure: they throw
// StreamWriteFailure, which the internal-error hook turns into a silent exit
// 0 when the stream was closed under us (EPIPE: `da-zo --version | head -0`)
// and into an internal error otherwise. The try_ forms ignore failures.
#pragma once

#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cc::main {

enum class StdStream { Out, Err };

class StreamWriteFailure : public std::runtime_error {
 public:
  StreamWriteFailure(StdStream stream, int error_code);
  StdStream stream() const { return stream_; }
  int error_code() const { return error_code_; }

 private:
  StdStream stream_;
  int error_code_;
};

// The one lock of the error stream.
std::mutex& stderr_lock();

// Write all of text; throw StreamWriteFailure when the stream fails.
void print_stdout(std::string_view text);
void print_stderr(std::string_view text);  // takes stderr_lock()
// The same without the lock, for a caller that already holds it.
void print_stderr_locked(std::string_view text);

// Write all of text; false when the stream failed (nothing is thrown).
bool try_print_stdout(std::string_view text);
bool try_print_stderr(std::string_view text);  // takes stderr_lock()

}  // namespace cc::main
