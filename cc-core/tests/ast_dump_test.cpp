// The syntax-tree text dump: C cases in tests/data/ast_dump (source in,
// expected dump out, or the diagnostics when the source does not parse),
// deep trees that the walk must take without recursion, and the text
// helpers for numbers, strings and assembly text.
#include "cc-core/ast_dump.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "sema_front_end.hpp"
#include "test_support/golden.hpp"

namespace {

using namespace cc_core;

std::string run_case(const test_support::GoldenCase& c) {
  std::string file = c.input_path.filename().string();
  sema_test::Parsed p = sema_test::parse_c(c.input, false, file);
  std::string out;
  if (p.errors) {
    for (const auto& d : p.diagnostics)
      out += fmt::format("{}:{}: {}\n", d.line, d.column, d.message);
    return out;
  }
  return ast_print::dump_ast(file, p.unit);
}

KZ_GOLDEN_SUITE(AstDump, KZ_TEST_DATA_DIR "/ast_dump", ".c", run_case);

ast::Expr var(const char* n) {
  return ast::make_expr(ast::VarRef{loose_name(n)}, {});
}
ast::Expr int_lit(std::int64_t v) {
  return ast::Expr(types::int_type(types::kRankInt, true), ast::IntLit{v}, {});
}

TEST(AstDump, LongCaseChainAndOperatorChain) {
  // A case range of 30000 values, as the parser expands it.
  constexpr int kCases = 30000;
  ast::Stmt chain = ast::make_stmt(ast::BreakStmt{}, {});
  for (int i = kCases; i-- > 0;)
    chain = ast::make_stmt(ast::CaseStmt{int_lit(i), Box<ast::Stmt>(std::move(chain))}, {});
  std::string out = ast_print::dump_stmt(chain);
  EXPECT_EQ(out.substr(0, 22), "Case\n  Int(0) [int32]\n");
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2 * kCases + 1);
  // Past the deepest indentation the lines stop moving right.
  EXPECT_NE(out.find("\n" + std::string(256, ' ') + "Case\n"), std::string::npos);
  EXPECT_EQ(out.find(std::string(258, ' ')), std::string::npos);

  // x + x + ... + x, left-deep.
  ast::Expr e = var("x");
  for (int i = 0; i < 30000; ++i)
    e = ast::make_expr(
        ast::BinOpExpr{ast::CBinaryOp::Add, Box<ast::Expr>(std::move(e)), Box<ast::Expr>(var("x"))},
        {});
  std::string text = ast_print::dump_expr(e);
  EXPECT_EQ(text.substr(0, 18), "BinOp(+)\n  BinOp(+");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 60001);
}

// `case lo: case lo + 1: ... case hi:` written out, each value untyped as
// the parser leaves the values of a range, labelling `tail`.
ast::Stmt written_labels(std::int64_t lo, std::int64_t hi, ast::Stmt tail) {
  for (std::int64_t v = hi; v >= lo; --v)
    tail = ast::make_stmt(
        ast::CaseStmt{ast::make_expr(ast::IntLit{v}, {}), Box<ast::Stmt>(std::move(tail))}, {});
  return tail;
}

// A range label dumps exactly as the labels it stands for would, written
// one by one, also past the deepest indentation and from a deep start.
TEST(AstDump, CaseRangeDumpsAsItsChainOfLabels) {
  struct {
    std::int64_t lo, hi;
    unsigned level;
  } cases[] = {{7, 7, 0}, {-3, 300, 0}, {-1, 1, 200}, {0, 140, 120}};
  for (const auto& c : cases) {
    ast::Stmt range = ast::make_stmt(
        ast::CaseStmt{std::nullopt, Box<ast::Stmt>(ast::make_stmt(ast::BreakStmt{}, {})), c.lo,
                      c.hi},
        {});
    ast::Stmt copy = range;
    EXPECT_EQ(ast_print::dump_stmt(copy, c.level),
              ast_print::dump_stmt(written_labels(c.lo, c.hi, ast::make_stmt(ast::BreakStmt{}, {})),
                                   c.level))
        << c.lo << " ... " << c.hi;
  }
}

// 200,000 values through the parser and the dump: one Case and one value
// line per value, in order, and the labelled statement after the last.
TEST(AstDump, LongParsedCaseRange) {
  sema_test::Parsed p = sema_test::parse_c(
      "int f(int x) { switch (x) { case 0 ... 199999: return 1; } return 0; }\n");
  ASSERT_EQ(p.errors, 0u);
  const std::string out = ast_print::dump_ast("t.c", p.unit);
  std::size_t cases = 0, pos = 0;
  while ((pos = out.find("Case\n", pos)) != std::string::npos) ++cases, ++pos;
  EXPECT_EQ(cases, 200000u);
  EXPECT_NE(out.find("      body:\n        Block\n          Case\n            Int(0)\n"
                     "            Case\n              Int(1)\n"),
            std::string::npos);
  const std::string deepest(256, ' ');
  EXPECT_NE(out.find(deepest + "Case\n" + deepest + "Int(199999)\n" + deepest + "Return\n"),
            std::string::npos);
  EXPECT_EQ(out.find("Int(200000)"), std::string::npos);
}

TEST(AstDump, NumberStringAndAsmTexts) {
  EXPECT_EQ(ast_print::format_double(1.0), "1");
  EXPECT_EQ(ast_print::format_double(0.1), "0.1");
  EXPECT_EQ(ast_print::format_double(-2.5), "-2.5");
  EXPECT_EQ(ast_print::format_double(1e21), "1000000000000000000000");
  EXPECT_EQ(ast_print::format_double(1e30), "1" + std::string(30, '0'));
  EXPECT_EQ(ast_print::format_double(-0.0), "-0");
  EXPECT_EQ(ast_print::format_double(0.0), "0");
  EXPECT_EQ(ast_print::format_double(123.456), "123.456");
  EXPECT_EQ(ast_print::format_double(1.5e-7), "0.00000015");
  EXPECT_EQ(ast_print::format_double(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(ast_print::format_double(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(ast_print::format_double(std::nan("")), "NaN");
  EXPECT_EQ(ast_print::format_double(5e-324).size(), 326u);

  EXPECT_EQ(ast_print::utf8_lossy({'a', 0xff, 'b'}),
            "a\xef\xbf\xbd"
            "b");
  EXPECT_EQ(ast_print::utf8_lossy({0xc3, 0xa9}), "\xc3\xa9");
  EXPECT_EQ(ast_print::utf8_lossy({0xe2, 0x82}), "\xef\xbf\xbd");  // cut sequence: one mark
  EXPECT_EQ(ast_print::utf8_lossy({0xed, 0xa0, 0x80}), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");

  EXPECT_EQ(ast_print::escape_text("a\tb\r\n\\'\""), "a\\tb\\r\\n\\\\\\'\\\"");
  EXPECT_EQ(ast_print::escape_text(std::string_view("\0x", 2)), "\\0x");
  EXPECT_EQ(ast_print::escape_text("\x01\x7f"), "\\u{1}\\u{7f}");
  EXPECT_EQ(ast_print::escape_text("\xee\x82\x80"), "\\u{e080}");  // an undecodable-byte escape
  EXPECT_EQ(ast_print::escape_text("\xcc\x81x\xcc\x81"), "\\u{301}x\xcc\x81");
  EXPECT_EQ(ast_print::escape_text("caf\xc3\xa9 ok"), "caf\xc3\xa9 ok");
}

}  // namespace
