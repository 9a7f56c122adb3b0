// The internal-error hook, in child processes: uncaught exceptions, raised
// internal failures and fatal signals end with the report and status 101;
// only a write to our own stream that failed with EPIPE ends silently with 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "cc/console.hpp"
#include "cc/internal_error.hpp"

namespace {

using ::testing::ExitedWithCode;

// Runs f as the entry runs the program, and ends with the status it gives.
template <class F>
void guarded(F f) {
  // _Exit ends the child at once with the status from run_guarded. The 7 marks a normal return of
  // f, so a failure that goes unnoticed shows as 7 instead of 101 or 0.
  std::_Exit(cc::main::run_guarded([&] {
    f();
    return 7;
  }));
}

// This is a regular expression for EXPECT_EXIT, so the parentheses are escaped; the Text test
// below compares the plain wording.
const char* const kReport =
    "da-zo: internal compiler error \\(unexpected panic\\)\n"
    "note: this is a compiler bug; please report it with a minimal reproducer.\n"
    "thread 'main' panicked at ";

class MainInternalError : public ::testing::Test {
 protected:
  // The threadsafe style starts the test binary afresh for each child instead of only forking,
  // which matters as one of these tests starts a thread.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(MainInternalError, UncaughtExceptionIsStatus101) {
  EXPECT_EXIT(
      {
        cc::main::install_internal_error_hook();
        guarded([] { throw std::runtime_error("something broke"); });
      },
      ExitedWithCode(101), std::string(kReport) + "an unknown location:\nsomething broke\n");
}

// The report names this file, the place of the call. Line and column are matched as any digits, so
// edits above do not break the test.
TEST_F(MainInternalError, RaisedFailureNamesItsLocation) {
  EXPECT_EXIT(
      {
        cc::main::install_internal_error_hook();
        guarded([] { cc::main::internal_failure("bad state"); });
      },
      ExitedWithCode(101), "main_internal_error_test.cpp:[0-9]+:[0-9]+:\nbad state\n");
}

// There is no guarded() here: an exception leaving a thread's function ends in std::terminate, so
// the hook itself has to make the report.
TEST_F(MainInternalError, FailureOnAnotherThread) {
  EXPECT_EXIT(
      {
        cc::main::install_internal_error_hook();
        std::thread([] { throw std::logic_error("worker failed"); }).join();
      },
      ExitedWithCode(101),
      "internal compiler error[^\n]*\nnote:[^\n]*\nthread '[^']+' panicked at an unknown "
      "location:\nworker failed\n");
}

// The signals are raised outside guarded() as well, each in its own child. The pattern stops at
// "SIG", and the streamed number tells which one failed.
TEST_F(MainInternalError, FatalSignals) {
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
    EXPECT_EXIT(
        {
          cc::main::install_internal_error_hook();
          ::raise(sig);
        },
        ExitedWithCode(101), std::string(kReport) + "an unknown location:\nfatal signal SIG")
        << sig;
  }
}

TEST_F(MainInternalError, BrokenPipeOnOurStreamIsSilent) {
  EXPECT_EXIT(
      {
        cc::main::install_internal_error_hook();
        int p[2];
        ::pipe(p);
        ::close(p[0]);
        ::dup2(p[1], 1);
        guarded([] { cc::main::print_stdout("lost\n"); });
      },
      ExitedWithCode(0), "^$");
}

// The words "Broken pipe" in some other exception must not pass for a closed stream; the silent
// exit depends on the failure's type and its errno.
TEST_F(MainInternalError, BrokenPipeTextAloneIsAnInternalError) {
  EXPECT_EXIT(
      {
        cc::main::install_internal_error_hook();
        guarded([] { throw std::runtime_error("read failed: Broken pipe"); });
      },
      ExitedWithCode(101), "Broken pipe");
  // A write failure other than EPIPE is internal too.
  EXPECT_EXIT(
      {
        cc::main::install_internal_error_hook();
        guarded([] { throw cc::main::StreamWriteFailure(cc::main::StdStream::Out, EIO); });
      },
      ExitedWithCode(101), "failed printing to stdout: ");
}

// Runs in the test process itself, since it only builds the texts and nothing exits.
TEST(MainInternalErrorReport, Text) {
  EXPECT_EQ(cc::main::internal_error_report("boom", "a.cpp:1:2", "main"),
            "da-zo: internal compiler error (unexpected panic)\n"
            "note: this is a compiler bug; please report it with a minimal reproducer.\n"
            "thread 'main' panicked at a.cpp:1:2:\nboom\n");
  EXPECT_EQ(cc::main::StreamWriteFailure(cc::main::StdStream::Err, EPIPE).what(),
            std::string("failed printing to stderr: Broken pipe (os error 32)"));
}

}  // namespace
