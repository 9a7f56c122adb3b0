// The assembler from the command line: `da-zo -c big.s` beside
// `m68k-linux-gnu-as -m68000` on the same file, one process a run, the best
// CPU time (user and system) and the smallest peak resident memory of each
// over the runs. Three shapes of about 100,000 lines: the generated source
// of asm_bench (moves, arithmetic and branches), lines of sixteen dc.b
// values, and gcc's own -S output of a csmith program (skipped without
// csmith). The goal: CPU at most GNU as's, memory at most three times.
//   asm_command_bench [--runs=K]   (da-zo: $KZ_DAZO, else the build tree's)
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "byte_lines_source.hpp"
#include "child_usage.hpp"
#include "test_support/asm_bench_source.hpp"
#include "test_support/peer.hpp"

namespace {

namespace stdfs = std::filesystem;

struct Best {
  bool ok = true;
  double cpu = 1e9;
  double peak_mib = 1e9;
};

Best best_of(const std::vector<std::string>& argv, int runs) {
  Best b;
  for (int i = 0; i < runs; ++i) {
    const bench_child::Usage u = bench_child::run_measured(argv);
    if (!u.ok) return Best{false};
    b.cpu = std::min(b.cpu, u.cpu);
    b.peak_mib = std::min(b.peak_mib, u.peak_mib);
  }
  return b;
}

std::size_t count_lines(const stdfs::path& p) {
  std::ifstream in(p);
  return static_cast<std::size_t>(
      std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

// gcc's -S output of csmith's program of seed 10 (about 55,000 lines);
// false when csmith or gcc cannot make it.
bool gcc_output(const stdfs::path& dir, const stdfs::path& out) {
  if (!test_support::have_tool("csmith")) return false;
  const stdfs::path c = dir / "csmith.c";
  if (test_support::run_peer("csmith --seed 10 >" + c.string() + " 2>/dev/null").status != 0)
    return false;
  return test_support::run_peer("m68k-linux-gnu-gcc -m68000 -O0 -w -I/usr/include/csmith -S " +
                                c.string() + " -o " + out.string() + " 2>/dev/null")
             .status == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--runs=", 0) == 0) runs = std::max(1, std::atoi(a.c_str() + 7));
  }
  const std::optional<std::string> dazo = bench_child::program_beside_gcc();
  if (!dazo) return 0;
  if (!test_support::have_tool("m68k-linux-gnu-as")) {
    std::puts("m68k-linux-gnu-as missing");
    return 0;
  }
  const stdfs::path dir =
      stdfs::temp_directory_path() / ("kz-asm-command-bench-" + std::to_string(::getpid()));
  stdfs::create_directories(dir);
  struct Shape {
    const char* name;
    stdfs::path file;
  };
  std::vector<Shape> shapes;
  std::ofstream(dir / "generated.s") << test_support::asm_bench_source(10000);
  shapes.push_back({"generated", dir / "generated.s"});
  std::ofstream(dir / "bytes.s") << bench_source::byte_lines(100000);
  shapes.push_back({"dc.b lines", dir / "bytes.s"});
  if (gcc_output(dir, dir / "gcc.s")) {
    shapes.push_back({"gcc -S csmith", dir / "gcc.s"});
  } else {
    std::puts("csmith or gcc missing: the gcc output shape is skipped");
  }

  fmt::print("{:<14} {:>7} {:>9} {:>9} {:>6} {:>8} {:>8} {:>6}\n", "shape", "lines", "ours s",
             "gas s", "cpu x", "ours MiB", "gas MiB", "mem x");
  for (const Shape& s : shapes) {
    const std::string obj = (dir / "out.o").string();
    const Best ours = best_of({*dazo, "-c", s.file.string(), "-o", obj}, runs);
    const Best gas = best_of(
        {"m68k-linux-gnu-as", "-m68000", "--register-prefix-optional", s.file.string(), "-o", obj},
        runs);
    if (!ours.ok || !gas.ok) {
      fmt::print("{:<14} {:>7} {}\n", s.name, count_lines(s.file),
                 !ours.ok ? "da-zo failed" : "gas failed");
      continue;
    }
    fmt::print("{:<14} {:>7} {:>9.4f} {:>9.4f} {:>6.2f} {:>8.1f} {:>8.1f} {:>6.2f}\n", s.name,
               count_lines(s.file), ours.cpu, gas.cpu, ours.cpu / gas.cpu, ours.peak_mib,
               gas.peak_mib, ours.peak_mib / gas.peak_mib);
  }
  std::puts("goal: cpu x at most 1.00, mem x at most 3.00 (best of the runs, one process each)");
  std::error_code ec;
  stdfs::remove_all(dir, ec);
  return 0;
}
