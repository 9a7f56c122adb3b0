// One `da-zo build` of a generated project (500 C units in 10 targets: nine
// libraries and a program) against make running `da-zo -c` per unit and
// `da-zo` for the link, with as many jobs as the process may use CPUs. The
// two builds run alternately from a clean tree; the ratio of their median
// wall times is printed (goal: the build at most 0.9 times make's), with
// the no-op builds of both and a build that takes every unit from the
// cache.
//
// Then projects of 240 and 5,000 units (a library of five in six, a
// program of the rest, ten shared headers, each unit including one) built
// by `da-zo build`, by ninja and by make -j over the same `da-zo -c` per
// unit, in turn each round: cold, no-op right after it and again past the
// stat index's two-second racy window (within it every file written just
// before is hashed again), and after an edit of one header that a tenth of
// the units include. Goals: the no-op at most 1.0 times
// ninja's at both sizes, cold and incremental at most 0.5 times, and the
// no-op's time per unit at 5,000 at most 1.5 times that at 240. The no-ops
// past the window are also given as lowest wall time and as CPU time, which
// a loaded machine scatters far less than the wall time's median.
//
// Run it on an optimised build: build-release/bench/project_build_bench.
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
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

double cpu_seconds(const rusage& r) {
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Wall time of one command; `cpu`, when given, gets the user and system
// time its processes took (the shell's share is alike for every tool). On a
// loaded machine the wall times of short runs scatter widely while their CPU
// times stay put, so the no-ops are reported both ways.
double timed(const std::string& command, double* cpu = nullptr) {
  rusage before{};
  ::getrusage(RUSAGE_CHILDREN, &before);
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage after{};
  ::getrusage(RUSAGE_CHILDREN, &after);
  if (cpu != nullptr) *cpu = cpu_seconds(after) - cpu_seconds(before);
  return wall;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double lowest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }


// ---------------------------------------------------------------------------
// Library-and-program projects against ninja and make

constexpr int kHeaders = 10;

std::string header_text(int h, int edit) {
  return "#ifndef H" + std::to_string(h) + "_H\n#define H" + std::to_string(h) + "_H\n/* edit " +
         std::to_string(edit) + " */\nstatic inline int twice_" + std::to_string(h) + "(int x) { return 2 * x + " +
         std::to_string(h) + "; }\n#endif\n";
}

void generate_sized(const stdfs::path& dir, int units, const std::string& dazo) {
  for (int h = 0; h < kHeaders; ++h) write(dir / ("inc/h" + std::to_string(h) + ".h"), header_text(h, 0));
  const int library = units * 5 / 6;
  std::string ninja = "rule cc\n  command = '" + dazo + "' -O2 -Iinc -MD -MF $out.d -c $in -o $out\n"
                      "  depfile = $out.d\n  deps = gcc\n"
                      "rule ar\n  command = rm -f $out && m68k-linux-gnu-ar rcs $out $in\n"
                      "rule link\n  command = '" + dazo + "' -o $out $in\n";
  std::string make = "CFLAGS = -O2 -Iinc\n";
  std::string lib_objs, app_objs, rules;
  for (int u = 0; u < units; ++u) {
    const bool in_lib = u < library;
    const int h = u % kHeaders;
    const std::string folder = in_lib ? "lib" : "app";
    std::string text = "#include \"h" + std::to_string(h) + ".h\"\n";
    text += "int f_" + std::to_string(u) + "(int x) {\n  int s = 0;\n  for (int i = 0; i < x; ++i) s += twice_" +
            std::to_string(h) + "(i) ^ " + std::to_string(u) + ";\n  return s;\n}\n";
    if (u == library) text += "extern int f_0(int);\nint main(void) { return f_0(3) & 1; }\n";
    const std::string src = folder + "/u" + std::to_string(u) + ".c";
    const std::string obj = "obj/" + folder + "_u" + std::to_string(u) + ".o";
    write(dir / src, text);
    ninja += "build " + obj + ": cc " + src + "\n";
    (in_lib ? lib_objs : app_objs) += " " + obj;
    rules += obj + ": " + src + " inc/h" + std::to_string(h) + ".h\n\t@mkdir -p obj\n\t'" + dazo +
             "' $(CFLAGS) -c " + src + " -o " + obj + "\n";
  }
  ninja += "build liblib.a: ar" + lib_objs + "\nbuild APP.PRG: link" + app_objs + " liblib.a\n";
  write(dir / "build.ninja", ninja);
  write(dir / "Makefile", make + "APP.PRG:" + app_objs + " liblib.a\n\t'" + dazo + "' -o $@" + app_objs +
                              " liblib.a\n\nliblib.a:" + lib_objs + "\n\trm -f $@ && m68k-linux-gnu-ar rcs $@" +
                              lib_objs + "\n\n" + rules);
  write(dir / "build.zmk", "includes = [\"inc\"]\nopt = 2\nlibrary lib { sources = glob(\"lib/*.c\") }\n"
                           "executable app { sources = glob(\"app/*.c\") deps = [lib] }\n");
}

struct Phases {
  std::vector<double> cold, noop, steady, edit;
  std::vector<double> steady_cpu;
};

void compare_with_ninja(const std::string& dazo, int units, int rounds, double& noop_per_unit) {
  struct Tool {
    const char* name;
    std::string command;
    Phases t;
  };
  // A project of its own per tool, so each one's no-ops can alternate with
  // the others' without one tool's outputs making the other rebuild.
  const std::string jobs = std::to_string(cpus());
  std::vector<Tool> tools = {{"da-zo build", "'" + dazo + "' build > /dev/null", {}},
                             {"ninja", "ninja -j" + jobs + " > /dev/null", {}},
                             {"make", "make -s -j" + jobs + " > /dev/null", {}}};
  std::vector<stdfs::path> dirs;
  for (Tool& tool : tools) {
    const stdfs::path dir = stdfs::temp_directory_path() / ("kz_project_sized_" + std::to_string(units) + "_" +
                                                            std::to_string(::getpid()) + "_" +
                                                            std::to_string(dirs.size()));
    generate_sized(dir, units, dazo);
    tool.command = "cd '" + dir.string() + "' && " + tool.command;
    dirs.push_back(dir);
  }
  constexpr int kSteadyRuns = 7;
  int edit = 0;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < tools.size(); ++i) {
      Tool& tool = tools[i];
      (void)std::system(("cd '" + dirs[i].string() + "' && rm -rf obj .zmk-cache .ninja_log .ninja_deps *.a APP.PRG").c_str());
      tool.t.cold.push_back(timed(tool.command));
      tool.t.noop.push_back(timed(tool.command));
    }
    // Past the stat index's racy window a run trusts the digests it saved;
    // the first run after it saves those of the files written just before
    // the cold build, the next is the no-op a user meets. Those no-ops
    // alternate between the tools, several to a round.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    for (Tool& tool : tools) (void)timed(tool.command);
    for (int k = 0; k < kSteadyRuns; ++k)
      for (Tool& tool : tools) {
        double cpu = 0;
        tool.t.steady.push_back(timed(tool.command, &cpu));
        tool.t.steady_cpu.push_back(cpu);
      }
    ++edit;
    for (std::size_t i = 0; i < tools.size(); ++i) {
      write(dirs[i] / "inc/h0.h", header_text(0, edit));
      tools[i].t.edit.push_back(timed(tools[i].command));
    }
  }
  for (const stdfs::path& dir : dirs) stdfs::remove_all(dir);
  const Phases& d = tools[0].t;
  std::printf("%d units (a library and a program), %s CPUs, medians of %d:\n", units, jobs.c_str(), rounds);
  for (const Tool& tool : tools)
    std::printf("  %-12s cold %.3f s, no-op %.4f s (%.4f s past the racy window), a tenth edited %.3f s\n",
                tool.name, median(tool.t.cold), median(tool.t.noop), median(tool.t.steady), median(tool.t.edit));
  for (const Tool* peer : {&tools[1], &tools[2]})
    std::printf("  against %s: cold %.2f (goal <= 0.5), no-op %.2f, past the window %.2f (goal <= 1.0), edited %.2f "
                "(goal <= 0.5)\n",
                peer->name, median(d.cold) / median(peer->t.cold), median(d.noop) / median(peer->t.noop),
                median(d.steady) / median(peer->t.steady), median(d.edit) / median(peer->t.edit));
  for (const Tool& tool : tools)
    std::printf("  %-12s past the window, lowest of %zu: wall %.4f s; CPU lowest %.4f s, median %.4f s\n", tool.name,
                tool.t.steady.size(), lowest(tool.t.steady), lowest(tool.t.steady_cpu), median(tool.t.steady_cpu));
  std::printf("  against ninja past the window: lowest wall %.2f, CPU lowest %.2f, CPU median %.2f (goal <= 1.0)\n",
              lowest(d.steady) / lowest(tools[1].t.steady), lowest(d.steady_cpu) / lowest(tools[1].t.steady_cpu),
              median(d.steady_cpu) / median(tools[1].t.steady_cpu));
  noop_per_unit = median(d.steady) / units;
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

  if (std::system("command -v ninja > /dev/null && command -v m68k-linux-gnu-ar > /dev/null") != 0) {
    std::printf("ninja or m68k-linux-gnu-ar missing: the sized projects are left out\n");
    return 0;
  }
  double small = 0, large = 0;
  compare_with_ninja(dazo, 240, kRounds, small);
  compare_with_ninja(dazo, 5000, 3, large);
  std::printf("no-op time per unit at 5000 against 240: %.2f (goal <= 1.5)\n", large / small);
  return 0;
}
