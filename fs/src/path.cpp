// Text operations on paths that hold in every flavour.
//
// Both "/" and "\" separate components everywhere; the one thing a path can
// carry in front of its components is a prefix (a drive such as "C:" or a
// network share such as "//server/share"), which joins and parents keep.
#include "fs/path.hpp"

#include "fs/file_system.hpp"

namespace fs {

namespace {

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool starts_with_two_separators(std::string_view t) {
  return t.size() >= 2 && is_path_separator(t[0]) && is_path_separator(t[1]);
}

std::size_t piece_end(std::string_view t, std::size_t i) {
  while (i < t.size() && !is_path_separator(t[i])) ++i;
  return i;
}

}  // namespace

std::string path_as_text(std::string_view path) {
  if (is_valid_utf8(path)) return std::string(path);
  return utf8_lossy(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(path.data()), path.size()));
}

bool path_starts_with_drive(std::string_view t) {
  return t.size() >= 2 && is_ascii_letter(t[0]) && t[1] == ':';
}

std::size_t path_prefix_length(std::string_view t) {
  if (path_starts_with_drive(t)) return 2;
  if (!starts_with_two_separators(t) || t.size() < 3) return 0;
  // Verbatim ("//?/x") and device ("//./x") forms: the marker and one piece.
  if ((t[2] == '?' || t[2] == '.') && t.size() >= 4 && is_path_separator(t[3])) {
    return piece_end(t, 4);
  }
  std::size_t server_end = piece_end(t, 2);
  if (server_end == 2 || server_end == t.size()) return 0;  // no server, or no share part
  return piece_end(t, server_end + 1);
}

bool path_has_rooted_prefix(std::string_view t) {
  std::size_t p = path_prefix_length(t);
  if (p == 0) return false;
  if (starts_with_two_separators(t)) return true;  // a share counts as rooted
  return p < t.size() && is_path_separator(t[p]);
}

std::string path_join(std::string_view a, std::string_view b) {
  if (path_prefix_length(b) > 0) return std::string(b);
  if (!b.empty() && is_path_separator(b[0])) {
    std::string out(a.substr(0, path_prefix_length(a)));
    out += b;
    return out;
  }
  std::string out(a);
  bool bare_drive = a.size() == 2 && path_starts_with_drive(a);
  if (!a.empty() && !is_path_separator(a.back()) && !bare_drive) out += '/';
  out += b;
  return out;
}

void path_push(std::string& a, std::string_view b) {
  if (path_prefix_length(b) > 0 || (!b.empty() && is_path_separator(b[0]))) {
    a = path_join(a, b);
    return;
  }
  bool bare_drive = a.size() == 2 && path_starts_with_drive(a);
  if (!a.empty() && !is_path_separator(a.back()) && !bare_drive) a += '/';
  a += b;
}

std::optional<std::string> path_without_last_name(std::string_view t) {
  std::size_t p = path_prefix_length(t);
  std::size_t root_end = p;
  if (p < t.size() && is_path_separator(t[p])) {
    ++root_end;
  } else if (p == 0 && !t.empty() && is_path_separator(t[0])) {
    root_end = 1;
  }
  std::size_t end = t.size();
  while (end > root_end && is_path_separator(t[end - 1])) --end;
  if (end <= root_end) return std::nullopt;
  std::size_t start = end;
  while (start > root_end && !is_path_separator(t[start - 1])) --start;
  std::size_t len = start;
  while (len > root_end && is_path_separator(t[len - 1])) --len;
  return std::string(t.substr(0, len));
}

std::optional<std::string> path_parent(std::string_view t) {
  std::size_t end = t.size();
  while (end > 0 && is_path_separator(t[end - 1])) --end;
  if (end == 0) return std::nullopt;
  std::size_t start = end;
  while (start > 0 && !is_path_separator(t[start - 1])) --start;
  if (start == 0) return std::nullopt;
  if (start - 1 == 0) return std::string("/");
  return std::string(t.substr(0, start - 1));
}

std::optional<std::string> path_file_name(std::string_view t) {
  std::size_t end = t.size();
  while (end > 0 && is_path_separator(t[end - 1])) --end;
  if (end == 0) return std::nullopt;
  std::size_t start = end;
  while (start > 0 && !is_path_separator(t[start - 1])) --start;
  return std::string(t.substr(start, end - start));
}

std::vector<std::string> path_pieces(std::string_view t) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i <= t.size()) {
    std::size_t j = piece_end(t, i);
    std::string_view piece = t.substr(i, j - i);
    if (!piece.empty() && piece != ".") out.emplace_back(piece);
    i = j + 1;
  }
  return out;
}

bool path_is_absolute(std::string_view t) {
  if (!t.empty() && is_path_separator(t[0])) return true;
  return t.size() >= 3 && is_ascii_letter(t[0]) && t[1] == ':' && is_path_separator(t[2]);
}

}  // namespace fs
