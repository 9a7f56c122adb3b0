// A file system that remembers what it was told about paths until anything
// is changed through it: directory listings, and the metadata of every
// path asked for or listed (a listing gives each entry's own metadata, and
// that of the file it names when it is no link). One build run reads its
// project through one: the glob, the write checks and the freshness test
// look at the same files, and a run that finds nothing to do asks the host
// about each file once. Any change made through it (a write, a rename, a
// new directory, an open) forgets everything; a path asked for in another
// spelling is asked of the inner file system again. Safe to share between
// threads.
#pragma once

#include <boost/unordered/unordered_flat_map.hpp>

#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "fs/file_system.hpp"

namespace fs {

class CachingFs final : public FileSystem {
 private:
  void forget();
  // A change made below: forgotten before it (so no reader takes the old
  // state after it began) and after it (so none keeps what it saw during).
  template <class F>
  auto changed(F&& f) {
    forget();
    auto r = f();
    forget();
    return r;
  }

 public:
  explicit CachingFs(std::shared_ptr<FileSystem> inner) : inner_(std::move(inner)) {}

  std::string debug() const override { return "CachingFs(" + inner_->debug() + ")"; }
  bool is_real() const override { return inner_->is_real(); }
  IoResult<Bytes> read(const std::string& path) override { return inner_->read(path); }
  IoResult<std::string> read_to_string(const std::string& path) override { return inner_->read_to_string(path); }
  IoResult<void> write(const std::string& path, std::span<const std::uint8_t> data) override {
    return changed([&] { return inner_->write(path, data); });
  }
  IoResult<std::uint64_t> copy(const std::string& from, const std::string& to) override {
    return changed([&] { return inner_->copy(from, to); });
  }
  IoResult<void> rename(const std::string& from, const std::string& to) override {
    return changed([&] { return inner_->rename(from, to); });
  }
  IoResult<void> remove_file(const std::string& path) override {
    return changed([&] { return inner_->remove_file(path); });
  }
  IoResult<void> remove_dir(const std::string& path) override {
    return changed([&] { return inner_->remove_dir(path); });
  }
  IoResult<void> remove_dir_all(const std::string& path) override {
    return changed([&] { return inner_->remove_dir_all(path); });
  }
  IoResult<void> create_dir(const std::string& path) override {
    return changed([&] { return inner_->create_dir(path); });
  }
  IoResult<void> create_dir_all(const std::string& path) override;
  bool exists(const std::string& path) override;
  IoResult<FsMetadata> metadata(const std::string& path) override;
  IoResult<FsMetadata> symlink_metadata(const std::string& path) override;
  IoResult<void> set_permissions(const std::string& path, std::uint32_t mode, bool readonly) override {
    return changed([&] { return inner_->set_permissions(path, mode, readonly); });
  }
  IoResult<std::vector<DirEntry>> read_dir(const std::string& path) override;
  IoResult<std::string> canonicalize(const std::string& path) override { return inner_->canonicalize(path); }
  IoResult<DosAttributes> dos_attributes(const std::string& path) override { return inner_->dos_attributes(path); }
  IoResult<void> set_dos_attributes(const std::string& path, const DosAttributes& attrs) override {
    return changed([&] { return inner_->set_dos_attributes(path, attrs); });
  }
  IoResult<void> symlink_file(const std::string& target, const std::string& link) override {
    return changed([&] { return inner_->symlink_file(target, link); });
  }
  IoResult<void> symlink_dir(const std::string& target, const std::string& link) override {
    return changed([&] { return inner_->symlink_dir(target, link); });
  }
  IoResult<std::string> read_link(const std::string& path) override { return inner_->read_link(path); }
  IoResult<void> hard_link(const std::string& existing, const std::string& link) override {
    return changed([&] { return inner_->hard_link(existing, link); });
  }
  IoResult<std::unique_ptr<FileHandle>> open(const std::string& path, const OpenOptions& options) override {
    return changed([&] { return inner_->open(path, options); });
  }
  std::string temp_dir() const override { return inner_->temp_dir(); }
  IoResult<TempFileGuard> create_temp_file(const TempSpec& spec) override {
    return changed([&] { return inner_->create_temp_file(spec); });
  }
  IoResult<TempDirGuard> create_temp_dir(const TempSpec& spec) override {
    return changed([&] { return inner_->create_temp_dir(spec); });
  }
  IoResult<void> remove_temp_artefact(const std::string& path, TempKind kind, bool fault_checks) override {
    return changed([&] { return inner_->remove_temp_artefact(path, kind, fault_checks); });
  }

  // The file system below, for changes that nothing read through this one
  // depends on.
  const std::shared_ptr<FileSystem>& inner() const { return inner_; }

 private:
  // The count of changes so far, read before a host call: what the call
  // found is kept only when no change came in between.
  std::uint64_t generation();

  std::shared_ptr<FileSystem> inner_;
  std::shared_mutex lock_;
  // Looked up only, never walked: their order reaches nothing.
  boost::unordered_flat_map<std::string, std::vector<DirEntry>> listings_;
  boost::unordered_flat_map<std::string, FsMetadata> own_;       // links not followed
  boost::unordered_flat_map<std::string, FsMetadata> followed_;  // links followed
  std::uint64_t generation_ = 0;
};

}  // namespace fs
