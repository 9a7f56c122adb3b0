// The real process host on a POSIX system.
//
// Children start through posix_spawn with an argument vector (never a
// shell) after a PATH search of our own, so a program name always means the
// same file whatever the child's environment holds. Every pipe is made
// close-on-exec and reaches the child only through a dup2 onto 0, 1 or 2:
// children started in parallel never inherit each other's pipes, and a
// child's output ends when the child (and whatever it started) is gone.
//
// The one idea of `output`: both output pipes are always drained together
// (one poll loop, or one pump thread each when there is a timeout) while a
// thread of its own feeds standard input, so no pipe that fills up can stall
// the child. Pumps also watch a stop pipe, so a timed-out run returns at
// once even when a grandchild still holds the output pipes open.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "process/process_host.hpp"

extern char** environ;

namespace process {
namespace {

using fs::IoError;

// One owned descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

// Moves a descriptor above the standard three, so that a dup2 onto 0-2 in
// the child never meets itself (which would keep close-on-exec set).
base::Result<Fd, IoError> above_std(int fd) {
  Fd owned(fd);
  if (fd > 2) return owned;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return base::err(IoError::last_os_error());
  return Fd(moved);
}

base::Result<Pipe, IoError> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return base::err(IoError::last_os_error());
  auto r = above_std(fds[0]);
  auto w = above_std(fds[1]);
  if (!r) return base::err(r.error());
  if (!w) return base::err(w.error());
  return Pipe{std::move(*r), std::move(*w)};
}

// Reads once, retrying interruptions.
ssize_t read_some(int fd, std::uint8_t* buf, std::size_t n) {
  while (true) {
    const ssize_t got = ::read(fd, buf, n);
    if (got >= 0 || errno != EINTR) return got;
  }
}

ssize_t write_some(int fd, const std::uint8_t* buf, std::size_t n) {
  while (true) {
    const ssize_t put = ::write(fd, buf, n);
    if (put >= 0 || errno != EINTR) return put;
  }
}

class PipeReader final : public ByteReader {
 public:
  explicit PipeReader(Fd fd) : fd_(std::move(fd)) {}
  fs::IoResult<std::size_t> read(std::span<std::uint8_t> buf) override {
    const ssize_t got = read_some(fd_.get(), buf.data(), buf.size());
    if (got < 0) return base::err(IoError::last_os_error());
    return static_cast<std::size_t>(got);
  }

 private:
  Fd fd_;
};

class PipeWriter final : public ByteWriter {
 public:
  explicit PipeWriter(Fd fd) : fd_(std::move(fd)) {}
  fs::IoResult<std::size_t> write(std::span<const std::uint8_t> buf) override {
    const ssize_t put = write_some(fd_.get(), buf.data(), buf.size());
    if (put < 0) return base::err(IoError::last_os_error());
    return static_cast<std::size_t>(put);
  }
  fs::IoResult<void> flush() override { return base::ok; }

 private:
  Fd fd_;
};

[[noreturn]] void thread_start_failed() {
  std::fputs("failed to spawn thread\n", ::stderr);
  std::abort();
}

template <class F>
std::thread start_thread(F&& f) {
  try {
    return std::thread(std::forward<F>(f));
  } catch (...) {
    thread_start_failed();
  }
}

ExitStatus status_from_wait(int raw) {
  if (WIFSIGNALED(raw)) return ExitStatus::signal(WTERMSIG(raw));
  return ExitStatus::from_exit_code(WEXITSTATUS(raw));
}

// ---------------------------------------------------------------------------
// Preparing a command

// A program name without a slash is looked up in the PATH the child will
// see; the first executable regular file wins, as execvp would choose.
base::Result<std::string, IoError> resolve_program(const ProcessCommand& cmd) {
  const std::string& program = cmd.program;
  if (program.empty()) return base::err(IoError::from_os(ENOENT));
  if (program.find('/') != std::string::npos) return program;

  std::string_view path = "/usr/local/bin:/usr/bin:/bin";
  if (auto it = cmd.env.find("PATH"); it != cmd.env.end()) {
    path = it->second;
  } else if (!cmd.env_clear() && !cmd.env_remove.contains("PATH")) {
    if (const char* p = std::getenv("PATH")) path = p;
  }
  int failure = ENOENT;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = path.find(':', start);
    std::string_view dir =
        path.substr(start, colon == std::string_view::npos ? colon : colon - start);
    if (dir.empty()) dir = ".";
    std::string candidate(dir);
    candidate += '/';
    candidate += program;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      failure = EACCES;
    }
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return base::err(IoError::from_os(failure));
}

// The child's environment: the parent's (unless cleared) less the removed
// names, then the set ones. Removal comes first, so a name both removed and
// set is set.
std::vector<std::string> child_environment(const ProcessCommand& cmd) {
  std::vector<std::string> out;
  if (!cmd.env_clear()) {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      const std::string_view entry(*e);
      const std::size_t eq = entry.find('=', entry.empty() ? 0 : 1);
      const std::string name(entry.substr(0, eq));
      if (cmd.env_remove.contains(name) || cmd.env.contains(name)) continue;
      out.emplace_back(entry);
    }
  }
  for (const auto& [name, value] : cmd.env) out.push_back(name + "=" + value);
  return out;
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// A started child as the real host keeps it.
struct Started {
  pid_t pid = 0;
  Fd stdin_pipe, stdout_pipe, stderr_pipe;
};

class SpawnAttrs {
 public:
  SpawnAttrs() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
  }
  ~SpawnAttrs() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
  }
  SpawnAttrs(const SpawnAttrs&) = delete;
  SpawnAttrs& operator=(const SpawnAttrs&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
};

// Connects one standard stream of the child; a piped stream gives the
// parent's end of its pipe.
base::Result<Fd, IoError> connect_stream(SpawnAttrs& sa, int target, StdioMode mode,
                                         std::vector<Fd>& child_ends) {
  const bool is_input = target == 0;
  switch (mode) {
    case StdioMode::Inherit:
      return Fd();
    case StdioMode::Null: {
      const int rc = ::posix_spawn_file_actions_addopen(&sa.actions, target, "/dev/null",
                                                        is_input ? O_RDONLY : O_WRONLY, 0);
      if (rc != 0) return base::err(IoError::from_os(rc));
      return Fd();
    }
    case StdioMode::Piped:
      break;
  }
  auto p = make_pipe();
  if (!p) return base::err(p.error());
  Fd& child_end = is_input ? p->read : p->write;
  const int rc = ::posix_spawn_file_actions_adddup2(&sa.actions, child_end.get(), target);
  if (rc != 0) return base::err(IoError::from_os(rc));
  child_ends.push_back(std::move(child_end));
  return std::move(is_input ? p->write : p->read);
}

base::Result<Started, IoError> start_child(const ProcessCommand& cmd) {
  auto path = resolve_program(cmd);
  if (!path) return base::err(path.error());

  std::vector<std::string> argv_texts;
  argv_texts.reserve(cmd.args.size() + 1);
  argv_texts.push_back(cmd.program);
  argv_texts.insert(argv_texts.end(), cmd.args.begin(), cmd.args.end());
  std::vector<std::string> env_texts = child_environment(cmd);
  std::vector<char*> argv = c_strings(argv_texts);
  std::vector<char*> envp = c_strings(env_texts);

  SpawnAttrs sa;
  // The child starts with no blocked signals and SIGPIPE at its default,
  // which this process ignores for itself.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  ::posix_spawnattr_setsigmask(&sa.attr, &none);
  ::posix_spawnattr_setsigdefault(&sa.attr, &defaults);
  if (cmd.create_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    ::posix_spawnattr_setpgroup(&sa.attr, 0);
  }
  ::posix_spawnattr_setflags(&sa.attr, flags);

  Started s;
  std::vector<Fd> child_ends;  // closed in the parent once the child runs
  const StdioMode in_mode = cmd.stdin_data() ? StdioMode::Piped : cmd.stdin;
  auto in = connect_stream(sa, 0, in_mode, child_ends);
  if (!in) return base::err(in.error());
  auto out = connect_stream(sa, 1, cmd.stdout, child_ends);
  if (!out) return base::err(out.error());
  auto err = connect_stream(sa, 2, cmd.stderr, child_ends);
  if (!err) return base::err(err.error());
  if (cmd.current_dir()) {
    const int rc = ::posix_spawn_file_actions_addchdir_np(&sa.actions, cmd.current_dir()->c_str());
    if (rc != 0) return base::err(IoError::from_os(rc));
  }

  const int rc =
      ::posix_spawn(&s.pid, path->c_str(), &sa.actions, &sa.attr, argv.data(), envp.data());
  if (rc != 0) return base::err(IoError::from_os(rc));
  s.stdin_pipe = std::move(*in);
  s.stdout_pipe = std::move(*out);
  s.stderr_pipe = std::move(*err);
  return s;
}

// Writes all bytes to the pipe on a detached thread, then closes it. A
// child that stops reading ends the writing with an error that is ignored.
void start_feeder(Fd pipe, Bytes data) {
  std::thread t = start_thread([pipe = std::move(pipe), data = std::move(data)]() {
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t put = write_some(pipe.get(), data.data() + done, data.size() - done);
      if (put <= 0) break;
      done += static_cast<std::size_t>(put);
    }
  });
  t.detach();
}

// Reads both pipes (either may be absent) at once until both end. On a
// read failure the reading stops and the error is returned.
base::Result<std::pair<Bytes, Bytes>, IoError> drain_both(Fd out, Fd err) {
  Bytes data[2];
  Fd* fds[2] = {&out, &err};
  std::uint8_t buf[8192];
  while (out.valid() || err.valid()) {
    pollfd pfd[2];
    int n = 0;
    int which[2];
    for (int k = 0; k < 2; ++k) {
      if (!fds[k]->valid()) continue;
      pfd[n] = {fds[k]->get(), POLLIN, 0};
      which[n++] = k;
    }
    if (::poll(pfd, n, -1) < 0) {
      if (errno == EINTR) continue;
      return base::err(IoError::last_os_error());
    }
    for (int i = 0; i < n; ++i) {
      if (pfd[i].revents == 0) continue;
      Fd& fd = *fds[which[i]];
      const ssize_t got = read_some(fd.get(), buf, sizeof buf);
      if (got < 0) return base::err(IoError::last_os_error());
      if (got == 0) {
        fd.reset();
      } else {
        data[which[i]].insert(data[which[i]].end(), buf, buf + got);
      }
    }
  }
  return std::pair{std::move(data[0]), std::move(data[1])};
}

// A pump reads one pipe to its end through an 8192-byte buffer, or until
// the stop pipe is closed; a read failure ends the reading, keeping what was
// read.
Bytes pump(Fd pipe, int stop) {
  Bytes data;
  std::uint8_t buf[8192];
  while (true) {
    pollfd pfd[2] = {{pipe.get(), POLLIN, 0}, {stop, POLLIN, 0}};
    if (::poll(pfd, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (pfd[0].revents != 0) {
      const ssize_t got = read_some(pipe.get(), buf, sizeof buf);
      if (got <= 0) break;
      data.insert(data.end(), buf, buf + got);
      continue;
    }
    if (pfd[1].revents != 0) break;
  }
  return data;
}

// ---------------------------------------------------------------------------
// The child handle

class RealChildHandle final : public ChildHandle {
 public:
  RealChildHandle(Started s, bool group)
      : pid_(s.pid),
        group_(group),
        stdin_(std::move(s.stdin_pipe)),
        stdout_(std::move(s.stdout_pipe)),
        stderr_(std::move(s.stderr_pipe)) {}

  ~RealChildHandle() override {
    // Collect a child that has already ended, so it leaves no zombie; a
    // running child is left to run.
    if (!status_) {
      int raw;
      ::waitpid(pid_, &raw, WNOHANG);
    }
  }

  std::uint32_t id() const override { return static_cast<std::uint32_t>(pid_); }

  ProcessResult<std::optional<ExitStatus>> try_wait() override {
    if (status_) return status_;
    int raw = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &raw, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return base::err(ProcessError::io_error(IoError::last_os_error()));
    if (r == 0) return std::optional<ExitStatus>();
    status_ = status_from_wait(raw);
    return status_;
  }

  ProcessResult<std::optional<ExitStatus>> poll() override { return try_wait(); }

  ProcessResult<ExitStatus> wait() override {
    stdin_.reset();
    if (status_) return *status_;
    int raw = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &raw, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return base::err(ProcessError::io_error(IoError::last_os_error()));
    status_ = status_from_wait(raw);
    return *status_;
  }

  // Waits at most the given time: the status, none when the time ran out,
  // or the failure. The limit is counted in milliseconds; 2^32 - 1 or more
  // waits without limit.
  ProcessResult<std::optional<ExitStatus>> wait_timeout(Duration d) {
    stdin_.reset();
    const unsigned __int128 wide =
        static_cast<unsigned __int128>(d.secs) * 1000 + d.nanos / 1000000;
    const std::uint64_t ms = wide >= 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint64_t>(wide);
    if (ms == 0xFFFFFFFFu) {
      auto s = wait();
      if (!s) return base::err(std::move(s).error());
      return std::optional<ExitStatus>(*s);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (!pidfd_.valid() && !pidfd_tried_) {
      pidfd_tried_ = true;
      const long fd = ::syscall(SYS_pidfd_open, pid_, 0);
      if (fd >= 0) pidfd_ = Fd(static_cast<int>(fd));
    }
    auto backoff = std::chrono::milliseconds(1);
    while (true) {
      auto s = try_wait();
      if (!s || *s) return s;
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return std::optional<ExitStatus>();
      const auto left_ms = std::chrono::ceil<std::chrono::milliseconds>(left);
      if (pidfd_.valid()) {
        // The descriptor becomes readable when the child ends.
        pollfd pfd = {pidfd_.get(), POLLIN, 0};
        const int wait_ms = static_cast<int>(std::min<std::int64_t>(left_ms.count(), 1 << 30));
        if (::poll(&pfd, 1, wait_ms) < 0 && errno != EINTR) {
          return base::err(ProcessError::io_error(IoError::last_os_error()));
        }
      } else {
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(backoff, left_ms));
        backoff = std::min(backoff * 2, std::chrono::milliseconds(20));
      }
    }
  }

  ProcessResult<void> kill() override { return end(SIGKILL); }

  ProcessResult<void> terminate() override { return end(SIGTERM); }

  std::unique_ptr<ByteWriter> take_stdin() override {
    if (!stdin_.valid()) return nullptr;
    return std::make_unique<PipeWriter>(std::move(stdin_));
  }
  std::unique_ptr<ByteReader> take_stdout() override {
    if (!stdout_.valid()) return nullptr;
    return std::make_unique<PipeReader>(std::move(stdout_));
  }
  std::unique_ptr<ByteReader> take_stderr() override {
    if (!stderr_.valid()) return nullptr;
    return std::make_unique<PipeReader>(std::move(stderr_));
  }

  ProcessResult<ProcessInfo> info() override {
    return base::err(ProcessError::platform(kIntrospectionMessage));
  }

  Fd& stdin_pipe() { return stdin_; }
  Fd& stdout_pipe() { return stdout_; }
  Fd& stderr_pipe() { return stderr_; }

 private:
  // A child that has ended is never signalled (its id may belong to
  // another process by then). A child leading its own group takes its
  // descendants with it.
  ProcessResult<void> end(int sig) {
    if (status_) return base::ok;
    (void)try_wait();
    if (status_) return base::ok;
    if (group_ && ::kill(-pid_, sig) == 0) return base::ok;
    if (::kill(pid_, sig) != 0 && errno != ESRCH) {
      return base::err(ProcessError::io_error(IoError::last_os_error()));
    }
    return base::ok;
  }

  pid_t pid_;
  bool group_;
  Fd stdin_, stdout_, stderr_;
  Fd pidfd_;
  bool pidfd_tried_ = false;
  std::optional<ExitStatus> status_;  // set once reaped
};

class RealIntrospection final : public ProcessIntrospection {
 public:
  ProcessResult<ProcessInfo> process_info(std::uint32_t) const override { return fail(); }
  ProcessResult<ProcessUsage> usage(std::uint32_t) const override { return fail(); }
  ProcessResult<std::vector<std::uint32_t>> children(std::uint32_t) const override {
    return fail();
  }
  ProcessResult<std::vector<std::uint32_t>> list_pids() const override { return fail(); }

 private:
  static base::Err<ProcessError> fail() {
    return base::err(ProcessError::platform(kIntrospectionMessage));
  }
};

const RealIntrospection kIntrospection;

}  // namespace

RealProcessHost::RealProcessHost() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

const ProcessIntrospection& RealProcessHost::introspection() const {
  return kIntrospection;
}

ProcessResult<std::unique_ptr<ChildHandle>> RealProcessHost::spawn(ProcessCommand command) {
  auto started = start_child(command);
  if (!started) return base::err(ProcessError::spawn(command.program, std::move(started).error()));
  auto child = std::make_unique<RealChildHandle>(std::move(*started), command.create_process_group);
  if (command.stdin_data() && child->stdin_pipe().valid()) {
    start_feeder(std::move(child->stdin_pipe()), *command.stdin_data());
  }
  return std::unique_ptr<ChildHandle>(std::move(child));
}

ProcessResult<ProcessOutput> RealProcessHost::output(ProcessCommand command) {
  auto started = start_child(command);
  if (!started) return base::err(ProcessError::spawn(command.program, std::move(started).error()));
  RealChildHandle child(std::move(*started), command.create_process_group);
  const bool fed = command.stdin_data().has_value();
  if (fed) start_feeder(std::move(child.stdin_pipe()), std::move(*command.stdin_data()));
  child.stdin_pipe().reset();

  if (!command.timeout) {
    auto drained = drain_both(std::move(child.stdout_pipe()), std::move(child.stderr_pipe()));
    auto status = child.wait();
    if (!status) {
      // Without data to feed, a failure to wait counts as a failure to run.
      if (!fed) return base::err(ProcessError::spawn(command.program, *status.error().io));
      return base::err(std::move(status).error());
    }
    if (!drained) return base::err(ProcessError::io_error(std::move(drained).error()));
    return ProcessOutput{std::move(drained->first), std::move(drained->second), *status};
  }

  // With a timeout: one pump per piped output, a bounded wait, and on
  // timeout or failure the child is killed and the pumps are told to stop.
  // A child that ends in time may leave descendants holding its pipes; the
  // pumps then get until the limit, and what they read by then is the
  // output, so the call never outlasts its timeout.
  auto stop = make_pipe();
  if (!stop) {
    (void)child.kill();
    (void)child.wait();
    return base::err(ProcessError::io_error(std::move(stop).error()));
  }
  const Duration limit = *command.timeout;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (limit.secs < 1000000000u) deadline = std::chrono::steady_clock::now() + limit.to_chrono();

  const int stop_fd = stop->read.get();
  std::mutex done_lock;
  std::condition_variable done;
  std::optional<std::thread> pumps[2];
  Bytes captured[2];
  Fd* pipes[2] = {&child.stdout_pipe(), &child.stderr_pipe()};
  // Counted before the first pump starts, which may finish at once.
  int pumping = int{pipes[0]->valid()} + int{pipes[1]->valid()};
  for (int k = 0; k < 2; ++k) {
    if (!pipes[k]->valid()) continue;
    pumps[k] = start_thread([fd = std::move(*pipes[k]), stop_fd, &out = captured[k], &done_lock,
                             &done, &pumping]() mutable {
      out = pump(std::move(fd), stop_fd);
      std::lock_guard g(done_lock);
      --pumping;
      done.notify_all();
    });
  }

  auto waited = child.wait_timeout(limit);
  const bool timed_out = waited && !*waited;
  if (!waited || timed_out) {
    (void)child.kill();
    (void)child.wait();
    stop->write.reset();  // the pumps stop, whoever still holds the pipes
  } else {
    std::unique_lock g(done_lock);
    const auto finished = [&] { return pumping == 0; };
    if (deadline) {
      done.wait_until(g, *deadline, finished);
    } else {
      done.wait(g, finished);
    }
    if (pumping != 0) stop->write.reset();
  }
  for (auto& p : pumps) {
    if (p) p->join();
  }
  if (timed_out) return base::err(ProcessError::timeout(limit));
  if (!waited) return base::err(std::move(waited).error());
  return ProcessOutput{std::move(captured[0]), std::move(captured[1]), **waited};
}

}  // namespace process
