// Jump threading on generated functions of 1,000 to 100,000 instructions:
// a chain of flag tests that each re-test the flag set by a phi, loops
// around a 64-state switch whose states set the next state through a
// latch (switch threading), and many small
// diamonds that re-test their own condition. The counter "s_per_inst" is
// the time per instruction, so growth with size shows directly (goal: at
// 100,000 at most three times the time per instruction at 1,000).
#include <benchmark/benchmark.h>

#include "bench_ir.hpp"

#include "cc-core/ir/builder.hpp"
#include "opt/jump_thread/jump_thread.hpp"

namespace {

using namespace cc_core;

using bench_ir::count_insts;

// Each link: t = a ? 1 : 2 as a phi, then a branch on t == 1 around a call.
IrFunction flag_chain(std::int64_t target) {
  auto b = ir::new_function_builder("flags", IrType::I32);
  ValId a = ir::add_param(b, IrType::I32);
  const std::int64_t n = std::max<std::int64_t>(target / 8, 1);
  BlockId cur = 0;
  for (std::int64_t k = 0; k < n; ++k) {
    BlockId yes = ir::new_block(b), no = ir::new_block(b), join = ir::new_block(b);
    BlockId side = ir::new_block(b), next = ir::new_block(b);
    ir::switch_to_block(b, cur);
    ValId c = ir::emit_binop(b, IrBinOp::CmpGt, IrType::I32, IrOperand::v(a), IrOperand::c(k));
    ir::set_br(b, IrOperand::v(c), yes, no);
    ir::switch_to_block(b, yes);
    ir::set_jmp(b, join);
    ir::switch_to_block(b, no);
    ir::set_jmp(b, join);
    ir::switch_to_block(b, join);
    ValId t = ir::emit_phi(b, IrType::I32, {{IrOperand::c(1), yes}, {IrOperand::c(2), no}});
    ValId e = ir::emit_binop(b, IrBinOp::CmpEq, IrType::I32, IrOperand::v(t), IrOperand::c(1));
    ir::set_br(b, IrOperand::v(e), side, next);
    ir::switch_to_block(b, side);
    ir::emit_call(b, IrType::Void, IrCallConv::Fastcall, "side", {}, {});
    ir::set_jmp(b, next);
    cur = next;
  }
  ir::switch_to_block(b, cur);
  ir::set_ret(b, IrOperand::v(a));
  return ir::finish_function(std::move(b));
}

// for (;;) switch (state): state k adds to an accumulator and sets state
// k + 1 (the last one returns). The arms meet in a latch whose phi takes
// the next state and feeds the loop header's state phi, the shape switch
// threading (find_thread_paths) takes apart one state at a time. Several
// such loops follow each other to reach the size.
IrFunction state_loops(std::int64_t target) {
  auto b = ir::new_function_builder("states", IrType::I32);
  ValId a = ir::add_param(b, IrType::I32);
  constexpr std::int64_t kStates = 64;
  const std::int64_t loops = std::max<std::int64_t>(target / (kStates * 4), 1);
  BlockId cur = 0;
  for (std::int64_t l = 0; l < loops; ++l) {
    BlockId head = ir::new_block(b), latch = ir::new_block(b), done = ir::new_block(b);
    std::vector<BlockId> arms;
    for (std::int64_t k = 0; k < kStates; ++k) arms.push_back(ir::new_block(b));
    ir::switch_to_block(b, cur);
    ir::set_jmp(b, head);
    ValId state = ir::new_value(b, IrType::I32);
    ValId next = ir::new_value(b, IrType::I32);
    ir::switch_to_block(b, head);
    ir::emit_inst(b, inst::Phi{state, IrType::I32, {{IrOperand::c(0), cur}, {IrOperand::v(next), latch}}});
    term::Switch sw{IrOperand::v(state), done, {}};  // built up, then set
    for (std::int64_t k = 0; k < kStates; ++k) sw.arms.push_back({k, arms[k]});
    ir::set_switch(b, sw.val, sw.arms, sw.default_bb);
    std::vector<PhiIncoming> in;
    for (std::int64_t k = 0; k < kStates; ++k) {
      ir::switch_to_block(b, arms[k]);
      ir::emit_binop(b, IrBinOp::Add, IrType::I32, IrOperand::v(a), IrOperand::c(k));
      if (k + 1 < kStates) {
        ir::set_jmp(b, latch);
        in.push_back({IrOperand::c(k + 1), arms[k]});
      } else {
        ir::set_jmp(b, done);
      }
    }
    ir::switch_to_block(b, latch);
    ir::emit_inst(b, inst::Phi{next, IrType::I32, in});
    ir::set_jmp(b, head);
    cur = done;
  }
  ir::switch_to_block(b, cur);
  ir::set_ret(b, IrOperand::v(a));
  return ir::finish_function(std::move(b));
}

// Diamonds whose join re-tests the diamond's condition.
IrFunction diamonds(std::int64_t target) {
  auto b = ir::new_function_builder("diamonds", IrType::I32);
  ValId a = ir::add_param(b, IrType::I32);
  const std::int64_t n = std::max<std::int64_t>(target / 7, 1);
  BlockId cur = 0;
  for (std::int64_t k = 0; k < n; ++k) {
    BlockId y = ir::new_block(b), join = ir::new_block(b), t = ir::new_block(b);
    BlockId next = ir::new_block(b);
    ir::switch_to_block(b, cur);
    ValId c = ir::emit_binop(b, IrBinOp::CmpLt, IrType::I32, IrOperand::v(a), IrOperand::c(k));
    ir::set_br(b, IrOperand::v(c), y, join);
    ir::switch_to_block(b, y);
    ir::set_jmp(b, join);
    ir::switch_to_block(b, join);
    ir::emit_phi(b, IrType::I32, {{IrOperand::c(k), cur}, {IrOperand::c(-k), y}});
    ir::set_br(b, IrOperand::v(c), t, next);
    ir::switch_to_block(b, t);
    ir::emit_call(b, IrType::Void, IrCallConv::Fastcall, "side", {}, {});
    ir::set_jmp(b, next);
    cur = next;
  }
  ir::switch_to_block(b, cur);
  ir::set_ret(b, IrOperand::v(a));
  return ir::finish_function(std::move(b));
}

template <IrFunction (*Make)(std::int64_t)>
void measure(benchmark::State& state) {
  std::size_t insts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    IrFunction f = Make(state.range(0));
    insts = count_insts(f);
    state.ResumeTiming();
    benchmark::DoNotOptimize(jump_thread::run_jump_threading(f));
  }
  bench_ir::report_per_inst(state, insts);
}

BENCHMARK(measure<flag_chain>)
    ->Name("jump_thread_flag_chain")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(measure<state_loops>)
    ->Name("jump_thread_state_loops")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(measure<diamonds>)
    ->Name("jump_thread_diamonds")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench_ir::run_with_ratios(argc, argv); }
