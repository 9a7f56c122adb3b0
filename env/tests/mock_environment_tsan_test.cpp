// Many threads reading and changing one MockEnvironment through copies of
// its handle; under ThreadSanitizer this shows the lock covers every field.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "env/environment.hpp"

namespace {

TEST(MockEnvironmentThreads, ReadersAndWriters) {
  env::MockEnvironment mock;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([copy = mock, t]() mutable {
      const std::string name = "VAR" + std::to_string(t % 4);
      for (int i = 0; i < 500; ++i) {
        if (t % 2 == 0) {
          copy.set_var(name, std::to_string(i));
          if (i % 50 == 0) copy.set_os(i % 100 == 0 ? "linux" : "tos");
          if (i % 97 == 0) copy.remove_var(name);
        } else {
          (void)copy.var_opt(name);
          (void)copy.vars();
          (void)copy.os();
          (void)copy.home_dir();
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_LE(mock.vars().size(), 4u);
}

}  // namespace
