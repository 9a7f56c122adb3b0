// Naming of temporary files and directories.
//
// Both file systems check a TempSpec the same way before creating anything.
// In-memory names come from one process-wide counter, so that concurrent
// creations in any number of in-memory file systems never try the same
// value; the exclusive creation still decides, since a name can exist for
// other reasons. The host side draws random characters instead.
#pragma once

#include <cstdint>
#include <string>

#include "fs/file_system.hpp"

namespace fs {

// InvalidInput, "temp name hint '{hint}' contains a path separator" (or the
// suffix in place of the hint) when either holds "/" or "\".
IoResult<void> check_temp_spec(const TempSpec& spec);

// Takes the next value of the process-wide temporary-name counter (from 0).
std::uint64_t next_temp_name_counter();
// The value the next call of next_temp_name_counter will return.
std::uint64_t peek_temp_name_counter();

// The in-memory name for counter value v: hint, v in decimal, suffix; or,
// with strict 8.3 names, an upper-case 8.3 name built from the three (the
// GEMDOS name check of the flavour is left to the caller).
IoResult<std::string> make_temp_name(const TempSpec& spec, bool strict_8_3, std::uint64_t v);

// The host side: a new file (or directory) named hint + 6 random characters
// from A-Z, a-z and 0-9 + suffix in `parent` (or the host's directory for
// temporary files), created exclusively, retried while the name exists.
IoResult<TempFileGuard> create_host_temp_file(const TempSpec& spec);
IoResult<TempDirGuard> create_host_temp_dir(const TempSpec& spec);
// A temporary file as create_host_temp_file makes it, but with the mode a new
// output file gets (0666 less the umask), for a file that is to replace one.
IoResult<TempFileGuard> create_host_output_temp_file(const TempSpec& spec);
// The host's directory for temporary files: $TMPDIR when set, else "/tmp".
std::string host_temp_dir();

}  // namespace fs
