// One child process run with its output discarded, measured as the kernel
// accounts it: wall time, CPU time (user and system) and peak resident
// memory, both of the child and of every process it waited for (a compiler
// driver's passes count with it), as wait4 reports them.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

// Runs argv (looked up on PATH) in the folder `dir` (the current one when
// empty) with its standard output and error sent to /dev/null. The command is started from child_peak, a small program of
// its own, which reports the figures on a pipe: a child's peak counts what
// its parent had resident when it was started (a spawn shares the parent's
// memory until the exec, and the kernel keeps that memory's high-water
// mark), so started from the benchmark every peak would carry the
// benchmark's own memory.
inline Usage run_measured(const std::vector<std::string>& argv, const std::string& dir = {}) {
  std::vector<char*> args{const_cast<char*>(KZ_CHILD_PEAK)};
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  Usage u;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return u;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, report[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = 0;
  const int started = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(report[1]);
  std::string line;
  char chunk[256];
  for (ssize_t n; started == 0 && (n = read(report[0], chunk, sizeof chunk)) != 0;) {
    if (n > 0) line.append(chunk, static_cast<std::size_t>(n));
    else if (errno != EINTR) break;
  }
  close(report[0]);
  if (started != 0) return u;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return u;
  int code = -1;
  long kib = 0;
  if (std::sscanf(line.c_str(), "%d %lf %lf %ld", &code, &u.wall, &u.cpu, &kib) != 4) return Usage{};
  u.peak_mib = static_cast<double>(kib) / 1024.0;  // kilobytes on Linux
  u.ok = code == 0;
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
