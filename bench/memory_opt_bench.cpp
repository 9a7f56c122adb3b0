// The memory optimisations on generated functions of 1,000 to 100,000
// instructions. The counter "s_per_inst" is the time per instruction, and
// the closing table gives it at every size as a multiple of the time at
// 1,000 (goal: at most 3.00 at 100,000; the passes that stop at a
// 4096-step budget are only held to it up to there).
//
// Shapes: stores and loads to a few stack slots at a few offsets, chains
// of geps each taken on the one before, loads and stores of many globals,
// and a deep tree of if-diamonds whose values are computed at the top and
// read at the leaves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_ir.hpp"
#include "cc-core/ir/builder.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "opt/dse/dse.hpp"
#include "opt/sink/sink.hpp"
#include "opt/store_widen/store_widen.hpp"

namespace {

using namespace cc_core;

// ---- Shapes ----

// One block: four slots, byte and word stores at offsets 0 to 15 of each,
// a load every eighth instruction, a call every 64th.
IrFunction few_bases(std::int64_t target) {
  auto b = ir::new_function_builder("few_bases", IrType::I32);
  const ValId p = ir::add_param(b, IrType::I32);
  std::vector<ValId> slots;
  for (int k = 0; k < 4; ++k) slots.push_back(ir::emit_alloca(b, 16, 2));
  for (std::int64_t k = 0; k < target; k += 2) {
    const ValId s = slots[(k / 2) % 4];
    const std::int64_t off = (k / 8) % 16;
    const ValId at = ir::emit_gep(b, IrType::I8, IrOperand::v(s), IrOperand::c(off));
    if (k % 16 == 0)
      ir::emit_plain_load(b, IrType::I8, IrOperand::v(at));
    else if (k % 128 == 2)
      ir::emit_call(b, IrType::Void, IrCallConv::Fastcall, "use", {IrOperand::v(s)});
    else
      ir::emit_plain_store(b, off % 2 ? IrType::U8 : IrType::U16, IrOperand::c(k & 0xFF),
                           IrOperand::v(at));
  }
  for (ValId s : slots)
    ir::emit_call(b, IrType::Void, IrCallConv::Fastcall, "use", {IrOperand::v(s)});
  ir::set_ret(b, IrOperand::v(p));
  return ir::finish_function(std::move(b));
}

// One block: a chain of constant geps from one slot, a store through each
// link and a load every fourth.
IrFunction gep_chains(std::int64_t target) {
  auto b = ir::new_function_builder("gep_chains", IrType::I32);
  const ValId p = ir::add_param(b, IrType::I32);
  const ValId s = ir::emit_alloca(b, 64, 2);
  ValId at = s;
  for (std::int64_t k = 0; k < target; k += 3) {
    if (k % 96 == 0) at = s;
    at = ir::emit_gep(b, IrType::I8, IrOperand::v(at), IrOperand::c(1));
    ir::emit_plain_store(b, IrType::U8, IrOperand::v(p), IrOperand::v(at));
    if (k % 12 == 0) ir::emit_plain_load(b, IrType::U8, IrOperand::v(at));
  }
  ir::emit_call(b, IrType::Void, IrCallConv::Fastcall, "use", {IrOperand::v(s)});
  ir::set_ret(b, IrOperand::v(p));
  return ir::finish_function(std::move(b));
}

// Blocks of 32 globals each loaded, bumped and stored back, every block
// naming its own symbols.
IrFunction many_globals(std::int64_t target) {
  auto b = ir::new_function_builder("many_globals", IrType::I32);
  const ValId p = ir::add_param(b, IrType::I32);
  for (std::int64_t k = 0; k < target; k += 4) {
    if (k % 128 == 0 && k != 0) {
      const BlockId next = ir::new_block(b);
      ir::set_jmp(b, next);
      ir::switch_to_block(b, next);
    }
    const ValId g = ir::emit_global_addr(b, "g" + std::to_string(k / 4));
    const ValId v = ir::emit_plain_load(b, IrType::I32, IrOperand::v(g));
    const ValId w =
        k % 8 ? v : ir::emit_binop(b, IrBinOp::Add, IrType::I32, IrOperand::v(v), IrOperand::c(1));
    ir::emit_plain_store(b, IrType::I32, IrOperand::v(w), IrOperand::v(g));
  }
  ir::set_ret(b, IrOperand::v(p));
  return ir::finish_function(std::move(b));
}

// Nested diamonds: every level computes a few values that only a leaf
// below reads, and loads a slot that a phi of the join reads.
IrFunction if_tree(std::int64_t target) {
  auto b = ir::new_function_builder("if_tree", IrType::I32);
  const ValId p = ir::add_param(b, IrType::I32);
  const ValId slot = ir::emit_alloca(b, 4, 4);
  ir::emit_plain_store(b, IrType::I32, IrOperand::v(p), IrOperand::v(slot));
  const std::int64_t levels = std::max<std::int64_t>(target / 10, 1);
  std::vector<BlockId> joins;
  std::vector<std::pair<ValId, BlockId>> pending;
  for (std::int64_t k = 0; k < levels; ++k) {
    const ValId a = ir::emit_binop(b, IrBinOp::Add, IrType::I32, IrOperand::v(p), IrOperand::c(k));
    const ValId m = ir::emit_binop(b, IrBinOp::Mul, IrType::I32, IrOperand::v(a), IrOperand::c(3));
    const ValId l = ir::emit_plain_load(b, IrType::I32, IrOperand::v(slot));
    const ValId c =
        ir::emit_binop(b, IrBinOp::CmpLt, IrType::I32, IrOperand::v(p), IrOperand::c(k));
    const BlockId leaf = ir::new_block(b), go = ir::new_block(b), join = ir::new_block(b);
    ir::set_br(b, IrOperand::v(c), leaf, go);
    ir::switch_to_block(b, leaf);
    const ValId r = ir::emit_binop(b, IrBinOp::Xor, IrType::I32, IrOperand::v(m), IrOperand::c(5));
    ir::emit_call(b, IrType::Void, IrCallConv::Fastcall, "use", {IrOperand::v(r)});
    ir::set_jmp(b, join);
    joins.push_back(join);
    pending.emplace_back(l, leaf);
    ir::switch_to_block(b, go);
  }
  ir::set_jmp(b, joins.back());
  // The joins unwind innermost first; each one's phi takes the level's
  // load from its leaf.
  for (std::size_t k = joins.size(); k-- > 0;) {
    ir::switch_to_block(b, joins[k]);
    const BlockId from_inner = k + 1 < joins.size() ? joins[k + 1] : joins[k] - 1;
    const ValId v = ir::emit_phi(b, IrType::I32,
                                 {PhiIncoming{IrOperand::v(pending[k].first), pending[k].second},
                                  PhiIncoming{IrOperand::c(0), from_inner}});
    if (k == 0)
      ir::set_ret(b, IrOperand::v(v));
    else
      ir::set_jmp(b, joins[k - 1]);
  }
  return ir::finish_function(std::move(b));
}

// ---- Dead stores, store widening, sinking ----

OptFlags widen_flags() {
  OptFlags o;
  o.level = 2;
  o.strength_reduce = 1;
  o.licm = 1;
  return o;
}

void BM_DseFewBases(benchmark::State& s) {
  bench_ir::measure_pass<few_bases>(s, [](IrFunction& f) { return dse::eliminate_dead_stores(f); });
}
void BM_DseGepChains(benchmark::State& s) {
  bench_ir::measure_pass<gep_chains>(s,
                                     [](IrFunction& f) { return dse::eliminate_dead_stores(f); });
}
void BM_DeadAllocaFewBases(benchmark::State& s) {
  bench_ir::measure_pass<few_bases>(
      s, [](IrFunction& f) { return dse::remove_dead_alloca_stores(f); });
}
void BM_DeadAllocaGepChains(benchmark::State& s) {
  bench_ir::measure_pass<gep_chains>(
      s, [](IrFunction& f) { return dse::remove_dead_alloca_stores(f); });
}
void BM_DeadSelfGlobals(benchmark::State& s) {
  bench_ir::measure_pass<many_globals>(s, [](IrFunction& f) {
    HashMap<std::string, bool> defined;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (const auto* g = inst_as<inst::GlobalAddr>(i)) defined[g->name] = true;
    return dse::remove_dead_self_stores(f, {}, defined);
  });
}
void BM_WidenFewBases(benchmark::State& s) {
  bench_ir::measure_pass<few_bases>(
      s, [](IrFunction& f) { return store_widen::widen_stores(f, widen_flags(), {}); });
}
void BM_WidenGepChains(benchmark::State& s) {
  bench_ir::measure_pass<gep_chains>(
      s, [](IrFunction& f) { return store_widen::widen_stores(f, widen_flags(), {}); });
}
void BM_SinkIfTree(benchmark::State& s) {
  bench_ir::measure_pass<if_tree>(s, [](IrFunction& f) { return sink::run_sink_fresh(f); });
}
void BM_SinkGlobals(benchmark::State& s) {
  bench_ir::measure_pass<many_globals>(s, [](IrFunction& f) { return sink::run_sink_fresh(f); });
}
void BM_SinkPhiEdges(benchmark::State& s) {
  bench_ir::measure_pass<if_tree>(s, [](IrFunction& f) {
    return sink::sink_into_uses(f, 4096, GlobalNameSets{}, sink::SinkMode::Loads);
  });
}
void BM_SinkColdGeps(benchmark::State& s) {
  bench_ir::measure_pass<if_tree>(s, [](IrFunction& f) { return sink::sink_cold_geps(f); });
}

#define MEMORY_BENCH(fn, name) \
  BENCHMARK(fn)->Name(name)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)

MEMORY_BENCH(BM_DseFewBases, "dse_few_bases");
MEMORY_BENCH(BM_DseGepChains, "dse_gep_chains");
MEMORY_BENCH(BM_DeadAllocaFewBases, "dead_alloca_few_bases");
MEMORY_BENCH(BM_DeadAllocaGepChains, "dead_alloca_gep_chains");
MEMORY_BENCH(BM_DeadSelfGlobals, "dead_self_globals");
MEMORY_BENCH(BM_WidenFewBases, "widen_few_bases");
MEMORY_BENCH(BM_WidenGepChains, "widen_gep_chains");
MEMORY_BENCH(BM_SinkIfTree, "sink_if_tree");
MEMORY_BENCH(BM_SinkGlobals, "sink_globals");
MEMORY_BENCH(BM_SinkPhiEdges, "sink_phi_edges");
MEMORY_BENCH(BM_SinkColdGeps, "sink_cold_geps");

// ---- Global values (readonly loads, memory folding, invariant and
// promoted globals) ----

}  // namespace

int main(int argc, char** argv) {
  return bench_ir::run_with_ratios(argc, argv);
}
