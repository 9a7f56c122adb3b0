// Remembered listings and metadata, forgotten at the first change (see
// caching_fs.hpp). No host call runs under the lock.
#include "fs/caching_fs.hpp"

#include <cstdint>
#include <mutex>

namespace fs {

// Raising the generation and emptying the maps under one exclusive lock lets a lookup that began
// earlier see that its answer may be outdated, so it does not store it.
void CachingFs::forget() {
  std::unique_lock g(lock_);
  ++generation_;
  listings_.clear();
  own_.clear();
  followed_.clear();
}

std::uint64_t CachingFs::generation() {
  std::shared_lock g(lock_);
  return generation_;
}

IoResult<void> CachingFs::create_dir_all(const std::string& path) {
  {
    // An existing directory is left as it is: nothing changes.
    std::shared_lock g(lock_);
    // Only a remembered directory ends the call here. A path remembered as something else still
    // goes to the inner file system, which decides the result.
    if (auto it = followed_.find(path); it != followed_.end() && it->second.is_dir()) return base::ok;
  }
  return changed([&] { return inner_->create_dir_all(path); });
}

bool CachingFs::exists(const std::string& path) {
  {
    std::shared_lock g(lock_);
    // Only presence is remembered. A path that is not in the map is asked for again on each call.
    if (followed_.count(path)) return true;
  }
  return inner_->exists(path);
}

IoResult<FsMetadata> CachingFs::metadata(const std::string& path) {
  {
    std::shared_lock g(lock_);
    if (auto it = followed_.find(path); it != followed_.end()) return it->second;
  }
  // The generation is read before the inner call. If it is 4 here and a change makes it 5
  // meanwhile, the result is still returned but not remembered.
  const std::uint64_t before = generation();
  auto m = inner_->metadata(path);
  if (m) {
    std::unique_lock g(lock_);
    if (generation_ == before) followed_.insert_or_assign(path, *m);
  }
  return m;
}

IoResult<FsMetadata> CachingFs::symlink_metadata(const std::string& path) {
  {
    std::shared_lock g(lock_);
    if (auto it = own_.find(path); it != own_.end()) return it->second;
  }
  const std::uint64_t before = generation();
  auto m = inner_->symlink_metadata(path);
  if (m) {
    std::unique_lock g(lock_);
    if (generation_ != before) return m;
    own_.insert_or_assign(path, *m);
    // Without a link to follow, both kinds of metadata are the same, so one call fills both maps.
    if (!m->is_symlink()) followed_.insert_or_assign(path, *m);
  }
  return m;
}

IoResult<std::vector<DirEntry>> CachingFs::read_dir(const std::string& path) {
  {
    std::shared_lock g(lock_);
    if (auto it = listings_.find(path); it != listings_.end()) return it->second;
  }
  const std::uint64_t before = generation();
  auto listing = inner_->read_dir(path);
  if (listing) {
    std::unique_lock g(lock_);
    if (generation_ != before) return listing;
    own_.reserve(own_.size() + listing->size());
    followed_.reserve(followed_.size() + listing->size());
    for (const DirEntry& e : *listing) {
      // A listing also answers later metadata calls for its entries, keyed by the exact spelling
      // of e.path.
      own_.insert_or_assign(e.path, e.metadata);
      if (!e.metadata.is_symlink()) followed_.insert_or_assign(e.path, e.metadata);
    }
    listings_.insert_or_assign(path, *listing);
  }
  return listing;
}

}  // namespace fs
