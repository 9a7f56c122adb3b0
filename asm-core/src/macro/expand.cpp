// Macro invocation expansion: one call (name, arguments, size suffix) to
// assembly text, and the built-in make_com macro.
//
// Classic macros are expanded line by line, and a substituted line that is
// itself a call of another macro is expanded in place, recursively, within
// fixed limits of depth, count and text size; a limit reached sets
// `limit_hit` and the caller refuses the whole expansion. Qualified and
// Named bodies are substituted whole, and inner calls are left to the
// parser and the passes.
#include <fmt/format.h>

#include <cctype>

#include "asm-core/macro.hpp"
#include "asm-core/parser.hpp"
#include "asm-core/source.hpp"
#include "line_scan.hpp"

namespace asm_core::macro_ {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::uint8_t> known_byte(std::uint8_t b) {
  if (b == 0xAA) return {0xAA, 0xAA};
  if (b == 0xAB) return {0xAB, 0x00};
  return {b};
}

// Whether a line enables the ?n references: a "?" and a digit outside
// quotes, before any comment, not right after a backslash.
bool question_mark_line(std::string_view line) {
  return code_part_has(line, [](std::string_view l, std::size_t i) {
    return l[i] == '?' && i + 1 < l.size() && l[i + 1] >= '0' && l[i + 1] <= '9' &&
           !(i > 0 && l[i - 1] == '\\');
  });
}

bool mentions_exit(std::string_view body) {
  const std::string lower = lib::to_lower_ascii(body);
  for (std::string_view w : {"mexit", "exitm"}) {
    for (std::size_t at = lower.find(w); at != std::string::npos; at = lower.find(w, at + 1)) {
      const bool before = at == 0 || !(std::isalnum(static_cast<unsigned char>(lower[at - 1])) ||
                                       lower[at - 1] == '_' || lower[at - 1] == '\\');
      const std::size_t e = at + w.size();
      const bool after = e >= lower.size() ||
                         !(std::isalnum(static_cast<unsigned char>(lower[e])) || lower[e] == '_');
      if (before && after) return true;
    }
  }
  return false;
}

struct InnerCall {
  std::string name;
  std::vector<std::string> args;
};

std::optional<InnerCall> inner_call(const MacroTable& table, std::string_view line,
                                    const AsmMacro& outer) {
  const std::string_view t = trim(line);
  if (t.empty() || t.front() == '*' || t.front() == ';') return std::nullopt;
  if (t.find(':') != std::string_view::npos || t.find('=') != std::string_view::npos)
    return std::nullopt;
  std::size_t w = 0;
  while (w < t.size() && !is_space(t[w]) && t[w] != ',') ++w;
  const std::string_view word = t.substr(0, w);
  if (word.empty() || !table.is_macro_name(word)) return std::nullopt;
  if (table.inline_allow_list && !table.inline_allow_list->contains(lib::to_upper_ascii(word)))
    return std::nullopt;
  if (const AsmMacro* m = table.get(word)) {
    if (m->defined_in != outer.defined_in && mentions_file_directive(m->body)) return std::nullopt;
    // Spliced into the caller's text, an inner MEXIT would end the caller
    // too: such a macro runs as a call of its own.
    if (mentions_exit(m->body)) return std::nullopt;
  }
  InnerCall call;
  call.name = std::string(word);
  const std::string_view rest = trim(t.substr(w));
  if (!rest.empty()) {
    std::size_t i = 0;
    while (true) {
      const std::size_t comma = rest.find(',', i);
      call.args.emplace_back(
          trim(rest.substr(i, comma == std::string_view::npos ? rest.size() - i : comma - i)));
      if (comma == std::string_view::npos) break;
      i = comma + 1;
    }
  }
  return call;
}

std::string expand_classic_lines(MacroTable& table, const AsmMacro& m, std::string_view body,
                                 const std::vector<std::string>& args, std::uint32_t n,
                                 std::string_view suffix) {
  const bool crlf = body.find("\r\n") != std::string_view::npos;
  const std::string_view terminator = crlf ? "\r\n" : "\n";
  const bool bare = !has_backslash_reference(body);
  std::uint32_t running = 1;
  std::string out;
  std::size_t i = 0;
  while (i < body.size()) {
    const std::size_t nl = body.find('\n', i);
    std::string_view line = body.substr(i, nl == std::string_view::npos ? body.size() - i : nl - i);
    i = nl == std::string_view::npos ? body.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (table.limit_hit || out.size() > kExpansionTextLimit) {
      table.limit_hit = true;
      break;
    }
    const bool qm = question_mark_line(line);
    const std::string sub = substitute_classic(line, m.params, m.defaults, m.locals, args, n,
                                               suffix, qm, false, table, running, bare);
    std::optional<std::string> inner;
    if (auto call = inner_call(table, sub, m)) {
      if (table.expansion_depth <= kInnerDepthLimit &&
          table.nested_expansions < kInnerExpansionLimit) {
        ++table.nested_expansions;
        ++table.expansion_depth;
        inner = expand_text(table, call->name, call->args, "");
        --table.expansion_depth;
      } else {
        table.limit_hit = true;
      }
    }
    if (inner) {
      if (inner->size() + out.size() > kExpansionTextLimit) {
        table.limit_hit = true;
        break;
      }
      out += *inner;
      if (inner->empty() || inner->back() != '\n') out += terminator;
    } else {
      out += sub;
      out += terminator;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> make_com(std::string_view pattern, std::string_view command,
                                    std::uint32_t n) {
  const std::string_view p = trim(pattern);
  if (p.empty() || (p.front() != '$' && p.front() != '%')) return std::nullopt;
  std::vector<std::vector<std::uint8_t>> codes;
  const std::string_view digits = p.substr(1);
  if (p.front() == '$') {
    if (digits.size() < 2) return std::nullopt;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
      const char a = digits[i], b = digits[i + 1];
      const int ha = hex_value(a), hb = hex_value(b);
      if (a == '?' && b == '?') {
        codes.push_back({0xAA});
      } else if (ha >= 0 && hb >= 0) {
        codes.push_back(known_byte(static_cast<std::uint8_t>(ha * 16 + hb)));
      } else if (a == '?' && hb >= 0) {
        codes.push_back({0xAB, 0x0F, static_cast<std::uint8_t>(hb)});
      } else if (ha >= 0 && b == '?') {
        codes.push_back({0xAB, 0xF0, static_cast<std::uint8_t>(ha << 4)});
      } else {
        return std::nullopt;
      }
    }
  } else {
    if (digits.size() < 8) return std::nullopt;
    for (std::size_t i = 0; i + 8 <= digits.size(); i += 8) {
      std::uint8_t mask = 0, value = 0;
      int wild = 0;
      for (std::size_t k = 0; k < 8; ++k) {
        const char c = digits[i + k];
        const auto bit = static_cast<std::uint8_t>(0x80 >> k);
        if (c == '?') {
          ++wild;
        } else if (c == '0' || c == '1') {
          mask |= bit;
          if (c == '1') value |= bit;
        } else {
          return std::nullopt;
        }
      }
      if (wild == 8) {
        codes.push_back({0xAA});
      } else if (wild == 0) {
        codes.push_back(known_byte(value));
      } else {
        codes.push_back({0xAB, mask, value});
      }
    }
  }
  if (codes.empty()) return std::nullopt;
  const std::uint8_t first = codes.front().front();
  std::vector<std::uint8_t> list;
  const bool all = first == 0xAA || first == 0xAB;
  for (std::size_t k = all ? 0 : 1; k < codes.size(); ++k)
    list.insert(list.end(), codes[k].begin(), codes[k].end());
  std::string out;
  out += fmt::format(" DC.W .L_end_{}-*\n", n);
  out += fmt::format(" DC.B ${:02X}\n", first);
  out += fmt::format(" DC.B (.L_com_{}-*)-1\n", n);
  if (!list.empty()) {
    out += " DC.B ";
    for (std::size_t k = 0; k < list.size(); ++k) {
      if (k > 0) out += ',';
      out += fmt::format("${:02X}", list[k]);
    }
    out += '\n';
  }
  out += fmt::format(".L_com_{}:\n", n);
  out += fmt::format(" DC.B {},0\n", command);
  out += " EVEN\n";
  out += fmt::format(".L_end_{}:\n", n);
  return out;
}

bool make_com_prefers_builtin(std::string_view body) {
  // Block comments become blanks; quoted text is kept.
  std::string clean;
  clean.reserve(body.size());
  char quote = 0;
  bool in_block = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (in_block) {
      if (c == '*' && i + 1 < body.size() && body[i + 1] == '/') {
        clean.push_back(' ');
        in_block = false;
        ++i;
      } else {
        clean.push_back(c == '\n' ? '\n' : ' ');
      }
      continue;
    }
    if (quote != 0) {
      clean.push_back(c);
      if (c == quote || c == '\n') quote = 0;
      continue;
    }
    if (c == '/' && i + 1 < body.size() && body[i + 1] == '*') {
      clean.push_back(' ');
      in_block = true;
      ++i;
      continue;
    }
    if (c == '\'' || c == '"') quote = c;
    clean.push_back(c);
  }
  std::size_t i = 0;
  while (i < clean.size()) {
    const std::size_t nl = clean.find('\n', i);
    std::string_view line(clean.data() + i, (nl == std::string::npos ? clean.size() : nl) - i);
    i = nl == std::string::npos ? clean.size() : nl + 1;
    while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
    if (line.empty() || line.front() == '#' || line.front() == '*' || line.front() == ';' ||
        line.front() == '|' || line.starts_with("//"))
      continue;
    std::string rest;
    char q = 0;
    for (std::size_t k = 0; k < line.size(); ++k) {
      const char c = line[k];
      if (q != 0) {
        rest.push_back(' ');
        if (c == q) q = 0;
        continue;
      }
      if (c == '\'' || c == '"') {
        q = c;
        rest.push_back('_');
        continue;
      }
      if (c == '#' || c == ';' || c == '|' ||
          (c == '/' && k + 1 < line.size() && line[k + 1] == '/'))
        break;
      rest.push_back(c);
    }
    std::vector<std::string_view> words;
    std::string_view r = rest;
    while (true) {
      while (!r.empty() && is_space(r.front())) r.remove_prefix(1);
      if (r.empty()) break;
      std::size_t w = 0;
      while (w < r.size() && !is_space(r[w])) ++w;
      words.push_back(r.substr(0, w));
      r.remove_prefix(w);
    }
    if (words.empty() || words[0].front() == '*') continue;
    auto strip_colons = [](std::string_view w) {
      while (!w.empty() && w.back() == ':') w.remove_suffix(1);
      return w;
    };
    const std::string_view w0 = strip_colons(words[0]);
    if (lib::iequals(w0, "setstr") && w0.size() == words[0].size() && words.size() >= 2)
      return true;
    if (words.size() >= 2 && words[1].front() != '*' && lib::iequals(words[1], "setstr") &&
        words.size() >= 3) {
      std::string first;
      for (char c : words[0])
        if (c != ':') first.push_back(c);
      const std::size_t dot = first.find('.');
      const std::string head = lib::to_upper_ascii(std::string_view(first).substr(0, dot));
      if (!parser::is_mnemonic_name(head) && !parser::is_directive_name(head)) return true;
    }
  }
  return false;
}

std::optional<std::string> expand_text(MacroTable& table, std::string_view name,
                                       const std::vector<std::string>& args,
                                       std::string_view size_suffix) {
  if (table.expansion_depth == 0) {
    table.counter_used = false;
    table.nested_expansions = 0;
    table.limit_hit = false;
  }
  const AsmMacro* found = table.resolve(name);
  if (name.size() == 8 && lib::iequals(name, "make_com") && args.size() >= 2 &&
      (found == nullptr || make_com_prefers_builtin(found->body))) {
    std::string command;
    for (std::size_t k = 1; k < args.size(); ++k) {
      if (k > 1) command += ',';
      command += args[k];
    }
    if (auto text = make_com(args[0], command, table.invocation_counter)) {
      table.counter_used = true;
      ++table.invocation_counter;
      return text;
    }
  }
  if (found == nullptr) return std::nullopt;
  const AsmMacro m = *found;
  std::vector<std::string> given = args;
  if (m.style == MacroStyle::Named) {
    for (std::size_t k = given.size(); k < m.params.size(); ++k) {
      given.push_back(k < m.defaults.size() && m.defaults[k] ? *m.defaults[k] : std::string());
    }
  }
  const std::uint32_t n = table.invocation_counter++;
  const std::string body = apply_size_placeholder(m.body, size_suffix);
  switch (m.style) {
    case MacroStyle::Named:
      return substitute_named(body, m.params, m.locals, given, n, table.alt_macro_mode, table);
    case MacroStyle::Qualified: {
      std::uint32_t running = 1;
      return substitute_classic(body, m.params, m.defaults, m.locals, given, n, size_suffix, true,
                                true, table, running, !has_backslash_reference(body));
    }
    case MacroStyle::Classic:
    default:
      return expand_classic_lines(table, m, body, given, n, size_suffix);
  }
}

}  // namespace asm_core::macro_
