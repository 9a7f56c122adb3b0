// The diagnostics of one compilation: records, the sink that collects them,
// and their text form.
//
// Every stage reports into the compilation's DiagnosticSink. The sink
// decides from the warning-category levels (the command line's, overlaid by
// the diagnostic pragmas in effect) and -Werror whether a report becomes an
// error, stays a warning or is dropped, and counts the errors so that each
// stage can stop the unit. The records leave the compilation by value and
// are rendered in the GCC manner: "file:line: severity: message [-Wcat]",
// then the source line with a caret under the span and any fix-it.
#pragma once

#include <boost/unordered/unordered_flat_map.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cc-core/options.hpp"

namespace cc_core {

enum class Severity : std::uint8_t { Error = 0, Warning = 1, Note = 2, Trace = 3 };

// "error", "warning", "note", "trace".
std::string_view name(Severity s);

struct SourceLocation {
  std::uint32_t line = 0;        // 1-based; 0 when there is no position
  std::uint32_t column = 0;      // 1-based; 0 when not given
  std::uint32_t end_column = 0;  // just past the span; 0 when not given
};

struct CcDiagnostic {
  std::string file;
  std::string message;
  std::optional<std::string> fix_it;
  // The warning category; reporting stages pass static texts.
  std::optional<std::string_view> category;
  // The built-in assembler's category, for records converted from it.
  std::optional<std::string> asm_category;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::uint32_t end_column = 0;
  Severity severity = Severity::Error;

  // The one-line header, without a line break.
  std::string display() const;

  friend bool operator==(const CcDiagnostic&, const CcDiagnostic&) = default;
};

using LevelMap = boost::unordered_flat_map<std::string, CategoryLevel>;

struct DiagnosticSink {
  std::vector<CcDiagnostic> records;
  std::vector<LevelMap> pragma_stack;
  LevelMap base_levels;
  bool wall = false;
  bool wextra = false;
  bool pedantic = false;
  bool werror = false;
  std::uint32_t error_count = 0;
  bool verbose = false;

  DiagnosticSink() = default;
  // An empty sink with the levels and switches of the options.
  explicit DiagnosticSink(const CompileOptions& options);
};

namespace diag {

void push_error(DiagnosticSink& sink, std::string_view file, SourceLocation loc,
                std::string message);
void push_error_str(DiagnosticSink& sink, std::string_view file, SourceLocation loc,
                    std::string_view message);
// An error under -Werror, else a warning.
void push_warning(DiagnosticSink& sink, std::string_view file, SourceLocation loc,
                  std::string message);
void push_warning_str(DiagnosticSink& sink, std::string_view file, SourceLocation loc,
                      std::string_view message);
// A warning of a category: dropped, a warning or an error by the level in
// effect; without any level, an error under -Werror.
void push_category_warning(DiagnosticSink& sink, std::string_view file, SourceLocation loc,
                           std::string_view category, std::string message,
                           std::optional<std::string> fix_it);
void push_category_warning_bare(DiagnosticSink& sink, std::string_view file, SourceLocation loc,
                                std::string_view category, std::string message);
void push_category_warning_str(DiagnosticSink& sink, std::string_view file, SourceLocation loc,
                               std::string_view category, std::string_view message);
// "[tag] text", recorded only with --verbose.
void push_trace(DiagnosticSink& sink, std::string_view file, SourceLocation loc,
                std::string_view tag, std::string text);
CcDiagnostic new_diagnostic(Severity severity, std::string_view file, SourceLocation loc,
                            std::string_view message);
// Appends as it stands; counts it when it is an error.
void push_diagnostic_record(DiagnosticSink& sink, CcDiagnostic record);

// The level in effect for a category: the pragma maps from the top down,
// then the base levels.
std::optional<CategoryLevel> category_level(const DiagnosticSink& sink, std::string_view category);

// The lines of a source text, split once at "\n" (a "\r" before it
// removed), so that quoting many diagnostics costs one pass over the text.
class SourceLines {
 public:
  explicit SourceLines(std::string_view text);
  // Line n (1-based); a last piece without "\n" counts when it is not empty.
  std::optional<std::string_view> line(std::uint32_t n) const;

 private:
  std::string_view text_;
  std::vector<std::size_t> starts_;  // of each line, then one past the text
};

// The header, then, when the source holds the line, the line behind a
// gutter, a caret line under the span and a "fix-it: " line.
std::string render_diagnostic(const CcDiagnostic& record,
                              const std::optional<std::string_view>& source);
std::string render_diagnostic(const CcDiagnostic& record, const SourceLines* source);
// Every record rendered, joined by "\n"; traces only when asked for.
std::string render_diagnostics(const std::vector<CcDiagnostic>& records,
                               const std::optional<std::string_view>& source, bool include_traces);

}  // namespace diag
}  // namespace cc_core
