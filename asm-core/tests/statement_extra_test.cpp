// The statement record and its out-of-line members: reading them never
// allocates, writing creates the record once, and a moved statement takes
// its record along. Parsed lines of the common kinds (instructions, labels,
// equates) carry no record after the parser and the pre-pass walks; the
// lines of the rarer kinds carry theirs with the values the parser wrote.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "asm-core/ast.hpp"
#include "asm-core/dialect.hpp"
#include "asm-core/lexer.hpp"
#include "asm-core/parser.hpp"
#include "asm-core/size_opt.hpp"
#include "asm-core/statement.hpp"

namespace asm_core {
namespace {

// A list walk reads the statement's own members only: two cache lines.
static_assert(sizeof(AsmStatement) <= 128);

TEST(StatementExtra, ReadingLeavesTheStatementWithoutARecord) {
  AsmStatement s;
  EXPECT_FALSE(s.has_extra());
  const AsmStatement& view = s;
  EXPECT_EQ(&view.extra(), &kNoStatementExtra);
  EXPECT_TRUE(view.extra().body.empty());
  EXPECT_TRUE(view.extra().text.empty());
  EXPECT_FALSE(view.extra().string_value.has_value());
  EXPECT_EQ(view.extra().number, 0u);
  EXPECT_FALSE(s.has_extra());
}

TEST(StatementExtra, WritingCreatesOneRecordThatMovesWithTheStatement) {
  AsmStatement s;
  StatementExtra& first = s.payload();
  first.number = 7;
  first.names.push_back("x");
  EXPECT_TRUE(s.has_extra());
  EXPECT_EQ(&s.payload(), &first);
  EXPECT_EQ(&std::as_const(s).extra(), &first);

  AsmStatement moved = std::move(s);
  EXPECT_EQ(&moved.extra(), &first);
  EXPECT_EQ(moved.extra().number, 7u);
  ASSERT_EQ(moved.extra().names.size(), 1u);
  EXPECT_EQ(moved.extra().names[0], "x");
  // The shared empty record is never written through.
  EXPECT_TRUE(kNoStatementExtra.names.empty());
  EXPECT_EQ(kNoStatementExtra.number, 0u);

  std::vector<AsmStatement> list;
  list.push_back(std::move(moved));
  list.emplace_back();
  list.reserve(list.capacity() * 2);  // relocation keeps each record with its statement
  EXPECT_EQ(&list[0].extra(), &first);
  EXPECT_FALSE(list[1].has_extra());
}

struct Parsed {
  std::unique_ptr<std::string> text;  // the statements' names point into it
  std::vector<AsmStatement> statements;
  std::size_t errors = 0;
};

Parsed parse(const std::string& source, bool direct) {
  Parsed out;
  out.text = std::make_unique<std::string>(source);
  const std::string& text = *out.text;
  const DialectProfile profile = dialect::profile_for(Dialect::Devpac3);
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  AsmLexer lx = lexer::make(text, "t.s", profile.options);
  std::vector<AsmToken> tokens = lexer::tokenize(lx, sink);
  parser::Parser p =
      parser::new_parser_with_profile(std::move(tokens), "t.s", text, profile.syntax);
  p.direct_instructions = direct;
  out.statements = parser::parse_statements(std::move(p), sink).statements;
  out.errors = sink.records.size();
  return out;
}

// One source line, the kind it parses to and what its record must hold
// (nothing for the common kinds).
struct LineCase {
  const char* line;
  std::uint8_t kind;
  bool has_extra;
  // For the rarer kinds: one member the parser must have written.
  bool (*check)(const StatementExtra&) = nullptr;
};

const LineCase kLines[] = {
    {"\tmove.l d0,d1", stmt_kind::kInstruction, false},
    {"\taddi.w #3,d2", stmt_kind::kInstruction, false},
    {"\tlea 8(a0),a1", stmt_kind::kInstruction, false},
    {"\tmove.w 4(a1),d3", stmt_kind::kInstruction, false},
    {"\tcmpi.l #100,d4", stmt_kind::kInstruction, false},
    {"\tbne lab", stmt_kind::kInstruction, false},
    {"\tsubq.l #1,d5", stmt_kind::kInstruction, false},
    {"\tnop", stmt_kind::kInstruction, false},
    {"\trts", stmt_kind::kInstruction, false},
    {"lab:", stmt_kind::kLabelsOnly, false},
    {"lab2:\tmove.l d0,d1", stmt_kind::kInstruction, false},
    {"count\tequ 5", stmt_kind::kEquate, false},
    {"\tdc.w 1,2,3", stmt_kind::kDataConstants, true,
     [](const StatementExtra& e) { return e.items.size() == 3; }},
    {"\tcnop 0,4", stmt_kind::kCnop, true,
     [](const StatementExtra& e) { return e.value2 != nullptr; }},
    {"\txdef one,two", stmt_kind::kXdef, true,
     [](const StatementExtra& e) { return e.names.size() == 2; }},
    {"\trept 3\n\tnop\n\tendr", stmt_kind::kRept, true,
     [](const StatementExtra& e) { return e.body.size() == 1; }},
    {"mac\tmacro\n\tnop\n\tnop\n\tendm", stmt_kind::kMacroDef, true,
     [](const StatementExtra& e) { return e.macro_name == "mac" && e.body.size() == 2; }},
    {"\tifeq 0\n\tnop\n\telse\n\tnop\n\tnop\n\tendc", stmt_kind::kConditional, true,
     [](const StatementExtra& e) { return e.body.size() == 1 && e.else_body.size() == 2; }},
};

TEST(StatementExtra, ParsedLinesCarryARecordOnlyForTheRarerKinds) {
  for (bool direct : {false, true}) {
    for (const LineCase& c : kLines) {
      SCOPED_TRACE(testing::Message() << c.line << (direct ? " (direct)" : " (general)"));
      Parsed p = parse(std::string(c.line) + "\n", direct);
      EXPECT_EQ(p.errors, 0u);
      ASSERT_FALSE(p.statements.empty());
      const AsmStatement& s = p.statements[0];
      EXPECT_EQ(int(s.kind), int(c.kind));
      EXPECT_EQ(s.has_extra(), c.has_extra);
      if (c.check) EXPECT_TRUE(c.check(s.extra()));
    }
  }
}

TEST(StatementExtra, PrePassWalksAddNoRecordToCommonStatements) {
  std::string text;
  for (const LineCase& c : kLines) text += std::string(c.line) + "\n";
  Parsed p = parse(text, true);
  ASSERT_EQ(p.errors, 0u);
  std::vector<bool> before;
  for (const AsmStatement& s : p.statements) before.push_back(s.has_extra());
  ast::scan_names(p.statements);
  size_opt::apply_size_optimizations(p.statements, 0x73FEF, Dialect::Devpac3, 1);
  ASSERT_EQ(p.statements.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(p.statements[i].has_extra(), before[i]) << "statement " << i;
}

}  // namespace
}  // namespace asm_core
