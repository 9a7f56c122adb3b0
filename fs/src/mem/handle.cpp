// The open file of the in-memory file system.
//
// A handle reads and writes its file node at its own cursor under the
// node's lock, asks the fault injector before each access, keeps the
// injector's byte count in step with growth and shrinking, and refuses to
// let a file grow beyond 512 MiB. Every check runs before the first change,
// so a failed call leaves data, stamps and byte count as they were.
#include <fmt/format.h>

#include <cstring>
#include <limits>

#include "mem/mem_internal.hpp"

namespace fs {

using mem_detail::error;

namespace {

IoError capacity_exceeded(std::uint64_t requested) {
  return error(IoErrorKind::OutOfMemory,
               fmt::format("In-memory file capacity limit exceeded (max {} bytes, requested {})",
                           MemFileHandle::kMemFileCapacity, requested));
}

IoError negative_offset() {
  return error(IoErrorKind::InvalidInput, "Cannot seek to negative offset");
}

}  // namespace

MemFileHandle::MemFileHandle(std::string path, std::shared_ptr<FileBuffer> buffer,
                             OpenOptions options, std::shared_ptr<FaultInjector> fault,
                             std::shared_ptr<Clock> clock)
    : path_(std::move(path)),
      buffer_(std::move(buffer)),
      options_(options),
      fault_(std::move(fault)),
      clock_(std::move(clock)) {
  // The member is used because the parameter has been moved from. The destructor takes this count
  // back, so the node knows how many handles are open on it.
  buffer_->handles.fetch_add(1);
}

MemFileHandle::~MemFileHandle() {
  buffer_->handles.fetch_sub(1);
}

SystemTime MemFileHandle::now() const {
  return system_time_from_timestamp(clock_->now());
}

IoResult<std::size_t> MemFileHandle::read(std::span<std::uint8_t> buf) {
  if (!options_.read) {
    return base::err(error(IoErrorKind::PermissionDenied, "File not opened with read permissions"));
  }
  // The injector is asked before the node is locked, so an injected error leaves the access stamp
  // and the cursor alone.
  KZ_MEM_TRY(fault_->check_fault(path_, FaultOp::Read));
  std::unique_lock lock(buffer_->lock);
  buffer_->accessed = now();
  const std::uint64_t len = buffer_->data.size();
  // A seek or a shrinking file can leave the cursor past the end, where len - cursor_ would wrap.
  // Such a read gives 0 bytes, the same as at the end, though the access stamp is already renewed.
  if (cursor_ >= len) return std::size_t{0};
  const std::size_t k =
      static_cast<std::size_t>(std::min<std::uint64_t>(len - cursor_, buf.size()));
  std::memcpy(buf.data(), buffer_->data.data() + cursor_, k);
  cursor_ += k;
  return k;
}

// Either write or append permission is enough here, while set_len insists on write.
IoResult<std::size_t> MemFileHandle::write(std::span<const std::uint8_t> buf) {
  if (!options_.write && !options_.append) {
    return base::err(
        error(IoErrorKind::PermissionDenied, "File not opened with write permissions"));
  }
  KZ_MEM_TRY(fault_->check_fault(path_, FaultOp::Write));
  std::unique_lock lock(buffer_->lock);
  Bytes& data = buffer_->data;
  // The flag is looked at on each write, so a file made read-only after opening refuses further
  // writes through this handle.
  if (buffer_->readonly) {
    return base::err(error(IoErrorKind::PermissionDenied, "Cannot write to read-only file"));
  }
  // The end is looked up on each write while the lock is held, so two handles appending to one
  // file do not overwrite each other. An earlier seek has no effect on where the data goes.
  if (options_.append) cursor_ = data.size();
  const std::uint64_t n = buf.size();
  // This must precede the addition below, which could wrap to a small end and slip past the
  // capacity check.
  if (cursor_ > std::numeric_limits<std::uint64_t>::max() - n) {
    return base::err(error(IoErrorKind::InvalidInput, "File offset calculation overflowed"));
  }
  const std::uint64_t end = cursor_ + n;
  if (end > kMemFileCapacity) return base::err(capacity_exceeded(end));
  const std::uint64_t len = data.size();
  // Only bytes beyond the current end count against the capacity. With 10 bytes of data, the
  // cursor at 8 and 5 bytes to write, end is 13 and growth is 3; overwriting within the file costs
  // nothing.
  const std::uint64_t growth = end > len ? end - len : 0;
  if (growth != 0) KZ_MEM_TRY(fault_->check_capacity(growth));
  if (end > len) data.resize(static_cast<std::size_t>(end));  // zero-fills any gap
  // An empty span may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (n != 0) std::memcpy(data.data() + cursor_, buf.data(), buf.size());
  buffer_->modified = buffer_->accessed = now();
  cursor_ = end;
  if (growth != 0) fault_->charge(growth);
  return buf.size();
}

// Computes the new position in full before storing it, so a refused seek leaves the cursor where
// it was. Positions past the end are allowed: a read there gives nothing, and a write fills the
// gap with zeros.
IoResult<std::uint64_t> MemFileHandle::seek(SeekFrom pos) {
  std::uint64_t len;
  {
    std::shared_lock lock(buffer_->lock);
    len = buffer_->data.size();
  }
  // The magnitude of a negative offset, INT64_MIN included.
  auto magnitude = [](std::int64_t off) {
    // Subtracting in unsigned arithmetic is defined for any input: -5 gives 5, and INT64_MIN gives
    // 2^63, which a signed negation could not hold.
    return std::uint64_t{0} - static_cast<std::uint64_t>(off);
  };
  std::uint64_t next = 0;
  switch (pos.whence) {
    case SeekFrom::Whence::Start:
      next = pos.start_offset();
      break;
    case SeekFrom::Whence::End:
      if (pos.offset < 0) {
        if (magnitude(pos.offset) > len) return base::err(negative_offset());
        next = len - magnitude(pos.offset);
      } else {
        // This sum needs no overflow check, unlike the one from the cursor, because the length and
        // the offset are each below 2^63.
        next = len + static_cast<std::uint64_t>(pos.offset);
      }
      break;
    case SeekFrom::Whence::Current:
      if (pos.offset >= 0) {
        const auto off = static_cast<std::uint64_t>(pos.offset);
        if (cursor_ > std::numeric_limits<std::uint64_t>::max() - off) {
          return base::err(error(IoErrorKind::InvalidInput, "Cursor overflow"));
        }
        next = cursor_ + off;
      } else {
        if (magnitude(pos.offset) > cursor_) return base::err(negative_offset());
        next = cursor_ - magnitude(pos.offset);
      }
      break;
  }
  cursor_ = next;
  return next;
}

IoResult<void> MemFileHandle::set_len(std::uint64_t new_len) {
  if (!options_.write) {
    return base::err(
        error(IoErrorKind::PermissionDenied, "File not opened with write permissions"));
  }
  KZ_MEM_TRY(fault_->check_fault(path_, FaultOp::Write));
  // Checked before the lock is taken, since the limit does not depend on the current length.
  if (new_len > kMemFileCapacity) return base::err(capacity_exceeded(new_len));
  std::unique_lock lock(buffer_->lock);
  if (buffer_->readonly) {
    return base::err(error(IoErrorKind::PermissionDenied, "Cannot truncate read-only file"));
  }
  const std::uint64_t old_len = buffer_->data.size();
  if (new_len > old_len) {
    KZ_MEM_TRY(fault_->check_capacity(new_len - old_len));
    // The byte count follows the difference in length only: going from 10 to 25 bytes charges 15,
    // and going back releases 15. An unchanged length releases 0.
    fault_->charge(new_len - old_len);
  } else {
    fault_->release(old_len - new_len);
  }
  // The cursor is not moved, so after shrinking it can lie past the new end.
  buffer_->data.resize(static_cast<std::size_t>(new_len));
  buffer_->modified = buffer_->accessed = now();
  return base::ok;
}

IoResult<FsMetadata> MemFileHandle::metadata() {
  KZ_MEM_TRY(fault_->check_fault(path_, FaultOp::Metadata));
  return mem_metadata(MemNode{buffer_}, now(), /*own_handle=*/true);
}

// The buffer's text is made under the file's read lock, so a caller must not already hold that
// lock exclusively.
std::string MemFileHandle::debug() const {
  return fmt::format(
      "MemFileHandle {{ path: {}, buffer: {}, cursor: {}, options: {}, fault: {}, clock: {} }}",
      debug_str(path_), mem_detail::debug_file_buffer(*buffer_), cursor_, fs::debug(options_),
      fault_->debug(), clock_->debug());
}

}  // namespace fs
