// The scripted process host.
//
// Every part of the mock has a lock of its own (history, table of
// children, response queues, default response, each child), and no
// operation holds two except in the fixed orders table-then-child and
// queues-then-default, so tests may drive it from many threads. A child's
// state changes only when someone asks: its scripted run time is compared
// with the time since its start at each try_wait, and kill or terminate
// end it with signal 9 or 15.
#include "process/mock_process_host.hpp"

#include <algorithm>
#include <thread>

namespace process {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Views the string's bytes as unsigned without copying them; invalid UTF-8 comes back as U+FFFD,
// so names and lookup keys made here are valid text.
std::string lossy(const std::string& s) {
  return fs::utf8_lossy(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

// The last component of a path, or none for a path that ends without one
// ("", "/", "..").
std::optional<std::string> file_name(const std::string& path) {
  // Trailing slashes are dropped first, so "/usr/bin/cc/" gives end 11, slash 8 and the two
  // characters from index 9, "cc". A bare "cc" has no slash and is taken whole.
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  if (end == 0) return std::nullopt;
  const std::size_t slash = path.rfind('/', end - 1);
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1,
                                 slash == std::string::npos ? end : end - slash - 1);
  if (name == "." || name == "..") return std::nullopt;
  return name;
}

// A reader over its own copy of the scripted bytes.
class BytesReader final : public ByteReader {
 public:
  explicit BytesReader(Bytes data) : data_(std::move(data)) {}
  fs::IoResult<std::size_t> read(std::span<std::uint8_t> buf) override {
    // pos_ never passes data_.size(), so the subtraction cannot wrap. Once all bytes are handed
    // out n is 0, which is the end-of-stream answer ByteReader promises.
    const std::size_t n = std::min(buf.size(), data_.size() - pos_);
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(pos_), n, buf.begin());
    pos_ += n;
    return n;
  }

 private:
  Bytes data_;
  std::size_t pos_ = 0;
};

}  // namespace

// Appends every write to the child's captured input, under the child's lock.
class MockStdinWriter final : public ByteWriter {
 public:
  // Sharing ownership of the child lets a writer outlive the handle it was taken from; what it
  // writes still lands where stdin_written looks.
  explicit MockStdinWriter(std::shared_ptr<MockChild> child) : child_(std::move(child)) {}
  fs::IoResult<std::size_t> write(std::span<const std::uint8_t> buf) override {
    std::lock_guard g(child_->lock_);
    child_->stdin_capture_.insert(child_->stdin_capture_.end(), buf.begin(), buf.end());
    return buf.size();
  }
  fs::IoResult<void> flush() override { return base::ok; }

 private:
  std::shared_ptr<MockChild> child_;
};

// ---------------------------------------------------------------------------
// The child

MockChild::MockChild(ProcessCommand request, MockResponse response, std::uint32_t pid)
    : request_(std::move(request)),
      response_(std::move(response)),
      usage_(response_.usage.value_or(ProcessUsage{})),
      state_(ProcessState::running()),
      start_instant_(SteadyClock::now()),
      started_at_(
          std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now())),
      pid_(pid) {
  // Input given with the command is captured up front, and later writes are appended to it: data
  // "ab" followed by a write of "c" reads back as "abc".
  if (request_.stdin_data()) stdin_capture_ = *request_.stdin_data();
}

// Replaces the state unconditionally, even that of an ended child. It takes the child's lock
// itself, so it is not for callers that already hold it, unlike the _locked methods.
void MockChild::set_state(ProcessState state) {
  std::lock_guard g(lock_);
  state_ = state;
}

// The caller must hold lock_. The first ending sticks: a child already ended by kill, terminate or
// set_state keeps that status, and the scripted one is not applied over it.
std::optional<ExitStatus> MockChild::try_wait_locked() {
  if (!state_.is_running()) return state_.exit;
  // The comparison is strict, so with a run time of 50ms a call at 30ms answers none and one at
  // exactly 50ms ends the child. Without a run time the child ends the first time it is asked.
  if (response_.run_time && SteadyClock::now() - start_instant_ < response_.run_time->to_chrono()) {
    return std::nullopt;
  }
  state_ = ProcessState::ended(response_.status);
  return state_.exit;
}

// The caller must hold lock_. This reports state_ as it stands and does not advance it: a child
// whose run time has passed still shows as running until try_wait or wait looks at it.
ProcessInfo MockChild::info_locked() const {
  ProcessInfo info;
  const auto name = file_name(request_.program);
  // A program path with no usable last component, such as "/" or "..", falls back to a fixed name.
  info.name = name ? lossy(*name) : "mock_process";
  info.args = request_.args;
  info.exe = request_.program;
  info.uid = 1;
  info.gid = 1;
  info.usage = usage_;
  info.state = state_;
  // Elapsed time comes from the steady clock, so adjusting the system clock does not disturb it;
  // started_at is the wall-clock reading taken at construction.
  info.elapsed = Duration::from_chrono(SteadyClock::now() - start_instant_);
  info.pid = pid_;
  info.started_at = started_at_;
  return info;
}

std::uint32_t MockChildHandle::id() const {
  return child_->pid_;
}

ProcessResult<std::optional<ExitStatus>> MockChildHandle::try_wait() {
  std::lock_guard g(child_->lock_);
  return child_->try_wait_locked();
}

ProcessResult<ExitStatus> MockChildHandle::wait() {
  while (true) {
    {
      // The lock covers one check only and is released before the sleep. Holding it through the
      // loop would block kill, terminate or set_state from another thread, which may be what ends
      // a child with a long run time.
      std::lock_guard g(child_->lock_);
      if (auto s = child_->try_wait_locked()) return *s;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

ProcessResult<void> MockChildHandle::terminate() {
  std::lock_guard g(child_->lock_);
  // Only a running child gets the signal status; one that has ended keeps its own, and the call
  // succeeds either way.
  if (child_->state_.is_running()) child_->state_ = ProcessState::ended(ExitStatus::signal(15));
  return base::ok;
}

ProcessResult<void> MockChildHandle::kill() {
  std::lock_guard g(child_->lock_);
  if (child_->state_.is_running()) child_->state_ = ProcessState::ended(ExitStatus::signal(9));
  return base::ok;
}

std::unique_ptr<ByteWriter> MockChildHandle::take_stdin() {
  std::lock_guard g(child_->lock_);
  // Input data in the command counts as piped whatever the stdin mode says, matching the rule
  // stated for ProcessCommand.
  const bool piped =
      child_->request_.stdin == StdioMode::Piped || child_->request_.stdin_data().has_value();
  if (!piped || child_->stdin_taken_) return nullptr;
  child_->stdin_taken_ = true;
  return std::make_unique<MockStdinWriter>(child_);
}

std::unique_ptr<ByteReader> MockChildHandle::take_stdout() {
  std::lock_guard g(child_->lock_);
  if (child_->request_.stdout != StdioMode::Piped || child_->stdout_taken_) return nullptr;
  child_->stdout_taken_ = true;
  // The reader gets a copy of the whole scripted output at once, whatever the run time, and needs
  // neither the child nor its lock afterwards.
  return std::make_unique<BytesReader>(child_->response_.stdout);
}

std::unique_ptr<ByteReader> MockChildHandle::take_stderr() {
  std::lock_guard g(child_->lock_);
  if (child_->request_.stderr != StdioMode::Piped || child_->stderr_taken_) return nullptr;
  child_->stderr_taken_ = true;
  return std::make_unique<BytesReader>(child_->response_.stderr);
}

ProcessResult<ProcessInfo> MockChildHandle::info() {
  std::lock_guard g(child_->lock_);
  return child_->info_locked();
}

// ---------------------------------------------------------------------------
// Introspection

ProcessResult<ProcessInfo> MockIntrospection::process_info(std::uint32_t pid) const {
  std::lock_guard g(table_->lock);
  auto it = table_->children.find(pid);
  // Only an id missing from the table is reported as not running. A child that has ended is still
  // found, since ending changes its state and not its table entry.
  if (it == table_->children.end()) return base::err(ProcessError::not_running(pid));
  std::lock_guard c(it->second->lock_);
  return it->second->info_locked();
}

ProcessResult<ProcessUsage> MockIntrospection::usage(std::uint32_t pid) const {
  std::lock_guard g(table_->lock);
  auto it = table_->children.find(pid);
  if (it == table_->children.end()) return base::err(ProcessError::not_running(pid));
  std::lock_guard c(it->second->lock_);
  return it->second->usage_;
}

ProcessResult<std::vector<std::uint32_t>> MockIntrospection::children(std::uint32_t pid) const {
  std::lock_guard g(table_->lock);
  auto it = table_->children.find(pid);
  if (it == table_->children.end()) return base::err(ProcessError::not_running(pid));
  std::lock_guard c(it->second->lock_);
  // These are the ids scripted in the response; they need not belong to children in the table.
  return it->second->response_.children;
}

ProcessResult<std::vector<std::uint32_t>> MockIntrospection::list_pids() const {
  std::lock_guard g(table_->lock);
  std::vector<std::uint32_t> ids;
  ids.reserve(table_->children.size());
  for (const auto& [pid, child] : table_->children) ids.push_back(pid);
  return ids;
}

// ---------------------------------------------------------------------------
// The host

MockProcessHost::MockProcessHost()
    : history_(std::make_shared<History>()),
      processes_(std::make_shared<MockProcessTable>()),
      responses_(std::make_shared<Script>()),
      default_response_(std::make_shared<Default>()),
      introspection_(std::make_shared<MockIntrospection>(processes_)),
      next_pid_(std::make_shared<std::atomic<std::uint32_t>>(1000)) {}

MockProcessHost new_mock_process_host() {
  return MockProcessHost();
}

MockProcessHost MockProcessHost::with_file_system(
    std::shared_ptr<fs::FileSystem> file_system) const {
  // The copy shares the history, child table, response queues, default response and pid counter
  // through their pointers, so runs on either host show up in both. Only the file system differs,
  // and this host keeps its own.
  MockProcessHost m = *this;
  m.file_system_ = std::move(file_system);
  return m;
}

void MockProcessHost::push_response(const std::string& key, MockResponse response) {
  std::lock_guard g(responses_->lock);
  // Responses under one key are used first in, first out. The key is stored as given, while lookup
  // uses the UTF-8 form of the program, so it must be written in that form to match.
  responses_->queues[key].push_back(std::move(response));
}

void MockProcessHost::push_exit_code(const std::string& key, std::int32_t code) {
  MockResponse r;
  // Code 0 becomes Success and 3 becomes Code 3; the rest of the response keeps its defaults.
  r.status = ExitStatus::from_exit_code(code);
  push_response(key, std::move(r));
}

void MockProcessHost::set_default_response(MockResponse response) {
  std::lock_guard g(default_response_->lock);
  default_response_->response = std::move(response);
}

void MockProcessHost::set_usage(std::uint32_t pid, ProcessUsage usage) {
  std::lock_guard g(processes_->lock);
  auto it = processes_->children.find(pid);
  // An unknown pid is ignored without a report.
  if (it == processes_->children.end()) return;
  std::lock_guard c(it->second->lock_);
  it->second->usage_ = usage;
}

std::vector<ProcessCommand> MockProcessHost::history() const {
  std::lock_guard g(history_->lock);
  // Returns a copy made under the lock, so the caller can walk it while other threads go on
  // recording.
  return history_->requests;
}

std::size_t MockProcessHost::history_len() const {
  std::lock_guard g(history_->lock);
  return history_->requests.size();
}

std::optional<ProcessCommand> MockProcessHost::last_request() const {
  std::lock_guard g(history_->lock);
  if (history_->requests.empty()) return std::nullopt;
  return history_->requests.back();
}

void MockProcessHost::clear_history() {
  std::lock_guard g(history_->lock);
  history_->requests.clear();
}

std::optional<Bytes> MockProcessHost::stdin_written(std::uint32_t pid) const {
  std::lock_guard g(processes_->lock);
  auto it = processes_->children.find(pid);
  // None means no such child; a known child that was fed nothing gives empty bytes. Runs through
  // `output` create no child, so their input is visible only in the recorded command.
  if (it == processes_->children.end()) return std::nullopt;
  std::lock_guard c(it->second->lock_);
  return it->second->stdin_capture_;
}

MockResponse MockProcessHost::select_response(const std::string& program) {
  const std::string whole = lossy(program);
  const auto file = file_name(program);
  const std::string name = file ? lossy(*file) : std::string();
  std::lock_guard g(responses_->lock);
  // The full program text is tried before its file name: for "/usr/bin/cc" a response queued under
  // that path wins over one under "cc", which is used once the first queue is empty.
  for (const std::string* key : {&whole, &name}) {
    auto it = responses_->queues.find(*key);
    // A used-up queue stays in the map, so finding the key is not enough; front() on an empty
    // queue would be undefined.
    if (it != responses_->queues.end() && !it->second.empty()) {
      MockResponse r = std::move(it->second.front());
      it->second.pop_front();
      return r;
    }
  }
  std::lock_guard d(default_response_->lock);
  // The default is copied, not consumed, so it can answer any number of runs.
  return default_response_->response;
}

std::optional<ProcessError> MockProcessHost::check_program(const std::string& program) const {
  // Without a file system every program is accepted. With one, the program text is checked exactly
  // as given, with no PATH search, so a bare "cc" must itself exist there.
  if (file_system_ && !file_system_->exists(program)) return ProcessError::not_found(program);
  return std::nullopt;
}

void MockProcessHost::record(const ProcessCommand& command) {
  std::lock_guard g(history_->lock);
  history_->requests.push_back(command);
}

ProcessResult<std::unique_ptr<ChildHandle>> MockProcessHost::spawn(ProcessCommand command) {
  // This check comes first so that a missing program leaves no trace: no history entry, no pid
  // used and no queued response consumed.
  if (auto e = check_program(command.program)) return base::err(std::move(*e));
  record(command);
  const std::uint32_t pid = next_pid_->fetch_add(1);
  // The response must be chosen before the next line moves the command, and its program text, into
  // the child.
  MockResponse response = select_response(command.program);
  std::shared_ptr<MockChild> child(new MockChild(std::move(command), std::move(response), pid));
  {
    std::lock_guard g(processes_->lock);
    // The table and the handle share the child, so introspection, set_usage and stdin_written
    // still work on this pid after the handle is dropped. It is registered before the handle is
    // returned, so a caller never holds a pid the table lacks.
    processes_->children[pid] = child;
  }
  return std::unique_ptr<ChildHandle>(std::make_unique<MockChildHandle>(std::move(child)));
}

ProcessResult<ProcessOutput> MockProcessHost::output(ProcessCommand command) {
  if (auto e = check_program(command.program)) return base::err(std::move(*e));
  // The response is taken before the timeout is judged, so a run that times out uses up its queued
  // response too.
  MockResponse response = select_response(command.program);
  // Nothing sleeps here; the scripted run time is only compared with the limit. A run time of 2s
  // against a timeout of 1s fails at once, while 1s against 1s succeeds, and a response without a
  // run time never times out.
  const bool timed_out =
      command.timeout && response.run_time && *response.run_time > *command.timeout;
  const std::optional<Duration> timeout = command.timeout;
  // Recording comes before the timeout return, so timed-out runs appear in the history.
  record(command);
  if (timed_out) return base::err(ProcessError::timeout(*timeout));
  // Both streams are returned whatever the command's stdio modes, whereas a spawned child hands
  // out a stream only when it is piped.
  return ProcessOutput{std::move(response.stdout), std::move(response.stderr), response.status};
}

}  // namespace process
