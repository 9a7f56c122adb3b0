// Text-level include expansion: the files a source includes are spliced in
// line by line into one text, with the source map that ties every line
// back to its file and line. An include is carried out only where the
// assembler would surely carry it out too; inside macro definitions, dead
// repeat blocks, undecided conditionals and for include-once files whose
// fate is open the line stays for the directive passes.
#pragma once

#include <boost/unordered/unordered_flat_set.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "asm-core/diagnostic.hpp"
#include "asm-core/dialect.hpp"
#include "asm-core/source.hpp"

namespace fs {
class FileSystem;
}

namespace asm_core {

struct AsmOptions;

struct IncludeDir {
  std::string path;
  std::uint8_t flag = 0;
};

using PathSet = boost::unordered_flat_set<std::string>;

// Paths ordered component by component, each component by its bytes.
struct PathLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using DependencySet = std::set<std::string, PathLess>;

struct CondFrame {
  std::uint8_t decided = 0;
  std::uint8_t undecidable = 0;
  std::uint8_t state = 0;  // 0 active, 1 inactive, 2 undecided
};

struct IncludeFrame {
  std::shared_ptr<const std::string> text;
  std::shared_ptr<const std::string> name;
  std::size_t pos = 0;
  std::uint32_t line = 0;
  bool in_comment = false;
  bool in_string = false;
  char string_quote = 0;
  bool emitted_in_comment = false;
};

struct ExpandedLine {
  std::shared_ptr<const std::string> text;
  std::size_t start = 0, end = 0;
  std::shared_ptr<const std::string> file;
  std::uint32_t line = 0;
  std::string_view view() const { return std::string_view(*text).substr(start, end - start); }
};

struct IncludeExpander {
  std::vector<IncludeDir> search_dirs;
  PathAliases path_aliases;
  fs::FileSystem* fs = nullptr;
  TokenizerOptions options;
  AsmDiagnosticSink sink;
  SourceMap source_map;
  std::vector<IncludeFrame> stack;
  std::vector<CondFrame> conditions;
  std::size_t condition_depth = 0;
  std::vector<std::uint8_t> repeats;
  std::uint32_t macro_depth = 0;
  std::uint32_t total = 0;
  std::shared_ptr<const std::string> last_file;
  std::uint32_t last_line = 0;
  std::optional<PathSet> once_set;
  // Set by the first include past the depth limit; later includes are
  // dropped, so a file that includes itself twice ends at that error.
  bool depth_limit_reached = false;
  PathSet deferred;
  PathSet promoted;
  DependencySet dependencies;
};

struct IncludeExpansion {
  // The expanded text: the source itself (no copy is made) when it names
  // no file and ends with a line break, else the text built here.
  std::string_view text() const { return unchanged ? *unchanged : std::string_view(built); }
  std::string take_text() && { return unchanged ? std::string(*unchanged) : std::move(built); }

  std::optional<std::string_view> unchanged;
  std::string built;
  SourceMap source_map;
  DependencySet dependencies;
  std::optional<PathSet> once_set;
};

namespace includes {

inline constexpr std::size_t kMaxOpenFiles = 33;  // the root and 32 nested includes

IncludeExpansion expand_includes(fs::FileSystem& fs, std::string_view text,
                                 std::string_view file_name, const std::vector<IncludeDir>& dirs,
                                 const PathAliases& aliases, const TokenizerOptions& options,
                                 AsmDiagnosticSink& sink);
std::pair<std::string, SourceMap> expand_includes_inline(fs::FileSystem& fs, std::string_view text,
                                                         std::string_view file_name,
                                                         const std::vector<IncludeDir>& dirs,
                                                         const TokenizerOptions& options,
                                                         std::optional<PathSet>& once_set,
                                                         AsmDiagnosticSink& sink);
IncludeExpander new_expander(fs::FileSystem& fs, std::string_view text, std::string_view file_name,
                             const std::vector<IncludeDir>& dirs, const PathAliases& aliases,
                             const TokenizerOptions& options, AsmDiagnosticSink sink,
                             std::optional<PathSet> once_set = std::nullopt);
// The same from a run's options: their include directories and path
// aliases, the dialect's tokenizer options and a fresh sink of their policy.
IncludeExpander new_expander(fs::FileSystem& fs, std::string_view text, std::string_view file_name,
                             const AsmOptions& options);
std::optional<ExpandedLine> next_line(IncludeExpander& ex);
void push_file(IncludeExpander& ex, std::string text, std::string name);
struct Finished {
  SourceMap source_map;
  AsmDiagnosticSink sink;
  std::optional<PathSet> once_set;
};
Finished finish(IncludeExpander&& ex);

bool has_inconce_marker(std::string_view text);
bool paths_equal(std::string_view a, std::string_view b);
std::uint16_t dos_date_word(int year, int month, int day);
std::uint16_t dos_time_word(int hour, int minute, int second);

// Line classification.
bool is_comment_line(const IncludeExpander& ex, std::string_view line);
bool is_if_keyword(std::string_view word);
std::uint8_t evaluate_condition(std::string_view keyword, std::string_view operand);
std::optional<std::int64_t> parse_simple_number(std::string_view text);
enum class RadixError : std::uint8_t { Invalid, Overflow };
std::variant<std::int64_t, RadixError> parse_integer_radix(std::string_view digits, int radix);
// Makes the classification copy of a line (comments and strings blanked)
// and updates the frame's comment and string state.
std::string classification_copy(const IncludeExpander& ex, IncludeFrame& frame,
                                std::string_view line);
// Follows macro definitions, repeat blocks and conditionals through a line.
void classify_blocks(IncludeExpander& ex, std::string_view copy);
bool is_block_line(const IncludeExpander& ex, std::string_view copy);
bool in_inactive_region(const IncludeExpander& ex);
bool in_undecided_region(const IncludeExpander& ex);
bool in_dead_repeat(const IncludeExpander& ex);
// Some line of the text is an INCLUDE or GET directive; '*' and ';' lines
// are comments.
bool text_has_include_line(std::string_view text);

}  // namespace includes
}  // namespace asm_core
