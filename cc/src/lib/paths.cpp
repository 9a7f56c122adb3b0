// Component-wise path operations on host path texts.
#include "lib/paths.hpp"

namespace cc::lib {

// The views point into the given text, so it must outlive the result. "/a//b/./c/" gives "/", "a",
// "b", "c", while an empty path gives an empty list.
std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> out;
  if (!path.empty() && path.front() == '/') out.push_back("/");
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    const std::string_view part = path.substr(i, j - i);
    // A "." stays only at offset 0 with nothing collected, so "./a" and "a" differ. ".." is kept
    // and not resolved: "a/../b" is not equal to "b".
    if (!part.empty() && !(part == "." && !(out.empty() && i == 0))) out.push_back(part);
    i = j + 1;
  }
  return out;
}

// Compares text only and never touches the file system, so two links to one file are unequal here.
bool paths_equal(std::string_view a, std::string_view b) {
  return path_components(a) == path_components(b);
}

bool is_dash_path(std::string_view path) {
  return paths_equal(path, "-");
}

// Matches whole components: "src" strips "src/lib/a.c" to "lib/a.c" but does not match "srcs/a.c".
// Equal paths give an empty string, not an empty optional.
std::optional<std::string> strip_path_prefix(std::string_view path, std::string_view prefix) {
  const auto p = path_components(path);
  const auto q = path_components(prefix);
  if (q.size() > p.size()) return std::nullopt;
  for (std::size_t i = 0; i < q.size(); ++i) {
    if (p[i] != q[i]) return std::nullopt;
  }
  std::string rest;
  for (std::size_t i = q.size(); i < p.size(); ++i) {
    if (!rest.empty()) rest += '/';
    rest += p[i];
  }
  return rest;
}

bool is_absolute_path(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

std::string join_path(std::string_view dir, std::string_view path) {
  if (is_absolute_path(path) || dir.empty()) return std::string(path);
  std::string out(dir);
  if (out.back() != '/') out += '/';
  out += path;
  return out;
}

// Empty for "", "/" and paths ending in "..", but "a/." gives "a" because the inner "." is already
// gone. The result is a view into path; with_extension relies on that for its pointer arithmetic.
std::optional<std::string_view> file_name(std::string_view path) {
  const auto parts = path_components(path);
  if (parts.empty()) return std::nullopt;
  const std::string_view last = parts.back();
  if (last == "/" || last == ".." || last == ".") return std::nullopt;
  return last;
}

namespace {

// Splits a file name at its last dot; ".x" and names without a dot have no
// extension.
std::pair<std::string_view, std::optional<std::string_view>> split_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // "a.tar.gz" splits into "a.tar" and "gz". "a." has an extension that is present but empty,
  // unlike "a", which has none.
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

std::optional<std::string_view> file_stem(std::string_view path) {
  const auto name = file_name(path);
  if (!name) return std::nullopt;
  return split_name(*name).first;
}

std::optional<std::string_view> extension(std::string_view path) {
  const auto name = file_name(path);
  if (!name) return std::nullopt;
  return split_name(*name).second;
}

// For "out/a.tos" and "map", name_end is 9 and the cut leaves "out/a" before ".map" is added. An
// empty ext just removes the old one, and a path without a file name comes back unchanged.
std::string with_extension(std::string_view path, std::string_view ext) {
  const auto name = file_name(path);
  if (!name) return std::string(path);
  // The file name is the last component; cut the text after it (trailing
  // separators go) and replace its extension.
  const std::size_t name_end = (name->data() - path.data()) + name->size();
  std::string out(path.substr(0, name_end));
  const auto [stem, old_ext] = split_name(*name);
  // The extra 1 takes the dot along with the extension.
  if (old_ext) out.resize(out.size() - old_ext->size() - 1);
  if (!ext.empty()) {
    out += '.';
    out += ext;
  }
  return out;
}

}  // namespace cc::lib
