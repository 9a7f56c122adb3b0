// Statements parsed again under what the passes know by now.
//
// The whole source is parsed once, before the first pass, and a few of
// that parse's decisions become wrong once the passes run: in gas a word
// in the label column that names a macro defined later (inside another
// macro, say) is a call, not a label; and a line whose mnemonic or label
// is an OPSYN synonym made after the parse (inside a macro or a block the
// parse could not decide) was read as whatever the word looked like then.
// Such a line is lexed from its first character to its end and parsed
// again with the macros and synonyms in force; the statements that come
// out run in its place. A re-parse that fails, or reads the same as the
// first parse, leaves the statement as it was.
#include <algorithm>

#include "asm-core/frontend.hpp"
#include "asm-core/layout.hpp"
#include "asm-core/lexer.hpp"
#include "asm-core/parser.hpp"
#include "asm-core/setstr_state.hpp"
#include "asm-core/source.hpp"
#include "directive_families.hpp"

namespace asm_core::encoder {
namespace {

bool is_instruction(std::uint8_t k) {
  return k == stmt_kind::kInstruction || k == stmt_kind::kMarkedInstruction;
}

bool on_boundary(std::string_view text, std::size_t at) {
  return at <= text.size() &&
         (at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
}

std::string opsyn_key(std::string_view word) {
  return uppercase_name32(parser::split_size_suffix(word).first);
}

bool names_opsyn(const PassState& state, std::string_view word) {
  return state.opsyn.contains(opsyn_key(word));
}

// The parser of one re-parsed line: the dialect's switches, the aliases,
// synonyms and macro names in force, and a copy of the string variables.
parser::Parser line_parser(PassState& state, std::vector<AsmToken> tokens) {
  const SyntaxFlags flags = dialect::syntax_flags_for(state.settings.dialect);
  std::vector<std::pair<std::string, std::uint8_t>> aliases;
  aliases.reserve(state.aliases.size());
  for (const RegisterAlias& a : state.aliases) aliases.emplace_back(a.name, a.reg);
  parser::Parser p = parser::new_parser(std::move(tokens), state.inputs.current_file_name,
                                        state.inputs.current_text, flags, std::move(aliases),
                                        state.macros.name_set());
  if (state.shared_state) p.setstr_state = parser::snapshot_string_vars(state.shared_state);
  for (const auto& [alias, target] : state.opsyn) p.opsyn_aliases.emplace_back(alias, target);
  std::sort(p.opsyn_aliases.begin(), p.opsyn_aliases.end());
  return p;
}

}  // namespace

std::vector<AsmToken> lex_source_line(const PassState& state, std::uint32_t start,
                                      AsmDiagnosticSink& sink) {
  const Dialect d = state.settings.dialect;
  const SyntaxFlags flags = dialect::syntax_flags_for(d);
  const TokenizerOptions options =
      d == Dialect::Gas ? frontend::gas_source_options(flags.numeric_locals, flags.strict)
                        : dialect::profile_with_syntax(d, flags).options;
  AsmLexer lx = lexer::make(state.inputs.current_text, state.inputs.current_file_name, options);
  lx.pos = start;
  std::vector<AsmToken> tokens;
  while (true) {
    AsmToken t = lexer::next_token(lx, sink);
    const bool last = t.kind == AsmTokenKind::Newline || t.kind == AsmTokenKind::EndOfInput;
    tokens.push_back(t);
    if (last) break;
  }
  if (tokens.back().kind != AsmTokenKind::EndOfInput) {
    AsmToken e;
    e.kind = AsmTokenKind::EndOfInput;
    e.start = e.end = tokens.back().end;
    tokens.push_back(e);
  }
  return tokens;
}

std::optional<std::vector<AsmStatement>> reparse_label_macro_call(PassState& state,
                                                                  const AsmStatement& s,
                                                                  AsmDiagnosticSink& sink) {
  if (!s.label.present() || s.label.name.empty()) return std::nullopt;
  // Only gas asks labels for a colon.
  if (dialect::syntax_flags_for(state.settings.dialect).gas == 0) return std::nullopt;
  if (!state.macros.is_defined(s.label.name)) return std::nullopt;
  const std::string_view text = state.inputs.current_text;
  if (label_has_colon(s.label, text) || !on_boundary(text, s.label.start)) return std::nullopt;
  AsmDiagnosticSink fresh = error::new_sink(sink.policy);
  std::vector<AsmToken> tokens = lex_source_line(state, s.label.start, fresh);
  std::vector<AsmStatement> parsed =
      parser::parse_statements(line_parser(state, std::move(tokens)), fresh).statements;
  if (parsed.empty() || parsed.front().label.present()) return std::nullopt;
  for (AsmDiagnostic& d : fresh.records) error::emit(sink, std::move(d));
  return parsed;
}

std::optional<std::vector<AsmStatement>> reparse_with_opsyn(PassState& state,
                                                            const AsmStatement& s) {
  if (!state.opsyn_present || state.opsyn.empty()) return std::nullopt;
  const std::string_view text = state.inputs.current_text;
  std::uint32_t start = 0;
  const bool label_field = s.kind == stmt_kind::kLabelsOnly || s.kind == stmt_kind::kLeadingLabels;
  if (is_instruction(s.kind)) {
    bool named = names_opsyn(state, s.mnemonic);
    for (std::size_t i = 0; !named && i < s.operands.size(); ++i) {
      const AsmOperand& op = s.operands[i];
      if ((op.kind == operand_kind::kAbs || op.kind == operand_kind::kAbsShort) && op.has_address() &&
          op.address()->kind == ExprKind::Symbol)
        named = names_opsyn(state, op.address()->name);
    }
    if (!named) return std::nullopt;
    start = s.label.present() ? s.label.start : s.span_start;
  } else if (label_field) {
    if (opsyn_in_label_field(state, s) || !s.label.present() || label_has_colon(s.label, text) ||
        !names_opsyn(state, s.label.name))
      return std::nullopt;
    start = s.label.start;
  } else {
    return std::nullopt;
  }
  if (!on_boundary(text, start)) return std::nullopt;
  AsmDiagnosticSink scratch = error::new_sink(error::default_policy());
  std::vector<AsmToken> tokens = lex_source_line(state, start, scratch);
  std::vector<AsmStatement> parsed =
      parser::parse_statements(line_parser(state, std::move(tokens)), scratch).statements;
  if (scratch.has_errors) return std::nullopt;
  if (parsed.empty()) return parsed;
  AsmStatement& first = parsed.front();
  if (label_field) {
    if (first.kind == s.kind) return std::nullopt;
    return parsed;
  }
  if (!is_instruction(first.kind)) return parsed;
  first.flag = s.flag;
  const bool same_size = first.size == s.size;
  bool same = same_size && first.operands.size() == s.operands.size();
  for (std::size_t i = 0; same && i < s.operands.size(); ++i)
    same = first.operands[i].kind == s.operands[i].kind;
  if (same) return std::nullopt;
  return parsed;
}

namespace {

bool is_reg_statement(const AsmStatement& s) { return s.kind == stmt_kind::kEquate && s.flag == 1; }

// Whether two REG values say the same: both one literal of the same
// value, or the same kind otherwise.
bool same_reg_value(const AsmStatement& a, const AsmStatement& b) {
  if (!a.value() || !b.value()) return !a.value() && !b.value();
  if (a.value()->kind != b.value()->kind) return false;
  if (a.value()->kind != ExprKind::Int) return true;
  return a.value()->int_value == b.value()->int_value;
}

}  // namespace

std::optional<std::vector<AsmStatement>> reparse_for_register_aliases(PassState& state,
                                                                      const AsmStatement& s) {
  if (!is_reg_statement(s) || state.alias_names.empty()) return std::nullopt;
  const std::uint32_t start = s.label.present() ? s.label.start : s.span_start;
  const bool names = (s.value() && (expr_names_alias(state, *s.value(), true) ||
                                  expr_names_alias(state, *s.value(), false))) ||
                     text_names_alias(state, start, true) || text_names_alias(state, start, false);
  if (!names || !on_boundary(state.inputs.current_text, start)) return std::nullopt;
  AsmDiagnosticSink scratch = error::new_sink(error::default_policy());
  std::vector<AsmToken> tokens = lex_source_line(state, start, scratch);
  parser::Parser p = line_parser(state, std::move(tokens));
  std::vector<AsmStatement> parsed = parser::parse_statements(std::move(p), scratch).statements;
  if (scratch.has_errors || parsed.empty() || !is_reg_statement(parsed.front()) ||
      same_reg_value(parsed.front(), s))
    return std::nullopt;
  return parsed;
}

}  // namespace asm_core::encoder
