// The first-token scan the expander asks when it decides whether two tokens
// would read back as one: it must see the same first token as the full scan
// of the text, whatever kind of token starts it, and the bytes the expander
// takes as standing alone must be a token of their own on either side.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "cc-core/pp.hpp"

namespace {

using namespace cc_core;

std::size_t full_scan_first_size(std::string_view text) {
  const auto r = pp::scan_pp_tokens(text);
  return r.tokens.front().text.size();
}

TEST(PpScan, FirstTokenAsTheFullScanSeesIt) {
  const std::string_view cases[] = {
      "", " \t x", "\n\n", "name rest", "a+", "L'x'", "L\"s\" t", "u8\"s\"", "u8'c'", "Lx",
      "\\u00e9x y", "a\\u00e9b c", "\\u12", "\\", "1.5e+3x y", ".5", ".", "..", "...", "..x",
      "0x1p-2", "1e", "%:%:", "%:%", "%:", "<:", ":>", "<%", "%>", "<<=", ">>", "->", "-=",
      "++x", "&&", "||", "##", "#x", "\"unterminated\n", "'a", "\xC3\xA9t\xC3\xA9 x",
      "\xEE\x80\x80\xEE\x82\x81x", "\xEE\x80\x80", "\x80", "@", "$x", "`",
  };
  for (std::string_view text : cases) {
    const std::size_t want = text.empty() ? 0 : full_scan_first_size(text);
    EXPECT_EQ(pp::first_pp_token_size(text), want) << '"' << text << '"';
  }
}

TEST(PpScan, BracketsAndSeparatorsStandAlone) {
  const std::string_view alone = "()[]{};,?~";
  const std::string_view rests[] = {"", "x", "=", ":", ">", "..", "5", "'", "\"", "\\u00e9"};
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    if (c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n' || c == '"' ||
        c == '\'')
      continue;
    for (char a : alone)
      for (std::string_view rest : rests) {
        std::string before(1, c);
        before += a;
        before += rest;
        EXPECT_EQ(pp::first_pp_token_size(before), 1u) << "byte " << b << " before " << a;
        std::string after(1, a);
        after += c;
        after += rest;
        EXPECT_EQ(pp::first_pp_token_size(after), 1u) << a << " before byte " << b;
      }
  }
}

// A comment becomes one blank (a block comment keeps its line ends) and
// every other byte stays as it is: lines without a comment, '/' in a
// literal, an unclosed comment (whose start is reported) and, in an
// assembler source, '|' comments outside directive lines.
TEST(PpScan, CommentsGoAndTheRestStaysAsItIs) {
  struct Case {
    std::string_view text;
    bool assembler;
    std::string_view want;
    std::optional<std::size_t> unclosed;
  };
  const Case cases[] = {
      {"int a;\nint b;\n", false, "int a;\nint b;\n", std::nullopt},
      {"a\nb /* c */ d\ne\n", false, "a\nb   d\ne\n", std::nullopt},
      {"x = \"//\";\ny // z\nw\n", false, "x = \"//\";\ny \nw\n", std::nullopt},
      {"p\n/* one\ntwo */ q\nr\n", false, "p\n\n  q\nr\n", std::nullopt},
      {"a\n'/'\n\"x\nb / c\n", false, "a\n'/'\n\"x\nb / c\n", std::nullopt},
      {"a\n/* open\nb", false, "a\n\n ", 2},
      {"x | c\n# a | b\ny\n", true, "x \n# a | b\ny\n", std::nullopt},
      {"x | c\n# a | b\ny\n", false, "x | c\n# a | b\ny\n", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<std::size_t> unclosed;
    EXPECT_EQ(pp::strip_comments(c.text, c.assembler, &unclosed), c.want) << c.text;
    EXPECT_EQ(unclosed, c.unclosed) << c.text;
  }
}

}  // namespace
