// Internal failures: what the program does when its own code goes wrong.
//
// An internal failure is an exception that nobody catches (std::terminate)
// or a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT). The hook
// prints "da-zo: internal compiler error (unexpected panic)" and a note
// asking for a report, then the report of the failure itself (the failing
// thread, the source location when known, the failure's text), and ends the
// process with status 101. One failure is not internal: a write to our own
// stdout or stderr that failed with EPIPE (the reader went away, as in
// `da-zo --version | true`) ends the process silently with status 0.
#pragma once

#include <functional>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>

namespace cc::main {

inline constexpr int kInternalErrorStatus = 101;

// An internal failure raised on purpose, with where it was raised.
class InternalError : public std::logic_error {
 public:
  InternalError(const std::string& text, std::source_location where)
      : std::logic_error(text), where_(where) {}
  const std::source_location& where() const { return where_; }

 private:
  std::source_location where_;
};

[[noreturn]] void internal_failure(const std::string& text,
                                   std::source_location where = std::source_location::current());

// Installs the hook (terminate handler and signal handlers) for the rest of
// the process. Called once, first thing.
void install_internal_error_hook();

// Runs body and returns its status; an internal failure escaping it is
// reported as the hook reports it, and gives 0 (the silent broken pipe) or
// 101. The entry runs inside it, so a failure on the main thread always
// arrives with its text.
int run_guarded(const std::function<int()>& body);

// The two internal-error lines followed by the failure's report, as one text.
std::string internal_error_report(const std::optional<std::string>& text,
                                  const std::optional<std::string>& location,
                                  const std::string& thread_name);

// The hook's work for one failure, without ending the process: true when it
// is the silent broken pipe, else prints the report and returns false.
// Used for failures that must not end the run (the spinner's thread).
bool report_internal_failure(std::exception_ptr failure);

}  // namespace cc::main
