// Chains of forward-referring equates (x0 equ x1+1, x1 equ x2+1, ...):
// each link resolves only once the next is known, so the assembler must
// order them by dependence rather than go round the whole chain once per
// link. Goal: linear in the chain's length, within a few times of GNU as
// on 2,000 links (GNU as: 0.02 s); run side by side with it.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "asm-core/assemble.hpp"
#include "asm-core/pass_state.hpp"
#include "test_support/peer.hpp"

namespace {

// `moved`: the chain ends in a label difference behind a branch the
// layout may shrink, so the whole chain follows the layout.
std::string chain(std::int64_t links, bool moved = false) {
  std::string text = moved ? "start:\n\tbra later\nlater:\n" : "";
  for (std::int64_t i = 0; i < links; ++i) text += fmt::format("x{} = x{}+1\n", i, i + 1);
  text += fmt::format("x{} = {}\n\tmove.l #x0,d0\n", links, moved ? "later-start" : "0");
  return text;
}

void assemble_chain(benchmark::State& state, bool moved) {
  static const bool installed = (asm_core::encoder::install_stages(), true);
  (void)installed;
  asm_core::AsmOptions options = asm_core::lib::default_options();
  options.dialect = asm_core::Dialect::Gas;
  const std::string text = chain(state.range(0), moved);
  for (auto _ : state) {
    auto r = asm_core::lib::assemble_in_memory(text, "chain.s", options);
    if (!r.ok()) {
      state.SkipWithError("the chain was refused");
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}

void BM_DaZoEquateChain(benchmark::State& state) { assemble_chain(state, false); }
void BM_DaZoEquateChainAfterBranch(benchmark::State& state) { assemble_chain(state, true); }

void BM_GnuAsEquateChain(benchmark::State& state) {
  if (!test_support::have_tool("m68k-linux-gnu-as")) {
    state.SkipWithError("no m68k-linux-gnu-as");
    return;
  }
  const test_support::TempDir dir("kz_equates");
  const std::string path = dir.write("chain.s", chain(state.range(0)));
  const std::string command =
      fmt::format("m68k-linux-gnu-as -o {} {}", dir.file("chain.o").string(), path);
  for (auto _ : state) {
    if (test_support::run_peer(command).status != 0) {
      state.SkipWithError("GNU as refused the chain");
      return;
    }
  }
}

BENCHMARK(BM_DaZoEquateChain)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DaZoEquateChainAfterBranch)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GnuAsEquateChain)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
