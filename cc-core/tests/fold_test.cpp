// The constant-arithmetic tables of integer and float binops, the cast
// table of constant evaluation and its constant-return test, and block
// renumbering's side tables (which the IR text does not show).
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "cc-core/const_arith.hpp"
#include "cc-core/fold.hpp"
#include "cc-core/gvn.hpp"
#include "cc-core/ir/print.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/reader.hpp"
#include "cc-core/ir/types.hpp"
#include "test_support/golden.hpp"
#include "opt/fold/const_function.hpp"

namespace cc_core {
namespace {

using Op = IrBinOp;
using T = IrType;
// As a word of 64 bits this is both the smallest I64 and the U64 value 2^63. The shift rows use
// both readings: kMin shifted right by 63 gives -1 as I64, where the sign is copied in, and 1 as
// U64.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
// A case that must not be folded, which differs from a case that folds to 0. Dividing the I32
// value 7 by 0 wants kNone, while the I16 division 200 / 256 wants a real 0.
constexpr std::optional<std::int64_t> kNone = std::nullopt;

// Operands and result are 64-bit words whatever the type. The wanted word is the canonical one for
// ty: sign-extended for signed types, zero-extended for unsigned ones, so 200 + 100 is 44 as U8
// and 100 + 100 is -56 as I8. The float table uses the same struct with bit patterns in the words.
struct IntCase {
  Op op;
  T ty;
  std::int64_t lhs, rhs;
  std::optional<std::int64_t> want;
};

// Operands need not arrive in range, and the rows fix which operators narrow them first. U8
// division reads 256 as 0 and so refuses 200 / 256. U8 CmpGe masks 0x1ff and 0x100 to 255 and 0,
// but CmpEq compares the words as they stand, so 0x1ff and 0xff differ.
TEST(ConstArith, IntegerTable) {
  // A shift count is limited by the 64-bit word and not by the type: I8 shifted left by 8 folds to
  // 0, while a count of 64 or -1 is refused even for narrow types. MulHiU takes the bits above the
  // low 64, so the U32 product of 0xffffffff with itself, which fits in 64 bits, gives 0. The
  // smallest value divided by -1 wraps to itself with remainder 0, since the host's own signed
  // division would overflow there.
  const IntCase cases[] = {
      // Wrapping arithmetic and narrowing.
      {Op::Add, T::U8, 200, 100, 44},
      {Op::Add, T::I8, 100, 100, -56},
      {Op::Add, T::I64, std::numeric_limits<std::int64_t>::max(), 1, kMin},
      {Op::Sub, T::U32, 0, 1, 0xffffffff},
      {Op::Sub, T::I16, -32768, 1, 32767},
      {Op::Mul, T::I32, 65536, 65536, 0},
      {Op::Mul, T::U16, 300, 300, 90000 & 0xffff},
      {Op::And, T::I8, -1, 0x7f, 0x7f},
      {Op::Or, T::U8, 0xf0, 0x0f, 0xff},
      {Op::Xor, T::I8, 0x7f, -1, -128},
      // Division.
      {Op::Div, T::I64, kMin, -1, kMin},
      {Op::Div, T::I32, -2147483648LL, -1, -2147483648LL},
      {Op::Div, T::I32, -7, 2, -3},
      {Op::Div, T::I32, 7, 0, kNone},
      {Op::Div, T::U8, 200, 256, kNone},
      {Op::Div, T::I16, 200, 256, 0},
      {Op::Div, T::U32, 0xfffffffe, 2, 0x7fffffff},
      {Op::Div, T::U64, -2, 2, std::numeric_limits<std::int64_t>::max()},
      {Op::Div, T::Ptr, 10, 0, kNone},
      {Op::Rem, T::I32, 12345, -1, 0},
      {Op::Rem, T::I64, kMin, -1, 0},
      {Op::Rem, T::I32, -7, 2, -1},
      {Op::Rem, T::U32, 0xfffffff9, 2, 1},
      {Op::Rem, T::U8, 7, 256, kNone},
      {Op::Rem, T::U64, -1, 10, 5},
      {Op::Rem, T::I8, 5, 0, kNone},
      // Shifts.
      {Op::Shl, T::I8, 1, 8, 0},
      {Op::Shl, T::I8, 1, 7, -128},
      {Op::Shl, T::I32, 1, 40, 0},
      {Op::Shl, T::I64, 1, 63, kMin},
      {Op::Shl, T::I64, 1, 64, kNone},
      {Op::Shl, T::U8, 1, 64, kNone},
      {Op::Shl, T::I32, 1, -1, kNone},
      {Op::Shr, T::I8, -1, 10, -1},
      {Op::Shr, T::U8, 255, 10, 0},
      {Op::Shr, T::U16, 0x8000, 15, 1},
      {Op::Shr, T::I64, kMin, 63, -1},
      {Op::Shr, T::U64, kMin, 63, 1},
      {Op::Shr, T::I32, -1, 64, kNone},
      {Op::Shr, T::U32, 0xffffffff, 63, 0},
      // High half of the product.
      {Op::MulHiU, T::U64, 1LL << 32, 1LL << 32, 1},
      {Op::MulHiU, T::U32, 0xffffffff, 0xffffffff, 0},
      {Op::MulHiU, T::U64, -1, -1, -2},
      // Comparisons.
      {Op::CmpLt, T::I32, -1, 0, 1},
      {Op::CmpLt, T::U32, 0xffffffff, 0, 0},
      {Op::CmpGe, T::U8, 0x1ff, 0x100, 1},  // masked to 255 and 0
      {Op::CmpLe, T::I64, kMin, kMin, 1},
      {Op::CmpGt, T::U64, -1, 1, 1},
      {Op::CmpGt, T::I64, -1, 1, 0},
      {Op::CmpEq, T::U8, 0x1ff, 0xff, 0},  // equality reads whole words
      {Op::CmpNe, T::I32, 3, 3, 0},
      {Op::CmpGe, T::Ptr, 0, -1, 0},
  };
  for (const auto& c : cases) {
    // All rows share one expectation, so the trace is what tells a failing row from the others.
    // The operator and type appear as their enumerator numbers.
    SCOPED_TRACE(::testing::Message() << "op " << int(c.op) << " ty " << int(c.ty) << " lhs "
                                      << c.lhs << " rhs " << c.rhs);
    EXPECT_EQ(dce::eval_binop(c.op, c.ty, c.lhs, c.rhs), c.want);
  }
}

// A double's bits fill the whole word. The F80 rows use this form too, so an F80 constant is
// carried here with the precision of a double.
std::int64_t f64w(double d) {
  return std::bit_cast<std::int64_t>(d);
}
// A float's 32 bits go in the upper half and the lower half stays zero: 2.0f is 0x40000000 and
// becomes 0x4000000000000000. The shift is done on an unsigned value so that a set sign bit, as in
// -2.0f, moves up without shifting a signed number.
std::int64_t f32w(float f) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(f))
                                   << 32);
}

// Words are compared, not float values, so the sign of a zero counts: -1.0 * 0.0 must give the
// word of -0.0, which differs from that of 0.0 although the two compare equal. Arithmetic is
// refused when an operand or the result is not finite, as with dmax + dmax. Comparisons accept
// infinities but refuse NaN, even for CmpNe.
TEST(ConstArith, FloatTable) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double dmax = std::numeric_limits<double>::max();
  // The smallest positive float. Multiplying four times this value by 0.25 must give it back
  // exactly, which fails if subnormal results are flushed to zero.
  const float fsub = std::numeric_limits<float>::denorm_min();
  // Comparison rows want a plain integer 1 or 0, not a float word. Rem, And and Shl have no float
  // result, so they are refused whatever their operands.
  const IntCase cases[] = {
      {Op::Add, T::F64, f64w(1.5), f64w(2.25), f64w(3.75)},
      {Op::Div, T::F64, f64w(1.0), f64w(0.0), kNone},
      {Op::Div, T::F64, f64w(0.0), f64w(0.0), kNone},
      {Op::Add, T::F64, f64w(dmax), f64w(dmax), kNone},
      {Op::Add, T::F64, f64w(inf), f64w(1.0), kNone},
      {Op::Sub, T::F80, f64w(1.0), f64w(1.0), f64w(0.0)},
      {Op::Mul, T::F64, f64w(-1.0), f64w(0.0), f64w(-0.0)},
      {Op::Add, T::F32, f32w(1.0f), f32w(2.0f), f32w(3.0f)},
      {Op::Mul, T::F32, f32w(fsub * 4), f32w(0.25f), f32w(fsub)},
      {Op::Mul, T::F32, f32w(3e38f), f32w(10.0f), kNone},
      {Op::Div, T::F32, f32w(1.0f), f32w(3.0f), f32w(1.0f / 3.0f)},
      {Op::Rem, T::F64, f64w(5.0), f64w(2.0), kNone},
      {Op::And, T::F64, f64w(5.0), f64w(2.0), kNone},
      {Op::Shl, T::F32, f32w(5.0f), 1, kNone},
      {Op::CmpEq, T::F64, f64w(0.0), f64w(-0.0), 1},
      {Op::CmpNe, T::F64, f64w(nan), f64w(1.0), kNone},
      {Op::CmpEq, T::F64, f64w(nan), f64w(nan), kNone},
      {Op::CmpLt, T::F64, f64w(-inf), f64w(inf), 1},
      {Op::CmpGe, T::F32, f32w(2.0f), f32w(2.0f), 1},
      {Op::CmpGt, T::F32, f32w(1.0f), f32w(2.0f), 0},
      {Op::CmpLe, T::F32, f32w(std::numeric_limits<float>::quiet_NaN()), f32w(1.0f), kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "op " << int(c.op) << " ty " << int(c.ty) << " lhs "
                                      << c.lhs << " rhs " << c.rhs);
    EXPECT_EQ(const_eval::eval_float_binop(c.op, c.ty, c.lhs, c.rhs), c.want);
  }
}

// The word w is read as a value of the type from, and want is the word in the form that the type
// to requires.
struct CastCase {
  IrCastKind kind;
  T from, to;
  std::int64_t w;
  std::optional<std::int64_t> want;
};

// Below 64 bits, Sext copies the source's top bit even from an unsigned type: U8 200 becomes 200 -
// 256 = -56 as I32. Trunc keeps the low bits and then extends them by the target's signedness: I32
// 0x18000 keeps 0x8000, which is -32768 as I16.
TEST(ConstFunction, CastTable) {
  using K = IrCastKind;
  const std::int64_t f32_two = f32w(2.0f), f32_neg = f32w(-2.0f);
  // Widening to 64 bits follows other rules than widening to 32. Sext of U16 0x8000 to I64 stays
  // 0x8000, and Sext of U32 folds only while bit 31 is clear. Zext from a signed type folds for 5
  // but not for -1. Bitcasts between F32 and 32-bit integers move the bits between the halves of
  // the word, so -2.0f reads as a negative I32 but as 0xc0000000 in U32.
  const CastCase cases[] = {
      // Sext extends from the source's width whatever its signedness.
      {K::Sext, T::U8, T::I32, 200, -56},
      {K::Sext, T::I8, T::U16, -1, 0xffff},
      {K::Sext, T::I16, T::I32, -32768, -32768},
      {K::Zext, T::I8, T::I32, -1, 255},
      {K::Zext, T::U16, T::U32, 0xffff, 0xffff},
      // To 64 bits only where the generated code gives the canonical word.
      {K::Sext, T::I32, T::I64, -1, -1},
      {K::Sext, T::I8, T::U64, -128, -128},
      {K::Sext, T::U16, T::I64, 0x8000, 0x8000},
      {K::Sext, T::U32, T::I64, 0x7fffffff, 0x7fffffff},
      {K::Sext, T::U32, T::I64, 0xffffffff, kNone},
      {K::Zext, T::U8, T::I64, 255, 255},
      {K::Zext, T::U32, T::U64, 0xffffffff, 0xffffffff},
      {K::Zext, T::I16, T::I64, 5, 5},
      {K::Zext, T::I32, T::U64, -1, kNone},
      {K::Zext, T::I8, T::I64, -1, kNone},
      {K::Sext, T::I64, T::I64, 1LL << 40, 1LL << 40},
      {K::Sext, T::Ptr, T::I64, 4, kNone},
      // Narrowing and pointers.
      {K::Trunc, T::I64, T::U8, 0x1ff, 0xff},
      {K::Trunc, T::U64, T::I8, 0xff, -1},
      {K::Trunc, T::I32, T::I16, 0x18000, -32768},
      {K::IntToPtr, T::I16, T::Ptr, -1, -1},
      {K::PtrToInt, T::Ptr, T::U8, 0x1234, 0x34},
      // Bitcasts keep the bits; F32 lives in the upper half of the word.
      {K::Bitcast, T::I32, T::F32, std::bit_cast<std::int32_t>(2.0f), f32_two},
      {K::Bitcast, T::U32, T::F32, std::bit_cast<std::uint32_t>(-2.0f), f32_neg},
      {K::Bitcast, T::F32, T::I32, f32_neg, std::bit_cast<std::int32_t>(-2.0f)},
      {K::Bitcast, T::F32, T::U32, f32_neg, std::bit_cast<std::uint32_t>(-2.0f)},
      {K::Bitcast, T::F64, T::I64, f64w(1.5), f64w(1.5)},
      {K::Bitcast, T::I64, T::F80, f64w(1.5), f64w(1.5)},
      {K::Bitcast, T::F32, T::I64, f32_two, kNone},
      {K::Bitcast, T::I32, T::I32, -1, -1},
      // Float conversions are not evaluated.
      {K::FloatExt, T::F32, T::F64, f32_two, kNone},
      {K::FloatTrunc, T::F64, T::F32, f64w(2.0), kNone},
      {K::FloatToInt, T::F64, T::I32, f64w(2.0), kNone},
      {K::IntToFloat, T::I32, T::F64, 2, kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << int(c.kind) << " from " << int(c.from) << " to "
                                      << int(c.to) << " w " << c.w);
    EXPECT_EQ(const_eval::eval_cast(c.kind, c.from, c.to, c.w), c.want);
  }
}

// Declared ahead because the next test needs it before its definition further down.
IrFunction parsed(const char* text);

// The accepted shape is narrow: no parameters, a single block, and besides nops at most one
// bitcast of a constant, whose result is the value returned. An empty R in the table means that
// the function does not match.
TEST(ConstFunction, TrivialConstantReturn) {
  using R = const_eval::TrivialReturn;
  // This is the word 4615626668101337088, the literal written in @f, so the test ties the decimal
  // text to the value 3.75.
  const std::int64_t k = f64w(3.75);
  // Each refused function breaks one condition: @d has an unused parameter, @e reaches its return
  // through a second block, @i holds an extra add, and @j returns a literal beside its bitcast. @b
  // returns an integer constant from a float function. The constant of @a is reported as I64
  // although the function returns i32.
  const std::pair<const char*, R> cases[] = {
      {"fn @a() -> i32 {\nbb0:\n  nop\n  ret 7\n}", {R::Kind::Constant, T::I64, 7}},
      {"fn @b() -> f32 {\nbb0:\n  nop\n  ret 7\n}", {}},
      {"fn @c() -> i32 {\nbb0:\n  ret void\n}", {}},
      {"fn @d(i32 %1) -> i32 {\nbb0:\n  ret 7\n}", {}},
      {"fn @e() -> i32 {\nbb0:\n  jmp bb1\nbb1:\n  ret 7\n}", {}},
      {"fn @f() -> f64 {\nbb0:\n  %1 = bitcast.i64.f64 4615626668101337088\n  nop\n  ret %1\n}",
       {R::Kind::Bitcast, T::I64, k}},
      {"fn @g() -> f32 {\nbb0:\n  nop\n  %1 = bitcast.u32.f32 5\n  ret %1\n}", {R::Kind::Bitcast, T::U32, 5}},
      {"fn @h() -> f64 {\nbb0:\n  %1 = bitcast.i64.f32 5\n  ret %1\n}", {}},
      {"fn @i() -> f64 {\nbb0:\n  %1 = bitcast.i64.f64 5\n  %2 = add.i32 1, 2\n  ret %1\n}", {}},
      {"fn @j() -> f64 {\nbb0:\n  %1 = bitcast.i64.f64 5\n  ret 5\n}", {}},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(const_eval::trivial_constant_return(parsed(text)), want);
  }
}

// Builds a branch to b or c, with b falling through to c by a jump. The terminators name block ids
// and not positions, so renumbering has to rewrite them together with the blocks.
IrFunction three_blocks(BlockId a, BlockId b, BlockId c) {
  IrFunction f;
  f.name = "f";
  f.blocks.resize(3);
  f.blocks[0].id = a;
  f.blocks[1].id = b;
  f.blocks[2].id = c;
  f.blocks[0].term = term::Br{IrOperand::c(1), b, c};
  f.blocks[1].term = term::Jmp{c};
  f.blocks[2].term = term::Ret{};
  return f;
}

// New ids are the positions: 4, 9 and 2 become 0, 1 and 2. The line entries must move with them,
// 90 from key 9 to key 1 and 40 from key 4 to key 0. Old id 2 happens to keep its number.
TEST(RenumberBlocks, SideTablesFollowTheBlocks) {
  IrFunction f = three_blocks(4, 9, 2);
  f.block_lines[9] = 90;
  // No block has id 5, so this entry has to disappear rather than end up on some other block.
  f.block_lines[5] = 50;
  f.block_lines[4] = 40;
  f.term_lines[2] = 20;
  fold::renumber_blocks(f);
  EXPECT_EQ(f.blocks[0].id, 0u);
  EXPECT_EQ(f.blocks[1].id, 1u);
  EXPECT_EQ(f.blocks[2].id, 2u);
  // Only the targets change. The condition is the constant 1, not a block id, and stays as it was.
  EXPECT_EQ(f.blocks[0].term, (IrTerminator{term::Br{IrOperand::c(1), 1, 2}}));
  EXPECT_EQ(f.block_lines.size(), 2u);
  EXPECT_EQ(f.block_lines.at(0), 40u);
  EXPECT_EQ(f.block_lines.at(1), 90u);
  EXPECT_EQ(f.term_lines.size(), 1u);
  EXPECT_EQ(f.term_lines.at(2), 20u);
}

// Ids that already equal their positions must not let the function skip the side tables: the
// entries for 7 and 3 belong to no block and still have to go.
TEST(RenumberBlocks, DenseIdsOnlyLoseStaleEntries) {
  IrFunction f = three_blocks(0, 1, 2);
  f.block_lines[7] = 70;
  f.block_lines[1] = 10;
  f.term_lines[3] = 30;
  const auto blocks = f.blocks;
  fold::renumber_blocks(f);
  EXPECT_EQ(f.blocks, blocks);
  EXPECT_EQ(f.block_lines.size(), 1u);
  EXPECT_EQ(f.block_lines.at(1), 10u);
  EXPECT_TRUE(f.term_lines.empty());
}

// Small ids take the table, large ones the map; both answer a repeated id
// the same way and nothing for an id no block has.
TEST(BlockPositions, TableAndMapAnswerRepeatedAndMissingIdsAlike) {
  struct Case {
    std::vector<BlockId> ids;
    ir::RepeatedId repeated;
    std::vector<std::pair<BlockId, std::optional<std::size_t>>> want;
  };
  // Id 3 sits at positions 0 and 2, so First answers 0 and Last answers 2. The missing ids cover a
  // gap inside the range (2), an id above the largest one (9), and a near neighbour of a large id
  // (69999).
  const std::vector<Case> cases{
      {{3, 1, 3, 0}, ir::RepeatedId::First, {{3, 0}, {1, 1}, {0, 3}, {2, std::nullopt}, {9, std::nullopt}}},
      {{3, 1, 3, 0}, ir::RepeatedId::Last, {{3, 2}, {1, 1}, {0, 3}, {2, std::nullopt}}},
      {{70000, 5, 70000}, ir::RepeatedId::First, {{70000, 0}, {5, 1}, {6, std::nullopt}, {0, std::nullopt}}},
      {{70000, 5, 70000}, ir::RepeatedId::Last, {{70000, 2}, {5, 1}, {69999, std::nullopt}}},
      {{}, ir::RepeatedId::First, {{0, std::nullopt}}},
  };
  for (const Case& c : cases) {
    IrFunction f;
    for (const BlockId id : c.ids) {
      f.blocks.emplace_back();
      f.blocks.back().id = id;
    }
    const ir::BlockPositions pos(f, c.repeated);
    for (const auto& [id, at] : c.want) {
      SCOPED_TRACE(::testing::Message() << c.ids.size() << " blocks, id " << id << ", last "
                                        << (c.repeated == ir::RepeatedId::Last));
      EXPECT_EQ(pos(id), at);
    }
  }
}

// A parse error is recorded as a test failure and an empty function is returned, so the caller
// goes on and may report further failures that follow from the first.
IrFunction parsed(const char* text) {
  auto r = ir::parse_function(text);
  EXPECT_TRUE(r.ok()) << (r.ok() ? std::string() : r.error());
  return r.ok() ? std::move(r).value() : IrFunction{};
}

// The printer takes a whole module, so the function is copied into one that holds nothing else.
std::string printed(const IrFunction& f) {
  IrModule m;
  m.functions.push_back(f);
  return ir::dump_module(m);
}

// The operands to replace stand in arithmetic, memory accesses, a call's target and arguments, a
// branch condition, phi inputs and a return. Results keep their numbers, as only uses are
// rewritten.
TEST(ReplaceUses, RewritesEveryOperandSlotOnceWithoutFollowingChains) {
  IrFunction f = parsed(R"(fn @f(i32 %1, ptr %2) -> i32 {
bb0:
  %3 = add.i32 %1, 1
  %4 = add.i32 %3, %1
  store.i32 %1, %2
  %5 = load.i32 %1
  %6 = call.sa.i32 %1(%3, %4)
  br %1, bb1, bb2
bb1:
  jmp bb2
bb2:
  %7 = phi.i32 [%3, bb0], [%3, bb1]
  ret %4
})");
  // The entries form a chain, 3 to %4 and 4 to %2. A use of %3 must become %4 and stop there;
  // following the chain, or making a second pass over the same operand, would turn it into %2.
  gvn::ReplacementMap map;
  map.emplace(1, IrOperand::c(5));
  map.emplace(3, IrOperand::v(4));
  map.emplace(4, IrOperand::v(2));
  gvn::replace_uses(f, map);
  // The expected text is parsed and printed as well, so the comparison does not depend on the
  // printer's layout.
  EXPECT_EQ(printed(f), printed(parsed(R"(fn @f(i32 %1, ptr %2) -> i32 {
bb0:
  %3 = add.i32 5, 1
  %4 = add.i32 %4, 5
  store.i32 5, %2
  %5 = load.i32 5
  %6 = call.sa.i32 5(%4, %2)
  br 5, bb1, bb2
bb1:
  jmp bb2
bb2:
  %7 = phi.i32 [%4, bb0], [%4, bb1]
  ret %2
})")));
}

TEST(ReplaceUses, EmptyMapLeavesTheFunctionAlone) {
  const char* text = R"(fn @g(i32 %1) -> i32 {
bb0:
  %2 = mul.i32 %1, %1
  ret %2
})";
  IrFunction f = parsed(text);
  // Copied before the call, because the replacement works in place.
  const IrFunction before = f;
  gvn::replace_uses(f, {});
  EXPECT_EQ(f.blocks, before.blocks);
}

// Constants are brought to the phi's type before duplicates are dropped. In %2 the I8 constant 255
// becomes -1 and merges with the -1 already there, leaving {-1, 3}; in %3 the U8 constant -1
// becomes 255, which sorts after 7.
TEST(PhiConstantSets, CanonicalSortedDistinct) {
  IrFunction f = parsed(R"(fn @h(i32 %1) -> i32 {
bb0:
  br %1, bb1, bb2
bb1:
  jmp bb2
bb2:
  %2 = phi.i8 [255, bb0], [-1, bb1], [3, bb1]
  %3 = phi.u8 [-1, bb0], [7, bb1]
  %4 = phi.i32 [%1, bb0], [7, bb1]
  %5 = phi.f64 [0, bb0], [7, bb1]
  ret %1
})");
  HashMap<ValId, fold::PhiConstantSet> sets;
  for (const auto& i : f.blocks[2].insts) fold::collect_phi_constant_sets(i, sets);
  // Four phis are scanned but two sets are expected: %4 has an input that is no constant and %5 is
  // a float phi, so neither gets an entry.
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets.at(2), (fold::PhiConstantSet{IrType::I8, {-1, 3}}));
  EXPECT_EQ(sets.at(3), (fold::PhiConstantSet{IrType::U8, {7, 255}}));
}

// The scans over each function of a module: the 32-bit arithmetic results
// among all its values, the zero-float bitcasts, the widening casts, and
// the successor positions of each block.
std::string scans_case(const test_support::GoldenCase& c) {
  auto m = ir::parse_module(c.input);
  // The error becomes the case's output, so a broken input shows up as a difference from the
  // expected text.
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  std::string out;
  // Hash sets have no dependable order, so the ids are sorted to keep the golden text stable. The
  // vector is taken by value because it is sorted in place.
  const auto values = [](std::vector<ValId> v) {
    std::sort(v.begin(), v.end());
    std::string s;
    for (const ValId x : v) s += fmt::format(" %{}", x);
    return s;
  };
  for (const IrFunction& f : m->functions) {
    out += "fn @" + f.name + "\n";
    HashSet<ValId> all;
    // Maps a value to the position of its block and its index within that block. Parameters have
    // no entry, as only instruction results are recorded.
    HashMap<ValId, std::pair<std::size_t, std::size_t>> defined_at;
    HashMap<BlockId, std::size_t> positions;
    for (std::size_t b = 0; b < f.blocks.size(); ++b) {
      positions.emplace(f.blocks[b].id, b);
      for (std::size_t k = 0; k < f.blocks[b].insts.size(); ++k)
        if (const auto v = ir::inst_dst(f.blocks[b].insts[k])) {
          all.insert(*v);
          defined_at.emplace(*v, std::pair{b, k});
        }
    }
    HashSet<ValId> word;
    // Runs after the loop above has finished, since it is given the candidates and definition
    // places of the whole function.
    fold::collect_word_alu_results(f, all, defined_at, word);
    out += "word-alu:" + values({word.begin(), word.end()}) + "\n";
    IndexMap<ValId, IrType> zero;
    HashMap<ValId, fold::WideningCast> widened;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts) {
        fold::record_zero_float_bitcasts(i, zero);
        fold::collect_widening_casts(i, f.value_types, widened);
      }
    std::vector<ValId> keys;
    for (const auto& [v, ty] : zero) keys.push_back(v);
    std::sort(keys.begin(), keys.end());
    out += "zero-float:";
    for (const ValId v : keys) out += fmt::format(" %{} {}", v, ir::type_name(zero.at(v)));
    out += "\nwidening:";
    keys.clear();
    for (const auto& [v, w] : widened) keys.push_back(v);
    std::sort(keys.begin(), keys.end());
    for (const ValId v : keys) {
      const fold::WideningCast& w = widened.at(v);
      out += fmt::format(" %{}={} {} {} %{}", v, ir::cast_kind_name(w.kind), ir::type_name(w.from),
                         ir::type_name(w.to), w.src.id());
    }
    out += "\nsuccessors:";
    // The lists hold positions in f.blocks, not block ids, so the printed numbers differ from the
    // labels when a function's ids are not dense.
    for (const auto& list : fold::block_successor_positions(f.blocks, positions))
      out += fmt::format(" [{}]", fmt::join(list, " "));
    out += "\n";
  }
  return out;
}
KZ_GOLDEN_SUITE(FoldScans, KZ_TEST_DATA_DIR "/fold_scans", ".ir", scans_case);

// Only candidates are looked at: a word add that is no candidate is left
// out.
TEST(FoldScans, WordResultsAreCandidatesOnly) {
  IrFunction f = parsed(R"(fn @w(i32 %1) -> i32 {
bb0:
  %2 = add.i32 %1, 1
  %3 = sub.i32 %2, %1
  ret %3
})");
  // Both definitions can be looked up, at instructions 0 and 1 of block 0, but only %3 is passed
  // as a candidate. %2 must stay out although it is a word add that %3 uses.
  const HashMap<ValId, std::pair<std::size_t, std::size_t>> at{{2, {0, 0}}, {3, {0, 1}}};
  HashSet<ValId> out;
  fold::collect_word_alu_results(f, {3}, at, out);
  EXPECT_EQ(out, (HashSet<ValId>{3}));
}

}  // namespace
}  // namespace cc_core
