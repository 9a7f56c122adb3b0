// Front-end entries: a text is tokenized under its dialect and handed to
// the statement parser; the inline-assembly expander can also split one
// line into label, mnemonic and operand texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "asm-core/diagnostic.hpp"
#include "asm-core/dialect.hpp"
#include "asm-core/lexer.hpp"
#include "asm-core/statement.hpp"

namespace asm_core {

struct OperandText {
  std::vector<std::string_view> identifiers;
  std::string_view text;
};

struct AsmLineParts {
  std::vector<OperandText> operands;
  std::optional<std::string_view> label;
  std::optional<std::string_view> mnemonic;
};

namespace frontend {

// `merge_data_lines` asks the parser to join runs of plain data lines
// (Parser::merge_data_lines).
ParsedStatements parse_source(Dialect dialect, const SyntaxFlags& flags, std::string_view text,
                              std::string_view file_name, SharedStateHandle shared_state,
                              std::optional<KnownNames> known_names, AsmDiagnosticSink& sink,
                              bool merge_data_lines = false);
// parse_source lexing the text once, as the parser reaches it: its result
// when lexing the whole text reports nothing; otherwise none, with the
// sink as it was (the parse may have changed the shared state: the caller
// takes parse_source with a fresh one, which reports what the lexer finds
// first and parses only a text without lexer errors).
std::optional<ParsedStatements> parse_source_lexed_once(
    Dialect dialect, const SyntaxFlags& flags, std::string_view text, std::string_view file_name,
    SharedStateHandle shared_state, std::optional<KnownNames> known_names,
    AsmDiagnosticSink& sink, bool merge_data_lines = false);
std::vector<AsmStatement> parse_source_into(Dialect dialect, const SyntaxFlags& flags,
                                            std::string_view text, std::string_view file_name,
                                            SharedStateHandle shared_state,
                                            std::optional<KnownNames> known_names,
                                            AsmDiagnosticSink& sink);
std::vector<AsmStatement> parse_source_plain(Dialect dialect, const SyntaxFlags& flags,
                                             std::string_view text, std::string_view file_name,
                                             AsmDiagnosticSink& sink);
std::vector<AsmStatement> parse_source_default(Dialect dialect, std::string_view text,
                                               std::string_view file_name, AsmDiagnosticSink& sink);
ParsedStatements lex_and_parse(const DialectProfile& profile, std::string_view text,
                               std::string_view file_name, AsmDiagnosticSink& sink);
std::vector<AsmStatement> lex_and_parse_into(const DialectProfile& profile, std::string_view text,
                                             std::string_view file_name, AsmDiagnosticSink& sink);
std::vector<AsmStatement> lex_and_parse_gnu(std::string_view text, std::string_view file_name,
                                            AsmDiagnosticSink& sink);
AsmLineParts lex_lines(std::string_view text, std::string_view file_name,
                       const TokenizerOptions& options);
std::vector<std::string_view> lex_text(std::string_view text, std::string_view file_name,
                                       const TokenizerOptions& options);
AsmLineParts parse_fragment(std::string_view text, std::string_view file_name,
                            const TokenizerOptions& options, SyntaxFlags& flags,
                            SharedStateHandle shared_state);
AsmLineParts parse_fragment_fresh(std::string_view text, std::string_view file_name,
                                  const TokenizerOptions& options, SyntaxFlags& flags,
                                  SharedStateHandle shared_state);
AsmLineParts parse_fragment_into(std::string_view text, std::string_view file_name,
                                 const TokenizerOptions& options, SyntaxFlags& flags,
                                 SharedStateHandle shared_state);
std::vector<std::pair<std::uint32_t, std::uint32_t>> token_line_spans(
    const std::vector<AsmToken>& tokens, std::size_t from);
// The fixed tokenizer options of the gas dialect's source entry.
TokenizerOptions gas_source_options(std::uint8_t numeric_locals, std::uint8_t strict);

}  // namespace frontend
}  // namespace asm_core
