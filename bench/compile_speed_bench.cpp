// Compile speed against the peer, side by side in one run: every file of
// one corpus (the runtime's own C library sources and the end-to-end C
// programs) is compiled to an object, one process per file, by `da-zo -c`
// and by `m68k-linux-gnu-gcc -m68000 -c`, both with da-zo's exported
// headers, at -O0 and at -O2; the table gives the wall time of each pass
// and the ratio per level (goals: da-zo at least 10 times as fast at -O0
// and 3 times at -O2). The start-up of each program (`--version`) is
// timed too (lowest and median of single processes): at a millisecond or
// more per process it is a real share of a small file's compile. KZ_DAZO
// names the program, else the build tree's; KZ_BENCH_ROUNDS the passes per
// measure (best taken, default 3).
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support/peer.hpp"

extern char** environ;

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs argv with its output discarded; true on exit status 0.
bool run_quiet(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Pass {
  double seconds = 0;
  int failed = 0;
  std::vector<double> each;  // seconds per command
};

// The best of `rounds` passes of the commands, in seconds.
Pass best_of(const std::vector<std::vector<std::string>>& commands, int rounds) {
  Pass best{1e30, 0, {}};
  for (int r = 0; r < rounds; ++r) {
    Pass p;
    const auto start = Clock::now();
    for (const auto& c : commands) {
      const auto one = Clock::now();
      p.failed += run_quiet(c) ? 0 : 1;
      p.each.push_back(std::chrono::duration<double>(Clock::now() - one).count());
    }
    p.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (p.seconds < best.seconds) best = p;
  }
  return best;
}

std::vector<std::string> corpus() {
  std::vector<std::string> files;
  for (const char* dir : {"/runtime/sources/libc", "/runtime/sources/libm", "/runtime/sources/libposix",
                          "/runtime/sources/libext", "/runtime/sources/libgem", "/runtime/sources/liblinea",
                          "/cc/tests/data/e2e_runtime_c", "/cc/tests/data/e2e_projects/lib",
                          "/cc/tests/data/e2e_projects/app"})
    for (const auto& e : stdfs::directory_iterator(std::string(KZ_SOURCE_DIR) + dir))
      if (e.path().extension() == ".c") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main() {
  if (!test_support::have_tool("m68k-linux-gnu-gcc")) {
    std::puts("m68k-linux-gnu-gcc missing");
    return 0;
  }
  const char* given = std::getenv("KZ_DAZO");
  const std::string dazo = given ? given : KZ_BINARY_DIR "/da-zo";
  const char* rounds_text = std::getenv("KZ_BENCH_ROUNDS");
  const int rounds = rounds_text ? std::max(1, std::atoi(rounds_text)) : 3;
  test_support::TempDir dir("kz_compile_speed");
  const std::string headers = dir.file("include").string();
  if (!run_quiet({dazo, "--emit-headers", headers})) {
    std::printf("%s --emit-headers failed\n", dazo.c_str());
    return 1;
  }
  const std::vector<std::string> files = corpus();
  // The runtime's sources include their own folder's headers, the test
  // programs the host stand-ins beside the library check.
  const std::string includes = KZ_SOURCE_DIR "/runtime/sources/libc";
  const std::string test_includes = KZ_SOURCE_DIR "/cc/tests/data/runtime_c";
  const std::string project_includes = KZ_SOURCE_DIR "/cc/tests/data/e2e_projects/lib";
  const std::string object = dir.file("out.o").string();
  std::printf("corpus: %zu files, best of %d passes, one process per file\n", files.size(), rounds);
  std::puts("level   da-zo s   gcc s    ratio   goal");
  for (const char* level : {"-O0", "-O2"}) {
    std::vector<std::vector<std::string>> ours, peer;
    for (const auto& f : files) {
      ours.push_back({dazo, level, "--hosted", "--soft-float", "-w", "-I", includes, "-I", test_includes, "-I",
                      project_includes, "-c", f, "-o", object});
      peer.push_back({"m68k-linux-gnu-gcc", "-m68000", level, "-Wa,--register-prefix-optional", "-nostdinc", "-isystem", headers, "-I", includes, "-I", test_includes,
                      "-I", project_includes, "-ffreestanding", "-fno-builtin", "-w", "-c", f, "-o", object});
    }
    const Pass a = best_of(ours, rounds), b = best_of(peer, rounds);
    const double ratio = b.seconds / a.seconds, goal = std::string(level) == "-O0" ? 10.0 : 3.0;
    std::printf("%-5s %9.3f %8.3f %7.2fx   %.0fx %s", level, a.seconds, b.seconds, ratio, goal,
                ratio >= goal ? "met" : "not met");
    if (a.failed || b.failed) std::printf("  (failed: da-zo %d, gcc %d)", a.failed, b.failed);
    const auto slowest = std::max_element(a.each.begin(), a.each.end()) - a.each.begin();
    std::printf("  slowest for da-zo: %s %.3f s (gcc %.3f s)\n",
                stdfs::path(files[slowest]).filename().c_str(), a.each[slowest], b.each[slowest]);
  }
  // Start-up: the two programs alternate, one process at a time, and the
  // lowest and the median time of a process are reported; on a shared
  // machine the average of a pass mostly measures the other load.
  constexpr int kStarts = 200;
  std::vector<double> ours, peer;
  for (int i = 0; i < kStarts; ++i) {
    ours.push_back(best_of({{dazo, "--version"}}, 1).seconds * 1000);
    peer.push_back(best_of({{"m68k-linux-gnu-gcc", "--version"}}, 1).seconds * 1000);
  }
  std::sort(ours.begin(), ours.end());
  std::sort(peer.begin(), peer.end());
  std::printf("start-up (--version): da-zo %.2f ms (median %.2f), gcc %.2f ms (median %.2f); goal for da-zo: about 1 ms\n",
              ours.front(), ours[kStarts / 2], peer.front(), peer[kStarts / 2]);
  return 0;
}
