// POSIX helpers of the host side: path joining, the current directory and
// the recursive removal of a directory.
//
// The removal walks with an explicit stack of directories, visiting each
// twice: once to delete its non-directory entries and queue its
// subdirectories, and once, after them, to remove the then empty directory.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "real_fs_posix.hpp"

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
  struct stat st{};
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
      struct stat cs{};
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

}  // namespace fs::host
