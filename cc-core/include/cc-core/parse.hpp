// The C parser's entries: preprocessed, lexed tokens of one translation unit
// in, the syntax tree out. The parser never stops on an error; it reports
// into a sink of its own, resynchronises and goes on, and the caller decides
// by the error count whether later stages run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "cc-core/ast.hpp"
#include "cc-core/diagnostics.hpp"
#include "cc-core/token.hpp"

namespace cc_core::parse {

// The options that reach the parser from CompileOptions.
struct ParseOptions {
  bool plain_char_unsigned = false;
  std::optional<std::uint32_t> default_pack;
  bool int_is_short = false;
  // The table the lexer numbered the tokens' identifiers in; the unit's
  // names are then that table and the numbers are taken as they stand.
  std::shared_ptr<NameTable> names;
};

// Parses the unit and moves the parser's diagnostics into `sink` in order
// (move_parser_diagnostics), each error raising its error count.
ast::TranslationUnit parse_translation_unit(std::vector<lex::Token> tokens, std::string_view file,
                                            bool plain_char_unsigned,
                                            std::optional<std::uint32_t> default_pack,
                                            bool int_is_short, DiagnosticSink& sink);
ast::TranslationUnit parse_translation_unit(std::vector<lex::Token> tokens, std::string_view file,
                                            const ParseOptions& options, DiagnosticSink& sink);
// The default options (signed char, no default pack, 32-bit int); the
// function definitions are dropped. The unit keeps the name and type
// tables its declarations point into.
ast::TranslationUnit parse_unit_source(std::vector<lex::Token> tokens, std::string_view file,
                                         DiagnosticSink& sink);
ast::TranslationUnit parse_translation_unit_full(std::vector<lex::Token> tokens,
                                                 std::string_view file, DiagnosticSink& sink);

// Moves parser records into a caller's sink; errors are counted. The parser
// reports into a sink that knows no warning settings, so each warning is
// judged here by the caller's: a categorised one by the level in effect
// (the pragma maps left at the end of the unit, then -W/-Wno-; "off" drops
// it), and, without a level, -Werror makes it an error. A sink created
// empty has no settings, so its warnings stay warnings.
void move_parser_diagnostics(std::vector<CcDiagnostic> records, DiagnosticSink& sink);

}  // namespace cc_core::parse
