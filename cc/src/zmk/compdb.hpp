// The compilation database (--compdb): one entry per unit of every target
// with the command the build runs for it, and the editor support beside
// it: da-zo's built-in headers exported into the cache, and a .clangd file
// that lets clangd read the units as da-zo does (the m68k target, those
// headers, the target macros, without the options only da-zo knows).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "fs/file_system.hpp"
#include "zmk/build_error.hpp"
#include "zmk/records.hpp"

namespace cc::actions {

// The text as the contents of a JSON string: quote, backslash and the
// control characters escaped, everything else (UTF-8 included) unchanged.
std::string json_escape(std::string_view text);

// The database text: "[", the entries, "]", each line ending in "\n".
std::string write_compile_commands(const zmk::BuildGraph& graph);

// The first line of a .clangd that da-zo writes; a file that begins
// otherwise is the user's own and stays as it is.
inline constexpr std::string_view kClangdMark =
    "# Written by da-zo --compdb, which rewrites this file while this line comes first.";

// The flags part of that file (without its first line) for headers
// exported to `headers_dir`.
std::string clangd_flags(std::string_view headers_dir);

// Writes the database to `path`, replacing any older file; on the Atari
// platform also exports the built-in headers below `headers_dir` and writes
// the .clangd beside the database. Gives the note to show when a .clangd
// of the user's own was kept.
base::Result<std::optional<std::string>, zmk::BuildError> write_compdb_files(fs::FileSystem& fs,
                                                                               const zmk::BuildGraph& graph,
                                                                               const std::string& path,
                                                                               const std::string& headers_dir);

}  // namespace cc::actions
