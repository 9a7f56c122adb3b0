// A made-up host for tests and in-memory runs.
//
// The mock is a handle on one shared state under a reader-writer lock:
// questions take the read lock and copy their answer out, changes take the
// write lock. Variables live in a map ordered by the bytes of their names,
// so `vars` lists them in a stable order on every run. The names of the
// operating system and architecture must outlive every caller, so a name
// set at run time is kept in a process-wide pool that is never emptied.
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>

#include "env/environment.hpp"

namespace env {
namespace {

// A copy of the text that lives as long as the program.
std::string_view intern(std::string_view text) {
  // One lock and one pool serve every mock in the process, apart from the lock each state has of
  // its own. Both are function statics, so the first call builds them, even when several threads
  // arrive together.
  static std::mutex lock;
  static std::set<std::string, std::less<>> pool;
  std::lock_guard<std::mutex> g(lock);
  // The transparent comparator lets the view be looked up as it is; a string is allocated only for
  // a text not seen before.
  auto it = pool.find(text);
  if (it == pool.end()) it = pool.emplace(text).first;
  // Set nodes stay where they are when others are added, so this view remains good while the pool
  // grows. The same text asked for twice gives a view of the same node.
  return *it;
}

}  // namespace

// What all copies of one mock share. `lock` guards every field below it, so a method holds it
// while touching any of them. `os` and `arch` are views that own nothing: they may point only at
// string literals or at texts from `intern`.
struct MockEnvironment::State {
  mutable std::shared_mutex lock;
  std::optional<std::string> current_exe;
  std::optional<std::string> current_dir;
  std::optional<std::string> config_dir;
  std::optional<std::string> data_dir;
  std::optional<std::string> home_dir;
  std::string_view os;
  std::string_view arch;
  // Names are unique and compared as unsigned bytes, so "B" sorts before "a". `std::less<>` allows
  // `find` with a string_view.
  std::map<std::string, std::string, std::less<>> vars;
};

// One made-up host: its paths (none where it has none) and its names.
struct MockEnvironment::Profile {
  // The five paths may be null, meaning the host has none, and are copied into the state. `os` and
  // `arch` must be non-null literals, since only views of them are kept.
  const char* exe;
  const char* dir;
  const char* config;
  const char* data;
  const char* home;
  const char* os;
  const char* arch;
};

namespace {

// Null has to be caught here, because building a std::string from a null pointer is undefined.
std::optional<std::string> path_of(const char* p) {
  return p ? std::optional<std::string>(p) : std::nullopt;
}

}  // namespace

std::shared_ptr<MockEnvironment::State> MockEnvironment::make_state(const Profile& p) {
  // No lock is taken while filling the state: no other handle can reach it until it is returned.
  auto s = std::make_shared<State>();
  s->current_exe = path_of(p.exe);
  s->current_dir = path_of(p.dir);
  s->config_dir = path_of(p.config);
  s->data_dir = path_of(p.data);
  s->home_dir = path_of(p.home);
  s->os = p.os;
  s->arch = p.arch;
  return s;
}

MockEnvironment::MockEnvironment() {
  // The values go by position: exe, dir, config, data, home, os, arch. Swapping two paths would
  // still compile.
  static constexpr Profile kLinux = {"/usr/local/bin/ri-dure",
                                     "/home/user/workspace",
                                     "/home/user/.config",
                                     "/home/user/.local/share",
                                     "/home/user",
                                     "linux",
                                     "x64"};
  state_ = make_state(kLinux);
}

MockEnvironment MockEnvironment::windows() {
  static constexpr Profile kWindows = {"C:\\Program Files\\ri-dure\\ri-dure.exe",
                                       "C:\\Users\\user\\workspace",
                                       "C:\\Users\\user\\AppData\\Roaming",
                                       "C:\\Users\\user\\AppData\\Roaming",
                                       "C:\\Users\\user",
                                       "windows",
                                       "x64"};
  return MockEnvironment(make_state(kWindows));
}

MockEnvironment MockEnvironment::macos() {
  static constexpr Profile kMacos = {"/Applications/ri-dure.app/Contents/MacOS/ri-dure",
                                     "/Users/user/workspace",
                                     "/Users/user/Library/Application Support",
                                     "/Users/user/Library/Application Support",
                                     "/Users/user",
                                     "macos",
                                     "arm64"};
  return MockEnvironment(make_state(kMacos));
}

MockEnvironment MockEnvironment::empty() {
  static constexpr Profile kEmpty = {nullptr, nullptr, nullptr, nullptr, nullptr, "linux", "x64"};
  return MockEnvironment(make_state(kEmpty));
}

MockEnvironment MockEnvironment::from_host() {
  const RealEnvironment host;
  auto s = std::make_shared<State>();
  // A failed lookup leaves the path unset, and the host's own error is dropped; asking the mock
  // later gives the mock's "not set" message instead.
  if (auto exe = host.current_exe()) s->current_exe = std::move(exe).value();
  if (auto dir = host.current_dir()) s->current_dir = std::move(dir).value();
  s->config_dir = host.config_dir();
  s->data_dir = host.data_dir();
  s->home_dir = host.home_dir();
  // The real environment answers with string literals, so the views can be stored without going
  // through `intern`.
  s->os = host.os();
  s->arch = host.arch();
  // The host may list a name twice; the first one is what getenv finds.
  for (auto& [name, value] : host.vars()) s->vars.emplace(std::move(name), std::move(value));
  return MockEnvironment(std::move(s));
}

MockEnvironment new_mock_environment() {
  return MockEnvironment();
}

EnvResult<std::string> MockEnvironment::var(std::string_view name) const {
  // The guard lives until the returned string has been copied out of the map, so a concurrent
  // `set_var` or `remove_var` can't touch the text during the copy.
  std::shared_lock g(state_->lock);
  auto it = state_->vars.find(name);
  if (it == state_->vars.end()) return base::err(EnvError::not_found(std::string(name)));
  return it->second;
}

bool MockEnvironment::is_set(std::string_view name) const {
  std::shared_lock g(state_->lock);
  // A variable holding an empty value counts as set; only a missing entry gives false.
  return state_->vars.find(name) != state_->vars.end();
}

VarList MockEnvironment::vars() const {
  // One lock spans the whole copy, so the list shows a single moment. A later `var` call may
  // already see something else.
  std::shared_lock g(state_->lock);
  VarList out;
  out.reserve(state_->vars.size());
  for (const auto& [name, value] : state_->vars) out.emplace_back(name, value);
  return out;
}

EnvResult<std::string> MockEnvironment::current_exe() const {
  std::shared_lock g(state_->lock);
  if (!state_->current_exe) {
    return base::err(EnvError::current_exe("current_exe not set in MockEnvironment"));
  }
  return *state_->current_exe;
}

EnvResult<std::string> MockEnvironment::current_dir() const {
  std::shared_lock g(state_->lock);
  if (!state_->current_dir) {
    return base::err(EnvError::current_dir("current_dir not set in MockEnvironment"));
  }
  return *state_->current_dir;
}

std::optional<std::string> MockEnvironment::config_dir() const {
  std::shared_lock g(state_->lock);
  return state_->config_dir;
}

std::optional<std::string> MockEnvironment::data_dir() const {
  std::shared_lock g(state_->lock);
  return state_->data_dir;
}

std::optional<std::string> MockEnvironment::home_dir() const {
  std::shared_lock g(state_->lock);
  return state_->home_dir;
}

std::string_view MockEnvironment::os() const {
  // The lock protects the view itself, a pointer and a length that `set_os` could be replacing.
  // The text behind it needs no lock once returned, as it is never freed while the program runs.
  std::shared_lock g(state_->lock);
  return state_->os;
}

std::string_view MockEnvironment::arch() const {
  std::shared_lock g(state_->lock);
  return state_->arch;
}

void MockEnvironment::set_var(std::string_view name, std::string_view value) {
  std::unique_lock g(state_->lock);
  // An existing value is replaced; `emplace` would silently keep the old one. The name isn't
  // checked, so even an empty one is stored.
  state_->vars.insert_or_assign(std::string(name), std::string(value));
}

std::optional<std::string> MockEnvironment::remove_var(std::string_view name) {
  std::unique_lock g(state_->lock);
  auto it = state_->vars.find(name);
  if (it == state_->vars.end()) return std::nullopt;
  // The value is moved out first, because `erase` destroys the node that holds it.
  std::string value = std::move(it->second);
  state_->vars.erase(it);
  return value;
}

void MockEnvironment::clear_vars() {
  std::unique_lock g(state_->lock);
  state_->vars.clear();
}

void MockEnvironment::set_os(std::string_view os) {
  // Interning comes before the write lock, so the pool's lock and the state's lock are never held
  // together and readers don't wait on the pool.
  const std::string_view kept = intern(os);
  std::unique_lock g(state_->lock);
  state_->os = kept;
}

void MockEnvironment::set_arch(std::string_view arch) {
  const std::string_view kept = intern(arch);
  std::unique_lock g(state_->lock);
  state_->arch = kept;
}

MockEnvironment MockEnvironment::with_os(std::string_view os) const {
  // The new handle shares this state, so the change reaches this mock and all its copies even
  // though the method is const: after `b = a.with_os("haiku")`, `a.os()` is "haiku" too.
  MockEnvironment same(state_);
  same.set_os(os);
  return same;
}

MockEnvironment MockEnvironment::with_arch(std::string_view arch) const {
  // Chained after `with_os`, this is a second, separate write, so another thread can briefly see
  // the new system with the old architecture.
  MockEnvironment same(state_);
  same.set_arch(arch);
  return same;
}

}  // namespace env
