// Files that the program carries inside itself as text: the built-in C and
// TOS headers and the runtime's sources. Paths are relative to the runtime
// folder ("headers/stdio.h", "sources/crt0.S").
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace runtime {

struct EmbeddedFile {
  std::string_view path;
  std::string_view text;
};

// Every embedded file, sorted by path.
std::span<const EmbeddedFile> embedded_files();
// The text of one embedded file, compared exactly.
std::optional<std::string_view> embedded_file(std::string_view path);

}  // namespace runtime
