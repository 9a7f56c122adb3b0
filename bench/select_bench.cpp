// Instruction selection of generated functions of several shapes, from
// 1,000 to 100,000 IR instructions, reported as time per IR instruction.
// Selection must stay linear: the time per instruction at 100,000 should be
// at most twice the time at 1,000 of the same shape.
//
// The shapes use only what selection handles itself (phis, fused compares,
// branches, switches), so they measure the function-level work: tables,
// phi copies, terminators and the whole-function analyses.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "backend/vmir_select/bailout.hpp"
#include "backend/vmir_select/select.hpp"
#include "cc-core/ir/reader.hpp"

namespace cc_core {
namespace {

// Blocks of a phi and a fused compare, each branching to the next block or out.
std::string small_blocks(int insts) {
  int n = insts / 2;
  std::string t = "fn @f(i32 %1) -> i32 {\nbb0:\n  jmp bb1\n";
  ValId v = 2;
  for (int b = 1; b <= n; ++b) {
    ValId p = v++, c = v++;
    t += fmt::format("bb{}:\n  %{} = phi.i32 [%1, bb{}]\n  %{} = clt.i32 %{}, %1\n  br %{}, bb{}, bb{}\n", b, p, b - 1,
                     c, p, c, b + 1, n + 1);
  }
  t += fmt::format("bb{}:\n  ret %1\n}}\n", n + 1);
  return t;
}

// A chain of loops, each nested three deep, the phis counting around.
std::string nested_loops(int insts) {
  int loops = std::max(1, insts / 12);
  std::string t = "fn @f(i32 %1) -> i32 {\nbb0:\n  jmp bb1\n";
  ValId v = 2;
  int bb = 1;
  for (int l = 0; l < loops; ++l) {
    // bb: outer header, bb+1 middle, bb+2 inner, bb+3 inner latch, bb+4 middle latch, bb+5 outer latch
    int h = bb;
    ValId a = v++, b = v++, c = v++, ca = v++, cb = v++, cc = v++;
    ValId ia = v++, ib = v++, ic = v++, ja = v++, jb = v++, jc = v++;
    (void)ja; (void)jb; (void)jc;
    t += fmt::format("bb{}:\n  %{} = phi.i32 [%1, bb{}], [%{}, bb{}]\n  %{} = clt.i32 %{}, %1\n  br %{}, bb{}, bb{}\n", h, a,
                     h - 1 == 0 ? 0 : h - 1, ia, h + 5, ca, a, ca, h + 1, h + 6);
    t += fmt::format("bb{}:\n  %{} = phi.i32 [%{}, bb{}], [%{}, bb{}]\n  %{} = clt.i32 %{}, %1\n  br %{}, bb{}, bb{}\n", h + 1,
                     b, a, h, ib, h + 4, cb, b, cb, h + 2, h + 5);
    t += fmt::format("bb{}:\n  %{} = phi.i32 [%{}, bb{}], [%{}, bb{}]\n  %{} = clt.i32 %{}, %1\n  br %{}, bb{}, bb{}\n", h + 2,
                     c, b, h + 1, ic, h + 3, cc, c, cc, h + 3, h + 4);
    t += fmt::format("bb{}:\n  %{} = phi.i32 [%{}, bb{}]\n  jmp bb{}\n", h + 3, ic, c, h + 2, h + 2);
    t += fmt::format("bb{}:\n  %{} = phi.i32 [%{}, bb{}]\n  jmp bb{}\n", h + 4, ib, b, h + 2, h + 1);
    t += fmt::format("bb{}:\n  %{} = phi.i32 [%{}, bb{}]\n  jmp bb{}\n", h + 5, ia, a, h + 1, h);
    bb = h + 6;
  }
  t += fmt::format("bb{}:\n  ret %1\n}}\n", bb);
  return t;
}

// Switches of 256 arms one after the other; each switch's arms join in a
// phi of the next switch's block.
std::string wide_switches(int insts) {
  constexpr int kArms = 256;
  int switches = std::max(1, insts / (kArms + 1));
  std::string t = "fn @f(i32 %1) -> i32 {\nbb0:\n  jmp bb1\n";
  int bb = 1;
  ValId v = 2;
  for (int s = 0; s < switches; ++s) {
    int head = bb, first_arm = bb + 1, next = bb + 1 + kArms;
    t += fmt::format("bb{}:\n", head);
    if (s > 0) {
      t += fmt::format("  %{} = phi.i32 ", v++);
      for (int a = 0; a < kArms; ++a) t += fmt::format("{}[{}, bb{}]", a ? ", " : "", a, head - kArms + a);
      t += "\n";
    }
    t += fmt::format("  switch %1, bb{} [", next);
    for (int a = 0; a < kArms; ++a) t += fmt::format("{}{}: bb{}", a ? ", " : "", a * 100, first_arm + a);
    t += "]\n";
    for (int a = 0; a < kArms; ++a) t += fmt::format("bb{}:\n  nop\n  jmp bb{}\n", first_arm + a, next);
    bb = next;
  }
  t += fmt::format("bb{}:\n  ret %1\n}}\n", bb);
  return t;
}

// One straight-line block of memory forms, each group once: an indexed
// load, a load-add-store through an indexed address, four byte stores of
// one value and a bit-field extract.
std::string memory_forms(int insts) {
  int groups = std::max(1, insts / 23);
  std::string t = "fn @f(ptr %1, i32 %2, u32 %3) -> u32 {\nbb0:\n";
  ValId v = 4, acc = 3;
  for (int g = 0; g < groups; ++g) {
    ValId a = v++, l = v++, b = v++, x = v++, y = v++;
    t += fmt::format("  %{} = gep.i32 %1, %2, stride=4\n  %{} = load.u32 %{}\n", a, l, a);
    t += fmt::format("  %{} = gep.i32 %1, %2, stride=4\n  %{} = load.u32 %{}\n  %{} = add.u32 %{}, 1\n"
                     "  store.u32 %{}, %{}\n", b, x, b, y, x, y, b);
    ValId s24 = v++, t24 = v++, s16 = v++, t16 = v++, p1 = v++, s8 = v++, t8 = v++, p2 = v++, t0 = v++, p3 = v++;
    t += fmt::format("  %{0} = shr.u32 %{1}, 24\n  %{2} = trunc.u32.u8 %{0}\n  store.u8 %{2}, %1\n", s24, l, t24);
    t += fmt::format("  %{0} = shr.u32 %{1}, 16\n  %{2} = trunc.u32.u8 %{0}\n  %{3} = gep.i8 %1, 1\n  store.u8 %{2}, %{3}\n",
                     s16, l, t16, p1);
    t += fmt::format("  %{0} = shr.u32 %{1}, 8\n  %{2} = trunc.u32.u8 %{0}\n  %{3} = gep.i8 %1, 2\n  store.u8 %{2}, %{3}\n",
                     s8, l, t8, p2);
    t += fmt::format("  %{0} = trunc.u32.u8 %{1}\n  %{2} = gep.i8 %1, 3\n  store.u8 %{0}, %{2}\n", t0, l, p3);
    ValId sh = v++, fld = v++, sum = v++;
    t += fmt::format("  %{} = shr.u32 %{}, 8\n  %{} = and.u32 %{}, 255\n  %{} = add.u32 %{}, %{}\n", sh, l, fld, sh, sum,
                     acc, fld);
    acc = sum;
  }
  t += fmt::format("  ret %{}\n}}\n", acc);
  return t;
}

template <std::string (*Gen)(int)>
void BM_Select(benchmark::State& state) {
  auto m = ir::parse_module(Gen(static_cast<int>(state.range(0))));
  if (!m.ok()) {
    state.SkipWithError(m.error().c_str());
    return;
  }
  const IrFunction& f = m->functions.at(0);
  std::size_t insts = 0;
  for (const auto& b : f.blocks) insts += b.insts.size();
  for (auto _ : state) {
    auto vm = vmir_select::select_function_for_cpu(f, {}, 0, state.range(1) != 0 ? 1 : 0);
    if (!vm) {
      state.SkipWithError(vmir_select::take_bailout_reason());
      return;
    }
    benchmark::DoNotOptimize(vm);
  }
  state.counters["insts"] = static_cast<double>(insts);
  state.counters["per_inst"] = benchmark::Counter(static_cast<double>(insts),
                                                  benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The second argument selects for the 68020 (1) instead of the 68000 (0).
BENCHMARK(BM_Select<small_blocks>)->Args({1000, 0})->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Select<nested_loops>)->Args({1000, 0})->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Select<wide_switches>)->Args({1000, 0})->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Select<memory_forms>)
    ->Args({1000, 0})->Args({10000, 0})->Args({100000, 0})
    ->Args({1000, 1})->Args({10000, 1})->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cc_core

BENCHMARK_MAIN();
