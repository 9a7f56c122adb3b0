// Path questions the driver asks of command-line inputs.
//
// Paths are compared and cut component by component: repeated and trailing
// separators and inner "." components do not count, a leading "." does.
// File names split into stem and extension at their last dot, a name that
// begins with its only dot having no extension.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cc::lib {

std::vector<std::string_view> path_components(std::string_view path);
bool paths_equal(std::string_view a, std::string_view b);
// The input "-" (standard input, or standard output for -o).
bool is_dash_path(std::string_view path);
// The rest of path after the leading components of prefix, joined by "/";
// none when prefix is not a leading part of path.
std::optional<std::string> strip_path_prefix(std::string_view path, std::string_view prefix);
bool is_absolute_path(std::string_view path);
// dir joined with a relative path; an absolute path stands as it is.
std::string join_path(std::string_view dir, std::string_view path);

std::optional<std::string_view> file_name(std::string_view path);
std::optional<std::string_view> file_stem(std::string_view path);
std::optional<std::string_view> extension(std::string_view path);
// The path with its extension replaced (or added).
std::string with_extension(std::string_view path, std::string_view ext);

}  // namespace cc::lib
