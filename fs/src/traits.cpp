// The shared records of the file-system interface: error values with their
// texts, the host's errno table, the Debug forms of the records, and the
// stream conveniences of FileHandle.
//
// The conveniences are built only on the handle's read, write and seek, so
// every implementation gets the same behaviour (short reads retried, a
// zero-byte write turned into WriteZero, interrupted calls repeated).
#include <cerrno>
#include <cstring>

#include "fs/file_system.hpp"
#include "read_into.hpp"

namespace fs {

namespace {

struct KindInfo {
  std::string_view name;
  std::string_view description;
};

constexpr KindInfo kKinds[kIoErrorKindCount] = {
    {"NotFound", "entity not found"},
    {"PermissionDenied", "permission denied"},
    {"ConnectionRefused", "connection refused"},
    {"ConnectionReset", "connection reset"},
    {"HostUnreachable", "host unreachable"},
    {"NetworkUnreachable", "network unreachable"},
    {"ConnectionAborted", "connection aborted"},
    {"NotConnected", "not connected"},
    {"AddrInUse", "address in use"},
    {"AddrNotAvailable", "address not available"},
    {"NetworkDown", "network down"},
    {"BrokenPipe", "broken pipe"},
    {"AlreadyExists", "entity already exists"},
    {"WouldBlock", "operation would block"},
    {"NotADirectory", "not a directory"},
    {"IsADirectory", "is a directory"},
    {"DirectoryNotEmpty", "directory not empty"},
    {"ReadOnlyFilesystem", "read-only filesystem or storage medium"},
    {"FilesystemLoop", "filesystem loop or indirection limit (e.g. symlink loop)"},
    {"StaleNetworkFileHandle", "stale network file handle"},
    {"InvalidInput", "invalid input parameter"},
    {"InvalidData", "invalid data"},
    {"TimedOut", "timed out"},
    {"WriteZero", "write zero"},
    {"StorageFull", "no storage space"},
    {"NotSeekable", "seek on unseekable file"},
    {"QuotaExceeded", "filesystem quota exceeded"},
    {"FileTooLarge", "file too large"},
    {"ResourceBusy", "resource busy"},
    {"ExecutableFileBusy", "executable file busy"},
    {"Deadlock", "deadlock"},
    {"CrossesDevices", "cross-device link or rename"},
    {"TooManyLinks", "too many links"},
    {"InvalidFilename", "invalid filename"},
    {"ArgumentListTooLong", "argument list too long"},
    {"Interrupted", "operation interrupted"},
    {"Unsupported", "unsupported"},
    {"UnexpectedEof", "unexpected end of file"},
    {"OutOfMemory", "out of memory"},
    {"InProgress", "in progress"},
    {"TooManyOpenFiles", "too many open files"},
    {"Other", "other error"},
    {"Uncategorized", "uncategorized error"},
};

struct FsKindInfo {
  std::string_view name;
  std::string_view text;
  IoErrorKind io;
};

constexpr FsKindInfo kFsKinds[] = {
    {"NotFound", "not found", IoErrorKind::NotFound},
    {"PermissionDenied", "permission denied", IoErrorKind::PermissionDenied},
    {"AlreadyExists", "already exists", IoErrorKind::AlreadyExists},
    {"InvalidInput", "invalid input", IoErrorKind::InvalidInput},
    {"InvalidData", "invalid data", IoErrorKind::InvalidData},
    {"NotADirectory", "not a directory", IoErrorKind::NotADirectory},
    {"IsADirectory", "is a directory", IoErrorKind::IsADirectory},
    {"DirectoryNotEmpty", "directory not empty", IoErrorKind::DirectoryNotEmpty},
    {"InvalidFilename", "invalid filename", IoErrorKind::InvalidFilename},
    {"TooManySymlinks", "too many symbolic links", IoErrorKind::Other},
    {"Unsupported", "unsupported", IoErrorKind::Unsupported},
    {"StorageFull", "storage full", IoErrorKind::StorageFull},
    {"OutOfMemory", "out of memory", IoErrorKind::OutOfMemory},
    {"InvalidUtf8Path", "path is not valid UTF-8", IoErrorKind::Other},
    {"Other", "other error", IoErrorKind::Other},
};

const char* yes_no(bool b) {
  return b ? "true" : "false";
}

// The length of the valid UTF-8 sequence at s[i], or 0 when it is not valid;
// `bad` receives how many bytes make up the longest prefix of a valid
// sequence (at least 1), which a lossy decoding replaces by one U+FFFD.
std::size_t utf8_sequence(std::span<const std::uint8_t> s, std::size_t i, std::size_t& bad) {
  const std::uint8_t b = s[i];
  bad = 1;
  if (b < 0x80) return 1;
  std::size_t len;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) return 0;
    const std::uint8_t c = s[i + k];
    if (c < lo || c > hi) return 0;
    lo = 0x80;
    hi = 0xBF;
    bad = k + 1;
  }
  return len;
}

}  // namespace

// ---------------------------------------------------------------------------
// Texts

bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0, bad = 0;
  while (i < bytes.size()) {
    const std::size_t n = utf8_sequence(bytes, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool is_valid_utf8(std::string_view text) {
  return is_valid_utf8(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0, bad = 0;
  while (i < bytes.size()) {
    const std::size_t n = utf8_sequence(bytes, i, bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(reinterpret_cast<const char*>(bytes.data() + i), n);
      i += n;
    }
  }
  return out;
}

std::string debug_str(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

// ---------------------------------------------------------------------------
// IoError

std::string_view name(IoErrorKind kind) {
  return kKinds[static_cast<int>(kind)].name;
}

std::string_view description(IoErrorKind kind) {
  return kKinds[static_cast<int>(kind)].description;
}

IoErrorKind kind_from_os_error(int code) {
  using K = IoErrorKind;
  switch (code) {
    case E2BIG:
      return K::ArgumentListTooLong;
    case EADDRINUSE:
      return K::AddrInUse;
    case EADDRNOTAVAIL:
      return K::AddrNotAvailable;
    case EBUSY:
      return K::ResourceBusy;
    case ECONNABORTED:
      return K::ConnectionAborted;
    case ECONNREFUSED:
      return K::ConnectionRefused;
    case ECONNRESET:
      return K::ConnectionReset;
    case EDEADLK:
      return K::Deadlock;
    case EDQUOT:
      return K::QuotaExceeded;
    case EEXIST:
      return K::AlreadyExists;
    case EFBIG:
      return K::FileTooLarge;
    case EHOSTUNREACH:
      return K::HostUnreachable;
    case EINTR:
      return K::Interrupted;
    case EINVAL:
      return K::InvalidInput;
    case EISDIR:
      return K::IsADirectory;
    case ELOOP:
      return K::FilesystemLoop;
    case ENOENT:
      return K::NotFound;
    case ENOMEM:
      return K::OutOfMemory;
    case ENOSPC:
      return K::StorageFull;
    case ENOSYS:
      return K::Unsupported;
    case EOPNOTSUPP:
      return K::Unsupported;
    case EMLINK:
      return K::TooManyLinks;
    case ENAMETOOLONG:
      return K::InvalidFilename;
    case ENETDOWN:
      return K::NetworkDown;
    case ENETUNREACH:
      return K::NetworkUnreachable;
    case ENOTCONN:
      return K::NotConnected;
    case ENOTDIR:
      return K::NotADirectory;
    case ENOTEMPTY:
      return K::DirectoryNotEmpty;
    case EPIPE:
      return K::BrokenPipe;
    case EROFS:
      return K::ReadOnlyFilesystem;
    case ESPIPE:
      return K::NotSeekable;
    case ESTALE:
      return K::StaleNetworkFileHandle;
    case ETIMEDOUT:
      return K::TimedOut;
    case ETXTBSY:
      return K::ExecutableFileBusy;
    case EXDEV:
      return K::CrossesDevices;
    case EINPROGRESS:
      return K::InProgress;
    case EMFILE:
      return K::TooManyOpenFiles;
    case ENFILE:
      return K::TooManyOpenFiles;
    case EACCES:
      return K::PermissionDenied;
    case EPERM:
      return K::PermissionDenied;
    case EAGAIN:
      return K::WouldBlock;
    default:
      return K::Uncategorized;
  }
}

IoError IoError::from_os(int code) {
  IoError e(kind_from_os_error(code));
  e.repr_ = code;
  return e;
}

IoError IoError::last_os_error() {
  return from_os(errno);
}

std::optional<int> IoError::raw_os_error() const {
  if (const int* c = std::get_if<int>(&repr_)) return *c;
  return std::nullopt;
}

namespace {
std::string os_description(int code) {
  char buf[256];
  // The GNU strerror_r returns the text, which need not be in buf.
  const char* s = strerror_r(code, buf, sizeof buf);
  return s;
}
}  // namespace

std::string IoError::text() const {
  if (const std::string* m = message()) return *m;
  if (const int* c = std::get_if<int>(&repr_)) {
    return fmt::format("{} (os error {})", os_description(*c), *c);
  }
  return std::string(description(kind_));
}

std::string IoError::debug() const {
  if (const std::string* m = message()) {
    return fmt::format("Custom {{ kind: {}, error: {} }}", name(kind_), debug_str(*m));
  }
  if (const int* c = std::get_if<int>(&repr_)) {
    return fmt::format("Os {{ code: {}, kind: {}, message: {} }}", *c, name(kind_),
                       debug_str(os_description(*c)));
  }
  return fmt::format("Kind({})", name(kind_));
}

// ---------------------------------------------------------------------------
// FsError

std::string_view description(FsErrorKind kind) {
  return kFsKinds[static_cast<int>(kind)].text;
}
std::string_view name(FsErrorKind kind) {
  return kFsKinds[static_cast<int>(kind)].name;
}
IoErrorKind to_io_error_kind(FsErrorKind kind) {
  return kFsKinds[static_cast<int>(kind)].io;
}

FsError FsError::from_io_error(const IoError& e) {
  FsErrorKind k;
  switch (e.kind()) {
    case IoErrorKind::NotFound:
      k = FsErrorKind::NotFound;
      break;
    case IoErrorKind::PermissionDenied:
      k = FsErrorKind::PermissionDenied;
      break;
    case IoErrorKind::AlreadyExists:
      k = FsErrorKind::AlreadyExists;
      break;
    case IoErrorKind::InvalidInput:
      k = FsErrorKind::InvalidInput;
      break;
    case IoErrorKind::InvalidData:
      k = FsErrorKind::InvalidData;
      break;
    case IoErrorKind::NotADirectory:
      k = FsErrorKind::NotADirectory;
      break;
    case IoErrorKind::IsADirectory:
      k = FsErrorKind::IsADirectory;
      break;
    case IoErrorKind::DirectoryNotEmpty:
      k = FsErrorKind::DirectoryNotEmpty;
      break;
    case IoErrorKind::InvalidFilename:
      k = FsErrorKind::InvalidFilename;
      break;
    case IoErrorKind::Unsupported:
      k = FsErrorKind::Unsupported;
      break;
    case IoErrorKind::StorageFull:
      k = FsErrorKind::StorageFull;
      break;
    case IoErrorKind::OutOfMemory:
      k = FsErrorKind::OutOfMemory;
      break;
    default:
      k = FsErrorKind::Other;
      break;
  }
  return FsError{k, e.text(), std::nullopt};
}

base::Result<std::string, FsError> FsError::path_from_bytes(std::span<const std::uint8_t> bytes) {
  if (is_valid_utf8(bytes)) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  return base::err(FsError{FsErrorKind::InvalidUtf8Path, std::nullopt, utf8_lossy(bytes)});
}

std::string FsError::text() const {
  std::string out(description(kind));
  if (detail) out += ": " + *detail;
  if (path) out += ": " + *path;
  return out;
}

IoError FsError::to_io_error() const {
  return IoError(to_io_error_kind(kind), text());
}

// ---------------------------------------------------------------------------
// Records

std::string debug(const OpenOptions& o) {
  return fmt::format(
      "OpenOptions {{ read: {}, write: {}, append: {}, truncate: {}, create: {}, "
      "create_new: {} }}",
      yes_no(o.read), yes_no(o.write), yes_no(o.append), yes_no(o.truncate), yes_no(o.create),
      yes_no(o.create_new));
}

std::string debug(const FsPermissions& p) {
  return fmt::format("FsPermissions {{ mode: {}, readonly: {} }}", p.mode, yes_no(p.readonly));
}

std::string debug(const FsFileType& t) {
  return fmt::format("FsFileType {{ is_dir: {}, is_file: {}, is_symlink: {} }}", yes_no(t.is_dir),
                     yes_no(t.is_file), yes_no(t.is_symlink));
}

std::uint8_t DosAttributes::to_byte() const {
  return static_cast<std::uint8_t>((readonly ? kReadonly : 0) | (hidden ? kHidden : 0) |
                                   (system ? kSystem : 0) | (volume_label ? kVolumeLabel : 0) |
                                   (directory ? kDirectory : 0) | (archive ? kArchive : 0));
}

DosAttributes DosAttributes::from_byte(std::uint8_t b) {
  return DosAttributes{(b & kReadonly) != 0,    (b & kHidden) != 0,    (b & kSystem) != 0,
                       (b & kVolumeLabel) != 0, (b & kDirectory) != 0, (b & kArchive) != 0};
}

std::string debug(const DosAttributes& a) {
  return fmt::format(
      "DosAttributes {{ readonly: {}, hidden: {}, system: {}, volume_label: {}, directory: {}, "
      "archive: {} }}",
      yes_no(a.readonly), yes_no(a.hidden), yes_no(a.system), yes_no(a.volume_label),
      yes_no(a.directory), yes_no(a.archive));
}

std::string attribute_byte_text(const DosAttributes& a) {
  return fmt::format("0x{:02x}", a.to_byte());
}

std::string debug(const FsMetadata& m) {
  return fmt::format(
      "FsMetadata {{ permissions: {}, len: {}, modified: {}, accessed: {}, created: {}, "
      "nlink: {}, dev: {}, ino: {}, changed: {}, dos_attributes: {}, file_type: {}, "
      "readonly: {} }}",
      debug(m.permissions), m.len, debug(m.modified), debug(m.accessed), debug(m.created), m.nlink,
      m.dev, m.ino, debug(m.changed), debug(m.dos_attributes), debug(m.file_type),
      yes_no(m.readonly));
}

std::string_view name(TempKind kind) {
  return kind == TempKind::File ? "File" : "Dir";
}

// ---------------------------------------------------------------------------
// FileHandle conveniences

IoResult<std::size_t> FileHandle::read_vectored(std::span<const std::span<std::uint8_t>> bufs) {
  for (const auto& b : bufs) {
    if (!b.empty()) return read(b);
  }
  return read(std::span<std::uint8_t>());
}

IoResult<std::size_t> FileHandle::read_to_end(Bytes& out) {
  return detail::read_into(out, 0, [this](std::span<std::uint8_t> room) { return read(room); });
}

IoResult<std::size_t> FileHandle::read_to_string(std::string& out) {
  const std::size_t start = out.size();
  auto r = detail::read_into(out, 0, [this](std::span<std::uint8_t> room) { return read(room); });
  if (r.ok() && !is_valid_utf8(std::string_view(out).substr(start))) {
    r = base::err(IoError(IoErrorKind::InvalidData, "stream did not contain valid UTF-8"));
  }
  if (!r.ok()) out.resize(start);
  return r;
}

IoResult<void> FileHandle::read_exact(std::span<std::uint8_t> buf) {
  while (!buf.empty()) {
    auto r = read(buf);
    if (!r.ok()) {
      if (r.error().kind() == IoErrorKind::Interrupted) continue;
      return base::err(std::move(r).error());
    }
    if (*r == 0) {
      return base::err(IoError(IoErrorKind::UnexpectedEof, "failed to fill whole buffer"));
    }
    buf = buf.subspan(*r);
  }
  return base::ok;
}

IoResult<std::size_t> FileHandle::read_buf(Bytes& out, std::size_t n) {
  const std::size_t have = out.size();
  out.resize(have + n);
  auto r = read(std::span<std::uint8_t>(out.data() + have, n));
  out.resize(have + (r.ok() ? *r : 0));
  return r;
}

IoResult<void> FileHandle::read_buf_exact(Bytes& out, std::size_t n) {
  const std::size_t have = out.size();
  out.resize(have + n);
  auto r = read_exact(std::span<std::uint8_t>(out.data() + have, n));
  if (!r.ok()) out.resize(have);
  return r;
}

IoResult<std::size_t> FileHandle::write_vectored(
    std::span<const std::span<const std::uint8_t>> bufs) {
  for (const auto& b : bufs) {
    if (!b.empty()) return write(b);
  }
  return write(std::span<const std::uint8_t>());
}

IoResult<void> FileHandle::write_all(std::span<const std::uint8_t> buf) {
  while (!buf.empty()) {
    auto r = write(buf);
    if (!r.ok()) {
      if (r.error().kind() == IoErrorKind::Interrupted) continue;
      return base::err(std::move(r).error());
    }
    if (*r == 0) {
      return base::err(IoError(IoErrorKind::WriteZero, "failed to write whole buffer"));
    }
    buf = buf.subspan(*r);
  }
  return base::ok;
}

IoResult<void> FileHandle::write_all_vectored(std::span<const std::span<const std::uint8_t>> bufs) {
  for (const auto& b : bufs) {
    auto r = write_all(b);
    if (!r.ok()) return r;
  }
  return base::ok;
}

IoResult<void> FileHandle::rewind() {
  auto r = seek(SeekFrom::start(0));
  if (!r.ok()) return base::err(std::move(r).error());
  return base::ok;
}

IoResult<std::uint64_t> FileHandle::stream_len() {
  auto old = seek(SeekFrom::current(0));
  if (!old.ok()) return old;
  auto len = seek(SeekFrom::end(0));
  if (!len.ok()) return len;
  if (*old != *len) {
    auto back = seek(SeekFrom::start(*old));
    if (!back.ok()) return back;
  }
  return len;
}

IoResult<std::uint64_t> FileHandle::stream_position() {
  return seek(SeekFrom::current(0));
}

IoResult<void> FileHandle::seek_relative(std::int64_t offset) {
  auto r = seek(SeekFrom::current(offset));
  if (!r.ok()) return base::err(std::move(r).error());
  return base::ok;
}

// ---------------------------------------------------------------------------
// FileSystem defaults

IoResult<std::unique_ptr<FileHandle>> FileSystem::create(const std::string& path) {
  OpenOptions o;
  o.write = true;
  o.truncate = true;
  o.create = true;
  return open(path, o);
}

IoResult<std::unique_ptr<FileHandle>> FileSystem::open_read(const std::string& path) {
  OpenOptions o;
  o.read = true;
  return open(path, o);
}

IoResult<void> FileSystem::remove_temp_artefact(const std::string& path, TempKind kind,
                                                bool /*fault_checks*/) {
  return kind == TempKind::File ? remove_file(path) : remove_dir_all(path);
}

}  // namespace fs
