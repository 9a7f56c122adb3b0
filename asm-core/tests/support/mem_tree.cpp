// Test helper: writing case files into an in-memory file system.
#include "support/mem_tree.hpp"

#include <algorithm>

namespace asm_core::testing {

void put_file(fs::FileSystem& fs, const std::string& path, std::string_view text) {
  const auto slash = path.find_last_of('/');
  // A path with no slash, or with its only slash in front, as in /a.s, has no directory to create.
  if (slash != std::string::npos && slash > 0) (void)fs.create_dir_all(path.substr(0, slash));
  auto r =
      fs.write(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  (void)r;
}

// Walks the text line by line, each line keeping its newline, and appends it to the last file
// opened, or to the header while there is none. "; x\n=== a\nnop\n=== b\n" gives the header ";
// x\n", a with "nop\n" and b with empty text.
std::pair<std::string, std::vector<std::pair<std::string, std::string>>> split_files(
    std::string_view text) {
  std::string header;
  std::vector<std::pair<std::string, std::string>> files;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t e = text.find('\n', i);
    // A last line without a newline runs to the end of the text, which also ends the loop.
    const std::size_t next = e == std::string_view::npos ? text.size() : e + 1;
    const std::string_view line = text.substr(i, next - i);
    if (line.substr(0, 4) == "=== ") {
      std::string name(line.substr(4));
      while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
      files.emplace_back(std::move(name), std::string());
    } else if (files.empty()) {
      header.append(line);
    } else {
      files.back().second.append(line);
    }
    i = next;
  }
  return {header, files};
}

std::optional<std::string> stray_header_line(std::string_view header) {
  for (std::size_t i = 0; i < header.size();) {
    // The min turns npos into the header's size, so a last line without a newline is still checked
    // and i then passes the end.
    const std::size_t e = std::min(header.find('\n', i), header.size());
    const std::string_view line = header.substr(i, e - i);
    if (!line.empty() && !line.starts_with(';')) return std::string(line);
    i = e + 1;
  }
  return std::nullopt;
}

}  // namespace asm_core::testing
