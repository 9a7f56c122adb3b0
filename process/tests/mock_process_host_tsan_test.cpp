// Many threads spawning, running and inspecting through one mock process
// host; under ThreadSanitizer this shows every part of the mock is guarded,
// and the process ids handed out stay unique.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "process/mock_process_host.hpp"

namespace {

using namespace process;

TEST(MockProcessHostThreads, SpawnRunInspect) {
  MockProcessHost host;
  std::mutex ids_lock;
  std::set<std::uint32_t> ids;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        host.push_exit_code("cc", i % 3);
        ProcessCommand cmd("cc");
        cmd.stdin = StdioMode::Piped;
        if (t % 2 == 0) {
          auto child = host.spawn(cmd);
          ASSERT_TRUE(child);
          auto w = (*child)->take_stdin();
          ASSERT_TRUE(w->write_all(Bytes{1, 2, 3}));
          (void)(*child)->wait();
          (void)host.introspection().process_info((*child)->id());
          std::lock_guard g(ids_lock);
          ids.insert((*child)->id());
        } else {
          (void)host.output(cmd);
          (void)host.introspection().list_pids();
          (void)host.history_len();
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ids.size(), 400u);
  EXPECT_EQ(host.history_len(), 800u);
}

}  // namespace
