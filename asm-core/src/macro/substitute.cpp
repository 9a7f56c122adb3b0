// Macro parameter substitution: the text of one invocation made from a
// macro body, its arguments and the invocation number.
//
// Two engines: the Named one (gas macros and the bodies of IRP and IRPC)
// knows only \name, \@, \~ and the empty separator \(); the Classic one
// (with its Qualified variant for the MadMac family) knows the numbered
// arguments, NARG, the running argument index, argument lengths and the
// ?n forms. Both make LOCAL names unique by appending the invocation
// number.
#include <fmt/format.h>

#include <algorithm>

#include "asm-core/macro.hpp"
#include "asm-core/source.hpp"
#include "line_scan.hpp"

namespace asm_core::macro_ {
namespace {

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_name_char(char c) {
  return is_alpha(c) || is_digit(c) || c == '_';
}
// Characters that continue a word for the whole-word tests.
bool is_word_char(char c) {
  return is_name_char(c) || c == '@' || c == '.';
}

// Splits at line feeds, dropping a carriage return before each.
template <typename F>
void for_each_line(std::string_view body, F&& f) {
  std::size_t i = 0;
  while (i < body.size()) {
    std::size_t nl = body.find('\n', i);
    std::string_view line = body.substr(i, nl == std::string_view::npos ? body.size() - i : nl - i);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (f(line)) return;
    if (nl == std::string_view::npos) break;
    i = nl + 1;
  }
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::string out;
  std::size_t i = 0;
  bool any = false;
  while (true) {
    const std::size_t at = text.find(from, i);
    if (at == std::string::npos) break;
    any = true;
    out.append(text, i, at - i);
    out.append(to);
    i = at + from.size();
  }
  if (!any) return;
  out.append(text, i, std::string::npos);
  text = std::move(out);
}

std::string local_name(std::string_view name, std::uint32_t n) {
  return fmt::format("{}{}", name, n);
}

std::string replace_locals(std::string text, const std::vector<std::string>& locals,
                           std::uint32_t n, MacroTable& table) {
  for (const std::string& l : locals) {
    if (l.empty() || !mentions_outside_local(text, l)) continue;
    text = replace_word(text, l, local_name(l, n));
    table.counter_used = true;
  }
  return text;
}

// The \@ escapes: the character after "\@" decides what happens to the
// stack of saved invocation numbers. Returns how many characters after
// the "@" were consumed.
std::size_t invocation_escape(std::string_view text, std::size_t at, std::uint32_t n,
                              MacroTable& table, std::string& out) {
  table.counter_used = true;
  const char c = at < text.size() ? text[at] : '\0';
  switch (c) {
    case '!':
      table.id_stack.push_back(n);
      out += unique_id_text(n);
      return 1;
    case '?':
      if (table.id_stack.empty()) {
        table.id_stack.push_back(n);
      } else {
        table.id_stack.insert(table.id_stack.end() - 1, n);
      }
      out += unique_id_text(n);
      return 1;
    case '@':
      if (!table.id_stack.empty()) {
        out += unique_id_text(table.id_stack.back());
        table.id_stack.pop_back();
      } else {
        out += unique_id_text(n);
      }
      return 1;
    default:
      out += unique_id_text(n);
      return 0;
  }
}

}  // namespace

std::string unique_id_text(std::uint32_t m) {
  return fmt::format("_{:06}", static_cast<std::uint64_t>(m) + 1);
}

std::string replace_word(std::string_view text, std::string_view name,
                         std::string_view replacement) {
  if (name.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t p = text.find(name, i);
    if (p == std::string_view::npos) break;
    out.append(text.substr(i, p - i));
    bool before_ok = true;
    if (p > 0) {
      const char b = text[p - 1];
      if (b == '?') {
        before_ok = !(p >= 2 && text[p - 2] == '\\');
      } else {
        before_ok = !(is_word_char(b) || b == '\\');
      }
    }
    const std::size_t e = p + name.size();
    const bool after_ok = e >= text.size() || !is_word_char(text[e]);
    if (before_ok && after_ok) {
      out.append(replacement);
      i = e;
    } else {
      out.push_back(text[p]);
      i = p + 1;
    }
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

bool mentions_outside_local(std::string_view body, std::string_view name) {
  bool found = false;
  for_each_line(body, [&](std::string_view line) {
    std::string_view t = line;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    std::size_t w = 0;
    while (w < t.size() && t[w] != ' ' && t[w] != '\t') ++w;
    if (lib::iequals(t.substr(0, w), "local")) return false;
    found = replace_word(line, name, "\x01") != line;
    return found;
  });
  return found;
}

std::string_view read_reference_name(std::string_view text, std::size_t& i) {
  if (i < text.size() && text[i] == '{') {
    const std::size_t start = i + 1;
    std::size_t e = start;
    while (e < text.size() && is_name_char(text[e])) ++e;
    i = e;
    if (i < text.size() && text[i] == '}') ++i;
    return text.substr(start, e - start);
  }
  const std::size_t start = i;
  while (i < text.size() && is_name_char(text[i])) ++i;
  return text.substr(start, i - start);
}

bool has_backslash_reference(std::string_view body) {
  bool found = false;
  for_each_line(body, [&](std::string_view line) {
    found = code_part_has(line, [](std::string_view l, std::size_t i) {
      if (l[i] != '\\' || i + 1 >= l.size()) return false;
      const char d = l[i + 1];
      return is_digit(d) || is_alpha(d) || d == '_' || d == '{';
    });
    return found;
  });
  return found;
}

std::string apply_size_placeholder(std::string_view body, std::string_view suffix) {
  std::string out;
  bool any = false;
  std::size_t i = 0;
  for (std::size_t p = 0; p + 5 <= body.size(); ++p) {
    if (body[p] == '.' && lib::iequals(body.substr(p, 5), ".size")) {
      any = true;
      out.append(body.substr(i, p - i));
      if (!suffix.empty()) {
        out.push_back('.');
        out.append(suffix);
      }
      i = p + 5;
      p += 4;
    }
  }
  if (!any) return std::string(body);
  out.append(body.substr(i));
  return out;
}

bool mentions_file_directive(std::string_view body) {
  const std::string lower = lib::to_lower_ascii(body);
  for (std::string_view w : {"incbin", "include", "incdir", "loadsym", "^^filesize"}) {
    if (lower.find(w) != std::string::npos) return true;
  }
  return false;
}

std::string substitute_named(std::string_view body, const std::vector<std::string>& params,
                             const std::vector<std::string>& locals,
                             const std::vector<std::string>& args, std::uint32_t n, bool bare_names,
                             MacroTable& table) {
  const std::string text = replace_locals(std::string(body), locals, n, table);
  std::string out;
  out.reserve(text.size());
  const std::string_view t = text;
  for (std::size_t i = 0; i < t.size();) {
    if (t[i] != '\\') {
      out.push_back(t[i++]);
      continue;
    }
    const std::size_t a = i + 1;
    const char c = a < t.size() ? t[a] : '\0';
    if (c == '@') {
      out += unique_id_text(n);
      table.counter_used = true;
      i = a + 1;
      if (i < t.size() && (t[i] == '!' || t[i] == '?' || t[i] == '@')) ++i;
    } else if (c == '~') {
      out += fmt::format("M{}", n);
      table.counter_used = true;
      i = a + 1;
    } else if (is_alpha(c) || c == '_') {
      std::size_t e = a;
      while (e < t.size() && is_name_char(t[e])) ++e;
      const std::string_view name = t.substr(a, e - a);
      const auto it = std::find(params.begin(), params.end(), name);
      if (it != params.end()) {
        const auto k = static_cast<std::size_t>(it - params.begin());
        if (k < args.size()) out += args[k];
      } else {
        out.push_back('\\');
        out.append(name);
      }
      i = e;
    } else if (c == '\\') {
      out.push_back('\\');
      i = a + 1;
    } else if (c == '(' && a + 1 < t.size() && t[a + 1] == ')') {
      // "\()" separates a reference from the text after it and stands
      // for nothing: \reg\()_save.
      i = a + 2;
    } else {
      out.push_back('\\');
      i = a;
    }
  }
  if (bare_names && !params.empty()) {
    std::vector<std::size_t> order(params.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
      return params[x].size() > params[y].size();
    });
    for (std::size_t k : order) {
      out = replace_word(out, params[k], k < args.size() ? std::string_view(args[k]) : "");
    }
  }
  return out;
}

std::string substitute_classic(std::string_view body, const std::vector<std::string>& params,
                               const std::vector<std::optional<std::string>>& defaults,
                               const std::vector<std::string>& locals,
                               const std::vector<std::string>& args, std::uint32_t n,
                               std::string_view size_suffix, bool question_marks, bool qualified,
                               MacroTable& table, std::uint32_t& running_index, bool bare_names) {
  auto value_of = [&](std::size_t k) -> std::string_view {
    if (k < args.size()) return args[k];
    if (k < defaults.size() && defaults[k]) return *defaults[k];
    return {};
  };
  auto argument = [&](std::size_t one_based) -> std::string_view {
    if (one_based == 0 || one_based > args.size()) return {};
    return args[one_based - 1];
  };

  std::string text(body);
  // 1. Parameters by name.
  for (std::size_t k = 0; k < params.size(); ++k) {
    const std::string& p = params[k];
    if (p.empty()) continue;
    const std::string_view v = value_of(k);
    replace_all(text, "\\{" + p + "}", v);
    if (text.find('&') != std::string::npos) replace_all(text, "&" + p, v);
    if (bare_names) text = replace_word(text, p, v);
  }
  // 2. LOCAL names.
  text = replace_locals(std::move(text), locals, n, table);
  // 3. NARG as a whole word.
  if (text.find("NARG") != std::string::npos || text.find("narg") != std::string::npos) {
    const std::string count = std::to_string(args.size());
    std::string out;
    std::size_t i = 0;
    for (std::size_t p = 0; p + 4 <= text.size(); ++p) {
      if (!lib::iequals(std::string_view(text).substr(p, 4), "narg")) continue;
      const bool before = p == 0 || !is_word_char(text[p - 1]);
      const bool after = p + 4 >= text.size() || !is_word_char(text[p + 4]);
      if (!before || !after) continue;
      out.append(text, i, p - i);
      out += count;
      i = p + 4;
      p += 3;
    }
    if (i > 0) {
      out.append(text, i, std::string::npos);
      text = std::move(out);
    }
  }
  // 4. The escapes.
  const std::string_view t = text;
  std::string out;
  out.reserve(t.size());
  auto cell_argument = [&]() { return argument(running_index == 0 ? 1 : running_index); };
  for (std::size_t i = 0; i < t.size();) {
    const char ch = t[i];
    if (question_marks && ch == '?' && i + 1 < t.size() && is_digit(t[i + 1])) {
      const int d = t[i + 1] - '0';
      if (d == 0) {
        out += unique_id_text(n);
        table.counter_used = true;
      } else {
        out.append(argument(static_cast<std::size_t>(d)));
      }
      i += 2;
      continue;
    }
    if (ch != '\\') {
      out.push_back(ch);
      ++i;
      continue;
    }
    const std::size_t a = i + 1;
    const char c = a < t.size() ? t[a] : '\0';
    if (a >= t.size()) {
      out.push_back('\\');
      i = a;
      continue;
    }
    switch (c) {
      case '!':
        if (qualified) {
          if (!size_suffix.empty()) {
            out.push_back('.');
            out.append(size_suffix);
          }
        } else {
          out += "\\!";
        }
        i = a + 1;
        continue;
      case '#':
        out += std::to_string(args.size());
        i = a + 1;
        continue;
      case '+':
        out.append(cell_argument());
        ++running_index;
        i = a + 1;
        continue;
      case '-':
        if (running_index > 1) --running_index;
        out.append(cell_argument());
        i = a + 1;
        continue;
      case '.':
        out.append(cell_argument());
        i = a + 1;
        continue;
      case '0':
        if (qualified) {
          out.append(argument(10));
        } else if (!size_suffix.empty()) {
          out.append(size_suffix);
        } else {
          for (std::size_t k = 0; k < args.size(); ++k) {
            if (k > 0) out += ", ";
            out += args[k];
          }
        }
        i = a + 1;
        continue;
      case '?': {
        const std::size_t b = a + 1;
        const char d = b < t.size() ? t[b] : '\0';
        if (d == '0') {
          out.push_back('0');
          i = b + 1;
        } else if (is_digit(d)) {
          out += std::to_string(argument(static_cast<std::size_t>(d - '0')).size());
          i = b + 1;
        } else if (qualified) {
          std::size_t e = b;
          const std::string_view name = read_reference_name(t, e);
          if (name.empty()) {
            out += "\\?";
            i = b;
          } else {
            const auto it = std::find(params.begin(), params.end(), name);
            bool given = false;
            if (it != params.end()) {
              const auto k = static_cast<std::size_t>(it - params.begin());
              given = k < args.size() && !args[k].empty();
            }
            out.push_back(given ? '1' : '0');
            i = e;
          }
        } else {
          out += "\\?";
          i = b;
        }
        continue;
      }
      case '@':
        i = a + 1 + invocation_escape(t, a + 1, n, table, out);
        continue;
      case '~':
        out += fmt::format("M{}", n);
        table.counter_used = true;
        i = a + 1;
        continue;
      case '\\':
        out.push_back('\\');
        i = a + 1;
        continue;
      default:
        break;
    }
    if (is_digit(c)) {
      const auto k = static_cast<std::size_t>(c - '0');
      if (k <= args.size()) {
        out.append(args[k - 1]);
      } else if (k <= defaults.size() && defaults[k - 1]) {
        out.append(*defaults[k - 1]);
      }
      i = a + 1;
      continue;
    }
    if (table.letter_arguments && c >= 'a' && c <= 'z') {
      out.append(argument(10 + static_cast<std::size_t>(c - 'a')));
      i = a + 1;
      continue;
    }
    if (is_alpha(c) || c == '_' || c == '{') {
      std::size_t e = a;
      const std::string_view name = read_reference_name(t, e);
      const auto it = name.empty() ? params.end() : std::find(params.begin(), params.end(), name);
      if (it != params.end()) {
        out.append(value_of(static_cast<std::size_t>(it - params.begin())));
      } else {
        out.push_back('\\');
        out.append(name);
      }
      i = e;
      continue;
    }
    out.push_back('\\');
    i = a;
  }
  return out;
}

std::string expand_invocation(MacroTable& table, std::string_view body, std::string_view param,
                              std::string_view value) {
  table.counter_used = false;
  const std::uint32_t n = table.invocation_counter++;
  return substitute_named(body, {std::string(param)}, {}, {std::string(value)}, n,
                          table.alt_macro_mode, table);
}

std::optional<std::string> expand_invocation_strict(MacroTable& table, std::string_view body,
                                                    std::string_view param,
                                                    std::string_view value) {
  const std::uint32_t n = table.invocation_counter;
  const std::vector<std::string> params{std::string(param)};
  const std::vector<std::string> args{std::string(value)};
  MacroTable off_state;
  off_state.id_stack = table.id_stack;
  off_state.counter_used = false;
  MacroTable on_state;
  on_state.id_stack = table.id_stack;
  on_state.counter_used = false;
  std::string off = substitute_named(body, params, {}, args, n, false, off_state);
  std::string on = substitute_named(body, params, {}, args, n, true, on_state);
  if (off != on || off_state.counter_used != on_state.counter_used ||
      off_state.id_stack != on_state.id_stack)
    return std::nullopt;
  table.id_stack = std::move(off_state.id_stack);
  table.counter_used = off_state.counter_used;
  ++table.invocation_counter;
  return off;
}

}  // namespace asm_core::macro_
