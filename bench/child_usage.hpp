// One child process run with its output discarded, measured as the kernel
// accounts it: wall time, CPU time (user and system) and peak resident
// memory, both of the child and of every process it waited for (a compiler
// driver's passes count with it), as wait4 reports them.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "test_support/peer.hpp"

extern char** environ;

namespace bench_child {

struct Usage {
  bool ok = false;        // started and exited with status 0
  double wall = 0;        // seconds
  double cpu = 0;         // user and system seconds
  double peak_mib = 0;    // largest resident set, MiB
};

inline double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// Runs argv (looked up on PATH) with its standard output and error sent to
// /dev/null.
inline Usage run_measured(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
  Usage u;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return u;
  int status = 0;
  rusage r{};
  if (wait4(pid, &status, 0, &r) < 0) return u;
  u.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  u.cpu = seconds_of(r.ru_utime) + seconds_of(r.ru_stime);
  u.peak_mib = static_cast<double>(r.ru_maxrss) / 1024.0;  // kilobytes on Linux
  u.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return u;
}

// The da-zo to measure beside m68k-linux-gnu-gcc (KZ_DAZO, else the build
// tree's); nothing, once said, when gcc is missing.
inline std::optional<std::string> program_beside_gcc() {
  if (!test_support::have_tool("m68k-linux-gnu-gcc")) {
    std::puts("m68k-linux-gnu-gcc missing");
    return std::nullopt;
  }
  const char* given = std::getenv("KZ_DAZO");
  return given ? std::string(given) : std::string(KZ_BINARY_DIR "/da-zo");
}

}  // namespace bench_child
