// Pragmas. `once`, push_macro/pop_macro and the diagnostic pragmas act here;
// pack, regcall and the calling-convention pragmas leave the preprocessor as
// lines headed by reserved keywords that the parser consumes; every other
// pragma is dropped.
#include <fmt/format.h>

#include "fs/file_system.hpp"
#include "internal.hpp"

namespace cc_core::pp {

namespace {

std::string trim(std::string_view s) {
  auto b = s.find_first_not_of(" \t\n\r\f\v");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\n\r\f\v");
  return std::string(s.substr(b, e - b + 1));
}

std::string strip_quotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return std::string(s);
}

std::optional<std::uint32_t> pack_value(std::string_view piece) {
  if (!piece.empty() && piece[0] == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  if (v == 1 || v == 2 || v == 4 || v == 8 || v == 16) return static_cast<std::uint32_t>(v);
  return std::nullopt;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

void pack_pragma(PpState& s, const std::vector<PpToken>& t, std::string_view file,
                 std::uint32_t line) {
  if (t.size() < 2 || !detail::is_punct(t[1], "(") || !detail::is_punct(t.back(), ")")) {
    detail::warning(s, file, line, 0,
                    "#pragma pack: missing '(' after '#pragma pack' - ignored");
    return;
  }
  std::string inner;
  for (std::size_t i = 2; i + 1 < t.size(); ++i) inner += t[i].text;
  inner = trim(inner);
  std::vector<std::string> pieces;
  std::size_t from = 0;
  while (from <= inner.size()) {
    auto comma = inner.find(',', from);
    std::string piece =
        trim(std::string_view(inner).substr(from, comma == std::string::npos ? std::string::npos
                                                                             : comma - from));
    if (!piece.empty()) pieces.push_back(piece);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  auto bad = [&](const std::string& piece) {
    detail::error(s, file, line, 0,
                  fmt::format("#pragma pack: {} is not a power of two (1, 2, 4, 8, 16)", piece));
  };
  if (pieces.empty()) {
    s.pack.reset();
  } else if (pieces[0] == "pop") {
    if (s.pack_stack.empty()) {
      s.pack.reset();
    } else {
      s.pack = s.pack_stack.back();
      s.pack_stack.pop_back();
    }
  } else if (pieces[0] == "push") {
    s.pack_stack.push_back(s.pack);
    const std::string* value = nullptr;
    if (pieces.size() >= 3) value = &pieces[2];
    else if (pieces.size() == 2 && all_digits(pieces[1])) value = &pieces[1];
    if (value) {
      if (auto v = pack_value(*value)) s.pack = *v;
      else bad(*value);
    }
  } else {
    if (auto v = pack_value(pieces[0])) {
      s.pack = *v;
    } else {
      bad(pieces[0]);
      s.pack.reset();
    }
  }
}

std::string joined_words(const std::vector<PpToken>& t, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (!out.empty()) out += ' ';
    out += t[i].text;
  }
  return out;
}

const PpToken* first_string(const std::vector<PpToken>& t) {
  for (const auto& x : t)
    if (x.kind == PpTokenKind::StringLiteral) return &x;
  return nullptr;
}

}  // namespace

void push_diagnostic_state(DiagnosticSink& sink) {
  if (sink.pragma_stack.empty()) sink.pragma_stack.emplace_back();
  else sink.pragma_stack.push_back(sink.pragma_stack.back());
}

void set_diagnostic_level(DiagnosticSink& sink, std::string_view category, std::uint8_t level) {
  if (sink.pragma_stack.empty()) sink.pragma_stack.emplace_back();
  sink.pragma_stack.back().insert_or_assign(std::string(category),
                                            static_cast<CategoryLevel>(level));
}

void apply_diagnostic_pragma(DiagnosticSink& sink, const std::vector<std::string_view>& words) {
  if (words.empty()) return;
  std::string_view w = words[0];
  if (w == "push") return push_diagnostic_state(sink);
  if (w == "pop") {
    if (!sink.pragma_stack.empty()) sink.pragma_stack.pop_back();
    return;
  }
  std::uint8_t level = w == "ignored" ? 1 : w == "warning" ? 2 : w == "error" ? 3 : 0;
  if (level == 0) return;
  std::string option = words.size() > 1 ? strip_quotes(words[1]) : std::string();
  if (option.rfind("-W", 0) == 0) option.erase(0, 2);
  if (option.empty()) return;
  set_diagnostic_level(sink, option, level);
}

std::optional<std::string> handle_pragma(PpState& s, const std::vector<PpToken>& t,
                                         std::string_view file, std::uint32_t line) {
  if (t.empty()) return std::nullopt;
  const std::string_view word = t[0].text;
  auto diagnostic = [&](std::size_t from) {
    std::vector<std::string_view> words;
    for (std::size_t i = from; i < t.size(); ++i) words.push_back(t[i].text);
    apply_diagnostic_pragma(*s.sink, words);
  };
  if (word == "once") {
    if (auto c = s.fs->canonicalize(std::string(file)); c.ok()) s.once_files.insert(c.value());
    return std::nullopt;
  }
  if (word == "GCC" || word == "clang") {
    if (t.size() > 1 && t[1].text == "diagnostic") diagnostic(2);
    return std::nullopt;
  }
  if (word == "diagnostic") {
    diagnostic(1);
    return std::nullopt;
  }
  if (word == "pack") {
    pack_pragma(s, t, file, line);
    return fmt::format("__pragma_pack {};\n", s.pack.value_or(0));
  }
  if (word == "regcall") {
    if (t.size() >= 4 && detail::is_punct(t[1], "(") && detail::is_punct(t.back(), ")"))
      return fmt::format("__pragma_regcall {};\n", joined_words(t, 2, t.size() - 1));
    return std::nullopt;
  }
  if (word == "push_macro" || word == "pop_macro") {
    const PpToken* str = first_string(t);
    if (!str) return std::nullopt;
    std::string name = strip_quotes(str->text);
    if (word == "push_macro") {
      auto it = s.macros.find(std::string_view(name));
      std::optional<MacroDef> saved;
      if (it != s.macros.end()) saved = it->second;
      s.pushed_macros[name].push_back(std::move(saved));
    } else {
      auto it = s.pushed_macros.find(name);
      if (it == s.pushed_macros.end() || it->second.empty()) return std::nullopt;
      std::optional<MacroDef> saved = std::move(it->second.back());
      it->second.pop_back();
      if (saved) s.macros.insert_or_assign(name, std::move(*saved));
      else s.macros.erase(std::string_view(name));
    }
    return std::nullopt;
  }
  if (word == "default_calling_convention" || word == "calling_convention")
    return fmt::format("__pragma_default_calling_convention {};\n", joined_words(t, 1, t.size()));
  return std::nullopt;
}

PragmaOperator handle_pragma_operator(PpState& s, const std::vector<PpToken>& t, std::size_t index,
                                      std::string_view file, std::uint32_t line) {
  PragmaOperator r;
  std::size_t i = index + 1;
  while (i < t.size() && t[i].kind == PpTokenKind::Space) ++i;
  if (i >= t.size() || !detail::is_punct(t[i], "(")) {
    detail::error(s, file, line, 0, "_Pragma takes a parenthesized string literal: expected '('");
    r.next = index + 1;
    return r;
  }
  ++i;
  while (i < t.size() && t[i].kind == PpTokenKind::Space) ++i;
  std::size_t start = i;
  int depth = 0;
  std::size_t close = t.size();
  for (std::size_t k = i; k < t.size(); ++k) {
    if (detail::is_punct(t[k], "(")) {
      ++depth;
    } else if (detail::is_punct(t[k], ")")) {
      if (depth == 0) {
        close = k;
        break;
      }
      --depth;
    }
  }
  if (close == t.size()) {
    detail::error(s, file, line, 0, "_Pragma: unterminated operator, expected ')'");
    r.next = t.size();
    return r;
  }
  r.next = close + 1;
  std::vector<PpToken> inner(t.begin() + static_cast<std::ptrdiff_t>(start),
                             t.begin() + static_cast<std::ptrdiff_t>(close));
  auto expanded = expand_macros(s, inner, {}, 0);
  const PpToken* str = nullptr;
  int significant = 0;
  for (const auto& x : expanded)
    if (is_significant(x)) {
      ++significant;
      str = &x;
    }
  if (significant != 1 || str->kind != PpTokenKind::StringLiteral || str->text.empty() ||
      str->text[0] != '"') {
    detail::error(s, file, line, 0, "_Pragma takes a single string literal argument");
    return r;
  }
  std::string_view body = str->text;
  if (body.size() >= 2 && body.front() == '"' && body.back() == '"')
    body = body.substr(1, body.size() - 2);
  std::string destr;
  for (std::size_t k = 0; k < body.size(); ++k) {
    if (body[k] == '\\' && k + 1 < body.size() && (body[k + 1] == '"' || body[k + 1] == '\\')) {
      destr += body[k + 1];
      ++k;
    } else {
      destr += body[k];
    }
  }
  auto scanned = s.scan_kept(destr);
  std::vector<PpToken> sig;
  for (auto& x : scanned)
    if (is_significant(x)) sig.push_back(std::move(x));
  if (sig.empty() || sig[0].kind != PpTokenKind::Identifier) return r;
  if (auto text = handle_pragma(s, sig, file, line)) r.text = std::move(*text);
  return r;
}

}  // namespace cc_core::pp
