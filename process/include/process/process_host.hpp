// The one way the toolchain starts another program.
//
// ProcessHost is held as std::shared_ptr<ProcessHost>: RealProcessHost
// starts host processes, MockProcessHost (mock_process_host.hpp) answers
// from a script. A caller builds a ProcessCommand, then either runs it to
// the end with `output` (captured streams, optional timeout) or starts it
// with `spawn` and drives the ChildHandle itself. Failures are
// ProcessError values; nothing here throws.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "fs/file_system.hpp"

namespace process {

using Bytes = fs::Bytes;

// A span of time as seconds and nanoseconds (below one second).
struct Duration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;

  static Duration from_secs(std::uint64_t s) { return {s, 0}; }
  static Duration from_millis(std::uint64_t ms) {
    return {ms / 1000, static_cast<std::uint32_t>(ms % 1000 * 1000000)};
  }
  // Negative spans count as zero.
  static Duration from_chrono(std::chrono::nanoseconds d);
  // Saturates at the largest span std::chrono can hold.
  std::chrono::nanoseconds to_chrono() const;

  // The compact form: 5s, 1.5s, 250ms, 12.5µs, 0ns.
  std::string text() const;

  friend auto operator<=>(const Duration&, const Duration&) = default;
};

enum class StdioMode : std::uint8_t { Inherit = 0, Null = 1, Piped = 2 };

// How a child ended.
struct ExitStatus {
  enum class Kind : std::uint8_t { Success = 0, Code = 1, Signal = 2 };
  Kind kind = Kind::Success;
  std::int32_t value = 0;  // the exit code or the signal number

  static ExitStatus succeeded() { return {Kind::Success, 0}; }
  static ExitStatus code(std::int32_t c) { return {Kind::Code, c}; }
  static ExitStatus signal(std::int32_t n) { return {Kind::Signal, n}; }
  // Success for 0, else Code.
  static ExitStatus from_exit_code(std::int32_t c) { return c == 0 ? succeeded() : code(c); }

  // True for Success and for Code 0; a signal is never a success.
  bool success() const { return kind == Kind::Success || (kind == Kind::Code && value == 0); }
  // "0", "3", "signal 9".
  std::string text() const;

  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

enum class ProcessErrorKind : std::uint8_t {
  NotFound = 0,
  PermissionDenied = 1,
  NotRunning = 2,
  AlreadyRunning = 3,
  Introspection = 4,
  Spawn = 5,
  Io = 6,
  Timeout = 7,
  Platform = 8,
};

// The failure of a process operation. The fields in use depend on the kind:
// `program` for NotFound, PermissionDenied and Spawn; `pid` for NotRunning,
// AlreadyRunning and Introspection; `message` for Introspection and
// Platform; `io` for Spawn and Io; `duration` for Timeout.
struct ProcessError {
  ProcessErrorKind kind = ProcessErrorKind::Platform;
  std::string program;
  std::uint32_t pid = 0;
  std::string message;
  std::optional<fs::IoError> io;
  Duration duration;

  static ProcessError not_found(std::string program);
  static ProcessError permission_denied(std::string program);
  static ProcessError not_running(std::uint32_t pid);
  static ProcessError already_running(std::uint32_t pid);
  static ProcessError introspection(std::string message, std::uint32_t pid);
  static ProcessError spawn(std::string program, fs::IoError error);
  static ProcessError io_error(fs::IoError error);
  static ProcessError timeout(Duration d);
  static ProcessError platform(std::string message);

  // "executable not found: cc", "operation timed out after 1s" and so on.
  std::string text() const;
};

template <class T>
using ProcessResult = base::Result<T, ProcessError>;

// The request: the program, its arguments, its environment, its working
// directory and how its streams are connected. A plain value; copies are
// deep. The setters return the command so calls chain.
class ProcessCommand {
 public:
  explicit ProcessCommand(std::string program) : program(std::move(program)) {}

  // One more argument: an owned text is moved in, a borrowed one or a
  // slice is copied.
  template <class S>
  requires std::constructible_from<std::string, S&&> ProcessCommand& arg(S&& a) & {
    args.emplace_back(std::forward<S>(a));
    return *this;
  }
  template <class S>
  requires std::constructible_from<std::string, S&&> ProcessCommand && arg(S&& a) && {
    return std::move(arg(std::forward<S>(a)));
  }

  const std::optional<std::string>& current_dir() const { return current_dir_; }
  ProcessCommand& current_dir(std::string dir) & {
    current_dir_ = std::move(dir);
    return *this;
  }
  ProcessCommand&& current_dir(std::string dir) && {
    return std::move(current_dir(std::move(dir)));
  }

  // Setting it true also forgets the variables put into `env` so far.
  bool env_clear() const { return env_clear_; }
  ProcessCommand& env_clear(bool clear) & {
    env_clear_ = clear;
    if (clear) env.clear();
    return *this;
  }
  ProcessCommand&& env_clear(bool clear) && { return std::move(env_clear(clear)); }

  // Bytes fed to the child's standard input, which is then piped whatever
  // `stdin` says.
  const std::optional<Bytes>& stdin_data() const { return stdin_data_; }
  ProcessCommand& stdin_data(Bytes data) & {
    stdin_data_ = std::move(data);
    return *this;
  }
  ProcessCommand&& stdin_data(Bytes data) && { return std::move(stdin_data(std::move(data))); }

  std::string program;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // variables to set
  std::set<std::string> env_remove;        // variables to take away (before setting)
  StdioMode stdin = StdioMode::Inherit;
  StdioMode stdout = StdioMode::Inherit;
  StdioMode stderr = StdioMode::Inherit;
  bool create_process_group = false;  // the child leads a process group of its own
  std::optional<Duration> timeout;    // the longest `output` lets the child run

 private:
  std::optional<std::string> current_dir_;
  bool env_clear_ = false;
  std::optional<Bytes> stdin_data_;
};

// The result of `output`.
struct ProcessOutput {
  Bytes stdout;
  Bytes stderr;
  ExitStatus status;

  // The bytes as UTF-8, each invalid sequence as U+FFFD.
  std::string stdout_text() const;
  std::string stderr_text() const;
};

// A child's standard output or error; dropping it closes the stream.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Up to buf.size() bytes; 0 at the end of the stream.
  virtual fs::IoResult<std::size_t> read(std::span<std::uint8_t> buf) = 0;
  // Appends everything up to the end; returns the count appended.
  fs::IoResult<std::size_t> read_to_end(Bytes& out);
};

// A child's standard input; dropping it closes the stream.
class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  virtual fs::IoResult<std::size_t> write(std::span<const std::uint8_t> buf) = 0;
  virtual fs::IoResult<void> flush() = 0;
  fs::IoResult<void> write_all(std::span<const std::uint8_t> buf);
};

// Resource use of a process. The meaning of the fields is the scripter's:
// no host fills them; callers carry them unchanged.
struct ProcessUsage {
  std::int32_t priority_class = 0;
  std::uint32_t priority = 0;
  Duration user_time;
  Duration system_time;
  std::uint64_t resident_bytes = 0;
  std::uint64_t peak_resident_bytes = 0;
  std::uint64_t io_bytes = 0;
  float cpu_percent = 0;
  std::uint32_t thread_count = 1;

  friend bool operator==(const ProcessUsage&, const ProcessUsage&) = default;
};

// Running, or ended with a status.
struct ProcessState {
  std::optional<ExitStatus> exit;  // none while running

  static ProcessState running() { return {}; }
  static ProcessState ended(ExitStatus s) { return {s}; }
  bool is_running() const { return !exit.has_value(); }

  friend bool operator==(const ProcessState&, const ProcessState&) = default;
};

using UtcTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

struct ProcessInfo {
  std::string name;               // the file name of the program
  std::vector<std::string> args;  // without the program name
  std::string exe;                // the program's path
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  ProcessUsage usage;
  ProcessState state;
  Duration elapsed;  // since the start
  std::uint32_t pid = 0;
  UtcTime started_at;
};

// One started child, driven by one thread at a time.
class ChildHandle {
 public:
  virtual ~ChildHandle() = default;

  virtual std::uint32_t id() const = 0;  // 0
  // The status if the child has ended, none while it runs; never blocks.
  virtual ProcessResult<std::optional<ExitStatus>> try_wait() = 0;  // 1
  virtual ProcessResult<std::optional<ExitStatus>> poll() = 0;      // 2
  virtual ProcessResult<ExitStatus> wait() = 0;                     // 3
  // Ends a running child politely (SIGTERM on this host).
  virtual ProcessResult<void> terminate() = 0;  // 4
  // Ends a running child forcibly (SIGKILL on this host).
  virtual ProcessResult<void> kill() = 0;  // 5
  // Each stream can be taken once; none when it is not piped.
  virtual std::unique_ptr<ByteWriter> take_stdin() = 0;   // 6
  virtual std::unique_ptr<ByteReader> take_stdout() = 0;  // 7
  virtual std::unique_ptr<ByteReader> take_stderr() = 0;  // 8
  virtual ProcessResult<ProcessInfo> info() = 0;          // 9
};

// Looks at processes by id.
class ProcessIntrospection {
 public:
  virtual ~ProcessIntrospection() = default;
  virtual ProcessResult<ProcessInfo> process_info(std::uint32_t pid) const = 0;
  virtual ProcessResult<ProcessUsage> usage(std::uint32_t pid) const = 0;
  virtual ProcessResult<std::vector<std::uint32_t>> children(std::uint32_t pid) const = 0;
  virtual ProcessResult<std::vector<std::uint32_t>> list_pids() const = 0;
};

// Shared between threads; every operation may be called concurrently.
class ProcessHost {
 public:
  virtual ~ProcessHost() = default;
  virtual bool is_real() const = 0;
  virtual ProcessResult<std::unique_ptr<ChildHandle>> spawn(ProcessCommand command) = 0;
  virtual ProcessResult<ProcessOutput> output(ProcessCommand command) = 0;
  // Valid as long as the host.
  virtual const ProcessIntrospection& introspection() const = 0;
};

// The message of every introspection question on the real host.
inline constexpr const char* kIntrospectionMessage =
    "Windows process introspection is not implemented (only Linux is supported)";

// Starts host processes with posix_spawn: no shell, a PATH search of its
// own, every descriptor of the parent close-on-exec. Constructing one makes
// the process ignore SIGPIPE, so a write to a closed pipe is an error value.
class RealProcessHost final : public ProcessHost {
 public:
  RealProcessHost();
  bool is_real() const override { return true; }
  ProcessResult<std::unique_ptr<ChildHandle>> spawn(ProcessCommand command) override;
  ProcessResult<ProcessOutput> output(ProcessCommand command) override;
  const ProcessIntrospection& introspection() const override;
};

}  // namespace process
