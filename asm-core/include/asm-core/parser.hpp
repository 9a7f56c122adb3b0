// The statement parser: a token list of one source text in, parsed
// statements out, under the syntax switches of one dialect. Parsing never
// fails: problems become diagnostics and the parse reaches the end.
#pragma once

#include <array>
#include <boost/unordered/unordered_flat_set.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "asm-core/diagnostic.hpp"
#include "asm-core/dialect.hpp"
#include "asm-core/lexer.hpp"
#include "asm-core/setstr_state.hpp"
#include "asm-core/stages.hpp"
#include "asm-core/statement.hpp"

namespace asm_core::parser {

using MacroNames = std::shared_ptr<const KnownNames>;

// The key of a label in the label sets: the scope (for local labels) and
// the name without its leading dot, compared and hashed ignoring ASCII case.
struct NameKey {
  std::optional<std::string> scope;
  std::string name;
  bool scoped = false;
};
struct NameKeyHash {
  std::size_t operator()(const NameKey& k) const;
};
struct NameKeyEq {
  bool operator()(const NameKey& a, const NameKey& b) const;
};
using LabelSet = boost::unordered_flat_set<NameKey, NameKeyHash, NameKeyEq>;

// A label recorded but not yet entered in the label sets, and how it enters
// them: 0 both sets, 1 only the set of labels seen, 2 the labels seen unless
// it is defined.
struct LabelRecord {
  NameKey key;
  std::uint8_t how = 0;
};

// Byte indexes of the syntax switches the parser reads.
namespace syn {
inline constexpr std::size_t kAlcyon = 0;
inline constexpr std::size_t kPurecFamily = 1;
inline constexpr std::size_t kTurbo = 2;
inline constexpr std::size_t kGas = 3;
inline constexpr std::size_t kMitIndirect = 4;
inline constexpr std::size_t kFusedSizes = 5;
inline constexpr std::size_t kColumn1Labels = 6;
inline constexpr std::size_t kLattice = 7;
inline constexpr std::size_t kMadmacFamily = 8;
inline constexpr std::size_t kRmac = 9;
inline constexpr std::size_t kNoMacros = 10;
inline constexpr std::size_t kMri = 12;
inline constexpr std::size_t kGst = 14;
inline constexpr std::size_t kSozobon = 16;
inline constexpr std::size_t kBrainstorm = 18;
inline constexpr std::size_t kMwc = 19;
inline constexpr std::size_t kEasyrider = 22;
inline constexpr std::size_t kStrict = 23;
inline constexpr std::size_t kGenpc = 24;
inline constexpr std::size_t kDevpacVersion = 26;
inline constexpr std::size_t kExprStyle = 27;
}  // namespace syn

// What the string-operand parser met while a text was evaluated.
struct StringQueryLog {
  std::vector<std::string> names;
  std::vector<AsmExpr> expressions;
};

// The lexer of a whole source whose tokens are made as the parser reaches
// them, a few hundred lines at a time, so that only those of the lines
// being parsed are alive at once; and a sink for what it reports, which
// the caller has taken from a first lexing of the text.
struct TokenFeed {
  AsmLexer lexer;
  AsmDiagnosticSink repeated;
  AsmDiagnosticSink* kept = nullptr;  // takes the lexer's reports when set
};

struct Parser {
  // Always ends with EndOfInput. While `feed` is set that last token only
  // stands in for the tokens still to come: the cursor never rests on it,
  // as advance() fetches more first.
  std::vector<AsmToken> tokens;
  std::uint64_t pos = 0;
  std::unique_ptr<TokenFeed> feed;
  std::string_view file_name;
  std::string_view source;
  SyntaxFlags syntax;
  std::array<std::uint8_t, 28> sw{};  // the switch bytes of `syntax`
  AsmDiagnosticSink diagnostics;
  std::vector<std::pair<std::string, std::uint8_t>> register_aliases;  // 0-7 Dn, 8-15 An
  MacroNames macro_names;
  std::vector<std::pair<std::string, std::string>> opsyn_aliases;  // upper-cased alias, target
  SharedStateHandle setstr_state;
  // Read and written only after settle_labels: labels are recorded in
  // `label_backlog` in their order and entered in the sets when the sets
  // are next used, which for most sources is never.
  LabelSet labels_defined;
  LabelSet labels_seen;
  std::vector<LabelRecord> label_backlog;
  boost::unordered_flat_set<std::string> macros_defined;
  std::vector<std::tuple<std::string_view, std::uint32_t, std::uint32_t>> caret_queries;
  std::optional<StringQueryLog> string_query_log;
  std::string label_scope;
  bool scope_pending = false;
  std::string last_global_label;
  std::optional<std::string_view> current_label;
  std::optional<StringValue> pending_setstr;
  bool alias_pending = false;
  std::uint8_t alias_register = 0;
  std::uint32_t expr_depth = 0;
  std::uint32_t cond_depth = 0;
  std::uint32_t dead_depth = 0;
  std::uint32_t deferred_depth = 0;
  std::uint32_t block_depth = 0;  // nested REPT/IRP/REPEAT/MACRO bodies and IIF lines
  bool had_fatal = false;
  std::uint64_t local_scope_counter = 0;
  bool operands_fpu = false;
  std::uint8_t operands_fpu_size = 255;  // size code of the FPU instruction
  bool operands_of_unknown_word = false;
  // Plain instruction lines are read by the direct reader, which hands
  // anything it does not know to the general one; tests turn it off to
  // compare the two.
  bool direct_instructions = true;
  // The statement list is sized by the line feeds of the text the tokens
  // span rather than by a walk of the tokens; tests turn it off to compare.
  bool count_lines_in_text = true;
  // A top-level data line of plain numbers with no label joins the one
  // before it when that is one of the same size: a run of such lines is
  // one statement. Only a run whose lines nothing reads one by one (no
  // listing) asks for it.
  bool merge_data_lines = false;
  // Small numbers of operands are held in the operand rather than boxed
  // (AsmOperand::set_address_holding). Only the parse of a whole source
  // asks for it: readers of other parses keep pointers to the trees.
  bool hold_numbers = false;

  std::uint8_t byte(std::size_t index) const { return sw[index]; }
  bool on(std::size_t index) const { return sw[index] != 0; }
};

inline constexpr std::uint32_t kExprDepthLimit = 256;
inline constexpr std::uint32_t kCondDepthLimit = 24;
inline constexpr std::uint32_t kBlockDepthLimit = 200;

Parser new_parser(std::vector<AsmToken> tokens, std::string_view file_name, std::string_view source,
                  const SyntaxFlags& syntax,
                  std::vector<std::pair<std::string, std::uint8_t>> aliases,
                  MacroNames macro_names);
Parser new_parser_with_profile(std::vector<AsmToken> tokens, std::string_view file_name,
                               std::string_view source, const SyntaxFlags& syntax);
Parser with_setstr_cell(Parser parser, SharedStateHandle cell);
Parser with_scope(Parser parser, std::string_view scope);
Parser with_alias_map(Parser parser, std::vector<std::pair<std::string, std::string>> map);

ParseResult parse_statements(Parser parser, AsmDiagnosticSink& sink);
std::vector<AsmStatement> parse_statements_into(Parser parser, AsmDiagnosticSink& sink);
std::optional<AsmStatement> next_statement(Parser& parser, MacroNames macro_names,
                                           AsmDiagnosticSink& sink);

std::optional<std::uint8_t> lookup_register_alias(const Parser& parser, std::string_view name);
void define_register_alias(Parser& parser, std::string_view name, std::uint8_t reg);

// Cursor. Past the end every read gives the end-of-input token. The
// parser reads the cursor on nearly every step, so these are inline.
// The bound is compared in bytes: a count of tokens would cost a division
// by the token's size on every read.
inline constexpr AsmToken kEndOfInputToken{};
inline bool token_index_valid(const Parser& parser, std::uint64_t i) {
  const auto* first = reinterpret_cast<const char*>(parser.tokens.data());
  const auto* last = reinterpret_cast<const char*>(std::to_address(parser.tokens.cend()));
  return i * sizeof(AsmToken) < static_cast<std::uint64_t>(last - first);
}
inline const AsmToken& current(const Parser& parser) {
  return token_index_valid(parser, parser.pos) ? parser.tokens[parser.pos] : kEndOfInputToken;
}
inline const AsmToken& peek(const Parser& parser, std::size_t ahead) {
  const std::uint64_t i = parser.pos + ahead;
  return token_index_valid(parser, i) ? parser.tokens[i] : kEndOfInputToken;
}
// Appends the next lines' tokens of a fed parser in place of the stand-in
// end token; the list never moves, so references to tokens stay valid.
void fetch_tokens(Parser& parser);
// A fed parser whose cursor is on the last line break made so far (or the
// stand-in end) fetches the next lines, so that a look one token past a
// line break sees the next line as with the whole list.
[[gnu::always_inline]] inline void keep_fed(Parser& parser) {
  if (parser.feed && parser.pos + 2 >= parser.tokens.size()) fetch_tokens(parser);
}
[[gnu::always_inline]] inline void advance(Parser& parser) {
  if (token_index_valid(parser, parser.pos + 1)) ++parser.pos;
  keep_fed(parser);
}
inline bool at_end_of_line(const Parser& parser) {
  const AsmTokenKind k = current(parser).kind;
  return k == AsmTokenKind::Newline || k == AsmTokenKind::EndOfInput;
}
void skip_to_end_of_line(Parser& parser);

// One line, one statement.
std::optional<AsmStatement> parse_line(Parser& parser, AsmDiagnosticSink& sink, bool in_macro_body);

// A line that is a block keyword of a conditional (ELSE, ELSEC, ELSEIF,
// ELIF, ENDC, ENDIF): the labels written before the keyword as text
// ("name: " each, a local one with its leading "."), the keyword code
// (0 ELSE or a bare ELSEIF, 1 ELSEIF with an operand, 2 END) and the source
// after the keyword. Nothing is consumed; absent for any other line.
struct BlockKeywordProbe {
  std::string labels;
  std::uint8_t code = 0;
  std::string_view rest;
};
std::optional<BlockKeywordProbe> probe_block_keyword(Parser& parser);

// Expressions: the whole grammar from the lowest precedence.
AsmExpr parse_expression(Parser& parser, AsmDiagnosticSink& sink);
AsmExpr parse_binary(Parser& parser, std::uint8_t min_prec, AsmDiagnosticSink& sink);
AsmExpr continue_binary(Parser& parser, AsmExpr left, AsmDiagnosticSink& sink);

// One instruction operand starting at the current token.
AsmOperand parse_operand(Parser& parser, AsmDiagnosticSink& sink);
// A register list (or single register) standing alone: its mask.
std::optional<std::uint16_t> probe_register_list(Parser& parser);
// 4 FPCR, 2 FPSR, 1 FPIAR, 0 none.
std::uint8_t fp_control_register_bit(std::string_view name);

// Parse-time evaluation: (evaluated, value); conditions 0 false, 1 true,
// 2 undecided.
std::pair<bool, std::int64_t> eval_const(Parser& parser, const AsmExpr& e, const EvalContext* ctx,
                                         AsmDiagnosticSink& sink);
std::uint8_t eval_condition(Parser& parser, const Condition& c, AsmDiagnosticSink& sink);

// A text read as a string expression by a fresh parser that shares the
// caller's cell.
struct EvalTextResult {
  StringValue value;
  std::vector<std::string> names;
  std::vector<AsmExpr> expressions;
};
EvalTextResult eval_text(std::string_view text, std::string_view file_name, Dialect dialect,
                         std::vector<std::pair<std::string, std::uint8_t>> aliases,
                         MacroNames macro_names, SharedStateHandle cell, std::string_view scope,
                         const EvalContext* ctx, AsmDiagnosticSink& sink);
StringValue eval_text_string(std::string_view text, std::string_view file_name, Dialect dialect,
                             std::vector<std::pair<std::string, std::uint8_t>> aliases,
                             MacroNames macro_names, SharedStateHandle cell, std::string_view scope,
                             const EvalContext* ctx, AsmDiagnosticSink& sink);

// Word tests on upper-cased words without a size suffix.
bool is_mnemonic_name(std::string_view upper_word);
bool is_extended_mnemonic_name(std::string_view upper_word);
bool is_directive_name(std::string_view upper_word);
bool is_control_directive(std::string_view upper_word);
bool is_register_name(std::string_view word);
bool is_directive_word(const Parser& parser, std::string_view upper_word);

// Size suffix of a word: (text before the suffix, OpSize code or 255).
// Inline: the direct reader asks it of every mnemonic.
inline std::pair<std::string_view, std::uint8_t> split_size_suffix(std::string_view word) {
  const auto dot = word.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {word, 255};
  if (dot + 1 == word.size()) return {word.substr(0, dot), 255};
  if (dot + 2 != word.size()) return {word, 255};
  // Setting bit 5 folds exactly the upper-case letters below onto theirs.
  switch (static_cast<unsigned char>(word[dot + 1]) | 0x20) {
    case 'b':
      return {word.substr(0, dot), 0};
    case 'w':
      return {word.substr(0, dot), 1};
    case 'l':
      return {word.substr(0, dot), 2};
    case 's':
      return {word.substr(0, dot), 3};
    case 'd':
      return {word.substr(0, dot), 4};
    case 'x':
      return {word.substr(0, dot), 5};
    case 'p':
      return {word.substr(0, dot), 6};
    default:
      return {word, 255};
  }
}
std::string upper_ascii(std::string_view text);
std::optional<std::string_view> strip_brackets(std::string_view text, std::string_view source);

// The parser stage entry that the front end calls through its seam.
ParsedStatements parse_request(stages::ParseRequest request, AsmDiagnosticSink& sink);
// The parser's entries of the stage table.
stages::ParserStage parser_stage();

}  // namespace asm_core::parser
