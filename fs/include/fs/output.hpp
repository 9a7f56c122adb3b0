// Writing output files whole or not at all, and telling whether two paths
// name one file.
//
// A compiler, assembler or linker that is stopped half-way, runs out of
// space, or races a second copy of itself for one output must never leave a
// cut or mixed file where the user's previous output was. replace_file
// writes the new content to a temporary file beside the target and renames
// it over the target only when every byte is written; on any failure the
// temporary is removed and the old file is untouched.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fs/file_system.hpp"

namespace fs {

// Replaces the content of `path` with `bytes`, creating the file when it is
// missing. A link is followed: the file it names is replaced and the link
// stays. An existing file keeps its permission bits; a new one gets those of
// a newly created file. A target that is not a regular file (a device such
// as /dev/null, a FIFO) is written in place, and a target the caller could
// not write in place is refused the same way.
IoResult<void> replace_file(FileSystem& fs, const std::string& path,
                            std::span<const std::uint8_t> bytes);
IoResult<void> replace_file(FileSystem& fs, const std::string& path, std::string_view text);

// Whether both paths name one existing entry once links are resolved (also
// through a second hard link on the host). A missing path names nothing.
bool same_existing_file(FileSystem& fs, const std::string& a, const std::string& b);

}  // namespace fs
