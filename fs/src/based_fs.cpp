// Relative paths taken from a base directory (see based_fs.hpp).
#include "fs/based_fs.hpp"

#include "fs/path.hpp"

namespace fs {

std::string BasedFs::debug() const { return "BasedFs(" + base_ + ", " + inner_->debug() + ")"; }

std::string BasedFs::at(const std::string& path) const {
  if (path.empty()) return base_;
  if (path_is_absolute(path) || path_has_rooted_prefix(path) || base_.empty()) return path;
  return path_join(base_, path);
}

}  // namespace fs
