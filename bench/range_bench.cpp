// The value-range analysis on generated functions of 1,000 to 100,000
// instructions: a straight line of arithmetic, a sequence of nested counted
// loops and a deep chain of branches on one value. The counter "s_per_inst"
// is the time per instruction, so growth with size shows directly (goal: at
// 100,000 at most twice the time per instruction at 1,000 of the same
// shape).
#include <benchmark/benchmark.h>

#include "bench_ir.hpp"

#include "cc-core/ir/builder.hpp"
#include "opt/range/range_facts.hpp"

namespace {

using namespace cc_core;

using bench_ir::count_insts;

IrOperand v(ValId x) { return IrOperand::v(x); }
IrOperand c(std::int64_t x) { return IrOperand::c(x); }

// Masks, additions, multiplications and shifts, each reading the last.
IrFunction straight_line(std::int64_t target) {
  auto b = ir::new_function_builder("line", IrType::I32);
  ValId x = ir::add_param(b, IrType::I32);
  for (std::int64_t k = 0; k * 4 < target; ++k) {
    ValId m = ir::emit_binop(b, IrBinOp::And, IrType::I32, v(x), c(1023));
    ValId a = ir::emit_binop(b, IrBinOp::Add, IrType::I32, v(m), c(k % 7));
    ValId p = ir::emit_binop(b, IrBinOp::Mul, IrType::I32, v(a), c(3));
    x = ir::emit_binop(b, IrBinOp::Shr, IrType::I32, v(p), c(1));
  }
  ir::set_ret(b, v(x));
  return ir::finish_function(std::move(b));
}

// Loops of ten inside loops of ten, one nest after the other.
IrFunction counted_loops(std::int64_t target) {
  auto b = ir::new_function_builder("loops", IrType::I32);
  ValId acc = ir::add_param(b, IrType::I32);
  BlockId before = 0;
  for (std::int64_t k = 0; k * 12 < target; ++k) {
    BlockId outer = ir::new_block(b), inner = ir::new_block(b), latch = ir::new_block(b),
            after = ir::new_block(b);
    ir::set_jmp(b, outer);
    ir::switch_to_block(b, outer);
    ValId i = ir::new_value(b, IrType::I32), i1 = ir::new_value(b, IrType::I32);
    ValId s = ir::new_value(b, IrType::I32), s2 = ir::new_value(b, IrType::I32);
    ir::emit_inst(b, inst::Phi{i, IrType::I32, {PhiIncoming{c(0), before}, PhiIncoming{v(i1), latch}}});
    ir::emit_inst(b, inst::Phi{s, IrType::I32, {PhiIncoming{v(acc), before}, PhiIncoming{v(s2), latch}}});
    ir::set_jmp(b, inner);
    ir::switch_to_block(b, inner);
    ValId j = ir::new_value(b, IrType::I32), j1 = ir::new_value(b, IrType::I32);
    ValId t = ir::new_value(b, IrType::I32), t1 = ir::new_value(b, IrType::I32);
    ir::emit_inst(b, inst::Phi{j, IrType::I32, {PhiIncoming{c(0), outer}, PhiIncoming{v(j1), inner}}});
    ir::emit_inst(b, inst::Phi{t, IrType::I32, {PhiIncoming{v(s), outer}, PhiIncoming{v(t1), inner}}});
    ValId prod = ir::emit_binop(b, IrBinOp::Mul, IrType::I32, v(i), v(j));
    ir::emit_inst(b, inst::BinOp{t1, IrBinOp::Add, IrType::I32, v(t), v(prod)});
    ir::emit_inst(b, inst::BinOp{j1, IrBinOp::Add, IrType::I32, v(j), c(1)});
    ValId cj = ir::emit_binop(b, IrBinOp::CmpLt, IrType::I32, v(j1), c(10));
    ir::set_br(b, v(cj), inner, latch);
    ir::switch_to_block(b, latch);
    ir::emit_inst(b, inst::BinOp{s2, IrBinOp::Add, IrType::I32, v(t1), c(1)});
    ir::emit_inst(b, inst::BinOp{i1, IrBinOp::Add, IrType::I32, v(i), c(1)});
    ValId ci = ir::emit_binop(b, IrBinOp::CmpLt, IrType::I32, v(i1), c(10));
    ir::set_br(b, v(ci), outer, after);
    ir::switch_to_block(b, after);
    acc = s2;
    before = after;
  }
  ir::set_ret(b, v(acc));
  return ir::finish_function(std::move(b));
}

// Block k tests the parameter against k and either returns or goes on.
IrFunction if_chain(std::int64_t target) {
  auto b = ir::new_function_builder("chain", IrType::I32);
  ValId x = ir::add_param(b, IrType::I32);
  BlockId out = ir::new_block(b);
  for (std::int64_t k = 0; k * 3 < target; ++k) {
    ValId d = ir::emit_binop(b, IrBinOp::Sub, IrType::I32, v(x), c(k));
    ValId t = ir::emit_binop(b, IrBinOp::CmpGt, IrType::I32, v(d), c(0));
    BlockId next = ir::new_block(b);
    ir::set_br(b, v(t), next, out);
    ir::switch_to_block(b, next);
  }
  ir::set_ret(b, v(x));
  ir::switch_to_block(b, out);
  ir::set_ret(b, c(0));
  return ir::finish_function(std::move(b));
}

template <IrFunction (*Make)(std::int64_t)>
void measure(benchmark::State& state) {
  const IrFunction f = Make(state.range(0));
  const std::size_t insts = count_insts(f);
  for (auto _ : state) {
    range::RangeFacts r = range::analyze_ranges(f, {});
    benchmark::DoNotOptimize(r.value_ranges.size());
  }
  bench_ir::report_per_inst(state, insts);
}

BENCHMARK(measure<straight_line>)->Name("analyze_ranges/line")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(measure<counted_loops>)->Name("analyze_ranges/loops")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(measure<if_chain>)->Name("analyze_ranges/if_chain")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
