// Preprocessor throughput on a large generated unit: about 350 000 lines
// of macro-heavy code, with guarded headers included again and again. The
// same file goes through the host's gcc -E once per run; the counter
// "vs_gcc" is gcc's time divided by ours (above 1: faster than gcc -E).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cc-core/diagnostics.hpp"
#include "cc-core/pp.hpp"
#include "fs/real_fs.hpp"

namespace {

namespace stdfs = std::filesystem;

// One generated input, kept both in memory and on disk: the benchmark hands main_text to the
// preprocessor, while gcc reads the same text from main.c under dir.
struct Unit {
  stdfs::path dir;
  std::string main_text;
  std::size_t lines = 0;
};

// The tree is built on the first call and shared by later ones, so generation must happen before
// any clock starts. The process id in the name keeps concurrent runs apart.
const Unit& unit() {
  static const Unit u = [] {
    Unit u;
    u.dir = stdfs::temp_directory_path() / ("kz-pp-bench-" + std::to_string(::getpid()));
    stdfs::create_directories(u.dir / "inc");
    const int headers = 60;
    for (int h = 0; h < headers; ++h) {
      std::string t = fmt::format("#ifndef H{0}_H\n#define H{0}_H\n", h);
      for (int k = 0; k < 200; ++k) {
        // H{h}_BASE is defined only after these macros, which works because a body is expanded
        // where it is used: M5_65(v5_65, 65) becomes ((v5_65) * 65 + (65) - 5).
        t += fmt::format("#define M{0}_{1}(a, b) ((a) * {1} + (b) - H{0}_BASE)\n", h, k);
        t += fmt::format("extern int v{0}_{1}; /* declaration {1} */\n", h, k);
      }
      t += fmt::format("#define H{0}_BASE {0}\n#endif\n", h);
      std::ofstream(u.dir / "inc" / fmt::format("h{}.h", h)) << t;
      u.lines += 403;
    }
    std::string m =
        "#define ADD(a, b) ((a) + (b))\n#define MUL(a, b) ((a) * (b))\n"
        "#define SQUARE(x) MUL(x, x)\n#define CAT(a, b) a ## b\n#define STR(x) #x\n"
        "#define LOG(fmt, ...) log_it(fmt, ## __VA_ARGS__)\n";
    // The first round defines everything; in the next two the guards skip each header's body.
    for (int r = 0; r < 3; ++r)
      for (int h = 0; h < headers; ++h) m += fmt::format("#include \"inc/h{}.h\"\n", h);
    const int body = 200000;
    for (int i = 0; i < body; ++i) {
      int h = i % headers, k = i % 200;
      m += fmt::format("int CAT(x, {0}) = ADD(SQUARE({0}), M{1}_{2}(v{1}_{2}, {0}));\n", i, h, k);
      if (i % 10 == 0) m += fmt::format("#if {0} % 3 == 0\nLOG(STR(line {0}), {0});\n#else\nLOG(\"x\");\n#endif\n", i);
      if (i % 500 == 0) m += fmt::format("#include \"inc/h{}.h\"\n", h);
    }
    u.lines += static_cast<std::size_t>(std::count(m.begin(), m.end(), '\n'));
    u.main_text = m;
    // The temporary stream closes at the end of the statement, so the file is complete before gcc
    // opens it.
    std::ofstream(u.dir / "main.c") << m;
    return u;
  }();
  return u;
}

double our_seconds_per_run = 0;

void BM_Preprocess(benchmark::State& state) {
  const Unit& u = unit();
  auto fsys = std::make_shared<fs::RealFs>();
  std::size_t bytes = 0;
  // Timed by hand because the ratio to gcc needs seconds per run inside this function; building
  // the request and the sink counts too.
  auto start = std::chrono::steady_clock::now();
  std::int64_t runs = 0;
  for (auto _ : state) {
    cc_core::pp::PpRequest req;
    req.source = u.main_text;
    req.file_name = (u.dir / "main.c").string();
    req.host.fs = fsys;
    cc_core::DiagnosticSink sink;
    auto r = cc_core::pp::preprocess(req, true, sink);
    bytes = r.text.size();
    benchmark::DoNotOptimize(r.text.data());
    ++runs;
  }
  our_seconds_per_run =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(runs ? runs : 1);
  state.counters["lines"] = static_cast<double>(u.lines);
  // The line count is per iteration, so the library multiplies it by the iterations before
  // dividing by time.
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(u.lines), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["out_bytes"] = static_cast<double>(bytes);
  // gcc -E on the same file, once, as the yardstick.
  std::string cmd = fmt::format("cd '{}' && gcc -E -nostdinc main.c -o /dev/null 2>/dev/null",
                                u.dir.string());
  auto g0 = std::chrono::steady_clock::now();
  int rc = std::system(cmd.c_str());
  double gcc = std::chrono::duration<double>(std::chrono::steady_clock::now() - g0).count();
  // If gcc is absent or fails, the counter is left out. With 1.2 s for gcc and 0.4 s here it reads
  // 3.
  if (rc == 0 && our_seconds_per_run > 0) state.counters["vs_gcc"] = gcc / our_seconds_per_run;
}
BENCHMARK(BM_Preprocess)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // Removal waits until all benchmarks have run, since they share the directory; the error code
  // keeps a failed removal from throwing.
  stdfs::remove_all(unit().dir, ec);
  return 0;
}
