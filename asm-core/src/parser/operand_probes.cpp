// Operand probes for the compiler: small questions about assembly text
// answered by lexing and parsing it exactly as the assembler would.
#include "asm-core/operand_probes.hpp"

#include "asm-core/lexer.hpp"
#include "asm-core/parser.hpp"

namespace asm_core::parser {
namespace {

constexpr std::string_view kListName = "<register-list>";
constexpr std::string_view kStatementName = "<operation-operand>";

// Every token of the text, the end-of-input token included.
std::vector<AsmToken> lex_all(std::string_view text, std::string_view name,
                              const DialectProfile& profile, AsmDiagnosticSink& sink) {
  // The text is lexed under the caller's profile options, so the same characters can give other
  // tokens under another dialect. Lexer errors go to the caller's sink and have to be checked
  // there.
  AsmLexer lx = lexer::make(text, name, profile.options);
  std::vector<AsmToken> tokens;
  while (true) {
    // The token is stored before its kind is tested, so the vector is never empty and its last
    // element is the end-of-input token.
    tokens.push_back(lexer::next_token(lx, sink));
    if (tokens.back().kind == AsmTokenKind::EndOfInput) break;
  }
  return tokens;
}

// True when the offset does not fall inside a UTF-8 character. Continuation bytes have the form
// 10xxxxxx: in the two bytes C3 A9, offset 1 gives A9 & C0 = 80 and is refused. The end of the
// text counts as a boundary, anything past it does not.
bool is_boundary(std::string_view text, std::uint32_t offset) {
  if (offset == 0) return true;
  if (offset > text.size()) return false;
  if (offset == text.size()) return true;
  return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

// Errors can land in the sink passed to the calls or in the parser's own diagnostics, so both have
// to be asked.
bool failed(const Parser& p, const AsmDiagnosticSink& sink) {
  return sink.has_errors || p.diagnostics.has_errors;
}

}  // namespace

// Reads one operand from the front of the text; whatever follows it does not spoil the answer. On
// an error or another operand kind the probe is returned as constructed.
RegisterListProbe text_is_register_list(std::string_view text, const DialectProfile& profile) {
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  std::vector<AsmToken> tokens = lex_all(text, kListName, profile, sink);
  Parser p = new_parser_with_profile(std::move(tokens), kListName, text, profile.syntax);
  const AsmOperand op = parse_operand(p, sink);
  RegisterListProbe out;
  if (failed(p, sink)) return out;
  if (op.kind != operand_kind::kRegList && op.kind != operand_kind::kFpRegList &&
      op.kind != operand_kind::kFpCtrlList) {
    return out;
  }
  out.is_list = true;
  // The end is the start of the first unread token, so blanks between the list and that token
  // count as part of it.
  if (p.pos < p.tokens.size()) out.end = p.tokens[p.pos].start;
  return out;
}

bool slash_in_register_list(std::string_view text, std::uint32_t offset,
                            const DialectProfile& profile) {
  if (offset >= text.size() || (text[offset] != '/' && text[offset] != '\\')) return false;
  const RegisterListProbe whole = text_is_register_list(text, profile);
  // The text may open with a list that stops before the slash, hence the test against the end.
  if (whole.is_list && whole.end > offset) return true;

  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  std::vector<AsmToken> tokens = lex_all(text, kListName, profile, sink);
  Parser p = new_parser_with_profile(std::move(tokens), kListName, text, profile.syntax);
  // Errors in these statements are not consulted: each candidate operand is probed again below
  // with a sink of its own.
  const ParseResult parsed = parse_statements(std::move(p), sink);
  for (const AsmStatement& s : parsed.statements) {
    if (s.kind != stmt_kind::kInstruction && s.kind != stmt_kind::kMarkedInstruction) continue;
    for (const AsmOperand& o : s.operands) {
      if (o.start > offset || !is_boundary(text, o.start)) continue;
      const RegisterListProbe part = text_is_register_list(text.substr(o.start), profile);
      // The probe's end counts from the operand's start. In "movem.l d0/d1,-(sp)" the operand
      // starts at 8 and its list ends at 5, so the slash at 10 lies below 13.
      if (part.is_list && offset < o.start + part.end) return true;
    }
  }
  return false;
}

// Answers 1 when the offset lies in the first statement, 0 when it lies past it or there is no
// statement, and 2 when the offset splits a character or the text has errors.
std::uint8_t offset_in_first_statement(std::string_view text, std::uint32_t offset,
                                       const DialectProfile& profile) {
  if (offset != 0 && !is_boundary(text, offset)) return 2;
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  std::vector<AsmToken> tokens = lex_all(text, kStatementName, profile, sink);
  Parser p = new_parser_with_profile(std::move(tokens), kStatementName, text, profile.syntax);
  const std::optional<AsmStatement> s = next_statement(p, MacroNames{}, sink);
  if (failed(p, sink)) return 2;
  if (!s) return 0;
  const std::uint32_t stop =
      p.pos < p.tokens.size() ? p.tokens[p.pos].start : static_cast<std::uint32_t>(text.size());
  return offset < stop ? 1 : 0;
}

}  // namespace asm_core::parser
