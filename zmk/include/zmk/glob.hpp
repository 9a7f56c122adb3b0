// Glob patterns of build files: brace alternatives, '*', '?', sets and the
// "**" segment, matched byte-wise on slash text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/file_system.hpp"

namespace zmk::graph {

// The patterns that the brace alternatives of `pattern` stand for, in order
// (nested groups expanded; "{}" and an unclosed group stay as written).
std::vector<std::string> expand_glob_braces(std::string_view pattern);

// Brace groups expand into a product of alternatives, so a short pattern
// can stand for millions of patterns, each a walk. A pattern of a build
// file may expand into at most this many, through at most this many
// groups (nested or in sequence).
inline constexpr std::size_t kMaxBraceExpansions = 4096;
inline constexpr std::size_t kMaxBraceDepth = 256;
// The expansion, or none when it passes either bound.
std::optional<std::vector<std::string>> expand_glob_braces_bounded(std::string_view pattern);

// Whether the slash path matches the slash pattern, segment by segment.
bool glob_match(std::string_view pattern, std::string_view path);
bool match_glob_segments(const std::vector<std::string_view>& pattern,
                         const std::vector<std::string_view>& path);
// One segment against one name ('*', '?', sets).
bool match_glob_segment(std::string_view pattern, std::string_view name);

// The files below `base_dir` that match an include pattern and no exclude
// pattern, sorted by components without repeats. Every directory read is
// added to `glob_dirs` once. A "**" walk enters a directory it reached
// before (through links) only once. Missing or unreadable directories give
// fewer results, never an error.
std::vector<std::string> expand_glob(fs::FileSystem& fs, std::string_view base_dir,
                                     const std::vector<std::string>& includes,
                                     const std::vector<std::string>& excludes,
                                     std::vector<std::string>& glob_dirs);

}  // namespace zmk::graph
