// Routines the parts of the statement parser share: reports, token tests,
// label bookkeeping, the statement entry, the operand, string-expression
// and block readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/parser.hpp"
#include "parser/words.hpp"

namespace asm_core::parser {

using K = AsmTokenKind;

// Reports.
void err(AsmDiagnosticSink& sink, const Parser& p, DiagnosticCategory c, std::uint32_t s,
         std::uint32_t e, std::string message);
void err_at(AsmDiagnosticSink& sink, const Parser& p, DiagnosticCategory c, const AsmToken& t,
            std::string message);
void policy(AsmDiagnosticSink& sink, const Parser& p, DiagnosticCategory c, std::uint32_t s,
            std::uint32_t e, std::string message);
void policy_at(AsmDiagnosticSink& sink, const Parser& p, DiagnosticCategory c, const AsmToken& t,
               std::string message);

// Token tests.
bool glued(const AsmToken& prev, const AsmToken& next);
bool blank_before(const Parser& p, const AsmToken& t);
bool at_line_start_offset(const Parser& p, std::uint32_t start);
bool ends_line(const AsmToken& t);
bool is_ident(const AsmToken& t, std::string_view upper);
std::string_view token_source(const Parser& p, const AsmToken& t);
bool token_is_quoted(const Parser& p, const AsmToken& t, bool single_only);
bool accept(Parser& p, K kind);
void skip_newlines(Parser& p);
void skip_rest(Parser& p);  // to the newline, or a "}" in the brace dialect
std::string_view source_slice(const Parser& p, std::uint32_t s, std::uint32_t e);

// The token `n` places after the cursor, without the bounds test: for the
// direct readers, which stop at the first line break or end of input and
// so never read past the list's final EndOfInput.
inline const AsmToken& ahead(const Parser& p, std::size_t n) {
  return p.tokens[p.pos + n];
}

// The line feeds of `text`, eight bytes at a time.
std::size_t count_line_feeds(std::string_view text);
// One more than the line breaks among the tokens from the cursor on: a
// bound of the statements they make.
std::size_t line_bound(const Parser& p);

// Line-level services.
std::string_view expect_identifier(Parser& p, AsmDiagnosticSink& sink);
std::string_view parse_file_path(Parser& p, AsmDiagnosticSink& sink, std::string_view word,
                                 bool stop_at_comma);
bool check_turbo_include(Parser& p, AsmDiagnosticSink& sink, std::uint32_t s, std::uint32_t e);
void expect_end_of_statement(Parser& p, AsmDiagnosticSink& sink);
bool check_split_numeric_local(Parser& p, AsmDiagnosticSink& sink);
void report_unterminated_block(Parser& p, AsmDiagnosticSink& sink, std::string_view message);
void record_label(Parser& p, std::string_view name, bool is_local, bool sets_scope);
void record_label_deferred(Parser& p, std::string_view name, bool is_local, bool sets_scope);
// Enters the recorded labels in the label sets; before any use of the sets.
void settle_labels(Parser& p);
std::optional<LabelField> parse_label_field(Parser& p, AsmDiagnosticSink& sink);

// parse_line into a statement the caller holds (a fresh one): false when
// the line yields no statement.
bool parse_line_into(Parser& p, AsmDiagnosticSink& sink, bool in_macro_body, AsmStatement& out);

// The statement parser.
void parse_statement(Parser& p, AsmDiagnosticSink& sink, AsmStatement& out, bool in_macro_body);
// A plain instruction that fills the rest of the line, read by the direct
// road into `out`: false, with nothing consumed and `out` untouched, for
// any statement the direct road does not take.
bool read_plain_instruction(Parser& p, AsmDiagnosticSink& sink, AsmStatement& out);

// Expressions.
AsmExpr parse_primary(Parser& p, AsmDiagnosticSink& sink);
AsmExpr number_at(std::int64_t v, const AsmToken& t);
AsmExpr number_span(std::int64_t v, std::uint32_t s, std::uint32_t e);
std::uint8_t parse_displacement_size(Parser& p);
std::uint8_t parse_size_letter(Parser& p);

// Operands.
// The operand field into `list` (emptied first).
void parse_operand_list(Parser& p, AsmDiagnosticSink& sink, StatementOperands& list);
// The operand field when every operand has one of the common shapes
// (registers, (An), (An)+, -(An), (An,Xn), d(An), d(An,Xn), d(PC), #expr, an
// address with its size, each over plain and local names, numbers and glued
// arithmetic): the
// list parse_operand_list builds, and true. False, with the cursor where it
// was and `list` emptied, for any other field; nothing is reported either way.
bool read_plain_operands(Parser& p, AsmDiagnosticSink& sink, StatementOperands& list);
// In gas syntax a name written right after '%' must be a register; reports
// the error when it is not.
void check_percent_name(const Parser& p, const AsmToken& t, AsmDiagnosticSink& sink);

// Data and strings.
std::string decode_string_token(Parser& p, std::string_view text, std::uint32_t s, std::uint32_t e,
                                AsmDiagnosticSink& sink);
std::string decode_char_literal(std::string_view text);
StringValue parse_string_term(Parser& p, const EvalContext* ctx, AsmDiagnosticSink& sink);
StringValue parse_string_concat(Parser& p, const EvalContext* ctx, AsmDiagnosticSink& sink);
StringValue parse_string_operand(Parser& p, const EvalContext* ctx, AsmDiagnosticSink& sink);
bool string_vars_exist(Parser& p);

// Blocks.
void parse_conditional(Parser& p, Condition c, AsmDiagnosticSink& sink, bool in_macro_body,
                       AsmStatement& out);
std::vector<AsmStatement> parse_rept_body(Parser& p, AsmDiagnosticSink& sink, bool in_macro_body);
std::pair<std::vector<AsmStatement>, AsmExpr> parse_repeat_body(Parser& p, AsmDiagnosticSink& sink,
                                                                bool in_macro_body);
struct BlockBody {
  std::vector<AsmStatement> statements;
  bool braced = false;
  std::uint32_t open_end = 0, close_start = 0;
};
BlockBody parse_brace_block(Parser& p, AsmDiagnosticSink& sink, bool macro);
BlockBody parse_macro_body(Parser& p, AsmDiagnosticSink& sink);
std::vector<AsmStatement> parse_nested_brace_block(Parser& p, AsmDiagnosticSink& sink,
                                                   bool in_macro_body);
void parse_brace_conditional(Parser& p, Condition c, AsmDiagnosticSink& sink, bool in_macro_body,
                             AsmStatement& out);
bool check_macros_allowed(Parser& p, AsmDiagnosticSink& sink, std::uint32_t s, std::uint32_t e);

// The guard of block nesting (REPT, IRP, REPEAT, MACRO bodies, IIF): false,
// with a report and the line skipped, when the limit is reached.
bool enter_block(Parser& p, AsmDiagnosticSink& sink);

// Parse-time name tables.
void register_macro_name(Parser& p, bool in_macro_body, std::string_view name);
void register_opsyn(Parser& p, bool in_macro_body, std::string_view new_word,
                    std::string_view old_word);

}  // namespace asm_core::parser
