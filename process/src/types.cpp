// The values that cross the process-host interface: durations and their
// compact text, exit statuses, process errors with their messages, and the
// stream conveniences shared by every reader and writer.
//
// Error texts are what the build driver embeds in its own messages, so
// each kind's wording lives here only.
#include <fmt/format.h>

#include <limits>

#include "process/process_host.hpp"

namespace process {

// Zero and negative inputs both become the zero duration, and the check has to come before the
// cast, since a negative count would turn into a huge unsigned one. 1500000000 ns splits into secs
// 1 and nanos 500000000, so nanos stays below one second.
Duration Duration::from_chrono(std::chrono::nanoseconds d) {
  if (d.count() <= 0) return {};
  const auto ns = static_cast<std::uint64_t>(d.count());
  return {ns / 1000000000u, static_cast<std::uint32_t>(ns % 1000000000u)};
}

// Saturates instead of overflowing. With a 64-bit count, kMaxSecs is 9223372035; one second is
// held back so that adding a nanos part below 1000000000 still fits. From 9223372036 seconds up,
// the result is the largest representable count.
std::chrono::nanoseconds Duration::to_chrono() const {
  constexpr auto kMax = std::numeric_limits<std::chrono::nanoseconds::rep>::max();
  constexpr auto kMaxSecs = static_cast<std::uint64_t>(kMax / 1000000000 - 1);
  if (secs > kMaxSecs) return std::chrono::nanoseconds(kMax);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(secs) * 1000000000 + nanos);
}

// Examples: {1, 500000000} gives "1.5s", {0, 20000000} gives "20ms", {0, 1500} gives "1.5µs" and
// zero gives "0ns". The timeout message of ProcessError::text embeds this form.
std::string Duration::text() const {
  // The largest unit in which the value is at least one, with the rest as
  // a decimal fraction without trailing zeros.
  std::uint64_t whole;
  std::uint32_t frac;
  int digits;
  const char* unit;
  // digits is the width of the fraction in the chosen unit: nine places below a second, six below
  // a millisecond, three below a microsecond.
  if (secs > 0) {
    whole = secs, frac = nanos, digits = 9, unit = "s";
  } else if (nanos >= 1000000) {
    whole = nanos / 1000000, frac = nanos % 1000000, digits = 6, unit = "ms";
  } else if (nanos >= 1000) {
    whole = nanos / 1000, frac = nanos % 1000, digits = 3, unit = "\u00B5s";
  } else {
    return fmt::format("{}ns", nanos);
  }
  // Has to return before the stripping loop, which would empty an all-zero fraction and then call
  // back() on an empty string.
  if (frac == 0) return fmt::format("{}{}", whole, unit);
  // Padding keeps the leading zeros: {1, 5000000} becomes "005000000", then "005", and prints as
  // "1.005s" rather than "1.5s".
  std::string f = fmt::format("{:0{}}", frac, digits);
  while (f.back() == '0') f.pop_back();
  return fmt::format("{}.{}{}", whole, f, unit);
}

// A signal is spelled out, as in "signal 15", so it can't be confused with exit code 15, which
// prints as a bare number.
std::string ExitStatus::text() const {
  switch (kind) {
    case Kind::Success:
      return "0";
    case Kind::Code:
      return std::to_string(value);
    case Kind::Signal:
      break;
  }
  return "signal " + std::to_string(value);
}

// Like the factories below, fills just the fields that text() reads for its kind and leaves the
// others at their defaults.
ProcessError ProcessError::not_found(std::string program) {
  ProcessError e;
  e.kind = ProcessErrorKind::NotFound;
  e.program = std::move(program);
  return e;
}

ProcessError ProcessError::permission_denied(std::string program) {
  ProcessError e;
  e.kind = ProcessErrorKind::PermissionDenied;
  e.program = std::move(program);
  return e;
}

ProcessError ProcessError::not_running(std::uint32_t pid) {
  ProcessError e;
  e.kind = ProcessErrorKind::NotRunning;
  e.pid = pid;
  return e;
}

ProcessError ProcessError::already_running(std::uint32_t pid) {
  ProcessError e;
  e.kind = ProcessErrorKind::AlreadyRunning;
  e.pid = pid;
  return e;
}

ProcessError ProcessError::introspection(std::string message, std::uint32_t pid) {
  ProcessError e;
  e.kind = ProcessErrorKind::Introspection;
  e.message = std::move(message);
  e.pid = pid;
  return e;
}

ProcessError ProcessError::spawn(std::string program, fs::IoError error) {
  ProcessError e;
  e.kind = ProcessErrorKind::Spawn;
  e.program = std::move(program);
  e.io = std::move(error);
  return e;
}

ProcessError ProcessError::io_error(fs::IoError error) {
  ProcessError e;
  e.kind = ProcessErrorKind::Io;
  e.io = std::move(error);
  return e;
}

ProcessError ProcessError::timeout(Duration d) {
  ProcessError e;
  e.kind = ProcessErrorKind::Timeout;
  e.duration = d;
  return e;
}

ProcessError ProcessError::platform(std::string message) {
  ProcessError e;
  e.kind = ProcessErrorKind::Platform;
  e.message = std::move(message);
  return e;
}

namespace {

// A path as text, with whatever is not UTF-8 replaced.
std::string path_text(const std::string& path) {
  return fs::utf8_lossy(std::span(reinterpret_cast<const std::uint8_t*>(path.data()), path.size()));
}

}  // namespace

// Reads the fields that the factory for this kind has set, so a new kind needs both a factory and
// a case here.
std::string ProcessError::text() const {
  // An error without an I/O cause yields an empty string here instead of dereferencing an empty
  // value.
  const std::string io_text = io ? io->text() : std::string();
  switch (kind) {
    case ProcessErrorKind::NotFound:
      return "executable not found: " + path_text(program);
    case ProcessErrorKind::PermissionDenied:
      return "permission denied executing " + path_text(program);
    case ProcessErrorKind::NotRunning:
      return fmt::format("process {} is not running", pid);
    case ProcessErrorKind::AlreadyRunning:
      return fmt::format("process {} already running", pid);
    case ProcessErrorKind::Introspection:
      return fmt::format("failed to introspect process {}: {}", pid, message);
    case ProcessErrorKind::Spawn:
      return fmt::format("failed to spawn '{}': {}", path_text(program), io_text);
    case ProcessErrorKind::Io:
      return "process I/O error: " + io_text;
    case ProcessErrorKind::Timeout:
      return "operation timed out after " + duration.text();
    case ProcessErrorKind::Platform:
      break;
  }
  return "platform error: " + message;
}

std::string ProcessOutput::stdout_text() const {
  return fs::utf8_lossy(stdout);
}

std::string ProcessOutput::stderr_text() const {
  return fs::utf8_lossy(stderr);
}

// Appends to whatever out already holds and returns just the number of bytes added. If a read
// fails midway, the chunks read so far stay in out and the error is returned without a count.
fs::IoResult<std::size_t> ByteReader::read_to_end(Bytes& out) {
  const std::size_t start = out.size();
  std::uint8_t buf[8192];
  while (true) {
    auto n = read(buf);
    if (!n) return base::err(std::move(n).error());
    // A count of zero marks the end of the stream, so a reader must not return it while more data
    // is still to come.
    if (*n == 0) return out.size() - start;
    out.insert(out.end(), buf, buf + *n);
  }
}

// Repeats short writes until nothing is left: if 4 of 10 bytes are accepted, the next call gets
// the remaining 6. An empty buffer succeeds without calling write. After an error, part of the
// data may already be written, and the caller isn't told how much.
fs::IoResult<void> ByteWriter::write_all(std::span<const std::uint8_t> buf) {
  while (!buf.empty()) {
    auto n = write(buf);
    if (!n) return base::err(std::move(n).error());
    // Without this check, a writer that accepts nothing would keep the loop running forever.
    if (*n == 0)
      return base::err(fs::IoError(fs::IoErrorKind::WriteZero, "failed to write whole buffer"));
    buf = buf.subspan(*n);
  }
  return base::ok;
}

}  // namespace process
