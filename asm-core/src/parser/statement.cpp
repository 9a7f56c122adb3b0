// The statement proper: the first token decides between a word, a dot
// form, an assignment and the start-of-statement heuristics; a word is
// resolved (size suffix, OPSYN chain, fused forms) and is then a
// definition, a directive of the table or an instruction.
#include <fmt/format.h>

#include <cctype>

#include "asm-core/macro.hpp"
#include "parser/directives.hpp"
#include "parser/internal.hpp"

namespace asm_core::parser {
namespace {

// A mnemonic and the size letters that may be written straight onto it, as in MOVEL for MOVE with
// L.
struct Fused {
  std::string_view base;
  std::string_view letters;
};
// The strings are literals and live as long as the program, which lets split_fused hand out views
// of them that statements may keep.
constexpr Fused kFused[] = {
    {"MOVE", "BWL"},      {"MOVEA", "WL"},     {"MOVEM", "BWLX"},    {"MOVEP", "WL"},
    {"CLR", "BWL"},       {"ADD", "BWL"},      {"ADDQ", "BWL"},      {"ADDX", "BWL"},
    {"ADDI", "BWL"},      {"SUB", "BWL"},      {"SUBQ", "BWL"},      {"SUBX", "BWL"},
    {"SUBI", "BWL"},      {"AND", "BWL"},      {"ANDI", "BWL"},      {"OR", "BWL"},
    {"ORI", "BWL"},       {"EOR", "BWL"},      {"EORI", "BWL"},      {"NOT", "BWL"},
    {"CMP", "BWL"},       {"CMPI", "BWL"},     {"CMP2", "BWL"},      {"CMPM", "BWL"},
    {"MULU", "BWL"},      {"MULS", "BWL"},     {"DIVU", "BWL"},      {"DIVS", "BWL"},
    {"TST", "BWL"},       {"NEG", "BWL"},      {"NEGX", "BWL"},      {"LSL", "BWL"},
    {"LSR", "BWL"},       {"ASL", "BWL"},      {"ASR", "BWL"},       {"ROL", "BWL"},
    {"ROR", "BWL"},       {"ROXL", "BWL"},     {"ROXR", "BWL"},      {"ADDA", "WL"},
    {"SUBA", "WL"},       {"CMPA", "WL"},      {"PEA", "WL"},        {"EXT", "WL"},
    {"LINK", "WL"},       {"LEA", "L"},        {"EXTB", "L"},        {"SWAP", "L"},
    {"FMOVE", "BWLSDXP"}, {"FADD", "BWLSDXP"}, {"FSUB", "BWLSDXP"},  {"FMUL", "BWLSDXP"},
    {"FDIV", "BWLSDXP"},  {"FCMP", "BWLSDXP"}, {"FMOVEM", "BWLSDX"}, {"FSQRT", "BWLSDX"},
    {"FABS", "BWLSDX"},   {"FNEG", "BWLSDX"},
};

// The code is the letter's position: B is 0, W 1, L 2, S 3, D 4, X 5 and P 6. 255 stands for "no
// size" throughout this code.
std::uint8_t size_code(char letter) {
  constexpr std::string_view kLetters = "BWLSDXP";
  const auto i = kLetters.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
  return i == std::string_view::npos ? 255 : static_cast<std::uint8_t>(i);
}

// Expects upper-case text. On a match it returns the base mnemonic and writes the size; otherwise
// the view is empty and the size is left alone.
std::string_view split_fused(std::string_view u, std::uint8_t& size) {
  // The shortest form the table can make is two letters and a size, as in ORB, and the longest is
  // seven characters, as in FMOVEML.
  if (u.size() < 3 || u.size() > 7) return {};
  if (u == "MOVQ" || u == "MOVQL" || u == "MOVE.Q") {
    size = 2;
    return "MOVEQ";
  }
  // These spellings lack the E, so the table search would look for the stem MOV and find no row.
  if (u == "MOVB" || u == "MOVW" || u == "MOVL") {
    size = size_code(u.back());
    return "MOVE";
  }
  if (u == "MOVMB" || u == "MOVMW" || u == "MOVML") {
    size = size_code(u.back());
    return "MOVEM";
  }
  // Every fused form ends in a size letter.
  if (size_code(u.back()) == 255) return {};
  const std::string_view stem = u.substr(0, u.size() - 1);
  for (const Fused& f : kFused) {
    // Both tests are needed. ASL ends in a size letter, but its stem AS has no row, so it stays a
    // shift. ADDX has the stem ADD, but X is not among that row's letters, so it stays ADDX.
    if (f.base == stem && f.letters.find(u.back()) != std::string_view::npos) {
      size = size_code(u.back());
      return f.base;
    }
  }
  return {};
}

// The first entry with this key wins, and an empty view means there is no alias. The comparison is
// exact, so callers pass the key in upper case.
std::string_view opsyn_target(const Parser& p, std::string_view key) {
  for (const auto& [k, v] : p.opsyn_aliases)
    if (k == key) return v;
  return {};
}

bool starts_line(const Parser& p, std::uint32_t start) {
  return at_line_start_offset(p, start);
}

// The column-1 definition test: a definition keyword follows a word that
// starts its line.
bool is_label_field_keyword(const Parser& p, std::uint32_t start) {
  const AsmToken& t = current(p);
  if (t.kind != K::Identifier) return false;
  if (!is_defining_word(t.text)) return false;
  const std::string u = upper_word32(t.text);
  if (!starts_line(p, start)) return false;
  const AsmToken& n = peek(p, 1);
  // At the end of the line only MACRO still defines, as the other keywords need a value. So "bra
  // set" in column 1 remains a branch to a label named set, while "bra set 5" defines bra.
  if (ends_line(n)) return u == "MACRO";
  return n.start > t.end;
}

void numeric_target_directive(Parser& p, std::uint64_t n, const AsmToken& dot,
                              AsmDiagnosticSink& sink, AsmStatement& out) {
  // The flag is an index, not the number itself: 68000 and 68008 share 0, and 68060 is 5. The two
  // FPU models have their own count, starting at 1. The error arms leave the statement kind as the
  // caller set it.
  switch (n) {
    case 68000:
    case 68008:
      out.kind = stmt_kind::kCpu;
      out.flag = 0;
      return;
    case 68010:
      out.kind = stmt_kind::kCpu;
      out.flag = 1;
      return;
    case 68020:
      out.kind = stmt_kind::kCpu;
      out.flag = 2;
      return;
    case 68030:
      out.kind = stmt_kind::kCpu;
      out.flag = 3;
      return;
    case 68040:
      out.kind = stmt_kind::kCpu;
      out.flag = 4;
      return;
    case 68060:
      out.kind = stmt_kind::kCpu;
      out.flag = 5;
      return;
    case 68881:
      out.kind = stmt_kind::kFpu;
      out.flag = 1;
      return;
    case 68882:
      out.kind = stmt_kind::kFpu;
      out.flag = 2;
      return;
    case 6502:
    case 56001:
      err(sink, p, DiagnosticCategory::SyntaxError, dot.start, dot.end,
          fmt::format("RMAC target '.{}' is not supported in kz-asm (680x0 only)", n));
      return;
    default:
      err(sink, p, DiagnosticCategory::SyntaxError, dot.start, dot.end,
          fmt::format("unknown RMAC numeric directive '.{}'", n));
  }
}

// Definitions by a leading word; true when the statement was built.
bool definition_by_word(Parser& p, AsmDiagnosticSink& sink, AsmStatement& out, Word& w,
                        bool in_macro_body) {
  const AsmToken& t = current(p);
  // The word itself is already consumed and held in w; the current token is the one after it. Both
  // this return and the next two leave the parser where it stood.
  if (t.kind != K::Identifier) return false;
  if (!is_defining_word(t.text)) return false;
  // A branch mnemonic may be followed by a label that happens to be spelled like a keyword, so it
  // has to pass the stricter column-1 test to count as a name.
  if ((w.info.bits & word_bit::kBranch) && !is_label_field_keyword(p, w.first_start)) return false;
  const std::string u = upper_word32(t.text);
  if (u == "EQU" || u == "SET") {
    advance(p);
    out.kind = u == "EQU" ? stmt_kind::kEquate : stmt_kind::kSet;
    out.set_name(w.token.text);
    out.set_value(std::make_unique<AsmExpr>(parse_binary(p, 0, sink)));
    return true;
  }
  if (u == "MACRO") {
    if (!check_macros_allowed(p, sink, t.start, t.end)) {
      skip_to_end_of_line(p);
      out.kind = stmt_kind::kNone;
      // True although nothing is defined: the line has been dealt with, and false would let
      // word_path read it as a directive or an instruction.
      return true;
    }
    advance(p);
    out.kind = stmt_kind::kMacroDef;
    out.payload().macro_name = macro_::strip_size_suffix(w.token.text);
    register_macro_name(p, in_macro_body, out.extra().macro_name);
    parse_macro_definition_rest(p, sink, out);
    return true;
  }
  if (u == "OPSYN") {
    // The word before OPSYN is the new name and the identifier after it the existing one. What
    // follows on the line is ignored.
    advance(p);
    const std::string_view old_name = expect_identifier(p, sink);
    skip_to_end_of_line(p);
    register_opsyn(p, in_macro_body, w.token.text, old_name);
    out.kind = stmt_kind::kOpsyn;
    out.set_name(w.token.text);
    out.payload().name2 = old_name;
    return true;
  }
  if (u == "SETSTR") {
    advance(p);
    auto [text, value] = parse_setstr_value(p, sink);
    out.kind = stmt_kind::kSetstr;
    out.set_name(w.token.text);
    out.payload().name2 = text;
    // Text in a macro body or under a non-zero dead_depth must not change the shared variables.
    // The statement itself is built in either case.
    if (!in_macro_body && p.dead_depth == 0 && p.setstr_state) {
      const bool local = !w.token.text.empty() && w.token.text[0] == '.';
      if (p.deferred_depth > 0) {
        record_label_deferred(p, w.token.text, local, false);
        SetstrGuard g(*p.setstr_state);
        // Under a non-zero deferred_depth the new value is not stored, and the old one is removed,
        // so a later lookup finds nothing rather than a stale string.
        forget_string_var(*g, w.token.text, local, p.last_global_label);
      } else {
        record_label(p, w.token.text, local, false);
        SetstrGuard g(*p.setstr_state);
        // The value is passed by copy because the statement still needs it; it is moved there only
        // after this block.
        set_string_var(*g, w.token.text, local, p.last_global_label, value);
      }
    }
    out.payload().string_value = std::move(value);
    return true;
  }
  return false;
}

bool equr_by_word(Parser& p, AsmDiagnosticSink& sink, AsmStatement& out, Word& w) {
  // A size on the word rules out a register name, so "foo.w equr d0" is not read as a definition
  // here.
  if (w.size != 255 || !is_ident(current(p), "EQUR")) return false;
  if ((w.info.bits & word_bit::kBranch) && !is_label_field_keyword(p, w.first_start)) return false;
  advance(p);
  const std::uint8_t reg = parse_equr_register(p, sink);
  // The alias takes effect only when both depths are zero, but the statement carries the register
  // in its flag regardless.
  if (p.deferred_depth == 0 && p.dead_depth == 0) define_register_alias(p, w.token.text, reg);
  out.kind = stmt_kind::kEqur;
  out.flag = reg;
  out.set_name(w.token.text);
  return true;
}

void instruction(Parser& p, AsmDiagnosticSink& sink, AsmStatement& out, Word& w) {
  // A dotted word that reaches this point was claimed by no directive reader. It is reported and
  // its line dropped instead of being taken for a mnemonic.
  if (w.dotted) {
    policy_at(sink, p, DiagnosticCategory::DirectiveDropped, w.dot,
              fmt::format("unknown dot-directive '.{}' silently ignored", w.mnemonic));
    skip_to_end_of_line(p);
    out.kind = stmt_kind::kNone;
    return;
  }
  // These parser fields tell the operand reader what kind of word it is reading for. The two flags
  // are reset afterwards so that the next reader does not inherit them.
  p.operands_fpu = (w.info.bits & word_bit::kFpu) != 0;
  p.operands_fpu_size = w.size;
  // Unknown means neither in the word table nor reachable through an alias. The alias search is
  // skipped when no alias exists.
  p.operands_of_unknown_word = !(w.info.bits & word_bit::kMnemonic) &&
                               (p.opsyn_aliases.empty() || !is_mnemonic_or_alias(p, w.base));
  out.kind = stmt_kind::kInstruction;
  out.mnemonic = w.mnemonic;
  out.size = w.size;
  // Instructions that never take operands leave the rest as a comment.
  if (!(w.info.bits & word_bit::kBare)) parse_operand_list(p, sink, out.operands);
  p.operands_fpu = false;
  p.operands_of_unknown_word = false;
}

void word_path(Parser& p, AsmDiagnosticSink& sink, AsmStatement& out, bool in_macro_body,
               const AsmToken& word, bool dotted, const AsmToken& dot, std::uint32_t first_start) {
  // Called with the word already consumed. The steps build on each other: the size and aliases
  // settle the base, the base gives the word info, and that steers the choice between definition,
  // directive and instruction. An undotted word stands in for its own dot.
  Word w(word, dotted, dotted ? dot : word);
  w.first_start = first_start;
  // Size suffix, upper case, the OPSYN chain.
  auto [text, size] = split_size_suffix(word.text);
  w.mnemonic = text;
  w.size = size;
  // The base is the upper-case form used for lookups, while the mnemonic keeps the source
  // spelling, even after an alias has changed the base.
  w.base.assign(UpperWord32(text).view());
  if (!p.opsyn_aliases.empty() && !opsyn_target(p, w.base).empty()) {
    std::vector<std::string> visited;
    std::string cur = w.base;
    // Follows aliases of aliases for at most 16 steps. With A standing for B and B for A, the walk
    // goes A, B, A, finds A already visited and stops with A.
    for (int steps = 0; steps < 16; ++steps) {
      bool seen = false;
      for (const auto& v : visited)
        if (v == cur) seen = true;
      if (seen) break;
      const std::string_view target = opsyn_target(p, cur);
      if (target.empty()) break;
      visited.push_back(cur);
      auto [tbase, tsize] = split_size_suffix(target);
      // The first size found wins: a size on the written word outranks one in an alias target, and
      // an earlier target outranks a later one.
      if (w.size == 255) w.size = tsize;
      cur = upper_ascii(tbase);
    }
    w.base = cur;
  }
  if (p.on(syn::kRmac) && dotted &&
      (w.base == "JERRY" || w.base == "56001" || w.base == "6502" || w.base == "TOM")) {
    err_at(sink, p, DiagnosticCategory::SyntaxError, dot,
           fmt::format("RMAC target '{}' is not supported in kz-asm (680x0 only)", w.base));
    skip_to_end_of_line(p);
    out.kind = stmt_kind::kNone;
    return;
  }
  // EQU with its value fused to it.
  if (w.base.size() > 3 && w.base.starts_with("EQU") &&
      w.base.find_first_not_of("0123456789", 3) == std::string::npos) {
    const AsmToken& n = current(p);
    // A following '=' or definition keyword shows that the word is a name, as in "EQU5 = 3", so it
    // must not be split into EQU and 5.
    const bool defining = n.kind == K::Equal || (n.kind == K::Identifier && [&] {
                            const std::string u = upper_word32(n.text);
                            return u == "EQU" || u == "SET" || u == "EQUR" || u == "MACRO" ||
                                   u == "OPSYN" || u == "SETSTR";
                          }());
    // Subtracting the three letters leaves the digit count. Nineteen digits stay below 2^64, which
    // itself has twenty.
    if (!defining && w.base.size() - 3 <= 19) {
      std::uint64_t v = 0;
      bool ok = true;
      for (char c : std::string_view(w.base).substr(3)) {
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (v > (~0ull - d) / 10) ok = false;
        v = v * 10 + d;
      }
      if (ok) {
        policy_at(sink, p, DiagnosticCategory::ParserHeuristic, n,
                  fmt::format("'{}' interpreted as EQU with fused value; add whitespace between "
                              "EQU and the value",
                              w.base));
        AsmExpr left = number_at(static_cast<std::int64_t>(v), n);
        out.kind = stmt_kind::kEquate;
        // The number becomes the left operand and the rest of the expression is read on from it:
        // "EQU4+2" gives 4 and then +2. No name is set on this statement.
        out.set_value(std::make_unique<AsmExpr>(continue_binary(p, std::move(left), sink)));
        return;
      }
    }
  }
  if (w.size == 255) {
    // The lexer may leave the dot as a token of its own, in which case the size letter is read
    // from the tokens. The dot must touch the word.
    if (current(p).kind == K::Dot && glued(word, current(p))) {
      const std::uint8_t s = parse_size_letter(p);
      if (s != 255) w.size = s;
    } else if (!word.text.empty() && word.text.back() == '.' && current(p).kind == K::MacroArg) {
      // In a form such as "move.\0" the size is a macro argument. It is consumed so that it is not
      // read as an operand, and the size stays 255.
      advance(p);
    } else if (p.on(syn::kFusedSizes)) {
      std::uint8_t fs = 255;
      // The word as written is tested, not the result of the alias chain, and a match replaces
      // both base and mnemonic.
      const std::string_view fb = split_fused(upper_ascii(word.text), fs);
      if (!fb.empty()) {
        // The table's own text: the statement outlives this word.
        w.base = std::string(fb);
        w.mnemonic = fb;
        w.size = fs;
      }
    }
  }
  // Has to follow the alias and fused-size steps, since both can change the base.
  w.info = word_info(w.base);
  // Kept to tell, further down, whether one of the readers moved on without claiming the
  // statement.
  const std::uint64_t after_word = p.pos;
  if (definition_by_word(p, sink, out, w, in_macro_body)) return;
  if (current(p).kind == K::Equal) {
    const AsmToken& eq = current(p);
    advance(p);
    out.kind = stmt_kind::kSet;
    out.set_name(word.text);
    out.set_value(std::make_unique<AsmExpr>(parse_binary(p, 0, sink)));
    // A token two characters long is the doubled form '=='. In these dialects it also exports the
    // name, besides setting it.
    if (eq.end - eq.start == 2 && (p.on(syn::kMadmacFamily) || p.on(syn::kRmac)))
      export_equate_group(out, word.text, word.start, out.value()->end);
    return;
  }
  // A word that starts its line, or that is neither a mnemonic nor a directive, can be taken as a
  // register name at once. For an indented known word the directive table goes first and EQUR is
  // tried after it.
  const bool early_equr = starts_line(p, first_start) || (!(w.info.bits & word_bit::kMnemonic) &&
                                                          !is_directive_or_alias(p, w.base));
  if (early_equr && equr_by_word(p, sink, out, w)) return;
  // The length bounds spare the table words it is not asked about; a directive name outside 2 to
  // 11 characters would need them widened.
  if (w.base.size() >= 2 && w.base.size() <= 11 && directive_table(p, sink, out, w, in_macro_body))
    return;
  if (!early_equr && equr_by_word(p, sink, out, w)) return;
  // Asked again only when a reader above moved on: on the same token the
  // answer is the first one's.
  if (p.pos != after_word && definition_by_word(p, sink, out, w, in_macro_body)) return;
  instruction(p, sink, out, w);
}

// The direct road of a plain instruction: a mnemonic of the word table,
// with or without its size suffix, that no directive, definition, OPSYN
// alias or fused size can claim, and an operand field that
// read_plain_operands reads (and, when `whole_line`, nothing after it).
// It builds what word_path and instruction build; for any other statement
// it returns false with nothing consumed and `out` untouched.
bool plain_instruction(Parser& p, AsmDiagnosticSink& sink, AsmStatement& out, bool whole_line) {
  // An alias could give any mnemonic another meaning, so a single OPSYN sends every statement down
  // the long road.
  if (!p.direct_instructions || !p.opsyn_aliases.empty() || p.on(syn::kEasyrider)) return false;
  const AsmToken& word = ahead(p, 0);
  if (word.text.empty() || word.text.back() == '.') return false;
  const auto [text, size] = split_size_suffix(word.text);
  const std::uint16_t bits = word_info_folded(text).bits;
  constexpr std::uint16_t kClaimed = word_bit::kDirective | word_bit::kTableWord |
                                     word_bit::kDefining | word_bit::kControl | word_bit::kFpu;
  // It must be a mnemonic and nothing else. A word that is also a directive, a definition keyword
  // or an FPU instruction needs the fuller checks of word_path.
  if (!(bits & word_bit::kMnemonic) || (bits & kClaimed)) return false;
  const AsmToken& next = ahead(p, 1);
  if (size == 255) {
    // The size stands in separate tokens here, which word_path knows how to join.
    if (next.kind == K::Dot && glued(word, next)) return false;
    std::uint8_t fused = 255;
    if (p.on(syn::kFusedSizes) && !split_fused(upper_ascii(word.text), fused).empty()) return false;
  }
  // Here the word is a name being defined, even though it is spelled like a mnemonic.
  if (next.kind == K::Equal || (next.kind == K::Identifier && is_defining_word(next.text)))
    return false;
  // From here on the parser is changed, so the position is kept for the way back.
  const std::uint64_t at = p.pos;
  ++p.pos;
  p.operands_fpu = false;
  p.operands_fpu_size = size;
  p.operands_of_unknown_word = false;
  // Instructions that never take operands leave the rest as a comment.
  if ((!(bits & word_bit::kBare) && !read_plain_operands(p, sink, out.operands)) ||
      (whole_line && !at_end_of_line(p))) {
    // Operands may have been added before the reader gave up. Both they and the position must be
    // restored, because word_path starts over from the same token.
    out.operands.clear();
    p.pos = at;
    return false;
  }
  out.kind = stmt_kind::kInstruction;
  out.mnemonic = text;
  out.size = size;
  return true;
}

// Reports the line and skips it. The statement kind stays kNone, as parse_statement set it
// beforehand.
void heuristic(Parser& p, AsmDiagnosticSink& sink, const AsmToken& t, std::string_view message) {
  policy_at(sink, p, DiagnosticCategory::ParserHeuristic, t, std::string(message));
  skip_to_end_of_line(p);
}

}  // namespace

// Unlike the call in parse_statement, this one demands that the instruction fill the rest of the
// line.
bool read_plain_instruction(Parser& p, AsmDiagnosticSink& sink, AsmStatement& out) {
  return plain_instruction(p, sink, out, true);
}

// A named macro parameter written as the statement's head: \1, \name, \{name}.
std::optional<std::pair<std::string_view, int>> macro_param_placeholder(const Parser& p) {
  // Returns the source text of the placeholder with the number of tokens it spans, and consumes
  // nothing; the caller advances by that number.
  const AsmToken& t = current(p);
  if (t.kind == K::MacroArg) return std::make_pair(token_source(p, t), 1);
  if (t.kind != K::Backslash) return std::nullopt;
  const AsmToken& n = peek(p, 1);
  if (n.kind == K::Identifier && glued(t, n))
    return std::make_pair(source_slice(p, t.start, n.end), 2);
  // All four tokens must touch. A blank anywhere inside the braces or after the backslash means
  // this is not a placeholder.
  if (n.kind == K::LBrace && glued(t, n) && peek(p, 2).kind == K::Identifier &&
      glued(n, peek(p, 2)) && peek(p, 3).kind == K::RBrace && glued(peek(p, 2), peek(p, 3)))
    return std::make_pair(source_slice(p, t.start, peek(p, 3).end), 4);
  return std::nullopt;
}

void parse_statement(Parser& p, AsmDiagnosticSink& sink, AsmStatement& out, bool in_macro_body) {
  // Set first, so that each path that reports or drops a line leaves an empty statement behind
  // without further work.
  out.kind = stmt_kind::kNone;
  const AsmToken& t = current(p);
  switch (t.kind) {
    case K::Identifier:
      // A refusal here consumes nothing, so the long road below can begin at the same token.
      if (plain_instruction(p, sink, out, false)) return;
      advance(p);
      word_path(p, sink, out, in_macro_body, t, false, t, t.start);
      return;
    case K::Dot: {
      advance(p);
      const AsmToken& n = current(p);
      if (n.kind == K::Identifier) {
        advance(p);
        word_path(p, sink, out, in_macro_body, n, true, t, t.start);
        return;
      }
      if (n.kind == K::Integer) {
        const std::uint64_t v = n.int_value;
        // The last two numbers are let through only in the dialects that know them, where they get
        // their own message. Elsewhere they fall to the general error below, like any unlisted
        // number.
        const bool cpu =
            v == 68000 || v == 68008 || v == 68010 || v == 68020 || v == 68030 || v == 68040 ||
            v == 68060 || v == 68881 || v == 68882 ||
            ((v == 6502 || v == 56001) && (p.on(syn::kMadmacFamily) || p.on(syn::kRmac)));
        if (cpu) {
          advance(p);
          numeric_target_directive(p, v, t, sink, out);
          return;
        }
      }
      if (n.kind == K::Equal) {
        policy_at(sink, p, DiagnosticCategory::ParserHeuristic, t,
                  "'.=expr' (SunOS location-counter assignment) treated as space reservation");
        skip_to_end_of_line(p);
        return;
      }
      // A lone dot on a line is accepted silently as an empty statement.
      if (ends_line(n)) return;
      if (n.kind == K::Dot) {
        skip_to_end_of_line(p);
        return;
      }
      err_at(sink, p, DiagnosticCategory::SyntaxError, n, "expected directive name after '.'");
      skip_to_end_of_line(p);
      return;
    }
    case K::Integer:
      if (peek(p, 1).kind == K::Colon) {
        // A line may hold many: read in a loop, then the rest of the line.
        while (current(p).kind == K::Integer && peek(p, 1).kind == K::Colon) {
          const AsmToken& n = current(p);
          const AsmToken& colon = peek(p, 1);
          // One report is made for each number: "1: 2: nop" gives two, and then nop is parsed.
          policy(sink, p, DiagnosticCategory::NumericLocalDialect, n.start, colon.end,
                 fmt::format("numeric local '{0}:' needs a dialect with numeric locals (GAS); "
                             "'{0}' is not defined as a label here",
                             static_cast<std::int64_t>(n.int_value)));
          advance(p);
          advance(p);
        }
        // The loop has taken every leading numeric label, so the nested call cannot come back to
        // this point and the recursion stays one level deep.
        if (!at_end_of_line(p)) parse_statement(p, sink, out, in_macro_body);
        return;
      }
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
      // Two minus signs mark a separator line. A single one leaves the switch and gets the general
      // error at the end.
      if (peek(p, 1).kind == K::Minus) {
        heuristic(p, sink, t, "decorative separator line ('----...') treated as comment");
        return;
      }
      break;
    case K::Equal:
      advance(p);
      out.kind = stmt_kind::kSet;
      // There is no word before the sign, so the assignment carries no name.
      out.set_value(std::make_unique<AsmExpr>(parse_binary(p, 0, sink)));
      return;
    case K::Backslash: {
      std::string_view name;
      if (auto ph = macro_param_placeholder(p)) {
        name = ph->first;
        // The placeholder's text becomes the name. If none is recognised, just the backslash is
        // consumed and the name stays empty.
        for (int i = 0; i < ph->second; ++i) advance(p);
      } else {
        advance(p);
      }
      // The colon after the name is optional, so "\1 equ 5" and "\1: equ 5" are read alike.
      accept(p, K::Colon);
      const AsmToken& n = current(p);
      if (is_ident(n, "EQU")) {
        advance(p);
        out.kind = stmt_kind::kEquate;
        out.set_name(name);
        out.set_value(std::make_unique<AsmExpr>(parse_binary(p, 0, sink)));
      } else if (is_ident(n, "SET") || n.kind == K::Equal) {
        advance(p);
        out.kind = stmt_kind::kSet;
        out.set_name(name);
        out.set_value(std::make_unique<AsmExpr>(parse_binary(p, 0, sink)));
      } else {
        // Any other use of a placeholder as the head is passed over without a message and leaves
        // an empty statement.
        skip_to_end_of_line(p);
      }
      return;
    }
    default:
      break;
  }
  // Reached by the token kinds not listed above and by a single minus. Skipping the line keeps one
  // bad token from causing an error for each token after it.
  err_at(sink, p, DiagnosticCategory::SyntaxError, t, "expected directive or instruction mnemonic");
  skip_to_end_of_line(p);
}

}  // namespace asm_core::parser
