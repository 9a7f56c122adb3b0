// The operations of MemFs (all but rename and hard_link).
//
// Each runs the same prologue in a fixed order (name check, fault check,
// absolute path, resolution), so that for one request the first failing
// check decides the error. An operation that changes a directory holds that
// directory's write lock from its lookup to its change; a file's lock is
// taken under its parent's. The injector's byte count follows every change
// of file data.
#include <fmt/format.h>

#include <algorithm>

#include "fs/path.hpp"
#include "fs/temp.hpp"
#include "mem/mem_internal.hpp"

namespace fs {

using mem_detail::error;

IoResult<Bytes> MemFs::read(const std::string& path) {
  KZ_MEM_TRY(validate_path(flavor_, path));
  KZ_MEM_TRY(fault_->check_fault(path, FaultOp::Read));
  KZ_MEM_TRY_ASSIGN(Resolved r, resolve(path, true));
  if (!r.node.is_file()) {
    return base::err(error(IoErrorKind::IsADirectory, fmt::format("'{}' is a directory", path)));
  }
  FileBuffer& f = *r.node.file();
  // Exclusive although this is a read, because the access time is written. The returned bytes are
  // copied before the lock goes.
  std::unique_lock lock(f.lock);
  f.accessed = now();
  return f.data;
}

IoResult<std::string> MemFs::read_to_string(const std::string& path) {
  KZ_MEM_TRY_ASSIGN(Bytes bytes, read(path));
  // Works on the copy that read returned, so no file lock is held during the scan. An empty
  // message means valid text.
  std::string message = mem_detail::utf8_error(bytes);
  if (!message.empty()) return base::err(error(IoErrorKind::InvalidData, std::move(message)));
  return std::string(bytes.begin(), bytes.end());
}

// Creates the file or replaces its whole content. When the last name is a symlink, p becomes the
// path the link leads to and the loop starts over, so the name and fault checks also run on that
// path.
IoResult<void> MemFs::write(const std::string& path, std::span<const std::uint8_t> data) {
  std::string p = path;
  for (;;) {
    KZ_MEM_TRY(validate_path(flavor_, p));
    KZ_MEM_TRY(fault_->check_fault(p, FaultOp::Write));
    KZ_MEM_TRY_ASSIGN(LockedParent locked, lock_parent(absolute(p)));
    const ResolvedParent& rp = locked.rp;
    auto& parent_lock = locked.lock;
    auto& entries = rp.parent->entries;
    auto it = entries.find(rp.name);
    if (it == entries.end()) {
      // Checked before the entry exists, so a refusal leaves the directory unchanged.
      KZ_MEM_TRY(fault_->check_capacity(data.size()));
      entries.emplace(rp.name,
                      NodeEntry(MemNode{FileBuffer::make(Bytes(data.begin(), data.end()), now())}));
      fault_->charge(data.size());
      return base::ok;
    }
    // A copy, not a reference: once the parent is unlocked for a symlink, another thread may erase
    // the entry.
    const MemNode node = it->second.node();
    if (node.is_dir()) {
      return base::err(error(IoErrorKind::IsADirectory, "Target is an existing directory"));
    }
    if (node.is_symlink()) {
      // Following the link walks the tree again and may need this same directory's lock, which
      // cannot be taken twice by one thread.
      parent_lock.unlock();
      KZ_MEM_TRY_ASSIGN(p, resolve_final_links(p));
      continue;
    }
    FileBuffer& f = *node.file();
    std::unique_lock file_lock(f.lock);
    // Tested under the file's lock and before any byte is accounted, so a refused write changes
    // neither the content nor the count.
    if (f.readonly) {
      return base::err(error(IoErrorKind::PermissionDenied, "Cannot overwrite read-only file"));
    }
    const std::uint64_t old_len = f.data.size(), new_len = data.size();
    // Only the difference is accounted. Growing from 100 to 150 bytes checks and charges 50;
    // shrinking from 150 to 100 releases 50 and needs no capacity check. Splitting the cases also
    // keeps the unsigned subtraction from wrapping.
    if (new_len > old_len) {
      KZ_MEM_TRY(fault_->check_capacity(new_len - old_len));
      fault_->charge(new_len - old_len);
    } else {
      fault_->release(old_len - new_len);
    }
    f.data.assign(data.begin(), data.end());
    f.modified = f.accessed = now();
    return base::ok;
  }
}

// Read and write run one after the other, with no lock held between them, so copying a file onto
// itself does not deadlock, but another writer may come in between. Only the bytes travel: mode,
// read-only flag and times of the source are not carried over, and its access time is renewed.
IoResult<std::uint64_t> MemFs::copy(const std::string& from, const std::string& to) {
  KZ_MEM_TRY_ASSIGN(Bytes bytes, read(from));
  KZ_MEM_TRY(write(to, bytes));
  return static_cast<std::uint64_t>(bytes.size());
}

IoResult<void> MemFs::remove_file(const std::string& path) {
  return remove_file_impl(path, true);
}

// Looks the last name up directly in the parent, so a symlink is removed itself and its target
// stays. With fault_checks off only the injector is skipped; the name check still runs.
IoResult<void> MemFs::remove_file_impl(const std::string& path, bool fault_checks) {
  KZ_MEM_TRY(validate_path(flavor_, path));
  if (fault_checks) KZ_MEM_TRY(fault_->check_fault(path, FaultOp::Delete));
  KZ_MEM_TRY_ASSIGN(ResolvedParent rp, resolve_parent(absolute(path)));
  std::unique_lock parent_lock(rp.parent->lock);
  auto& entries = rp.parent->entries;
  auto it = entries.find(rp.name);
  if (it == entries.end()) return base::err(error(IoErrorKind::NotFound, "File not found"));
  // Refers into the map, so it must not be used after the erase below.
  const MemNode& node = it->second.node();
  if (node.is_dir()) {
    return base::err(
        error(IoErrorKind::IsADirectory, "Cannot remove a directory using remove_file"));
  }
  if (node.is_file()) {
    std::uint64_t len;
    {
      std::shared_lock file_lock(node.file()->lock);
      len = node.file()->data.size();
    }
    fault_->release(len);
  }
  entries.erase(it);
  return base::ok;
}

IoResult<void> MemFs::remove_dir(const std::string& path) {
  KZ_MEM_TRY(validate_path(flavor_, path));
  KZ_MEM_TRY(fault_->check_fault(path, FaultOp::Delete));
  KZ_MEM_TRY_ASSIGN(ResolvedParent rp, resolve_parent(absolute(path)));
  std::unique_lock parent_lock(rp.parent->lock);
  auto& entries = rp.parent->entries;
  auto it = entries.find(rp.name);
  if (it == entries.end()) return base::err(error(IoErrorKind::NotFound, "Directory not found"));
  const MemNode& node = it->second.node();
  if (!node.is_dir())
    return base::err(error(IoErrorKind::NotADirectory, "Target is not a directory"));
  {
    std::shared_lock dir_lock(node.dir()->lock);
    if (!node.dir()->entries.empty()) {
      return base::err(error(IoErrorKind::DirectoryNotEmpty, "Directory not empty"));
    }
    // Set under the same lock as the emptiness test, which shuts out writers. A creator that found
    // this directory earlier then sees the flag once it gets the lock, instead of adding an entry
    // to a directory that has left the tree.
    node.dir()->removed.store(true);
  }
  // Comes after dir_lock has gone, because the erase may destroy the directory together with its
  // mutex.
  entries.erase(it);
  return base::ok;
}

IoResult<void> MemFs::remove_dir_all(const std::string& path) {
  return remove_dir_all_impl(path, true);
}

IoResult<void> MemFs::remove_dir_all_impl(const std::string& path, bool fault_checks) {
  KZ_MEM_TRY(validate_path(flavor_, path));
  if (fault_checks) KZ_MEM_TRY(fault_->check_fault(path, FaultOp::Delete));
  KZ_MEM_TRY_ASSIGN(ResolvedParent rp, resolve_parent(absolute(path)));
  // Declared outside the locked block so that tearing down a large subtree does not keep others
  // waiting for the parent.
  std::optional<NodeEntry> removed;  // dropped after the parent's lock
  {
    std::unique_lock parent_lock(rp.parent->lock);
    auto& entries = rp.parent->entries;
    auto it = entries.find(rp.name);
    if (it == entries.end()) return base::err(error(IoErrorKind::NotFound, "Directory not found"));
    const MemNode& node = it->second.node();
    // Only a file is refused. A symlink passes both tests and is removed as a link, with no bytes
    // released and nothing below its target touched.
    if (node.is_file()) {
      return base::err(error(IoErrorKind::NotADirectory, "Target is not a directory"));
    }
    if (node.is_dir()) {
      std::uint64_t size;
      {
        std::shared_lock dir_lock(node.dir()->lock);
        // Needs the directory's lock held by the caller. One walk both counts the bytes and flags
        // every directory below as removed.
        size = subtree_size(*node.dir(), /*mark_removed=*/true);
      }
      fault_->release(size);
    }
    removed.emplace(std::move(it->second));
    entries.erase(it);
  }
  return base::ok;
}

IoResult<void> MemFs::remove_unchecked(const std::string& path, bool recursive) {
  return recursive ? remove_dir_all_impl(path, false) : remove_file_impl(path, false);
}

IoResult<void> MemFs::remove_temp_artefact(const std::string& path, TempKind kind,
                                           bool fault_checks) {
  return kind == TempKind::Dir ? remove_dir_all_impl(path, fault_checks)
                               : remove_file_impl(path, fault_checks);
}

IoResult<void> MemFs::create_dir(const std::string& path) {
  KZ_MEM_TRY(validate_path(flavor_, path));
  KZ_MEM_TRY(fault_->check_fault(path, FaultOp::CreateDir));
  KZ_MEM_TRY_ASSIGN(LockedParent locked, lock_parent(absolute(path)));
  const ResolvedParent& rp = locked.rp;
  auto& entries = rp.parent->entries;
  // Any entry under the name counts, including a symlink that leads nowhere.
  if (entries.contains(rp.name)) {
    return base::err(error(IoErrorKind::AlreadyExists, "File or directory already exists"));
  }
  entries.emplace(rp.name, NodeEntry(MemNode{DirectoryNode::make(now())}));
  return base::ok;
}

// Has no fault check of its own; create_dir_walk asks the injector once for each directory it
// really makes. An existing path therefore passes without consulting it, and a failure halfway
// leaves the directories made so far.
IoResult<void> MemFs::create_dir_all(const std::string& path) {
  KZ_MEM_TRY(validate_path(flavor_, path));
  const std::vector<std::string> names = split_components(absolute(path));
  for (;;) {
    KZ_MEM_TRY_ASSIGN(bool done, create_dir_walk(names));
    if (done) return base::ok;
    // A directory on the way was removed under the walk: start again from
    // the root, keeping what was made.
  }
}

// Goes down one name at a time, holding only the current directory's lock. Returns true when the
// last name is reached and false when the caller must start again; walk is the path of dir
// throughout.
IoResult<bool> MemFs::create_dir_walk(const std::vector<std::string>& names) {
  std::string walk = "/";
  std::shared_ptr<DirectoryNode> dir = root_;
  for (const std::string& name : names) {
    if (name == "..") {
      // Since walk is replaced by the resolved path after a symlink, ".." goes to the parent of
      // the link's target. If /a leads to /x/y, then a/.. continues in /x. At the root it stays at
      // the root.
      walk = path_without_last_name(walk).value_or("/");
      KZ_MEM_TRY_ASSIGN(Resolved r, resolve(walk, true));
      if (!r.node.is_dir()) {
        return base::err(error(IoErrorKind::NotADirectory,
                               "Path component '..' does not resolve to a directory"));
      }
      dir = r.node.dir();
      continue;
    }
    path_push(walk, name);
    std::unique_lock lock(dir->lock);
    // Read under the directory's lock, after which no remover can flag it until the new entry is
    // in.
    if (dir->removed.load()) return false;
    auto it = dir->entries.find(name);
    if (it == dir->entries.end()) {
      KZ_MEM_TRY(fault_->check_fault(walk, FaultOp::CreateDir));
      auto made = DirectoryNode::make(now());
      dir->entries.emplace(name, NodeEntry(MemNode{made}));
      // Unlock before dir is reassigned: dir may be the last holder of the old node, and its mutex
      // must not be destroyed while locked.
      lock.unlock();
      dir = std::move(made);
      continue;
    }
    const MemNode node = it->second.node();
    if (node.is_dir()) {
      lock.unlock();
      dir = node.dir();
    } else if (node.is_file()) {
      return base::err(
          error(IoErrorKind::NotADirectory, fmt::format("Path component '{}' is a file", name)));
    } else {
      lock.unlock();
      // Runs without the lock because resolving starts again from a path and may pass through this
      // directory.
      KZ_MEM_TRY_ASSIGN(Resolved r, resolve(walk, true));
      if (!r.node.is_dir()) {
        return base::err(error(IoErrorKind::NotADirectory,
                               fmt::format("Symlink '{}' does not resolve to a directory", walk)));
      }
      dir = r.node.dir();
      walk = std::move(r.path);
    }
  }
  return true;
}

// Any resolution error counts as absent, so a dangling symlink gives false. Neither the name check
// nor the fault check is called here.
bool MemFs::exists(const std::string& path) {
  return resolve(path, true).ok();
}

IoResult<FsMetadata> MemFs::metadata(const std::string& path) {
  KZ_MEM_TRY(validate_path(flavor_, path));
  KZ_MEM_TRY(fault_->check_fault(path, FaultOp::Metadata));
  KZ_MEM_TRY_ASSIGN(Resolved r, resolve(path, true));
  return mem_metadata(r.node, now());
}

IoResult<FsMetadata> MemFs::symlink_metadata(const std::string& path) {
  KZ_MEM_TRY(validate_path(flavor_, path));
  KZ_MEM_TRY(fault_->check_fault(path, FaultOp::Metadata));
  // Does not follow a symlink in the last name, so the link itself is described; metadata follows
  // it.
  KZ_MEM_TRY_ASSIGN(Resolved r, resolve(path, false));
  return mem_metadata(r.node, now());
}

IoResult<void> MemFs::set_permissions(const std::string& path, std::uint32_t mode, bool readonly) {
  KZ_MEM_TRY(validate_path(flavor_, path));
  KZ_MEM_TRY(fault_->check_fault(path, FaultOp::Write));
  KZ_MEM_TRY_ASSIGN(Resolved r, resolve(path, true));
  if (r.node.is_file()) {
    FileBuffer& f = *r.node.file();
    std::unique_lock lock(f.lock);
    f.mode = mode;
    f.readonly = readonly;
    // The flag is kept twice for a file, as a field and as an attribute, and both change under one
    // lock. A directory has only the attribute.
    f.dos_attributes.readonly = readonly;
  } else {
    DirectoryNode& d = *r.node.dir();
    std::unique_lock lock(d.lock);
    d.mode = mode;
    d.dos_attributes.readonly = readonly;
  }
  return base::ok;
}

IoResult<std::vector<DirEntry>> MemFs::read_dir(const std::string& path) {
  KZ_MEM_TRY(validate_path(flavor_, path));
  KZ_MEM_TRY(fault_->check_fault(path, FaultOp::Read));
  const std::string abs = absolute(path);
  KZ_MEM_TRY_ASSIGN(Resolved r, resolve(abs, true));
  if (!r.node.is_dir()) {
    return base::err(error(IoErrorKind::NotADirectory, "Target is not a directory"));
  }
  // One instant for the whole listing, so all symlinks in it report the same times.
  const SystemTime stamp = now();
  std::vector<DirEntry> out;
  {
    const DirectoryNode& d = *r.node.dir();
    std::shared_lock lock(d.lock);
    out.reserve(d.entries.size());
    for (const auto& [name, e] : d.entries) {
      // Paths are built on the path asked for, not the resolved one: listing a link /l gives
      // /l/name. An entry that is a symlink is described as a link. The child's lock is taken
      // under the parent's here.
      out.push_back(DirEntry{path_join(abs, name), name, mem_metadata(e.node(), stamp)});
    }
  }
  // The map's order differs between runs; callers get the names sorted.
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

IoResult<std::string> MemFs::canonicalize(const std::string& path) {
  KZ_MEM_TRY_ASSIGN(Resolved r, resolve(path, true));
  return std::move(r.path);
}

IoResult<DosAttributes> MemFs::dos_attributes(const std::string& path) {
  KZ_MEM_TRY(validate_path(flavor_, path));
  KZ_MEM_TRY(fault_->check_fault(path, FaultOp::Metadata));
  KZ_MEM_TRY_ASSIGN(Resolved r, resolve(path, true));
  // Goes through mem_metadata so that the read-only attribute comes from the file's own flag.
  return mem_metadata(r.node, now()).dos_attributes;
}

IoResult<void> MemFs::set_dos_attributes(const std::string& path, const DosAttributes& attrs) {
  KZ_MEM_TRY(validate_path(flavor_, path));
  KZ_MEM_TRY(fault_->check_fault(path, FaultOp::Write));
  KZ_MEM_TRY_ASSIGN(Resolved r, resolve(path, true));
  if (r.node.is_file()) {
    FileBuffer& f = *r.node.file();
    std::unique_lock lock(f.lock);
    f.dos_attributes = attrs;
    // The directory attribute always follows the kind of node, whatever the caller passed; the
    // read-only flag is taken over, but mode stays as it was.
    f.dos_attributes.directory = false;
    f.readonly = attrs.readonly;
  } else {
    DirectoryNode& d = *r.node.dir();
    std::unique_lock lock(d.lock);
    d.dos_attributes = attrs;
    d.dos_attributes.directory = true;
  }
  return base::ok;
}

IoResult<void> MemFs::symlink_file(const std::string& target, const std::string& link) {
  KZ_MEM_TRY(validate_path(flavor_, link));
  KZ_MEM_TRY(fault_->check_fault(link, FaultOp::Write));
  KZ_MEM_TRY_ASSIGN(LockedParent locked, lock_parent(absolute(link)));
  const ResolvedParent& rp = locked.rp;
  auto& entries = rp.parent->entries;
  if (entries.contains(rp.name)) {
    return base::err(error(IoErrorKind::AlreadyExists, "Target already exists"));
  }
  // The target is stored as given, without checking that it exists, so a link may be made before
  // its target. symlink_dir can share this code because the link does not record what kind of
  // target it has.
  entries.emplace(rp.name, NodeEntry(MemNode{SymlinkNode{target}}));
  return base::ok;
}

IoResult<void> MemFs::symlink_dir(const std::string& target, const std::string& link) {
  return symlink_file(target, link);
}

IoResult<std::string> MemFs::read_link(const std::string& path) {
  KZ_MEM_TRY_ASSIGN(Resolved r, resolve(path, false));
  if (!r.node.is_symlink()) {
    return base::err(error(IoErrorKind::InvalidInput, "Target is not a symbolic link"));
  }
  return r.node.target();
}

// Runs the same link-following loop as write, then gives the handle a shared reference to the
// file, so the data outlives the removal of its name.
IoResult<std::unique_ptr<FileHandle>> MemFs::open(const std::string& path,
                                                  const OpenOptions& options) {
  std::string p = path;
  for (;;) {
    KZ_MEM_TRY(validate_path(flavor_, p));
    KZ_MEM_TRY(fault_->check_fault(p, FaultOp::Open));
    const std::string abs = absolute(p);
    KZ_MEM_TRY_ASSIGN(LockedParent locked, lock_parent(abs));
    const ResolvedParent& rp = locked.rp;
    auto& parent_lock = locked.lock;
    auto& entries = rp.parent->entries;
    auto it = entries.find(rp.name);
    std::shared_ptr<FileBuffer> file;
    if (it == entries.end()) {
      if (!options.create && !options.create_new) {
        return base::err(error(IoErrorKind::NotFound, "File not found"));
      }
      file = FileBuffer::make({}, now());
      entries.emplace(rp.name, NodeEntry(MemNode{file}));
    } else {
      // Tested before the kind of entry, so create_new also fails on a directory or a symlink,
      // even a dangling one, and never follows a link.
      if (options.create_new) {
        return base::err(error(IoErrorKind::AlreadyExists, "File already exists with create_new"));
      }
      const MemNode node = it->second.node();
      if (node.is_dir()) {
        return base::err(error(IoErrorKind::IsADirectory, "Cannot open a directory as a file"));
      }
      if (node.is_symlink()) {
        parent_lock.unlock();
        KZ_MEM_TRY_ASSIGN(p, resolve_final_links(p));
        continue;
      }
      file = node.file();
      // Truncation needs write access as well; with truncate alone the content stays.
      if (options.truncate && options.write) {
        std::unique_lock file_lock(file->lock);
        if (file->readonly) {
          return base::err(error(IoErrorKind::PermissionDenied, "Cannot truncate read-only file"));
        }
        fault_->release(file->data.size());
        // Swapping with an empty buffer gives the memory back, which clear() need not do. The size
        // has to be released first, while it can still be read.
        Bytes().swap(file->data);
      }
    }
    // Built while the parent's lock is still held, so the name cannot be removed between the
    // lookup and the handle. After links, abs is the path of the file reached, not the one asked
    // for.
    return std::unique_ptr<FileHandle>(
        std::make_unique<MemFileHandle>(abs, std::move(file), options, fault_, clock_));
  }
}

IoResult<void> MemFs::set_current_dir(const std::string& path) {
  const std::string abs = absolute(path);
  KZ_MEM_TRY_ASSIGN(Resolved r, resolve(abs, true));
  if (!r.node.is_dir()) {
    return base::err(error(IoErrorKind::NotADirectory, "Cannot set CWD to a non-directory"));
  }
  std::unique_lock lock(current_dir_->lock);
  // Keeps the path as asked for rather than the resolved one, so a directory entered through a
  // symlink keeps the link's name.
  current_dir_->path = abs;
  return base::ok;
}

IoResult<void> MemFs::set_file_readonly(const std::string& path, bool readonly) {
  KZ_MEM_TRY_ASSIGN(Resolved r, resolve(path, true));
  // Directories are refused, unlike in set_permissions. Neither the name check nor the fault check
  // is called here.
  if (!r.node.is_file()) return base::err(error(IoErrorKind::InvalidInput, "Not a regular file"));
  FileBuffer& f = *r.node.file();
  std::unique_lock lock(f.lock);
  f.readonly = readonly;
  f.dos_attributes.readonly = readonly;
  return base::ok;
}

// --- temporary files and directories

std::string MemFs::temp_dir() const {
  switch (flavor_.kind) {
    case Flavor::Kind::Posix:
      return "/tmp";
    case Flavor::Kind::Windows:
      return "C:/tmp";
    case Flavor::Kind::AtariTos:
      break;
  }
  return flavor_.drive_letters ? "A:/TMP" : "/TMP";
}

namespace {
constexpr int kTempAttempts = 16;
}  // namespace

// Makes an empty file or directory under a fresh name and returns its path. A parent named by the
// caller must already exist, while the default one is created on demand.
IoResult<std::string> MemFs::create_temp_entry(const TempSpec& spec, TempKind kind) {
  KZ_MEM_TRY(check_temp_spec(spec));
  std::string parent;
  if (spec.parent) {
    if (!exists(*spec.parent)) {
      return base::err(error(IoErrorKind::NotFound,
                             fmt::format("temp parent '{}' does not exist", *spec.parent)));
    }
    parent = *spec.parent;
  } else {
    parent = temp_dir();
    KZ_MEM_TRY(create_dir_all(parent));
  }
  const bool strict = flavor_.is_atari() && flavor_.strict_8_3;
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    // Each attempt draws a new counter value, so a name that was taken is not simply tried again.
    KZ_MEM_TRY_ASSIGN(std::string name, make_temp_name(spec, strict, next_temp_name_counter()));
    KZ_MEM_TRY(validate_path(flavor_, name));
    std::string full = path_join(parent, name);
    IoResult<void> made = base::ok;
    if (kind == TempKind::File) {
      // The handle goes at once and leaves an empty file.
      auto handle = open(full, OpenOptions{.write = true, .create_new = true});
      if (!handle.ok()) made = base::err(std::move(handle).error());
    } else {
      made = create_dir(full);
    }
    if (made.ok()) return full;
    // Only a name collision is worth another attempt; any other error, such as an injected fault,
    // ends the loop at once.
    if (made.error().kind() != IoErrorKind::AlreadyExists)
      return base::err(std::move(made).error());
  }
  return base::err(error(IoErrorKind::AlreadyExists, "could not find a free temp name"));
}

IoResult<TempFileGuard> MemFs::create_temp_file(const TempSpec& spec) {
  KZ_MEM_TRY_ASSIGN(std::string full, create_temp_entry(spec, TempKind::File));
  // The guard gets its own MemFs copy on the heap, so its cleanup does not refer back to this
  // object, which may be gone by then.
  return TempFileGuard(full, MemTempArtefact{std::make_shared<MemFs>(*this), full, TempKind::File});
}

IoResult<TempDirGuard> MemFs::create_temp_dir(const TempSpec& spec) {
  KZ_MEM_TRY_ASSIGN(std::string full, create_temp_entry(spec, TempKind::Dir));
  return TempDirGuard(full, MemTempArtefact{std::make_shared<MemFs>(*this), full, TempKind::Dir});
}

}  // namespace fs
