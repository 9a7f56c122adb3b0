// Nested repeats. The kept fuzz inputs whose nests of REPT, IRP and IRPC
// blocks multiply past the per-pass budget of repeated statements must be
// refused at once, not after running up to the budget; the nests that fit
// run in time linear in the statements they produce. Goals: each refused
// input well under a second (in the sanitized build too), ten nested
// REPT 3 (59049 NOPs) linear with REPT 59049 of one NOP.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "asm-core/assemble.hpp"
#include "asm-core/pass_state.hpp"

namespace {

std::string kept_input(const char* name) {
  std::ifstream in(std::string(KZ_SOURCE_DIR) + "/asm-core/tests/fuzz/assembler/crashes/" + name,
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string nested_rept(int depth) {
  std::string t = "\trept\t3\n";
  std::string text;
  for (int i = 0; i < depth; ++i) text += t;
  text += "\tnop\n";
  for (int i = 0; i < depth; ++i) text += "\tendr\n";
  return text;
}

// The kept inputs run under the default options, as the fuzz run gives
// them; the generated nests are vasm.
void run(benchmark::State& state, const std::string& text, bool expect_ok, bool vasm) {
  static const bool installed = (asm_core::encoder::install_stages(), true);
  (void)installed;
  asm_core::AsmOptions options = asm_core::lib::default_options();
  if (vasm) options.dialect = asm_core::Dialect::Vasm;
  for (auto _ : state) {
    auto r = asm_core::lib::assemble_in_memory(text, "bench.s", options);
    if (r.ok() != expect_ok) {
      state.SkipWithError(expect_ok ? "the nest was refused" : "the nest was not refused");
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}

void BM_RefuseNestedIrpc(benchmark::State& state) {
  run(state, kept_input("nested_irpc.s"), false, false);
}
void BM_RefuseNestedRepeatsUnclosed(benchmark::State& state) {
  run(state, kept_input("nested_repeats_unclosed.s"), false, false);
}
void BM_NestedRept59049(benchmark::State& state) {
  run(state, nested_rept(10), true, true);
}
void BM_FlatRept59049(benchmark::State& state) {
  run(state, "\trept\t59049\n\tnop\n\tendr\n", true, true);
}

BENCHMARK(BM_RefuseNestedIrpc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseNestedRepeatsUnclosed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedRept59049)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatRept59049)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
