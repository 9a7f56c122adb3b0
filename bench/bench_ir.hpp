// What the IR benchmarks share.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace bench_ir {

// A function's instructions, each block's terminator counted as one.
inline std::size_t count_insts(const cc_core::IrFunction& f) {
  std::size_t n = 0;
  for (const auto& b : f.blocks) n += b.insts.size() + 1;
  return n;
}

// The counters every IR benchmark reports: the function's size and the time
// per instruction ("s_per_inst"), so growth with size shows directly.
inline void report_per_inst(benchmark::State& state, std::size_t insts) {
  state.counters["insts"] = static_cast<double>(insts);
  state.counters["s_per_inst"] =
      benchmark::Counter(static_cast<double>(insts), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// Runs `pass` on a fresh function of `Make(size)` per iteration, timing
// only the pass, and reports the counters above.
template <cc_core::IrFunction (*Make)(std::int64_t), class Pass>
void measure_pass(benchmark::State& state, Pass pass) {
  std::size_t insts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    cc_core::IrFunction f = Make(state.range(0));
    insts = count_insts(f);
    state.ResumeTiming();
    benchmark::DoNotOptimize(pass(f));
    benchmark::DoNotOptimize(f.blocks.data());
  }
  report_per_inst(state, insts);
}

// The console report, followed by each benchmark's time per instruction at
// every size as a multiple of its time per instruction at 1,000.
class PerInstRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
      auto c = r.counters.find("s_per_inst");
      if (c == r.counters.end()) continue;
      const std::string name = r.run_name.str();
      const auto slash = name.rfind('/');
      if (slash == std::string::npos) continue;
      per_inst_[name.substr(0, slash)][std::stol(name.substr(slash + 1))] = c->second.value;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-28s %10s %14s %10s\n", "benchmark", "size", "per inst", "to 1,000");
    for (const auto& [name, sizes] : per_inst_) {
      auto base = sizes.find(1000);
      for (const auto& [size, t] : sizes) {
        if (base != sizes.end() && base->second > 0)
          std::printf("%-28s %10ld %12.1fns %9.2fx\n", name.c_str(), size, t * 1e9, t / base->second);
        else
          std::printf("%-28s %10ld %12.1fns %10s\n", name.c_str(), size, t * 1e9, "-");
      }
    }
  }

 private:
  std::map<std::string, std::map<long, double>> per_inst_;
};

// A benchmark program's main with the ratio report.
inline int run_with_ratios(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  PerInstRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench_ir
