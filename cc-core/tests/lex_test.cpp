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
    out += std::to_string(static_cast<int>(t.kind)) + ":" + std::string(t.text());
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
    // A byte that is no character ends a name and stands apart, as GCC
    // reads it: undecodable, or raw and no UTF-8 (0xFF, a lone 0x80).
    {"ab\xEE\x80\x80\xEE\x82\x80" "c", 0, "4:ab 4:\xEE\x80\x80\xEE\x82\x80 4:c",
     "stray '\\x80' in program"},
    {"ab\xFF" "cd \x80x", 0, "4:ab 4:\xFF 4:cd 4:\x80 4:x",
     "stray '\\xff' in program | stray '\\x80' in program"},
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

// Every spelling of the keyword table, and near misses of some (a byte
// more, a byte less, another case) that stay identifiers.
TEST(Lexer, EveryKeywordSpelling) {
  struct Spelling {
    const char* text;
    int kind;
  };
  const Spelling kSpellings[] = {
      {"auto", 5}, {"break", 6}, {"case", 7}, {"char", 8}, {"const", 9}, {"continue", 10},
      {"default", 11}, {"do", 12}, {"double", 13}, {"else", 14}, {"enum", 15}, {"extern", 16},
      {"float", 17}, {"for", 18}, {"goto", 19}, {"if", 20}, {"inline", 21}, {"int", 22},
      {"long", 23}, {"register", 24}, {"restrict", 25}, {"return", 26}, {"short", 27},
      {"signed", 28}, {"sizeof", 29}, {"_Alignof", 30}, {"__alignof", 30}, {"__alignof__", 30},
      {"static", 31}, {"struct", 32}, {"switch", 33}, {"typedef", 34}, {"union", 35},
      {"unsigned", 36}, {"void", 37}, {"volatile", 38}, {"while", 39}, {"_Bool", 40},
      {"_Complex", 41}, {"_Imaginary", 42}, {"_Generic", 43}, {"_Static_assert", 44},
      {"__reg", 45}, {"__fastcall", 46}, {"__regargs", 46}, {"__regargs__", 46},
      {"__stdargs", 47}, {"__cdecl", 47}, {"__cdecl__", 47}, {"__interrupt", 48},
      {"__interrupt__", 48}, {"__saveds", 49}, {"__near", 50}, {"__far", 51}, {"__chip", 52},
      {"__pascal", 53}, {"__pascal__", 53}, {"_Noreturn", 54}, {"__asm", 55}, {"__asm__", 55},
      {"asm", 55}, {"__inline", 56}, {"__inline__", 56}, {"__extension__", 57},
      {"__attribute__", 58}, {"__builtin_offsetof", 59}, {"__offsetof", 59}, {"va_arg", 60},
      {"__builtin_va_arg", 60}, {"typeof", 61}, {"__typeof", 61}, {"__typeof__", 61},
      {"__volatile", 62}, {"__volatile__", 62}, {"__const", 9}, {"__const__", 9},
      {"__signed", 28}, {"__signed__", 28}, {"__restrict", 25}, {"__restrict__", 25},
      {"__pragma_default_calling_convention", 63}, {"__pragma_pack", 64},
      {"__pragma_regcall", 65},
      {"i", 4}, {"in", 4}, {"ints", 4}, {"Int", 4}, {"whilE", 4}, {"_Bool_", 4}, {"__asm_", 4},
      {"__attribute", 4}, {"_Alignas", 4}, {"near", 4}, {"pascal", 4}, {"typeof_", 4},
      {"__pragma_default_calling_conventio", 4}, {"__pragma_default_calling_conventions", 4},
      // Near misses that keep a keyword's length, first, middle and last
      // bytes: they probe its slot and must fail on the comparison.
      {"rexurn", 4}, {"rxturn", 4}, {"volatjle", 4}, {"__builtin_offsexof", 4},
      {"__pragma_defaulx_calling_convention", 4}, {"_Static_assers", 4}, {"__cdecm", 4},
      {"ibt", 4}, {"fpr", 4}, {"dp", 4}, {"cise", 4}, {"unsiXned", 4},
      // A keyword's first byte and length with another last byte.
      {"in1", 4}, {"got0", 4}, {"retur_", 4}, {"__asm_x", 4}, {"d\xC3\xA9", 4},
  };
  for (const auto& sp : kSpellings) {
    DiagnosticSink sink;
    auto toks = lex::lex_text(sp.text, "t.c", sink);
    ASSERT_EQ(toks.size(), 2u) << sp.text;
    EXPECT_EQ(static_cast<int>(toks[0].kind), sp.kind) << sp.text;
  }
  // Names as long as the keyword table's length masks are wide, or longer,
  // that begin as the longest keyword does.
  for (std::size_t size : {36u, 63u, 64u, 65u, 100u}) {
    std::string text = "__pragma_default_calling_convention";
    text.resize(size, 'n');
    DiagnosticSink sink;
    auto toks = lex::lex_text(text, "t.c", sink);
    ASSERT_EQ(toks.size(), 2u) << size;
    EXPECT_EQ(toks[0].kind, TokenKind::Identifier) << size;
    EXPECT_EQ(toks[0].text(), text) << size;
  }
}

// With a table, each identifier carries the number of its spelling, given
// in the order the spellings first appear; no other token has one.
TEST(Lexer, NamesNumberedOnce) {
  NameTable names;
  DiagnosticSink sink;
  lex::LexCursor cursor{"int a, b; a = b + c; struct a *p = \"a\";", 0, 1, 1, 0};
  auto toks = lex::lex_source(cursor, "t.c", sink, names);
  std::string got;
  for (const auto& t : toks) {
    if (t.kind == TokenKind::Eof) break;
    got += t.name == kNoName ? std::string("-") : std::to_string(t.name);
    got += ' ';
  }
  EXPECT_EQ(got, "- 0 - 1 - 0 - 1 - 2 - - 0 - 3 - - - ");
  EXPECT_EQ(names.size(), 4u);
  EXPECT_EQ(names.spelling(2), "c");
  DiagnosticSink plain_sink;
  for (const auto& t : lex::lex_text("a b", "t.c", plain_sink)) EXPECT_EQ(t.name, kNoName);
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
