// One `da-zo build` of a generated project (500 C units in 10 targets: nine
// libraries and a program) against make running `da-zo -c` per unit and
// `da-zo` for the link, with as many jobs as the process may use CPUs. The
// two builds run alternately from a clean tree; the ratio of their median
// wall times is printed (goal: the build at most 0.9 times make's), with
// the no-op builds of both and a build that takes every unit from the
// cache.
//
// Run it on an optimised build: build-release/bench/project_build_bench.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

constexpr int kLibraries = 9;
constexpr int kUnitsPerTarget = 50;
constexpr int kRounds = 5;

void write(const stdfs::path& path, const std::string& text) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A unit with a few functions of loops, branches and calls, like a game's
// utility code, all including the project's shared header.
std::string unit_text(const std::string& prefix, int n) {
  std::string s = "#include \"common.h\"\n";
  s += "static int table_" + std::to_string(n) + "[16] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, 1597};\n";
  for (int f = 0; f < 4; ++f) {
    const std::string name = prefix + "_" + std::to_string(n) + "_" + std::to_string(f);
    s += "int " + name + "(int x, int y) {\n"
         "  struct point p = {x, y};\n"
         "  int acc = 0;\n"
         "  for (int i = 0; i < 16; ++i) {\n"
         "    if ((x + i) & 1) acc += table_" + std::to_string(n) + "[i] * p.x; else acc -= p.y >> 1;\n"
         "    acc = clamp_value(acc, -30000, 30000);\n"
         "  }\n"
         "  switch (acc & 3) { case 0: return acc; case 1: return acc + x; case 2: return acc - y; default: return -acc; }\n"
         "}\n";
  }
  return s;
}

void generate(const stdfs::path& dir) {
  write(dir / "inc/common.h",
        "#ifndef COMMON_H\n#define COMMON_H\nstruct point { int x, y; };\n"
        "static inline int clamp_value(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }\n"
        "#define SQUARE(x) ((x) * (x))\n#endif\n");
  std::string zmk = "includes = [\"inc\"]\nopt = 2\n";
  std::string make = "CC ?= da-zo\nCFLAGS = -O2 -Iinc\nOBJS =";
  std::string rules;
  std::string deps;
  for (int t = 0; t <= kLibraries; ++t) {
    const bool program = t == kLibraries;
    const std::string folder = program ? "app" : "l" + std::to_string(t);
    for (int u = 0; u < kUnitsPerTarget; ++u) {
      std::string text = unit_text(folder, u);
      if (program && u == 0) {
        text += "int main(void) {\n  int s = 0;\n";
        for (int l = 0; l < kLibraries; ++l) text += "  { extern int l" + std::to_string(l) + "_0_0(int, int); s += l" +
                                                     std::to_string(l) + "_0_0(s, 3); }\n";
        text += "  return s & 1;\n}\n";
      }
      const std::string src = folder + "/u" + std::to_string(u) + ".c";
      const std::string obj = "obj/" + folder + "_u" + std::to_string(u) + ".o";
      write(dir / src, text);
      make += " " + obj;
      rules += obj + ": " + src + " inc/common.h\n\t@mkdir -p obj\n\t$(CC) $(CFLAGS) -c " + src + " -o " + obj + "\n";
    }
    if (program) {
      zmk += "executable app { sources = glob(\"app/*.c\") deps = [" + deps + "] }\n";
    } else {
      zmk += "library " + folder + " { sources = glob(\"" + folder + "/*.c\") }\n";
      deps += (deps.empty() ? "" : ", ") + folder;
    }
  }
  write(dir / "build.zmk", zmk);
  write(dir / "Makefile", make + "\n\nAPP.PRG: $(OBJS)\n\t$(CC) -o $@ $(OBJS)\n\n" + rules);
}

int cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

double timed(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const std::string dazo = KZ_BINARY_DIR "/da-zo";
  const stdfs::path dir = stdfs::temp_directory_path() / ("kz_project_build_bench_" + std::to_string(::getpid()));
  generate(dir);
  const std::string cd = "cd '" + dir.string() + "' && ";
  const std::string clean = cd + "rm -rf obj .zmk-cache *.a APP.PRG";
  const int jobs = cpus();
  const std::string dazo_build = cd + "'" + dazo + "' build > /dev/null";
  const std::string make_build = cd + "make -s -j" + std::to_string(jobs) + " CC='" + dazo + "' > /dev/null";
  std::vector<double> build, make, build_noop, make_noop, build_cached;
  for (int round = 0; round < kRounds; ++round) {
    (void)std::system(clean.c_str());
    build.push_back(timed(dazo_build));
    build_noop.push_back(timed(dazo_build));
    // Outputs and manifests gone, the object cache kept: every unit cached.
    (void)std::system((cd + "rm -rf .zmk-cache/manifests *.a APP.PRG").c_str());
    build_cached.push_back(timed(dazo_build));
    (void)std::system(clean.c_str());
    make.push_back(timed(make_build));
    make_noop.push_back(timed(make_build));
  }
  stdfs::remove_all(dir);
  const double b = median(build), m = median(make), bn = median(build_noop), mn = median(make_noop),
               bc = median(build_cached);
  std::printf("%d units in %d targets, %d CPUs, medians of %d:\n", (kLibraries + 1) * kUnitsPerTarget,
              kLibraries + 1, jobs, kRounds);
  std::printf("  cold: da-zo build %.3f s, make -j%d %.3f s; ratio %.2f (goal <= 0.9)\n", b, jobs, m, b / m);
  std::printf("  no-op: da-zo build %.3f s, make %.3f s; ratio %.2f\n", bn, mn, bn / mn);
  std::printf("  every unit cached: %.3f s, %.2f of the cold build (goal <= 0.3)\n", bc, bc / b);
  return 0;
}
