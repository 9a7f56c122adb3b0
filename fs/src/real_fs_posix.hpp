// Small POSIX helpers shared by the host file system and the host's
// temporary files.
#pragma once

#include <string>

#include "fs/file_system.hpp"

namespace fs::host {

// The calling thread's errno as an IoError.
inline IoError last_error() { return IoError::last_os_error(); }

// b joined onto a with "/" between them unless a is empty or ends in "/";
// an absolute b stands alone.
std::string join(const std::string& a, const std::string& b);

// The current directory, or the error of getcwd.
IoResult<std::string> current_dir();

// Removes a directory with everything below it, links not followed (a link
// given as the path is removed itself). The walk keeps its own stack, so the
// depth of the tree does not reach the call stack.
IoResult<void> remove_dir_all(const std::string& path);

}  // namespace fs::host
