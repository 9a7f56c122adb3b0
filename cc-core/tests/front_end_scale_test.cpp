// The front end's cost grows with the input, not faster: each generated
// unit is checked at a size and at twice that size in the same process,
// and the larger must not take more than four times as long (linear cost
// gives two; a cost that grows with the square gives four and more). The
// sizes cross the points where the old costs turned: the file-level
// context built again for every definition, and stack slots past the
// 16-bit frame, each placed by moving the entry block.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "cc-core/front_end.hpp"
#include "fs/mem_fs.hpp"
#include "test_support/c_scale_source.hpp"

namespace cc_core::lib {
namespace {

using test_support::CScaleShape;

// The processor time of this thread for one check: other processes on a
// busy machine do not count against it.
double seconds_to_check(const std::string& source, CScaleShape shape) {
  auto ctx = context::new_cc_context(fs::shared_posix_mem_fs());
  CompileOptions o;
  timespec start{}, end{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  auto r = check_unit_syntax(source, "scale.c", o, ctx);
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
  EXPECT_TRUE(r.ok()) << test_support::c_scale_shape_name(shape);
  return static_cast<double>(end.tv_sec - start.tv_sec) +
         static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
}

struct ScaleCase {
  CScaleShape shape;
  int n;  // the smaller size; the larger is twice it
};

class FrontEndScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(FrontEndScale, DoublingTheInputAtMostQuadruplesTheTime) {
  const ScaleCase c = GetParam();
  const std::string small_source = test_support::c_scale_source(c.shape, c.n);
  const std::string large_source = test_support::c_scale_source(c.shape, 2 * c.n);
  // The best of two rounds, the sizes taking turns.
  double small = 1e9, large = 1e9;
  for (int round = 0; round < 2; ++round) {
    small = std::min(small, seconds_to_check(small_source, c.shape));
    large = std::min(large, seconds_to_check(large_source, c.shape));
  }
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
