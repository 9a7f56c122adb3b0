// Test helper: files of a test case written into an in-memory file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fs/mem_fs.hpp"

namespace asm_core::testing {

// Writes the file (creating its directories) into the file system.
void put_file(fs::FileSystem& fs, const std::string& path, std::string_view text);

// Splits a case text of the form "=== name\n<text>=== name\n<text>..." into
// (name, text) pairs; lines before the first "===" are the case header.
std::pair<std::string, std::vector<std::pair<std::string, std::string>>> split_files(
    std::string_view text);

// The first line of a case header that is neither empty nor a comment (an
// options line or another line starting with ';'), if any.
std::optional<std::string> stray_header_line(std::string_view header);

}  // namespace asm_core::testing
