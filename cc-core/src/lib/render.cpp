// Text of a diagnostic record: the GCC-style header and the source excerpt.
//
// The excerpt shows the reported line behind a gutter and a caret line
// under the span. Positions are byte offsets into the line: one blank per
// byte before the span, tabs and multi-byte characters are not widened, so
// the caret sits where a byte-counting reader expects it.
#include <fmt/format.h>

#include <algorithm>

#include "cc-core/diagnostics.hpp"

namespace cc_core {
namespace {

std::string category_suffix(const CcDiagnostic& d) {
  if (!d.category) return {};
  if (d.severity == Severity::Error) return fmt::format(" [-Werror={}]", *d.category);
  if (d.severity == Severity::Warning) return fmt::format(" [-W{}]", *d.category);
  return {};
}

}  // namespace

std::string CcDiagnostic::display() const {
  if (line != 0 || column != 0 || end_column != 0) {
    return fmt::format("{}:{}: {}: {}{}", file, line, name(severity), message,
                       category_suffix(*this));
  }
  return fmt::format("{}: {}: {}{}", file, name(severity), message, category_suffix(*this));
}

namespace diag {

SourceLines::SourceLines(std::string_view text) : text_(text) {
  starts_.push_back(0);
  for (std::size_t nl = text.find('\n'); nl != std::string_view::npos;
       nl = text.find('\n', nl + 1))
    starts_.push_back(nl + 1);
  if (starts_.back() < text.size()) starts_.push_back(text.size() + 1);
}

std::optional<std::string_view> SourceLines::line(std::uint32_t n) const {
  if (n == 0 || n >= starts_.size()) return std::nullopt;
  const std::size_t from = starts_[n - 1];
  std::size_t to = std::min(starts_[n] - 1, text_.size());
  std::string_view line = text_.substr(from, to - from);
  if (to < text_.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}


std::string render_diagnostic(const CcDiagnostic& d,
                              const std::optional<std::string_view>& source) {
  if (!source || d.line == 0) return d.display();
  const SourceLines lines(*source);
  return render_diagnostic(d, &lines);
}

std::string render_diagnostic(const CcDiagnostic& d, const SourceLines* source) {
  std::string out = d.display();
  if (!source || d.line == 0) return out;
  const auto line = source->line(d.line);
  if (!line) return out;

  const std::string gutter = fmt::format("{:>5} | ", d.line);
  const std::string blank(gutter.size(), ' ');
  const std::size_t len = line->size();
  std::size_t start = d.column == 0 ? 0 : d.column - 1;
  std::size_t end = d.end_column > d.column ? std::size_t{d.end_column} - 1 : start + 1;
  start = std::min(start, len);
  end = std::min(end, len);
  const std::size_t carets = end > start ? end - start : 1;

  out += '\n';
  out += gutter;
  out += *line;
  out += '\n';
  out += blank;
  out.append(start, ' ');
  out.append(carets, '^');
  if (d.fix_it) {
    out += '\n';
    out += blank;
    out += "fix-it: ";
    out += *d.fix_it;
  }
  return out;
}

std::string render_diagnostics(const std::vector<CcDiagnostic>& records,
                               const std::optional<std::string_view>& source, bool include_traces) {
  std::string out;
  bool first = true;
  const std::optional<SourceLines> lines =
      source ? std::optional<SourceLines>(SourceLines(*source)) : std::nullopt;
  for (const CcDiagnostic& d : records) {
    if (d.severity == Severity::Trace && !include_traces) continue;
    if (!first) out += '\n';
    first = false;
    out += render_diagnostic(d, lines ? &*lines : nullptr);
  }
  return out;
}

}  // namespace diag
}  // namespace cc_core
