// The build-file lexer: text to tokens ending with one Eof token, or the
// first lexical error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zmk/build_error.hpp"

namespace zmk::lexer {

enum class TokenKind : std::uint8_t {
  Ident,
  Str,
  Int,
  Bool,
  Equals,
  PlusEquals,
  MinusEquals,
  EqEq,
  BangEq,
  AndAnd,
  OrOr,
  Bang,
  LBrace,
  RBrace,
  LBracket,
  RBracket,
  LParen,
  RParen,
  Comma,
  Colon,
  Eof,
};

struct BuildToken {
  TokenKind kind = TokenKind::Eof;
  std::string text;         // Ident: the name; Str: the decoded text
  std::int64_t value = 0;   // Int
  bool flag = false;        // Bool
  Span span;
};

BuildResult<std::vector<BuildToken>> lex_build_file(std::string_view text);

// The token as messages quote it: "identifier 'x'", "string \"s\"",
// "integer '5'", "boolean 'true'", "'+='", "end of file".
std::string fmt_token(const BuildToken& t);

}  // namespace zmk::lexer
