// Source files and include lookup: reading and decoding sources, path
// normalisation, aliases, the case-insensitive candidate walk, the include
// and INCDIR line recognisers and the include-once rule.
//
// Inside the assembler '/' is the path separator; every '\' of a name is
// turned into '/' first.
#pragma once

#include <boost/unordered/unordered_flat_set.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asm-core/diagnostic.hpp"

namespace fs {
// A forward declaration is enough here because the functions below take the file system by
// reference; a caller that creates or uses one needs the full definition.
class FileSystem;
}

namespace asm_core {

using PathAliases = std::vector<std::pair<std::string, std::string>>;

// Owns both strings, so a result stays valid after the views passed to the loader are gone.
struct LoadedInclude {
  std::string text;
  std::string path;
};

// Equality compares the name and both flags: {"a.i", true, false} and {"a.i", false, false} differ
// although they name the same file. The name is compared byte for byte, so case counts.
struct IncludeDirective {
  std::string name;
  bool hash_form = false;
  bool get_form = false;
  friend bool operator==(const IncludeDirective&, const IncludeDirective&) = default;
};

struct IncludeLine {
  IncludeDirective directive;
  // No value and an empty string are distinct states here; test for presence before reading it.
  std::optional<std::string> label;
};

struct IncludeOnceState {
  // Starts out absent, which is not the same as a set with no entries. Test it before
  // dereferencing.
  std::optional<boost::unordered_flat_set<std::string>> set;
};

namespace lib {

// Takes no diagnostic sink, so an empty result carries no reason; reporting a failure is left to
// the caller.
std::optional<std::string> read_source_text(fs::FileSystem& fs, const std::string& path);
std::optional<std::string> directory_of(std::string_view path);
std::string resolve_relative_path(fs::FileSystem& fs, std::string_view current,
                                  std::string_view name);
std::string normalize_separators(std::string_view text);
std::string normalize_path(std::string_view text);
// The aliases are an ordered list of pairs, not a map, so the same first string can occur twice.
std::optional<std::string> apply_path_alias(std::string_view name, const PathAliases& aliases);
std::optional<std::string> try_include_candidate(fs::FileSystem& fs, std::string_view dir,
                                                 std::string_view name);
std::optional<std::string> first_candidate_in_dirs(fs::FileSystem& fs, std::string_view dir,
                                                   const std::vector<std::string>& dirs,
                                                   std::string_view name);
std::optional<std::string> find_include_file(fs::FileSystem& fs, std::string_view dir,
                                             const std::vector<std::string>& dirs,
                                             const PathAliases& aliases, std::string_view name);
std::optional<LoadedInclude> load_include_file(fs::FileSystem& fs, std::string_view current,
                                               std::string_view name,
                                               const std::vector<std::string>& dirs,
                                               const PathAliases& aliases, std::uint32_t start,
                                               std::uint32_t end, AsmDiagnosticSink& sink);
// Unlike load_include_file, this takes no list of include directories, so a caller has no way to
// pass its own.
std::optional<LoadedInclude> load_include_for_inline(fs::FileSystem& fs, std::string_view current,
                                                     std::string_view name,
                                                     const PathAliases& aliases,
                                                     std::uint32_t start, std::uint32_t end,
                                                     AsmDiagnosticSink& sink);
// Both state and active are taken by mutable reference. Pass the same state for successive files,
// since a fresh one remembers no earlier file.
bool check_include_once(IncludeOnceState& state, bool& active, std::string_view path,
                        std::string_view text);
std::optional<IncludeLine> parse_include_line(std::string_view line, bool star);
std::optional<IncludeDirective> parse_include_directive(std::string_view text);
// The returned views own no text, so the characters they refer to must outlive them.
std::optional<std::pair<std::string_view, std::string_view>> split_leading_label(
    std::string_view text);
std::optional<std::string> parse_incdir_directive(std::string_view line, bool star);
bool is_asm_source_name(std::string_view name);

// ASCII helpers shared by the front end.
// The text without white space (space, tab, LF, CR, FF, VT) at both ends.
std::string_view trim_spaces(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
std::string to_upper_ascii(std::string_view s);
std::string to_lower_ascii(std::string_view s);

}  // namespace lib
}  // namespace asm_core
