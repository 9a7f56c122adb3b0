// Reading a source file whole, refusing what has no end or no bound.
//
// A C or assembly source, or a file it includes, is read in one piece. A
// device (/dev/zero), a FIFO or a directory has no size to trust and could
// be read without end, so only a regular file is read, and only up to a
// fixed size.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "fs/file_system.hpp"

namespace fs {

// The largest source file read: 256 MiB.
inline constexpr std::uint64_t kSourceFileLimit = std::uint64_t{256} << 20;

// The bytes of a regular file of at most `limit` bytes. A missing file gives
// the file system's own error (NotFound); anything but a regular file gives
// InvalidInput "not a regular file"; a larger one FileTooLarge "file of {n}
// bytes is larger than the {limit} bytes a source may have".
IoResult<Bytes> read_regular_file(FileSystem& fs, const std::string& path,
                                  std::uint64_t limit = kSourceFileLimit);

// A regular file's bytes as read_regular_file reads them, with its errors,
// read straight into the string that keeps them.
IoResult<std::string> read_regular_text(FileSystem& fs, const std::string& path,
                                        std::uint64_t limit = kSourceFileLimit);

// The bytes of a file named as an input: a regular file as read_regular_file
// reads it; a device or a pipe (/dev/null, a shell's /dev/fd/N) is read as a
// stream, but never past `limit` bytes (FileTooLarge, "more than {limit}
// bytes"), so /dev/zero ends in an error instead of running on.
IoResult<Bytes> read_input_file(FileSystem& fs, const std::string& path,
                                std::uint64_t limit = kSourceFileLimit);

// The bytes without a UTF-8 byte-order mark (EF BB BF) at their start: an
// editor's mark, not a character of the source.
inline std::span<const std::uint8_t> without_utf8_bom(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    return bytes.subspan(3);
  return bytes;
}

}  // namespace fs
