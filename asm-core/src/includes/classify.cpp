// The light-weight line classifier behind include expansion: comment
// lines, block comments and strings, macro definitions, repeat blocks and
// conditionals whose operand is a plain number. Everything it cannot
// decide stays undecided, and include expansion then leaves the decision
// to the assembler.
#include <algorithm>

#include "asm-core/includes.hpp"
#include "asm-core/section.hpp"
#include "asm-core/source.hpp"

namespace asm_core::includes {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (is_blank(s.front()) || s.front() == '\f')) s.remove_prefix(1);
  while (!s.empty() && (is_blank(s.back()) || s.back() == '\f')) s.remove_suffix(1);
  return s;
}

std::string_view trim_left(std::string_view s) {
  while (!s.empty() && (is_blank(s.front()) || s.front() == '\f')) s.remove_prefix(1);
  return s;
}

std::string_view first_word(std::string_view s) {
  std::size_t e = 0;
  while (e < s.size() && !is_blank(s[e]) && s[e] != '\f') ++e;
  return s.substr(0, e);
}

std::string_view strip_dot(std::string_view w) {
  if (!w.empty() && w.front() == '.') w.remove_prefix(1);
  return w;
}

bool any_of_words(std::string_view k, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return lib::iequals(k, w); });
}

// Every block keyword is two to nine letters long and starts with E, I, M
// or R; most first words of a line are ruled out by that alone.
bool may_be_block_keyword(std::string_view k) {
  if (k.size() < 2 || k.size() > 9) return false;
  const char c = static_cast<char>(k[0] | 0x20);
  return c == 'e' || c == 'i' || c == 'm' || c == 'r';
}

bool is_block_keyword(std::string_view k) {
  if (!may_be_block_keyword(k)) return false;
  return is_if_keyword(k) || any_of_words(k, {"endm", "macro", "else", "elsec", "elif", "elseif",
                                              "elseifeq", "elseifne", "endif", "endc", "rept",
                                              "rep", "irp", "irpc", "endr", "erpt"});
}

std::string_view operand_after(std::string_view line_from_keyword, std::size_t keyword_len) {
  std::string_view rest = line_from_keyword.substr(keyword_len);
  const auto semi = rest.find(';');
  if (semi != std::string_view::npos) rest = rest.substr(0, semi);
  return trim(rest);
}

CondFrame frame_for(std::uint8_t r) {
  if (r == 1) return {1, 0, 0};
  if (r == 0) return {0, 0, 1};
  return {0, 1, 2};
}

}  // namespace

bool in_inactive_region(const IncludeExpander& ex) {
  return std::any_of(ex.conditions.begin(), ex.conditions.end(),
                     [](const CondFrame& f) { return f.state == 1; });
}

bool in_undecided_region(const IncludeExpander& ex) {
  return !in_inactive_region(ex) && std::any_of(ex.conditions.begin(), ex.conditions.end(),
                                                [](const CondFrame& f) { return f.state == 2; });
}

bool in_dead_repeat(const IncludeExpander& ex) {
  return std::any_of(ex.repeats.begin(), ex.repeats.end(), [](std::uint8_t d) { return d != 0; });
}

bool is_comment_line(const IncludeExpander& ex, std::string_view line) {
  const TokenizerOptions& o = ex.options;
  if (line.empty()) return false;
  const char c = line[0];
  const bool two_slash = line.size() >= 2 && line[0] == '/' && line[1] == '/';
  if (c == ';') return true;
  if (c == '*' && o.star_comments) return true;
  if (o.bar_comments &&
      (c == '|' || (line.size() >= 2 && c == '/' && line[1] == '*') || two_slash)) {
    return true;
  }
  if (o.slash_comments && c == '/') return true;
  if (two_slash) return true;
  if (o.hash_lines && c == '#') return !lib::parse_include_line(line, o.star_comments != 0);
  if (!o.braces_are_tokens && (c == '{' || c == '}')) return true;
  return false;
}

bool is_if_keyword(std::string_view w) {
  if (w.size() < 2 || (w[0] | 0x20) != 'i') return false;
  return any_of_words(w, {"if", "ifb", "ifc", "ifd", "ifeq", "ifne", "ifgt", "ifge", "iflt", "ifle",
                          "ifnb", "ifnc", "ifnd", "ifdef", "ifndef", "ifmacrod", "ifmacrond"});
}

std::variant<std::int64_t, RadixError> parse_integer_radix(std::string_view digits, int radix) {
  bool neg = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    neg = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return RadixError::Invalid;
  unsigned __int128 acc = 0;
  const unsigned __int128 limit = static_cast<unsigned __int128>(1) << 63;
  for (char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    if (d < 0 || d >= radix) return RadixError::Invalid;
    acc = acc * radix + d;
    if (acc > limit) return RadixError::Overflow;
  }
  if (!neg && acc == limit) return RadixError::Overflow;
  if (neg) return acc == limit ? INT64_MIN : -static_cast<std::int64_t>(acc);
  return static_cast<std::int64_t>(acc);
}

std::optional<std::int64_t> parse_simple_number(std::string_view text) {
  std::string_view t = trim(text);
  if (t.empty()) return std::nullopt;
  bool neg = false;
  if (t[0] == '+' || t[0] == '-') {
    neg = t[0] == '-';
    t = trim_left(t.substr(1));
  }
  int radix = 10;
  if (!t.empty() && t[0] == '$') {
    radix = 16;
    t.remove_prefix(1);
  } else if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    radix = 16;
    t.remove_prefix(2);
  } else if (!t.empty() && t[0] == '%') {
    radix = 2;
    t.remove_prefix(1);
  } else if (t.size() >= 2 && t[0] == '0' && (t[1] == 'b' || t[1] == 'B')) {
    radix = 2;
    t.remove_prefix(2);
  }
  if (t.empty() || t[0] == '+' || t[0] == '-') return std::nullopt;
  auto r = parse_integer_radix(t, radix);
  if (!std::holds_alternative<std::int64_t>(r)) return std::nullopt;
  const std::int64_t v = std::get<std::int64_t>(r);
  return neg ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(v)) : v;
}

std::uint8_t evaluate_condition(std::string_view k, std::string_view operand) {
  const auto v = parse_simple_number(operand);
  if (!v) return 2;
  if (any_of_words(k, {"if", "ifne", "elif", "elseif", "elseifne"})) return *v != 0;
  if (any_of_words(k, {"ifeq", "elseifeq"})) return *v == 0;
  if (lib::iequals(k, "ifgt")) return *v > 0;
  if (lib::iequals(k, "ifge")) return *v >= 0;
  if (lib::iequals(k, "iflt")) return *v < 0;
  if (lib::iequals(k, "ifle")) return *v <= 0;
  return 2;
}

std::string classification_copy(const IncludeExpander& ex, IncludeFrame& frame,
                                std::string_view line) {
  const TokenizerOptions& o = ex.options;
  if (!o.bar_comments) return std::string(line);
  const std::string_view trimmed = trim_left(line);
  const bool needs =
      frame.in_comment || frame.in_string ||
      ((line.find("/*") != std::string_view::npos || line.find('"') != std::string_view::npos) &&
       (trimmed.substr(0, 2) == "/*" || !is_comment_line(ex, trimmed)));
  if (!needs) return std::string(line);
  std::string out;
  out.reserve(line.size());
  std::size_t i = 0;
  while (i < line.size()) {
    if (frame.in_comment) {
      const auto close = line.find("*/", i);
      if (close == std::string_view::npos) {
        i = line.size();
        break;
      }
      out.push_back(' ');
      i = close + 2;
      frame.in_comment = false;
      continue;
    }
    const char c = line[i];
    if (frame.in_string) {
      const char q = frame.string_quote;
      if (c == '\\' && o.string_escapes && i + 1 < line.size()) {
        out.append(line.substr(i, 2));
        i += 2;
        continue;
      }
      if (c == q) {
        if (i + 1 < line.size() && line[i + 1] == q) {
          out.append(line.substr(i, 2));
          i += 2;
          continue;
        }
        frame.in_string = false;
      }
      out.push_back(c);
      ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      frame.in_string = true;
      frame.string_quote = c;
      out.push_back(c);
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < line.size() && line[i + 1] == '*') {
      frame.in_comment = true;
      i += 2;
      continue;
    }
    const bool at_word_start = i == 0 || line[i - 1] == '\t' || line[i - 1] == '\n' ||
                               line[i - 1] == '\r' || line[i - 1] == ' ';
    const bool ends = c == ';' || c == '|' || (c == '*' && o.star_comments && at_word_start) ||
                      (c == '/' && i + 1 < line.size() && line[i + 1] == '/' && at_word_start) ||
                      (c == '/' && o.slash_comments);
    if (ends) {
      out.append(line.substr(i));
      break;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

void classify_blocks(IncludeExpander& ex, std::string_view copy) {
  const std::string_view line = trim_left(copy);
  if (line.empty() || is_comment_line(ex, line)) return;
  const std::string_view w1 = first_word(line);
  const std::string_view after1 = trim_left(line.substr(w1.size()));
  if (lib::iequals(first_word(after1), "macro")) {
    ++ex.macro_depth;
    return;
  }
  std::string_view from = line;
  std::string_view k = strip_dot(w1);
  if (!is_block_keyword(k)) {
    if (auto split = lib::split_leading_label(line)) {
      from = trim_left(split->second);
      k = strip_dot(first_word(from));
    }
  }
  // Only block keywords change the state below.
  if (!is_block_keyword(k)) return;
  const std::size_t klen = first_word(from).size();
  if (lib::iequals(k, "endm")) {
    if (ex.macro_depth > 0) {
      --ex.macro_depth;
    } else if (!ex.repeats.empty()) {
      ex.repeats.pop_back();
    }
    return;
  }
  if (lib::iequals(k, "macro")) {
    ++ex.macro_depth;
    return;
  }
  if (ex.macro_depth > 0) return;
  if (is_if_keyword(k)) {
    ex.conditions.push_back(frame_for(evaluate_condition(k, operand_after(from, klen))));
    ex.condition_depth = ex.conditions.size();
    return;
  }
  if (any_of_words(k, {"else", "elsec"})) {
    if (ex.conditions.empty()) return;
    CondFrame& f = ex.conditions.back();
    if (f.decided) {
      f.state = 1;
    } else if (f.undecidable) {
      f.state = 2;
    } else {
      f.state = 0;
      f.decided = 1;
    }
    return;
  }
  if (any_of_words(k, {"elif", "elseif", "elseifeq", "elseifne"})) {
    if (ex.conditions.empty()) return;
    CondFrame& f = ex.conditions.back();
    if (f.decided) {
      f.state = 1;
      return;
    }
    const std::uint8_t r = evaluate_condition(k, operand_after(from, klen));
    if (r == 2) {
      f.undecidable = 1;
      f.state = 2;
    } else if (r == 1) {
      if (f.undecidable) {
        f.state = 2;
      } else {
        f.state = 0;
        f.decided = 1;
      }
    } else {
      f.state = 1;
    }
    return;
  }
  if (any_of_words(k, {"endif", "endc"})) {
    if (!ex.conditions.empty()) ex.conditions.pop_back();
    ex.condition_depth = ex.conditions.size();
    return;
  }
  if (any_of_words(k, {"rept", "rep"})) {
    const auto count = parse_simple_number(operand_after(from, klen));
    const bool dead = in_dead_repeat(ex) || in_inactive_region(ex) || (count && *count == 0);
    ex.repeats.push_back(dead ? 1 : 0);
    return;
  }
  if (any_of_words(k, {"irp", "irpc"})) {
    ex.repeats.push_back((in_dead_repeat(ex) || in_inactive_region(ex)) ? 1 : 0);
    return;
  }
  if (any_of_words(k, {"endr", "erpt"})) {
    if (!ex.repeats.empty()) ex.repeats.pop_back();
  }
}

bool is_block_line(const IncludeExpander& ex, std::string_view copy) {
  const std::string_view line = trim_left(copy);
  if (line.empty() || is_comment_line(ex, line)) return false;
  const std::string_view w1 = first_word(line);
  if (lib::iequals(first_word(trim_left(line.substr(w1.size()))), "macro")) return true;
  std::string_view k = strip_dot(w1);
  if (is_block_keyword(k)) return true;
  if (auto split = lib::split_leading_label(line)) {
    return is_block_keyword(strip_dot(first_word(trim_left(split->second))));
  }
  return false;
}

bool text_has_include_line(std::string_view text) { return section::has_include_line(text, true); }

}  // namespace asm_core::includes
