// The bound and narrowability queries the combiner's narrowing rests on,
// over one small function whose values cover each rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "cc-core/ir/reader.hpp"
#include "opt/combine/narrow_ops.hpp"
#include "opt/combine/narrow_webs.hpp"

namespace cc_core {
namespace {

constexpr const char* kFunction = R"(fn @f(u8 %1, u16 %2, i32 %3, i32 %4, i8 %5) -> i32 {
bb0:
  %6 = zext.u8.i32 %1
  %7 = and.i32 %3, 15
  %8 = and.i32 15, %3
  %9 = zext.u16.i32 %2
  %10 = zext.u16.i32 %2
  %11 = add.i32 %9, %10
  %12 = and.i32 %3, 1073741824
  %13 = and.i32 %4, 1073741824
  %14 = add.i32 %12, %13
  %15 = mul.i32 %9, %6
  %16 = sext.i8.i32 %5
  %17 = shr.i32 %6, 3
  %18 = or.i32 %6, %7
  %19 = call.fc.i32 @use(%8, %11, %14, %15, %16, %17, %18)
  ret %19
}
)";

struct Fixture {
  IrFunction f;
  combine::DefPositions defs;
  combine::UseCounts uses;
};

Fixture load() {
  auto m = ir::parse_module(kFunction);
  EXPECT_TRUE(m.ok());
  Fixture x{std::move(m->functions.front()), {}, {}};
  x.defs = combine::def_positions(x.f, nullptr);
  x.uses = combine::use_counts(x.f, nullptr);
  return x;
}

TEST(CombineNarrowQueries, UpperBounds) {
  const Fixture x = load();
  struct Case {
    IrOperand op;
    int depth;
    std::optional<std::uint64_t> bound;
  };
  const Case cases[] = {
      {IrOperand::v(6), 6, 255},           // a byte widened, its source unbounded
      {IrOperand::v(7), 6, 15},            // x & 15
      {IrOperand::v(8), 6, 15},            // 15 & x
      {IrOperand::v(11), 6, 2 * 65535},    // the sum of two halfwords
      {IrOperand::v(14), 6, std::nullopt}, // a sum that reaches 2^31
      {IrOperand::c(-1), 6, std::nullopt}, // a negative constant
      {IrOperand::c(7), 0, std::nullopt},  // no depth left
      {IrOperand::v(16), 6, std::nullopt}, // a signed byte of unknown sign
      {IrOperand::v(17), 6, 31},           // 255 >> 3
      {IrOperand::v(18), 6, 255},          // 255 | 15
      {IrOperand::v(3), 6, std::nullopt},  // a parameter
  };
  for (const auto& c : cases)
    EXPECT_EQ(combine::value_upper_bound(c.op, c.depth, x.defs, x.f.blocks), c.bound)
        << (c.op.is_value() ? "%" + std::to_string(c.op.id()) : std::to_string(c.op.constant()));
}

TEST(CombineNarrowQueries, NarrowableWidths) {
  const Fixture x = load();
  struct Case {
    IrOperand op;
    unsigned width;
    bool narrowable;
  };
  const Case cases[] = {
      {IrOperand::v(15), 2, false},  // a multiply is not narrowed to a halfword
      {IrOperand::v(15), 4, true},   // but is to a word
      {IrOperand::v(16), 2, false},  // a byte widening is no halfword
      {IrOperand::v(16), 1, true},
      {IrOperand::v(9), 2, true},
      {IrOperand::v(17), 1, false},  // shifts are not narrowable
      {IrOperand::v(3), 4, false},   // a parameter has no definition
      {IrOperand::c(300), 1, true},  // constants always are
  };
  for (const auto& c : cases)
    EXPECT_EQ(combine::narrowable_to_width(c.op, c.width, x.f.blocks, x.defs, x.uses, 6),
              c.narrowable)
        << "%" << (c.op.is_value() ? c.op.id() : 0) << " width " << c.width;
}

// The values whose upper 16 bits are zero: extensions from 8 and 16 bits
// to 32, masks with one such operand, Ors and Xors of two (only bits 16 to
// 31 of a constant count), phis whose incoming values all are, also when
// a later block defines one; a loop phi and the Xor it waits for never
// enter.
TEST(CombineNarrowQueries, UpperZeroValues) {
  auto m = ir::parse_module(R"(fn @f(u16 %1, i32 %2, i16 %3, u8 %4, i32 %5) -> i32 {
bb0:
  %6 = zext.u16.i32 %1
  %7 = and.i32 %2, %6
  %8 = or.i32 %6, 65536
  %9 = or.i32 %6, 4294967551
  %10 = zext.u16.i64 %1
  %11 = sext.i16.i32 %3
  %12 = shr.i32 %6, 1
  %13 = zext.u8.i32 %4
  br %5, bb1, bb2
bb1:
  %14 = phi.i32 [5, bb0], [%16, bb2]
  %15 = phi.i32 [%13, bb0], [%17, bb2]
  ret %14
bb2:
  %16 = zext.u16.i32 %1
  %17 = xor.i32 %15, 7
  jmp bb1
}
)");
  ASSERT_TRUE(m.ok()) << m.error();
  const auto zero = combine::upper_zero_values(m->functions.front().blocks);
  struct Case {
    ValId v;
    bool in;
  };
  const Case cases[] = {
      {6, true},  {7, true},  {8, false},  {9, true},  {10, false}, {11, false},
      {12, false}, {13, true}, {14, true}, {15, false}, {16, true}, {17, false},
  };
  for (const auto& c : cases) EXPECT_EQ(zero.contains(c.v), c.in) << "%" << c.v;
}

}  // namespace
}  // namespace cc_core
