// Compile speed against the peer, side by side in one run: every file of
// one corpus (the runtime's own C library sources and the end-to-end C
// programs) is compiled to an object, one process per file, by `da-zo -c`
// and by `m68k-linux-gnu-gcc -m68000 -c`, both with da-zo's exported
// headers, at -O0 and at -O2; the table gives the wall time of each pass
// and the ratio per level (goals: da-zo at least 10 times as fast at -O0
// and 3 times at -O2). A second table gives the CPU time of each side (the
// kernel's count for the process and the passes it ran) and each side's
// peak memory (the largest process of the pass), for that corpus and for
// 20 csmith programs beside it: the first 20 seeds of
// scripts/csmith-diff-seeds.txt with their options, generated once per run
// into the bench's folder and built freestanding as scripts/csmith-diff
// builds them (without csmith that set is skipped). The start-up of each
// program (`--version`) is timed too (lowest and median of single
// processes): at a millisecond or more per process it is a real share of a
// small file's compile. KZ_DAZO names the program, else the build tree's;
// KZ_BENCH_ROUNDS the passes per measure (best taken, default 3).
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_usage.hpp"
#include "test_support/peer.hpp"

namespace {

namespace stdfs = std::filesystem;

// Runs argv with its output discarded; true on exit status 0.
bool run_quiet(const std::vector<std::string>& argv) { return bench_child::run_measured(argv).ok; }

struct Pass {
  double seconds = 0;  // wall time of the pass
  double cpu = 0;      // CPU time of the pass
  double peak_mib = 0; // the largest process's resident peak
  std::size_t peak_at = 0;
  int failed = 0;
  std::vector<double> each;      // wall seconds per command
  std::vector<double> each_cpu;  // CPU seconds per command
};

// The best of `rounds` passes of the commands: the wall times of the pass
// with the lowest wall time, the CPU times of the one with the lowest CPU
// time, and the largest peak of any process in any pass.
Pass best_of(const std::vector<std::vector<std::string>>& commands, int rounds) {
  Pass best{1e30, 1e30, 0, 0, 0, {}, {}};
  for (int r = 0; r < rounds; ++r) {
    Pass p;
    for (std::size_t i = 0; i < commands.size(); ++i) {
      const bench_child::Usage u = bench_child::run_measured(commands[i]);
      p.failed += u.ok ? 0 : 1;
      p.seconds += u.wall;
      p.cpu += u.cpu;
      p.each.push_back(u.wall);
      p.each_cpu.push_back(u.cpu);
      if (u.peak_mib > p.peak_mib) p.peak_mib = u.peak_mib, p.peak_at = i;
    }
    if (p.seconds < best.seconds) best.seconds = p.seconds, best.each = p.each, best.failed = p.failed;
    if (p.cpu < best.cpu) best.cpu = p.cpu, best.each_cpu = p.each_cpu;
    if (p.peak_mib > best.peak_mib) best.peak_mib = p.peak_mib, best.peak_at = p.peak_at;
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

// A csmith program: its file and the seed it came from.
struct Generated {
  std::string file;
  std::string seed;
};

// The first `count` seeds of the differential seed list, each generated with
// its options into `folder`; empty when csmith is missing or a program
// could not be made.
std::vector<Generated> csmith_programs(const stdfs::path& folder, std::size_t count) {
  std::vector<Generated> programs;
  std::ifstream list(KZ_SOURCE_DIR "/scripts/csmith-diff-seeds.txt");
  std::string line;
  stdfs::create_directories(folder);
  while (programs.size() < count && std::getline(list, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string seed;
    fields >> seed;
    const std::string file = (folder / ("seed" + seed + ".c")).string();
    if (test_support::run_peer("csmith --seed " + line + " >" + file + " 2>/dev/null").status != 0 ||
        stdfs::file_size(file) == 0)
      return {};
    programs.push_back({file, seed});
  }
  return programs;
}

// One line of the CPU and memory table: gcc's CPU time over da-zo's (the
// speed, above 1 when da-zo is faster) and da-zo's largest peak over gcc's.
void print_usage(const char* set, const char* level, const Pass& ours, const Pass& peer, double goal) {
  const double speed = peer.cpu / ours.cpu, memory = ours.peak_mib / peer.peak_mib;
  std::printf("%-7s %-5s %9.3f %9.3f %7.2fx %-8s %8.1f %8.1f %6.2fx %s\n", set, level, ours.cpu, peer.cpu, speed,
              speed >= goal ? "met" : "not met", ours.peak_mib, peer.peak_mib, memory,
              memory <= 1.0 ? "met" : "not met");
}

}  // namespace

int main() {
  const std::optional<std::string> program = bench_child::program_beside_gcc();
  if (!program) return 0;
  const std::string& dazo = *program;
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
  constexpr std::size_t kCsmithPrograms = 20;
  const bool have_csmith = test_support::have_tool("csmith");
  const std::vector<Generated> programs =
      have_csmith ? csmith_programs(dir.file("csmith"), kCsmithPrograms) : std::vector<Generated>{};
  std::puts("level   da-zo s   gcc s    ratio   goal");
  struct Measured {
    const char* set;
    const char* level;
    Pass ours, peer;
    double goal;
  };
  std::vector<Measured> measured;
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
    measured.push_back({"corpus", level, a, b, std::string(level) == "-O0" ? 8.0 : 4.0});
    if (programs.empty()) continue;
    // Built as scripts/csmith-diff builds them freestanding: the stand-in
    // runtime header before csmith's own.
    ours.clear();
    peer.clear();
    const std::string standin = KZ_SOURCE_DIR "/test-support/data/csmith", csmith_inc = "/usr/include/csmith";
    for (const auto& g : programs) {
      ours.push_back({dazo, "-q", level, "--soft-float", "-DRIG_CALL=__cdecl", "-I", standin, "-I", csmith_inc, "-c",
                      g.file, "-o", object});
      peer.push_back({"m68k-linux-gnu-gcc", "-m68000", level, "-w", "-ffreestanding", "-nostdinc", "-I", standin, "-I",
                      csmith_inc, "-c", g.file, "-o", object});
    }
    // At most half gcc's CPU at -O0 and 0.7 of it at -O2.
    measured.push_back({"csmith", level, best_of(ours, rounds), best_of(peer, rounds),
                        std::string(level) == "-O0" ? 2.0 : 1.0 / 0.7});
  }
  if (!have_csmith)
    std::printf("csmith missing: the %zu csmith programs are skipped\n", kCsmithPrograms);
  else if (programs.empty())
    std::printf("csmith made no programs: the %zu csmith programs are skipped\n", kCsmithPrograms);
  // CPU time and memory: goals da-zo at least 8 times gcc's speed on the
  // corpus at -O0 and 4 times at -O2, twice its speed on the csmith programs
  // at -O0 and 1/0.7 times at -O2, at most its memory on both.
  std::printf("CPU time (best pass) and peak memory (largest process); corpus %zu files, csmith %zu programs\n",
              files.size(), programs.size());
  std::puts("set     level   da-zo s     gcc s   speed goal     da-zo MiB  gcc MiB memory goal (at most 1x)");
  for (const auto& m : measured) {
    print_usage(m.set, m.level, m.ours, m.peer, m.goal);
    const std::size_t n = m.ours.each_cpu.size();
    if (std::string(m.set) != "csmith" || n == 0 || m.peer.each_cpu.size() != n) continue;
    std::size_t lo = 0, hi = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double r = m.peer.each_cpu[i] / m.ours.each_cpu[i];
      if (r < m.peer.each_cpu[lo] / m.ours.each_cpu[lo]) lo = i;
      if (r > m.peer.each_cpu[hi] / m.ours.each_cpu[hi]) hi = i;
    }
    std::printf("        per program: speed %.2fx (seed %s, da-zo %.3f s) to %.2fx (seed %s); largest da-zo process: seed %s",
                m.peer.each_cpu[lo] / m.ours.each_cpu[lo], programs[lo].seed.c_str(), m.ours.each_cpu[lo],
                m.peer.each_cpu[hi] / m.ours.each_cpu[hi], programs[hi].seed.c_str(),
                programs[m.ours.peak_at].seed.c_str());
    if (m.ours.failed || m.peer.failed) std::printf("  (failed: da-zo %d, gcc %d)", m.ours.failed, m.peer.failed);
    std::puts("");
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
