// Bounded whole-file reads of regular files.
#include "fs/input.hpp"

#include <fmt/format.h>

#include "read_into.hpp"

namespace fs {

namespace {

IoError too_large(std::uint64_t size, std::uint64_t limit) {
  return IoError(
      IoErrorKind::FileTooLarge,
      fmt::format("file of {} bytes is larger than the {} bytes a source may have", size, limit));
}

// The size of a regular file of at most `limit` bytes, or the error
// read_regular_file gives for anything else.
IoResult<std::uint64_t> regular_size(FileSystem& fs, const std::string& path, std::uint64_t limit) {
  auto meta = fs.metadata(path);
  if (!meta.ok()) return base::err(std::move(meta).error());
  if (!meta->is_file()) return base::err(IoError(IoErrorKind::InvalidInput, "not a regular file"));
  // The limit itself is allowed: with a limit of 100, a file of 100 bytes passes and one of 101 is
  // refused. The check comes before any content is read, so an oversized file costs only the
  // metadata call.
  if (meta->len > limit) return base::err(too_large(meta->len, limit));
  return meta->len;
}

}  // namespace

IoResult<Bytes> read_regular_file(FileSystem& fs, const std::string& path, std::uint64_t limit) {
  auto size = regular_size(fs, path, limit);
  if (!size.ok()) return base::err(std::move(size).error());
  auto bytes = fs.read(path);
  if (!bytes.ok()) return bytes;
  // The file may have grown between the two looks.
  if (bytes->size() > limit) return base::err(too_large(bytes->size(), limit));
  return bytes;
}

IoResult<std::string> read_regular_text(FileSystem& fs, const std::string& path,
                                        std::uint64_t limit) {
  auto size = regular_size(fs, path, limit);
  if (!size.ok()) return base::err(std::move(size).error());
  auto handle = fs.open_read(path);
  if (!handle.ok()) return base::err(std::move(handle).error());
  std::string text;
  // The lambda lets read_into fill the string straight from the handle, given the size just looked
  // up.
  auto n = detail::read_into(text, static_cast<std::size_t>(*size),
                             [&](std::span<std::uint8_t> room) { return (*handle)->read(room); });
  if (!n.ok()) return base::err(std::move(n).error());
  // The file may have grown between the two looks.
  if (text.size() > limit) return base::err(too_large(text.size(), limit));
  return text;
}

IoResult<Bytes> read_input_file(FileSystem& fs, const std::string& path, std::uint64_t limit) {
  auto meta = fs.metadata(path);
  if (!meta.ok()) return base::err(std::move(meta).error());
  // Directories are sent along with regular files so that they get the "not a regular file" error.
  // Anything else, such as a pipe or a device, has no length to rely on and is read to its end
  // below.
  if (meta->is_file() || meta->is_dir()) return read_regular_file(fs, path, limit);
  auto handle = fs.open_read(path);
  if (!handle.ok()) return base::err(std::move(handle).error());
  Bytes out;
  std::uint8_t buf[65536];
  for (;;) {
    auto n = (*handle)->read(buf);
    if (!n.ok()) return base::err(std::move(n).error());
    // A read of zero bytes marks the end, and an input that gives nothing yields an empty result.
    if (*n == 0) return out;
    out.insert(out.end(), buf, buf + *n);
    // Checking after each chunk stops an endless input. The buffer passes the limit by at most one
    // chunk of 65536 bytes before the call fails.
    if (out.size() > limit) {
      return base::err(IoError(IoErrorKind::FileTooLarge,
                               fmt::format("more than {} bytes, the most a source may have", limit)));
    }
  }
}

}  // namespace fs
