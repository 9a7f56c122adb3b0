// The C lexer: preprocessed text in, the parser's token list out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cc-core/token.hpp"

namespace cc_core {
struct DiagnosticSink;
}

namespace cc_core::lex {

// The lexer's input and running state. `dialect` is the compiler-dialect
// index (0 gcc, 1 purec, 2 vbcc, 3 ahcc, 4 sozobon, 5 alcyon, 6 lattice, 7 none).
struct LexCursor {
  std::string_view text;
  std::size_t pos = 0;
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  std::uint8_t dialect = 0;
};

// Lexes the whole cursor text; the last token is always end of file.
// Malformed literals and stray bytes are reported into the sink.
std::vector<Token> lex_source(LexCursor& cursor, std::string_view file, DiagnosticSink& sink);
// As lex_source, each identifier numbered in `names` as it is lexed, so
// that the unit's names are interned once, in the order they appear.
std::vector<Token> lex_source(LexCursor& cursor, std::string_view file, DiagnosticSink& sink,
                              NameTable& names);
std::vector<Token> lex_text(std::string_view text, std::string_view file, DiagnosticSink& sink);
std::vector<Token> lex_text_with_dialect(std::string_view text, std::uint8_t dialect,
                                         std::string_view file, DiagnosticSink& sink);
std::vector<Token> lex_preprocessed(LexCursor& cursor, DiagnosticSink& sink);
// Skips white space and returns the next token, advancing the cursor.
Token recognize_token(LexCursor& cursor);

}  // namespace cc_core::lex

namespace cc_core::pp {

// The byte an undecodable-byte escape pair (U+E000, U+E080..U+E0FF) at the
// position stands for.
std::optional<std::uint8_t> escaped_byte_at(std::string_view text, std::size_t pos);
// The error text for a complete \u/\U escape at the position whose value is
// not allowed in C; nothing for an allowed value or an incomplete escape.
std::optional<std::string> check_universal_char(std::string_view text, std::size_t pos);
// The code point of a \u/\U escape at the position and the bytes it takes
// (6 or 10); no code point and length 0 when incomplete or not a scalar value.
std::pair<std::optional<char32_t>, std::size_t> decode_universal_char(std::string_view text,
                                                                        std::size_t pos);

}  // namespace cc_core::pp
