// The process-wide cache of parsed knob lists, queried from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "680x0/knobs.hpp"

namespace m680x0::knobs {
namespace {

TEST(KnobListCache, ConcurrentQueries) {
  std::vector<std::thread> threads;
  std::atomic<int> hits{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&hits, t] {
      for (int i = 0; i < 200; ++i) {
        std::string list = "5,6,7," + std::to_string(100 + i % 10);
        if (knob_list_contains(list, static_cast<std::uint32_t>(5 + (i + t) % 4))) ++hits;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(hits.load(), 4 * 150);
}

}  // namespace
}  // namespace m680x0::knobs
