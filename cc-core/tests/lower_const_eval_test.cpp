// Integer, floating and address constants: tables of expressions and the
// values the target computes for them.
#include <gtest/gtest.h>

#include <cmath>

#include "cc-core/lower/const_eval.hpp"
#include "cc-core/lower/sema_support.hpp"
#include "lower_support.hpp"

namespace {

using namespace lower_test;
using ast::CBinaryOp;
using ast::UnaryOp;
using cc_core::lower::eval_constant;

// Builds expression trees by hand and folds them against a TypeContext, so no lexer or parser
// takes part. Integer folding has to follow the target's widths and signedness, and an empty
// optional means that the expression has no constant value. Later tests first fill the context
// with names, sizes or struct tags, since the folder looks these up there, then check address
// offsets, floating values and complex pairs.
struct IntCase {
  const char* text;
  Expr e;
  std::optional<std::int64_t> want;
};

TEST(LowerConstEval, IntegerExpressionsInTheTargetsTypes) {
  sema::TypeContext ctx = sema::new_type_context();
  const std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::vector<IntCase> cases;
  auto add = [&](const char* t, Expr e, std::optional<std::int64_t> w) {
    cases.push_back(IntCase{t, std::move(e), w});
  };
  // The subtraction wraps to 4294967295 in unsigned int before the division; signed arithmetic
  // would give 0.
  add("(0u-1)/2", bin(CBinaryOp::Div, bin(CBinaryOp::Sub, lit(0, t_uint()), lit(1)), lit(2)),
      2147483647);
  // The literal's -1 stands for all 64 bits set, and the unsigned type makes the shift bring in a
  // zero at the top.
  add("-1u>>1", bin(CBinaryOp::Shr, neg(lit(1, t_uint())), lit(1)), 2147483647);
  add("0xFFFFFFFFFFFFFFFFull>>1", bin(CBinaryOp::Shr, lit(-1, t_ullong()), lit(1)),
      0x7FFFFFFFFFFFFFFFll);
  // int has 32 bits and wraps here, while the long long operand in the next case widens the sum.
  add("2147483647 + 1", bin(CBinaryOp::Add, lit(2147483647), lit(1)), -2147483648ll);
  add("2147483647L + 1LL", bin(CBinaryOp::Add, lit(2147483647, t_long()), lit(1, t_llong())),
      2147483648ll);
  add("1 / 0", bin(CBinaryOp::Div, lit(1), lit(0)), std::nullopt);
  add("5 % 0", bin(CBinaryOp::Rem, lit(5), lit(0)), std::nullopt);
  // The quotient would be 2^63, one more than the type holds, so it gets no value, just like a
  // division by zero.
  add("LLONG_MIN / -1", bin(CBinaryOp::Div, lit(kMin, t_llong()), lit(-1, t_llong())), std::nullopt);
  add("7 / -2", bin(CBinaryOp::Div, lit(7), neg(lit(2))), -3);
  add("-7 % 2", bin(CBinaryOp::Rem, neg(lit(7)), lit(2)), -1);
  add("-8 >> 1", bin(CBinaryOp::Shr, neg(lit(8)), lit(1)), -4);
  // The count is taken modulo the 64-bit width: 65 becomes 1, and 1 << 1 is 2.
  add("1LL << 65", bin(CBinaryOp::Shl, lit(1, t_llong()), lit(65)), 2);
  add("~0", un(UnaryOp::BitNot, lit(0)), -1);
  add("~0u", un(UnaryOp::BitNot, lit(0, t_uint())), 4294967295ll);
  // Against 0u the -1 converts to 4294967295, so the comparison is false; against 0LL it stays
  // negative.
  add("-1 < 0u", bin(CBinaryOp::Lt, neg(lit(1)), lit(0, t_uint())), 0);
  add("-1 < 0LL", bin(CBinaryOp::Lt, neg(lit(1)), lit(0, t_llong())), 1);
  add("0u - 1 > 0", bin(CBinaryOp::Gt, bin(CBinaryOp::Sub, lit(0, t_uint()), lit(1)), lit(0)), 1);
  // The context knows no f, so a value can come out just where the left operand decides alone.
  add("0 && f", bin(CBinaryOp::And, lit(0), var("f")), 0);
  add("1 || f", bin(CBinaryOp::Or, lit(1), var("f")), 1);
  add("1 && f", bin(CBinaryOp::And, lit(1), var("f")), std::nullopt);
  add("(unsigned char)300", cast(t_uchar(), lit(300)), 44);
  add("(signed char)200", cast(t_char(), lit(200)), -56);
  // A floating operand folds to _Bool but not to int, as the next case shows.
  add("(_Bool)0.5", cast(bool_type(), flt(0.5)), 1);
  add("(int)3.5", cast(t_int(), flt(3.5)), std::nullopt);
  add("sizeof(void)", ast::make_expr(ast::SizeofExpr{type_ref(void_type())}, {1, 1, 0}), 1);
  add("sizeof(struct undeclared)",
      ast::make_expr(ast::SizeofExpr{type_ref(struct_ref("undeclared"))}, {1, 1, 0}), std::nullopt);
  add("sizeof(long double)", ast::make_expr(ast::SizeofExpr{type_ref(float_type(kLongDouble))}, {1, 1, 0}),
      8);
  // The cast gives 65535, which is promoted to int before the addition, so the sum does not wrap
  // to 0.
  add("(unsigned short)-1 + 1", bin(CBinaryOp::Add, cast(int_type(kRankShort, false), neg(lit(1))), lit(1)),
      65536);
  // The initializer lists the middle operand first, then the condition, then the last operand.
  add("1 ? 2 : 3", ast::make_expr(ast::TernaryExpr{lit(2), lit(1), lit(3)}, {1, 1, 0}), 2);
  for (auto& c : cases) EXPECT_EQ(eval_constant(c.e, ctx), c.want) << c.text;
}

TEST(LowerConstEval, NamesAndTheTablesOfTheUnit) {
  sema::TypeContext ctx = sema::new_type_context();
  sema::declare_enum_constant(ctx, "X", 7);
  sema::record_named_constant(ctx, "n", sema::NamedConstant{false, 300, 0});
  sema::record_named_constant(ctx, "d", sema::NamedConstant{true, 0, 2.5});
  sema::record_object_type(ctx, "a", t_arr(t_int(), 3));
  ctx.object_sizes.insert_or_assign("a", 12);
  ctx.element_sizes.insert_or_assign("a", 4);
  // With the middle operand left out, the condition's own value is the result: X is 7, nonzero.
  EXPECT_EQ(eval_constant(ast::make_expr(ast::TernaryExpr{std::nullopt, var("X"), lit(5)}, {1, 1, 0}),
                          ctx),
            7);
  EXPECT_EQ(eval_constant(var("n"), ctx), 300);
  // A named floating constant is not an integer constant, even though the context holds its value.
  EXPECT_EQ(eval_constant(var("d"), ctx), std::nullopt);
  EXPECT_EQ(eval_constant(sizeof_expr(var("a")), ctx), 12);
  EXPECT_EQ(eval_constant(sizeof_expr(index(var("a"), lit(0))), ctx), 4);
  // Long double follows the long-double mode.
  ctx.fpu_kind = 2;
  EXPECT_EQ(eval_constant(ast::make_expr(ast::SizeofExpr{type_ref(float_type(kLongDouble))}, {1, 1, 0}), ctx),
            12);
}

TEST(LowerConstEval, OffsetsOfMembersAndElements) {
  sema::TypeContext ctx = sema::new_type_context();
  CType s = t_struct("S", {member("c", t_char()), member("x", t_long()),
                           member("a", t_arr(t_short(), 4))});
  // The expressions below name S by its tag alone, so its members must be registered first. They
  // lie at 0 for c, 2 for x and 6 for a, which puts a[3] at 6 + 3 * 2 = 12.
  sema::register_type_tags(ctx, s);
  Expr zero = cast(t_ptr(struct_ref("S")), lit(0));
  Expr arrow_a = ast::make_expr(ast::MemberExpr{true, zero, loose_name("a")}, {1, 1, 0});
  EXPECT_EQ(eval_constant(addr(ast::make_expr(ast::MemberExpr{true, zero, loose_name("x")}, {1, 1, 0})), ctx), 2);
  EXPECT_EQ(eval_constant(addr(index(arrow_a, lit(3))), ctx), 12);
  EXPECT_EQ(eval_constant(ast::make_expr(ast::OffsetOfExpr{type_ref(struct_ref("S")), loose_name("a[2]")}, {1, 1, 0}), ctx),
            10);
  sema::record_object_type(ctx, "arr", t_arr(t_long(), 10));
  sema::record_object_type(ctx, "x", t_long());
  EXPECT_EQ(cc_core::lower::address_constant_offset(bin(CBinaryOp::Add, var("arr"), lit(3)), ctx), 12u);
  EXPECT_EQ(cc_core::lower::address_constant_offset(
                bin(CBinaryOp::Sub, addr(index(var("arr"), lit(3))), lit(1)), ctx),
            8u);
  // A plain object counts as an array of one element, so the address just past it is still a
  // constant.
  EXPECT_EQ(cc_core::lower::address_constant_offset(bin(CBinaryOp::Add, addr(var("x")), lit(1)), ctx),
            4u);
  // This would be offset -4, and an offset below the object's start gives no value.
  EXPECT_EQ(cc_core::lower::address_constant_offset(addr(index(var("arr"), neg(lit(1)))), ctx),
            std::nullopt);
}

TEST(LowerConstEval, FloatingAndComplexConstants) {
  sema::TypeContext ctx = sema::new_type_context();
  using cc_core::lower::eval_complex_constant;
  using cc_core::lower::eval_float_constant;
  EXPECT_EQ(eval_float_constant(bin(CBinaryOp::Add, flt(0.1), flt(0.2)), ctx), 0.1 + 0.2);
  // The sum must be rounded to single precision; adding in double would give another value.
  EXPECT_EQ(eval_float_constant(bin(CBinaryOp::Add, flt(0.1, kFloat), flt(0.2, kFloat)), ctx),
            static_cast<double>(0.1f + 0.2f));
  EXPECT_TRUE(std::isinf(*eval_float_constant(bin(CBinaryOp::Div, flt(1), flt(0)), ctx)));
  // The cast truncates toward zero and the result stays a double, although eval_constant gives no
  // value for (int)3.5.
  EXPECT_EQ(eval_float_constant(cast(t_int(), neg(flt(2.9))), ctx), -2.0);
  EXPECT_EQ(eval_float_constant(bin(CBinaryOp::Rem, lit(3), lit(2)), ctx), std::nullopt);
  Expr i1 = ast::make_expr(ast::ImagLit{ast::FloatKind::F64, 2.0}, {1, 1, 0});
  Expr i2 = ast::make_expr(ast::ImagLit{ast::FloatKind::F64, 4.0}, {1, 1, 0});
  // (1 + 2i)(3 + 4i) has the real part 3 - 8 = -5 and the imaginary part 4 + 6 = 10.
  Expr z = bin(CBinaryOp::Mul, bin(CBinaryOp::Add, flt(1), i1), bin(CBinaryOp::Add, flt(3), i2));
  EXPECT_EQ(eval_complex_constant(z, ctx), (std::pair<double, double>{-5, 10}));
}

}  // namespace
