// Inline-assembly register names and template rewriting; see the header.
#include "backend/codegen/asm_template.hpp"

#include <string>

#include "backend/sda_globals/sda_globals.hpp"

namespace cc_core::codegen {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim(std::string_view t) {
  while (!t.empty() && is_space(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_space(t.back())) t.remove_suffix(1);
  return t;
}

std::string_view skip_percent(std::string_view t) {
  while (!t.empty() && t.front() == '%') t.remove_prefix(1);
  return t;
}

// The part between "{" and a later "}", trimmed, when there is one.
std::optional<std::string_view> braced(std::string_view t) {
  std::size_t open = t.find('{');
  if (open == std::string_view::npos) return std::nullopt;
  std::size_t close = t.find('}', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return trim(t.substr(open + 1, close - open - 1));
}

using sda_globals::QuoteState;

// Pass 1: operand references, '%' prefixes, C hexadecimal numbers.
std::string put_operands(std::string_view t, const std::vector<std::string>& operands) {
  std::string out;
  out.reserve(t.size() + 16);
  QuoteState q;
  for (std::size_t i = 0; i < t.size();) {
    char c = t[i];
    if (c == '\n') q = {};
    if (c == '%') {
      std::size_t j = i + 1;
      while (j < t.size() && is_digit(t[j])) ++j;
      if (j > i + 1) {
        std::uint64_t n = 0;
        bool fits = true;
        for (std::size_t k = i + 1; k < j; ++k) {
          std::uint64_t d = static_cast<std::uint64_t>(t[k] - '0');
          if (n > (UINT64_MAX - d) / 10) fits = false;
          n = n * 10 + d;
        }
        if (fits && n < operands.size()) {
          const std::string& text = operands[n];
          if (!out.empty() && out.back() == '#' && !text.empty() && text.front() == '#') out.pop_back();
          out += text;
        } else {
          out.append(t.substr(i, j - i));
        }
        i = j;
        continue;
      }
      if (i + 1 < t.size() && t[i + 1] == '%') {
        i += 2;
        continue;
      }
      ++i;  // a '%' before anything else, or at the very end, vanishes
      continue;
    }
    bool quoted = q.step(c);
    if (c == '0' && !quoted) {
      bool after_word = !out.empty() && (is_alpha(out.back()) || is_digit(out.back()) || out.back() == '_');
      if (!after_word && i + 2 < t.size() && (t[i + 1] == 'x' || t[i + 1] == 'X') && is_hex(t[i + 2])) {
        out += '$';
        std::size_t j = i + 2;
        while (j < t.size() && is_hex(t[j])) out += t[j++];
        i = j;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

bool is_pair_register(std::string_view r) {
  if (r.size() != 2) return false;
  char a = lower(r[0]);
  char b = lower(r[1]);
  return (a == 's' && b == 'p') || (a == 'p' && b == 'c') || (a == 'a' && is_digit(b));
}

// One "(...)" group: (disp,reg) becomes disp(reg); anything else stays.
void rewrite_group(std::string_view inner, std::string& out) {
  std::size_t comma = inner.rfind(',');
  if (comma != std::string_view::npos) {
    std::string_view reg = trim(inner.substr(comma + 1));
    std::string_view disp = trim(inner.substr(0, comma));
    if (is_pair_register(reg) && !disp.empty()) {
      if (disp.size() >= 2 && disp[disp.size() - 2] == ':') {
        char s = lower(disp.back());
        if (s == 'w' || s == 'l' || s == 'b') disp.remove_suffix(2);
      }
      out.append(disp);
      out += '(';
      out.append(reg);
      out += ')';
      return;
    }
  }
  out += '(';
  out.append(inner);
  out += ')';
}

// Pass 2: (disp,An) pairs, each "(" with the first ")" after it on its own
// line, both outside quotes.
std::string rewrite_pairs(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  QuoteState q;
  std::size_t i = 0;
  while (i < t.size()) {
    char c = t[i];
    if (c == '\n') q = {};
    bool quoted = q.step(c);
    if (c != '(' || quoted) {
      out += c;
      ++i;
      continue;
    }
    // Find the first ')' outside quotes before the line ends.
    QuoteState inner = q;
    std::size_t j = i + 1;
    for (; j < t.size() && t[j] != '\n'; ++j) {
      bool in = inner.step(t[j]);
      if (t[j] == ')' && !in) break;
    }
    if (j >= t.size() || t[j] != ')') {
      out += c;
      ++i;
      continue;
    }
    rewrite_group(t.substr(i + 1, j - i - 1), out);
    q = inner;
    i = j + 1;
  }
  return out;
}

// Pass 3: a line whose first non-blank character is "|" is a comment line.
std::string bar_comments(std::string text) {
  if (text.find('|') == std::string::npos) return text;
  bool line_start = true;
  for (char& c : text) {
    if (c == '\n') {
      line_start = true;
      continue;
    }
    if (!line_start) continue;
    if (c == ' ' || c == '\t') continue;
    if (c == '|') c = ';';
    line_start = false;
  }
  return text;
}

}  // namespace

RegName parse_reg_constraint(std::string_view text) {
  text = trim(text);
  if (auto b = braced(text)) return parse_reg_name(*b);
  return parse_reg_name(text);
}

std::optional<std::uint8_t> parse_fp_reg_constraint(std::string_view text) {
  text = trim(text);
  if (auto b = braced(text)) {
    if (skip_percent(*b).empty()) return std::nullopt;
    return parse_fp_reg_name(*b);
  }
  return parse_fp_reg_name(text);
}

std::optional<std::uint64_t> parse_operand_index(std::string_view text) {
  text = skip_percent(trim(text));
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

std::string substitute_asm_operands(std::string_view templ, const std::vector<std::string>& operands) {
  return bar_comments(rewrite_pairs(put_operands(templ, operands)));
}

}  // namespace cc_core::codegen
