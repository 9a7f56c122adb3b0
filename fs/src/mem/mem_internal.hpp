// Helpers shared by the in-memory file system's sources.
#pragma once

#include <string>
#include <string_view>

#include "fs/mem_fs.hpp"

// Returns the error of an IoResult<void> expression from the enclosing function.
#define KZ_MEM_TRY(expr)                            \
  do {                                              \
    if (auto kz_r_ = (expr); !kz_r_.ok()) {         \
      return ::base::err(std::move(kz_r_).error()); \
    }                                               \
  } while (0)

// Declares `var` from the value of an IoResult expression, or returns its error.
#define KZ_MEM_CONCAT_(a, b) a##b
#define KZ_MEM_CONCAT(a, b) KZ_MEM_CONCAT_(a, b)
#define KZ_MEM_TRY_ASSIGN(var, expr) KZ_MEM_TRY_ASSIGN_(var, expr, KZ_MEM_CONCAT(kz_r_, __LINE__))
#define KZ_MEM_TRY_ASSIGN_(var, expr, tmp)                   \
  auto tmp = (expr);                                         \
  if (!tmp.ok()) return ::base::err(std::move(tmp).error()); \
  var = std::move(tmp).value()

namespace fs::mem_detail {

inline IoError error(IoErrorKind kind, std::string message) {
  return IoError(kind, std::move(message));
}

// "FileBuffer { data: [..N bytes], readonly: .., ... }"; takes the file's read lock.
std::string debug_file_buffer(const FileBuffer& f);
// The whole tree below `dir` as its Debug text, entries sorted by name.
std::string debug_tree(const DirectoryNode& dir);
// Copies the entries of `src` below into `dst` by value (iteratively).
void copy_tree(const DirectoryNode& src, DirectoryNode& dst);

// The message of the first UTF-8 fault in `bytes`, or empty when they are valid:
// "invalid utf-8 sequence of N bytes from index I" or
// "incomplete utf-8 byte sequence from index I".
std::string utf8_error(std::span<const std::uint8_t> bytes);

}  // namespace fs::mem_detail
