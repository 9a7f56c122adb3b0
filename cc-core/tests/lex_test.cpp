// The C lexer: kinds, texts and positions of tokens, dialect keywords, and
// the literal checks, as a table of texts and their expected token lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cc-core/diagnostics.hpp"
#include "cc-core/lex.hpp"

namespace {

using namespace cc_core;
using lex::TokenKind;

struct Case {
  const char* text;
  std::uint8_t dialect;
  const char* tokens;  // "code:text" joined by blanks, end of file left out
  const char* errors;  // messages joined by " | "
};

std::string describe(const std::vector<lex::Token>& toks) {
  std::string out;
  for (const auto& t : toks) {
    if (t.kind == TokenKind::Eof) break;
    if (!out.empty()) out += ' ';
    out += std::to_string(static_cast<int>(t.kind)) + ":" + std::string(t.text);
  }
  return out;
}

std::string errors(const DiagnosticSink& s) {
  std::string out;
  for (const auto& d : s.records) {
    if (!out.empty()) out += " | ";
    out += d.message;
  }
  return out;
}

const Case kCases[] = {
    {"", 0, "", ""},
    {"a$b", 0, "4:a 4:$ 4:b", ""},
    {"near far", 1, "50:near 51:far", ""},
    {"near far", 0, "4:near 4:far", ""},
    {"asm __asm__", 7, "4:asm 55:__asm__", ""},
    {"asm", 0, "55:asm", ""},
    {"__volatile __volatile__ volatile", 0, "62:__volatile 62:__volatile__ 38:volatile", ""},
    {"0x1.p3", 0, "0:0x1 99:. 4:p3", ""},
    {"0x.8p1", 0, "1:0x.8p1", ""},
    {"0x", 0, "0:0x", "hexadecimal constant has no digits"},
    {"1e+", 0, "1:1e+", "exponent has no digits"},
    {"0b", 0, "0:0b", ""},
    {"1i 2.0j 10ULL 1f", 0, "1:1i 1:2.0j 0:10ULL 0:1f", ""},
    {"<::>", 0, "112:<: 113::>", ""},
    {"%:%: %:% <% %>", 0, "107:%:%: 106:%: 70:% 110:<% 111:%>", ""},
    {"\"abc\nx", 0, "2:\"abc 4:x", "unterminated string literal"},
    {"\"\n", 0, "2:\"", "unterminated string literal"},
    {"\"a\\\"\n", 0, "2:\"a\\\"", "unterminated string literal"},
    {"'\\u0041'", 0, "3:'\\u0041'",
     "\\u0041 is not a valid universal character (C99 \xC2\xA7" "6.4.3p2)"},
    {"'\\u00E9' '\\u0024'", 0, "3:'\\u00E9' 3:'\\u0024'", ""},
    {"'\\uD800'", 0, "3:'\\uD800'",
     "\\uD800 is not a valid universal character (C99 \xC2\xA7" "6.4.3p2)"},
    {"'' L'' u'' U''", 0, "3:'' 3:L'' 3:u'' 3:U''",
     "empty character constant | empty character constant | empty character constant | empty "
     "character constant"},
    {"\"\\x\" \"\\u12\"", 0, "2:\"\\x\" 2:\"\\u12\"",
     "hexadecimal escape sequence has no digits | incomplete universal character name"},
    {"u8\"s\" u8'c'", 0, "2:u8\"s\" 4:u8 3:'c'", ""},
    {"a->b ... .. <<= >>= ## # ~", 0, "4:a 100:-> 4:b 105:... 99:. 99:. 95:<<= 96:>>= 107:## 106:# 74:~",
     ""},
    {"__alignof__ __typeof__ __builtin_va_arg __regargs __cdecl __pascal _Alignas", 0,
     "30:__alignof__ 61:__typeof__ 60:__builtin_va_arg 46:__regargs 47:__cdecl 53:__pascal "
     "4:_Alignas",
     ""},
    {"__pragma_pack __pragma_regcall __pragma_default_calling_convention", 0,
     "64:__pragma_pack 65:__pragma_regcall 63:__pragma_default_calling_convention", ""},
    // Two undecodable bytes (0x80, 0x81 as the text codec writes them).
    {"\xEE\x80\x80\xEE\x82\x80\xEE\x80\x80\xEE\x82\x81", 0,
     "4:\xEE\x80\x80\xEE\x82\x80 4:\xEE\x80\x80\xEE\x82\x81",
     "stray '\\x80' in program | stray '\\x81' in program"},
    {"ab\xEE\x80\x80\xEE\x82\x80" "c", 0, "4:ab\xEE\x80\x80\xEE\x82\x80" "c", ""},
    {"caf\xC3\xA9", 0, "4:caf\xC3\xA9", ""},
};

TEST(Lexer, TokenTable) {
  for (const auto& c : kCases) {
    DiagnosticSink sink;
    auto toks = lex::lex_text_with_dialect(c.text, c.dialect, "t.c", sink);
    ASSERT_FALSE(toks.empty());
    EXPECT_EQ(toks.back().kind, TokenKind::Eof) << c.text;
    EXPECT_EQ(describe(toks), c.tokens) << "text: " << c.text;
    EXPECT_EQ(errors(sink), c.errors) << "text: " << c.text;
  }
}

TEST(Lexer, Positions) {
  DiagnosticSink sink;
  auto toks = lex::lex_text("int x;\n  caf\xC3\xA9 = \"s\\\nt\";", "t.c", sink);
  ASSERT_EQ(toks.size(), 8u);
  EXPECT_EQ(toks[0].line, 1u);
  EXPECT_EQ(toks[0].column, 1u);
  EXPECT_EQ(toks[0].end_column, 4u);
  EXPECT_EQ(toks[3].line, 2u);
  EXPECT_EQ(toks[3].column, 3u);
  EXPECT_EQ(toks[3].end_column, 7u);  // one column per character in identifiers
  EXPECT_EQ(toks[5].kind, TokenKind::StringLiteral);
  EXPECT_EQ(toks[6].line, 3u);  // the literal continued over the spliced line
  EXPECT_EQ(toks[7].kind, TokenKind::Eof);
  DiagnosticSink empty_sink;
  auto e = lex::lex_text("", "t.c", empty_sink);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].line, 1u);
  EXPECT_EQ(e[0].column, 1u);
  EXPECT_EQ(e[0].end_column, 0u);
}

TEST(Lexer, KindNames) {
  EXPECT_EQ(lex::token_kind_name(TokenKind::IntLiteral), "integer literal");
  EXPECT_EQ(lex::token_kind_name(TokenKind::KwSizeof), "'sizeof'");
  EXPECT_EQ(lex::token_kind_name(TokenKind::KwAlignof), "'_Alignof'");
  EXPECT_EQ(lex::token_kind_name(TokenKind::KwPragmaRegcall), "'__pragma_regcall'");
  EXPECT_EQ(lex::token_kind_name(TokenKind::MinusMinus), "'--'");
  EXPECT_EQ(lex::token_kind_name(TokenKind::RBracket), "']'");
  EXPECT_EQ(lex::token_kind_name(TokenKind::Eof), "end of file");
}

}  // namespace
