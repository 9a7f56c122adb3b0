// The table of embedded files. Its data is generated at build time from the
// files below runtime/ (see cmake/embed.cmake), sorted by path, so a lookup
// is a binary search.
#include "runtime/embedded.hpp"

#include <algorithm>

namespace runtime {

namespace {
#include "embedded_files.inc"
}  // namespace

std::span<const EmbeddedFile> embedded_files() { return kEmbeddedFiles; }

std::optional<std::string_view> embedded_file(std::string_view path) {
  auto files = embedded_files();
  auto it = std::lower_bound(files.begin(), files.end(), path,
                             [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  if (it == files.end() || it->path != path) return std::nullopt;
  return it->text;
}

}  // namespace runtime
