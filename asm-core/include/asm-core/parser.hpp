// The statement parser: a token list of one source text in, parsed
// statements out, under the syntax switches of one dialect. Parsing never
// fails: problems become diagnostics and the parse reaches the end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asm-core/diagnostic.hpp"
#include "asm-core/dialect.hpp"
#include "asm-core/lexer.hpp"
#include "asm-core/stages.hpp"
#include "asm-core/statement.hpp"

namespace asm_core::parser {

using MacroNames = std::shared_ptr<const KnownNames>;

struct Parser {
  std::vector<AsmToken> tokens;  // always ends with EndOfInput
  std::uint64_t pos = 0;
  std::string_view file_name;
  std::string_view source;
  SyntaxFlags syntax;
  AsmDiagnosticSink diagnostics;
  std::vector<std::pair<std::string, std::uint8_t>> register_aliases;  // 0-7 Dn, 8-15 An
  MacroNames macro_names;
  std::vector<std::pair<std::string, std::string>> opsyn_aliases;  // upper-cased alias, target
  std::vector<std::pair<std::string, std::string>> labels_defined;  // (scope, name)
  std::string_view label_scope;
  std::optional<std::string_view> current_label;
  std::uint32_t expr_depth = 0;
  std::uint8_t pending_suffix = 255;  // .w or .l met on the last name parsed
  bool had_fatal = false;
};

inline constexpr std::uint32_t kExprDepthLimit = 256;

Parser new_parser(std::vector<AsmToken> tokens, std::string_view file_name, std::string_view source,
                  const SyntaxFlags& syntax,
                  std::vector<std::pair<std::string, std::uint8_t>> aliases, MacroNames macro_names);
Parser new_parser_with_profile(std::vector<AsmToken> tokens, std::string_view file_name,
                               std::string_view source, const SyntaxFlags& syntax);

ParseResult parse_statements(Parser parser, AsmDiagnosticSink& sink);
std::vector<AsmStatement> parse_statements_into(Parser parser, AsmDiagnosticSink& sink);
std::optional<AsmStatement> next_statement(Parser& parser, MacroNames macro_names,
                                           AsmDiagnosticSink& sink);

std::optional<std::uint8_t> lookup_register_alias(const Parser& parser, std::string_view name);
void define_register_alias(Parser& parser, std::string_view name, std::uint8_t reg);

// Cursor.
const AsmToken& current(const Parser& parser);
const AsmToken& peek(const Parser& parser, std::size_t ahead);
void advance(Parser& parser);
bool at_end_of_line(const Parser& parser);
void skip_to_end_of_line(Parser& parser);

// One line, one statement.
std::optional<AsmStatement> parse_line(Parser& parser, AsmDiagnosticSink& sink,
                                       bool in_macro_body);

// Expressions: the whole grammar from the lowest precedence.
AsmExpr parse_expression(Parser& parser, AsmDiagnosticSink& sink);

// One instruction operand starting at the current token.
AsmOperand parse_operand(Parser& parser, AsmDiagnosticSink& sink);

// Size suffix of a word: (text before the suffix, OpSize code or 255).
std::pair<std::string_view, std::uint8_t> split_size_suffix(std::string_view word);
std::string upper_ascii(std::string_view text);

// The parser stage entry that the front end calls through its seam.
ParsedStatements parse_request(stages::ParseRequest request, AsmDiagnosticSink& sink);
// The parser's entries of the stage table (parse and the mnemonic test);
// the entries the parser does not provide are left empty.
stages::ParserStage parser_stage();

}  // namespace asm_core::parser
