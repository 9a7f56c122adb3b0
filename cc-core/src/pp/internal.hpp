// Helpers shared by the preprocessor's source files: reporting into the
// run's sink, and appending to the run's output while keeping its line map.
#pragma once

#include <string>
#include <string_view>

#include "cc-core/diagnostics.hpp"
#include "cc-core/pp.hpp"

namespace cc_core::pp::detail {

inline void error(PpState& s, std::string_view file, std::uint32_t line, std::uint32_t col,
                  std::string msg) {
  diag::push_error(*s.sink, file, SourceLocation{line, col, 0}, std::move(msg));
}
inline void warning(PpState& s, std::string_view file, std::uint32_t line, std::uint32_t col,
                    std::string msg) {
  diag::push_warning(*s.sink, file, SourceLocation{line, col, 0}, std::move(msg));
}
inline void trace(PpState& s, std::string_view file, std::uint32_t line, std::string_view tag,
                  std::string msg) {
  diag::push_trace(*s.sink, file, SourceLocation{line, 0, 0}, tag, std::move(msg));
}
inline bool verbose(const PpState& s) { return s.sink->verbose; }

// Whether the output is at the start of a line.
inline bool at_output_line_start(const PpState& s) { return s.out.at_line_start(); }

// Notes that the current output line holds content from (file, line) when it
// has none yet.
inline void claim_line(PpState& s, std::uint32_t file, std::uint32_t line) {
  if (at_output_line_start(s) || s.blank_line_open == s.line_map.lines.size()) {
    s.line_map.lines.back() = LineOrigin{file, line};
    s.blank_line_open = 0;
  }
}

// Whether the current output line holds only the blanks before a directive.
inline bool blank_line_open(const PpState& s) {
  return s.blank_line_open == s.line_map.lines.size();
}

// Writes text of any shape; every line it starts is attributed to (file, line).
inline void emit(PpState& s, std::string_view text, std::uint32_t file, std::uint32_t line) {
  std::size_t from = 0;
  for (;;) {
    auto nl = text.find('\n', from);
    if (nl == std::string_view::npos) break;
    from = nl + 1;
    s.line_map.lines.push_back(LineOrigin{file, line});
  }
  s.out.write(text);
}

inline void emit_newline(PpState& s, std::uint32_t file, std::uint32_t line) {
  s.out.newline();
  s.line_map.lines.push_back(LineOrigin{file, line});
}

inline bool is_punct(const PpToken& t, std::string_view text) {
  return t.kind == PpTokenKind::Punct && t.text == text;
}

}  // namespace cc_core::pp::detail
