// Dead-code elimination and address escape on generated functions of 1,000
// to 100,000 instructions: a long dead chain whose links are defined in
// reverse block order (each block reads a value of the block after it, and
// the chain's last value is unused), a web of phis that only feed each
// other, and many slots each asked about once. The counter "s_per_inst" is
// the time per instruction, so growth with size shows directly (goal: at
// 100,000 at most three times the time per instruction at 1,000). The
// escape queries share one index of the function's uses and run once per
// slot.
#include <benchmark/benchmark.h>

#include "bench_ir.hpp"

#include "cc-core/ir/builder.hpp"
#include "opt/adce/adce.hpp"
#include "opt/addr_escape/addr_escape.hpp"
#include "opt/dce/dce.hpp"

namespace {

using namespace cc_core;

using bench_ir::count_insts;

// Block k (k = 1 .. n) reads the value of block k + 1, which runs before
// it: entry jumps to block n, block k to block k - 1, block 1 returns.
IrFunction reverse_chain(std::int64_t target) {
  auto b = ir::new_function_builder("chain", IrType::I32);
  ValId p = ir::add_param(b, IrType::I32);
  const std::int64_t n = std::max<std::int64_t>(target / 3, 2);
  std::vector<BlockId> blocks;
  for (std::int64_t k = 0; k < n; ++k) blocks.push_back(ir::new_block(b));
  std::vector<ValId> vals(n);
  ir::set_jmp(b, blocks[n - 1]);
  // Values are numbered before they are emitted, so each block can name
  // the one of the block after it.
  for (std::int64_t k = 0; k < n; ++k) vals[k] = ir::new_value(b, IrType::I32);
  for (std::int64_t k = n - 1; k >= 0; --k) {
    ir::switch_to_block(b, blocks[k]);
    IrOperand src = k == n - 1 ? IrOperand::v(p) : IrOperand::v(vals[k + 1]);
    ir::emit_inst(b, inst::BinOp{vals[k], IrBinOp::Add, IrType::I32, src, IrOperand::c(k)});
    ir::emit_inst(b, inst::BinOp{ir::new_value(b, IrType::I32), IrBinOp::Mul, IrType::I32,
                                 IrOperand::v(vals[k]), IrOperand::c(3)});
    if (k == 0)
      ir::set_ret(b, IrOperand::v(p));
    else
      ir::set_jmp(b, blocks[k - 1]);
  }
  return ir::finish_function(std::move(b));
}

// One loop whose header holds phis that each take the previous phi around
// the back edge; nothing outside the loop reads them.
IrFunction phi_web(std::int64_t target) {
  auto b = ir::new_function_builder("web", IrType::I32);
  ValId p = ir::add_param(b, IrType::I32);
  BlockId head = ir::new_block(b), exit = ir::new_block(b);
  BlockId entry = 0;
  ir::set_jmp(b, head);
  ir::switch_to_block(b, head);
  const std::int64_t n = std::max<std::int64_t>(target, 2);
  std::vector<ValId> phis(n);
  for (std::int64_t k = 0; k < n; ++k) phis[k] = ir::new_value(b, IrType::I32);
  for (std::int64_t k = 0; k < n; ++k)
    ir::emit_inst(b, inst::Phi{phis[k], IrType::I32,
                               {PhiIncoming{IrOperand::v(p), entry},
                                PhiIncoming{IrOperand::v(phis[(k + 1) % n]), head}}});
  ir::set_br(b, IrOperand::v(p), head, exit);
  ir::switch_to_block(b, exit);
  ir::set_ret(b, IrOperand::v(p));
  return ir::finish_function(std::move(b));
}

// Slots each stored to and loaded from once.
IrFunction many_slots(std::int64_t target) {
  auto b = ir::new_function_builder("slots", IrType::I32);
  ValId p = ir::add_param(b, IrType::I32);
  for (std::int64_t k = 0; k * 3 < target; ++k) {
    ValId s = ir::emit_scalar_slot(b, IrType::I32, 4);
    ir::emit_plain_store(b, IrType::I32, IrOperand::v(p), IrOperand::v(s));
    ir::emit_plain_load(b, IrType::I32, IrOperand::v(s));
  }
  ir::set_ret(b, IrOperand::v(p));
  return ir::finish_function(std::move(b));
}

template <IrFunction (*Make)(std::int64_t), class Pass>
void measure(benchmark::State& state, Pass pass) {
  std::size_t insts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    IrFunction f = Make(state.range(0));
    insts = count_insts(f);
    state.ResumeTiming();
    pass(f);
    benchmark::DoNotOptimize(f.blocks.data());
  }
  bench_ir::report_per_inst(state, insts);
}

void BM_RunDce(benchmark::State& s) {
  measure<reverse_chain>(s, [](IrFunction& f) { dce::run_dce(f); });
}
void BM_PhiCycles(benchmark::State& s) {
  measure<phi_web>(s, [](IrFunction& f) { dce::remove_phi_cycles(f); });
}
void BM_Adce(benchmark::State& s) {
  measure<reverse_chain>(s, [](IrFunction& f) { adce::run_adce_rounds(f); });
}
void BM_EscapePerSlot(benchmark::State& s) {
  measure<many_slots>(s, [](IrFunction& f) {
    std::vector<ValId> slots;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (const auto* a = inst_as<inst::Alloca>(i)) slots.push_back(a->dst);
    const addr_escape::EscapeIndex index(f);
    bool any = false;
    for (ValId v : slots) any = index.escapes(v) || any;
    benchmark::DoNotOptimize(any);
  });
}

BENCHMARK(BM_RunDce)->Name("run_dce")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhiCycles)
    ->Name("remove_phi_cycles")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Adce)->Name("run_adce_rounds")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EscapePerSlot)
    ->Name("escape_per_slot")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench_ir::run_with_ratios(argc, argv); }
