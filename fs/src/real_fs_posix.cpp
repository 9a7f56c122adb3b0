// POSIX helpers of the host side: path joining, the current directory and
// the recursive removal of a directory.
//
// The removal walks with an explicit stack of directories, visiting each
// twice: once to delete its non-directory entries and queue its
// subdirectories, and once, after them, to remove the then empty directory.
#include "real_fs_posix.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace fs::host {

std::string join(const std::string& a, const std::string& b) {
  if (!b.empty() && b[0] == '/') return b;
  if (a.empty() || a.back() == '/') return a + b;
  return a + "/" + b;
}

IoResult<std::string> current_dir() {
  std::string buf(PATH_MAX, '\0');
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) {
      buf.resize(std::strlen(buf.c_str()));
      return buf;
    }
    if (errno != ERANGE) return base::err(last_error());
    buf.resize(buf.size() * 2);
  }
}

IoResult<void> remove_dir_all(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return base::err(last_error());
  if (S_ISLNK(st.st_mode)) {
    if (::unlink(path.c_str()) != 0) return base::err(last_error());
    return base::ok;
  }
  if (!S_ISDIR(st.st_mode)) return base::err(IoError::from_os(ENOTDIR));

  struct Item {
    std::string path;
    bool emptied;
  };
  std::vector<Item> stack{{path, false}};
  while (!stack.empty()) {
    if (stack.back().emptied) {
      const std::string dir = std::move(stack.back().path);
      stack.pop_back();
      if (::rmdir(dir.c_str()) != 0 && errno != ENOENT) return base::err(last_error());
      continue;
    }
    stack.back().emptied = true;
    const std::string dir = stack.back().path;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
      if (errno == ENOENT) continue;
      return base::err(last_error());
    }
    std::vector<std::string> subdirs;
    for (;;) {
      errno = 0;
      dirent* e = ::readdir(d);
      if (e == nullptr) {
        if (errno != 0) {
          IoError err = last_error();
          ::closedir(d);
          return base::err(std::move(err));
        }
        break;
      }
      const std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      const std::string child = join(dir, std::string(n));
      struct stat cs {};
      if (::lstat(child.c_str(), &cs) != 0) {
        if (errno == ENOENT) continue;
        IoError err = last_error();
        ::closedir(d);
        return base::err(std::move(err));
      }
      if (S_ISDIR(cs.st_mode)) {
        subdirs.push_back(child);
      } else if (::unlink(child.c_str()) != 0 && errno != ENOENT) {
        IoError err = last_error();
        ::closedir(d);
        return base::err(std::move(err));
      }
    }
    ::closedir(d);
    for (auto& s : subdirs) stack.push_back({std::move(s), false});
  }
  return base::ok;
}

namespace {

Timestamp from_statx(const struct statx_timestamp& t) {
  return Timestamp{static_cast<std::int64_t>(t.tv_sec), t.tv_nsec};
}

HostEntry from_statx(const struct statx& sx) {
  HostEntry e;
  e.stat.mode = sx.stx_mode;
  e.stat.size = sx.stx_size;
  e.stat.accessed = from_statx(sx.stx_atime);
  e.stat.modified = from_statx(sx.stx_mtime);
  if (sx.stx_mask & STATX_BTIME) e.stat.born = from_statx(sx.stx_btime);
  if ((sx.stx_mask & (STATX_NLINK | STATX_INO)) == (STATX_NLINK | STATX_INO)) {
    HostFileInfo info;
    info.nlink = sx.stx_nlink;
    info.volume_serial = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    info.file_index = sx.stx_ino;
    if (sx.stx_mask & STATX_CTIME) {
      const SystemTime c = system_time_from_timestamp(from_statx(sx.stx_ctime));
      info.changed = system_time_from_file_time(c.intervals);
    }
    e.info = info;
  }
  return e;
}

constexpr unsigned kStatxMask = STATX_BASIC_STATS | STATX_BTIME;

}  // namespace

IoResult<HostEntry> stat_path(const std::string& path, bool follow) {
  struct statx sx {};
  const int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::statx(AT_FDCWD, path.c_str(), flags, kStatxMask, &sx) != 0) return base::err(last_error());
  return from_statx(sx);
}

IoResult<HostEntry> stat_at(int dir_fd, const char* name, bool follow) {
  struct statx sx {};
  const int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::statx(dir_fd, name, flags, kStatxMask, &sx) != 0) return base::err(last_error());
  return from_statx(sx);
}

IoResult<HostEntry> stat_fd(int fd) {
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, kStatxMask, &sx) != 0) return base::err(last_error());
  return from_statx(sx);
}

FsMetadata metadata_from_host(const HostStat& st, const std::optional<HostFileInfo>& info) {
  FsMetadata m;
  if (S_ISLNK(st.mode)) {
    m.file_type = FsFileType::symlink();
  } else if (S_ISDIR(st.mode)) {
    m.file_type = FsFileType::dir();
  } else if (S_ISREG(st.mode)) {
    m.file_type = FsFileType::file();
  }  // a device, FIFO or socket is none of the three
  const bool ro = host_readonly(st.mode);
  m.permissions = FsPermissions{ro ? 0444u : 0644u, ro};
  m.readonly = ro;
  m.len = st.size;
  m.modified = system_time_from_timestamp(st.modified);
  m.accessed = system_time_from_timestamp(st.accessed);
  m.created = st.born ? system_time_from_timestamp(*st.born) : SystemTime::unix_epoch();
  if (info) {
    m.nlink = info->nlink;
    m.dev = info->volume_serial;
    m.ino = info->file_index;
    m.changed = info->changed.value_or(SystemTime::unix_epoch());
  } else {
    m.nlink = 1;
    m.dev = 0;
    m.ino = 0;
    m.changed = SystemTime::unix_epoch();
  }
  // This host has no hidden, system or volume-label bits.
  m.dos_attributes.readonly = ro;
  m.dos_attributes.directory = m.file_type.is_dir;
  m.dos_attributes.archive = m.file_type.is_file;
  return m;
}

}  // namespace fs::host
