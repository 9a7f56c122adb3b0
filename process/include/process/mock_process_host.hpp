// A process host that starts nothing.
//
// MockProcessHost records every request, answers each from a scripted
// MockResponse chosen by the program's path or file name, and for `spawn`
// keeps a MockChild whose state moves on with a scripted run time. Tests
// script it, run the code under test against it, then look at what was
// asked. A copy of a mock shares its history, children and script.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fs/file_system.hpp"
#include "process/process_host.hpp"

namespace process {

// The scripted outcome of one request.
struct MockResponse {
  Bytes stdout;
  Bytes stderr;
  std::vector<std::uint32_t> children;
  ExitStatus status;
  std::optional<ProcessUsage> usage;
  std::optional<Duration> run_time;  // how long a spawned child seems to run

  MockResponse with_children(std::vector<std::uint32_t> ids) const {
    MockResponse r = *this;
    r.children = std::move(ids);
    return r;
  }
};

class MockChildHandle;
class MockIntrospection;
class MockProcessHost;

// The record of one spawned child; every field is guarded by its lock.
class MockChild {
 public:
  // Sets the state directly, whatever it was.
  void set_state(ProcessState state);

 private:
  friend class MockChildHandle;
  friend class MockIntrospection;
  friend class MockProcessHost;
  friend class MockStdinWriter;

  MockChild(ProcessCommand request, MockResponse response, std::uint32_t pid);
  // Moves a running child to ended once its run time is over.
  std::optional<ExitStatus> try_wait_locked();
  ProcessInfo info_locked() const;

  mutable std::mutex lock_;
  ProcessCommand request_;
  MockResponse response_;
  Bytes stdin_capture_;
  ProcessUsage usage_;
  ProcessState state_;
  std::chrono::steady_clock::time_point start_instant_;
  UtcTime started_at_;
  std::uint32_t pid_;
  bool stdin_taken_ = false;
  bool stdout_taken_ = false;
  bool stderr_taken_ = false;
};

// The children of a mock by process id, shared by the mock, its copies and
// its introspection object.
struct MockProcessTable {
  std::mutex lock;
  std::map<std::uint32_t, std::shared_ptr<MockChild>> children;
};

// The ChildHandle of a mock child: one more handle on the shared record.
class MockChildHandle final : public ChildHandle {
 public:
  explicit MockChildHandle(std::shared_ptr<MockChild> child) : child_(std::move(child)) {}

  std::uint32_t id() const override;
  ProcessResult<std::optional<ExitStatus>> try_wait() override;
  ProcessResult<std::optional<ExitStatus>> poll() override { return try_wait(); }
  // Asks try_wait every millisecond until the child has ended.
  ProcessResult<ExitStatus> wait() override;
  // Ends a running child with signal 15.
  ProcessResult<void> terminate() override;
  // Ends a running child with signal 9.
  ProcessResult<void> kill() override;
  // A writer that appends to the child's captured input.
  std::unique_ptr<ByteWriter> take_stdin() override;
  // Readers over the scripted bytes.
  std::unique_ptr<ByteReader> take_stdout() override;
  std::unique_ptr<ByteReader> take_stderr() override;
  ProcessResult<ProcessInfo> info() override;

  // The record behind the handle, for scripting its state.
  const std::shared_ptr<MockChild>& child() const { return child_; }

 private:
  std::shared_ptr<MockChild> child_;
};

// Answers from the mock's table of children; ids it does not hold are
// NotRunning.
class MockIntrospection final : public ProcessIntrospection {
 public:
  explicit MockIntrospection(std::shared_ptr<MockProcessTable> table) : table_(std::move(table)) {}
  ProcessResult<ProcessInfo> process_info(std::uint32_t pid) const override;
  ProcessResult<ProcessUsage> usage(std::uint32_t pid) const override;
  ProcessResult<std::vector<std::uint32_t>> children(std::uint32_t pid) const override;
  // The ids held, in no particular order.
  ProcessResult<std::vector<std::uint32_t>> list_pids() const override;

 private:
  std::shared_ptr<MockProcessTable> table_;
};

class MockProcessHost final : public ProcessHost {
 public:
  // Empty history, table and script; the default response succeeds with no
  // output; no file system; the first child gets id 1000.
  MockProcessHost();

  // The mock with a file system attached: a program it lacks is NotFound.
  MockProcessHost with_file_system(std::shared_ptr<fs::FileSystem> file_system) const;

  // --- scripting
  // Queues a response for a program path or file name (compared byte for byte).
  void push_response(const std::string& key, MockResponse response);
  // Queues a response without output: Success for 0, else Code.
  void push_exit_code(const std::string& key, std::int32_t code);
  // The response when no queue has one; it is never used up.
  void set_default_response(MockResponse response);
  // Replaces a child's usage; nothing happens for an id not held.
  void set_usage(std::uint32_t pid, ProcessUsage usage);

  // --- inspection
  std::vector<ProcessCommand> history() const;
  std::size_t history_len() const;
  std::optional<ProcessCommand> last_request() const;
  void clear_history();
  // The child's captured standard input, or none for an id not held.
  std::optional<Bytes> stdin_written(std::uint32_t pid) const;

  // --- ProcessHost
  bool is_real() const override { return false; }
  ProcessResult<std::unique_ptr<ChildHandle>> spawn(ProcessCommand command) override;
  ProcessResult<ProcessOutput> output(ProcessCommand command) override;
  const ProcessIntrospection& introspection() const override { return *introspection_; }

 private:
  struct History {
    std::mutex lock;
    std::vector<ProcessCommand> requests;
  };
  struct Script {
    std::mutex lock;
    std::map<std::string, std::deque<MockResponse>> queues;
  };
  struct Default {
    std::mutex lock;
    MockResponse response;
  };

  // The front of the queue for the whole path, else for its file name,
  // else a copy of the default response.
  MockResponse select_response(const std::string& program);
  // The NotFound failure when the attached file system lacks the program.
  std::optional<ProcessError> check_program(const std::string& program) const;
  void record(const ProcessCommand& command);

  std::shared_ptr<History> history_;
  std::shared_ptr<MockProcessTable> processes_;
  std::shared_ptr<Script> responses_;
  std::shared_ptr<Default> default_response_;
  std::shared_ptr<MockIntrospection> introspection_;
  std::shared_ptr<fs::FileSystem> file_system_;
  std::shared_ptr<std::atomic<std::uint32_t>> next_pid_;
};

MockProcessHost new_mock_process_host();

}  // namespace process
