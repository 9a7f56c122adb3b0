// rename and hard_link: the two operations that change the namespace in two
// places at once.
//
// Both run under the namespace mutex, so no other rename or hard link moves
// a directory while they work out what to lock. rename then takes every
// directory lock it needs (both parents and a destination directory) at
// once, in one order that puts every ancestor before its descendants: by
// depth in the tree, then by node address. Every other operation locks from
// parent to child, so this order can never close a cycle with them. A
// destination directory that holds the source (the source's parent or an
// ancestor of it) is not empty by definition; it is refused without taking
// its lock, which the ancestor order would otherwise have to take first.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "fs/path.hpp"
#include "mem/mem_internal.hpp"

namespace fs {

using mem_detail::error;

namespace {

IoError descendant_error() {
  return error(IoErrorKind::InvalidInput, "Cannot rename a directory to a descendant of itself");
}
IoError source_missing() {
  return error(IoErrorKind::NotFound, "Source file not found");
}
IoError not_empty() {
  return error(IoErrorKind::DirectoryNotEmpty, "Destination directory is not empty");
}

bool starts_with(const std::vector<std::string>& whole, const std::vector<std::string>& head) {
  return whole.size() >= head.size() && std::equal(head.begin(), head.end(), whole.begin());
}

// The checks of the move rules that concern the destination entry (`dst`,
// null when the name is free), and the bytes a replaced file gives back.
// `dst_holds_source`: the destination directory contains the source; any
// other destination directory is write-locked by the caller.
IoResult<void> check_destination(const MemNode& src, const MemNode* dst, bool dst_holds_source,
                                 FaultInjector& fault) {
  if (dst == nullptr) return base::ok;
  if (!dst->is_dir()) {
    if (src.is_dir()) {
      return base::err(
          error(IoErrorKind::NotADirectory, "Cannot overwrite non-directory with directory"));
    }
    if (dst->is_file()) {
      std::uint64_t len;
      {
        std::shared_lock lock(dst->file()->lock);
        len = dst->file()->data.size();
      }
      fault.release(len);
    }
    return base::ok;
  }
  if (!src.is_dir()) {
    return base::err(
        error(IoErrorKind::IsADirectory, "Cannot overwrite directory with non-directory"));
  }
  if (dst_holds_source) return base::err(not_empty());
  // The caller holds the destination directory's write lock.
  if (!dst->dir()->entries.empty()) return base::err(not_empty());
  // Empty, so this releases nothing; it marks the replaced directory removed.
  fault.release(subtree_size(*dst->dir(), /*mark_removed=*/true));
  return base::ok;
}

}  // namespace

IoResult<void> MemFs::rename(const std::string& from, const std::string& to) {
  KZ_MEM_TRY(validate_path(flavor_, from));
  KZ_MEM_TRY(validate_path(flavor_, to));
  KZ_MEM_TRY(fault_->check_fault(from, FaultOp::Delete));
  KZ_MEM_TRY(fault_->check_fault(to, FaultOp::Write));
  const std::string cwd = current_dir_path();
  const std::string abs_from = absolute_path(flavor_, cwd, from);
  const std::string abs_to = absolute_path(flavor_, cwd, to);
  const auto from_names = split_components(abs_from);
  const auto to_names = split_components(abs_to);
  if (to_names.size() > from_names.size() && starts_with(to_names, from_names)) {
    return base::err(descendant_error());
  }

  std::lock_guard ns(*ns_lock_);
  for (;;) {
    KZ_MEM_TRY_ASSIGN(ResolvedParent src, resolve_parent(abs_from));
    KZ_MEM_TRY_ASSIGN(ResolvedParent dst, resolve_parent(abs_to));
    std::optional<IoResult<void>> done;
    if (src.parent == dst.parent) {
      if (src.name == dst.name) {
        std::shared_lock lock(src.parent->lock);
        if (src.parent->removed.load()) continue;
        if (!src.parent->entries.contains(src.name)) return base::err(source_missing());
        return base::ok;
      }
      done = rename_within(src, dst.name);
    } else {
      // A destination reached through links can still lie below the source.
      if (starts_with(split_components(dst.parent_path),
                      split_components(path_join(src.parent_path, src.name)))) {
        return base::err(descendant_error());
      }
      done = rename_between(src, dst);
    }
    if (done) return std::move(*done);
    // A parent left the tree after it was resolved: resolve both again.
  }
}

std::optional<IoResult<void>> MemFs::rename_within(const ResolvedParent& src,
                                                   const std::string& dst_name) {
  DirectoryNode& dir = *src.parent;
  std::unique_lock lock(dir.lock);
  if (dir.removed.load()) return std::nullopt;
  auto sit = dir.entries.find(src.name);
  if (sit == dir.entries.end()) return IoResult<void>(base::err(source_missing()));
  const MemNode src_node = sit->second.node();
  std::optional<MemNode> dst_node;
  if (auto dit = dir.entries.find(dst_name); dit != dir.entries.end())
    dst_node = dit->second.node();
  std::unique_lock<std::shared_mutex> dst_lock;  // released before dst_node goes
  if (dst_node && dst_node->is_dir() && src_node.is_dir()) {
    dst_lock = std::unique_lock(dst_node->dir()->lock);  // a child of the locked directory
  }
  if (auto c = check_destination(src_node, dst_node ? &*dst_node : nullptr, false, *fault_);
      !c.ok()) {
    return c;
  }
  NodeEntry moved = std::move(sit->second);
  dir.entries.erase(sit);
  dir.entries.insert_or_assign(dst_name, std::move(moved));
  return IoResult<void>(base::ok);
}

std::optional<IoResult<void>> MemFs::rename_between(const ResolvedParent& src,
                                                    const ResolvedParent& dst) {
  const auto src_parent_names = split_components(src.parent_path);
  const auto dst_parent_names = split_components(dst.parent_path);
  for (;;) {
    // Which directory stands under the destination name decides the set of
    // locks; it is looked at first and confirmed once all locks are held.
    std::shared_ptr<DirectoryNode> dst_dir;
    {
      std::shared_lock peek(dst.parent->lock);
      auto it = dst.parent->entries.find(dst.name);
      if (it != dst.parent->entries.end() && it->second.node().is_dir()) {
        dst_dir = it->second.node().dir();
      }
    }
    bool dst_holds_source = false;
    if (dst_dir) {
      auto dst_dir_names = dst_parent_names;
      dst_dir_names.push_back(dst.name);
      dst_holds_source = starts_with(src_parent_names, dst_dir_names);
    }

    struct Item {
      std::size_t depth;
      DirectoryNode* node;
    };
    std::array<Item, 3> items{};
    std::size_t count = 0;
    items[count++] = {src_parent_names.size(), src.parent.get()};
    items[count++] = {dst_parent_names.size(), dst.parent.get()};
    if (dst_dir && !dst_holds_source) items[count++] = {dst_parent_names.size() + 1, dst_dir.get()};
    std::sort(items.begin(), items.begin() + count, [](const Item& a, const Item& b) {
      return a.depth != b.depth ? a.depth < b.depth : std::less<>()(a.node, b.node);
    });
    std::array<std::unique_lock<std::shared_mutex>, 3> locks;
    for (std::size_t i = 0; i < count; ++i) locks[i] = std::unique_lock(items[i].node->lock);

    auto& src_entries = src.parent->entries;
    auto& dst_entries = dst.parent->entries;
    std::optional<MemNode> dst_node;
    if (auto dit = dst_entries.find(dst.name); dit != dst_entries.end()) {
      dst_node = dit->second.node();
    }
    const bool still_same =
        dst_node && dst_node->is_dir() ? dst_node->dir() == dst_dir : dst_dir == nullptr;
    if (src.parent->removed.load() || dst.parent->removed.load()) return std::nullopt;
    if (!still_same) continue;  // changed between the look and the locks: start again

    auto sit = src_entries.find(src.name);
    if (sit == src_entries.end()) return IoResult<void>(base::err(source_missing()));
    const MemNode src_node = sit->second.node();
    if (auto c =
            check_destination(src_node, dst_node ? &*dst_node : nullptr, dst_holds_source, *fault_);
        !c.ok()) {
      return c;
    }
    NodeEntry moved = std::move(sit->second);
    src_entries.erase(sit);
    dst_entries.insert_or_assign(dst.name, std::move(moved));
    return IoResult<void>(base::ok);
  }
}

IoResult<void> MemFs::hard_link(const std::string& existing, const std::string& link) {
  std::lock_guard ns(*ns_lock_);
  KZ_MEM_TRY(validate_path(flavor_, existing));
  KZ_MEM_TRY(validate_path(flavor_, link));
  KZ_MEM_TRY(fault_->check_fault(link, FaultOp::Write));
  KZ_MEM_TRY_ASSIGN(Resolved r, resolve(absolute(existing), true));
  if (r.node.is_dir()) {
    return base::err(error(IoErrorKind::PermissionDenied, "Cannot hardlink a directory"));
  }
  KZ_MEM_TRY_ASSIGN(LockedParent locked, lock_parent(absolute(link)));
  const ResolvedParent& rp = locked.rp;
  auto& entries = rp.parent->entries;
  if (entries.contains(rp.name)) {
    return base::err(
        error(IoErrorKind::AlreadyExists, fmt::format("Destination '{}' already exists", link)));
  }
  entries.emplace(rp.name, NodeEntry(r.node));
  return base::ok;
}

}  // namespace fs
