// Tests of the mock process host: response selection by path and file
// name, process ids, child states with and without a run time, timeouts of
// `output`, the streams of a mock child, the file-system check, and
// introspection of the recorded children.
#include "process/mock_process_host.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "fs/mem_fs.hpp"

namespace {

using namespace process;

Bytes bytes(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// Builds the response most tests start from; they set the run time, stderr or usage on the result
// where they need them.
MockResponse says(std::string_view out, ExitStatus status = ExitStatus::succeeded()) {
  MockResponse r;
  r.stdout = bytes(out);
  r.status = status;
  return r;
}

// Uses EXPECT because the ASSERT macros return without a value and so can't be used in a function
// that returns one. The streamed error text is evaluated just when the check fails, so error()
// isn't called on a successful result.
std::unique_ptr<ChildHandle> spawn_ok(MockProcessHost& host, ProcessCommand cmd) {
  auto c = host.spawn(std::move(cmd));
  EXPECT_TRUE(c) << c.error().text();
  return c ? std::move(c).value() : nullptr;
}

TEST(MockProcessHost, ProcessIdsAndHistory) {
  MockProcessHost host = new_mock_process_host();
  EXPECT_FALSE(host.is_real());
  EXPECT_EQ(host.last_request(), std::nullopt);
  auto first = spawn_ok(host, ProcessCommand("cc"));
  // Recorded in the history like a spawn, but it uses up no process id: the spawns on either side
  // get 1000 and 1001.
  ASSERT_TRUE(host.output(ProcessCommand("ld").arg("-o").arg("x")));
  auto second = spawn_ok(host, ProcessCommand("as"));
  EXPECT_EQ(first->id(), 1000u);
  EXPECT_EQ(second->id(), 1001u);

  const auto history = host.history();
  // ASSERT rather than EXPECT, since the lines below index into the vector.
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0].program, "cc");
  EXPECT_EQ(history[1].args, (std::vector<std::string>{"-o", "x"}));
  EXPECT_EQ(host.history_len(), 3u);
  EXPECT_EQ(host.last_request()->program, "as");
  // A copy shares everything.
  MockProcessHost copy = host;
  copy.clear_history();
  EXPECT_EQ(host.history_len(), 0u);
  // The id counter is shared between copies too, and clearing the history doesn't reset it, so the
  // next id is 1002.
  EXPECT_EQ(spawn_ok(copy, ProcessCommand("cc"))->id(), 1002u);
}

// Responses queue up per key and are handed out in the order pushed. The program string is looked
// up as given first, then its file name, and the default response serves once both have nothing
// left.
TEST(MockProcessHost, ResponseSelection) {
  MockProcessHost host;
  host.push_response("cc", says("one"));
  host.push_response("cc", says("two"));
  host.push_response("gcc", says("by name"));
  host.push_response("/opt/bin/gcc", says("by path"));
  host.push_exit_code("ld", 0);
  host.push_exit_code("ld", 7);
  MockResponse fallback = says("default", ExitStatus::code(1));
  host.set_default_response(fallback);

  // The order of the rows matters, because each run may use up a response. The three
  // "/opt/bin/gcc" rows drain the path queue, then the "gcc" queue, and then reach the default.
  const std::pair<const char*, std::string> runs[] = {
      {"cc", "one"},
      {"cc", "two"},
      {"cc", "default"},
      {"/opt/bin/gcc", "by path"},
      {"/opt/bin/gcc", "by name"},
      {"/opt/bin/gcc", "default"},
      {"CC", "default"},  // keys are exact
  };
  for (const auto& [program, want] : runs) {
    auto out = host.output(ProcessCommand(program));
    ASSERT_TRUE(out);
    EXPECT_EQ(std::string(out->stdout.begin(), out->stdout.end()), want) << program;
  }
  // Nothing is queued under the full path, so this takes the first "ld" entry, whose code 0
  // compares equal to succeeded(). The next two runs get the queued 7 and then the default's 1.
  EXPECT_EQ(host.output(ProcessCommand("/usr/bin/ld"))->status, ExitStatus::succeeded());
  EXPECT_EQ(host.output(ProcessCommand("ld"))->status, ExitStatus::code(7));
  EXPECT_EQ(host.output(ProcessCommand("ld"))->status, ExitStatus::code(1));
}

TEST(MockProcessHost, ChildStates) {
  MockProcessHost host;
  host.push_response("quick", says("", ExitStatus::code(3)));
  MockResponse slow = says("");
  // Far longer than the test takes, so the child is still running when it is polled and then
  // terminated.
  slow.run_time = Duration{10, 0};
  host.push_response("slow", slow);
  MockResponse short_run = says("", ExitStatus::code(5));
  short_run.run_time = Duration{0, 20000000};
  host.push_response("short", short_run);

  auto quick = spawn_ok(host, ProcessCommand("quick"));
  // Without a run time, the child has already ended by the first query, and asking again gives the
  // same status.
  EXPECT_EQ(quick->try_wait().value(), std::optional(ExitStatus::code(3)));
  EXPECT_EQ(quick->poll().value(), std::optional(ExitStatus::code(3)));

  auto s = spawn_ok(host, ProcessCommand("slow"));
  EXPECT_EQ(s->try_wait().value(), std::nullopt);
  EXPECT_EQ(s->poll().value(), std::nullopt);
  ASSERT_TRUE(s->terminate());
  EXPECT_EQ(s->wait().value(), ExitStatus::signal(15));
  ASSERT_TRUE(s->kill());  // already ended: stays as it was
  EXPECT_EQ(s->wait().value(), ExitStatus::signal(15));

  auto sh = spawn_ok(host, ProcessCommand("short"));
  // The 20 ms run ends by itself, so wait reports the scripted code 5 and not a signal.
  EXPECT_EQ(sh->wait().value(), ExitStatus::code(5));

  // kill before anyone asked ends even a child without a run time.
  auto k = spawn_ok(host, ProcessCommand("anything"));
  ASSERT_TRUE(k->kill());
  EXPECT_EQ(k->wait().value(), ExitStatus::signal(9));

  // The state can be scripted directly.
  auto d = spawn_ok(host, ProcessCommand("direct"));
  // set_state belongs to the mock and isn't reached through ChildHandle, hence the cast; the null
  // check guards the dereference that follows.
  auto* handle = dynamic_cast<MockChildHandle*>(d.get());
  ASSERT_NE(handle, nullptr);
  handle->child()->set_state(ProcessState::ended(ExitStatus::code(42)));
  EXPECT_EQ(d->wait().value(), ExitStatus::code(42));
  // Going back to running discards the 42. This child has no run time, so the next query ends it
  // again, now with the status of its default response.
  handle->child()->set_state(ProcessState::running());
  EXPECT_EQ(d->try_wait().value(), std::optional(ExitStatus::succeeded()));
}

// A request times out when its run time is strictly longer than its limit: 1 s against 1 s passes,
// while 1 s plus 1 ns fails. A response without a run time passes even with a limit of zero.
TEST(MockProcessHost, OutputTimeouts) {
  MockProcessHost host;
  struct Case {
    std::optional<Duration> run_time;
    std::optional<Duration> timeout;
    bool times_out;
  } cases[] = {
      {Duration{2, 0}, Duration{1, 0}, true}, {Duration{1, 0}, Duration{1, 0}, false},
      {Duration{1, 1}, Duration{1, 0}, true}, {Duration{2, 0}, std::nullopt, false},
      {std::nullopt, Duration{0, 0}, false},
  };
  for (const Case& c : cases) {
    MockResponse r = says("out");
    r.run_time = c.run_time;
    // One response is pushed per pass and has to be consumed even on a timeout. Otherwise the
    // second case would get the 2 s response left by the first and time out as well.
    host.push_response("cc", r);
    ProcessCommand cmd("cc");
    cmd.timeout = c.timeout;
    const std::size_t before = host.history_len();
    auto out = host.output(cmd);
    // A request that times out still counts in the history.
    EXPECT_EQ(host.history_len(), before + 1);
    if (c.times_out) {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error().kind, ProcessErrorKind::Timeout);
      // The error carries the limit that was set, not the run time that exceeded it.
      EXPECT_EQ(out.error().duration, *c.timeout);
    } else {
      ASSERT_TRUE(out);
      EXPECT_EQ(out->stdout, bytes("out"));
    }
  }
  MockResponse r;
  r.run_time = Duration{2, 0};
  host.push_response("cc", r);
  ProcessCommand cmd("cc");
  cmd.timeout = Duration{1, 0};
  EXPECT_EQ(host.output(cmd).error().text(), "operation timed out after 1s");
}

TEST(MockProcessHost, Streams) {
  MockProcessHost host;
  MockResponse r = says("scripted out");
  r.stderr = bytes("scripted err");
  // Three copies serve the output call and the first two spawns. The last spawn gets the default
  // response, which is enough because it checks just stdin.
  for (int i = 0; i < 3; ++i) host.push_response("tool", r);

  // output gives the script whatever the modes.
  auto out = host.output(ProcessCommand("tool"));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->stdout, bytes("scripted out"));
  EXPECT_EQ(out->stderr, bytes("scripted err"));

  // With the modes left at their defaults, the child offers no streams, even though output is
  // scripted.
  ProcessCommand inherit("tool");
  auto a = spawn_ok(host, inherit);
  EXPECT_EQ(a->take_stdout(), nullptr);
  EXPECT_EQ(a->take_stderr(), nullptr);
  EXPECT_EQ(a->take_stdin(), nullptr);

  ProcessCommand piped("tool");
  piped.stdout = StdioMode::Piped;
  piped.stderr = StdioMode::Piped;
  piped.stdin_data(bytes("data:"));
  auto b = spawn_ok(host, piped);
  auto reader = b->take_stdout();
  ASSERT_NE(reader, nullptr);
  // Each stream can be taken once; a second request gives null.
  EXPECT_EQ(b->take_stdout(), nullptr);
  Bytes got;
  ASSERT_TRUE(reader->read_to_end(got));
  EXPECT_EQ(got, bytes("scripted out"));
  // Needed because read_to_end appends to what the buffer already holds.
  got.clear();
  ASSERT_TRUE(b->take_stderr()->read_to_end(got));
  EXPECT_EQ(got, bytes("scripted err"));

  // The data given with the command is recorded before anyone takes the writer, and later writes
  // are added after it.
  EXPECT_EQ(host.stdin_written(b->id()), std::optional(bytes("data:")));
  auto writer = b->take_stdin();
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(b->take_stdin(), nullptr);
  // Moves the writer to another thread to show that it works away from the one that spawned the
  // child. The join has to come before the next check, which reads what was written. A failed
  // ASSERT in here leaves just the lambda, not the test.
  std::thread([w = std::move(writer)] { ASSERT_TRUE(w->write_all(bytes("more"))); }).join();
  EXPECT_EQ(host.stdin_written(b->id()), std::optional(bytes("data:more")));
  EXPECT_EQ(host.stdin_written(1), std::nullopt);

  ProcessCommand piped_in("tool");
  piped_in.stdin = StdioMode::Piped;
  auto c = spawn_ok(host, piped_in);
  ASSERT_NE(c->take_stdin(), nullptr);
  // A piped stdin with nothing written gives empty bytes, unlike the unknown id 1 above, which
  // gives no value at all.
  EXPECT_EQ(host.stdin_written(c->id()), std::optional(Bytes{}));
}

TEST(MockProcessHost, FileSystemCheck) {
  auto mem = std::make_shared<fs::MemFs>(fs::Flavor::posix());
  ASSERT_TRUE(mem->create_dir_all("/usr/bin"));
  ASSERT_TRUE(mem->write("/usr/bin/cc", bytes("")));
  MockProcessHost plain;
  // The returned host checks that programs exist, while plain keeps running without that check.
  // Both still share the same response queues, which the end of this test relies on.
  MockProcessHost host = plain.with_file_system(mem);

  for (bool use_spawn : {true, false}) {
    const std::size_t before = host.history_len();
    ProcessCommand missing("/usr/bin/gcc");
    const auto error = use_spawn ? host.spawn(missing).error() : host.output(missing).error();
    EXPECT_EQ(error.kind, ProcessErrorKind::NotFound);
    EXPECT_EQ(error.text(), "executable not found: /usr/bin/gcc");
    // A request refused by the file-system check isn't recorded, unlike one that times out.
    EXPECT_EQ(host.history_len(), before);
  }
  EXPECT_TRUE(host.spawn(ProcessCommand("/usr/bin/cc")));
  EXPECT_TRUE(host.output(ProcessCommand("/usr/bin/cc")));
  // Nothing was taken from the queue by the failed request.
  host.push_response("gcc", says("kept"));
  EXPECT_FALSE(host.output(ProcessCommand("/usr/bin/gcc")));
  // Runs the same missing path on the unchecked host and finds the response by file name, so the
  // refused call above left it in the queue.
  EXPECT_EQ(plain.output(ProcessCommand("/usr/bin/gcc"))->stdout, bytes("kept"));
}

TEST(MockProcessHost, Introspection) {
  MockProcessHost host;
  // Taken before any child exists and used throughout, so it has to reflect children spawned
  // later.
  const ProcessIntrospection& in = host.introspection();
  EXPECT_EQ(in.process_info(42).error().text(), "process 42 is not running");
  EXPECT_EQ(in.usage(42).error().kind, ProcessErrorKind::NotRunning);
  EXPECT_EQ(in.children(42).error().kind, ProcessErrorKind::NotRunning);
  EXPECT_TRUE(in.list_pids()->empty());

  MockResponse r = says("").with_children({7, 8});
  // One nanosecond, so that the run time has certainly passed after the short sleep below.
  r.run_time = Duration{0, 1};
  ProcessUsage scripted;
  scripted.cpu_percent = 12.5f;
  scripted.thread_count = 4;
  r.usage = scripted;
  host.push_response("gcc", r);
  ProcessCommand cmd("/usr/bin/gcc");
  cmd.arg("-c").arg("x.c");
  auto gcc = spawn_ok(host, cmd);
  // A program of "/" has no file name, which makes the reported name fall back to "mock_process".
  auto nameless = spawn_ok(host, ProcessCommand("/"));

  auto info = in.process_info(gcc->id());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "gcc");
  EXPECT_EQ(info->args, (std::vector<std::string>{"-c", "x.c"}));
  EXPECT_EQ(info->exe, "/usr/bin/gcc");
  EXPECT_EQ(info->uid, 1u);
  EXPECT_EQ(info->gid, 1u);
  EXPECT_EQ(info->pid, gcc->id());
  EXPECT_EQ(info->usage, scripted);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The run time is over, but nobody asked: still running.
  EXPECT_TRUE(in.process_info(gcc->id())->state.is_running());
  EXPECT_EQ(in.children(gcc->id()).value(), (std::vector<std::uint32_t>{7, 8}));

  auto other = gcc->info();
  ASSERT_TRUE(other);
  EXPECT_EQ(other->name, "gcc");
  EXPECT_EQ(nameless->info()->name, "mock_process");

  // Usage: the default record, then a scripted one.
  ProcessUsage fallback = in.usage(nameless->id()).value();
  EXPECT_EQ(fallback, ProcessUsage{});
  EXPECT_EQ(fallback.thread_count, 1u);
  EXPECT_EQ(fallback.resident_bytes, 0u);
  ProcessUsage changed;
  changed.io_bytes = 99;
  host.set_usage(nameless->id(), changed);
  host.set_usage(4242, changed);  // not held: ignored
  EXPECT_EQ(in.usage(nameless->id()).value(), changed);

  std::set<std::uint32_t> ids;
  // The result is kept in a variable because looping directly over value() of a temporary could
  // leave the loop with a dangling reference.
  const auto listed = in.list_pids();
  // Collecting into a set makes the comparison independent of the order in which ids are listed.
  for (auto id : listed.value()) ids.insert(id);
  EXPECT_EQ(ids, (std::set<std::uint32_t>{gcc->id(), nameless->id()}));
  // Children stay after their handles are dropped.
  gcc.reset();
  EXPECT_EQ(in.list_pids()->size(), 2u);
}

}  // namespace
