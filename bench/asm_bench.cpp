// Assembler throughput on a generated 100 000-line 68000 source: moves,
// arithmetic, address arithmetic, compares and short and word branches to
// labels before and after them, so relaxation has work to do. The same
// text goes through m68k-linux-gnu-as once per run; the counter "vs_gas"
// is GNU's time divided by ours (above 1: faster than GNU as).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "asm-core/assemble.hpp"
#include "asm-core/pass_state.hpp"
#include "byte_lines_source.hpp"
#include "test_support/asm_bench_source.hpp"

namespace {

namespace stdfs = std::filesystem;

struct Source {
  stdfs::path dir;
  std::string text;
  std::size_t lines = 0;
};

const Source& source() {
  static const Source s = [] {
    Source s;
    s.dir = stdfs::temp_directory_path() / ("kz-asm-bench-" + std::to_string(::getpid()));
    stdfs::create_directories(s.dir);
    const std::string t = test_support::asm_bench_source(10000);  // ten lines a block
    s.lines = static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n'));
    s.text = t;
    std::ofstream(s.dir / "bench.s") << t;
    return s;
  }();
  return s;
}

// Assembles `text` (written as bench.s in `dir`) once per iteration, then
// runs GNU as on the same file once for the "vs_gas" counter.
void assemble_beside_gas(benchmark::State& state, const stdfs::path& dir, const std::string& text,
                         std::size_t lines) {
  static const bool installed = (asm_core::encoder::install_stages(), true);
  (void)installed;
  asm_core::AsmOptions options = asm_core::lib::default_options();
  std::size_t bytes = 0;
  std::int64_t runs = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto r = asm_core::lib::assemble_in_memory(text, "bench.s", options);
    if (!r) {
      state.SkipWithError(r.error().empty() ? "assembly failed"
                                            : std::string(r.error().front().message).c_str());
      return;
    }
    bytes = r->object.size();
    benchmark::DoNotOptimize(r->object.data());
    ++runs;
  }
  double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                static_cast<double>(runs ? runs : 1);
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines),
                                                 benchmark::Counter::kIsIterationInvariantRate);
  state.counters["object_bytes"] = static_cast<double>(bytes);
  std::string cmd = fmt::format(
      "cd '{}' && m68k-linux-gnu-as --register-prefix-optional -m68000 bench.s -o bench.o "
      "2>/dev/null",
      dir.string());
  auto g0 = std::chrono::steady_clock::now();
  int rc = std::system(cmd.c_str());
  double gas = std::chrono::duration<double>(std::chrono::steady_clock::now() - g0).count();
  if (rc == 0 && ours > 0) state.counters["vs_gas"] = gas / ours;
}

void BM_Assemble(benchmark::State& state) {
  const Source& s = source();
  std::ofstream(s.dir / "bench.s") << s.text;
  assemble_beside_gas(state, s.dir, s.text, s.lines);
}
BENCHMARK(BM_Assemble)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// 100 000 lines of sixteen byte values each, the form the compiler gives a
// large initialised array or string literal.
void BM_AssembleByteLines(benchmark::State& state) {
  static const std::string text = bench_source::byte_lines(100000);
  const Source& s = source();
  std::ofstream(s.dir / "bench.s") << text;
  assemble_beside_gas(state, s.dir, text, 100000);
}
BENCHMARK(BM_AssembleByteLines)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same source after macros named MOVE, LEA and NOP: each statement of
// those names is first assembled alone to learn whether the instruction
// or the macro is meant.
void BM_AssembleMacroNamedInstructions(benchmark::State& state) {
  static const std::string text =
      "move\tmacro\n\tdc.w 1\n\tendm\nlea\tmacro\n\tdc.w 2\n\tendm\n"
      "nop\tmacro\n\tdc.w 3\n\tendm\n" +
      source().text;
  static const bool installed = (asm_core::encoder::install_stages(), true);
  (void)installed;
  asm_core::AsmOptions options = asm_core::lib::default_options();
  options.dialect = asm_core::Dialect::Vasm;
  for (auto _ : state) {
    auto r = asm_core::lib::assemble_in_memory(text, "bench.s", options);
    if (!r) {
      state.SkipWithError(r.error().empty() ? "assembly failed"
                                            : std::string(r.error().front().message).c_str());
      return;
    }
    benchmark::DoNotOptimize(r->object.data());
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(source().lines),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AssembleMacroNamedInstructions)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  stdfs::remove_all(source().dir, ec);
  return 0;
}
