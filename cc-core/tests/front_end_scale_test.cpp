// The front end's cost grows with the input, not faster: each generated
// unit is checked at a size and at twice that size in the same process,
// and the larger must not take more than four times as long (linear cost
// gives two; a cost that grows with the square gives four and more). The
// sizes cross the points where the old costs turned: the file-level
// context built again for every definition, and stack slots past the
// 16-bit frame, each placed by moving the entry block.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "cc-core/front_end.hpp"
#include "fs/mem_fs.hpp"
#include "test_support/c_scale_source.hpp"

namespace cc_core::lib {
namespace {

using test_support::CScaleShape;

// The best of two runs, so that a busy machine slows a size down less.
double seconds_to_check(const std::string& source, CScaleShape shape) {
  auto ctx = context::new_cc_context(fs::shared_posix_mem_fs());
  CompileOptions o;
  double best = 1e9;
  for (int run = 0; run < 2; ++run) {
    const auto start = std::chrono::steady_clock::now();
    auto r = check_unit_syntax(source, "scale.c", o, ctx);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(r.ok()) << test_support::c_scale_shape_name(shape);
    best = std::min(best, took.count());
  }
  return best;
}

struct ScaleCase {
  CScaleShape shape;
  int n;  // the smaller size; the larger is twice it
};

class FrontEndScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(FrontEndScale, DoublingTheInputAtMostQuadruplesTheTime) {
  const ScaleCase c = GetParam();
  const double small = seconds_to_check(test_support::c_scale_source(c.shape, c.n), c.shape);
  const double large = seconds_to_check(test_support::c_scale_source(c.shape, 2 * c.n), c.shape);
  // A floor keeps a run too short to time from deciding the ratio.
  const double ratio = large / std::max(small, 1e-3);
  EXPECT_LT(ratio, 4.0) << test_support::c_scale_shape_name(c.shape) << " " << c.n << ": " << small
                        << " s, then " << large << " s";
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
