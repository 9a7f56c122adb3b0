// Creation of a MemFs and path resolution.
//
// The resolver walks from the root one name at a time and read-locks a
// directory only while it probes its entries, so it never holds two locks.
// ".." goes to the real parent of the directory reached (after links), and
// a link is resolved as a nested walk of its target from the root; the
// count of links followed passes down those walks, which bounds them.
#include <fmt/format.h>

#include "fs/path.hpp"
#include "mem/mem_internal.hpp"

namespace fs {

using mem_detail::error;

namespace {
constexpr std::uint64_t kMaxLinks = 32;
constexpr int kMaxTrailingParentPasses = 64;
}  // namespace

MemFs::MemFs(Flavor flavor) : MemFs(flavor, shared_system_clock()) {}

MemFs::MemFs(Flavor flavor, std::shared_ptr<Clock> clock)
    : root_(DirectoryNode::make(system_time_from_timestamp(clock->now()))),
      flavor_(flavor),
      current_dir_(std::make_shared<CurrentDir>()),
      fault_(std::make_shared<FaultInjector>()),
      clock_(std::move(clock)),
      ns_lock_(std::make_shared<std::mutex>()) {}

SystemTime MemFs::now() const {
  return system_time_from_timestamp(clock_->now());
}

std::string MemFs::current_dir_path() const {
  std::shared_lock lock(current_dir_->lock);
  return current_dir_->path;
}

std::string MemFs::absolute(std::string_view path) const {
  return absolute_path(flavor_, current_dir_path(), path);
}

std::vector<std::string> MemFs::split_components(std::string_view path) const {
  std::string text = path_as_text(path);
  std::vector<std::string> names;
  std::size_t i = 0;
  while (i <= text.size()) {
    std::size_t j = i;
    while (j < text.size() && !is_path_separator(text[j])) ++j;
    std::string_view piece = std::string_view(text).substr(i, j - i);
    if (piece == "..") {
      names.emplace_back(piece);
    } else if (!piece.empty() && piece != ".") {
      names.push_back(normalize_name(flavor_, piece));
    }
    i = j + 1;
  }
  return names;
}

IoResult<MemFs::Resolved> MemFs::resolve(std::string_view path, bool follow,
                                         std::uint64_t count) const {
  const std::vector<std::string> names = split_components(absolute(path));
  MemNode current{root_};
  std::string walk = "/";
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const bool last = i + 1 == names.size();
    if (name == "..") {
      auto up = resolve(path_without_last_name(walk).value_or("/"), true, count);
      if (!up.ok()) return up;
      current = std::move(up->node);
      walk = std::move(up->path);
      continue;
    }
    if (!current.is_dir()) {
      return base::err(error(IoErrorKind::NotADirectory,
                             fmt::format("Component '{}' is not a directory", name)));
    }
    std::optional<MemNode> child;
    {
      const DirectoryNode& dir = *current.dir();
      std::shared_lock lock(dir.lock);
      auto it = dir.entries.find(name);
      if (it != dir.entries.end()) child = it->second.node();
    }
    if (!child) {
      return base::err(
          error(IoErrorKind::NotFound, fmt::format("Path component not found: '{}'", name)));
    }
    if (child->is_symlink() && (!last || follow)) {
      if (++count > kMaxLinks) {
        return base::err(error(IoErrorKind::Other, "Too many levels of symbolic links"));
      }
      const std::string& target = child->target();
      std::string target_path = path_has_rooted_prefix(target) ? target : path_join(walk, target);
      auto r = resolve(target_path, true, count);
      if (!r.ok()) return r;
      current = std::move(r->node);
      walk = std::move(r->path);
    } else {
      current = std::move(*child);
      path_push(walk, name);
    }
  }
  return Resolved{std::move(current), std::move(walk)};
}

IoResult<MemFs::ResolvedParent> MemFs::resolve_parent(std::string_view abs_path) const {
  std::string path(abs_path);
  std::vector<std::string> names = split_components(path);
  for (int pass = 0;; ++pass) {
    if (names.empty()) {
      return base::err(
          error(IoErrorKind::InvalidInput, "Cannot perform operation on root directory"));
    }
    if (names.back() != "..") break;
    if (pass == kMaxTrailingParentPasses) {
      return base::err(error(IoErrorKind::InvalidInput,
                             fmt::format("Too many trailing '..' components in '{}'", abs_path)));
    }
    auto r = resolve(path, true, 0);
    if (!r.ok()) return base::err(std::move(r).error());
    std::vector<std::string> resolved = split_components(r->path);
    if (resolved == names) {
      return base::err(error(IoErrorKind::InvalidInput,
                             fmt::format("Cannot resolve trailing '..' in '{}'", abs_path)));
    }
    path = std::move(r->path);
    names = std::move(resolved);
  }
  std::string parent_path = "/";
  for (std::size_t i = 0; i + 1 < names.size(); ++i) path_push(parent_path, names[i]);
  auto p = resolve(parent_path, true, 0);
  if (!p.ok()) return base::err(std::move(p).error());
  if (!p->node.is_dir()) {
    return base::err(error(IoErrorKind::NotADirectory,
                           fmt::format("Parent '{}' is a file, not a directory", parent_path)));
  }
  return ResolvedParent{std::move(p->path), p->node.dir(), std::move(names.back())};
}

IoResult<MemFs::LockedParent> MemFs::lock_parent(const std::string& abs_path) const {
  for (;;) {
    auto rp = resolve_parent(abs_path);
    if (!rp.ok()) return base::err(std::move(rp).error());
    std::unique_lock lock(rp->parent->lock);
    if (rp->parent->removed.load()) continue;
    return LockedParent{std::move(rp).value(), std::move(lock)};
  }
}

IoResult<std::string> MemFs::resolve_final_links(std::string_view path) const {
  std::string p = absolute(path);
  for (std::uint64_t hops = 0;; ++hops) {
    auto rp = resolve_parent(p);
    if (!rp.ok()) return base::err(std::move(rp).error());
    std::string target;
    {
      std::shared_lock lock(rp->parent->lock);
      auto it = rp->parent->entries.find(rp->name);
      if (it == rp->parent->entries.end() || !it->second.node().is_symlink()) return p;
      target = it->second.node().target();
    }
    if (hops == kMaxLinks) {
      return base::err(error(IoErrorKind::Other, "Too many levels of symbolic links"));
    }
    if (path_has_rooted_prefix(target)) {
      p = absolute(target);
    } else {
      p = absolute(path_join(path_without_last_name(p).value_or("/"), target));
    }
  }
}

std::string MemFs::debug() const {
  return fmt::format(
      "MemFs {{ root: {}, flavor: {}, current_dir: {}, fault: {}, clock: {}, ns_lock: Mutex {{ .. "
      "}} }}",
      mem_detail::debug_tree(*root_), fs::debug(flavor_), debug_str(current_dir_path()),
      fault_->debug(), clock_->debug());
}

MemFs MemFs::deep_copy() const {
  MemFs copy(flavor_, clock_);
  {
    std::shared_lock src_lock(root_->lock);
    std::unique_lock dst_lock(copy.root_->lock);
    mem_detail::copy_tree(*root_, *copy.root_);
    copy.root_->mode = root_->mode;
    copy.root_->created = root_->created;
    copy.root_->modified = root_->modified;
    copy.root_->accessed = root_->accessed;
    copy.root_->dos_attributes = root_->dos_attributes;
    copy.fault_->set_used(subtree_size(*copy.root_));
  }
  std::string cwd = current_dir_path();
  std::unique_lock lock(copy.current_dir_->lock);
  copy.current_dir_->path = std::move(cwd);
  return copy;
}

std::shared_ptr<FileSystem> shared_atari_mem_fs() {
  return std::make_shared<MemFs>(Flavor::atari_tos(true, true));
}

std::shared_ptr<FileSystem> shared_posix_mem_fs() {
  return std::make_shared<MemFs>(Flavor::posix());
}

namespace mem {
MemFs new_posix_mem_fs() {
  return MemFs(Flavor::posix());
}
}  // namespace mem

}  // namespace fs
