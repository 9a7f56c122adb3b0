// Tests of the real process host against /bin/sh children (also run under
// ThreadSanitizer, for the feeder and pump threads): exit codes and
// signals, large output on both streams, timeouts (also with a grandchild
// holding the pipes), standard input fed to children that read it or not,
// the environment and working directory, the child operations, and the
// error texts.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "process/process_host.hpp"

namespace {

using namespace process;
using Clock = std::chrono::steady_clock;

// The length comes from the view, so bytes such as 0xFF pass through unchanged; a literal ends at
// its first NUL.
Bytes bytes(std::string_view s) {
  return Bytes(s.begin(), s.end());
}
std::string text(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// The script travels as one argument after -c, so only the shell splits and expands it. Both
// outputs are piped for capture; stdin keeps the command's default, and a test that needs input
// sets it afterwards.
ProcessCommand sh(std::string script) {
  ProcessCommand c("/bin/sh");
  c.arg("-c").arg(std::move(script));
  c.stdout = StdioMode::Piped;
  c.stderr = StdioMode::Piped;
  return c;
}

// Measured on the steady clock, so a change of the system time during a test cannot bend the
// limits checked with it.
double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The one-letter state of a process in /proc, or 0 when it is gone.
char proc_state(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all;
  // A process that is gone has no stat file; the stream then fails to open, getline fails and the
  // result is 0.
  if (!std::getline(in, all)) return 0;
  // The command name stands in parentheses and may itself hold spaces or a ')', so the last ')' is
  // the one that ends it. In "12 (a) b) S 1" the state S is two places after that one.
  const auto close = all.rfind(')');
  return close == std::string::npos || close + 2 >= all.size() ? 0 : all[close + 2];
}

// Waits (up to a generous limit) until the process is a zombie or gone.
bool ends_soon(pid_t pid) {
  const auto t0 = Clock::now();
  while (seconds_since(t0) < 10) {
    const char s = proc_state(pid);
    // A child that ended but was not yet waited for stays in /proc as Z, so a zombie counts as
    // ended. Nothing is reaped here, which leaves the exit status for the caller to collect.
    if (s == 0 || s == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(ProcessValues, DurationTexts) {
  // Each duration is {seconds, nanoseconds}. The text uses the largest unit that gives at least 1
  // and drops trailing zeros of the fraction: 12500 ns becomes 12.5 microseconds, while {3, 1}
  // needs all nine digits. The last case holds the largest 64-bit count of seconds, which must not
  // overflow on the way to text.
  const std::pair<Duration, const char*> cases[] = {
      {{5, 0}, "5s"},
      {{1, 500000000}, "1.5s"},
      {{0, 250000000}, "250ms"},
      {{0, 0}, "0ns"},
      {{0, 999}, "999ns"},
      {{0, 12500}, "12.5\u00B5s"},
      {{0, 1000000}, "1ms"},
      {{0, 1234567}, "1.234567ms"},
      {{3, 1}, "3.000000001s"},
      {{18446744073709551615ull, 999999999}, "18446744073709551615.999999999s"},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(d.text(), want);
  EXPECT_LT((Duration{1, 0}), (Duration{1, 1}));
  // Seconds decide before nanoseconds, however large the nanosecond part is.
  EXPECT_LT((Duration{0, 999999999}), (Duration{1, 0}));
  EXPECT_EQ(Duration::from_millis(1500), (Duration{1, 500000000}));
  // A negative chrono value becomes zero instead of wrapping to a huge unsigned count.
  EXPECT_EQ(Duration::from_chrono(std::chrono::milliseconds(-5)), Duration{});
}

TEST(ProcessValues, ExitStatusAndErrorTexts) {
  EXPECT_EQ(ExitStatus::succeeded().text(), "0");
  EXPECT_EQ(ExitStatus::code(3).text(), "3");
  EXPECT_EQ(ExitStatus::code(-2).text(), "-2");
  EXPECT_EQ(ExitStatus::signal(9).text(), "signal 9");
  EXPECT_TRUE(ExitStatus::succeeded().success());
  EXPECT_TRUE(ExitStatus::code(0).success());
  EXPECT_FALSE(ExitStatus::code(1).success());
  // Success means an exit with code 0; a signal status is a failure even when its number is 0.
  EXPECT_FALSE(ExitStatus::signal(0).success());

  // Names that are not valid UTF-8 must still give valid text: the lone byte 0xFF comes out as
  // U+FFFD, the bytes EF BF BD. The system errors carry both the message and the number of the
  // errno value.
  const std::pair<ProcessError, const char*> cases[] = {
      {ProcessError::not_found("cc"), "executable not found: cc"},
      {ProcessError::not_found("bad\xFF"), "executable not found: bad\xEF\xBF\xBD"},
      {ProcessError::permission_denied("/x/cc"), "permission denied executing /x/cc"},
      {ProcessError::not_running(42), "process 42 is not running"},
      {ProcessError::already_running(7), "process 7 already running"},
      {ProcessError::introspection("no access", 5), "failed to introspect process 5: no access"},
      {ProcessError::spawn("cc", fs::IoError::from_os(ENOENT)),
       "failed to spawn 'cc': No such file or directory (os error 2)"},
      {ProcessError::io_error(fs::IoError::from_os(ECHILD)),
       "process I/O error: No child processes (os error 10)"},
      {ProcessError::timeout({1, 0}), "operation timed out after 1s"},
      {ProcessError::platform("nope"), "platform error: nope"},
  };
  for (const auto& [e, want] : cases) EXPECT_EQ(e.text(), want);

  // 0xC3 opens a two-byte UTF-8 sequence that is cut off here, so it turns into one replacement
  // character. The raw bytes stay in the output; only the text form is repaired.
  ProcessOutput out{bytes("ok\xC3"), bytes("\xFF"), ExitStatus::succeeded()};
  EXPECT_EQ(out.stdout_text(), "ok\xEF\xBF\xBD");
  EXPECT_EQ(out.stderr_text(), "\xEF\xBF\xBD");
}

TEST(ProcessCommand, Builders) {
  ProcessCommand c("cc");
  c.env["A"] = "1";
  c.env_remove.insert("B");
  // A slice of this view has no NUL at its end: arg must take exactly the three characters "-O2"
  // and not read on into " and more".
  const std::string_view slice = "-O2 and more";
  c.arg("-c").arg(std::string("x.c")).arg(slice.substr(0, 3)).current_dir("/a").current_dir("/b");
  // With an argument stdin_data sets the value, without one it reads it, as current_dir does. A
  // repeated call replaces the earlier value, while arg appends.
  c.stdin_data(bytes("one")).stdin_data(bytes("two"));
  EXPECT_EQ(c.args, (std::vector<std::string>{"-c", "x.c", "-O2"}));
  EXPECT_EQ(c.current_dir(), std::optional<std::string>("/b"));
  EXPECT_EQ(c.stdin_data(), std::optional<Bytes>(bytes("two")));
  const ProcessCommand copy = c;
  // Clearing drops the variables set so far but keeps the names in env_remove. The copy made just
  // before must not notice, so it still has its one variable and an unset flag.
  c.env_clear(true);
  EXPECT_TRUE(c.env.empty());
  EXPECT_EQ(c.env_remove.size(), 1u);
  EXPECT_EQ(copy.env.size(), 1u);
  EXPECT_FALSE(copy.env_clear());
  auto chained = ProcessCommand("ld").arg("-o").arg("a.out").env_clear(false);
  EXPECT_EQ(chained.args.size(), 2u);
}

TEST(RealProcessHost, ExitStatuses) {
  RealProcessHost host;
  EXPECT_TRUE(host.is_real());
  // $$ is the shell's own process id, so the shell itself dies by the signal and the status must
  // be a signal, not an exit code. 255 is the largest code an exit can pass on.
  const std::pair<const char*, ExitStatus> cases[] = {
      {"exit 0", ExitStatus::succeeded()},       {"exit 3", ExitStatus::code(3)},
      {"exit 255", ExitStatus::code(255)},       {"kill -9 $$", ExitStatus::signal(9)},
      {"kill -TERM $$", ExitStatus::signal(15)},
  };
  for (const auto& [script, want] : cases) {
    SCOPED_TRACE(script);
    auto out = host.output(sh(script));
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(out->status, want);
    // The same through a timeout, which takes the other road.
    auto timed = sh(script);
    // The limit is far beyond what these scripts need, so it selects the timed path without ever
    // deciding the result.
    timed.timeout = Duration{30, 0};
    auto out2 = host.output(timed);
    ASSERT_TRUE(out2) << out2.error().text();
    EXPECT_EQ(out2->status, want);
  }
}

TEST(RealProcessHost, CapturedAndInheritedStreams) {
  RealProcessHost host;
  auto out = host.output(sh("printf 'to out'; printf 'to err' >&2"));
  ASSERT_TRUE(out);
  EXPECT_EQ(text(out->stdout), "to out");
  EXPECT_EQ(text(out->stderr), "to err");

  // Neither an inherited nor a discarded stream is captured, so both buffers stay empty while the
  // exit code still arrives.
  auto quiet = sh("exit 4");
  quiet.stdout = StdioMode::Inherit;
  quiet.stderr = StdioMode::Null;
  auto q = host.output(quiet);
  ASSERT_TRUE(q);
  EXPECT_TRUE(q->stdout.empty());
  EXPECT_TRUE(q->stderr.empty());
  EXPECT_EQ(q->status, ExitStatus::code(4));
}

// Both streams fill their pipes many times over, written at the same time,
// on both roads of output.
TEST(RealProcessHost, OneMegabyteOnBothStreams) {
  RealProcessHost host;
  // One pipeline runs in the background while the other writes to stderr, and wait holds the shell
  // until both are done, then returns 0. A host that read one stream to its end before the other
  // could hang, since the writer of the unread stream blocks once its pipe is full.
  const std::string script = "yes abcdefg | head -c 1048576 & yes xyz | head -c 1048576 >&2; wait";
  std::string want_out, want_err;
  while (want_out.size() < 1048576) want_out += "abcdefg\n";
  while (want_err.size() < 1048576) want_err += "xyz\n";
  // The lines are 8 and 4 bytes long and both divide 1048576, so the loops already stop at the
  // exact size. The cut matters only for lines of another length, where head would split the last
  // one.
  want_out.resize(1048576);
  want_err.resize(1048576);
  for (bool with_timeout : {false, true}) {
    SCOPED_TRACE(with_timeout);
    auto cmd = sh(script);
    if (with_timeout) cmd.timeout = Duration{60, 0};
    auto out = host.output(cmd);
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(out->status, ExitStatus::succeeded());
    // Compared as a plain truth value, so a mismatch prints the size received instead of a
    // megabyte of text.
    EXPECT_TRUE(text(out->stdout) == want_out) << out->stdout.size();
    EXPECT_TRUE(text(out->stderr) == want_err) << out->stderr.size();
  }
}

TEST(RealProcessHost, TimeoutEndsTheRunPromptly) {
  RealProcessHost host;
  struct Case {
    const char* script;
    Duration timeout;
  } cases[] = {
      {"echo started; exec sleep 30", {1, 0}},
      // A grandchild keeps the output pipes open after the child is killed.
      {"sleep 30 & echo started; sleep 30", {1, 0}},
      {"sleep 30", {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    auto cmd = sh(c.script);
    cmd.timeout = c.timeout;
    const auto t0 = Clock::now();
    auto out = host.output(cmd);
    const double took = seconds_since(t0);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, ProcessErrorKind::Timeout);
    EXPECT_EQ(out.error().duration, c.timeout);
    // The scripts sleep for 30 seconds, so a return within 5 shows that the host waited neither
    // for the child's natural end nor for a grandchild to close the pipes.
    EXPECT_LT(took, 5.0);
    // The run must not give up early either. The factor leaves a little slack: a limit of 1 s
    // demands at least 0.9 s, a limit of 0 demands nothing.
    EXPECT_GE(took, c.timeout.secs * 0.9);
  }
  auto cmd = sh("sleep 30");
  cmd.timeout = Duration{1, 0};
  EXPECT_EQ(host.output(cmd).error().text(), "operation timed out after 1s");

  // A child that ends in time gives its output, even when a grandchild
  // still holds the pipe at the limit.
  auto lingering = sh("sleep 8 & echo done");
  lingering.timeout = Duration{1, 0};
  const auto t0 = Clock::now();
  auto early = host.output(lingering);
  EXPECT_LT(seconds_since(t0), 5.0);
  ASSERT_TRUE(early) << early.error().text();
  EXPECT_EQ(early->status, ExitStatus::succeeded());
  EXPECT_EQ(text(early->stdout), "done\n");

  auto quick = sh("echo done");
  quick.timeout = Duration{30, 0};
  auto out = host.output(quick);
  ASSERT_TRUE(out);
  EXPECT_EQ(text(out->stdout), "done\n");
}

TEST(RealProcessHost, StandardInputFed) {
  RealProcessHost host;
  // 4 MiB, that is 4194304 bytes, is more than a pipe holds by default, so input must be fed while
  // the child runs and while its output is read.
  Bytes big(4u << 20, 'x');
  struct Case {
    const char* script;
    Bytes data;
    std::string want;
  } cases[] = {
      {"cat", bytes("hello\n"), "hello\n"},
      {"wc -c", big, std::to_string(big.size()) + "\n"},
      // Exits without reading: the feeder's failed writes are ignored.
      {"exit 0", big, ""},
      {"head -c 5", big, "xxxxx"},
      {"cat", {}, ""},
  };
  for (const Case& c : cases) {
    // Every script runs without and with a limit, since the result must not depend on which path
    // output takes.
    for (bool with_timeout : {false, true}) {
      SCOPED_TRACE(std::string(c.script) + (with_timeout ? " (timeout)" : ""));
      auto cmd = sh(c.script);
      cmd.stdin_data(c.data);
      if (with_timeout) cmd.timeout = Duration{60, 0};
      auto out = host.output(cmd);
      ASSERT_TRUE(out) << out.error().text();
      EXPECT_EQ(out->status, ExitStatus::succeeded());
      // wc pads its count on some systems.
      std::string got = text(out->stdout);
      // With empty output the search finds nothing and returns npos; erase(0, npos) on an empty
      // string is valid and leaves it empty.
      got.erase(0, got.find_first_not_of(' '));
      EXPECT_EQ(got, c.want);
    }
  }
  // Piped input without data reads as empty at once.
  auto cmd = sh("cat; echo end");
  cmd.stdin = StdioMode::Piped;
  // cat ends only when the last write end of its input is closed. If the host kept that end open,
  // this call would never return.
  auto out = host.output(cmd);
  ASSERT_TRUE(out);
  EXPECT_EQ(text(out->stdout), "end\n");
}

TEST(RealProcessHost, EnvironmentAndDirectory) {
  RealProcessHost host;
  ::setenv("KZ_PROC_INHERITED", "parent", 1);
  ::setenv("KZ_PROC_REMOVED", "parent", 1);

  // ${NAME-word} gives the word only when the variable is not set at all, so a removed variable
  // shows as "unset" and an empty one would show as nothing.
  auto cmd = sh("echo \"$KZ_PROC_INHERITED|${KZ_PROC_REMOVED-unset}|$KZ_PROC_BOTH|$KZ_PROC_SET\"");
  cmd.env_remove = {"KZ_PROC_REMOVED", "KZ_PROC_BOTH"};
  // This name is also in env_remove. A value set explicitly wins over the removal, so the third
  // field prints "set".
  cmd.env["KZ_PROC_BOTH"] = "set";
  cmd.env["KZ_PROC_SET"] = "v";
  auto out = host.output(cmd);
  ASSERT_TRUE(out);
  EXPECT_EQ(text(out->stdout), "parent|unset|set|v\n");

  auto cleared = sh("echo \"${KZ_PROC_INHERITED-none}|${FORGOTTEN-none}|$KEPT\"");
  cleared.env["FORGOTTEN"] = "x";
  // Order matters: FORGOTTEN was set before the clear and is lost, KEPT is set after it and
  // survives. The shell is started by its full path and echo is built in, so the script needs no
  // PATH.
  cleared.env_clear(true);
  cleared.env["KEPT"] = "k";
  out = host.output(cleared);
  ASSERT_TRUE(out);
  EXPECT_EQ(text(out->stdout), "none|none|k\n");
  ::unsetenv("KZ_PROC_INHERITED");
  ::unsetenv("KZ_PROC_REMOVED");

  // The path is resolved first, since a temporary directory reached through a symbolic link could
  // differ from the name pwd prints.
  const auto dir = std::filesystem::canonical(std::filesystem::temp_directory_path());
  auto pwd = sh("pwd");
  pwd.current_dir(dir.string());
  out = host.output(pwd);
  ASSERT_TRUE(out);
  EXPECT_EQ(text(out->stdout), dir.string() + "\n");
}

TEST(RealProcessHost, ProgramSearch) {
  RealProcessHost host;
  // The process id in the name keeps test processes that run at the same time out of each other's
  // directory.
  const auto dir =
      std::filesystem::temp_directory_path() / ("kz-proc-path-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    // The temporary stream closes at the end of the statement. The script must be closed before it
    // runs, as Linux refuses to execute a file that is still open for writing.
    std::ofstream(dir / "kz-tool") << "#!/bin/sh\necho tool \"$@\"\n";
    std::ofstream(dir / "kz-plain") << "#!/bin/sh\necho plain\n";
  }
  std::filesystem::permissions(dir / "kz-tool", std::filesystem::perms::owner_all);
  // Without any execute bit even root may not run the file, so the permission failure below does
  // not depend on the user running the test.
  std::filesystem::permissions(dir / "kz-plain", std::filesystem::perms::owner_read);

  // A bare name is looked up in the child's PATH.
  ProcessCommand tool("kz-tool");
  // No shell stands between the host and the tool, so $HOME must arrive as these five characters
  // and not as a directory.
  tool.arg("a b").arg("$HOME");
  tool.stdout = StdioMode::Piped;
  tool.env["PATH"] = "/nonexistent:" + dir.string();
  auto out = host.output(tool);
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(text(out->stdout), "tool a b $HOME\n");

  // The same name without the PATH override is not found, which shows that the setting above
  // belonged to that one command and did not leak into this process.
  ProcessCommand lost("kz-tool");
  auto e = host.output(lost);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().kind, ProcessErrorKind::Spawn);
  EXPECT_EQ(e.error().text(), "failed to spawn 'kz-tool': No such file or directory (os error 2)");

  // A missing working directory gives the same system error as a missing program, and the message
  // names the program in both cases.
  const std::pair<ProcessCommand, std::string> failures[] = {
      {ProcessCommand("kz-no-such-program-anywhere"),
       "failed to spawn 'kz-no-such-program-anywhere': No such file or directory (os error 2)"},
      {ProcessCommand((dir / "kz-plain").string()),
       "failed to spawn '" + (dir / "kz-plain").string() + "': Permission denied (os error 13)"},
      {ProcessCommand("/bin/sh").current_dir((dir / "missing").string()),
       "failed to spawn '/bin/sh': No such file or directory (os error 2)"},
      {ProcessCommand(""), "failed to spawn '': No such file or directory (os error 2)"},
  };
  for (const auto& [cmd, want] : failures) {
    auto o = host.output(cmd);
    ASSERT_FALSE(o);
    EXPECT_EQ(o.error().text(), want);
    // spawn must report the failure itself, with the same text as output, rather than hand out a
    // child that fails later in wait.
    auto s = host.spawn(cmd);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text(), want);
  }
  std::filesystem::remove_all(dir);
}

TEST(RealProcessHost, ChildOperations) {
  RealProcessHost host;
  ProcessCommand sleeper("sleep");
  sleeper.arg("30");
  auto child = host.spawn(sleeper);
  ASSERT_TRUE(child) << child.error().text();
  ChildHandle& c = **child;
  EXPECT_GT(c.id(), 0u);
  // No status yet means still running; the 30 second sleep makes that certain here.
  EXPECT_EQ(c.try_wait().value(), std::nullopt);
  EXPECT_EQ(c.poll().value(), std::nullopt);
  ASSERT_TRUE(c.kill());
  EXPECT_EQ(c.wait().value(), ExitStatus::signal(SIGKILL));
  EXPECT_TRUE(c.kill());  // reaped: nothing more to do
  EXPECT_TRUE(c.terminate());
  // The status was kept when the child was reaped, so later calls give the same answer and the
  // terminate above did not change it.
  EXPECT_EQ(c.try_wait().value(), std::optional(ExitStatus::signal(SIGKILL)));

  auto polite = host.spawn(sleeper);
  ASSERT_TRUE(polite);
  ASSERT_TRUE((*polite)->terminate());
  EXPECT_EQ((*polite)->wait().value(), ExitStatus::signal(SIGTERM));

  // Ended but never waited for: kill succeeds and collects it.
  auto quick = host.spawn(ProcessCommand("true"));
  ASSERT_TRUE(quick);
  const pid_t pid = static_cast<pid_t>((*quick)->id());
  // Waits for the zombie state without reaping, so the child has certainly ended before kill is
  // called, and its process id cannot be reused meanwhile.
  ASSERT_TRUE(ends_soon(pid));
  EXPECT_TRUE((*quick)->kill());
  // The status must be the real exit code 0, not signal 9, although kill was called before wait.
  EXPECT_EQ((*quick)->wait().value(), ExitStatus::succeeded());

  auto info = c.info();
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().text(), std::string("platform error: ") + kIntrospectionMessage);
}

TEST(RealProcessHost, StreamsOfASpawnedChild) {
  RealProcessHost host;
  ProcessCommand cat("cat");
  cat.stdin = StdioMode::Piped;
  cat.stdout = StdioMode::Piped;
  auto child = host.spawn(cat);
  ASSERT_TRUE(child);
  auto in = (*child)->take_stdin();
  auto out = (*child)->take_stdout();
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  // Taking a stream hands its ownership to the caller, so a second take finds nothing.
  EXPECT_EQ((*child)->take_stdin(), nullptr);
  EXPECT_EQ((*child)->take_stdout(), nullptr);
  EXPECT_EQ((*child)->take_stderr(), nullptr);  // inherited
  const Bytes msg = bytes("round trip");
  ASSERT_TRUE(in->write_all(msg));
  ASSERT_TRUE(in->flush());
  // Dropping the writer closes the pipe. Without this cat would wait for more input, and
  // read_to_end below would block forever.
  in.reset();  // end of input
  Bytes got;
  ASSERT_TRUE(out->read_to_end(got));
  EXPECT_EQ(got, msg);
  EXPECT_EQ((*child)->wait().value(), ExitStatus::succeeded());

  // Fed data takes the input away from the caller.
  ProcessCommand fed("cat");
  fed.stdout = StdioMode::Piped;
  fed.stdin_data(bytes("fed"));
  auto f = host.spawn(fed);
  ASSERT_TRUE(f);
  EXPECT_EQ((*f)->take_stdin(), nullptr);
  got.clear();
  ASSERT_TRUE((*f)->take_stdout()->read_to_end(got));
  EXPECT_EQ(text(got), "fed");
  EXPECT_TRUE((*f)->wait().value().success());
}

TEST(RealProcessHost, ProcessGroup) {
  RealProcessHost host;
  // The child leads a group of its own.
  auto cmd = sh("set -- $(cat /proc/$$/stat); echo $1 $5");
  cmd.create_process_group = true;
  auto out = host.output(cmd);
  ASSERT_TRUE(out) << out.error().text();
  std::string s = text(out->stdout);
  const auto space = s.find(' ');
  ASSERT_NE(space, std::string::npos) << s;
  // For "123 123\n" the part before the space plus a newline is "123\n", the same as the part
  // after it.
  EXPECT_EQ(s.substr(0, space) + "\n", s.substr(space + 1));

  // Killing a group leader ends its descendants too.
  auto tree = sh("sleep 30 & echo $!; wait");
  tree.stderr = StdioMode::Inherit;
  tree.create_process_group = true;
  auto child = host.spawn(tree);
  ASSERT_TRUE(child);
  auto reader = (*child)->take_stdout();
  std::string line;
  std::uint8_t ch;
  // Read byte by byte up to the newline only: the shell and its sleep keep the pipe open, so
  // reading to the end would block for 30 seconds.
  while (line.find('\n') == std::string::npos) {
    auto n = reader->read(std::span(&ch, 1));
    ASSERT_TRUE(n && *n == 1);
    line.push_back(static_cast<char>(ch));
  }
  const pid_t grandchild = std::stoi(line);
  ASSERT_TRUE((*child)->kill());
  EXPECT_EQ((*child)->wait().value(), ExitStatus::signal(SIGKILL));
  // The grandchild is not this process's child and cannot be waited for, so /proc is polled. The
  // 10 second limit is shorter than its sleep, so only the group kill can make this pass.
  EXPECT_TRUE(ends_soon(grandchild));
}

TEST(RealProcessHost, PipesAreNotInherited) {
  RealProcessHost host;
  ProcessCommand ls("ls");
  // /proc/self is ls itself, so the listing shows exactly the descriptors it was started with,
  // plus the one it opens to read the directory.
  ls.arg("/proc/self/fd");
  ls.stdout = StdioMode::Piped;
  auto before = host.output(ls);
  ASSERT_TRUE(before);
  // A child holding three pipes of ours while another one starts.
  auto held = sh("cat");
  held.stdin = StdioMode::Piped;
  auto child = host.spawn(held);
  ASSERT_TRUE(child);
  auto during = host.output(ls);
  ASSERT_TRUE(during);
  // A descriptor leaked from the running child's pipes would appear as an extra number in the
  // second listing.
  EXPECT_EQ(text(during->stdout), text(before->stdout));
  (void)(*child)->kill();
  (void)(*child)->wait();
}

TEST(RealProcessHost, Introspection) {
  RealProcessHost host;
  const ProcessIntrospection& in = host.introspection();
  const std::string want = std::string("platform error: ") + kIntrospectionMessage;
  // Process 1 exists, so the refusal comes from the host and not from a missing process.
  EXPECT_EQ(in.process_info(1).error().text(), want);
  EXPECT_EQ(in.usage(1).error().text(), want);
  EXPECT_EQ(in.children(1).error().text(), want);
  EXPECT_EQ(in.list_pids().error().text(), want);
}

TEST(RealProcessHost, ParallelRuns) {
  RealProcessHost host;
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value because the loop goes on changing it; host and good
    // are shared by reference and outlive the threads, which are joined below.
    threads.emplace_back([&host, &good, t] {
      for (int i = 0; i < 5; ++i) {
        auto cmd = sh("cat; echo " + std::to_string(t));
        cmd.stdin_data(bytes("in" + std::to_string(i) + ":"));
        if (i % 2) cmd.timeout = Duration{60, 0};
        auto out = host.output(cmd);
        // Thread 2 in round 3 must get exactly "in3:2\n". Input or output crossing between
        // parallel children would break the match.
        if (out && text(out->stdout) == "in" + std::to_string(i) + ":" + std::to_string(t) + "\n") {
          ++good;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  // 8 threads times 5 rounds; a failed run or a wrong text leaves the count short.
  EXPECT_EQ(good.load(), 40);
}

}  // namespace
