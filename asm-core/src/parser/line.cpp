// One logical line: the marker, numeric labels, the label field, the
// line-level heuristics, the statement proper, the bookkeeping a line's
// label triggers and the check that nothing is left. Also the shared
// reporting and token helpers of the parser's parts.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <span>

#include "asm-core/source.hpp"
#include "parser/directives.hpp"
#include "parser/internal.hpp"

namespace asm_core::parser {

// Reports raised through err or err_at end here, so they carry the parser's file name and the
// offsets `s` to `e`. The message is handed over by move; callers must not use a moved string
// afterwards.
void err(AsmDiagnosticSink& sink, const Parser& p, DiagnosticCategory c, std::uint32_t s,
         std::uint32_t e, std::string message) {
  error::report_error_owned(sink, c, p.file_name, s, e, std::move(message));
}

void err_at(AsmDiagnosticSink& sink, const Parser& p, DiagnosticCategory c, const AsmToken& t,
            std::string message) {
  // The static end token carries no span of its own.
  err(sink, p, c, t.start, t.end, std::move(message));
}

// The callers in this part go on after such a report: they settle on one reading of the text or
// pass over the line, and never unwind the parser.
void policy(AsmDiagnosticSink& sink, const Parser& p, DiagnosticCategory c, std::uint32_t s,
            std::uint32_t e, std::string message) {
  error::report_by_policy_owned(sink, c, p.file_name, s, e, std::move(message));
}

void policy_at(AsmDiagnosticSink& sink, const Parser& p, DiagnosticCategory c, const AsmToken& t,
               std::string message) {
  policy(sink, p, c, t.start, t.end, std::move(message));
}

// Token spans are half-open, so the end of one and the start of the next are equal when they
// touch. With a dot at 4 to 5, a number at 5 is glued and one at 6 is not.
bool glued(const AsmToken& prev, const AsmToken& next) {
  return next.start == prev.end;
}

// Looks at the source byte before the token, because tokens do not record blanks. The tests in
// front keep the read at `start - 1` inside the text; a token at offset 0 has nothing before it
// and counts as not preceded by a blank.
bool blank_before(const Parser& p, const AsmToken& t) {
  if (t.kind == K::EndOfInput || t.start == 0 || t.start > p.source.size()) return false;
  const char c = p.source[t.start - 1];
  return c == ' ' || c == '\t';
}

// Either line-break byte counts, so LF, CR and CRLF texts give the same answer. An offset equal to
// the text size is allowed, since only the byte before it is read.
bool at_line_start_offset(const Parser& p, std::uint32_t start) {
  if (start == 0) return true;
  if (start > p.source.size()) return false;
  const char c = p.source[start - 1];
  return c == '\n' || c == '\r';
}

bool ends_line(const AsmToken& t) {
  return t.kind == K::Newline || t.kind == K::EndOfInput;
}

bool is_ident(const AsmToken& t, std::string_view upper) {
  return t.kind == K::Identifier && lib::iequals(t.text, upper);
}

// `e` is exclusive. A span that runs backwards or past the text yields an empty view, so callers
// can pass token offsets without testing them first. The result refers to the source text and
// copies nothing.
std::string_view source_slice(const Parser& p, std::uint32_t s, std::uint32_t e) {
  if (s > e || e > p.source.size()) return {};
  return p.source.substr(s, e - s);
}

std::string_view token_source(const Parser& p, const AsmToken& t) {
  return source_slice(p, t.start, t.end);
}

// Works on the raw source rather than on the token's text, so the quotes themselves can be seen.
// The size test matters: a lone quote would otherwise match itself as both first and last
// character.
bool token_is_quoted(const Parser& p, const AsmToken& t, bool single_only) {
  const std::string_view s = token_source(p, t);
  if (s.size() < 2 || s.front() != s.back()) return false;
  return s.front() == '\'' || (!single_only && s.front() == '"');
}

// Moves the cursor only on a match, so a caller that ignores the result reads the token as
// optional, as the label readers do with a trailing colon.
bool accept(Parser& p, K kind) {
  if (current(p).kind != kind) return false;
  advance(p);
  return true;
}

// The bound on the position keeps the cursor on the last token of the list even if that token is a
// newline, so the current token can still be read afterwards.
void skip_newlines(Parser& p) {
  while (current(p).kind == K::Newline && p.pos + 1 < p.tokens.size()) advance(p);
}

// The stopping token is not consumed: the newline is left for end_statement, and a closing brace
// for the block reader that opened it.
void skip_rest(Parser& p) {
  while (!ends_line(current(p)) && !(p.on(syn::kGenpc) && current(p).kind == K::RBrace)) advance(p);
}

// On any other token the cursor stays where it is and the result is an empty view, so the caller
// decides how to recover.
std::string_view expect_identifier(Parser& p, AsmDiagnosticSink& sink) {
  const AsmToken& t = current(p);
  if (t.kind == K::Identifier) {
    advance(p);
    return t.text;
  }
  err_at(sink, p, DiagnosticCategory::SyntaxError, t, "expected identifier");
  return {};
}

// A string token gives its own text; anything else is read as a bare path up to the line end. An
// empty result means either a missing path, which is reported, or a comma in first place when
// `stop_at_comma` is set, which is not.
std::string_view parse_file_path(Parser& p, AsmDiagnosticSink& sink, std::string_view word,
                                 bool stop_at_comma) {
  const AsmToken& t = current(p);
  if (t.kind == K::String) {
    advance(p);
    return t.text;
  }
  if (ends_line(t)) {
    err_at(sink, p, DiagnosticCategory::SyntaxError, t,
           fmt::format("expected file path after {}", word));
    return {};
  }
  if (stop_at_comma && t.kind == K::Comma) return {};
  std::uint32_t end = t.end;
  advance(p);
  while (!ends_line(current(p)) && !(stop_at_comma && current(p).kind == K::Comma)) {
    end = current(p).end;
    advance(p);
  }
  // Cutting the source from the first token to the last keeps the blanks and punctuation between
  // them, so a bare path such as my dir/file.s comes back as it was written.
  std::string_view text = source_slice(p, t.start, end);
  // The size test makes sure that the first and last characters are two different ones, so a path
  // consisting of a single quote is left as it is.
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
      text.back() == text.front())
    text = text.substr(1, text.size() - 2);
  return text;
}

// A false result means the report has been made and the caller has to pass over the line; nothing
// is consumed here.
bool check_turbo_include(Parser& p, AsmDiagnosticSink& sink, std::uint32_t s, std::uint32_t e) {
  if (p.on(syn::kTurbo) && p.on(syn::kStrict)) {
    err(sink, p, DiagnosticCategory::ParserHeuristic, s, e,
        "Turbo Assembler does not support INCLUDE (--strict-dialect)");
    return false;
  }
  return true;
}

// Catches references such as 12f that were split into the number 12 and the word f. The cursor
// stands on the letter, and the digit must touch it in the source. True means only that a report
// was made: the letter is still the current token and the caller has to skip it.
bool check_split_numeric_local(Parser& p, AsmDiagnosticSink& sink) {
  const AsmToken& t = current(p);
  if (t.kind != K::Identifier || t.text.size() != 1) return false;
  const char c = t.text[0];
  if (c != 'b' && c != 'B' && c != 'f' && c != 'F') return false;
  if (t.start == 0 || t.start > p.source.size() ||
      !std::isdigit(static_cast<unsigned char>(p.source[t.start - 1])))
    return false;
  // Walks back to the first digit to recover the number as written. For 12f at offset 0 the letter
  // starts at 2, `s` ends at 0 and the digits are 12, so the report covers the whole reference.
  std::uint32_t s = t.start;
  while (s > 0 && std::isdigit(static_cast<unsigned char>(p.source[s - 1]))) --s;
  const std::string_view digits = p.source.substr(s, t.start - s);
  policy(sink, p, DiagnosticCategory::NumericLocalDialect, s, t.end,
         fmt::format("'{}{}' looks like a GAS numeric-local reference, but numeric locals are off "
                     "in this dialect; the value was read as literal {} and '{}' was ignored",
                     digits, c, digits, c));
  return true;
}

// The order of the tests decides the reading: line end, closing brace, star comment, angle
// bracket, size escape, split numeric local, and last any other token. A line end met here is
// consumed, while the paths through skip_rest leave it in place, so a caller must cope with both.
void expect_end_of_statement(Parser& p, AsmDiagnosticSink& sink) {
  bool from_backslash = false;
  for (;;) {
    const AsmToken& t = current(p);
    if (ends_line(t)) {
      advance(p);
      return;
    }
    if (t.kind == K::RBrace && p.on(syn::kGenpc)) return;
    // A star after a complete statement starts a comment in every dialect, so the rest of the line
    // goes without a report.
    if (t.kind == K::Star) {
      skip_rest(p);
      return;
    }
    if (t.kind == K::Greater || t.kind == K::Less) {
      policy_at(sink, p, DiagnosticCategory::ParserHeuristic, t,
                "unexpected '>'/'<' after statement; treating rest of line as comment");
      skip_rest(p);
      return;
    }
    if (t.kind == K::Backslash && !from_backslash) {
      // A backslash with a one-letter b, l, s or w after it is dropped in silence, in either case.
      // The loop then looks at the next token afresh, so the usual end-of-line rules still hold
      // for what follows.
      const AsmToken& n = peek(p, 1);
      if (n.kind == K::Identifier && n.text.size() == 1 &&
          std::string_view("blswBLSW").find(n.text[0]) != std::string_view::npos) {
        advance(p);
        advance(p);
        continue;
      }
      from_backslash = true;
    }
    if (!from_backslash && check_split_numeric_local(p, sink)) {
      skip_rest(p);
      return;
    }
    // The blank decides how severe the matter is: after a blank, stray text passes as a trailing
    // comment under the policy, but text that touches the statement is a syntax error.
    if (blank_before(p, t)) {
      policy_at(sink, p, DiagnosticCategory::ParserHeuristic, t,
                "unexpected token after operand interpreted as trailing comment");
    } else {
      err_at(sink, p, DiagnosticCategory::SyntaxError, t, "expected end of line");
    }
    skip_rest(p);
    return;
  }
}

// The fatal flag is set in both modes, even where the strict setting is off and the reader sees
// only a warning. Code that tests the flag must not assume that an error was reported.
void report_unterminated_block(Parser& p, AsmDiagnosticSink& sink, std::string_view message) {
  p.had_fatal = true;
  const AsmToken& t = current(p);
  if (p.on(syn::kStrict)) {
    err_at(sink, p, DiagnosticCategory::SyntaxError, t, std::string(message));
  } else {
    error::report_warning(sink, DiagnosticCategory::ParserHeuristic, p.file_name, t.start, t.end,
                          message);
  }
}

namespace {

// Builds the key under which a label is stored. A local name is paired with the current scope and
// loses one leading dot, so .loop and loop under main both give the scope main and the name loop.
// The scope is copied now, so a later change of scope does not touch keys already made.
NameKey key_of(const Parser& p, std::string_view name, bool is_local) {
  NameKey k;
  if (is_local) {
    k.scoped = true;
    k.scope = p.label_scope;
    if (!name.empty() && name[0] == '.') name.remove_prefix(1);
  }
  k.name = std::string(name);
  return k;
}

}  // namespace

// Labels go to a backlog instead of straight to the sets. The number stored with each key tells
// settle_labels what is known: 0 for a certain definition, 1 for a local whose scope is in doubt,
// 2 for a label on a deferred line. Empty names are dropped.
void record_label(Parser& p, std::string_view name, bool is_local, bool sets_scope) {
  if (name.empty()) return;
  if (is_local) {
    p.label_backlog.push_back(
        {key_of(p, name, true), static_cast<std::uint8_t>(p.scope_pending ? 1 : 0)});
    return;
  }
  if (sets_scope) {
    // The scope must change while the line is read, not when the backlog is settled, because the
    // keys of the locals that follow copy it. A certain global label also ends any doubt left by a
    // deferred one.
    p.label_scope.assign(name);
    p.scope_pending = false;
    if (p.on(syn::kEasyrider)) p.last_global_label.assign(name);
  }
  p.label_backlog.push_back({key_of(p, name, false), 0});
}

// A global label on a deferred line may or may not come to exist, so the scope name stays as it
// was and is only marked as doubtful. Locals recorded after it get the number 1 until a certain
// global label clears the mark.
void record_label_deferred(Parser& p, std::string_view name, bool is_local, bool sets_scope) {
  if (name.empty()) return;
  if (!is_local && sets_scope) p.scope_pending = true;
  p.label_backlog.push_back({key_of(p, name, is_local), 2});
}

// Works through the backlog in the order the labels were read, which the test for deferred labels
// relies on: it must see the certain definitions that came before. The backlog is emptied at the
// end, since its keys may have been moved out.
void settle_labels(Parser& p) {
  for (LabelRecord& r : p.label_backlog) {
    switch (r.how) {
      case 0:
        // The copy has to go in before the move on the next step, which leaves the key without its
        // contents.
        p.labels_defined.insert(r.key);
        p.labels_seen.insert(std::move(r.key));
        break;
      case 1:
        p.labels_seen.insert(std::move(r.key));
        break;
      default:
        if (!p.labels_defined.contains(r.key)) p.labels_seen.insert(std::move(r.key));
        break;
    }
  }
  p.label_backlog.clear();
}

namespace {

// Tells whether the token after a name defines that name. In count = 5 it does, so count does not
// open a new scope and the locals around it still belong to the previous label.
bool is_defining_keyword(const AsmToken& t) {
  if (t.kind == K::Equal) return true;
  if (t.kind != K::Identifier) return false;
  return is_defining_word(t.text);
}

// The mnemonic tables are asked with the bare upper-case word, so move.l is looked up as MOVE.
UpperWord32 base_of(const AsmToken& t) { return UpperWord32(split_size_suffix(t.text).first); }

bool is_block_else_word(const AsmToken& t) {
  if (t.kind != K::Identifier) return false;
  return (word_info_folded(t.text).bits & word_bit::kBlockElse) != 0;
}

// The colon tail of a label: one colon, or two for the double-colon form.
LabelField colon_tail(Parser& p, AsmDiagnosticSink& sink, LabelField f) {
  // Form 0 stands for one colon as well as for none; only a second colon makes it 1.
  f.form = 0;
  if (current(p).kind == K::Colon) {
    advance(p);
    if (current(p).kind == K::Colon) {
      // The second colon is held before the cursor moves on, so that the report points at it and
      // not at the text behind.
      const AsmToken& second = current(p);
      advance(p);
      f.form = 1;
      // The label is kept with form 1 whatever the dialect; outside the dialects named here the
      // strict setting only decides whether the extra colon is an error or a policy report.
      if (!p.on(syn::kMadmacFamily) && !p.on(syn::kRmac)) {
        const std::string m = "double-colon label ('::') is not standard Motorola syntax";
        if (p.on(syn::kStrict))
          err_at(sink, p, DiagnosticCategory::SyntaxError, second, m);
        else
          policy_at(sink, p, DiagnosticCategory::ParserHeuristic, second, m);
      }
    }
  }
  return f;
}

// Keeps processor selections such as .68000 from being read as numeric local labels. 6502 and
// 56001 count only in the dialects tested below, so elsewhere .6502 is a local label.
bool is_cpu_number(const Parser& p, std::uint64_t v) {
  switch (v) {
    case 68000:
    case 68008:
    case 68010:
    case 68020:
    case 68030:
    case 68040:
    case 68060:
    case 68881:
    case 68882:
      return true;
    case 6502:
    case 56001:
      return p.on(syn::kMadmacFamily) || p.on(syn::kRmac);
    default:
      return false;
  }
}

// A word of up to seven bytes as one number (its length in the top byte),
// so that a test against a list of words is a list of integer compares;
// 0 for a longer word, which no key of a word here equals.
constexpr std::uint64_t short_word_key(std::string_view w) {
  if (w.size() > 7) return 0;
  // Seven characters fill bits 0 to 55, so they can never run into the length above them. DC
  // becomes 0x0200000000004344: length 2 on top, D (0x44) in the lowest byte and C (0x43) in the
  // next.
  std::uint64_t k = std::uint64_t{w.size()} << 56;
  for (std::size_t i = 0; i < w.size(); ++i)
    k |= std::uint64_t{static_cast<unsigned char>(w[i])} << (8 * i);
  return k;
}

// Decides whether a dot and what follows it form a local label or a directive. An empty result
// always leaves the cursor on the dot, so the statement parser can read the same tokens again as a
// directive.
std::optional<LabelField> dot_label(Parser& p, AsmDiagnosticSink& sink) {
  const std::uint64_t at = p.pos;
  const AsmToken& dot = current(p);
  const AsmToken& id = peek(p, 1);
  LabelField f;
  f.start = dot.start;
  f.end = dot.end;
  f.is_local = true;
  if (id.kind == K::Identifier) {
    // Only the part before the first dot is compared, so .dc.b is judged as DC. The label, if it
    // becomes one, keeps the full text and its case.
    const std::string_view head = id.text.substr(0, id.text.find('.'));
    const UpperWord32 upper(head);
    const std::string_view u = upper.view();
    const std::uint64_t uk = short_word_key(u);
    const auto is = [uk](std::span<const std::uint64_t> keys) {
      return std::find(keys.begin(), keys.end(), uk) != keys.end();
    };
    using W = std::uint64_t;
    static constexpr W kRmacCpus[] = {short_word_key("JERRY"), short_word_key("56001"),
                                      short_word_key("6502"), short_word_key("TOM")};
    static constexpr W kData[] = {
        short_word_key("DS"),   short_word_key("DC"),   short_word_key("DCB"),
        short_word_key("GET"),  short_word_key("SET"),  short_word_key("EQU"),
        short_word_key("BLKB"), short_word_key("BLKW"), short_word_key("BLKL"),
        short_word_key("BYTE"), short_word_key("WORD"), short_word_key("SHORT")};
    static constexpr W kMessages[] = {short_word_key("FAIL"), short_word_key("ERROR"),
                                      short_word_key("PRINT")};
    static constexpr W kGasSpace[] = {short_word_key("SKIP"), short_word_key("ZERO")};
    if (p.on(syn::kRmac) && is(kRmacCpus)) return std::nullopt;
    const AsmToken& after = peek(p, 2);
    const bool colon2 = after.kind == K::Colon;
    const bool data_word = is(kData) || (uk == short_word_key("LONG") && !p.on(syn::kRmac));
    const bool alone = ends_line(after);
    // FAIL, ERROR and PRINT are directives only when a string follows. Gas syntax makes one
    // exception: there the word alone on its line stays a directive.
    const bool no_string = is(kMessages) &&
                           after.kind != K::String && !(p.on(syn::kGas) && alone);
    const bool at_start = at_line_start_offset(p, dot.start);
    // An instruction right after a directive word at the line start shows that the word is a
    // label: in .byte move.l d0,d1 the base word MOVE is found, so byte names a local label.
    const bool next_is_mnemonic =
        after.kind == K::Identifier && is_mnemonic_or_alias(p, base_of(after).view());
    const bool before_instr_data = data_word && at_start && next_is_mnemonic;
    const bool directive =
        is_directive_or_alias(p, u) || (p.on(syn::kGas) && is(kGasSpace));
    bool before_instr_other = false, before_equate = false;
    // These two tests cover the directive words outside the data list. A control directive in
    // front of an instruction is left alone, but one in front of '=' or a defining word is still
    // read as the name being defined.
    if (at_start && directive) {
      before_instr_other = !is_control_directive(u) && !data_word && next_is_mnemonic;
      before_equate =
          after.kind == K::Equal || (after.kind == K::Identifier && is_defining_keyword(after));
    }
    bool label;
    // .end is a directive only in the Madmac family; in all other dialects it is an ordinary local
    // label, even without a colon.
    if (u == "END" && !(p.on(syn::kMadmacFamily) && directive)) {
      label = true;
    } else if (!directive) {
      label = true;
    } else {
      if (!colon2) {
        // A colon leaves no doubt, so only labels without one are reported. The first reason that
        // holds words the report, and a word with none of these reasons remains a directive.
        const char* notice = nullptr;
        if (alone && data_word)
          notice = "'.{}' without operands interpreted as local label; add ':' to be explicit";
        else if (no_string)
          notice =
              "'.{}' without string argument interpreted as local label; add ':' to be explicit";
        else if (before_instr_data || before_instr_other)
          notice = "'.{}' before instruction interpreted as local label; add ':' to be explicit";
        else if (before_equate)
          notice = "'.{}' before EQU/SET interpreted as local label; add ':' to be explicit";
        if (notice) {
          std::string lower(head);
          for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          policy_at(sink, p, DiagnosticCategory::ParserHeuristic, dot,
                    fmt::format(fmt::runtime(notice), lower));
        }
      }
      label = colon2 || no_string || before_instr_data || before_instr_other || before_equate ||
              (alone && data_word);
    }
    if (!label) return std::nullopt;
    advance(p);
    advance(p);
    f.name = id.text;
    if (current(p).kind == K::MacroSpecial) {
      advance(p);
      const AsmToken& g = current(p);
      if (glued(p.tokens[p.pos - 1], g) &&
          (g.kind == K::MacroSpecial || g.kind == K::Pipe ||
           (g.kind == K::Identifier && (g.text == "!" || g.text == "?" || g.text == "@"))))
        advance(p);
    }
    // A string, '#' or '(' right after the name is an operand, so this was no label after all. The
    // name has already been consumed, which is why the cursor must go back to the dot.
    const K k = current(p).kind;
    if (k == K::String || k == K::Hash || k == K::LParen) {
      p.pos = at;
      return std::nullopt;
    }
    return colon_tail(p, sink, f);
  }
  switch (id.kind) {
    case K::Integer: {
      // ".1" local labels are written glued; ". 5" is no label.
      if (is_cpu_number(p, id.int_value) || !glued(dot, id)) return std::nullopt;
      advance(p);
      advance(p);
      // A word that touches the number belongs to the name, so .10abc is one label. A blank
      // between them ends the name at the number.
      std::uint32_t end = id.end;
      if (current(p).kind == K::Identifier && glued(id, current(p))) {
        end = current(p).end;
        advance(p);
      }
      accept(p, K::Colon);
      // This name keeps its dot, unlike that of a word label. Both forms meet in key_of, which
      // strips one leading dot before the name is stored.
      f.name = source_slice(p, dot.start, end);
      f.form = 0;
      return f;
    }
    case K::MacroArg: {
      advance(p);
      advance(p);
      accept(p, K::Colon);
      f.name = source_slice(p, dot.start, id.end);
      f.form = 0;
      return f;
    }
    case K::Backslash: {
      advance(p);
      advance(p);
      accept(p, K::Tilde);
      accept(p, K::Colon);
      f.name = source_slice(p, dot.start, id.end);
      f.form = 0;
      return f;
    }
    case K::MacroSpecial: {
      advance(p);
      advance(p);
      std::uint32_t end = id.end;
      // After the macro piece a glued word or number joins the name, and then at most one glued
      // mark out of |, !, ? and @. The slice has to end after the last piece taken, so `end` moves
      // with the cursor.
      if ((current(p).kind == K::Identifier || current(p).kind == K::Integer) &&
          glued(p.tokens[p.pos - 1], current(p))) {
        end = current(p).end;
        advance(p);
        const AsmToken& g = current(p);
        if (glued(p.tokens[p.pos - 1], g) &&
            (g.kind == K::Pipe ||
             (g.kind == K::Identifier && (g.text == "!" || g.text == "?" || g.text == "@")))) {
          end = g.end;
          advance(p);
        }
      }
      accept(p, K::Colon);
      f.name = source_slice(p, dot.start, end);
      f.form = 0;
      return f;
    }
    default:
      p.pos = at;
      return std::nullopt;
  }
}

}  // namespace

// Reads one label field with its colons. Without a label the cursor stays put, apart from the
// unknown-op error below, which skips the line. read_label_fields calls this repeatedly, so each
// success must consume at least one token.
std::optional<LabelField> parse_label_field(Parser& p, AsmDiagnosticSink& sink) {
  const AsmToken& t = current(p);
  if (t.kind == K::Dot) return dot_label(p, sink);
  if (t.kind == K::MacroSpecial || t.kind == K::MacroArg) {
    // A macro parameter at the head of a line names a label of the
    // expansion: \@ alone, or \1 with a glued name.
    LabelField f;
    f.start = t.start;
    f.end = t.end;
    advance(p);
    std::uint32_t end = t.end;
    const AsmToken& g = current(p);
    // The \@ form takes a glued word, number or pipe, but a numbered parameter takes only a glued
    // word.
    if (glued(t, g) && (g.kind == K::Identifier || (t.kind == K::MacroSpecial &&
                                                    (g.kind == K::Integer || g.kind == K::Pipe)))) {
      end = g.end;
      advance(p);
    }
    accept(p, K::Colon);
    f.name = t.kind == K::MacroSpecial ? std::string_view("\\@") : source_slice(p, t.start, end);
    return colon_tail(p, sink, f);
  }
  if (t.kind != K::Identifier) return std::nullopt;
  const std::string_view w = t.text;
  const AsmToken& next = peek(p, 1);
  // Most lines: a word without a colon, a glued parameter or a leading "@"
  // that does not stand in a label column is no label, whatever follows.
  if (next.kind != K::Colon && next.kind != K::MacroSpecial && (w.empty() || w[0] != '@') &&
      !(p.on(syn::kColumn1Labels) && at_line_start_offset(p, t.start)))
    return std::nullopt;
  const AsmToken& after = peek(p, 2);
  const bool colon = next.kind == K::Colon;
  const bool at_glue = next.kind == K::MacroSpecial && glued(t, next);
  // From here on a word is sorted by its form: @@name in Turbo, a single leading @, a glued macro
  // piece, or a colon. Only a word with none of these forms can be a label by its column, and just
  // that case needs the long tests below.
  const bool tasm_local = p.on(syn::kTurbo) && w.size() >= 2 && w.substr(0, 2) == "@@";
  const bool at_word =
      !w.empty() && w[0] == '@' && !(w.size() >= 2 && w[1] == '@') && !colon && !at_glue;
  const bool at_start = at_line_start_offset(p, t.start);
  const bool column1 =
      at_start && p.on(syn::kColumn1Labels) && !at_word && !colon && !at_glue && !tasm_local;
  // A word that is a label neither by its form nor by its column: the
  // tests below would not change that.
  if (!column1 && !tasm_local && !at_word && !at_glue && !colon) return std::nullopt;
  const UpperWord32 upper(w.substr(0, w.find('.')));
  const std::string_view u = upper.view();
  const bool defines = is_defining_keyword(next);
  const UpperWord32 next_upper(next.kind == K::Identifier ? split_size_suffix(next.text).first
                                                          : std::string_view());
  const std::string_view vbase = next_upper.view();
  bool chained = false;
  if (next.kind == K::Identifier) {
    // A name before a directive or mnemonic is chained, as in foo move.l d0,d1. The three message
    // words count only with a string behind them, since without one they may be plain names
    // themselves.
    const bool msg_word = vbase == "FAIL" || vbase == "ERROR" || vbase == "PRINT";
    if ((is_directive_or_alias(p, vbase) || is_mnemonic_or_alias(p, vbase)) &&
        (!msg_word || after.kind == K::String))
      chained = true;
  } else if (next.kind == K::Dot &&
             (is_extended_mnemonic_or_alias(p, u) || u == "ODD" || u == "EVEN") &&
             is_block_else_word(after)) {
    chained = true;
  }
  static constexpr std::string_view kListing[] = {
      "NOL",    "EXP",    "ODD",    "PATH",   "LIST",    "PAGE",    "IDNT",    "EVEN",
      "NLIST",  "XLIST",  "MLIST",  "CLIST",  "EJECT",   "NOEXP",   "MASK2",   "OUTPUT",
      "FORMAT", "NOLIST", "NOPAGE", "IBYTES", "COMMENT", "EINLINE", "NOFORMAT"};
  bool listing_cond = false;
  if (is_directive_or_alias(p, u) && !is_control_directive(u) && next.kind == K::Dot &&
      is_block_else_word(after)) {
    for (std::string_view l : kListing)
      if (l == u) listing_cond = true;
  }
  // PIC is a directive when ON or OFF follows; anything else leaves it open to being a label.
  const bool pic_word = u == "PIC" && !(is_ident(next, "ON") || is_ident(next, "OFF"));
  bool section_word = false;
  if (u == "SECTION" && next.kind == K::Identifier) {
    const std::string n = upper_ascii(next.text);
    // A section name after SECTION settles that the word is the directive, so such a line at
    // column 1 never turns into a label called SECTION.
    section_word =
        n == "TEXT" || n == "DATA" || n == "CODE" || n == "INIT" || n == "FINI" || n == "BSS";
  }
  if (p.on(syn::kLattice) && u == "CSECT" && next.kind == K::Identifier) section_word = true;
  if (u == "CSEG" || u == "DSEG") section_word = true;
  const bool alone = ends_line(next);
  // Bare means a word alone on its line that could well be a label: it is no extended mnemonic,
  // or, outside gas syntax, it is one of those rarely written without operands.
  const bool bare = alone && (!is_extended_mnemonic_or_alias(p, u) ||
                              (!p.on(syn::kGas) && is_rare_operandless_mnemonic(u, false)));
  // These tokens can only begin an operand, so the word before them is an operation even at column
  // 1. A word followed by (a0) or by a register name is therefore never taken as a label.
  const bool operand_next = next.kind == K::String || next.kind == K::Hash ||
                            next.kind == K::LParen || next.kind == K::Caret ||
                            (next.kind == K::Identifier && is_register_name(next.text));

  bool label = false, notice = false;
  if (column1) {
    enum { kNone, kLabel, kMnemonic, kDirective } step = kNone;
    // Each of these settles that the column-1 word is no label field. count equ 5 returns here,
    // for example, and the whole line goes to parse_statement with the name still in front.
    if (defines || operand_next || section_word || (p.on(syn::kGas) && is_known_macro(p, w, u))) {
      return std::nullopt;
    }
    // A word that is no directive goes straight to the mnemonic tests. For directive words the
    // steps below weigh what follows: kDirective means the word still looks like one, kMnemonic
    // that it may yet be a label.
    if (!is_directive_or_alias(p, u)) {
      step = kMnemonic;
    } else if (chained) {
      if (!is_control_directive(u)) {
        step = kMnemonic;
      } else if (u == "INCLUDE" || u == "SECTION" || u == "INCBIN" || u == "INCDIR" ||
                 u == "MODULE" || u == "MACRO" || alone || next.kind != K::Identifier) {
        step = (listing_cond || pic_word) ? kMnemonic : kDirective;
      } else {
        static constexpr std::string_view kData[] = {"DC", "DS",  "DB",  "DW",   "DL",   "DR",
                                                     "DX", "DCB", "BLK", "BLKB", "BLKW", "BLKL"};
        bool data = false;
        for (std::string_view d : kData)
          if (d == vbase) data = true;
        if ((is_mnemonic_name(vbase) && !is_directive_or_alias(p, vbase)) || data || listing_cond ||
            pic_word)
          step = kMnemonic;
        else
          step = kDirective;
      }
    } else {
      step = (listing_cond || pic_word) ? kMnemonic : kDirective;
    }
    if (step == kDirective) {
      if (bare) {
        // A directive word alone on its line. The words in this list go on towards being labels in
        // every dialect; for the rest the Devpac version byte, gas syntax and known macros are
        // asked in that order, and a word that none of the tests claims stays a directive.
        if (u == "SET" || u == "EQU" || u == "REP" || u == "REG" || u == "GET" || u == "FAIL" ||
            u == "ERROR" || u == "MODUL" || u == "MAC_BUFFL") {
          step = kMnemonic;
        } else if (p.byte(syn::kDevpacVersion) != 0xFF) {
          step = kMnemonic;
        } else if (p.on(syn::kGas) || is_known_macro(p, w, u)) {
          return std::nullopt;
        } else if (u == "LOC" || u == "BYTE" || u == "WORD" || u == "LONG" || u == "SHORT" ||
                   u == "ASCIZ" || u == "ASCII" || u == "SPACE" || u == "STRING") {
          step = kMnemonic;
        } else {
          return std::nullopt;
        }
      } else {
        // FAIL or ERROR before a plain word has no message to print, so it may still be a label;
        // every other directive with something behind it stays a directive.
        if ((u == "FAIL" || u == "ERROR") && next.kind == K::Identifier)
          step = kMnemonic;
        else
          return std::nullopt;
      }
    }
    // Mnemonic test and the column-1 fallbacks.
    if (is_mnemonic_or_alias(p, u) && !chained && !bare) return std::nullopt;
    // A known macro followed by one last word that happens to be a mnemonic is a macro call with
    // that word as its argument, not a label in front of an instruction.
    if (next.kind == K::Identifier && is_mnemonic_or_alias(p, vbase) &&
        (!is_extended_mnemonic_or_alias(p, vbase) ||
         is_rare_operandless_mnemonic(vbase, p.on(syn::kGas))) &&
        ends_line(after) && is_known_macro(p, w, u))
      return std::nullopt;
    // In this family column 1 alone does not make a label. Rmac and the Madmac family report the
    // word as an unknown operation and skip the line, so the caller finds no statement; the others
    // hand the word on to the statement parser.
    if (p.on(syn::kPurecFamily)) {
      if (p.on(syn::kRmac) || p.on(syn::kMadmacFamily)) {
        err(sink, p, DiagnosticCategory::SyntaxError, t.start, t.end,
            fmt::format("unknown op '{}'", u));
        skip_to_end_of_line(p);
      }
      return std::nullopt;
    }
    label = true;
    // Only a label that is also a mnemonic gets the report; outside gas syntax the rare
    // operandless ones become labels in silence.
    notice = is_mnemonic_or_alias(p, u) && !chained && bare &&
             !(!p.on(syn::kGas) && is_rare_operandless_mnemonic(u, false));
  }
  LabelField f;
  f.start = t.start;
  f.end = t.end;
  // An @@ name is local by its prefix. Every other form is global unless the word itself is a
  // numeric local.
  if (tasm_local) {
    f.is_local = true;
  } else if (label || at_word || at_glue || colon) {
    f.is_local = symbol::is_numeric_local(w);
  } else {
    return std::nullopt;
  }
  if (notice) {
    policy_at(sink, p, DiagnosticCategory::ParserHeuristic, t,
              fmt::format("instruction '{}' at column 1 with no operands interpreted as label; "
                          "add ':' to be explicit",
                          u));
  }
  advance(p);
  std::uint32_t end = t.end;
  // Collects the pieces of a name built from macro parameters for as long as each touches the one
  // before. In lab\1_end: the loop takes \1 and _end, then stops at the colon, and the name is
  // lab\1_end. The word was consumed just above, so a previous token always exists.
  for (;;) {
    const AsmToken& g = current(p);
    if (!glued(p.tokens[p.pos - 1], g)) break;
    if (g.kind == K::MacroSpecial || g.kind == K::MacroArg) {
      end = g.end;
      advance(p);
      const AsmToken& h = current(p);
      if (glued(g, h) && (h.kind == K::Identifier || h.kind == K::Integer || h.kind == K::Pipe ||
                          h.kind == K::MacroSpecial)) {
        end = h.end;
        advance(p);
      }
    } else if (g.kind == K::Ampersand) {
      end = g.end;
      advance(p);
      const AsmToken& h = current(p);
      if (glued(g, h) && h.kind == K::Identifier) {
        end = h.end;
        advance(p);
      }
    } else {
      break;
    }
  }
  f.name = source_slice(p, t.start, end);
  return colon_tail(p, sink, f);
}

namespace {

// The direct road of the commonest lines: "name:" alone, a plain
// instruction alone, or the two together, with nothing else on the line.
// The label is the colon form every dialect reads the same way; the line
// builds what the general road below builds, with the same label
// bookkeeping. Any other line returns false with nothing consumed.
bool plain_line(Parser& p, AsmDiagnosticSink& sink, bool in_macro_body, AsmStatement& s) {
  // Each of these states needs steps that only the general road performs: a waiting SETSTR value
  // or register alias, and Easyrider's own scope rule.
  if (!p.direct_instructions || p.pending_setstr || p.alias_pending || p.on(syn::kEasyrider))
    return false;
  if (!token_index_valid(p, p.pos)) return false;
  const std::uint64_t at = p.pos;
  const AsmToken& first = ahead(p, 0);
  if (first.kind != K::Identifier || first.text.empty()) return false;
  // Held apart from `s` until the whole line is accepted, so that a refusal hands the general road
  // an untouched statement.
  LabelField label;
  const AsmToken& next = ahead(p, 1);
  if (next.kind == K::Colon) {
    // "name:" at the start of its line; "::", "@" names and parameter
    // pieces have rules of their own.
    const char c0 = first.text[0];
    if (!((c0 >= 'a' && c0 <= 'z') || (c0 >= 'A' && c0 <= 'Z') || c0 == '_')) return false;
    if (!at_line_start_offset(p, first.start)) return false;
    const AsmToken& after = ahead(p, 2);
    if (after.kind == K::Colon) return false;
    label.name = source_slice(p, first.start, first.end);
    label.start = first.start;
    label.end = first.end;
    label.is_local = symbol::is_numeric_local(first.text);
    label.form = 0;
    ++p.pos;
    ++p.pos;
    if (!ends_line(after)) {
      const AsmToken& n = ahead(p, 1);
      // What follows the label must itself be a plain instruction. A second label, a parameter
      // piece, an @ name or a definition such as a: x = 3 goes to the general road.
      if (after.kind != K::Identifier || n.kind == K::Colon || n.kind == K::MacroSpecial ||
          (!after.text.empty() && after.text[0] == '@') || is_defining_keyword(after) ||
          (p.on(syn::kColumn1Labels) && at_line_start_offset(p, after.start)) ||
          !read_plain_instruction(p, sink, s)) {
        // Going back to the saved position is a full undo: read_plain_instruction leaves the
        // statement alone when it refuses, and no label has been recorded yet.
        p.pos = at;
        return false;
      }
    }
  } else {
    if (next.kind == K::MacroSpecial || first.text[0] == '@' ||
        (p.on(syn::kColumn1Labels) && at_line_start_offset(p, first.start)) ||
        !read_plain_instruction(p, sink, s))
      return false;
  }
  p.current_label.reset();
  const bool has_label = label.present();
  if (has_label) {
    s.label = label;
    // The label can open a scope without a further test, because a defining word after it has
    // already sent the line to the general road. Macro bodies and dead code record nothing.
    if (!in_macro_body && p.dead_depth == 0)
      (p.deferred_depth > 0 ? record_label_deferred : record_label)(p, label.name, label.is_local,
                                                                    true);
  }
  const AsmToken& ended = ahead(p, 0);
  if (ended.kind == K::Newline) {
    ++p.pos;
    keep_fed(p);
  }
  s.span_start = std::min(first.start, ended.start);
  s.span_end = std::max(first.end, ended.end);
  return true;
}

// The label fields at the head of a line, recorded as they are read.
void read_label_fields(Parser& p, AsmDiagnosticSink& sink, bool in_macro_body, AsmStatement& s) {
  // The first label goes into the statement itself and any others into its payload, so a: b: nop
  // keeps a as the label and b as an extra one.
  if (auto l = parse_label_field(p, sink)) {
    s.label = *l;
    while (!at_end_of_line(p)) {
      auto more = parse_label_field(p, sink);
      if (!more) break;
      s.payload().extra_labels.push_back(*more);
    }
  }
  if (in_macro_body || p.dead_depth != 0) return;
  const bool has_label = s.label.present();
  // Asked after all labels are read, when the cursor stands on the statement word. In x: equ 5
  // that word defines x, so x is recorded but opens no scope.
  const bool sets_scope = has_label && !is_defining_keyword(current(p));
  auto rec = p.deferred_depth > 0 ? record_label_deferred : record_label;
  if (has_label) rec(p, s.label.name, s.label.is_local, sets_scope);
  // Extra labels are recorded without opening a scope, so the locals after a: b: belong to a.
  for (const LabelField& l : s.extra().extra_labels) rec(p, l.name, l.is_local, false);
}

void span_from(AsmStatement& s, const AsmToken& first, const AsmToken& last) {
  s.span_start = std::min(first.start, last.start);
  s.span_end = std::max(first.end, last.end);
}

void span_of(AsmStatement& s, const AsmToken& first) {
  s.span_start = first.start;
  s.span_end = first.end;
}

// `label 12` alone on its line: an equate of the number.
void label_number_equate(Parser& p, bool in_macro_body, AsmStatement& s, const AsmToken& first) {
  // The number is held before the cursor moves. The first advance passes it and the second passes
  // the line end, which the caller has already checked for.
  const AsmToken& n = current(p);
  advance(p);
  advance(p);
  if (!in_macro_body && p.dead_depth == 0 && p.on(syn::kEasyrider) && p.setstr_state) {
    SetstrGuard g(*p.setstr_state);
    // On a deferred line it is not known whether the equate takes effect, so the name's value is
    // forgotten; keeping an older value could give string expressions a wrong result.
    if (p.deferred_depth > 0)
      forget_name_value(*g, s.label.name, s.label.is_local, p.last_global_label);
    else
      declare_name(*g, s.label.name, s.label.is_local, p.last_global_label,
                   static_cast<std::int64_t>(n.int_value));
  }
  s.kind = stmt_kind::kEquate;
  s.set_value(std::make_unique<AsmExpr>(number_at(static_cast<std::int64_t>(n.int_value), n)));
  span_from(s, first, n);
}

// `#include "file"` (Turbo): an assembler file is included, a C header is
// passed over.
bool hash_include(Parser& p, AsmDiagnosticSink& sink, AsmStatement& s, const AsmToken& first) {
  advance(p);
  advance(p);
  // False means that the line yields no statement, here because the strict Turbo setting rejects
  // the include.
  if (!check_turbo_include(p, sink, first.start, first.end)) {
    skip_to_end_of_line(p);
    return false;
  }
  const std::string_view path = parse_file_path(p, sink, "INCLUDE", false);
  const std::string lower = [&] {
    std::string l(path);
    for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return l;
  }();
  bool asm_name = false;
  // The ending alone decides, compared in lower case: MACROS.S is included and defs.h is passed
  // over. An empty path matches no ending and so is passed over as well.
  for (std::string_view ext : {".s", ".i", ".asm", ".inc", ".mac", ".defs"})
    if (lower.size() >= ext.size() && lower.substr(lower.size() - ext.size()) == ext)
      asm_name = true;
  if (asm_name) {
    s.kind = stmt_kind::kInclude;
    s.set_name(path);
    span_of(s, first);
    skip_to_end_of_line(p);
    return true;
  }
  policy(sink, p, DiagnosticCategory::ParserHeuristic, first.start, first.end,
         "C preprocessor #include ignored");
  skip_to_end_of_line(p);
  return false;
}

// A '#' that starts a statement without a label: a C preprocessor line or a
// truncated instruction, passed over (nothing when it is neither).
std::optional<bool> hash_line(Parser& p, AsmDiagnosticSink& sink, AsmStatement& s,
                              const AsmToken& first) {
  // The result has three values: empty means that this is no line of this kind and reading goes
  // on, false that the line was dropped, and true that `s` holds an include.
  const AsmToken& hash = current(p);
  const AsmToken& n = peek(p, 1);
  if (n.kind == K::Integer) {
    policy_at(sink, p, DiagnosticCategory::ParserHeuristic, hash,
              "'#N...' at start of statement; treating line as comment (truncated instruction?)");
    skip_to_end_of_line(p);
    return false;
  }
  if (n.kind != K::Identifier) return std::nullopt;
  if (upper_ascii(n.text) == "INCLUDE") return hash_include(p, sink, s, first);
  policy_at(sink, p, DiagnosticCategory::ParserHeuristic, hash, "C preprocessor directive ignored");
  skip_to_end_of_line(p);
  return false;
}

// A ':' that starts a statement without a label: `:name` in the dialects
// that have it, otherwise the line is passed over.
bool colon_line(Parser& p, AsmDiagnosticSink& sink, AsmStatement& s, const AsmToken& first) {
  // The word after the colon is checked before anything is consumed, so expect_identifier cannot
  // fail here.
  if ((p.on(syn::kMadmacFamily) || p.on(syn::kRmac) || p.on(syn::kGenpc)) &&
      peek(p, 1).kind == K::Identifier) {
    advance(p);
    s.kind = stmt_kind::kColonName;
    s.set_name(expect_identifier(p, sink));
    span_of(s, first);
    skip_to_end_of_line(p);
    return true;
  }
  skip_to_end_of_line(p);
  return false;
}

// The lines that end before a statement word: a number equate, labels
// alone, a comment, a preprocessor line, a `:name`. Nothing when a
// statement follows.
std::optional<bool> line_without_statement(Parser& p, AsmDiagnosticSink& sink, bool in_macro_body,
                                           bool marked, AsmStatement& s, const AsmToken& first) {
  // An empty result means that a statement follows. Otherwise the value is what parse_line_into
  // returns: true when `s` holds a statement, false when the line gives none.
  const bool has_label = s.label.present();
  if (has_label && current(p).kind == K::Integer && ends_line(peek(p, 1))) {
    label_number_equate(p, in_macro_body, s, first);
    return true;
  }
  // The numeric label is not consumed. The statement ends in front of it, and the next call reads
  // the label as a statement of its own.
  if (has_label && current(p).kind == K::NumericLabelDef) {
    s.kind = stmt_kind::kLeadingLabels;
    span_of(s, first);
    return true;
  }
  if (at_end_of_line(p)) {
    const AsmToken& end = current(p);
    advance(p);
    s.kind = stmt_kind::kLabelsOnly;
    span_from(s, first, end);
    // A line with no label yields no statement, unless a '!' marked it; the marker alone is enough
    // to keep the line.
    return has_label || marked;
  }
  if (current(p).kind == K::Star) {
    skip_to_end_of_line(p);
    s.kind = stmt_kind::kLabelsOnly;
    span_of(s, first);
    return has_label || marked;
  }
  if (!has_label && current(p).kind == K::Hash) {
    if (auto done = hash_line(p, sink, s, first)) return done;
  }
  if (!has_label && current(p).kind == K::Colon) return colon_line(p, sink, s, first);
  return std::nullopt;
}

// A SETSTR value waiting for the line's label is set (or forgotten while
// the line is deferred).
void take_pending_setstr(Parser& p, bool in_macro_body, AsmStatement& s) {
  // The value is taken out before any test, so one that cannot be used on this line is dropped and
  // never reaches the label of a later line.
  std::optional<StringValue> v = std::exchange(p.pending_setstr, std::nullopt);
  if (!v || !s.label.present() || in_macro_body || p.dead_depth != 0 || !p.setstr_state) return;
  if (p.deferred_depth > 0) {
    record_label_deferred(p, s.label.name, s.label.is_local, false);
    SetstrGuard g(*p.setstr_state);
    forget_string_var(*g, s.label.name, s.label.is_local, p.last_global_label);
  } else {
    record_label(p, s.label.name, s.label.is_local, false);
    SetstrGuard g(*p.setstr_state);
    set_string_var(*g, s.label.name, s.label.is_local, p.last_global_label, std::move(*v));
  }
}

// Easyrider: a global label on a statement that defines nothing opens the
// scope of the local labels after it.
void easyrider_label_scope(Parser& p, const AsmStatement& s) {
  const bool keeps = s.kind == stmt_kind::kRsField || s.kind == stmt_kind::kSetstr ||
                     s.kind == stmt_kind::kEqur || s.kind == stmt_kind::kMacroDef ||
                     (s.kind == stmt_kind::kEquate && s.flag == 1) ||
                     s.kind == stmt_kind::kEquate || s.kind == stmt_kind::kSet;
  if (keeps) return;
  if (p.deferred_depth > 0) {
    p.scope_pending = true;
  } else {
    p.label_scope = std::string(s.label.name);
    p.scope_pending = false;
    p.last_global_label = std::string(s.label.name);
  }
}

// An equate or SET whose value is known now: the name's value is noted for
// the string expressions (or forgotten while the line is deferred).
void note_equate_value(Parser& p, AsmDiagnosticSink& sink, const AsmStatement& s) {
  // The name stands either in the statement or in the label field, and the statement comes first.
  // A name from the statement is local by its leading dot, while a label has already been judged.
  std::string_view name = s.name();
  bool local = !name.empty() && name[0] == '.';
  if (name.empty() && s.label.present()) {
    name = s.label.name;
    local = s.label.is_local;
  }
  if (name.empty() || !p.setstr_state) return;
  if (p.deferred_depth > 0) {
    record_label_deferred(p, name, local, false);
    SetstrGuard g(*p.setstr_state);
    forget_name_value(*g, name, local, p.last_global_label);
    return;
  }
  record_label(p, name, local, false);
  const auto [ok, value] = eval_const(p, *s.value(), nullptr, sink);
  SetstrGuard g(*p.setstr_state);
  // An expression that is not constant yet makes the name unknown, so that string expressions do
  // not go on using a value from an earlier SET.
  if (ok)
    declare_name(*g, name, local, p.last_global_label, value);
  else
    forget_name_value(*g, name, local, p.last_global_label);
}

// What a statement read leaves for the names: a register alias, a SETSTR
// value, the label scope, an equate's value.
void after_statement(Parser& p, AsmDiagnosticSink& sink, bool in_macro_body, AsmStatement& s) {
  const bool has_label = s.label.present();
  const bool alias = p.alias_pending;
  // Cleared on every line, whether or not the alias is used, so that a register alias cannot
  // attach itself to the label of a later statement.
  p.alias_pending = false;
  if (alias && has_label && s.kind == stmt_kind::kEqur) {
    // Only live, undeferred lines enter the alias in the parser's table; the statement gets its
    // name in every case, since a macro body needs it too.
    if (!in_macro_body && p.dead_depth == 0 && p.deferred_depth == 0)
      define_register_alias(p, s.label.name, p.alias_register);
    s.set_name(s.label.name);
  }
  // Nearly every line: no SETSTR value waits for the line's label.
  if (p.pending_setstr) take_pending_setstr(p, in_macro_body, s);
  if (in_macro_body) return;
  if (has_label && p.dead_depth == 0 && p.on(syn::kEasyrider) && !s.label.is_local)
    easyrider_label_scope(p, s);
  // Equates with flag 1, the REG form, are left out here. The test for a value must stay, because
  // note_equate_value reads through it.
  if (p.dead_depth == 0 &&
      ((s.kind == stmt_kind::kEquate && s.flag == 0) || s.kind == stmt_kind::kSet) && s.value())
    note_equate_value(p, sink, s);
}

// The rest of the line after a statement: a trailing comment, or an error
// for anything else; the line end is taken. The last token of the
// statement is returned.
const AsmToken& end_statement(Parser& p, AsmDiagnosticSink& sink, std::uint32_t stmt_start) {
  // The second test looks at the byte before the statement word, not at the start of the line. So
  // lab: rts done also counts as indented and its tail is a silent comment, while a statement at
  // column 1 goes through the stricter expect_end_of_statement.
  if (p.on(syn::kGenpc) && current(p).kind == K::RBrace) {
    // The brace belongs to an enclosing block.
  } else if (stmt_start > 0 && stmt_start <= p.source.size() &&
             (p.source[stmt_start - 1] == ' ' || p.source[stmt_start - 1] == '\t') &&
             !at_end_of_line(p)) {
    // An indented statement: what follows it is a trailing comment.
    (void)check_split_numeric_local(p, sink);
    skip_rest(p);
  } else if (!at_end_of_line(p)) {
    expect_end_of_statement(p, sink);
  }
  // expect_end_of_statement may already have taken the line end, in which case the last token is
  // the one behind the cursor. The test for position 0 keeps that index from going below the list.
  const AsmToken& ended =
      (at_end_of_line(p) || (p.on(syn::kGenpc) && current(p).kind == K::RBrace) || p.pos == 0)
          ? current(p)
          : p.tokens[p.pos - 1];
  if (current(p).kind == K::Newline) advance(p);
  return ended;
}

// An indented GNU data line, `.long`, `.word`, `.short` or `.byte` with
// a number or a negated one first: no label, no definition and no other
// directive can claim it, so it is read as the label field, the word and
// the directive table would read it, without asking them.
bool plain_data_line(Parser& p, AsmDiagnosticSink& sink, bool in_macro_body, AsmStatement& s) {
  // None of the four words is a mnemonic with its size fused to it.
  if (!p.direct_instructions || !p.on(syn::kGas) || p.on(syn::kRmac) || p.on(syn::kEasyrider) ||
      in_macro_body || p.dead_depth != 0 || p.pending_setstr || p.alias_pending ||
      !p.opsyn_aliases.empty())
    return false;
  const AsmToken& dot = current(p);
  if (dot.kind != K::Dot) return false;
  const AsmToken& word = peek(p, 1);
  if (word.kind != K::Identifier) return false;
  const std::string_view w = word.text;
  // The codes handed to read_data_items are 0 for byte, 1 for word and short, and 2 for long. The
  // words are compared as written, so .LONG in capitals takes the general road.
  std::uint8_t size = 0;
  if (w.size() == 4 && std::memcmp(w.data(), "long", 4) == 0) {
    size = 2;
  } else if ((w.size() == 4 && std::memcmp(w.data(), "word", 4) == 0) ||
             (w.size() == 5 && std::memcmp(w.data(), "short", 5) == 0)) {
    size = 1;
  } else if (w.size() != 4 || std::memcmp(w.data(), "byte", 4) != 0) {
    return false;
  }
  const AsmTokenKind first = peek(p, 2).kind;
  // Symbols and strings as the first item, and a dot at the line start, are left to the general
  // road, where the label rules apply.
  if ((first != K::Integer && first != K::Minus) || at_line_start_offset(p, dot.start))
    return false;
  p.current_label.reset();
  s.kind = stmt_kind::kNone;
  advance(p);
  advance(p);
  read_data_items(p, size, sink, s);
  span_from(s, dot, end_statement(p, sink, dot.start));
  return true;
}

}  // namespace

// line = ["!"] (numeric-label | labels [statement]) [comment]
bool parse_line_into(Parser& p, AsmDiagnosticSink& sink, bool in_macro_body, AsmStatement& s) {
  // Both direct roads consume nothing when they refuse a line, so the general road below starts
  // from the same token. They must come first, before any label is recorded.
  if (plain_line(p, sink, in_macro_body, s) || plain_data_line(p, sink, in_macro_body, s))
    return true;
  // Held before the '!' is passed, so that the span of the statement includes the marker.
  const AsmToken& first = current(p);
  bool marked = false;
  if (first.kind == K::Bang) {
    marked = true;
    advance(p);
  }
  if (current(p).kind == K::NumericLabelDef) {
    s.kind = stmt_kind::kNumericLabel;
    // Only the label is taken, with a star comment if one follows. In 1: move.l d0,d1 the
    // instruction is left for the next call and becomes a second statement.
    s.payload().number = current(p).label_number;
    advance(p);
    if (current(p).kind == K::Star) skip_to_end_of_line(p);
    span_of(s, first);
    return true;
  }
  read_label_fields(p, sink, in_macro_body, s);
  if (auto done = line_without_statement(p, sink, in_macro_body, marked, s, first)) return *done;
  const bool has_label = s.label.present();
  // At the end of input the offset is set to 0, which keeps end_statement from looking at a byte
  // in front of the statement.
  const std::uint32_t stmt_start = current(p).kind == K::EndOfInput ? 0 : current(p).start;
  // The label is visible to parse_statement only for this one call and is cleared right after it,
  // so no later statement can see it.
  p.current_label = has_label ? std::optional<std::string_view>(s.label.name) : std::nullopt;
  parse_statement(p, sink, s, in_macro_body);
  p.current_label.reset();
  if (!has_label && s.kind == stmt_kind::kEquate && s.flag == 1) {
    err(sink, p, DiagnosticCategory::OperandError, first.start, first.end,
        "REG requires a symbol in the label field");
  }
  // The marker has a meaning only for instructions; any other marked statement is dropped. This
  // must come before after_statement: a marked equate has lost its kind by then, so its value is
  // not noted.
  if (marked) {
    s.kind = s.kind == stmt_kind::kInstruction ? stmt_kind::kMarkedInstruction : stmt_kind::kNone;
  }
  after_statement(p, sink, in_macro_body, s);
  span_from(s, first, end_statement(p, sink, stmt_start));
  // A line whose statement came to nothing still counts if it has a label, because the label has
  // to survive in the output; without one there is nothing to keep.
  if (s.kind == stmt_kind::kNone) {
    if (!has_label) return false;
    s.kind = stmt_kind::kLabelsOnly;
  }
  return true;
}

// An empty result does not mean that nothing happened: tokens have been consumed, and reports may
// have been made.
std::optional<AsmStatement> parse_line(Parser& p, AsmDiagnosticSink& sink, bool in_macro_body) {
  AsmStatement s;
  if (!parse_line_into(p, sink, in_macro_body, s)) return std::nullopt;
  return s;
}

}  // namespace asm_core::parser
