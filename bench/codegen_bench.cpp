// Back-end emission on a generated module of 100 machine functions of 100
// blocks and 1 000 instructions each (100 000 instructions): the per-function
// driver, block layout, binding and module emission turn the hand-built
// machine functions into text, which the built-in assembler then assembles
// in the same run. The counter "emit_vs_asm" is emission time divided by
// assembly time (the goal is at most 0.5). Layout and liveness are also timed
// per block on single functions of 1 000 to 100 000 blocks.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <map>

#include "asm-core/assemble.hpp"
#include "asm-core/pass_state.hpp"
#include "backend/codegen/backend.hpp"
#include "backend/codegen/stages.hpp"
#include "backend/layout/layout.hpp"
#include "backend/vmir/vmir_liveness.hpp"
#include "backend/vmir/vmir_text.hpp"
#include "cc-core/ir/reader.hpp"

namespace {

using namespace cc_core;

// One function of `blocks` blocks: each block but the last does nine
// instructions and branches to the last block or falls through.
void generate(std::string& ir, std::string& vm, const std::string& name, std::size_t blocks) {
  ir += fmt::format("fn @{}(i32 %1) -> void {{\n", name);
  vm += fmt::format("vmfunction @{}\n", name);
  std::size_t last = blocks - 1;
  for (std::size_t b = 0; b < blocks; ++b) {
    ir += fmt::format("bb{}:\n", b);
    std::string label = b == 0 ? "" : fmt::format(" label=@.bb{}", b);
    if (b == last) {
      ir += "  ret void\n";
      vm += fmt::format("block {}{} term=ret\n  move.l %d1,%d0\n  rts\n", b, label);
      continue;
    }
    ir += fmt::format("  %{} = cgt.i32 %1, {}\n  br %{}, bb{}, bb{}\n", b + 2, b, b + 2, last, b + 1);
    vm += fmt::format("block {}{} succs={},{} term=br\n", b, label, last, b + 1);
    vm += fmt::format(
        "  moveq #{},%d1\n  add.l %d1,%d0\n  move.l %d0,(%a0)\n  move.l 4(%a0),%d1\n  lsl.l #2,%d1\n"
        "  sub.l %d1,%d0\n  lea 8(%a0),%a0\n  and.l #255,%d0\n  cmp.l %d1,%d0\n  bgt @.bb{}\n",
        b % 100, last);
  }
  ir += "}\n";
  vm += "end\n";
}

struct Fixture {
  IrModule module;
  std::map<std::string, vmir::VmFunctionText> machine;
  std::size_t instructions = 0;
};

Fixture make_fixture(std::size_t functions, std::size_t blocks) {
  std::string ir, vm;
  for (std::size_t i = 0; i < functions; ++i) generate(ir, vm, fmt::format("f{}", i), blocks);
  Fixture fx;
  auto m = ir::parse_module(ir);
  if (!m.ok()) throw std::runtime_error("bad IR: " + m.error());
  fx.module = std::move(*m);
  fx.module.name = "bench.c";
  auto fns = vmir::parse_functions(vm);
  if (!fns.ok()) throw std::runtime_error("bad machine IR: " + fns.error());
  for (auto& f : *fns) {
    for (const auto& b : f.fn.blocks) fx.instructions += b.instrs.size();
    std::string n = f.name;
    fx.machine.emplace(n, std::move(f));
  }
  return fx;
}

const Fixture& module_fixture() {
  static const Fixture fx = make_fixture(100, 100);
  return fx;
}

void BM_EmitThenAssemble(benchmark::State& state) {
  const Fixture& fx = module_fixture();
  static const bool installed = (asm_core::encoder::install_stages(), true);
  (void)installed;
  // The driver takes each machine function as selection would hand it over;
  // the copies are made before the clock starts, so emission is timed
  // without the fixture's own copying.
  std::map<std::string, codegen::FixtureFunction> pool;
  const codegen::FixtureSelector fixture = [&](const IrFunction& f) -> std::optional<codegen::FixtureFunction> {
    auto it = pool.find(f.name);
    if (it == pool.end()) return std::nullopt;
    return std::move(it->second);
  };
  codegen::BackendSwitches sw;
  sw.fixture = &fixture;
  asm_core::AsmOptions options = asm_core::lib::default_options();
  double emit = 0, assemble = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    pool.clear();
    for (const auto& [name, m] : fx.machine) pool.emplace(name, codegen::FixtureFunction{m.fn, m.assignment, {}});
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    auto r = codegen::emit_module_asm(fx.module, sw);
    auto t1 = std::chrono::steady_clock::now();
    if (!r.ok()) {
      state.SkipWithError(r.error().message.c_str());
      break;
    }
    auto a = asm_core::lib::assemble_in_memory(r->text, "bench.s", options);
    auto t2 = std::chrono::steady_clock::now();
    if (!a) {
      state.SkipWithError(a.error().empty() ? "assembly failed" : std::string(a.error().front().message).c_str());
      break;
    }
    bytes = a->object.size();
    emit += std::chrono::duration<double>(t1 - t0).count();
    assemble += std::chrono::duration<double>(t2 - t1).count();
  }
  double runs = static_cast<double>(state.iterations() ? state.iterations() : 1);
  state.counters["instructions"] = static_cast<double>(fx.instructions);
  state.counters["object_bytes"] = static_cast<double>(bytes);
  state.counters["emit_ms"] = 1000 * emit / runs;
  state.counters["asm_ms"] = 1000 * assemble / runs;
  if (assemble > 0) state.counters["emit_vs_asm"] = emit / assemble;
}
BENCHMARK(BM_EmitThenAssemble)->Unit(benchmark::kMillisecond)->MinTime(2.0);

const Fixture& single(std::size_t blocks) {
  static std::map<std::size_t, Fixture> cache;
  auto it = cache.find(blocks);
  if (it == cache.end()) it = cache.emplace(blocks, make_fixture(1, blocks)).first;
  return it->second;
}

void BM_Layout(benchmark::State& state) {
  const Fixture& fx = single(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(layout::order_blocks_or_identity(fx.module.functions.front()));
  state.counters["ns_per_block"] = benchmark::Counter(
      static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Layout)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Liveness(benchmark::State& state) {
  const Fixture& fx = single(static_cast<std::size_t>(state.range(0)));
  const vmir::VmFunction& fn = fx.machine.begin()->second.fn;
  for (auto _ : state) benchmark::DoNotOptimize(vmir::compute_liveness(fn));
  state.counters["ns_per_block"] = benchmark::Counter(
      static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Liveness)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
