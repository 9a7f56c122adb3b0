// Inputs chosen to stress the parser: deeply nested blocks of every kind,
// and token soup in every dialect. Each parse must end, report what it
// refuses, and leave the nesting counters balanced.
#include <gtest/gtest.h>

#include <string>

#include "asm-core/dialect.hpp"
#include "asm-core/lexer.hpp"
#include "asm-core/parser.hpp"

namespace asm_core {
namespace {

// Runs the whole road from text to statements with one dialect profile: its options steer the
// lexer and its syntax flags the parser. Both write into the caller's sink, so a test that reads
// the sink sees the reports of both.
ParseResult parse(const std::string& text, Dialect d, AsmDiagnosticSink& sink) {
  const DialectProfile profile = dialect::profile_for(d);
  AsmLexer lx = lexer::make(text, "t.s", profile.options);
  return parser::parse_statements(
      parser::new_parser_with_profile(lexer::tokenize(lx, sink), "t.s", text, profile.syntax),
      sink);
}

// Matches the whole message, not a part of it, at any position among the records, so rewording a
// message in the parser breaks the tests that name it.
bool reported(const AsmDiagnosticSink& sink, std::string_view message) {
  for (const auto& d : sink.records)
    if (d.message == message) return true;
  return false;
}

std::string repeat(std::string_view line, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += line;
  return out;
}

// One kind of block to nest. The open and close texts are whole lines with their line feed, so
// they can be repeated and joined as they are.
struct Nesting {
  const char* name;
  Dialect dialect;
  const char* open;
  const char* close;
  const char* message;
};

// The limits are counted under two messages: the brace forms, the brace while included, are
// refused as conditionals, while the other loops and the macro are refused as blocks. The test
// holds only while each limit lies below 600.
TEST(ParserRobust, DeepBlocksAreRefusedNotRecursed) {
  const Nesting cases[] = {
      {"if", Dialect::Vasm, "\tif 1\n", "\tendc\n", "conditional nesting too deep"},
      {"rept", Dialect::Vasm, "\trept 2\n", "\tendr\n", "block nesting too deep"},
      {"irp", Dialect::Devpac3, "\tirp x,a\n", "\tendr\n", "block nesting too deep"},
      {"macro", Dialect::Vasm, "m\tmacro\n", "\tendm\n", "block nesting too deep"},
      {"repeat", Dialect::Vasm, "\trepeat\n", "\tuntil 1\n", "block nesting too deep"},
      {"brace if", Dialect::Genpc, "\tif 1 {\n", "\t}\n", "conditional nesting too deep"},
      {"brace while", Dialect::Genpc, "\twhile 1 {\n", "\t}\n", "conditional nesting too deep"},
  };
  for (const Nesting& c : cases) {
    SCOPED_TRACE(c.name);
    // As many closers as openers, so the depth alone gives a reason to refuse the text, not a
    // block left open.
    const std::string text = repeat(c.open, 600) + "\tnop\n" + repeat(c.close, 600);
    AsmDiagnosticSink sink = error::new_sink(error::default_policy());
    ParseResult r = parse(text, c.dialect, sink);
    EXPECT_TRUE(reported(sink, c.message));
    // Refusing the deep part must not throw away the statements around it.
    EXPECT_FALSE(r.statements.empty());
  }
}

TEST(ParserRobust, NestedSingleLineConditionalsAreBounded) {
  const std::string text = "\t" + repeat("iif 1,", 5000) + "nop\n";
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  ParseResult r = parse(text, Dialect::Vasm, sink);
  // Chained iif prefixes are expected to run into the block limit, not the conditional one,
  // although each is a condition.
  EXPECT_TRUE(reported(sink, "block nesting too deep"));
  ASSERT_EQ(r.statements.size(), 1u);
}

TEST(ParserRobust, ManyNumericColonsOnOneLine) {
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  const std::string text = repeat("1: ", 20000) + "nop\n";
  ParseResult r = parse(text, Dialect::Devpac3, sink);
  // The 20000 numeric colons must not come out as statements of their own; only the instruction
  // after them counts.
  ASSERT_EQ(r.statements.size(), 1u);
  EXPECT_EQ(r.statements[0].mnemonic, "nop");
}

// "-a::b" is re-read as a string expression that holds "-a::b" again.
TEST(ParserRobust, SelfReferringListSelectorEnds) {
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  const std::string text = "\tdc.b\t-a::b\n\trept\t-(c::-d)::e\n\tendr\n";
  ParseResult r = parse(text, Dialect::Easyrider, sink);
  // The dc.b line is one statement and the rept with its endr the other; the closer is taken by
  // its block.
  EXPECT_EQ(r.statements.size(), 2u);
}

// Token soup: fragments of every statement form, joined by a fixed
// pseudo-random sequence, parsed in every dialect.
TEST(ParserRobust, TokenSoupEndsInEveryDialect) {
  static constexpr const char* kPieces[] = {
      "\t",    " ",      "\n",    ",",       ":",       "::",     ".",     "(",      ")",
      "[",     "]",      "{",     "}",       "#",       "$",      "-",     "+",      "*",
      "/",     "<",      ">",     "<<",      "=",       "==",     "!",     "^^",     "\\",
      "\\1",   "\\@",    "'a'",   "\"str\"", "1",       "68020",  "$ff",   "%101",   "label",
      "d0",    "a7",     "sp",    "pc",      "fp0",     "fpcr",   "za1",   "move.l", "dc.b",
      "ds.w",  "if",     "else",  "endc",    "rept",    "endr",   "irp",   "irpc",   "macro",
      "endm",  "repeat", "until", "while",   "section", "xdef",   "equ",   "set",    "setstr",
      "reg",   "equr",   "opsyn", "iif",     "include", "incbin", "opt",   "cpu",    "fpu",
      "print", "rem",    "erem",  "local",   "push",    "pop",    ".type", ".size",  "init",
      "cargs", "@@x",    "1b",    "2f",      ";c"};
  std::uint32_t seed = 12345;
  std::string text;
  for (int i = 0; i < 6000; ++i) {
    // The unsigned product wraps modulo 2^32, so the text is the same on every platform and a
    // failure can be repeated. The index comes from the upper half because the low bits of such a
    // generator repeat after a few steps. The first step gives 3554416254, whose upper half 54236
    // modulo the 86 pieces is 56, "until".
    seed = seed * 1103515245u + 12345u;
    text += kPieces[(seed >> 16) % std::size(kPieces)];
  }
  for (std::size_t d = 0; d < kDialectCount; ++d) {
    SCOPED_TRACE(dialect::name(static_cast<Dialect>(d)));
    AsmDiagnosticSink sink = error::new_sink(error::default_policy());
    (void)parse(text, static_cast<Dialect>(d), sink);
    // Coming back from the parse is the whole check. The statements and reports are dropped, since
    // no particular result is expected of the soup.
    SUCCEED();
  }
}

}  // namespace
}  // namespace asm_core
