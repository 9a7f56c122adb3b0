// Diagnostic records, categories, severity presets and the text form.
//
// The presets are not stored tables: each level is three numbers (the
// severity of the "mostly harmless", the "pedantic" and the branch-promotion
// groups) spread over the categories, so the levels cannot drift apart.
#include "asm-core/diagnostic.hpp"

#include <fmt/format.h>

namespace asm_core::error {
namespace {

// Builds diagnostic records and the policies that decide how loudly a category is reported, and
// turns a record into one line of text. The name table and the group string are both indexed by
// category number, so their order has to follow the category enum. Two number scales meet here: in
// a record severity 0 is an error and 1 a warning, while in a policy 0 is silent, 1 a warning and
// 2 an error.
constexpr std::array<std::string_view, kCategoryCount> kNames = {
    "",
    "cpu-availability",
    "equr-unresolved",
    "ea-mode",
    "illegal-ea",
    "symbol-redef",
    "undefined-equate",
    "unknown-mnemonic",
    "nonstandard-size",
    "parser-heuristic",
    "directive-ignored",
    "directive-dropped",
    "expr-fallback",
    "implicit-extern",
    "syntax-error",
    "file-io",
    "macro-error",
    "layout-error",
    "operand-error",
    "expr-error",
    "immediate-range",
    "branch-range",
    "branch-promotion",
    "pic-reloc",
    "numeric-local-dialect",
};

// Group of each category: 'E' always error, 'a', 'b', 'c' the level values.
constexpr std::string_view kGroups = "EaaaEEaEbbbaabEEEEEEEEcEa";

// Leaves the record's line and column unset; format_diagnostic works them out from start when the
// line is still 0.
AsmDiagnostic make(DiagnosticCategory category, std::string_view file, std::uint32_t start,
                   std::uint32_t end, std::string message, std::uint8_t severity) {
  AsmDiagnostic d;
  d.file = std::string(file);
  d.message = std::move(message);
  d.start = start;
  d.end = end;
  d.severity = severity;
  d.category = category;
  return d;
}

}  // namespace

AsmDiagnostic make_error(DiagnosticCategory category, std::string_view file, std::uint32_t start,
                         std::uint32_t end, std::string_view message) {
  return make(category, file, start, end, std::string(message), 0);
}
AsmDiagnostic make_error_owned(DiagnosticCategory category, std::string_view file,
                               std::uint32_t start, std::uint32_t end, std::string message) {
  return make(category, file, start, end, std::move(message), 0);
}
AsmDiagnostic make_warning(DiagnosticCategory category, std::string_view file, std::uint32_t start,
                           std::uint32_t end, std::string_view message) {
  return make(category, file, start, end, std::string(message), 1);
}
AsmDiagnostic make_warning_owned(DiagnosticCategory category, std::string_view file,
                                 std::uint32_t start, std::uint32_t end, std::string message) {
  return make(category, file, start, end, std::move(message), 1);
}
AsmDiagnostic make_internal_error_owned(std::string_view file, std::uint32_t start,
                                        std::uint32_t end, std::string message) {
  return make(DiagnosticCategory::Internal, file, start, end, std::move(message), 0);
}

// Looks up each category's group letter and takes that group's value for the level. At level 3,
// for example, group 'a' becomes 2 (error) while 'b' and 'c' stay at 1 (warning); at level 0 the
// three groups are silent and the 'E' categories still report errors.
SeverityPolicy policy_for_level(std::uint8_t level) {
  static constexpr std::uint8_t a[4] = {0, 1, 1, 2};
  static constexpr std::uint8_t b[4] = {0, 0, 1, 1};
  static constexpr std::uint8_t c[4] = {0, 1, 1, 1};
  // Wraps an out-of-range level instead of reading past the four-entry tables: level 5 acts as
  // level 1.
  const unsigned l = level % 4;
  SeverityPolicy p{};
  for (std::size_t i = 0; i < kCategoryCount; ++i) {
    switch (kGroups[i]) {
      case 'E':
        p[i] = 2;
        break;
      case 'a':
        p[i] = a[l];
        break;
      case 'b':
        p[i] = b[l];
        break;
      default:
        p[i] = c[l];
        break;
    }
  }
  return p;
}

SeverityPolicy default_policy() {
  return policy_for_level(1);
}
SeverityPolicy policy_permissive() {
  return policy_for_level(2);
}
SeverityPolicy policy_strict() {
  return policy_for_level(3);
}
// Starts from the permissive level, softens two categories from error to warning and silences two
// that would warn.
SeverityPolicy policy_compat() {
  SeverityPolicy p = policy_for_level(2);
  p[static_cast<std::size_t>(DiagnosticCategory::UnknownMnemonic)] = 1;
  p[static_cast<std::size_t>(DiagnosticCategory::ImmediateRange)] = 1;
  p[static_cast<std::size_t>(DiagnosticCategory::ExprFallback)] = 0;
  p[static_cast<std::size_t>(DiagnosticCategory::ImplicitExtern)] = 0;
  return p;
}

// Starts at 1 because entry 0 has an empty name, so an empty string gives 255, the "not found"
// result, rather than category 0.
std::uint8_t category_from_name(std::string_view name) {
  for (std::size_t i = 1; i < kCategoryCount; ++i) {
    if (kNames[i].size() == name.size() && kNames[i] == name) return static_cast<std::uint8_t>(i);
  }
  return 255;
}

std::string_view category_name(DiagnosticCategory category) {
  const auto i = static_cast<std::size_t>(category);
  return i < kCategoryCount ? kNames[i] : std::string_view();
}

std::string format_diagnostic(const AsmDiagnostic& d, std::string_view source) {
  std::uint32_t line = d.line;
  std::uint32_t column = d.column;
  if (line == 0) std::tie(line, column) = line_col(source, d.start);
  return fmt::format("{}:{}:{}: {}: {}", d.file, line, column,
                     d.severity == 0 ? "error" : "warning", d.message);
}

}  // namespace asm_core::error
