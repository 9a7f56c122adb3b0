// The lexer's tokens: kinds, payloads, positions and how messages quote them.
#include <gtest/gtest.h>

#include "zmk/lexer.hpp"

namespace {

using zmk::lexer::fmt_token;
using zmk::lexer::lex_build_file;

// Each token as "quote@line:col".
std::string tokens(std::string_view text) {
  // A lexing error becomes text as well, so a table row can compare either outcome as one string.
  auto r = lex_build_file(text);
  if (!r) return "error: " + r.error().display();
  std::string out;
  // The list ends with an end-of-file token, so even empty input prints something.
  for (const auto& t : *r) {
    if (!out.empty()) out += " ";
    out += fmt_token(t) + "@" + std::to_string(t.span.line) + ":" + std::to_string(t.span.col);
  }
  return out;
}

// Columns count characters, not bytes: a two-byte letter takes one column, and a leading byte
// order mark takes none. Numbers are quoted by value, so 0x1 prints as '1'. A line comment that
// ends the text leaves the end of file at the column where the comment starts, 1:3 for "x //
// note", while a block comment moves the position past itself.
TEST(Lexer, Tokens) {
  struct Case {
    const char* text;
    const char* out;
  };
  const Case cases[] = {
      {"", "end of file@1:1"},
      {"\xEF\xBB\xBF", "end of file@1:1"},
      {"\xEF\xBB\xBFx", "identifier 'x'@1:1 end of file@1:2"},
      {"a = -5", "identifier 'a'@1:1 '='@1:3 integer '-5'@1:5 end of file@1:7"},
      {"= == != ! += -= && || { } [ ] ( ) , :",
       "'='@1:1 '=='@1:3 '!='@1:6 '!'@1:9 '+='@1:11 '-='@1:14 '&&'@1:17 '||'@1:20 '{'@1:23 '}'@1:25 "
       "'['@1:27 ']'@1:29 '('@1:31 ')'@1:33 ','@1:35 ':'@1:37 end of file@1:38"},
      {"12ab 0x1g", "integer '12'@1:1 identifier 'ab'@1:3 integer '1'@1:6 identifier 'g'@1:9 end of file@1:10"},
      {"true false TRUE", "boolean 'true'@1:1 boolean 'false'@1:6 identifier 'TRUE'@1:12 end of file@1:16"},
      {"\"a\nb\" c", "string \"a\nb\"@1:1 identifier 'c'@2:4 end of file@2:5"},
      {"\"\xC3\xA9\" x", "string \"\xC3\xA9\"@1:1 identifier 'x'@1:5 end of file@1:6"},
      {"\"\\\"\" x", "string \"\"\"@1:1 identifier 'x'@1:6 end of file@1:7"},
      {"x // note", "identifier 'x'@1:1 end of file@1:3"},
      {"x # note", "identifier 'x'@1:1 end of file@1:3"},
      {"x # note\n", "identifier 'x'@1:1 end of file@2:1"},
      {"/* a\n b */x", "identifier 'x'@2:6 end of file@2:7"},
      {"!a", "'!'@1:1 identifier 'a'@1:2 end of file@1:3"},
      {"_a-b_1", "identifier '_a-b_1'@1:1 end of file@1:7"},
      {"a-", "identifier 'a-'@1:1 end of file@1:3"},
      {"-1-2", "integer '-1'@1:1 integer '-2'@1:3 end of file@1:5"},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens(c.text), c.out) << c.text;
}

TEST(Lexer, Literals) {
  // The minus belongs to the literal. INT64_MIN depends on that, because 9223372036854775808
  // without its sign does not fit in 64 signed bits. Underscores between digits are dropped.
  auto r = lex_build_file("0x7FFF_FFFF_FFFF_FFFF -9223372036854775808 -0x10 1_000 \"\\$x\" \"a\\qb\"");
  ASSERT_TRUE(r.ok());
  const auto& t = *r;
  EXPECT_EQ(t[0].value, INT64_MAX);
  EXPECT_EQ(t[1].value, INT64_MIN);
  EXPECT_EQ(t[2].value, -16);
  EXPECT_EQ(t[3].value, 1000);
  // The backslash stays in front of $ and of an unknown escape such as \q, whereas \" in the table
  // above loses it.
  EXPECT_EQ(t[4].text, "\\$x");
  EXPECT_EQ(t[5].text, "a\\qb");
}

TEST(Lexer, ErrorsCarryNoFile) {
  auto r = lex_build_file("\n    $");
  ASSERT_FALSE(r.ok());
  // The lexer is given text only, so the file is left empty and the message shows <zmk> in its
  // place.
  EXPECT_FALSE(r.error().file.has_value());
  EXPECT_EQ(r.error().display(), "<zmk>:2:5: error: unexpected character '$'");
}

TEST(BuildError, DisplayForms) {
  // With neither position nor file the message has its own prefix. The steps below then add a
  // position, add a file and take the position away, covering all four combinations.
  zmk::BuildError e("boom");
  EXPECT_EQ(e.display(), "zmk error: boom");
  e.pos = zmk::Span{2, 5};
  EXPECT_EQ(e.display(), "<zmk>:2:5: error: boom");
  e.file = "sub/build.zmk";
  EXPECT_EQ(e.display(), "sub/build.zmk:2:5: error: boom");
  e.pos.reset();
  EXPECT_EQ(e.display(), "sub/build.zmk: error: boom");
}

}  // namespace
