// Temporary files and directories: the checks and names shared by both file
// systems, the host's temporary-name facility, and the guards.
//
// A guard owns its artefact until it is kept, persisted, closed or released;
// only an armed guard removes anything, and release never reports. The
// in-memory artefact carries the file system that made it, so the guard can
// remove or move it there without knowing which implementation that is.
#include "fs/temp.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <random>

#include "real_fs_posix.hpp"

namespace fs {

namespace {

std::atomic<std::uint64_t> g_temp_counter{0};

bool has_separator(std::string_view s) {
  return s.find('/') != std::string_view::npos || s.find('\\') != std::string_view::npos;
}

// Keeps 0-9, A-Z, a-z, "_" and "-", lower-case letters turned to upper case.
std::string clean_8_3(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 'a' + 'A');
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      out += c;
    }
  }
  return out;
}

std::string random_chars(std::size_t n) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 rng{[] {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^ static_cast<std::uint64_t>(::getpid());
  }()};
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += kAlphabet[pick(rng)];
  return out;
}

constexpr int kHostAttempts = 65536;

// Creates a file or directory under a fresh name; returns its full path. A
// file gets `file_mode` before the umask.
IoResult<std::string> create_host_entry(const TempSpec& spec, bool dir, mode_t file_mode = 0600) {
  if (auto c = check_temp_spec(spec); !c.ok()) return base::err(std::move(c).error());
  std::string parent = spec.parent ? *spec.parent : host_temp_dir();
  if (parent.empty() || parent[0] != '/') {
    auto cwd = host::current_dir();
    if (!cwd.ok()) return base::err(std::move(cwd).error());
    parent = host::join(*cwd, parent);
  }
  for (int attempt = 0; attempt < kHostAttempts; ++attempt) {
    const std::string path = host::join(parent, spec.hint + random_chars(6) + spec.suffix);
    int rc;
    if (dir) {
      rc = ::mkdir(path.c_str(), 0700);
    } else {
      rc = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, file_mode);
      if (rc >= 0) ::close(rc);
    }
    if (rc >= 0) return path;
    if (errno == EEXIST) continue;
    if (errno == EINTR) continue;
    return base::err(host::last_error());
  }
  return base::err(IoError(IoErrorKind::AlreadyExists, "too many temporary files exist"));
}

bool artefact_is_dir(const TempArtefact& a) {
  if (std::holds_alternative<HostTempDir>(a)) return true;
  if (const auto* m = std::get_if<MemTempArtefact>(&a)) return m->kind == TempKind::Dir;
  return false;
}

const std::string& artefact_path(const TempArtefact& a) {
  return std::visit([](const auto& x) -> const std::string& { return x.path; }, a);
}

// Removes the artefact; fault_checks is passed to an in-memory file system.
IoResult<void> remove_artefact(const TempArtefact& a, bool fault_checks) {
  if (const auto* p = std::get_if<HostTempPath>(&a)) {
    if (::unlink(p->path.c_str()) != 0) return base::err(host::last_error());
    return base::ok;
  }
  if (const auto* d = std::get_if<HostTempDir>(&a)) return host::remove_dir_all(d->path);
  const auto& m = std::get<MemTempArtefact>(a);
  if (!m.fs) return base::ok;
  return m.fs->remove_temp_artefact(m.path, m.kind, fault_checks);
}

IoResult<void> move_artefact(const TempArtefact& a, const std::string& target) {
  if (const auto* m = std::get_if<MemTempArtefact>(&a)) {
    if (!m->fs)
      return base::err(IoError(IoErrorKind::NotFound, "temp artefact has no file system"));
    return m->fs->rename(m->path, target);
  }
  // rename(2) replaces an existing file target, as the move of a file must.
  if (::rename(artefact_path(a).c_str(), target.c_str()) != 0) {
    return base::err(host::last_error());
  }
  return base::ok;
}

}  // namespace

// ---------------------------------------------------------------------------
// Names

IoResult<void> check_temp_spec(const TempSpec& spec) {
  const std::string* bad = nullptr;
  if (has_separator(spec.hint)) {
    bad = &spec.hint;
  } else if (has_separator(spec.suffix)) {
    bad = &spec.suffix;
  }
  if (bad) {
    return base::err(IoError(IoErrorKind::InvalidInput,
                             fmt::format("temp name hint '{}' contains a path separator", *bad)));
  }
  return base::ok;
}

std::uint64_t next_temp_name_counter() {
  return g_temp_counter.fetch_add(1);
}
std::uint64_t peek_temp_name_counter() {
  return g_temp_counter.load();
}

IoResult<std::string> make_temp_name(const TempSpec& spec, bool strict_8_3, std::uint64_t v) {
  if (auto c = check_temp_spec(spec); !c.ok()) return base::err(std::move(c).error());
  const std::string digits = std::to_string(v);
  if (!strict_8_3) return spec.hint + digits + spec.suffix;

  const std::string_view suffix = spec.suffix;
  const std::size_t dot = suffix.find('.');
  const std::string stem = clean_8_3(suffix.substr(0, dot));
  const std::string ext = dot == std::string_view::npos
                              ? std::string()
                              : clean_8_3(suffix.substr(dot + 1)).substr(0, 3);
  if (stem.size() + digits.size() > 8) {
    return base::err(IoError(
        IoErrorKind::InvalidInput,
        fmt::format("temp name suffix '{}' leaves no room for the name counter in an 8.3 stem",
                    spec.suffix)));
  }
  const std::size_t room = 8 - (stem.size() + digits.size());
  std::string hint = clean_8_3(spec.hint).substr(0, room);
  if (hint.empty()) hint = std::string("KZFS").substr(0, room);
  std::string name = hint + digits + stem;
  if (!ext.empty()) name += "." + ext;
  return name;
}

// ---------------------------------------------------------------------------
// The host facility

std::string host_temp_dir() {
  const char* t = std::getenv("TMPDIR");
  if (t && *t) return t;
  return "/tmp";
}

IoResult<TempFileGuard> create_host_temp_file(const TempSpec& spec) {
  auto p = create_host_entry(spec, false);
  if (!p.ok()) return base::err(std::move(p).error());
  return TempFileGuard(*p, HostTempPath{*p});
}

IoResult<TempFileGuard> create_host_output_temp_file(const TempSpec& spec) {
  auto p = create_host_entry(spec, false, 0666);
  if (!p.ok()) return base::err(std::move(p).error());
  return TempFileGuard(*p, HostTempPath{*p});
}

IoResult<TempDirGuard> create_host_temp_dir(const TempSpec& spec) {
  auto p = create_host_entry(spec, true);
  if (!p.ok()) return base::err(std::move(p).error());
  return TempDirGuard(*p, HostTempDir{*p});
}

// ---------------------------------------------------------------------------
// Artefacts and guards

std::string debug(const TempArtefact& a) {
  if (const auto* p = std::get_if<HostTempPath>(&a)) {
    return fmt::format("HostPath(TempPath({}))", debug_str(p->path));
  }
  if (const auto* d = std::get_if<HostTempDir>(&a)) {
    return fmt::format("HostDir(TempDir({}))", debug_str(d->path));
  }
  const auto& m = std::get<MemTempArtefact>(a);
  return fmt::format("Mem {{ fs: {}, path: {}, kind: {} }}", m.fs ? m.fs->debug() : "None",
                     debug_str(m.path), name(m.kind));
}

namespace detail {

TempGuard::TempGuard(bool dir, std::string path, TempArtefact artefact)
    : dir_(dir), path_(std::move(path)), artefact_(std::move(artefact)) {}

TempGuard::TempGuard(TempGuard&& other) noexcept
    : dir_(other.dir_), path_(std::move(other.path_)), artefact_(std::move(other.artefact_)) {
  other.artefact_.reset();
}

TempGuard& TempGuard::operator=(TempGuard&& other) noexcept {
  if (this != &other) {
    release();
    dir_ = other.dir_;
    path_ = std::move(other.path_);
    artefact_ = std::move(other.artefact_);
    other.artefact_.reset();
  }
  return *this;
}

TempGuard::~TempGuard() {
  release();
}

void TempGuard::release() noexcept {
  if (!artefact_) return;
  TempArtefact a = std::move(*artefact_);
  artefact_.reset();
  (void)remove_artefact(a, false);
}

namespace {
IoError disarmed(bool dir) {
  return IoError(IoErrorKind::InvalidInput, dir ? "temp directory guard is already disarmed"
                                                : "temp file guard is already disarmed");
}
}  // namespace

IoResult<std::string> TempGuard::keep() {
  if (!artefact_) return base::err(disarmed(dir_));
  TempArtefact a = std::move(*artefact_);
  artefact_.reset();
  // On this host nothing holds a temporary file open, so keeping one cannot fail.
  return artefact_path(a);
}

IoResult<std::string> TempGuard::persist(const std::string& target) {
  if (!artefact_) return base::err(disarmed(dir_));
  TempArtefact a = std::move(*artefact_);
  artefact_.reset();
  if (artefact_is_dir(a) != dir_) {
    // The artefact left the guard; it goes as a released one would.
    (void)remove_artefact(a, false);
    return base::err(
        IoError(IoErrorKind::InvalidInput,
                fmt::format("{} does not own a temp {}", debug(a), dir_ ? "directory" : "file")));
  }
  auto moved = move_artefact(a, target);
  if (moved.ok()) return target;
  IoError move_error = std::move(moved).error();
  auto removed = remove_artefact(a, false);
  if (!removed.ok() && removed.error().kind() != IoErrorKind::NotFound) {
    return base::err(IoError(
        move_error.kind(),
        fmt::format("cannot move temp artefact {} to {}: {}; it could not be cleaned up either, "
                    "so it is still there: {}",
                    artefact_path(a), target, move_error.text(), removed.error().text())));
  }
  return base::err(std::move(move_error));
}

IoResult<void> TempGuard::close() {
  if (!artefact_) return base::ok;
  TempArtefact a = std::move(*artefact_);
  artefact_.reset();
  return remove_artefact(a, true);
}

}  // namespace detail

}  // namespace fs
