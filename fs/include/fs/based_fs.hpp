// A file system seen from a directory other than the process's own: every
// relative path is taken from the base directory, absolute paths as they
// are. A build compiles its units through one, with the project directory
// as the base, so that a unit's name, its quoted includes and everything
// the compiler records are the same whichever directory the build was
// started from.
#pragma once

#include <memory>
#include <string>

#include "fs/file_system.hpp"

namespace fs {

class BasedFs final : public FileSystem {
 public:
  BasedFs(std::shared_ptr<FileSystem> inner, std::string base) : inner_(std::move(inner)), base_(std::move(base)) {}

  std::string debug() const override;
  bool is_real() const override { return inner_->is_real(); }
  IoResult<Bytes> read(const std::string& path) override { return inner_->read(at(path)); }
  IoResult<std::string> read_to_string(const std::string& path) override { return inner_->read_to_string(at(path)); }
  IoResult<void> write(const std::string& path, std::span<const std::uint8_t> data) override {
    return inner_->write(at(path), data);
  }
  IoResult<std::uint64_t> copy(const std::string& from, const std::string& to) override {
    return inner_->copy(at(from), at(to));
  }
  IoResult<void> rename(const std::string& from, const std::string& to) override {
    return inner_->rename(at(from), at(to));
  }
  IoResult<void> remove_file(const std::string& path) override { return inner_->remove_file(at(path)); }
  IoResult<void> remove_dir(const std::string& path) override { return inner_->remove_dir(at(path)); }
  IoResult<void> remove_dir_all(const std::string& path) override { return inner_->remove_dir_all(at(path)); }
  IoResult<void> create_dir(const std::string& path) override { return inner_->create_dir(at(path)); }
  IoResult<void> create_dir_all(const std::string& path) override { return inner_->create_dir_all(at(path)); }
  bool exists(const std::string& path) override { return inner_->exists(at(path)); }
  IoResult<FsMetadata> metadata(const std::string& path) override { return inner_->metadata(at(path)); }
  IoResult<FsMetadata> symlink_metadata(const std::string& path) override {
    return inner_->symlink_metadata(at(path));
  }
  IoResult<void> set_permissions(const std::string& path, std::uint32_t mode, bool readonly) override {
    return inner_->set_permissions(at(path), mode, readonly);
  }
  IoResult<std::vector<DirEntry>> read_dir(const std::string& path) override { return inner_->read_dir(at(path)); }
  IoResult<std::string> canonicalize(const std::string& path) override { return inner_->canonicalize(at(path)); }
  IoResult<DosAttributes> dos_attributes(const std::string& path) override { return inner_->dos_attributes(at(path)); }
  IoResult<void> set_dos_attributes(const std::string& path, const DosAttributes& attrs) override {
    return inner_->set_dos_attributes(at(path), attrs);
  }
  // A link's target is stored as written: relative targets stay relative to
  // the link.
  IoResult<void> symlink_file(const std::string& target, const std::string& link) override {
    return inner_->symlink_file(target, at(link));
  }
  IoResult<void> symlink_dir(const std::string& target, const std::string& link) override {
    return inner_->symlink_dir(target, at(link));
  }
  IoResult<std::string> read_link(const std::string& path) override { return inner_->read_link(at(path)); }
  IoResult<void> hard_link(const std::string& existing, const std::string& link) override {
    return inner_->hard_link(at(existing), at(link));
  }
  IoResult<std::unique_ptr<FileHandle>> open(const std::string& path, const OpenOptions& options) override {
    return inner_->open(at(path), options);
  }
  std::string temp_dir() const override { return inner_->temp_dir(); }
  IoResult<TempFileGuard> create_temp_file(const TempSpec& spec) override { return inner_->create_temp_file(spec); }
  IoResult<TempDirGuard> create_temp_dir(const TempSpec& spec) override { return inner_->create_temp_dir(spec); }
  IoResult<void> remove_temp_artefact(const std::string& path, TempKind kind, bool fault_checks) override {
    return inner_->remove_temp_artefact(path, kind, fault_checks);
  }

  const std::string& base() const { return base_; }

 private:
  // The path the inner file system is asked for: relative ones below the
  // base, the empty path as the base itself.
  std::string at(const std::string& path) const;

  std::shared_ptr<FileSystem> inner_;
  std::string base_;
};

}  // namespace fs
