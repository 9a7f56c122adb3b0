// One logical line: the label field, the statement proper and the check
// that nothing is left. A word at the start of a line is a label unless it
// reads as an instruction with operands or a definition names it; a
// statement whose first word is indented takes stray text after it as a
// comment, one that starts the line gets it reported.
#include <fmt/format.h>

#include <array>
#include <cctype>

#include "asm-core/parser.hpp"
#include "parser/words.hpp"

namespace asm_core::parser {
namespace {

using K = AsmTokenKind;

bool blank_before_offset(const Parser& p, std::uint32_t start) {
  if (start == 0 || start > p.source.size()) return false;
  const char c = p.source[start - 1];
  return c == ' ' || c == '\t';
}

bool at_line_start(const Parser& p, const AsmToken& t) {
  return t.start == 0 || (t.start <= p.source.size() && p.source[t.start - 1] == '\n');
}

bool upper_is_one_of(std::string_view word, std::initializer_list<std::string_view> names) {
  const std::string u = upper_ascii(word);
  for (std::string_view n : names) {
    if (u == n) return true;
  }
  return false;
}

bool is_defining_word(const AsmToken& t) {
  return t.kind == K::Equal ||
         (t.kind == K::Identifier &&
          upper_is_one_of(t.text, {"EQU", "SET", "EQUR", "MACRO", "OPSYN", "SETSTR"}));
}

bool is_register_word(const Parser& p, std::string_view w) {
  const std::string u = upper_ascii(split_size_suffix(w).first);
  if (u.size() == 2 && (u[0] == 'D' || u[0] == 'A') && u[1] >= '0' && u[1] <= '7') return true;
  return u == "SP" || u == "PC" || u == "SR" || u == "CCR" || u == "USP" ||
         lookup_register_alias(p, w).has_value();
}

std::string upper_base(std::string_view word) {
  std::string u = upper_ascii(split_size_suffix(word).first);
  if (!u.empty() && u[0] == '.') u.erase(0, 1);
  return u;
}

// "." glued to a name: a local label when a colon follows, or when it
// starts the line and an instruction follows (with a notice).
std::optional<LabelField> parse_dot_label(Parser& p, AsmDiagnosticSink& sink) {
  const AsmToken dot = current(p);
  const AsmToken& word = peek(p, 1);
  if (word.kind != K::Identifier || word.start != dot.end) return std::nullopt;
  const AsmToken& after = peek(p, 2);
  LabelField f;
  f.name = p.source.substr(dot.start, word.end - dot.start);
  f.start = dot.start;
  f.end = dot.end;
  f.is_local = true;
  f.form = 0;
  if (after.kind == K::Colon) {
    advance(p);
    advance(p);
    advance(p);
    return f;
  }
  if (!at_line_start(p, dot) || p.syntax.byte(6) == 0 || after.kind != K::Identifier ||
      !is_mnemonic_name(upper_base(after.text)))
    return std::nullopt;
  std::string lower(word.text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  error::report_by_policy_owned(
      sink, DiagnosticCategory::ParserHeuristic, p.file_name, dot.start, dot.end,
      fmt::format("'.{}' before instruction interpreted as local label; add ':' to be explicit",
                  lower));
  advance(p);
  advance(p);
  return f;
}

// The label field item at the current token, if it begins a label.
std::optional<LabelField> parse_label_field(Parser& p, AsmDiagnosticSink& sink) {
  const AsmToken t = current(p);
  if (t.kind == K::Dot) return parse_dot_label(p, sink);
  if (t.kind != K::Identifier) return std::nullopt;
  const AsmToken& next = peek(p, 1);
  LabelField f;
  f.name = t.text;
  f.start = t.start;
  f.end = t.end;
  f.is_local = !t.text.empty() && t.text[0] == '.';
  if (p.syntax.byte(2) != 0 && t.text.substr(0, 2) == "@@") f.is_local = true;
  if (next.kind == K::Colon) {
    advance(p);
    advance(p);
    f.form = 0;
    if (current(p).kind == K::Colon && current(p).start == next.end) {
      const AsmToken second = current(p);
      advance(p);
      f.form = 1;
      if (p.syntax.byte(8) == 0 && p.syntax.byte(9) == 0) {
        const std::string_view m = "double-colon label ('::') is not standard Motorola syntax";
        if (p.syntax.byte(23) != 0)
          error::report_error(sink, DiagnosticCategory::SyntaxError, p.file_name, second.start,
                              second.end, m);
        else
          error::report_by_policy(sink, DiagnosticCategory::ParserHeuristic, p.file_name,
                                  second.start, second.end, m);
      }
    }
    return f;
  }
  if (is_defining_word(next)) {
    advance(p);
    f.form = 0;
    return f;
  }
  if (!at_line_start(p, t) || p.syntax.byte(6) == 0) return std::nullopt;
  // At column 1: an instruction followed by its operands is no label.
  const std::string u = upper_base(t.text);
  const bool alone = next.kind == K::Newline || next.kind == K::EndOfInput;
  if (is_mnemonic_name(u) && !alone) return std::nullopt;
  if (next.kind == K::String || next.kind == K::Hash || next.kind == K::LParen ||
      (next.kind == K::Identifier && is_register_word(p, next.text)))
    return std::nullopt;
  if (alone && is_mnemonic_name(u)) {
    error::report_by_policy_owned(
        sink, DiagnosticCategory::ParserHeuristic, p.file_name, t.start, t.end,
        fmt::format("instruction '{}' at column 1 with no operands interpreted as label; add ':' "
                    "to be explicit",
                    u));
  }
  advance(p);
  f.form = 0;
  return f;
}

// GNU's sized mnemonics written as one word (MOVEL for MOVE.L).
struct Fused {
  std::string_view base;
  std::string_view letters;
};
constexpr std::array<Fused, 60> kFused = {{
    {"MOVE", "BWL"},   {"MOVEA", "WL"},  {"MOVEM", "BWLX"}, {"MOVEP", "WL"},  {"CLR", "BWL"},
    {"ADD", "BWL"},    {"ADDQ", "BWL"},  {"ADDX", "BWL"},   {"ADDI", "BWL"},  {"SUB", "BWL"},
    {"SUBQ", "BWL"},   {"SUBX", "BWL"},  {"SUBI", "BWL"},   {"AND", "BWL"},   {"ANDI", "BWL"},
    {"OR", "BWL"},     {"ORI", "BWL"},   {"EOR", "BWL"},    {"EORI", "BWL"},  {"NOT", "BWL"},
    {"CMP", "BWL"},    {"CMPI", "BWL"},  {"CMP2", "BWL"},   {"CMPM", "BWL"},  {"MULU", "BWL"},
    {"MULS", "BWL"},   {"DIVU", "BWL"},  {"DIVS", "BWL"},   {"TST", "BWL"},   {"NEG", "BWL"},
    {"NEGX", "BWL"},   {"LSL", "BWL"},   {"LSR", "BWL"},    {"ASL", "BWL"},   {"ASR", "BWL"},
    {"ROL", "BWL"},    {"ROR", "BWL"},   {"ROXL", "BWL"},   {"ROXR", "BWL"},  {"ADDA", "WL"},
    {"SUBA", "WL"},    {"CMPA", "WL"},   {"PEA", "WL"},     {"EXT", "WL"},    {"LINK", "WL"},
    {"LEA", "L"},      {"EXTB", "L"},    {"SWAP", "L"},     {"FMOVE", "BWLSDXP"},
    {"FADD", "BWLSDXP"}, {"FSUB", "BWLSDXP"}, {"FMUL", "BWLSDXP"}, {"FDIV", "BWLSDXP"},
    {"FCMP", "BWLSDXP"}, {"FMOVEM", "BWLSDX"}, {"FSQRT", "BWLSDX"}, {"FABS", "BWLSDX"},
    {"FNEG", "BWLSDX"}, {"MOVB", "B"}, {"MOVW", "W"},
}};

std::uint8_t size_code(char letter) {
  constexpr std::string_view kLetters = "BWLSDXP";
  const auto i = kLetters.find(letter);
  return i == std::string_view::npos ? 255 : static_cast<std::uint8_t>(i);
}

// Splits a fused form; answers the base (empty when the word is none).
std::string_view split_fused(std::string_view u, std::uint8_t& size) {
  if (u == "MOVL") { size = 2; return "MOVE"; }
  if (u == "MOVQ" || u == "MOVQL" || u == "MOVE.Q") { size = 2; return "MOVEQ"; }
  if (u == "MOVMB" || u == "MOVMW" || u == "MOVML") { size = size_code(u.back()); return "MOVEM"; }
  if (u.size() < 3) return {};
  const std::string_view stem = u.substr(0, u.size() - 1);
  for (const Fused& f : kFused) {
    if (f.base == stem && f.letters.find(u.back()) != std::string_view::npos) {
      size = size_code(u.back());
      if (stem == "MOVB" || stem == "MOVW") return "MOVE";
      return f.base;
    }
  }
  if (u == "MOVB") { size = 0; return "MOVE"; }
  if (u == "MOVW") { size = 1; return "MOVE"; }
  return {};
}

void parse_operand_list(Parser& p, AsmDiagnosticSink& sink, AsmStatement& s) {
  while (!at_end_of_line(p)) {
    s.operands.push_back(parse_operand(p, sink));
    if (current(p).kind != K::Comma) break;
    advance(p);
  }
  s.stop_start = current(p).start;
  s.stop_end = current(p).end;
}

void heuristic(Parser& p, AsmDiagnosticSink& sink, const AsmToken& t, std::string_view message) {
  error::report_by_policy(sink, DiagnosticCategory::ParserHeuristic, p.file_name, t.start, t.end,
                          message);
  skip_to_end_of_line(p);
}

void syntax_error(Parser& p, AsmDiagnosticSink& sink, const AsmToken& t, std::string_view message) {
  error::report_error(sink, DiagnosticCategory::SyntaxError, p.file_name, t.start, t.end, message);
  skip_to_end_of_line(p);
}

// The word path: size suffix, fused forms, definitions, END, instructions.
void parse_word_statement(Parser& p, AsmDiagnosticSink& sink, AsmStatement& s, AsmToken word) {
  advance(p);
  auto [text, size] = split_size_suffix(word.text);
  std::string base = upper_ascii(text);
  if (size == 255 && current(p).kind == K::Dot && current(p).start == word.end &&
      peek(p, 1).kind == K::Identifier && peek(p, 1).text.size() == 1) {
    const std::uint8_t code = size_code(upper_ascii(peek(p, 1).text)[0]);
    if (code != 255) {
      size = code;
      advance(p);
      advance(p);
    }
  }
  if (size == 255 && p.syntax.byte(5) != 0) {
    std::uint8_t fused = 255;
    const std::string_view fb = split_fused(upper_ascii(word.text), fused);
    if (!fb.empty()) {
      base = std::string(fb);
      size = fused;
      text = fb;
    }
  }
  if (base == "EQU" || base == "SET") {
    s.kind = base == "EQU" ? stmt_kind::kEquate : stmt_kind::kSet;
    s.value = std::make_unique<AsmExpr>(parse_expression(p, sink));
    return;
  }
  if (base == "END") {
    s.kind = stmt_kind::kEnd;
    skip_to_end_of_line(p);
    return;
  }
  s.kind = stmt_kind::kInstruction;
  s.mnemonic = text;
  s.size = size;
  if (is_operandless_mnemonic(base)) {
    s.stop_start = current(p).start;
    s.stop_end = current(p).end;
    return;
  }
  parse_operand_list(p, sink, s);
}

// The statement at the current token; kind 255 when there is none.
void parse_statement(Parser& p, AsmDiagnosticSink& sink, AsmStatement& s) {
  s.kind = stmt_kind::kNone;
  // "1:" in a dialect without numeric locals: reported, then the rest of
  // the line is the statement (a loop, since a line may hold many).
  while (current(p).kind == K::Integer && peek(p, 1).kind == K::Colon) {
    const AsmToken t = current(p);
    const AsmToken colon = peek(p, 1);
    error::report_by_policy_owned(
        sink, DiagnosticCategory::NumericLocalDialect, p.file_name, t.start, colon.end,
        fmt::format("numeric local '{0}:' needs a dialect with numeric locals (GAS); '{0}' is "
                    "not defined as a label here",
                    static_cast<std::int64_t>(t.int_value)));
    advance(p);
    advance(p);
    if (at_end_of_line(p)) return;
  }
  const AsmToken t = current(p);
  switch (t.kind) {
    case K::Identifier:
      parse_word_statement(p, sink, s, t);
      return;
    case K::Dot: {
      advance(p);
      const AsmToken n = current(p);
      if (n.kind == K::Identifier) {
        parse_word_statement(p, sink, s, n);
        return;
      }
      if (n.kind == K::Newline || n.kind == K::EndOfInput) return;
      if (n.kind == K::Dot) {
        skip_to_end_of_line(p);
        return;
      }
      syntax_error(p, sink, n, "expected directive name after '.'");
      return;
    }
    case K::Integer:
      heuristic(p, sink, t, "integer at start of statement; treating line as comment");
      return;
    case K::Comma:
      heuristic(p, sink, t, "unexpected ',' at start of statement; treating line as comment");
      return;
    case K::LParen:
      heuristic(p, sink, t, "'(' at start of statement treated as parenthesised comment");
      return;
    case K::LBracket:
      heuristic(p, sink, t, "'[' at start of statement treated as comment block");
      return;
    case K::Slash:
      heuristic(p, sink, t, "'/' at start of statement treated as GAS comment");
      return;
    case K::Tilde:
      heuristic(p, sink, t, "'~' at start of statement treated as comment");
      return;
    case K::Greater:
    case K::Less:
      heuristic(p, sink, t, "unexpected '>'/'<' at start of statement; treating line as comment");
      return;
    case K::Minus:
      if (peek(p, 1).kind == K::Minus) {
        heuristic(p, sink, t, "decorative separator line ('----...') treated as comment");
        return;
      }
      break;
    case K::Equal:
      advance(p);
      s.kind = stmt_kind::kSet;
      s.value = std::make_unique<AsmExpr>(parse_expression(p, sink));
      return;
    default:
      break;
  }
  syntax_error(p, sink, t, "expected directive or instruction mnemonic");
}

// Anything but the end of the line after a statement that starts its line.
void expect_end_of_statement(Parser& p, AsmDiagnosticSink& sink) {
  if (at_end_of_line(p)) {
    advance(p);
    return;
  }
  const AsmToken t = current(p);
  if (t.kind == K::Greater || t.kind == K::Less) {
    heuristic(p, sink, t,
              "unexpected '>'/'<' after statement; treating rest of line as comment");
  } else if (blank_before_offset(p, t.start)) {
    heuristic(p, sink, t, "unexpected token after operand interpreted as trailing comment");
  } else {
    syntax_error(p, sink, t, "expected end of line");
  }
  if (current(p).kind == K::Newline) advance(p);
}

}  // namespace

std::optional<AsmStatement> parse_line(Parser& p, AsmDiagnosticSink& sink, bool in_macro_body) {
  (void)in_macro_body;
  const AsmToken first = current(p);
  bool marked = false;
  if (first.kind == K::Bang) {
    marked = true;
    advance(p);
  }
  AsmStatement s;
  if (current(p).kind == K::NumericLabelDef) {
    s.kind = stmt_kind::kNumericLabel;
    s.number = current(p).label_number;
    advance(p);
    if (current(p).kind == K::Star) skip_to_end_of_line(p);
    s.span_start = first.start;
    s.span_end = first.end;
    return s;
  }
  if (auto l = parse_label_field(p, sink)) {
    s.label = *l;
    while (!at_end_of_line(p)) {
      auto more = parse_label_field(p, sink);
      if (!more) break;
      s.extra_labels.push_back(*more);
    }
  }
  auto finish_span = [&](const AsmToken& last) {
    s.span_start = std::min(first.start, last.start);
    s.span_end = std::max(first.end, last.end);
  };
  if (s.label.present() && current(p).kind == K::Integer &&
      (peek(p, 1).kind == K::Newline || peek(p, 1).kind == K::EndOfInput)) {
    const AsmToken n = current(p);
    advance(p);
    advance(p);
    s.kind = stmt_kind::kEquate;
    s.value = std::make_unique<AsmExpr>(
        AsmExpr::integer(static_cast<std::int64_t>(n.int_value), n.start, n.end));
    finish_span(n);
    return s;
  }
  if (s.label.present() && current(p).kind == K::NumericLabelDef) {
    s.kind = stmt_kind::kLeadingLabels;
    s.span_start = first.start;
    s.span_end = first.end;
    return s;
  }
  if (at_end_of_line(p)) {
    const AsmToken end = current(p);
    advance(p);
    s.kind = stmt_kind::kLabelsOnly;
    finish_span(end);
    if (!s.label.present() && !marked) return std::nullopt;
    return s;
  }
  if (current(p).kind == K::Star) {
    skip_to_end_of_line(p);
    s.kind = stmt_kind::kLabelsOnly;
    s.span_start = first.start;
    s.span_end = first.end;
    return s;
  }
  if (!s.label.present() && current(p).kind == K::Hash) {
    const AsmToken hash = current(p);
    if (peek(p, 1).kind == K::Integer) {
      heuristic(p, sink, hash,
                "'#N...' at start of statement; treating line as comment (truncated instruction?)");
      return std::nullopt;
    }
    if (peek(p, 1).kind == K::Identifier) {
      heuristic(p, sink, hash, "C preprocessor directive ignored");
      return std::nullopt;
    }
  }
  if (!s.label.present() && current(p).kind == K::Colon) {
    skip_to_end_of_line(p);
    return std::nullopt;
  }
  const std::uint32_t stmt_start = current(p).start;
  p.current_label = s.label.present() ? std::optional<std::string_view>(s.label.name)
                                      : std::nullopt;
  parse_statement(p, sink, s);
  p.current_label.reset();
  if (marked) {
    if (s.kind == stmt_kind::kInstruction)
      s.kind = stmt_kind::kMarkedInstruction;
    else
      s.kind = stmt_kind::kNone;
  }
  if (blank_before_offset(p, stmt_start) && !at_end_of_line(p)) {
    // An indented statement: whatever follows it is a comment.
    skip_to_end_of_line(p);
    advance(p);
  } else {
    expect_end_of_statement(p, sink);
  }
  // The token that ended the statement: the newline just passed, or the end.
  const AsmToken& ended =
      current(p).kind == K::EndOfInput || p.pos == 0 ? current(p) : p.tokens[p.pos - 1];
  finish_span(ended);
  if (s.kind == stmt_kind::kNone) {
    if (!s.label.present()) return std::nullopt;
    s.kind = stmt_kind::kLabelsOnly;
  }
  return s;
}

}  // namespace asm_core::parser
