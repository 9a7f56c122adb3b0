// The host file system.
//
// RealFs keeps no state: every operation goes straight to the host and the
// host's errors come back as IoError values with their error codes. Its own
// work is turning host facts into the shared records (metadata, GEMDOS
// attributes) and refusing attribute changes the host cannot represent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "fs/file_system.hpp"

namespace fs {

// Appends everything from the descriptor's cursor to its end to `out`, read
// straight into out's room (sized once by what a regular file holds);
// returns the count appended. On a host error `out` keeps what was read.
IoResult<std::size_t> read_fd_to_end(int fd, Bytes& out);
IoResult<std::size_t> read_fd_to_end(int fd, std::string& out);

class RealFs final : public FileSystem {
 public:
  std::string debug() const override;  // "RealFs"
  bool is_real() const override { return true; }
  IoResult<Bytes> read(const std::string& path) override;
  IoResult<std::string> read_to_string(const std::string& path) override;
  IoResult<void> write(const std::string& path, std::span<const std::uint8_t> data) override;
  IoResult<std::uint64_t> copy(const std::string& from, const std::string& to) override;
  IoResult<void> rename(const std::string& from, const std::string& to) override;
  IoResult<void> remove_file(const std::string& path) override;
  IoResult<void> remove_dir(const std::string& path) override;
  IoResult<void> remove_dir_all(const std::string& path) override;
  IoResult<void> create_dir(const std::string& path) override;
  IoResult<void> create_dir_all(const std::string& path) override;
  bool exists(const std::string& path) override;
  IoResult<FsMetadata> metadata(const std::string& path) override;
  IoResult<FsMetadata> symlink_metadata(const std::string& path) override;
  IoResult<void> set_permissions(const std::string& path, std::uint32_t mode,
                                 bool readonly) override;
  IoResult<std::vector<DirEntry>> read_dir(const std::string& path) override;
  IoResult<std::string> canonicalize(const std::string& path) override;
  IoResult<DosAttributes> dos_attributes(const std::string& path) override;
  IoResult<void> set_dos_attributes(const std::string& path, const DosAttributes& attrs) override;
  IoResult<void> symlink_file(const std::string& target, const std::string& link) override;
  IoResult<void> symlink_dir(const std::string& target, const std::string& link) override;
  IoResult<std::string> read_link(const std::string& path) override;
  IoResult<void> hard_link(const std::string& existing, const std::string& link) override;
  IoResult<std::unique_ptr<FileHandle>> open(const std::string& path,
                                             const OpenOptions& options) override;
  std::string temp_dir() const override;
  IoResult<TempFileGuard> create_temp_file(const TempSpec& spec) override;
  IoResult<TempDirGuard> create_temp_dir(const TempSpec& spec) override;
};

// An open host file: the descriptor (close-on-exec) and the path as the
// caller gave it to `open`. Releasing it closes the descriptor.
class RealFileHandle final : public FileHandle {
 public:
  RealFileHandle(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~RealFileHandle() override;
  RealFileHandle(const RealFileHandle&) = delete;
  RealFileHandle& operator=(const RealFileHandle&) = delete;

  IoResult<std::size_t> read(std::span<std::uint8_t> buf) override;
  IoResult<std::size_t> write(std::span<const std::uint8_t> buf) override;
  IoResult<std::uint64_t> seek(SeekFrom pos) override;
  std::string debug() const override;

  IoResult<FsMetadata> metadata() override;
  IoResult<void> set_len(std::uint64_t len) override;
  IoResult<void> sync_all() override;
  IoResult<void> sync_data() override;
  IoResult<void> try_lock() override;
  IoResult<void> try_lock_shared() override;
  IoResult<void> unlock() override;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

// The device and file number of a host file: what tells two names of one
// file apart from two files.
struct FileIdentity {
  std::uint64_t volume_serial = 0;
  std::uint64_t file_index = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of an open host file, or nothing when the host refuses.
std::optional<FileIdentity> file_identity(const RealFileHandle& file);

// Removes the entry at `path` when it is not a directory and is the file
// with the given identity; true when the host removed it. A path that
// cannot be examined, or any mismatch, gives false.
bool remove_if_same_file(const std::string& path, std::uint64_t volume_serial,
                         std::uint64_t file_index);

}  // namespace fs
