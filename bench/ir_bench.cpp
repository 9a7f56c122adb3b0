// Building and promoting IR functions of several shapes and sizes: a
// straight line of slot traffic, sequences of deep loop nests and a wide
// switch whose arms all store the same slot. Each run builds the function
// through the builder and promotes its slots until nothing qualifies; the
// counter "s_per_inst" is the time per instruction built, so growth with
// size shows directly.
#include <benchmark/benchmark.h>

#include "bench_ir.hpp"

#include "cc-core/ir/builder.hpp"
#include "cc-core/mem2reg.hpp"

namespace {

using namespace cc_core;

using bench_ir::count_insts;

// Each pass of the k loop emits a load, an add and a store, so the size follows from k * 3
// reaching the target: 1,000 gives 334 passes, or 1,002 instructions, on top of a fixed set-up.
IrFunction straight_line(std::int64_t target) {
  auto b = ir::new_function_builder("straight", IrType::I32);
  std::vector<ValId> slots;
  for (int i = 0; i < 16; ++i) slots.push_back(ir::emit_scalar_slot(b, IrType::I32, 4));
  // Every slot is stored before the traffic starts, so no later load reads a slot that has no
  // value yet.
  for (auto s : slots) ir::emit_plain_store(b, IrType::I32, IrOperand::c(1), IrOperand::v(s));
  for (std::int64_t k = 0; k * 3 < target; ++k) {
    // Loads walk the slots in order while stores jump by 7, which shares no factor with 16, so any
    // 16 passes store each slot once. For k = 0, 1, 2 the stores go to slots 3, 10, 1. The two
    // indices differ by 6k + 3, which is odd, so a pass never stores the slot it has just loaded.
    ValId a = slots[k % 16], c = slots[(k * 7 + 3) % 16];
    ValId v = ir::emit_plain_load(b, IrType::I32, IrOperand::v(a));
    ValId w = ir::emit_binop(b, IrBinOp::Add, IrType::I32, IrOperand::v(v), IrOperand::c(k));
    ir::emit_plain_store(b, IrType::I32, IrOperand::v(w), IrOperand::v(c));
  }
  ValId r = ir::emit_plain_load(b, IrType::I32, IrOperand::v(slots[0]));
  ir::set_ret(b, IrOperand::v(r));
  return ir::finish_function(std::move(b));
}

// Nests of 32 loops, one counter slot per depth, repeated until the target
// size is reached.
IrFunction loop_nests(std::int64_t target) {
  constexpr int kDepth = 32;
  auto b = ir::new_function_builder("nests", IrType::I32);
  ValId n = ir::add_param(b, IrType::I32);
  std::vector<ValId> slots;
  for (int i = 0; i < kDepth; ++i) slots.push_back(ir::emit_scalar_slot(b, IrType::I32, 4));
  ValId acc = ir::emit_scalar_slot(b, IrType::I32, 4);
  ir::emit_plain_store(b, IrType::I32, IrOperand::c(0), IrOperand::v(acc));
  // A running estimate that only ends the outer loop; the reported rate divides by count_insts. It
  // grows by 10 per depth, 320 per nest, and is tested between nests, so a target of 1,000 gives
  // four whole nests (1,280).
  std::int64_t built = 0;
  while (built < target) {
    std::vector<BlockId> headers, exits;
    for (int d = 0; d < kDepth; ++d) {
      // The reset lies outside the loop it belongs to, in the enclosing body, so an inner loop
      // starts from 0 again on every outer pass.
      ir::emit_plain_store(b, IrType::I32, IrOperand::c(0), IrOperand::v(slots[d]));
      BlockId h = ir::new_block(b), body = ir::new_block(b), exit = ir::new_block(b);
      ir::set_jmp(b, h);
      ir::switch_to_block(b, h);
      ValId i = ir::emit_plain_load(b, IrType::I32, IrOperand::v(slots[d]));
      ValId c = ir::emit_binop(b, IrBinOp::CmpLt, IrType::I32, IrOperand::v(i), IrOperand::v(n));
      ir::set_br(b, IrOperand::v(c), body, exit);
      ir::switch_to_block(b, body);
      headers.push_back(h);
      exits.push_back(exit);
      built += 6;
    }
    ValId a = ir::emit_plain_load(b, IrType::I32, IrOperand::v(acc));
    ValId a2 = ir::emit_binop(b, IrBinOp::Add, IrType::I32, IrOperand::v(a), IrOperand::c(1));
    ir::emit_plain_store(b, IrType::I32, IrOperand::v(a2), IrOperand::v(acc));
    // The nest must close from the inside out. The step for depth 31 goes into the innermost body,
    // and each further step into the exit block of the loop just closed. The walk ends in
    // exits[0], where the next nest or the final return continues.
    for (int d = kDepth - 1; d >= 0; --d) {
      ValId i = ir::emit_plain_load(b, IrType::I32, IrOperand::v(slots[d]));
      ValId i2 = ir::emit_binop(b, IrBinOp::Add, IrType::I32, IrOperand::v(i), IrOperand::c(1));
      ir::emit_plain_store(b, IrType::I32, IrOperand::v(i2), IrOperand::v(slots[d]));
      ir::set_jmp(b, headers[d]);
      ir::switch_to_block(b, exits[d]);
      built += 4;
    }
  }
  ValId r = ir::emit_plain_load(b, IrType::I32, IrOperand::v(acc));
  ir::set_ret(b, IrOperand::v(r));
  return ir::finish_function(std::move(b));
}

IrFunction wide_switch(std::int64_t target) {
  auto b = ir::new_function_builder("switch", IrType::I32);
  ValId sel = ir::add_param(b, IrType::I32);
  ValId slot = ir::emit_scalar_slot(b, IrType::I32, 4);
  // The switch's default edge goes straight to the join, so this -1 is the value that arrives
  // there when no arm matches.
  ir::emit_plain_store(b, IrType::I32, IrOperand::c(-1), IrOperand::v(slot));
  BlockId join = ir::new_block(b);
  std::vector<SwitchArm> arms;
  std::int64_t k = 0;
  // An arm counts as two instructions, its store and its jump: a target of 1,000 gives 500 arms
  // for the values 0 to 499.
  for (; k * 2 < target; ++k) arms.push_back(SwitchArm{k, ir::new_block(b)});
  ir::set_switch(b, IrOperand::v(sel), arms, join);
  for (const auto& a : arms) {
    ir::switch_to_block(b, a.target);
    // Each arm stores a different constant, so the merge at the join cannot collapse to a single
    // value.
    ir::emit_plain_store(b, IrType::I32, IrOperand::c(a.value * 3), IrOperand::v(slot));
    ir::set_jmp(b, join);
  }
  ir::switch_to_block(b, join);
  ValId r = ir::emit_plain_load(b, IrType::I32, IrOperand::v(slot));
  ir::set_ret(b, IrOperand::v(r));
  return ir::finish_function(std::move(b));
}

template <IrFunction (*Make)(std::int64_t)>
void BM_BuildAndPromote(benchmark::State& state) {
  std::size_t insts = 0;
  for (auto _ : state) {
    IrFunction f = Make(state.range(0));
    // Counted before promotion, which removes loads and stores; counting afterwards would divide
    // the time by a smaller number than was built.
    insts = count_insts(f);
    mem2reg::promote_until_stable(f);
    benchmark::DoNotOptimize(f.blocks.data());
  }
  bench_ir::report_per_inst(state, insts);
}

BENCHMARK(BM_BuildAndPromote<straight_line>)
    ->Name("straight_line")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildAndPromote<loop_nests>)
    ->Name("loop_nests")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildAndPromote<wide_switch>)
    ->Name("wide_switch")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
