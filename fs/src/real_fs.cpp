// RealFs: the FileSystem over the POSIX host, and its open-file handle.
//
// Every descriptor is opened close-on-exec, so child processes started in
// parallel never inherit each other's files. The host's own answers pass
// through as IoError values carrying errno; the only messages made here are
// the option checks of `open`, the lock conflict, the refusal of GEMDOS
// attribute changes this host cannot hold, and the refusal to copy a file
// onto itself (which would otherwise truncate the source before reading it).
// Locks are flock locks, which belong to the open file, so a second handle
// in the same process conflicts as it must.
#include "fs/real_fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "fs/temp.hpp"
#include "read_into.hpp"
#include "real_fs_posix.hpp"

namespace fs {

namespace {

using host::last_error;

base::Err<IoError> os_err() {
  return base::err(last_error());
}

// Opens with close-on-exec, repeating a call interrupted by a signal.
int open_cloexec(const std::string& path, int flags, mode_t mode = 0666) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Closes a descriptor when it goes out of scope.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// What is left of a regular file from the descriptor's cursor; 0 when the
// descriptor is no regular file or the host does not tell.
std::size_t bytes_left(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return 0;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0 || at >= st.st_size) return at < 0 ? static_cast<std::size_t>(st.st_size) : 0;
  return static_cast<std::size_t>(st.st_size - at);
}

template <class Buf>
IoResult<std::size_t> read_fd_into(int fd, Buf& out) {
  return detail::read_into(out, bytes_left(fd),
                           [fd](std::span<std::uint8_t> room) -> IoResult<std::size_t> {
                             const ssize_t n = ::read(fd, room.data(), room.size());
                             if (n < 0) return os_err();
                             return static_cast<std::size_t>(n);
                           });
}

IoResult<void> write_fd_all(int fd, std::span<const std::uint8_t> data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_err();
    }
    if (n == 0) return base::err(IoError(IoErrorKind::WriteZero, "failed to write whole buffer"));
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return base::ok;
}

// Sets or clears read-only: setting clears every write bit, clearing adds
// back only the owner's.
IoResult<void> apply_readonly(const std::string& path, std::uint32_t mode, bool readonly) {
  mode_t m = mode & 07777;
  m = readonly ? (m & ~mode_t{0222}) : (m | 0200);
  if (::chmod(path.c_str(), m) != 0) return os_err();
  return base::ok;
}

// The GEMDOS attributes the host shows for an entry, links followed.
DosAttributes host_dos_attributes(const host::HostStat& st) {
  DosAttributes a;
  a.readonly = host::host_readonly(st.mode);
  a.directory = S_ISDIR(st.mode);
  a.archive = !S_ISDIR(st.mode) && !S_ISLNK(st.mode);
  return a;
}

IoResult<FsMetadata> metadata_of(const std::string& path, bool follow) {
  auto e = host::stat_path(path, follow);
  if (!e.ok()) return base::err(std::move(e).error());
  return host::metadata_from_host(e->stat, e->info);
}

}  // namespace

// ---------------------------------------------------------------------------
// RealFs

std::string RealFs::debug() const {
  return "RealFs";
}

IoResult<std::size_t> read_fd_to_end(int fd, Bytes& out) {
  return read_fd_into(fd, out);
}

IoResult<std::size_t> read_fd_to_end(int fd, std::string& out) {
  return read_fd_into(fd, out);
}

IoResult<Bytes> RealFs::read(const std::string& path) {
  const int fd = open_cloexec(path, O_RDONLY);
  if (fd < 0) return os_err();
  FdCloser closer{fd};
  Bytes bytes;
  if (auto r = read_fd_into(fd, bytes); !r.ok()) return base::err(std::move(r).error());
  return bytes;
}

IoResult<std::string> RealFs::read_to_string(const std::string& path) {
  const int fd = open_cloexec(path, O_RDONLY);
  if (fd < 0) return os_err();
  FdCloser closer{fd};
  std::string text;
  if (auto r = read_fd_into(fd, text); !r.ok()) return base::err(std::move(r).error());
  if (!is_valid_utf8(text)) {
    return base::err(IoError(IoErrorKind::InvalidData, "stream did not contain valid UTF-8"));
  }
  return text;
}

IoResult<void> RealFs::write(const std::string& path, std::span<const std::uint8_t> data) {
  const int fd = open_cloexec(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) return os_err();
  FdCloser closer{fd};
  return write_fd_all(fd, data);
}

IoResult<std::uint64_t> RealFs::copy(const std::string& from, const std::string& to) {
  const int in = open_cloexec(from, O_RDONLY);
  if (in < 0) return os_err();
  FdCloser in_closer{in};
  struct stat src {};
  if (::fstat(in, &src) != 0) return os_err();
  if (!S_ISREG(src.st_mode)) {
    return base::err(IoError(IoErrorKind::InvalidInput,
                             "the source path is neither a regular file nor a symlink to a "
                             "regular file"));
  }
  // Opened without truncation first: when both names lead to one file,
  // truncating would destroy the content before it is read.
  const int out = open_cloexec(to, O_WRONLY | O_CREAT, src.st_mode & 07777);
  if (out < 0) return os_err();
  FdCloser out_closer{out};
  struct stat dst {};
  if (::fstat(out, &dst) != 0) return os_err();
  if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
    return base::err(
        IoError(IoErrorKind::InvalidInput, "the source and destination are the same file"));
  }
  if (::ftruncate(out, 0) != 0) return os_err();
  std::uint64_t total = 0;
  std::uint8_t buf[65536];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_err();
    }
    if (n == 0) break;
    if (auto w = write_fd_all(out, std::span<const std::uint8_t>(buf, static_cast<std::size_t>(n)));
        !w.ok()) {
      return base::err(std::move(w).error());
    }
    total += static_cast<std::uint64_t>(n);
  }
  // The copy carries the source's permissions, as the host's copy does.
  if (::fchmod(out, src.st_mode & 07777) != 0) return os_err();
  return total;
}

IoResult<void> RealFs::rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return os_err();
  return base::ok;
}

IoResult<void> RealFs::remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return os_err();
  return base::ok;
}

IoResult<void> RealFs::remove_dir(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return os_err();
  return base::ok;
}

IoResult<void> RealFs::remove_dir_all(const std::string& path) {
  return host::remove_dir_all(path);
}

IoResult<void> RealFs::create_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0) return os_err();
  return base::ok;
}

IoResult<void> RealFs::create_dir_all(const std::string& path) {
  if (path.empty()) return base::ok;
  // Climb until an existing directory (or the root) is met, then create
  // the missing ones on the way back down.
  std::vector<std::string> missing;
  std::string p = path;
  for (;;) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) {
        return missing.empty() ? base::err(IoError::from_os(EEXIST))
                               : base::err(IoError::from_os(ENOTDIR));
      }
      break;
    }
    if (errno != ENOENT) return os_err();
    missing.push_back(p);
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos) break;
    p = slash == 0 ? std::string("/") : p.substr(0, slash);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0777) != 0) {
      // Made meanwhile by someone else: fine when it is a directory.
      struct stat st {};
      if (errno == EEXIST && ::stat(it->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      return os_err();
    }
  }
  return base::ok;
}

bool RealFs::exists(const std::string& path) {
  return host::stat_path(path, true).ok();
}

IoResult<FsMetadata> RealFs::metadata(const std::string& path) {
  return metadata_of(path, true);
}

IoResult<FsMetadata> RealFs::symlink_metadata(const std::string& path) {
  return metadata_of(path, false);
}

IoResult<void> RealFs::set_permissions(const std::string& path, std::uint32_t /*mode*/,
                                       bool readonly) {
  // Only the read-only state crosses to the host; the other bits stay.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return os_err();
  return apply_readonly(path, st.st_mode, readonly);
}

IoResult<std::vector<DirEntry>> RealFs::read_dir(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return os_err();
  struct DirCloser {
    DIR* d;
    ~DirCloser() { ::closedir(d); }
  } closer{d};
  std::vector<DirEntry> out;
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(d);
    if (e == nullptr) {
      if (errno != 0) return os_err();
      return out;
    }
    const std::string raw = e->d_name;
    if (raw == "." || raw == "..") continue;
    DirEntry entry;
    entry.path = host::join(path, raw);
    entry.name = utf8_lossy(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
    auto m = host::stat_at(::dirfd(d), e->d_name, false);
    if (!m.ok()) {
      // Removed since the directory was read: it is no longer an entry.
      if (m.error().kind() == IoErrorKind::NotFound) continue;
      return base::err(std::move(m).error());
    }
    entry.metadata = host::metadata_from_host(m->stat, m->info);
    out.push_back(std::move(entry));
  }
}

IoResult<std::string> RealFs::canonicalize(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (r == nullptr) return os_err();
  std::string out = r;
  std::free(r);
  return out;
}

IoResult<DosAttributes> RealFs::dos_attributes(const std::string& path) {
  auto e = host::stat_path(path, true);
  if (!e.ok()) return base::err(std::move(e).error());
  return host_dos_attributes(e->stat);
}

IoResult<void> RealFs::set_dos_attributes(const std::string& path, const DosAttributes& wanted) {
  auto e = host::stat_path(path, true);
  if (!e.ok()) return base::err(std::move(e).error());
  const DosAttributes have = host_dos_attributes(e->stat);
  if (wanted.hidden == have.hidden && wanted.system == have.system &&
      wanted.volume_label == have.volume_label && wanted.archive == have.archive) {
    if (wanted.readonly == have.readonly) return base::ok;
    return apply_readonly(path, e->stat.mode, wanted.readonly);
  }
  DosAttributes w = wanted;
  w.directory = have.directory;
  DosAttributes h = have;
  h.readonly = wanted.readonly;
  return base::err(IoError(
      IoErrorKind::Unsupported,
      fmt::format("host filesystem cannot represent GEMDOS attribute change on {}: wanted {}, "
                  "host reports {}",
                  path, attribute_byte_text(w), attribute_byte_text(h))));
}

IoResult<void> RealFs::symlink_file(const std::string& target, const std::string& link) {
  if (::symlink(target.c_str(), link.c_str()) != 0) return os_err();
  return base::ok;
}

IoResult<void> RealFs::symlink_dir(const std::string& target, const std::string& link) {
  // This host makes one kind of link for files and directories alike.
  return symlink_file(target, link);
}

IoResult<std::string> RealFs::read_link(const std::string& path) {
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return os_err();
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

IoResult<void> RealFs::hard_link(const std::string& existing, const std::string& link) {
  if (::link(existing.c_str(), link.c_str()) != 0) return os_err();
  return base::ok;
}

IoResult<std::unique_ptr<FileHandle>> RealFs::open(const std::string& path, const OpenOptions& o) {
  const bool writes = o.write || o.append;
  if (!o.read && !writes) {
    return base::err(IoError(IoErrorKind::InvalidInput,
                             "must specify at least one of read, write, or append access"));
  }
  if ((o.create || o.create_new || o.truncate) && !writes) {
    return base::err(IoError(IoErrorKind::InvalidInput,
                             "creating or truncating a file requires write or append access"));
  }
  int flags = o.read ? (writes ? O_RDWR : O_RDONLY) : O_WRONLY;
  if (o.append) flags |= O_APPEND;
  if (o.truncate) flags |= O_TRUNC;
  if (o.create_new) {
    flags |= O_CREAT | O_EXCL;
  } else if (o.create) {
    flags |= O_CREAT;
  }
  const int fd = open_cloexec(path, flags);
  if (fd < 0) return os_err();
  return std::unique_ptr<FileHandle>(std::make_unique<RealFileHandle>(fd, path));
}

std::string RealFs::temp_dir() const {
  return host_temp_dir();
}

IoResult<TempFileGuard> RealFs::create_temp_file(const TempSpec& spec) {
  return create_host_temp_file(spec);
}

IoResult<TempDirGuard> RealFs::create_temp_dir(const TempSpec& spec) {
  return create_host_temp_dir(spec);
}

// ---------------------------------------------------------------------------
// RealFileHandle

RealFileHandle::~RealFileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

IoResult<std::size_t> RealFileHandle::read(std::span<std::uint8_t> buf) {
  for (;;) {
    const ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return os_err();
  }
}

IoResult<std::size_t> RealFileHandle::write(std::span<const std::uint8_t> buf) {
  for (;;) {
    const ssize_t n = ::write(fd_, buf.data(), buf.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return os_err();
  }
}

IoResult<std::uint64_t> RealFileHandle::seek(SeekFrom pos) {
  int whence = SEEK_SET;
  if (pos.whence == SeekFrom::Whence::End) whence = SEEK_END;
  if (pos.whence == SeekFrom::Whence::Current) whence = SEEK_CUR;
  if (pos.whence == SeekFrom::Whence::Start && pos.offset < 0) {
    // Beyond what the host's signed offset can hold.
    return base::err(IoError::from_os(EINVAL));
  }
  const off_t r = ::lseek(fd_, static_cast<off_t>(pos.offset), whence);
  if (r < 0) return os_err();
  return static_cast<std::uint64_t>(r);
}

std::string RealFileHandle::debug() const {
  return fmt::format("RealFileHandle {{ file: File {{ fd: {} }}, path: {} }}", fd_,
                     debug_str(path_));
}

IoResult<FsMetadata> RealFileHandle::metadata() {
  auto e = host::stat_fd(fd_);
  if (!e.ok()) {
    // The path as given stands in when the descriptor cannot be asked.
    auto byp = host::stat_path(path_, true);
    if (!byp.ok()) return base::err(std::move(e).error());
    e = std::move(byp);
  }
  return host::metadata_from_host(e->stat, e->info);
}

IoResult<void> RealFileHandle::set_len(std::uint64_t len) {
  if (len > static_cast<std::uint64_t>(INT64_MAX)) return base::err(IoError::from_os(EFBIG));
  int rc;
  do {
    rc = ::ftruncate(fd_, static_cast<off_t>(len));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return os_err();
  return base::ok;
}

IoResult<void> RealFileHandle::sync_all() {
  if (::fsync(fd_) != 0) return os_err();
  return base::ok;
}

IoResult<void> RealFileHandle::sync_data() {
  if (::fdatasync(fd_) != 0) return os_err();
  return base::ok;
}

namespace {
IoResult<void> lock(int fd, int op) {
  int rc;
  do {
    rc = ::flock(fd, op);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return base::ok;
  if (errno == EWOULDBLOCK) return base::err(IoError(IoErrorKind::WouldBlock, "would block"));
  return os_err();
}
}  // namespace

IoResult<void> RealFileHandle::try_lock() {
  return lock(fd_, LOCK_EX | LOCK_NB);
}
IoResult<void> RealFileHandle::try_lock_shared() {
  return lock(fd_, LOCK_SH | LOCK_NB);
}
IoResult<void> RealFileHandle::unlock() {
  return lock(fd_, LOCK_UN);
}

// ---------------------------------------------------------------------------
// Identity

std::optional<FileIdentity> file_identity(const RealFileHandle& file) {
  auto e = host::stat_fd(file.fd());
  if (!e.ok() || !e->info) return std::nullopt;
  return FileIdentity{e->info->volume_serial, e->info->file_index};
}

bool remove_if_same_file(const std::string& path, std::uint64_t volume_serial,
                         std::uint64_t file_index) {
  // The entry itself is examined, a link not followed, as the removal
  // takes the link and not its target.
  auto e = host::stat_path(path, false);
  if (!e.ok() || !e->info || S_ISDIR(e->stat.mode)) return false;
  if (e->info->volume_serial != volume_serial || e->info->file_index != file_index) return false;
  return ::unlink(path.c_str()) == 0;
}

}  // namespace fs
