// The statement stream: batch and pull entries, END, the register-alias
// table and the blank rule before '*' per dialect.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "asm-core/dialect.hpp"
#include "asm-core/frontend.hpp"
#include "asm-core/lexer.hpp"
#include "asm-core/parser.hpp"
#include "asm-core/pass_state.hpp"
#include "asm-core/stages.hpp"

namespace asm_core {
namespace {

struct ParserStreamParsed {
  std::string text;
  std::vector<AsmStatement> statements;
  bool complete = true;
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
};

// Lexes the whole text but parses nothing yet, so a test can define aliases or pull statements one
// at a time. Whatever the lexer reports is in the sink before the first statement is asked for.
parser::Parser make_parser(const std::string& text, Dialect d, AsmDiagnosticSink& sink) {
  const DialectProfile profile = dialect::profile_for(d);
  AsmLexer lx = lexer::make(text, "t.s", profile.options);
  return parser::new_parser_with_profile(lexer::tokenize(lx, sink), "t.s", text, profile.syntax);
}

TEST(ParserStream, OnlyEndOfInputGivesNothingAndIsComplete) {
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  // A single default token serves as the end of input, so even an empty source hands the parser a
  // list with one token in it.
  std::vector<AsmToken> tokens(1);
  ParseResult r = parser::parse_statements(
      parser::new_parser_with_profile(std::move(tokens), "t.s", "", SyntaxFlags{}), sink);
  EXPECT_TRUE(r.statements.empty());
  EXPECT_TRUE(r.complete);
  EXPECT_TRUE(sink.records.empty());
}

TEST(ParserStream, BatchStopsAtEndAndDropsIt) {
  // The line after the end would be reported if it were parsed, so the empty sink below shows that
  // the parse stopped. The lexer still reads that line and must have nothing to say about it.
  const std::string text = "\tnop\n\n\tend\n\tbogus )(\n";
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  ParseResult r = parser::parse_statements(make_parser(text, Dialect::Devpac3, sink), sink);
  ASSERT_EQ(r.statements.size(), 1u);
  EXPECT_EQ(r.statements[0].mnemonic, "nop");
  EXPECT_TRUE(sink.records.empty());
}

// Unlike the batch entry, the pull entry hands the end statement to its caller and keeps no memory
// of it: the next call goes on to the rts. Stopping at the end is thus up to the caller, and an
// empty result means that the tokens have run out.
TEST(ParserStream, PullReturnsEndAndThenWhatFollows) {
  const std::string text = "\tend\n\trts\n";
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  parser::Parser p = make_parser(text, Dialect::Devpac3, sink);
  auto a = parser::next_statement(p, nullptr, sink);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->kind, stmt_kind::kEnd);
  auto b = parser::next_statement(p, nullptr, sink);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->mnemonic, "rts");
  EXPECT_FALSE(parser::next_statement(p, nullptr, sink));
}

TEST(ParserStream, RegisterAliasesPreferTheExactSpelling) {
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  // "Ptr" and "PTR" are two entries although they differ only in case. The second "Ptr" has the
  // same spelling as the first and takes its place, so 9 can no longer be found.
  parser::Parser p = parser::new_parser(std::vector<AsmToken>(1), "t.s", "", SyntaxFlags{},
                                        {{"Ptr", 9}, {"PTR", 10}, {"Ptr", 11}}, nullptr);
  EXPECT_EQ(parser::lookup_register_alias(p, "PTR"), 10);
  EXPECT_EQ(parser::lookup_register_alias(p, "Ptr"), 11);  // the later entry replaced the first
  // No entry is spelled "ptr", so the lookup falls back to ignoring case. Two entries then fit,
  // and the test leaves open which of them wins.
  const auto any = parser::lookup_register_alias(p, "ptr");
  ASSERT_TRUE(any);
  EXPECT_TRUE(*any == 10 || *any == 11);
  // A prefix of a name is no match, even when case is ignored.
  EXPECT_FALSE(parser::lookup_register_alias(p, "PT"));
}

TEST(ParserStream, AliasNamesADataOrAddressRegisterOperand) {
  const std::string text = "\tmove.l\tcount,ptr\n";
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  parser::Parser p = make_parser(text, Dialect::Devpac3, sink);
  // Alias numbers run through the data registers first and the address registers after them, eight
  // each. So 3 is d3, and 12 is a4, as 12 - 8 = 4.
  parser::define_register_alias(p, "count", 3);
  parser::define_register_alias(p, "ptr", 12);
  auto s = parser::next_statement(p, nullptr, sink);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->operands.size(), 2u);
  EXPECT_EQ(s->operands[0].kind, operand_kind::kDataReg);
  EXPECT_EQ(s->operands[0].reg, 3);
  EXPECT_EQ(s->operands[1].kind, operand_kind::kAddrReg);
  EXPECT_EQ(s->operands[1].reg, 4);
}

// A blank before '*' or '/' ends the expression except in GNU syntax.
TEST(ParserStream, BlankBeforeStarEndsTheExpressionOutsideGas) {
  // The product flag says whether the operator after the blank still belongs to the expression,
  // which also settles how many operands are left.
  struct Case {
    Dialect dialect;
    std::string text;
    bool product;
  };
  const Case cases[] = {
      {Dialect::Gas, "\tmove.l\t#1 *2,%d0\n", true},
      {Dialect::Gas, "\tmove.l\t#4 / 2,%d0\n", true},
      {Dialect::Devpac3, "\tmove.l\t#1 *2,d0\n", false},
      {Dialect::Vasm, "\tmove.l\t#4 /2,d0\n", false},
      {Dialect::Devpac3, "\tmove.l\t#1*2,d0\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    AsmDiagnosticSink sink = error::new_sink(error::default_policy());
    ParseResult r = parser::parse_statements(make_parser(c.text, c.dialect, sink), sink);
    ASSERT_EQ(r.statements.size(), 1u);
    const AsmStatement& s = r.statements[0];
    ASSERT_GE(s.operands.size(), 1u);
    // A missing expression stops the test here, before the next line reads its kind.
    ASSERT_TRUE(s.operands[0].address());
    EXPECT_EQ(s.operands[0].address()->kind == ExprKind::Binary, c.product);
    // When the blank ends the expression, the rest of the line goes with it. In "#1 *2,d0" the
    // first operand is the plain 1, and the ",d0" behind it is no longer read as an operand, so
    // the count is 1 and not 2.
    EXPECT_EQ(s.operands.size(), c.product ? 2u : 1u);
  }
}

TEST(ParserStream, DeepNestingReportsInsteadOfOverflowing) {
  std::string text = "\tmove.l\t#";
  // The 5000 parentheses are balanced, so the depth is the only thing wrong with the operand. Only
  // the first record is compared, as others may follow from the refusal.
  text += std::string(5000, '(') + "1" + std::string(5000, ')') + ",d0\n";
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  ParseResult r = parser::parse_statements(make_parser(text, Dialect::Devpac3, sink), sink);
  ASSERT_FALSE(sink.records.empty());
  EXPECT_EQ(sink.records[0].message, "expression nesting too deep");
}

}  // namespace
}  // namespace asm_core

namespace asm_core {
namespace {

// Calls the parser through the stage's function members instead of the parser's own entries. The
// request carries both the tokens and the text they were lexed from, together with the syntax
// flags of the same dialect.
TEST(ParserStage, ParsesARequestThroughTheSeam) {
  const std::string text = "\tbne.s\tloop\n";
  const DialectProfile profile = dialect::profile_for(Dialect::Devpac3);
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  AsmLexer lx = lexer::make(text, "t.s", profile.options);
  stages::ParseRequest req;
  req.tokens = lexer::tokenize(lx, sink);
  req.file_name = "t.s";
  req.text = text;
  req.flags = profile.syntax;
  const stages::ParserStage st = parser::parser_stage();
  ParsedStatements r = st.parse(std::move(req), sink);
  ASSERT_EQ(r.statements.size(), 1u);
  EXPECT_EQ(r.statements[0].mnemonic, "bne");
  // Sizes are numbers in the order b, w, l, s, d, x, p, so 3 is the ".s", which has been split off
  // the mnemonic.
  EXPECT_EQ(r.statements[0].size, 3);
  EXPECT_TRUE(st.is_mnemonic_name("DBRA"));
  EXPECT_TRUE(st.is_mnemonic_name("SHI"));
  EXPECT_FALSE(st.is_mnemonic_name("LOOP"));
}

// The stages the command line installs keep the parser's fed road: the
// flag goes with the parse it describes, and a later install that brings
// no parse leaves both as they are.
TEST(ParserStage, TheInstalledParseTakesTheFeed) {
  ASSERT_TRUE(parser::parser_stage().takes_feed);
  encoder::install_stages();
  EXPECT_TRUE(stages::installed().parser.takes_feed);
  // Only the passes are filled in here. The parser member stays at its default, which the install
  // must read as "leave the installed one alone".
  stages::Stages passes_only;
  passes_only.passes = encoder::pass_stage();
  stages::install(std::move(passes_only));
  EXPECT_TRUE(stages::installed().parser.takes_feed);
}

// Turns each record into one line of span, severity and message, so two sinks can be compared in
// order with a single check and a mismatch prints in readable form.
std::vector<std::string> texts_of(const AsmDiagnosticSink& sink) {
  std::vector<std::string> out;
  for (const AsmDiagnostic& d : sink.records)
    out.push_back(fmt::format("{}-{} {} {}", d.start, d.end, d.severity, d.message));
  return out;
}

// A feed whose reports are kept gets what lexing the whole text reports,
// also past an END line and past the first fetch; a source lexed once
// gives what the road that lexes first gives when the lexer reports
// nothing, and nothing (the sink as it was) when it reports.
TEST(ParserStage, AKeptFeedReportsWhatTheWholeTextLexingReports) {
  // 300 lines of five characters give 1500 characters ahead of the interesting part, to push the
  // open quote beyond what the feed fetches first.
  std::string long_text;
  for (int i = 0; i < 300; ++i) long_text += "\tnop\n";
  const std::string texts[] = {
      "\tnop\n\tbogus )(\n",
      "\tnop\n\tend\n\tdc.b 'a\n",
      "\tdc.b \"ab\n\tmove.l d0,d1\n",
      long_text + "\tdc.b 'x\n\tmoveq #1,d0\n",
      long_text + "\tend\n" + long_text + "\tdc.b \"q\n",
  };
  // The installed stages are shared by the whole process, so this test installs them itself
  // instead of relying on another test having run before it.
  encoder::install_stages();
  const DialectProfile profile = dialect::profile_for(Dialect::Devpac3);
  int reported = 0;  // texts the lexer reports on: all but the first
  for (const std::string& text : texts) {
    // The long texts begin alike, so the trace shows the last 40 characters. The size test keeps
    // the subtraction from wrapping below zero for shorter texts.
    SCOPED_TRACE(text.substr(text.size() > 40 ? text.size() - 40 : 0));
    // The yardstick: the lexer alone over the whole text, its tokens dropped and only its reports
    // kept.
    AsmDiagnosticSink whole = error::new_sink(error::default_policy());
    AsmLexer lx = lexer::make(text, "t.s", profile.options);
    (void)lexer::tokenize(lx, whole);
    reported += whole.records.empty() ? 0 : 1;

    AsmDiagnosticSink kept = error::new_sink(error::default_policy());
    AsmDiagnosticSink sink = error::new_sink(error::default_policy());
    stages::ParseRequest req;
    // The request brings a lexer in place of tokens. The lexer's reports go to the sink named in
    // req.lexed and the parser's to the sink passed to parse, which keeps the first comparable
    // with the yardstick.
    req.feed = lexer::make(text, "t.s", profile.options);
    req.lexed = &kept;
    req.file_name = "t.s";
    req.text = text;
    req.flags = profile.syntax;
    (void)parser::parser_stage().parse(std::move(req), sink);
    EXPECT_EQ(texts_of(kept), texts_of(whole));

    AsmDiagnosticSink first = error::new_sink(error::default_policy());
    const ParsedStatements lexed_first = frontend::parse_source(
        Dialect::Devpac3, profile.syntax, text, "t.s", nullptr, std::nullopt, first);
    AsmDiagnosticSink once_sink = error::new_sink(error::default_policy());
    // Takes the same arguments as the call above but may decline by giving no value. It gets a
    // sink of its own, so the two roads' reports can be told apart.
    const std::optional<ParsedStatements> once = frontend::parse_source_lexed_once(
        Dialect::Devpac3, profile.syntax, text, "t.s", nullptr, std::nullopt, once_sink);
    if (whole.records.empty()) {
      ASSERT_TRUE(once.has_value());
      EXPECT_EQ(once->statements.size(), lexed_first.statements.size());
      EXPECT_EQ(texts_of(once_sink), texts_of(first));
    } else {
      // Declining must leave no trace, neither a record nor the error flag, so that a caller can
      // take the other road with the same sink without reports showing up twice.
      EXPECT_FALSE(once.has_value());
      EXPECT_TRUE(once_sink.records.empty());
      EXPECT_FALSE(once_sink.has_errors);
    }
  }
  // Keeps the loop from passing for the wrong reason: if the lexer stopped reporting on the open
  // quotes, each text would go through the first branch and the declining road would go untested.
  EXPECT_EQ(reported, 4);
}

}  // namespace
}  // namespace asm_core
