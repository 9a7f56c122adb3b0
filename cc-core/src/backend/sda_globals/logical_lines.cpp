// Logical lines of inline-assembly text and the body spans of its block
// statements; see the header.
#include <algorithm>

#include "asm-core/statement.hpp"
#include "backend/sda_globals/scan_chars.hpp"
#include "backend/sda_globals/sda_globals.hpp"

namespace cc_core::sda_globals {

using namespace chars;

std::vector<LogicalLine> join_continued_lines(std::string_view text) {
  std::vector<LogicalLine> out;
  std::string buffer;
  bool pending = false;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size() || (at == 0 && text.empty());) {
    const std::size_t nl = text.find('\n', at);
    const bool last = nl == std::string_view::npos;
    std::string_view content = text.substr(at, last ? std::string_view::npos : nl - at);
    if (!last && content.ends_with('\r')) content.remove_suffix(1);
    if (!pending) start = at;
    const std::string_view r = rtrim(content);
    const std::string_view first = ltrim(content);
    const bool star_comment = trim(buffer).empty() && first.starts_with('*');
    const bool ends = star_comment || cut_at_semicolon(content).size() != content.size() || last || r.empty() ||
                      !r.ends_with('\\');
    if (ends) {
      buffer.append(content);
      out.push_back({start, std::move(buffer)});
      buffer.clear();
      pending = false;
    } else {
      buffer.append(r.substr(0, r.size() - 1));
      pending = true;
    }
    if (last) break;
    at = nl + 1;
    if (at == text.size()) break;
  }
  if (pending) out.push_back({start, std::move(buffer)});
  return out;
}

LineSpan statement_line_span(std::uint32_t block_start, std::uint32_t block_end,
                             const std::vector<asm_core::AsmStatement>& body, std::optional<LineSpan> cached,
                             std::string_view text) {
  if (cached) return *cached;
  const auto size = static_cast<std::uint32_t>(text.size());
  std::uint32_t e = block_end;
  for (const asm_core::AsmStatement& s : body) e = std::max(e, s.span_end);
  e = std::min(e, size);
  std::uint32_t s = std::min(block_start, size);
  if (s >= e) return {s, s};
  // The body begins on the line after the header.
  const std::size_t header_end = text.substr(0, e).find('\n', s);
  s = header_end == std::string_view::npos ? e : static_cast<std::uint32_t>(header_end + 1);
  if (e > 0 && text[e - 1] != '\n') {
    const std::size_t nl = text.find('\n', e);
    e = nl == std::string_view::npos ? size : static_cast<std::uint32_t>(nl + 1);
  }
  // Trailing empty lines go, and then the closing line.
  while (e > s) {
    const std::size_t before = text.substr(0, e - 1).rfind('\n');
    std::uint32_t line_start = before == std::string_view::npos ? 0 : static_cast<std::uint32_t>(before + 1);
    line_start = std::max(line_start, s);
    std::string_view line = trim(cut_at_semicolon(text.substr(line_start, e - line_start)));
    if (line.empty()) {
      e = line_start;
      continue;
    }
    // Leading "name:" label prefixes.
    for (;;) {
      std::size_t w = 0;
      while (w < line.size() && is_ident(line[w])) ++w;
      if (w == 0 || w >= line.size() || line[w] != ':') break;
      line = ltrim(line.substr(w + 1));
    }
    const std::string_view word = split_first_field(line).first;
    for (std::string_view closing : {"endr", "endm", ".endr", ".endm", "endrep", ".endrep"})
      if (iequals(word, closing)) {
        e = line_start;
        break;
      }
    break;
  }
  return {s, std::max(e, s)};
}

}  // namespace cc_core::sda_globals
