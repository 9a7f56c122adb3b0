// The work pool: every job runs once whatever the nesting, a job's result
// lands in its own slot, and a throwing job neither stops the others nor
// leaves workers taken for later maps.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "lib/work_pool.hpp"

namespace {

TEST(WorkPool, EveryJobOnceAlsoNested) {
  for (std::size_t n : {0u, 1u, 2u, 7u, 64u}) {
    std::vector<std::atomic<int>> runs(n * 5);
    // Each outer job runs a map of its own, as the runtime libraries do
    // with their members.
    cc::lib::parallel_for(n, [&](std::size_t i) {
      cc::lib::parallel_for(5, [&](std::size_t k) { runs[i * 5 + k].fetch_add(1); });
    });
    for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << n << " jobs, slot " << i;
  }
}

TEST(WorkPool, AThrowingJobIsRethrownAfterTheOthers) {
  for (int round = 0; round < 3; ++round) {
    std::vector<int> done(32, 0);
    EXPECT_THROW(cc::lib::parallel_for(done.size(),
                                       [&](std::size_t i) {
                                         if (i == 3) throw std::runtime_error("job 3");
                                         done[i] = 1;
                                       }),
                 std::runtime_error);
    int count = 0;
    for (int d : done) count += d;
    EXPECT_EQ(count, 31);
  }
  // The workers came back: a later map still spreads and completes.
  std::atomic<int> sum{0};
  cc::lib::parallel_for(100, [&](std::size_t i) { sum.fetch_add(static_cast<int>(i)); });
  EXPECT_EQ(sum.load(), 4950);
}

}  // namespace
