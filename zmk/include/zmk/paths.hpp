// Build paths: every path the build system stores, compares or writes.
//
// A path is held as text in the syntax of a path flavour. Posix: '/' alone
// separates, a leading '/' is the root and makes a path absolute. Windows:
// '/' and '\' both separate; a path may begin with a prefix (a drive "C:", a
// share "\\server\share", a verbatim "\\?\x" or device "\\.\x" form), and it
// is absolute only with a prefix and a root. The functions are lexical: they
// never consult a file system, so links are not followed and a missing path
// normalises like any other. The build uses the host's flavour; the other
// one is there so its rules stay tested on every host.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fs/flavor.hpp"

namespace zmk::graph {

// The flavour of the host the program runs on.
fs::Flavor host_flavor();

// The lexical normal form: "." dropped, ".." removes the name before it
// (above an absolute root it is dropped, elsewhere kept), separators made
// the flavour's own; never empty ("." instead).
std::string normalize_path(const fs::Flavor& f, std::string_view path);
std::string normalize_path(std::string_view path);
// Whether normalize_path gives the path back as it is (known cheaply only
// for POSIX paths: false may also mean it does not know).
bool is_normal_path(std::string_view path);

// The path a build-file text names against `base`: backslashes become
// slashes, an absolute text stands alone, any other is joined onto the base
// by the flavour's join rule; the result is normalised. "" gives the base.
std::string resolve_path(const fs::Flavor& f, std::string_view base, std::string_view text);
std::string resolve_path(std::string_view base, std::string_view text);

// The path as valid UTF-8 text (invalid parts U+FFFD) with every backslash
// made a slash; nothing else changes.
std::string to_slash_path(std::string_view path);

// Whether the path is absolute in the flavour.
bool is_absolute_path(const fs::Flavor& f, std::string_view path);
// The flavour's join rule (a piece with a prefix replaces the path, one with
// a root but no prefix keeps only the path's prefix).
std::string join_path(const fs::Flavor& f, std::string_view a, std::string_view b);
std::string join_path(std::string_view a, std::string_view b);

// The components a path compares by: its prefix (a drive letter upper-cased,
// separators as slashes), "/" for a root, then the names ("." dropped).
std::vector<std::string> path_components(const fs::Flavor& f, std::string_view path);
std::vector<std::string> path_components(std::string_view path);
// The components joined into one text: equal paths have equal keys, so a
// set of keys answers membership without comparing paths pairwise.
std::string path_key(std::string_view path);
// Equality and order of paths, component by component, each byte-wise.
bool paths_equal(std::string_view a, std::string_view b);
bool path_less(std::string_view a, std::string_view b);

// The directory part of a path (its parent) as the lexical form gives it:
// "" for a bare name, the root for a name just below it.
std::string parent_path(std::string_view path);
// The last name; "" when there is none.
std::string file_name(std::string_view path);

}  // namespace zmk::graph
