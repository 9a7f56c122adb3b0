// Instruction selection of generated IR functions of about 1,000 and 100,000
// instructions: integer arithmetic, multiplication and division, shifts,
// casts, comparisons, stores, 64-bit divisions of widened 32-bit values and
// indirect calls through cast symbol addresses, spread evenly through the
// blocks. The counter "s_per_inst" is the time per IR instruction selected;
// the goal is that at 100,000 it stays within twice its value at 1,000 (the
// defining casts of 64-bit division operands and the traced callees are
// looked up, not searched for).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "backend/vmir_select/select.hpp"
#include "backend/vmir_select/bailout.hpp"
#include "cc-core/ir/reader.hpp"

namespace {

using namespace cc_core;

// Groups of twelve instructions, 64 groups to a block, blocks chained by jumps.
std::string generated_text(std::int64_t target) {
  std::string s = "fn @f(i32 %1, i32 %2, ptr %3) -> void {\nbb0:\n";
  std::int64_t v = 10, n = 0;
  int block = 0;
  for (std::int64_t g = 0; n < target; ++g) {
    std::int64_t a = v, b = v + 1, c = v + 2, d = v + 3, e = v + 4, f = v + 5, q = v + 6,
                 h = v + 7, p = v + 8, r = v + 9, x = v + 10;
    v += 11;
    s += fmt::format("  %{} = add.i32 %1, {}\n", a, g);
    s += fmt::format("  %{} = mul.i32 %{}, %2\n", b, a);
    s += fmt::format("  %{} = div.i32 %{}, %2\n", c, b);
    s += fmt::format("  %{} = shl.i32 %{}, 3\n", d, c);
    s += fmt::format("  %{} = sext.i32.i64 %{}\n", e, d);
    s += fmt::format("  %{} = sext.i32.i64 %2\n", f);
    s += fmt::format("  %{} = div.i64 %{}, %{}\n", q, e, f);
    s += fmt::format("  %{} = clt.i32 %{}, %{}\n", h, a, d);
    s += fmt::format("  store.i32 %{}, %3\n", h);
    s += fmt::format("  %{} = global_addr @g{}\n", p, g % 7);
    s += fmt::format("  %{} = bitcast.ptr.ptr %{}\n", x, p);
    s += fmt::format("  %{} = call.sa.u32 %{}(%{})\n", r, x, a);
    n += 12;
    if (g % 64 == 63) {
      ++block;
      s += fmt::format("  jmp bb{}\nbb{}:\n", block, block);
      ++n;
    }
  }
  s += "  ret void\n}\n";
  return s;
}

void BM_SelectFunction(benchmark::State& state, std::uint8_t cpu) {
  auto m = ir::parse_module(generated_text(state.range(0)));
  if (!m.ok()) {
    state.SkipWithError(m.error().c_str());
    return;
  }
  const IrFunction& f = m->functions.at(0);
  std::size_t insts = 0;
  for (const auto& b : f.blocks) insts += b.insts.size() + 1;
  vmir_select::Prototypes protos;
  for (auto _ : state) {
    auto vm = vmir_select::select_function_for_target(f, protos, 2, cpu, 0);
    if (!vm) {
      state.SkipWithError(vmir_select::take_bailout_reason());
      return;
    }
    benchmark::DoNotOptimize(vm);
  }
  state.counters["s_per_inst"] = benchmark::Counter(
      static_cast<double>(insts), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(BM_SelectFunction, m68000, 0)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SelectFunction, m68020, 1)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
