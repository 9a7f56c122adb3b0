// The front end against GCC's, one process per file, side by side in one
// run: `da-zo -fsyntax-only` and `da-zo --ir` beside `m68k-linux-gnu-gcc
// -fsyntax-only` over a corpus of csmith programs (preprocessed once, so
// both compilers read the same text), the largest C files of the tests
// that both accept, and generated units of N globals and N one-line
// functions, N statics, one function of N parameters and one block of N
// locals for N from 1,000 to 64,000. Each time is the best of a few runs
// (--runs=K); peak memory is the command's maximum resident set. The table
// gives GCC's time over ours per file (above 1: faster than GCC), the ratio
// of the sums, the growth when N doubles and the time per line; the last
// lines hold the results against the goals: -fsyntax-only 3 times and --ir
// 2 times as fast as GCC overall, peak memory no more than GCC's on every
// file (the file standing highest over GCC's is named), at most
// 2.5 times the time when N doubles, and time per line within 1.5 times
// over the generated files of 1,000 to 100,000 lines.
//   front_end_bench [--runs=K] [--max=N] [--csmith=S]   (da-zo: $KZ_DA_ZO or beside bench/)
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "child_usage.hpp"
#include "test_support/c_scale_source.hpp"
#include "test_support/peer.hpp"

namespace {

namespace stdfs = std::filesystem;
using test_support::CScaleShape;

// The generated units, each at N = 1,000 and doubling.
constexpr CScaleShape kShapes[] = {CScaleShape::GlobalsAndFunctions, CScaleShape::StaticFunctions,
                                   CScaleShape::Parameters, CScaleShape::Locals,
                                   CScaleShape::StaticLocals};

struct Measure {
  bool ok = false;
  double seconds = 0;
  long peak_kb = 0;
};

// Runs the command in `dir`; the best time of `runs` and the largest peak.
Measure run(const std::vector<std::string>& argv, const stdfs::path& dir, int runs) {
  Measure best;
  best.seconds = 1e30;
  for (int i = 0; i < runs; ++i) {
    const bench_child::Usage u = bench_child::run_measured(argv, dir.string());
    if (!u.ok) return Measure{};
    best.ok = true;
    best.seconds = std::min(best.seconds, u.wall);
    best.peak_kb = std::max(best.peak_kb, static_cast<long>(u.peak_mib * 1024.0));
  }
  return best;
}

struct Row {
  explicit Row(std::string n) : name(std::move(n)) {}
  std::string name;
  std::size_t lines = 0;
  Measure syntax, ir, gcc;
  std::optional<CScaleShape> shape;
  int n = 0;
};

std::size_t count_lines(const stdfs::path& p) {
  std::ifstream in(p);
  return static_cast<std::size_t>(
      std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

stdfs::path self_path() {
  std::error_code ec;
  return stdfs::read_symlink("/proc/self/exe", ec);
}

stdfs::path find_da_zo() {
  if (const char* e = std::getenv("KZ_DA_ZO")) return stdfs::absolute(e);
  return self_path().parent_path().parent_path() / "da-zo";
}

std::string ratio(const Measure& peer, const Measure& ours) {
  if (!peer.ok || !ours.ok || ours.seconds <= 0) return "-";
  return fmt::format("{:.2f}", peer.seconds / ours.seconds);
}

std::string secs(const Measure& m) { return m.ok ? fmt::format("{:.4f}", m.seconds) : "fail"; }

}  // namespace

int main(int argc, char** argv) {
  int runs = 3, max_n = 64000, csmith_count = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--runs=", 0) == 0) runs = std::max(1, std::atoi(a.c_str() + 7));
    if (a.rfind("--max=", 0) == 0) max_n = std::max(1000, std::atoi(a.c_str() + 6));
    if (a.rfind("--csmith=", 0) == 0) csmith_count = std::max(0, std::atoi(a.c_str() + 9));
  }
  const stdfs::path da_zo = find_da_zo();
  if (!stdfs::exists(da_zo)) {
    fmt::print(stderr, "front_end_bench: no da-zo at {} (set KZ_DA_ZO)\n", da_zo.string());
    return 1;
  }
  const bool have_gcc = test_support::have_tool("m68k-linux-gnu-gcc");
  test_support::TempDir dir("kz-fe-bench");

  std::vector<Row> rows;
  // csmith programs, preprocessed by da-zo with its hosted headers: GCC's
  // cross compiler has no C library headers of its own here.
  if (test_support::have_tool("csmith")) {
    for (int s = 1; s <= csmith_count; ++s) {
      const std::string c = fmt::format("csmith{}.c", s), i = fmt::format("csmith{}.i", s);
      // csmith leaves a platform.info in its working folder. No packed
      // structures: da-zo's preprocessed text carries #pragma pack in a form
      // of its own, which GCC does not read.
      auto gen = test_support::run_peer(fmt::format("cd {} && csmith --no-packed-struct --seed {} > {}",
                                                    dir.path().string(), s, c));
      auto pre = test_support::run_peer(
          fmt::format("cd {} && {} -E --hosted -I/usr/include/csmith {} > {}",
                      dir.path().string(), da_zo.string(), c, i));
      if (gen.status == 0 && pre.status == 0) rows.push_back(Row{i});
    }
  }
  // The largest C files of the tests that both compilers accept (some are
  // cases for the parser alone, or for a diagnostic).
  {
    std::vector<std::pair<std::uintmax_t, stdfs::path>> files;
    std::error_code ec;
    for (const auto& e : stdfs::recursive_directory_iterator(
             stdfs::path(KZ_SOURCE_DIR) / "cc-core/tests/data", ec))
      if (e.is_regular_file() && e.path().extension() == ".c")
        files.emplace_back(e.file_size(), e.path());
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::size_t taken = 0;
    for (std::size_t k = 0; k < files.size() && taken < 4; ++k) {
      const std::string name = "test_" + files[k].second.filename().string();
      stdfs::copy_file(files[k].second, dir.path() / name, ec);
      if (!run({da_zo.string(), "-fsyntax-only", name}, dir.path(), 1).ok) continue;
      if (have_gcc &&
          !run({"m68k-linux-gnu-gcc", "-fsyntax-only", "-w", name}, dir.path(), 1).ok)
        continue;
      rows.push_back(Row{name});
      ++taken;
    }
  }
  // The generated units.
  for (CScaleShape shape : kShapes) {
    for (int n = 1000; n <= max_n; n *= 2) {
      Row r{fmt::format("{}{}.c", test_support::c_scale_shape_name(shape), n)};
      std::ofstream(dir.path() / r.name) << test_support::c_scale_source(shape, n);
      r.shape = shape;
      r.n = n;
      rows.push_back(std::move(r));
    }
  }

  fmt::print("{:<22} {:>7} {:>9} {:>9} {:>9} {:>7} {:>7} {:>9} {:>9} {:>9}\n", "file", "lines",
             "syntax s", "ir s", "gcc s", "gcc/syn", "gcc/ir", "syn KB", "ir KB", "gcc KB");
  Measure sum_syn{true}, sum_ir{true}, sum_gcc{true};
  long peak_ours = 0, peak_gcc = 0;
  // The file where our peak stands highest over GCC's: the goal holds on
  // every file, not just on the largest.
  double worst_peak = 0;
  std::string worst_peak_file;
  long worst_peak_ours = 0, worst_peak_gcc = 0;
  for (Row& r : rows) {
    r.lines = count_lines(dir.path() / r.name);
    r.syntax = run({da_zo.string(), "-fsyntax-only", r.name}, dir.path(), runs);
    r.ir = run({da_zo.string(), "--ir", "--soft-float", r.name}, dir.path(), runs);
    if (have_gcc)
      r.gcc = run({"m68k-linux-gnu-gcc", "-fsyntax-only", "-w", r.name}, dir.path(), runs);
    fmt::print("{:<22} {:>7} {:>9} {:>9} {:>9} {:>7} {:>7} {:>9} {:>9} {:>9}\n", r.name, r.lines,
               secs(r.syntax), secs(r.ir), secs(r.gcc), ratio(r.gcc, r.syntax), ratio(r.gcc, r.ir),
               r.syntax.peak_kb, r.ir.peak_kb, r.gcc.peak_kb);
    std::fflush(stdout);
    if (r.syntax.ok && r.ir.ok && r.gcc.ok) {
      sum_syn.seconds += r.syntax.seconds;
      sum_ir.seconds += r.ir.seconds;
      sum_gcc.seconds += r.gcc.seconds;
      const long ours = std::max(r.syntax.peak_kb, r.ir.peak_kb);
      peak_ours = std::max(peak_ours, ours);
      peak_gcc = std::max(peak_gcc, r.gcc.peak_kb);
      const double over = r.gcc.peak_kb > 0 ? static_cast<double>(ours) / r.gcc.peak_kb : 0;
      if (worst_peak_file.empty() || over > worst_peak) {
        worst_peak = over;
        worst_peak_file = r.name;
        worst_peak_ours = ours;
        worst_peak_gcc = r.gcc.peak_kb;
      }
    }
  }
  fmt::print("\noverall (files all three accept): syntax {:.3f} s, ir {:.3f} s, gcc {:.3f} s; "
             "gcc/syntax {}, gcc/ir {}; peak {} KB against gcc's {} KB\n",
             sum_syn.seconds, sum_ir.seconds, sum_gcc.seconds, ratio(sum_gcc, sum_syn),
             ratio(sum_gcc, sum_ir), peak_ours, peak_gcc);

  // Growth when N doubles, and time per line of the generated units: as
  // measured, and net of starting the process (the time of a one-line
  // unit), which alone is a few microseconds a line on the smallest files.
  std::ofstream(dir.path() / "one_line.c") << "int x;\n";
  const Measure start = run({da_zo.string(), "-fsyntax-only", "one_line.c"}, dir.path(), runs);
  const double start_seconds = start.ok ? start.seconds : 0;
  fmt::print("\nstarting the process (a one-line unit): {:.4f} s\n", start_seconds);
  fmt::print("\n{:<22} {:>12} {:>12} {:>14} {:>14}\n", "generated", "syn x2N/N", "ir x2N/N",
             "syn us/line", "net us/line");
  double worst_growth = 0;
  std::vector<std::pair<CScaleShape, double>> per_line;  // of 1,000 to 100,000 lines
  std::vector<std::pair<CScaleShape, double>> net_per_line;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const Row& r = rows[k];
    if (!r.shape) continue;
    std::string g_syn = "-", g_ir = "-";
    if (k > 0 && rows[k - 1].shape == r.shape && rows[k - 1].syntax.ok && r.syntax.ok) {
      const double g = r.syntax.seconds / rows[k - 1].syntax.seconds;
      g_syn = fmt::format("{:.2f}", g);
      worst_growth = std::max(worst_growth, g);
      if (rows[k - 1].ir.ok && r.ir.ok) {
        const double gi = r.ir.seconds / rows[k - 1].ir.seconds;
        g_ir = fmt::format("{:.2f}", gi);
        worst_growth = std::max(worst_growth, gi);
      }
    }
    // A file of one long line (the parameters) has no time per line.
    std::string line_text = "-", net_text = "-";
    if (r.syntax.ok && r.lines >= 1000) {
      const double lines = static_cast<double>(r.lines);
      const double us = 1e6 * r.syntax.seconds / lines;
      const double net = 1e6 * std::max(0.0, r.syntax.seconds - start_seconds) / lines;
      line_text = fmt::format("{:.2f}", us);
      net_text = fmt::format("{:.2f}", net);
      if (r.lines <= 100000) {
        per_line.emplace_back(*r.shape, us);
        net_per_line.emplace_back(*r.shape, net);
      }
    }
    fmt::print("{:<22} {:>12} {:>12} {:>14} {:>14}\n", r.name, g_syn, g_ir, line_text, net_text);
  }
  // The largest over the smallest time per line of any one shape.
  auto spread = [](const std::vector<std::pair<CScaleShape, double>>& times) {
    double worst = 0;
    for (CScaleShape shape : kShapes) {
      double lo = 1e30, hi = 0;
      for (const auto& [s, us] : times)
        if (s == shape) lo = std::min(lo, us), hi = std::max(hi, us);
      if (hi > 0 && lo > 0) worst = std::max(worst, hi / lo);
    }
    return worst;
  };
  const double worst_spread = spread(per_line), worst_net_spread = spread(net_per_line);

  auto verdict = [](bool met) { return met ? "met" : "missed"; };
  const double r_syn = sum_syn.seconds > 0 ? sum_gcc.seconds / sum_syn.seconds : 0;
  const double r_ir = sum_ir.seconds > 0 ? sum_gcc.seconds / sum_ir.seconds : 0;
  fmt::print("\ngoals\n");
  if (have_gcc) {
    fmt::print("  -fsyntax-only at least 3 times GCC's speed: {:.2f} ({})\n", r_syn,
               verdict(r_syn >= 3));
    fmt::print("  --ir at least 2 times GCC's speed: {:.2f} ({})\n", r_ir, verdict(r_ir >= 2));
    fmt::print("  peak memory no more than GCC's on every file: worst {} ({} KB against {} KB, "
               "{:.2f}) ({})\n",
               worst_peak_file.empty() ? "-" : worst_peak_file, worst_peak_ours, worst_peak_gcc,
               worst_peak, verdict(!worst_peak_file.empty() && worst_peak <= 1.0));
  }
  fmt::print("  at most 2.5 times the time when N doubles: worst {:.2f} ({})\n", worst_growth,
             verdict(worst_growth <= 2.5));
  fmt::print("  time per line within 1.5 times from 1,000 to 100,000 lines: worst {:.2f} ({}); "
             "net of starting the process: worst {:.2f} ({})\n",
             worst_spread, verdict(worst_spread <= 1.5), worst_net_spread,
             verdict(worst_net_spread <= 1.5));
  return 0;
}
