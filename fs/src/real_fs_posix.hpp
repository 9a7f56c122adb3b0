// Small POSIX helpers shared by the host file system and the host's
// temporary files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "fs/file_system.hpp"
#include "fs/time.hpp"

namespace fs::host {

// The calling thread's errno as an IoError.
inline IoError last_error() {
  return IoError::last_os_error();
}

// b joined onto a with "/" between them unless a is empty or ends in "/";
// an absolute b stands alone.
std::string join(const std::string& a, const std::string& b);

// The current directory, or the error of getcwd.
IoResult<std::string> current_dir();

// Removes a directory with everything below it, links not followed (a link
// given as the path is removed itself). The walk keeps its own stack, so the
// depth of the tree does not reach the call stack.
IoResult<void> remove_dir_all(const std::string& path);

// What the host tells of an entry by its plain status query.
struct HostStat {
  std::uint32_t mode = 0;  // st_mode: type and permission bits
  std::uint64_t size = 0;
  Timestamp accessed;
  Timestamp modified;
  std::optional<Timestamp> born;  // absent where the file system keeps none
};

// The extra file information: link count, device, file number and the time
// of the last change of the entry.
struct HostFileInfo {
  std::uint64_t nlink = 1;
  std::uint64_t volume_serial = 0;
  std::uint64_t file_index = 0;
  std::optional<SystemTime> changed;
};

struct HostEntry {
  HostStat stat;
  std::optional<HostFileInfo> info;
};

// statx of a path (links followed or not) or of an open descriptor.
IoResult<HostEntry> stat_path(const std::string& path, bool follow);
IoResult<HostEntry> stat_fd(int fd);
// One entry of an open directory, by its name there: no walk of the
// directory's own path again.
IoResult<HostEntry> stat_at(int dir_fd, const char* name, bool follow);

// The shared metadata record of a host entry; absent extra information
// gives nlink 1, dev 0, ino 0 and `changed` at the Unix epoch.
FsMetadata metadata_from_host(const HostStat& st, const std::optional<HostFileInfo>& info);

// Read-only as the host shows it: the owner's write bit is clear.
inline bool host_readonly(std::uint32_t mode) {
  return (mode & 0200) == 0;
}

}  // namespace fs::host
