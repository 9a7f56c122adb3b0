#include "backend/peephole/text_lines.hpp"

#include <algorithm>

namespace cc_core::peephole {

namespace {

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The byte length of the white-space character at the start of s, else 0.
std::size_t space_at(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c == 0xC2 && s.size() >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (s.size() < 3) return 0;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
    return 3;  // U+2000-U+200A, U+2028, U+2029, U+202F
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

// Each line of the text, without its line feed and a carriage return
// before it.
template <class Fn>
void for_each_line(std::string_view text, Fn&& fn) {
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    fn(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

std::size_t line_count_bound(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

}  // namespace

std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> out;
  out.reserve(line_count_bound(text));
  for_each_line(text, [&](std::string_view line) { out.push_back(line); });
  return out;
}

std::size_t leading_space(std::string_view s) {
  // ASCII white space a byte at a time; only a byte above 0x7F may start a
  // longer one.
  std::size_t n = 0;
  for (;;) {
    while (n < s.size() && ascii_space(s[n])) ++n;
    if (n == s.size() || static_cast<unsigned char>(s[n]) < 0x80) return n;
    const std::size_t k = space_at(s.substr(n));
    if (k == 0) return n;
    n += k;
  }
}

std::size_t trailing_space(std::string_view s) {
  // Every white-space character ends in a space, a control byte or a byte
  // above 0x7F, so any other last byte ends the search at once.
  if (!s.empty()) {
    const auto last = static_cast<unsigned char>(s.back());
    if (last > ' ' && last < 0x80) return 0;
  }
  // Step back over one white-space character of one to three bytes at a
  // time (a run of ASCII white space in one go).
  std::size_t end = s.size();
  for (;;) {
    while (end > 0 && ascii_space(s[end - 1])) --end;
    bool found = false;
    for (std::size_t k = 1; k <= 3 && k <= end; ++k)
      if (space_at(s.substr(end - k, k)) == k) {
        end -= k;
        found = true;
        break;
      }
    if (!found) return s.size() - end;
  }
}

void append_line_views(std::string_view text, std::vector<LineView>& out) {
  for_each_line(text, [&](std::string_view line) {
    const std::size_t lead = leading_space(line);
    std::string_view rest = line.substr(lead);
    rest.remove_suffix(trailing_space(rest));
    out.push_back({line.substr(0, lead), rest});
  });
}

std::vector<LineView> split_line_views(std::string_view text) {
  std::vector<LineView> out;
  out.reserve(line_count_bound(text));
  append_line_views(text, out);
  return out;
}

std::vector<std::string> normalized_label_lines(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view line : text_lines(text)) {
    std::string_view code = line.substr(0, line.find(';'));
    code.remove_suffix(trailing_space(code));
    std::string lower(code);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const std::size_t dot = lower.rfind(" .");
    if (leading_space(lower) == 0 && !lower.empty() && lower.back() == ':' && dot != std::string::npos)
      lower.erase(0, dot + 1);
    out.push_back(std::move(lower));
  }
  return out;
}

std::string join_kept_lines(std::string_view input, const std::vector<LineView>& lines,
                            const std::vector<bool>& deleted) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (deleted[i]) continue;
    out += lines[i].indent;
    out += lines[i].content;
    out += '\n';
  }
  close_joined_text(input, out);
  return out;
}

void close_joined_text(std::string_view input, std::string& out) {
  if ((input.empty() || input.back() != '\n') && !out.empty()) out.pop_back();
}

}  // namespace cc_core::peephole
