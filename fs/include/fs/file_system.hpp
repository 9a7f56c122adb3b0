// The file-system interface of the toolchain and the records that cross it.
//
// Every component reads and writes files only through FileSystem, held as
// std::shared_ptr<FileSystem>; whether it talks to the host (RealFs) or to an
// in-memory tree (MemFs) it never knows. Failures are IoError values: a kind
// plus a host error code, an exact message, or nothing. An open file is a
// FileHandle owned by one holder; its stream conveniences are built here on
// the three virtual primitives read, write and seek.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "fs/time.hpp"

namespace fs {

using Bytes = std::vector<std::uint8_t>;

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::span<const std::uint8_t> bytes);
bool is_valid_utf8(std::string_view text);
// The bytes as text, each invalid sequence (its longest valid prefix) as U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);
// A text as a Debug form shows it: in double quotes, with \", \\, \n, \r,
// \t, \0 and other control characters as \u{..} escaped.
std::string debug_str(std::string_view text);

// ---------------------------------------------------------------------------
// Errors

enum class IoErrorKind : std::uint8_t {
  NotFound,
  PermissionDenied,
  ConnectionRefused,
  ConnectionReset,
  HostUnreachable,
  NetworkUnreachable,
  ConnectionAborted,
  NotConnected,
  AddrInUse,
  AddrNotAvailable,
  NetworkDown,
  BrokenPipe,
  AlreadyExists,
  WouldBlock,
  NotADirectory,
  IsADirectory,
  DirectoryNotEmpty,
  ReadOnlyFilesystem,
  FilesystemLoop,
  StaleNetworkFileHandle,
  InvalidInput,
  InvalidData,
  TimedOut,
  WriteZero,
  StorageFull,
  NotSeekable,
  QuotaExceeded,
  FileTooLarge,
  ResourceBusy,
  ExecutableFileBusy,
  Deadlock,
  CrossesDevices,
  TooManyLinks,
  InvalidFilename,
  ArgumentListTooLong,
  Interrupted,
  Unsupported,
  UnexpectedEof,
  OutOfMemory,
  InProgress,
  TooManyOpenFiles,
  Other,
  Uncategorized,
};
inline constexpr int kIoErrorKindCount = 43;

// The kind's name as written above ("NotFound").
std::string_view name(IoErrorKind kind);
// The kind's description ("entity not found"): the text of a bare-kind error.
std::string_view description(IoErrorKind kind);
// The host's table from error codes (errno) to kinds; unknown codes are
// Uncategorized.
IoErrorKind kind_from_os_error(int code);

class IoError {
 public:
  // A bare kind; its text is the kind's description.
  explicit IoError(IoErrorKind kind) : kind_(kind) {}
  // A kind with an exact message.
  IoError(IoErrorKind kind, std::string message) : kind_(kind), repr_(std::move(message)) {}
  // A host error code; the kind comes from the host's table.
  static IoError from_os(int code);
  // The calling thread's errno.
  static IoError last_os_error();

  IoErrorKind kind() const { return kind_; }
  std::optional<int> raw_os_error() const;
  // The message given when the error was made, if any.
  const std::string* message() const { return std::get_if<std::string>(&repr_); }
  // The message; for a host code, the host's description plus
  // " (os error N)"; for a bare kind, the kind's description.
  std::string text() const;
  // "Os { code: 2, kind: NotFound, message: \"...\" }",
  // "Custom { kind: InvalidInput, error: \"...\" }", "Kind(NotFound)".
  std::string debug() const;

  friend bool operator==(const IoError&, const IoError&) = default;

 private:
  IoErrorKind kind_;
  std::variant<std::monostate, int, std::string> repr_;
};

template <class T>
using IoResult = base::Result<T, IoError>;

enum class FsErrorKind : std::uint8_t {
  NotFound = 0,
  PermissionDenied = 1,
  AlreadyExists = 2,
  InvalidInput = 3,
  InvalidData = 4,
  NotADirectory = 5,
  IsADirectory = 6,
  DirectoryNotEmpty = 7,
  InvalidFilename = 8,
  TooManySymlinks = 9,
  Unsupported = 10,
  StorageFull = 11,
  OutOfMemory = 12,
  InvalidUtf8Path = 13,
  Other = 14,
};

// "not found", "too many symbolic links", ...
std::string_view description(FsErrorKind kind);
std::string_view name(FsErrorKind kind);
IoErrorKind to_io_error_kind(FsErrorKind kind);

// A compact error with a path, for callers that want one.
struct FsError {
  FsErrorKind kind = FsErrorKind::Other;
  std::optional<std::string> detail;
  std::optional<std::string> path;

  static FsError from_io_error(const IoError& e);
  // Valid UTF-8 gives the text; anything else an InvalidUtf8Path error whose
  // path shows the bytes with U+FFFD for each invalid sequence.
  static base::Result<std::string, FsError> path_from_bytes(std::span<const std::uint8_t> bytes);

  // Kind text, then ": " detail, then ": " path, each when present.
  std::string text() const;
  IoError to_io_error() const;

  friend bool operator==(const FsError&, const FsError&) = default;
};

// ---------------------------------------------------------------------------
// Shared records

struct OpenOptions {
  bool read = false;
  bool write = false;
  bool append = false;
  bool truncate = false;
  bool create = false;
  bool create_new = false;

  friend bool operator==(const OpenOptions&, const OpenOptions&) = default;
};
std::string debug(const OpenOptions& o);

struct FsPermissions {
  std::uint32_t mode = 0;
  bool readonly = false;

  friend bool operator==(const FsPermissions&, const FsPermissions&) = default;
};
std::string debug(const FsPermissions& p);

// Exactly one of the three is true.
struct FsFileType {
  bool is_dir = false;
  bool is_file = false;
  bool is_symlink = false;

  static constexpr FsFileType dir() { return {true, false, false}; }
  static constexpr FsFileType file() { return {false, true, false}; }
  static constexpr FsFileType symlink() { return {false, false, true}; }

  friend bool operator==(const FsFileType&, const FsFileType&) = default;
};
std::string debug(const FsFileType& t);

// The GEMDOS attributes; as an attribute byte the bits 0x01 to 0x20 in this order.
struct DosAttributes {
  bool readonly = false;
  bool hidden = false;
  bool system = false;
  bool volume_label = false;
  bool directory = false;
  bool archive = false;

  static constexpr std::uint8_t kReadonly = 0x01;
  static constexpr std::uint8_t kHidden = 0x02;
  static constexpr std::uint8_t kSystem = 0x04;
  static constexpr std::uint8_t kVolumeLabel = 0x08;
  static constexpr std::uint8_t kDirectory = 0x10;
  static constexpr std::uint8_t kArchive = 0x20;

  std::uint8_t to_byte() const;
  // Bits above 0x20 are ignored.
  static DosAttributes from_byte(std::uint8_t byte);

  friend bool operator==(const DosAttributes&, const DosAttributes&) = default;
};
std::string debug(const DosAttributes& a);
// "0x21": the attribute byte as messages print it.
std::string attribute_byte_text(const DosAttributes& a);

struct FsMetadata {
  FsPermissions permissions;
  std::uint64_t len = 0;
  SystemTime modified;
  SystemTime accessed;
  SystemTime created;
  std::uint64_t nlink = 1;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  SystemTime changed;
  DosAttributes dos_attributes;
  FsFileType file_type;
  bool readonly = false;  // always equal to permissions.readonly

  bool is_dir() const { return file_type.is_dir; }
  bool is_file() const { return file_type.is_file; }
  bool is_symlink() const { return file_type.is_symlink; }

  friend bool operator==(const FsMetadata&, const FsMetadata&) = default;
};
std::string debug(const FsMetadata& m);

struct DirEntry {
  std::string path;  // the directory's path joined with the name
  std::string name;
  FsMetadata metadata;  // of the entry itself, a link not followed

  friend bool operator==(const DirEntry&, const DirEntry&) = default;
};

// ---------------------------------------------------------------------------
// Temporary files

struct TempSpec {
  std::string hint = "kz-fs-";
  std::string suffix;
  std::optional<std::string> parent;
};

enum class TempKind : std::uint8_t { File = 0, Dir = 1 };
std::string_view name(TempKind kind);  // "File", "Dir"

class FileSystem;

// A temporary file on the host, deleted when released.
struct HostTempPath {
  std::string path;
};
// A temporary directory on the host, removed with its content when released.
struct HostTempDir {
  std::string path;
};
// An artefact of an in-memory file system, removed through `fs`.
struct MemTempArtefact {
  std::shared_ptr<FileSystem> fs;
  std::string path;
  TempKind kind = TempKind::File;
};

// What a temporary guard owns.
using TempArtefact = std::variant<HostTempPath, HostTempDir, MemTempArtefact>;
// "HostPath(TempPath(\"...\"))", "HostDir(TempDir(\"...\"))",
// "Mem { fs: ..., path: \"...\", kind: File }".
std::string debug(const TempArtefact& a);

namespace detail {
// The shared body of the two guards; `dir` tells which one it is.
class TempGuard {
 public:
  TempGuard(bool dir, std::string path, TempArtefact artefact);
  TempGuard(TempGuard&& other) noexcept;
  TempGuard& operator=(TempGuard&& other) noexcept;
  TempGuard(const TempGuard&) = delete;
  TempGuard& operator=(const TempGuard&) = delete;
  ~TempGuard();

  const std::string& path() const { return path_; }
  const std::optional<TempArtefact>& artefact() const { return artefact_; }
  bool armed() const { return artefact_.has_value(); }

  IoResult<std::string> keep();
  IoResult<std::string> persist(const std::string& target);
  IoResult<void> close();

 private:
  void release() noexcept;

  bool dir_;
  std::string path_;
  std::optional<TempArtefact> artefact_;
};
}  // namespace detail

// Owns a temporary file until keep, persist, close or its end.
class TempFileGuard : public detail::TempGuard {
 public:
  TempFileGuard(std::string path, TempArtefact artefact)
      : TempGuard(false, std::move(path), std::move(artefact)) {}
};

// Owns a temporary directory until keep, persist, close or its end.
class TempDirGuard : public detail::TempGuard {
 public:
  TempDirGuard(std::string path, TempArtefact artefact)
      : TempGuard(true, std::move(path), std::move(artefact)) {}
};

// ---------------------------------------------------------------------------
// Open files

struct SeekFrom {
  enum class Whence : std::uint8_t { Start, End, Current };
  Whence whence = Whence::Start;
  std::int64_t offset = 0;  // for Start, the unsigned offset as bits

  static SeekFrom start(std::uint64_t off) {
    return {Whence::Start, static_cast<std::int64_t>(off)};
  }
  static SeekFrom end(std::int64_t off) { return {Whence::End, off}; }
  static SeekFrom current(std::int64_t off) { return {Whence::Current, off}; }
  std::uint64_t start_offset() const { return static_cast<std::uint64_t>(offset); }
};

class FileHandle {
 public:
  virtual ~FileHandle() = default;

  // --- primitives of the byte stream
  // Up to buf.size() bytes at the cursor; 0 at the end.
  virtual IoResult<std::size_t> read(std::span<std::uint8_t> buf) = 0;
  // Up to buf.size() bytes; returns the count written.
  virtual IoResult<std::size_t> write(std::span<const std::uint8_t> buf) = 0;
  virtual IoResult<std::uint64_t> seek(SeekFrom pos) = 0;
  // Both implementations write through at once, so this succeeds.
  virtual IoResult<void> flush() { return base::ok; }
  virtual std::string debug() const = 0;

  // --- reading conveniences
  IoResult<std::size_t> read_vectored(std::span<const std::span<std::uint8_t>> bufs);
  bool is_read_vectored() const { return false; }
  // Appends everything up to the end; returns the count appended.
  IoResult<std::size_t> read_to_end(Bytes& out);
  // Appends; bytes that are not UTF-8 leave `out` unchanged and fail.
  IoResult<std::size_t> read_to_string(std::string& out);
  IoResult<void> read_exact(std::span<std::uint8_t> buf);
  // Appends up to n bytes to `out` (read into fresh room at its end).
  IoResult<std::size_t> read_buf(Bytes& out, std::size_t n);
  // Appends exactly n bytes or fails with UnexpectedEof.
  IoResult<void> read_buf_exact(Bytes& out, std::size_t n);

  // --- writing conveniences
  IoResult<std::size_t> write_vectored(std::span<const std::span<const std::uint8_t>> bufs);
  bool is_write_vectored() const { return false; }
  IoResult<void> write_all(std::span<const std::uint8_t> buf);
  IoResult<void> write_all(std::string_view text) {
    return write_all(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  IoResult<void> write_all_vectored(std::span<const std::span<const std::uint8_t>> bufs);
  template <class... Args>
  IoResult<void> write_fmt(fmt::format_string<Args...> f, Args&&... args) {
    return write_all(std::string_view(fmt::format(f, std::forward<Args>(args)...)));
  }

  // --- seeking conveniences
  IoResult<void> rewind();
  IoResult<std::uint64_t> stream_len();
  IoResult<std::uint64_t> stream_position();
  IoResult<void> seek_relative(std::int64_t offset);

  // --- the handle's own operations
  virtual IoResult<FsMetadata> metadata() = 0;
  // Cuts or extends with zero bytes; the cursor stays.
  virtual IoResult<void> set_len(std::uint64_t len) = 0;
  virtual IoResult<void> sync_all() = 0;
  virtual IoResult<void> sync_data() = 0;
  // Fail with WouldBlock, "would block" when the lock is held elsewhere.
  virtual IoResult<void> try_lock() = 0;
  virtual IoResult<void> try_lock_shared() = 0;
  virtual IoResult<void> unlock() = 0;
};

// ---------------------------------------------------------------------------
// The file system

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual std::string debug() const = 0;                                      // 0
  virtual bool is_real() const = 0;                                           // 1
  virtual IoResult<Bytes> read(const std::string& path) = 0;                  // 2
  virtual IoResult<std::string> read_to_string(const std::string& path) = 0;  // 3
  virtual IoResult<void> write(const std::string& path,
                               std::span<const std::uint8_t> data) = 0;  // 4
  virtual IoResult<std::uint64_t> copy(const std::string& from,
                                       const std::string& to) = 0;                    // 5
  virtual IoResult<void> rename(const std::string& from, const std::string& to) = 0;  // 6
  virtual IoResult<void> remove_file(const std::string& path) = 0;                    // 7
  virtual IoResult<void> remove_dir(const std::string& path) = 0;                     // 8
  virtual IoResult<void> remove_dir_all(const std::string& path) = 0;                 // 9
  virtual IoResult<void> create_dir(const std::string& path) = 0;                     // 10
  virtual IoResult<void> create_dir_all(const std::string& path) = 0;                 // 11
  virtual bool exists(const std::string& path) = 0;                                   // 12
  virtual IoResult<FsMetadata> metadata(const std::string& path) = 0;                 // 13
  virtual IoResult<FsMetadata> symlink_metadata(const std::string& path) = 0;         // 14
  virtual IoResult<void> set_permissions(const std::string& path, std::uint32_t mode,
                                         bool readonly) = 0;                      // 15
  virtual IoResult<std::vector<DirEntry>> read_dir(const std::string& path) = 0;  // 16
  virtual IoResult<std::string> canonicalize(const std::string& path) = 0;        // 17
  virtual IoResult<DosAttributes> dos_attributes(const std::string& path) = 0;    // 18
  virtual IoResult<void> set_dos_attributes(const std::string& path,
                                            const DosAttributes& attrs) = 0;  // 19
  virtual IoResult<void> symlink_file(const std::string& target,
                                      const std::string& link) = 0;  // 20
  virtual IoResult<void> symlink_dir(const std::string& target,
                                     const std::string& link) = 0;       // 21
  virtual IoResult<std::string> read_link(const std::string& path) = 0;  // 22
  virtual IoResult<void> hard_link(const std::string& existing,
                                   const std::string& link) = 0;  // 23
  virtual IoResult<std::unique_ptr<FileHandle>> open(const std::string& path,
                                                     const OpenOptions& options) = 0;  // 24
  // `open` with write, truncate and create.
  virtual IoResult<std::unique_ptr<FileHandle>> create(const std::string& path);  // 25
  // `open` with read only.
  virtual IoResult<std::unique_ptr<FileHandle>> open_read(const std::string& path);  // 26
  virtual std::string temp_dir() const = 0;                                          // 27
  virtual IoResult<TempFileGuard> create_temp_file(const TempSpec& spec) = 0;        // 28
  virtual IoResult<TempDirGuard> create_temp_dir(const TempSpec& spec) = 0;          // 29

  // Removes a temporary artefact of this file system on behalf of its guard
  // (remove_file for a file, remove_dir_all for a directory). The guard asks
  // with fault_checks false when it is released or cleaning up after a
  // failed persist, so an implementation that injects faults can let the
  // clean-up through; the default ignores the flag.
  virtual IoResult<void> remove_temp_artefact(const std::string& path, TempKind kind,
                                              bool fault_checks);
};

}  // namespace fs
