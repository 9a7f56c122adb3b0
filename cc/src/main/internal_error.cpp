// The internal-error hook: a terminate handler for uncaught exceptions and
// handlers for the fatal signals, both ending in the same report and the
// status 101.
//
// The signal path may only use async-signal-safe calls, so its texts are
// fixed strings written with write(2) and the thread name comes from prctl.
// The broken-pipe exit is decided by the failure's type and error code, never
// by its text: only a StreamWriteFailure with EPIPE is the reader going away.
#include "cc/internal_error.hpp"

#include <fmt/format.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "cc/console.hpp"

namespace cc::main {

namespace {

constexpr const char kLine1[] = "da-zo: internal compiler error (unexpected panic)\n";
constexpr const char kLine2[] =
    "note: this is a compiler bug; please report it with a minimal reproducer.\n";

void raw_write(const char* s, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(STDERR_FILENO, s, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    s += w;
    n -= static_cast<std::size_t>(w);
  }
}
void raw_write(const char* s) { raw_write(s, std::strlen(s)); }

bool on_main_thread() { return ::syscall(SYS_gettid) == ::getpid(); }

// "main" for the first thread, else the thread's own name, if any.
void thread_name(char (&out)[32]) {
  if (on_main_thread()) {
    std::strcpy(out, "main");
    return;
  }
  char name[17] = {};
  if (::prctl(PR_GET_NAME, name, 0, 0, 0) == 0 && name[0]) {
    std::strncpy(out, name, sizeof out - 1);
    out[sizeof out - 1] = 0;
  } else {
    std::strcpy(out, "<unnamed>");
  }
}

std::string current_thread_name() {
  char name[32];
  thread_name(name);
  return name;
}

struct Failure {
  bool broken_pipe = false;
  std::optional<std::string> text;
  std::optional<std::string> location;
};

Failure classify(std::exception_ptr ep) {
  Failure f;
  if (!ep) return f;
  try {
    std::rethrow_exception(ep);
  } catch (const StreamWriteFailure& e) {
    f.broken_pipe = e.error_code() == EPIPE;
    f.text = e.what();
  } catch (const InternalError& e) {
    f.text = e.what();
    f.location = fmt::format("{}:{}:{}", e.where().file_name(), e.where().line(),
                             e.where().column());
  } catch (const std::exception& e) {
    f.text = e.what();
  } catch (...) {
  }
  return f;
}

[[noreturn]] void terminate_handler() {
  const Failure f = classify(std::current_exception());
  if (f.broken_pipe) std::_Exit(0);
  const std::string report = internal_error_report(f.text, f.location, current_thread_name());
  raw_write(report.data(), report.size());
  std::_Exit(kInternalErrorStatus);
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV (segmentation fault)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGFPE: return "SIGFPE (arithmetic exception)";
    case SIGABRT: return "SIGABRT (aborted)";
    default: return "fatal signal";
  }
}

void signal_handler(int sig, siginfo_t*, void*) {
  char name[32];
  thread_name(name);
  raw_write(kLine1);
  raw_write(kLine2);
  raw_write("thread '");
  raw_write(name);
  raw_write("' panicked at an unknown location:\nfatal signal ");
  raw_write(signal_name(sig));
  raw_write("\n");
  ::_exit(kInternalErrorStatus);
}

}  // namespace

void internal_failure(const std::string& text, std::source_location where) {
  throw InternalError(text, where);
}

std::string internal_error_report(const std::optional<std::string>& text,
                                  const std::optional<std::string>& location,
                                  const std::string& thread) {
  return fmt::format("{}{}thread '{}' panicked at {}:\n{}\n", kLine1, kLine2, thread,
                     location ? *location : std::string("an unknown location"),
                     text ? *text : std::string("(the failure carries no text)"));
}

int run_guarded(const std::function<int()>& body) {
  try {
    return body();
  } catch (...) {
    return report_internal_failure(std::current_exception()) ? 0 : kInternalErrorStatus;
  }
}

bool report_internal_failure(std::exception_ptr failure) {
  const Failure f = classify(failure);
  if (f.broken_pipe) return true;
  const std::string report = internal_error_report(f.text, f.location, current_thread_name());
  std::lock_guard lock(stderr_lock());
  raw_write(report.data(), report.size());
  return false;
}

void install_internal_error_hook() {
  // A closed pipe shows up as EPIPE at the write instead of killing us.
  ::signal(SIGPIPE, SIG_IGN);
  std::set_terminate(terminate_handler);

  // An alternate stack, so a stack overflow can still be reported.
  static char alt_stack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = alt_stack;
  ss.ss_size = sizeof alt_stack;
  ::sigaltstack(&ss, nullptr);

  struct sigaction sa {};
  sa.sa_sigaction = signal_handler;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  ::sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace cc::main
