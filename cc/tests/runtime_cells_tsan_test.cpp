// The once-per-process cells and the builder's cache under threads: every
// caller gets the same bytes, and a library is compiled once per key when
// the first build has finished before the others ask.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lib/runtime_build.hpp"

namespace {

TEST(RuntimeCells, ThreadsGetTheSameBytes) {
  constexpr int kThreads = 8;
  std::vector<std::vector<std::uint8_t>> soft(kThreads), intrt(kThreads), crt0(kThreads);
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t)
    pool.emplace_back([&, t] {
      soft[t] = cc::lib::softfloat_archive(t % 2 == 0).value_or(std::vector<std::uint8_t>{});
      intrt[t] = cc::lib::intrt_archive().value_or(std::vector<std::uint8_t>{});
      crt0[t] = cc::lib::assemble_crt0_for_options(t % 2 == 1, std::nullopt, false).value_or(std::vector<std::uint8_t>{});
    });
  for (auto& th : pool) th.join();
  for (int t = 2; t < kThreads; ++t) {
    EXPECT_EQ(soft[t], soft[t % 2]);
    EXPECT_EQ(intrt[t], intrt[0]);
    EXPECT_EQ(crt0[t], crt0[t % 2]);
  }
  EXPECT_FALSE(soft[0].empty());
  EXPECT_NE(soft[0], soft[1]);
  EXPECT_NE(crt0[0], crt0[1]);
}

TEST(RuntimeCells, BuilderCacheUnderThreads) {
  std::atomic<int> calls{0};
  cc::rtlib::RuntimeBuilder builder(
      [&calls](auto, auto, const auto&, const auto&)
          -> base::Result<cc::rtlib::Bytes, std::vector<cc_core::CcDiagnostic>> {
        ++calls;
        return cc::rtlib::Bytes{0x7f, 'E', 'L', 'F'};
      });
  ASSERT_TRUE(builder.build(5, 0x1000000).ok());
  std::vector<std::thread> pool;
  std::atomic<int> same{0};
  const auto first = *builder.build(5, 0x1000000);
  for (int t = 0; t < 8; ++t)
    pool.emplace_back([&] {
      auto r = builder.build(5, 0x1000000);
      if (r.ok() && *r == first) ++same;
    });
  for (auto& th : pool) th.join();
  EXPECT_EQ(same, 8);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(builder.cache_entries(), 1u);
}

}  // namespace
