// What the IR benchmarks share.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>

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

}  // namespace bench_ir
