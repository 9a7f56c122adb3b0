// The return-fact and argument-fact analyses and the devirtualisation step
// on generated modules of 10 to 4,000 functions. Each function tests its
// parameter against zero, returns one constant on two paths and calls the
// next through its address with a constant. The counter "s_per_inst" is
// the time per module instruction: the analyses work within a budget of
// 4096 steps and give up above it, so the time per instruction at the
// largest module should stay within three times that at the smallest.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "cc-core/ir/reader.hpp"
#include "opt/argument_exclusions/argument_exclusions.hpp"
#include "opt/devirt/devirt.hpp"
#include "opt/return_facts/return_facts.hpp"

namespace {

using namespace cc_core;

IrModule generated(int n) {
  std::string text;
  for (int k = 0; k < n; ++k) {
    text += fmt::format(
        "fn @f{0}(i32 %1) -> i32 {{\nbb0:\n  %2 = ceq.i32 %1, 0\n  br %2, bb1, bb2\nbb1:\n"
        "  %3 = global_addr @f{1}\n  %4 = call.fc.i32 %3(5)\n  ret 7\nbb2:\n  ret 7\n}}\n\n",
        k, (k + 1) % n);
  }
  auto m = ir::parse_module(text);
  if (!m.ok()) std::abort();
  for (auto& f : m->functions) {
    f.external = false;
    for (auto& b : f.blocks)
      for (auto& i : b.insts)
        if (auto* c = inst_as<inst::Call>(i)) c->data->param_tys = {IrType::I32};
  }
  return std::move(*m);
}

std::size_t instructions(const IrModule& m) {
  std::size_t n = 0;
  for (const auto& f : m.functions)
    for (const auto& b : f.blocks) n += b.insts.size() + 1;
  return n;
}

template <class Fn>
void run(benchmark::State& state, Fn fn) {
  const IrModule base = generated(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    IrModule m = base;
    state.ResumeTiming();
    benchmark::DoNotOptimize(fn(m));
  }
  state.counters["s_per_inst"] = benchmark::Counter(
      static_cast<double>(instructions(base)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ReturnFacts(benchmark::State& state) {
  run(state, [](IrModule& m) {
    std::uint64_t budget = 4096;
    return return_facts::compute_return_facts(m, budget).has_value();
  });
}
void BM_ArgumentFacts(benchmark::State& state) {
  run(state, [](IrModule& m) { return argument_exclusions::run_argument_exclusions(m, 4096).size(); });
}
void BM_RunReturnFacts(benchmark::State& state) {
  run(state, [](IrModule& m) {
    OptFlags flags;
    flags.level = 2;
    return return_facts::run_return_facts(m, flags);
  });
}
void BM_Devirt(benchmark::State& state) {
  run(state, [](IrModule& m) { return run_devirt(m); });
}

BENCHMARK(BM_ReturnFacts)->Arg(10)->Arg(400)->Arg(4000);
BENCHMARK(BM_ArgumentFacts)->Arg(10)->Arg(400)->Arg(4000);
BENCHMARK(BM_RunReturnFacts)->Arg(10)->Arg(400)->Arg(4000);
BENCHMARK(BM_Devirt)->Arg(10)->Arg(400)->Arg(4000);

}  // namespace

BENCHMARK_MAIN();
