// The front end's cost grows with the input, not faster: each generated
// unit is checked at a size and at twice that size, and the work done
// (counted as the type values the front end builds or copies, which is
// where every earlier excess went) must not grow more than 2.5 times
// (linear cost gives two; a cost that grows with the square gives four).
// Counting instead of timing keeps the check exact on a busy machine and
// under the sanitizers. The sizes cross the points where the old costs
// turned: the file-level context built again for every definition, and
// stack slots past the 16-bit frame, each placed by moving the entry block.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cc-core/front_end.hpp"
#include "cc-core/types.hpp"
#include "fs/mem_fs.hpp"
#include "test_support/c_scale_source.hpp"

namespace cc_core::lib {
namespace {

using test_support::CScaleShape;

// The type values made while checking the unit.
std::uint64_t work_to_check(CScaleShape shape, int n) {
  const std::string source = test_support::c_scale_source(shape, n);
  auto ctx = context::new_cc_context(fs::shared_posix_mem_fs());
  CompileOptions o;
  const std::uint64_t before = types::type_values_made();
  auto r = check_unit_syntax(source, "scale.c", o, ctx);
  const std::uint64_t made = types::type_values_made() - before;
  EXPECT_TRUE(r.ok()) << test_support::c_scale_shape_name(shape) << " " << n;
  return made;
}

struct ScaleCase {
  CScaleShape shape;
  int n;  // the smaller size; the larger is twice it
};

class FrontEndScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(FrontEndScale, DoublingTheInputAtMostDoublesAndAHalfTheWork) {
  const ScaleCase c = GetParam();
  const std::uint64_t small = work_to_check(c.shape, c.n);
  const std::uint64_t large = work_to_check(c.shape, 2 * c.n);
  // Every declaration makes types, so the count cannot stand still.
  ASSERT_GE(small, static_cast<std::uint64_t>(c.n)) << test_support::c_scale_shape_name(c.shape);
  const double ratio = static_cast<double>(large) / static_cast<double>(small);
  EXPECT_LE(ratio, 2.5) << test_support::c_scale_shape_name(c.shape) << " " << c.n << ": " << small
                        << " type values, then " << large;
}

INSTANTIATE_TEST_SUITE_P(Shapes, FrontEndScale,
                         ::testing::Values(ScaleCase{CScaleShape::GlobalsAndFunctions, 1000},
                                           ScaleCase{CScaleShape::StaticFunctions, 1000},
                                           ScaleCase{CScaleShape::Parameters, 6000},
                                           ScaleCase{CScaleShape::Locals, 6000}),
                         [](const auto& info) {
                           return std::string(test_support::c_scale_shape_name(info.param.shape));
                         });

}  // namespace
}  // namespace cc_core::lib
