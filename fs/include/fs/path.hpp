// Plain text operations on paths, the same in every flavour.
//
// "/" and "\" both separate components. A drive is an ASCII letter and ":"
// at the start of a text; a network share is two separators, a server name,
// a separator and a (possibly empty) share name. Joins use the host's
// separator "/".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fs {

inline bool is_path_separator(char c) {
  return c == '/' || c == '\\';
}

// A path as text: unchanged when it is valid UTF-8, else with each invalid
// sequence replaced by U+FFFD.
std::string path_as_text(std::string_view path);

// Length of the prefix at the start of `text`: 2 for a drive such as "C:",
// the whole "//server/share" for a network share (also the verbatim and
// device forms "//?/x" and "//./x"), 0 when there is none.
std::size_t path_prefix_length(std::string_view text);
// Whether the text starts with a drive ("C:" with or without more).
bool path_starts_with_drive(std::string_view text);
// A prefix followed by a root ("C:/x", "//server/share/x").
bool path_has_rooted_prefix(std::string_view text);

// The host's path-join rule: B when it begins with a prefix; A's prefix then
// B when B begins with a separator; else A, "/" (unless A is empty, ends in
// a separator or is a bare drive), B.
std::string path_join(std::string_view a, std::string_view b);
// path_join in place: a = path_join(a, b), without copying a when b is a
// plain name (so building a long path name by name stays linear).
void path_push(std::string& a, std::string_view b);

// The text without its last name, prefix and root kept ("/a/b" -> "/a",
// "/a" -> "/", "C:a" -> "C:", "C:/a" -> "C:/"); none when no name is left.
std::optional<std::string> path_without_last_name(std::string_view text);

// The text before the last name, trailing separators ignored; "/" when that
// separator is the first character; none without a separator before the
// last name. "/A/B/" -> "/A", "/A" -> "/", "A" and "/" -> none.
std::optional<std::string> path_parent(std::string_view text);
// The last name, trailing separators ignored; none for "" or separators only.
std::optional<std::string> path_file_name(std::string_view text);
// The pieces between separators, without empty pieces and "." (".." stays).
std::vector<std::string> path_pieces(std::string_view text);
// Starts with a separator, or with an ASCII letter, ":" and a separator.
bool path_is_absolute(std::string_view text);

}  // namespace fs
