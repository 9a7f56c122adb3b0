// The bound of a token list's statements counted over the text's line
// feeds against the count over the tokens: the same for texts of line
// feeds alone, never below it for any text, under every dialect. The
// eight-byte line feed count is checked against a byte loop on texts in
// buffers of their exact size, at every length and alignment its loop has
// a branch for, among the bytes that could fool its zero-byte test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "asm-core/dialect.hpp"
#include "asm-core/lexer.hpp"
#include "asm-core/parser.hpp"
#include "parser/internal.hpp"

namespace asm_core {
namespace {

// A line feed, its neighbours, the same with the high bit set, and bytes
// whose sums carry in a careless zero-byte test.
constexpr char kBytes[] = {'\n',   '\x8A', '\x0B', '\x09', '\x00', '\x80', '\xFF', '\x7F',
                           '\x01', 'a',    '\r',   ' ',    '\x0A', '\x0A', '\x0A', '\xF5'};

TEST(ParserLines, LineFeedCountIsTheByteCount) {
  std::mt19937 rng(1217);
  for (std::size_t size = 0; size <= 40; ++size) {
    for (std::size_t offset = 0; offset < 8; ++offset) {
      for (int round = 0; round < 8; ++round) {
        std::unique_ptr<char[]> block(new char[offset + size + 1]);
        char* text = block.get() + offset;
        for (std::size_t i = 0; i < size; ++i) text[i] = kBytes[rng() % std::size(kBytes)];
        const std::string_view view(text, size);
        EXPECT_EQ(parser::count_line_feeds(view),
                  static_cast<std::size_t>(std::count(view.begin(), view.end(), '\n')))
            << "size " << size << " offset " << offset;
      }
    }
  }
}

std::size_t bound(const std::string& text, Dialect d, bool in_text, std::size_t skip = 0) {
  const DialectProfile profile = dialect::profile_for(d);
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  AsmLexer lx = lexer::make(text, "t.s", profile.options);
  parser::Parser p =
      parser::new_parser_with_profile(lexer::tokenize(lx, sink), "t.s", text, profile.syntax);
  p.count_lines_in_text = in_text;
  p.pos = std::min<std::size_t>(skip, p.tokens.size() - 1);
  return parser::line_bound(p);
}

TEST(ParserLines, BoundFromTheTextIsTheBoundFromTheTokens) {
  struct Case {
    const char* text;
    bool same;  // the two counts agree, not only bound the same list
  };
  const Case cases[] = {
      {"", true},
      {"\n", true},
      {"\tnop", true},
      {"\tnop\n", true},
      {"L1:\n\tmove.l d0,d1\n\n\n\tbne L1\n", true},
      {"; a comment\n\t; another\n* star\n", true},
      {"\tdc.b \"a;b\",'c'\n\tnop ; x\n", true},
      {"\tmove.l #1,\\\n\td0\n", false},
      {"\tnop\r\n\tnop\r\n", true},
      {"\tnop\r\tnop\r", true},
      {"\tnop\n\tnop\r\n\tnop\r", true},
      {"\tnop\n\x1A\n\tnop\n", true},
  };
  for (std::size_t d = 0; d < kDialectCount; ++d) {
    for (const Case& c : cases) {
      const std::string text(c.text);
      for (std::size_t skip : {0, 1, 3}) {
        const std::size_t from_text = bound(text, static_cast<Dialect>(d), true, skip);
        const std::size_t from_tokens = bound(text, static_cast<Dialect>(d), false, skip);
        EXPECT_GE(from_text, from_tokens) << "dialect " << d << " skip " << skip << ":\n" << text;
        if (c.same) {
          EXPECT_EQ(from_text, from_tokens) << "dialect " << d << " skip " << skip << ":\n" << text;
        }
      }
    }
  }
}

TEST(ParserLines, GeneratedTextsBoundTheirStatements) {
  // Lines of the shapes above in random order, each text parsed whole
  // both ways: as many statements either way, and no more than the bound.
  const char* const lines[] = {"L1:",      "\tnop",        "\tmove.l d0,d1", "; c",
                               "",         "\tdc.b \"x\"", "\trts ; end",    "\tlea 4(a0),a1",
                               "\tifne 1", "\tendc",       "\tnop\r",        "\tmove.l #1,\\"};
  std::mt19937 rng(20261217);
  for (int n = 0; n < 200; ++n) {
    std::string text;
    const int count = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < count; ++i) text += std::string(lines[rng() % std::size(lines)]) + "\n";
    const Dialect d = static_cast<Dialect>(rng() % kDialectCount);
    EXPECT_GE(bound(text, d, true), bound(text, d, false)) << text;
    const DialectProfile profile = dialect::profile_for(d);
    std::size_t sizes[2] = {};
    for (bool in_text : {true, false}) {
      AsmDiagnosticSink sink = error::new_sink(error::default_policy());
      AsmLexer lx = lexer::make(text, "t.s", profile.options);
      parser::Parser p =
          parser::new_parser_with_profile(lexer::tokenize(lx, sink), "t.s", text, profile.syntax);
      p.count_lines_in_text = in_text;
      const ParseResult r = parser::parse_statements(std::move(p), sink);
      sizes[in_text] = r.statements.size();
    }
    EXPECT_EQ(sizes[0], sizes[1]) << text;
    EXPECT_LE(sizes[1], bound(text, d, true)) << text;
  }
}

}  // namespace
}  // namespace asm_core
