// Progress from several threads at once: the spinner redraws while workers
// print status lines, and every line arrives whole because all writes to
// the error stream share one lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cc/progress.hpp"

namespace {

using namespace std::chrono_literals;

TEST(MainProgressConcurrency, StatusLinesStayWholeBesideTheSpinner) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const int saved = ::dup(2);
  ::dup2(p[1], 2);
  std::string captured;
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) captured.append(buf, n);
  });

  const cc::DisplaySettings live{false, false, true, true};
  auto spinner = cc::progress::start_spinner(live, "Compiling 4 file(s)");
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < 50; ++i) {
        cc::progress::status_line(live, "Compiling", "unit" + std::to_string(w) + ".c");
        if (i % 10 == 0) std::this_thread::sleep_for(20ms);
      }
    });
  }
  for (auto& t : workers) t.join();
  cc::progress::stop_spinner(spinner);

  ::dup2(saved, 2);
  ::close(saved);
  ::close(p[1]);
  reader.join();
  ::close(p[0]);

  std::size_t lines = 0;
  for (std::size_t at = 0; (at = captured.find("   Compiling unit", at)) != std::string::npos; ++at) {
    // Each status line is the clearing text, the line and its line end, in one piece.
    ASSERT_GE(at, 4u);
    EXPECT_EQ(captured.substr(at - 4, 4), "\x1b[2K");
    const auto end = captured.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(end - at, std::string("   Compiling unit0.c").size());
    ++lines;
  }
  EXPECT_EQ(lines, 200u);
}

}  // namespace
