// The directive loop over one file's preprocessing tokens. Directive lines
// and skipped groups leave no text; every output line is attributed to the
// file line it came from in the run's line map, and with line markers on
// the loop resynchronises the reader's line count with blank lines or a
// marker, so `-E` text compiles again with the true positions.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

#include "internal.hpp"

namespace cc_core::pp {

namespace {

using detail::is_punct;

bool is_conditional(std::string_view n) {
  return n == "if" || n == "ifdef" || n == "ifndef" || n == "elif" || n == "else" ||
         n == "endif";
}

std::string join_trimmed(const std::vector<PpToken>& toks) {
  std::string s;
  for (const auto& t : toks) s += t.text;
  auto b = s.find_first_not_of(" \t\n\r\f\v");
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t\n\r\f\v");
  return s.substr(b, e - b + 1);
}

// What a token is written right after: the last byte, and the last token
// when it ends there (empty when unknown), and whether that token is a '.'
// right after another '.'.
struct WrittenBefore {
  char last = 0;
  std::string_view token;
  bool two_dots = false;
};
WrittenBefore written_before(const PpOutput& out) {
  return {out.back(), out.last_token(), out.last_two_dots()};
}

// Whether a token written right after `before` would be read back as part
// of a longer token: two tokens that were separate stay separate in the
// text (`-` and `-` from `-EMPTY-`, a name after an expansion, `f` after
// the number `1.`, `%:` after `%:`, a third '.' after two).
//
// A byte that no token continues or is continued from (brackets, ';', ',',
// '?', '~') is a token of its own on either side, so the scan is needed
// only when neither side is one.
constexpr std::array<bool, 256> kStandsAlone = [] {
  std::array<bool, 256> a{};
  for (unsigned char c : std::string_view("()[]{};,?~")) a[c] = true;
  return a;
}();
//
// The last byte alone decides for most pairs; a token of more bytes before
// is looked at whole only when that byte does not join on.
bool would_paste(const WrittenBefore& before, const PpToken& t) {
  const char c = before.last;
  if (c == 0 || t.text.empty() || !is_significant(t)) return false;
  if (c == ' ' || c == '\t' || c == '\n' || c == '"' || c == '\'') return false;
  if (kStandsAlone[static_cast<unsigned char>(c)] ||
      kStandsAlone[static_cast<unsigned char>(t.text[0])])
    return false;
  // A '/' before '*' or '/' would open a comment, which no token scan sees.
  if (c == '/' && (t.text[0] == '*' || t.text[0] == '/')) return true;
  std::string joined(1, c);
  joined += t.text;
  if (first_pp_token_size(joined) != 1) return true;
  if (t.text == "." && before.two_dots) return true;
  if (before.token.size() < 2) return false;
  // A literal is taken whole (a prefix before it joins only when it ends);
  // of any other token the first bytes decide.
  const bool literal = t.text[0] == '"' || t.text[0] == '\'';
  joined.assign(before.token);
  joined += literal ? t.text : t.text.substr(0, 8);
  return first_pp_token_size(joined) > before.token.size();
}

// Appends `t` to the text `out` of tokens, whose last token is `last`.
void append_separate(std::string& out, const PpOutput& written, std::string_view& last,
                     const PpToken& t) {
  WrittenBefore before = written_before(written);
  if (!out.empty())
    before = {out.back(), last,
              t.text == "." && last == "." && out.size() >= 2 && out[out.size() - 2] == '.'};
  if (would_paste(before, t)) out += ' ';
  out += t.text;
  last = is_significant(t) ? t.text : std::string_view{};
}

// Whether a token's text holds the name of the pragma operator.
bool mentions_pragma_operator(const PpToken& t) {
  return t.text.size() >= 7 && t.text.find("_Pragma") != std::string_view::npos;
}

// #line and line markers read back: the number and an optional file name.
// A marker (`# 0 "x.c" 1 3` as -E writes it) takes line 0 and trailing flags
// and expands nothing; #line expands its operand and wants 1 or more.
void line_directive(PpState& s, const std::vector<PpToken>& operand, std::string_view file,
                    std::uint32_t line, bool marker) {
  std::vector<PpToken> toks = marker ? operand : expand_macros(s, operand, {}, 0);
  std::string text = tokens_text(toks);
  auto b = text.find_first_not_of(" \t\n\f\r");
  std::string word;
  if (b != std::string::npos) {
    auto e = text.find_first_of(" \t\n\f\r", b);
    word = text.substr(b, e == std::string::npos ? std::string::npos : e - b);
  }
  bool ok = false;
  std::uint64_t value = 0;
  {
    std::string_view w = word;
    if (!w.empty() && w[0] == '+') w.remove_prefix(1);
    ok = !w.empty();
    for (char c : w) {
      if (c < '0' || c > '9') {
        ok = false;
        break;
      }
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > 0xFFFFFFFFull) {
        ok = false;
        break;
      }
    }
    if (ok && (value < (marker ? 0u : 1u) || value > 2147483647)) ok = false;
  }
  if (ok)
    s.line_override = static_cast<std::uint32_t>(value);
  else
    detail::error(s, file, line, 0,
                  fmt::format("#line: '{}' is not a line number in 1..=2147483647", word));
  for (const auto& t : toks) {
    if (t.kind != PpTokenKind::StringLiteral) continue;
    if (t.text.size() >= 2 && t.text.front() == '"' && t.text.back() == '"')
      s.file_override = unescape_file_name(std::string_view(t.text).substr(1, t.text.size() - 2));
    break;
  }
}

// Rebuilds an expansion's text, running the _Pragma operators it produced.
std::string run_pragma_operators(PpState& s, const std::string& text, std::string_view file,
                                 std::uint32_t line) {
  auto scanned = s.scan_kept(text);
  std::string out;
  for (std::size_t i = 0; i < scanned.size(); ++i) {
    const auto& t = scanned[i];
    if (t.kind == PpTokenKind::Identifier && t.text == "_Pragma") {
      auto r = handle_pragma_operator(s, scanned, i, file, line);
      out += r.text;
      i = r.next - 1;
      continue;
    }
    out += t.text;
  }
  return out;
}

}  // namespace

void define_macro(PpState& s, const std::vector<PpToken>& op, std::string_view file,
                  std::uint32_t line) {
  std::size_t i = 0;
  while (i < op.size() && op[i].kind == PpTokenKind::Space) ++i;
  if (i >= op.size() || op[i].kind != PpTokenKind::Identifier) {
    detail::error(s, file, line, 0, "#define: missing macro name");
    return;
  }
  std::string name(op[i].text);
  ++i;
  MacroDef def;
  std::size_t body_start;
  if (i < op.size() && is_punct(op[i], "(")) {
    def.params.emplace();
    ++i;
    auto skip = [&] {
      while (i < op.size() && op[i].kind == PpTokenKind::Space) ++i;
    };
    bool after_ellipsis = false;
    for (;;) {
      skip();
      if (i >= op.size()) break;
      const PpToken& t = op[i];
      if (is_punct(t, "...")) {
        def.variadic = true;
        ++i;
        after_ellipsis = true;
        break;
      }
      if (t.kind == PpTokenKind::Identifier) {
        std::size_t j = i + 1;
        while (j < op.size() && op[j].kind == PpTokenKind::Space) ++j;
        if (j < op.size() && is_punct(op[j], "...")) {
          def.variadic_name = t.text;
          def.variadic = true;
          i = j + 1;
          after_ellipsis = true;
          break;
        }
        def.params->emplace_back(t.text);
        i = j;
        if (i < op.size() && is_punct(op[i], ",")) {
          ++i;
          continue;
        }
        if (i < op.size() && is_punct(op[i], ")")) {
          ++i;
          break;
        }
        continue;
      }
      if (is_punct(t, ")")) {
        ++i;
        break;
      }
      ++i;  // anything else in item position is skipped
    }
    if (after_ellipsis) {
      std::size_t j = i;
      while (j < op.size() && op[j].kind == PpTokenKind::Space) ++j;
      if (j < op.size() && is_punct(op[j], ")")) i = j + 1;
    }
    body_start = i;
  } else {
    body_start = i;
  }
  // The blank between the name or the parameter list and the replacement
  // list is not part of it (a stringized argument holding an expansion
  // would gain it otherwise).
  if (body_start < op.size() && op[body_start].kind == PpTokenKind::Space) ++body_start;
  std::size_t body_end = op.size();
  while (body_end > body_start && op[body_end - 1].kind == PpTokenKind::Space) --body_end;
  if (body_start < body_end)
    def.body.assign(op.begin() + static_cast<std::ptrdiff_t>(body_start),
                    op.begin() + static_cast<std::ptrdiff_t>(body_end));
  if (detail::verbose(s)) {
    std::string body = tokens_text(def.body);
    detail::trace(s, file, line, "pp:define",
                  def.params ? fmt::format("{}(...) = {}", name, body)
                             : fmt::format("{} = {}", name, body));
  }
  s.macros.insert_or_assign(std::move(name), std::move(def));
}

void process_directives(PpState& s, const std::vector<PpToken>& tokens, std::string_view file,
                        std::uint32_t depth) {
  const std::size_t start_depth = s.cond_stack.size();
  DirectiveCursor at{std::string(file)};
  run_directive_loop(s, tokens, at, depth);
  end_of_file_check(s, start_depth, file);
}

namespace {

void bump(std::uint32_t& c, std::uint64_t n) {
  std::uint64_t v = static_cast<std::uint64_t>(c) + n;
  c = v > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                    : static_cast<std::uint32_t>(v);
}

std::uint32_t newlines_in(std::string_view text) {
  std::uint32_t lines = 0;
  for (char c : text)
    if (c == '\n') ++lines;
  return lines;
}

// One directive line, read off the tokens: its name (empty for a line
// marker) and its operand.
struct DirectiveLine {
  std::string_view name;
  bool is_marker = false;
  std::vector<PpToken> operand;
  std::uint32_t line = 0;
};

// The loop over one part's tokens, with the output's line bookkeeping.
struct DirectiveLoop {
  DirectiveLoop(PpState& state, const std::vector<PpToken>& toks, DirectiveCursor& cursor,
                std::uint32_t include_depth)
      : s(state),
        tokens(toks),
        at(cursor),
        depth(include_depth),
        file(cursor.file),
        counter(cursor.line),
        at_line_start(cursor.at_line_start),
        fid(state.file_id(cursor.file)),
        markers(state.line_markers),
        n(toks.size()) {}

  PpState& s;
  const std::vector<PpToken>& tokens;
  DirectiveCursor& at;
  std::uint32_t depth;
  std::string& file;        // the loop's file name; #line may change it
  std::uint32_t& counter;   // line of the token being read
  bool& at_line_start;
  std::uint32_t reader_line = 1;  // with markers: the line a reader of the output is on
  std::uint32_t fid;
  bool after_expansion = false;  // the last text out came from an expansion
  const bool markers;
  // Only a directive changes the conditional stack (an included file's
  // stray #endif may pop one of this file's groups), so the state is read
  // again after each directive line and not on every token.
  bool active = false;
  std::size_t n;
  std::size_t i = 0;

  void run();

  // Before content goes out on a fresh output line: attribute the line and,
  // with markers, bring the reader's count to the true line.
  void start_line() {
    if (markers && reader_line != counter) {
      if (reader_line != 0 && counter > reader_line && counter - reader_line <= 8) {
        for (; reader_line < counter; ++reader_line) detail::emit_newline(s, fid, reader_line + 1);
      } else {
        detail::emit(s, fmt::format("# {} \"{}\"\n", counter, escape_file_name(file)), fid,
                     counter);
        reader_line = counter;
      }
    }
    detail::claim_line(s, fid, counter);
  }
  // Most content goes on a line already started: that test stays inline.
  void begin_content() {
    if (detail::at_output_line_start(s))
      start_line();
    else if (detail::blank_line_open(s))
      detail::claim_line(s, fid, counter);
  }
  // An invocation may read on past the part's end: the rest of the file
  // joins the tokens first.
  void complete() {
    if (!at.complete) return;
    at.complete();
    at.complete = nullptr;
    n = tokens.size();
  }
  // Newlines among the tokens from the cursor up to `end`.
  std::uint32_t newlines_up_to(std::size_t end) const {
    std::uint32_t lines = 0;
    for (std::size_t k = i; k < end && k < n; ++k)
      if (tokens[k].kind == PpTokenKind::Newline) ++lines;
    return lines;
  }

  bool read_directive(DirectiveLine& d);
  void run_directive(const DirectiveLine& d);
  void run_active(const DirectiveLine& d);
  void include(const DirectiveLine& d);
  void pragma(const DirectiveLine& d);
  void blank();
  void newline();
  bool special_name(const PpToken& t);
  void pragma_operator();
  void expand_invocation();
  void write_expansion(const std::vector<PpToken>& expansion, std::uint32_t& text_lines);
  void plain_token(const PpToken& t);
};

// At a '#' that starts a line: reads the directive line and moves past it.
// False for a null directive, which is gone then.
bool DirectiveLoop::read_directive(DirectiveLine& d) {
  d.line = counter;
  std::size_t j = i + 1;
  while (j < n && tokens[j].kind == PpTokenKind::Space) ++j;
  const bool is_name = j < n && tokens[j].kind == PpTokenKind::Identifier;
  d.is_marker = j < n && tokens[j].kind == PpTokenKind::Number;
  if (!is_name && !d.is_marker) {
    // A null directive: the '#', the blanks and the next token go.
    if (j < n && tokens[j].kind == PpTokenKind::Newline) {
      bump(counter, 1);
      ++j;
    } else if (j < n && tokens[j].kind != PpTokenKind::End) {
      ++j;
    }
    i = j;
    at_line_start = true;
    return false;
  }
  d.name = is_name ? std::string_view(tokens[j].text) : std::string_view();
  std::size_t k = is_name ? j + 1 : j;
  while (k < n && tokens[k].kind != PpTokenKind::Newline && tokens[k].kind != PpTokenKind::End)
    d.operand.push_back(tokens[k++]);
  if (k < n && tokens[k].kind == PpTokenKind::Newline) {
    ++k;
    bump(counter, 1);
  }
  i = k;
  at_line_start = true;
  return true;
}

void DirectiveLoop::include(const DirectiveLine& d) {
  const std::size_t before = s.out.size();
  s.wrote_return_marker = false;
  resolve_include(s, d.operand, file, d.line, depth, d.name == "include_next");
  // A closing marker names the line after the directive; text that came
  // without one (a built-in header) leaves the reader lost, so the next
  // content gets a marker.
  if (markers && s.out.size() != before) reader_line = s.wrote_return_marker ? counter : 0;
}

void DirectiveLoop::pragma(const DirectiveLine& d) {
  std::vector<PpToken> sig;
  for (const auto& o : d.operand)
    if (is_significant(o)) sig.push_back(o);
  if (auto text = handle_pragma(s, sig, file, d.line)) {
    begin_content();
    detail::emit(s, *text, fid, d.line);
    if (markers) bump(reader_line, 1);
  }
}

// A directive of an active group, other than a conditional.
void DirectiveLoop::run_active(const DirectiveLine& d) {
  const std::string_view name = d.name;
  if (d.is_marker) {
    // `# 12 "x.c" 2` as -E writes it: a line directive (flags ignored).
    line_directive(s, d.operand, file, d.line, true);
  } else if (name == "define") {
    define_macro(s, d.operand, file, d.line);
  } else if (name == "undef") {
    for (const auto& o : d.operand)
      if (o.kind != PpTokenKind::Space) {
        s.macros.erase(std::string_view(o.text));
        break;
      }
  } else if (name == "include" || name == "include_next") {
    include(d);
  } else if (name == "pragma") {
    pragma(d);
  } else if (name == "line") {
    line_directive(s, d.operand, file, d.line, false);
  } else if (name == "error") {
    detail::error(s, file, d.line, 0, fmt::format("#error {}", join_trimmed(d.operand)));
  } else if (name == "warning") {
    detail::warning(s, file, d.line, 0, fmt::format("#warning {}", join_trimmed(d.operand)));
  } else if (name != "ident" && name != "sccs" && name != "assert" && name != "unassert" &&
             s.macros.find(std::string_view("__ASSEMBLER__")) == s.macros.end()) {
    detail::warning(s, file, d.line, 0,
                    fmt::format("invalid preprocessing directive #{}; ignored", name));
  }
}

// Runs a directive line read off the tokens, then takes on what #line set.
void DirectiveLoop::run_directive(const DirectiveLine& d) {
  // Whatever a directive expands (an #if operand, #line, a computed
  // #include) sees the directive's own line, not that of the text
  // expanded last.
  s.current_line = d.line;
  if (s.current_file != file) s.current_file = file;
  if (!d.is_marker && is_conditional(d.name))
    handle_conditional(s, d.name, d.operand, file, d.line);
  else if (active)
    run_active(d);
  if (s.line_override) {
    counter = *s.line_override;
    s.line_override.reset();
  }
  if (s.file_override) {
    file = *s.file_override;
    s.file_override.reset();
    fid = s.file_id(file);
  }
  active = s.is_active();
}

void DirectiveLoop::blank() {
  if (active) {
    // The blanks before a directive leave the line to what follows it.
    if (at_line_start && i + 1 < n && tokens[i + 1].kind == PpTokenKind::Hash &&
        (detail::at_output_line_start(s) || detail::blank_line_open(s)))
      s.blank_line_open = s.line_map.lines.size();
    else
      begin_content();
    s.out.space();
  }
  ++i;
}

void DirectiveLoop::newline() {
  if (active) {
    begin_content();
    detail::emit_newline(s, fid, counter + 1);
    if (markers) bump(reader_line, 1);
  }
  bump(counter, 1);
  at_line_start = true;
  ++i;
}

// `__FILE__`, `__LINE__`, `_Pragma` and macro names; false for any other
// name, which goes out as a plain token.
bool DirectiveLoop::special_name(const PpToken& t) {
  // The three names read here all start with an underscore.
  const bool underscore = !t.text.empty() && t.text[0] == '_';
  if (underscore && t.text == "__FILE__") {
    s.out.write("\"" + escape_file_name(file) + "\"");
    ++i;
    return true;
  }
  if (underscore && t.text == "__LINE__") {
    s.out.write(std::to_string(counter));
    ++i;
    return true;
  }
  if (underscore && t.text == "_Pragma") {
    pragma_operator();
    return true;
  }
  if (!s.hides(t, t.text) && s.macros.find(std::string_view(t.text)) != s.macros.end()) {
    expand_invocation();
    return true;
  }
  return false;
}

void DirectiveLoop::pragma_operator() {
  complete();
  auto r = handle_pragma_operator(s, tokens, i, file, counter);
  const std::uint32_t lines = newlines_up_to(r.next);
  detail::emit(s, r.text, fid, counter);
  if (markers) bump(reader_line, newlines_in(r.text));
  bump(counter, lines);
  i = r.next;
}

// An expansion's tokens written out as they come, counting the line ends.
void DirectiveLoop::write_expansion(const std::vector<PpToken>& expansion,
                                    std::uint32_t& text_lines) {
  for (const auto& x : expansion) {
    if (x.kind == PpTokenKind::Space && x.text == " ") {
      s.out.space();
    } else if (x.kind == PpTokenKind::Newline && x.text == "\n") {
      detail::emit_newline(s, fid, counter);
      ++text_lines;
    } else if (!is_significant(x) || x.text.find('\n') != std::string_view::npos) {
      if (would_paste(written_before(s.out), x)) s.out.space();
      text_lines += newlines_in(x.text);
      detail::emit(s, x.text, fid, counter);
    } else {
      if (would_paste(written_before(s.out), x)) s.out.space();
      s.out.token(x);
    }
  }
}

// A macro name at the cursor: its expansion goes out, and the lines its
// invocation spanned are made up with blank lines.
void DirectiveLoop::expand_invocation() {
  complete();
  s.current_line = counter;
  if (s.current_file != file) s.current_file = file;
  auto inv = expand_file_invocation(s, tokens, i);
  after_expansion = true;
  const std::uint32_t consumed_lines = newlines_up_to(inv.next);
  std::uint32_t text_lines = 0;
  if (std::any_of(inv.tokens.begin(), inv.tokens.end(), mentions_pragma_operator)) {
    // The operators run on the expansion's text, as written out.
    std::string text;
    std::string_view last;
    for (const auto& x : inv.tokens) append_separate(text, s.out, last, x);
    text = run_pragma_operators(s, text, file, counter);
    text_lines += newlines_in(text);
    detail::emit(s, text, fid, counter);
  } else {
    write_expansion(inv.tokens, text_lines);
  }
  for (std::uint32_t k = text_lines; k < consumed_lines; ++k)
    detail::emit_newline(s, fid, counter + k + 1);
  if (markers) bump(reader_line, std::max(text_lines, consumed_lines));
  bump(counter, consumed_lines);
  i = inv.next;
}

void DirectiveLoop::plain_token(const PpToken& t) {
  if (after_expansion && would_paste(written_before(s.out), t)) s.out.space();
  after_expansion = false;
  s.out.token(t);
  if (t.kind == PpTokenKind::StringLiteral || t.kind == PpTokenKind::CharLiteral) {
    // An unterminated literal runs over line ends; keep counting them.
    const std::uint32_t lines = newlines_in(t.text);
    if (lines) {
      bump(counter, lines);
      if (markers) bump(reader_line, lines);
      for (std::uint32_t k = 1; k <= lines; ++k)
        s.line_map.lines.push_back(LineOrigin{fid, counter - lines + k});
    }
  }
  ++i;
}

void DirectiveLoop::run() {
  active = s.is_active();
  if (!at.resumed) begin_content();
  at.resumed = true;
  while (i < n) {
    const PpToken& t = tokens[i];
    if (t.kind == PpTokenKind::Hash && at_line_start) {
      DirectiveLine d;
      if (read_directive(d)) run_directive(d);
      continue;
    }
    if (t.kind == PpTokenKind::Space || t.kind == PpTokenKind::Newline) after_expansion = false;
    if (t.kind == PpTokenKind::Space) {
      blank();
      continue;
    }
    if (t.kind == PpTokenKind::Newline) {
      newline();
      continue;
    }
    if (t.kind == PpTokenKind::End) {
      i = n;
      continue;
    }
    at_line_start = false;
    if (!active) {
      ++i;
      continue;
    }
    begin_content();
    if (t.kind == PpTokenKind::Identifier && special_name(t)) continue;
    plain_token(t);
  }
}

}  // namespace

void run_directive_loop(PpState& s, const std::vector<PpToken>& tokens, DirectiveCursor& at,
                        std::uint32_t depth) {
  DirectiveLoop(s, tokens, at, depth).run();
}

}  // namespace cc_core::pp
