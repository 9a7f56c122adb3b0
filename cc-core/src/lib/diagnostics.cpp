// The diagnostics sink: how a report becomes an error, a warning or nothing.
//
// A category report looks its category up in the pragma maps from the most
// recent push down, then in the command line's levels. An explicit level is
// final (an explicit warning is not promoted by -Werror); only a category
// without any level follows -Werror. Plain warnings always follow -Werror.
#include "cc-core/diagnostics.hpp"

#include <fmt/format.h>

#include <utility>

namespace cc_core {

std::string_view name(Severity s) {
  switch (s) {
    case Severity::Error:
      return "error";
    case Severity::Warning:
      return "warning";
    case Severity::Note:
      return "note";
    case Severity::Trace:
      return "trace";
  }
  // Reached only by a value outside the four enumerators; it is then named as an error.
  return "error";
}

// The sink takes its own copy of the category levels, so a lookup never goes back to the options
// it was built from.
DiagnosticSink::DiagnosticSink(const CompileOptions& options)
    : base_levels(options.category_levels.begin(), options.category_levels.end()),
      wall(options.wall),
      wextra(options.wextra),
      pedantic(options.pedantic),
      werror(options.werror),
      verbose(options.verbose) {}

namespace diag {
namespace {

// Copies the file name out of its view, so the record does not depend on the caller's buffer. The
// category and the fix-it are left unset; push_category fills them in afterwards.
CcDiagnostic make(Severity severity, std::string_view file, SourceLocation loc,
                  std::string message) {
  CcDiagnostic d;
  d.file = std::string(file);
  d.message = std::move(message);
  d.line = loc.line;
  d.column = loc.column;
  d.end_column = loc.end_column;
  d.severity = severity;
  return d;
}

// Keeps error_count equal to the number of Error records pushed through here. The front end tests
// that count, not the records, to decide whether to stop, so an error pushed past this function
// would not stop it.
void append(DiagnosticSink& sink, CcDiagnostic d) {
  if (d.severity == Severity::Error) ++sink.error_count;
  sink.records.push_back(std::move(d));
}

void push_category(DiagnosticSink& sink, std::string_view file, SourceLocation loc,
                   std::string_view category, std::string message,
                   std::optional<std::string> fix_it) {
  // The severity for a category without a level, replaced below when one is found. With werror
  // set, a category at level Warning still gives a warning, while one without a level gives an
  // error.
  Severity severity = sink.werror ? Severity::Error : Severity::Warning;
  if (const auto level = category_level(sink, category)) {
    // Leaves before a record exists, so a category that is off adds neither a record nor an error,
    // even under werror.
    if (*level == CategoryLevel::Off) return;
    severity = (*level == CategoryLevel::Error) ? Severity::Error : Severity::Warning;
  }
  CcDiagnostic d = make(severity, file, loc, std::move(message));
  d.category = category;
  d.fix_it = std::move(fix_it);
  append(sink, std::move(d));
}

}  // namespace

// The innermost map that names the category decides: with Off in the outer push and Error in the
// inner one the answer is Error, and an inner map that lacks the category lets the search go on
// outwards. No value means that nobody set a level, which is not the same as Off.
std::optional<CategoryLevel> category_level(const DiagnosticSink& sink, std::string_view category) {
  const std::string key(category);
  for (auto it = sink.pragma_stack.rbegin(); it != sink.pragma_stack.rend(); ++it) {
    if (auto found = it->find(key); found != it->end()) return found->second;
  }
  if (auto found = sink.base_levels.find(key); found != sink.base_levels.end()) {
    return found->second;
  }
  return std::nullopt;
}

void push_error(DiagnosticSink& sink, std::string_view file, SourceLocation loc,
                std::string message) {
  append(sink, make(Severity::Error, file, loc, std::move(message)));
}

void push_error_str(DiagnosticSink& sink, std::string_view file, SourceLocation loc,
                    std::string_view message) {
  push_error(sink, file, loc, std::string(message));
}

// Under werror the record is stored as an Error and counted, so a plain warning can end the
// compilation.
void push_warning(DiagnosticSink& sink, std::string_view file, SourceLocation loc,
                  std::string message) {
  append(sink,
         make(sink.werror ? Severity::Error : Severity::Warning, file, loc, std::move(message)));
}

void push_warning_str(DiagnosticSink& sink, std::string_view file, SourceLocation loc,
                      std::string_view message) {
  push_warning(sink, file, loc, std::string(message));
}

void push_category_warning(DiagnosticSink& sink, std::string_view file, SourceLocation loc,
                           std::string_view category, std::string message,
                           std::optional<std::string> fix_it) {
  push_category(sink, file, loc, category, std::move(message), std::move(fix_it));
}

void push_category_warning_bare(DiagnosticSink& sink, std::string_view file, SourceLocation loc,
                                std::string_view category, std::string message) {
  push_category(sink, file, loc, category, std::move(message), std::nullopt);
}

void push_category_warning_str(DiagnosticSink& sink, std::string_view file, SourceLocation loc,
                               std::string_view category, std::string_view message) {
  push_category(sink, file, loc, category, std::string(message), std::nullopt);
}

// Goes round append because a trace never counts as an error. Tag "lex" with text "done" is stored
// as "[lex] done"; without verbose nothing is kept.
void push_trace(DiagnosticSink& sink, std::string_view file, SourceLocation loc,
                std::string_view tag, std::string text) {
  if (!sink.verbose) return;
  sink.records.push_back(make(Severity::Trace, file, loc, fmt::format("[{}] {}", tag, text)));
}

// Touches no sink: the caller gets the record, may complete it, and hands it to
// push_diagnostic_record.
CcDiagnostic new_diagnostic(Severity severity, std::string_view file, SourceLocation loc,
                            std::string_view message) {
  return make(severity, file, loc, std::string(message));
}

// The record's severity stands as given: neither werror nor the category levels are applied, but
// an Error is still counted.
void push_diagnostic_record(DiagnosticSink& sink, CcDiagnostic record) {
  append(sink, std::move(record));
}

}  // namespace diag
}  // namespace cc_core
