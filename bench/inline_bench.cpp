// The heuristic inliner on generated modules of 100 to 10,000 functions
// (1,000 to 100,000 IR instructions): call trees of depth 2 to 20, each
// function a few arithmetic steps around two calls of its child, the
// leaves small enough to be inlined, every tree's root exported. The
// counter "s_per_inst" is the time per instruction of the module
// (goal: "to 1,000" at most 3.00 at 100,000; each caller is rescanned
// after every inline, up to 100 times, by design).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "bench_ir.hpp"

#include "cc-core/ir/reader.hpp"
#include "opt/inline/inline.hpp"

namespace {

using namespace cc_core;

// About ten instructions per function; tree k has depth 2 + k % 19.
IrModule call_trees(std::int64_t target) {
  const std::int64_t functions = std::max<std::int64_t>(target / 10, 2);
  std::string text;
  std::int64_t made = 0;
  for (std::int64_t tree = 0; made < functions; ++tree) {
    const std::int64_t depth = std::min<std::int64_t>(2 + tree % 19, functions - made);
    for (std::int64_t d = 0; d < depth; ++d) {
      const std::string name = fmt::format("t{}_{}", tree, d);
      text += fmt::format("fn @{}(i32 %1) -> i32 {{\nbb0:\n", name);
      text += "  %2 = add.i32 %1, 3\n  %3 = mul.i32 %2, %1\n  %4 = xor.i32 %3, 5\n";
      if (d + 1 < depth) {
        const std::string child = fmt::format("t{}_{}", tree, d + 1);
        text += fmt::format("  %5 = call.fc.i32 @{}(%4)\n  %6 = add.i32 %5, %2\n", child);
        text += fmt::format("  %7 = call.fc.i32 @{}(%6)\n  %8 = sub.i32 %7, %3\n", child);
        text += "  %9 = and.i32 %8, 255\n  %10 = or.i32 %9, %4\n  ret %10\n}\n\n";
      } else {
        text += "  ret %4\n}\n\n";
      }
    }
    made += depth;
  }
  auto m = ir::parse_module(text);
  return m.ok() ? std::move(*m) : IrModule{};
}

void BM_InlineCalls(benchmark::State& state) {
  std::size_t insts = 0;
  OptFlags flags;
  flags.level = 2;
  for (auto _ : state) {
    state.PauseTiming();
    IrModule m = call_trees(state.range(0));
    insts = 0;
    for (auto& f : m.functions) {
      f.external = f.name.ends_with("_0");
      insts += bench_ir::count_insts(f);
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(inline_::inline_calls(m, flags, {}));
  }
  bench_ir::report_per_inst(state, insts);
}

BENCHMARK(BM_InlineCalls)
    ->Name("inline_calls")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench_ir::run_with_ratios(argc, argv); }
