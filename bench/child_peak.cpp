// `child_peak cmd args...`: runs the command (looked up on PATH) with its
// standard output and error sent to /dev/null, waits for it and writes one
// line to its own standard output: the command's exit status (128 and up
// when a signal ended it), its wall seconds, its CPU seconds (user and
// system) and its peak resident kilobytes, as wait4 counts them for it and
// every process it waited for. The benchmarks start their commands through
// this small program because a child's peak counts what its parent had
// resident when the child was started: started straight from a benchmark,
// every command's peak would carry the benchmark's own memory.
// It uses nothing but the C library, so that what it has resident stays
// small beside any command it measures.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdio>

extern char** environ;

namespace {

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: child_peak cmd args...\n", stderr);
    return 2;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
  const double start = now();
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, argv[1], &actions, nullptr, argv + 1, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return 127;
  int status = 0;
  rusage r{};
  if (wait4(pid, &status, 0, &r) < 0) return 127;
  const double wall = now() - start;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%d %.6f %.6f %ld\n", code, wall, seconds_of(r.ru_utime) + seconds_of(r.ru_stime), r.ru_maxrss);
  return 0;
}
