// The global-value memory steps on generated code of 1,000 to 100,000
// instructions: read-only load reuse over loads of one table with stores
// to a few stack slots between them, memory-value folding and invariant
// globals over a function that touches many globals (each stored once,
// some loaded, some with initial contents), the counted-loop step over the
// same module, and global promotion over a deep if-tree bumping a few
// counters. The counter "s_per_inst" is the time per instruction (goal: at
// 100,000 at most three times the time per instruction at 1,000; the load
// reuse stops at its 4096-step budget and is exempt above it).
#include <benchmark/benchmark.h>

#include "bench_ir.hpp"

#include "cc-core/ir/builder.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "opt/global_promote/global_promote.hpp"
#include "opt/invariant_global/invariant_global.hpp"
#include "opt/memfold/memfold.hpp"
#include "opt/readonly_loads/readonly_loads.hpp"

namespace {

using namespace cc_core;

using bench_ir::count_insts;

// Loads of a read-only table through two pointers, stores to four stack
// slots between them, the loaded values summed.
IrModule table_loads(std::int64_t target) {
  IrModule m;
  IrGlobal g;
  g.name = "table";
  g.size = 8;
  g.init = std::vector<std::uint8_t>(8, 1);
  g.read_only = true;
  m.globals.push_back(g);
  auto b = ir::new_function_builder("loads", IrType::I32);
  ValId p = ir::add_param(b, IrType::I32);
  ValId slots[4];
  for (auto& s : slots) s = ir::emit_scalar_slot(b, IrType::I32, 4);
  ValId t = ir::emit_global_addr(b, "table");
  ValId u = ir::emit_gep(b, IrType::I8, IrOperand::v(t), IrOperand::c(4));
  IrOperand sum = IrOperand::v(p);
  for (std::int64_t k = 0; k * 4 < target; ++k) {
    ValId a = ir::emit_plain_load(b, IrType::I32, IrOperand::v(k % 2 ? t : u));
    ir::emit_plain_store(b, IrType::I32, IrOperand::v(a), IrOperand::v(slots[k % 4]));
    sum = IrOperand::v(ir::emit_binop(b, IrBinOp::Add, IrType::I32, sum, IrOperand::v(a)));
  }
  ir::set_ret(b, sum);
  m.functions.push_back(ir::finish_function(std::move(b)));
  return m;
}

// Globals g0, g1, ... each stored once and loaded twice, every fourth
// with initial contents and never stored, in blocks of ten globals
// chained by branches on a parameter.
IrModule many_globals(std::int64_t target) {
  IrModule m;
  auto b = ir::new_function_builder("globals", IrType::I32);
  ValId p = ir::add_param(b, IrType::I32);
  IrOperand sum = IrOperand::v(p);
  const std::int64_t n = std::max<std::int64_t>(target / 6, 1);
  for (std::int64_t k = 0; k < n; ++k) {
    IrGlobal g;
    g.name = "g" + std::to_string(k);
    g.size = 4;
    if (k % 4 == 0) g.init = std::vector<std::uint8_t>{0, 0, 0, static_cast<std::uint8_t>(k)};
    m.globals.push_back(g);
    ValId a = ir::emit_global_addr(b, g.name);
    if (k % 4 != 0) ir::emit_plain_store(b, IrType::I32, IrOperand::v(p), IrOperand::v(a));
    ValId x = ir::emit_plain_load(b, IrType::I32, IrOperand::v(a));
    ValId y = ir::emit_plain_load(b, IrType::I32, IrOperand::v(a));
    sum = IrOperand::v(ir::emit_binop(b, IrBinOp::Add, IrType::I32, sum, IrOperand::v(x)));
    sum = IrOperand::v(ir::emit_binop(b, IrBinOp::Add, IrType::I32, sum, IrOperand::v(y)));
    if (k % 10 == 9) {
      BlockId side = ir::new_block(b), next = ir::new_block(b);
      ir::set_br(b, IrOperand::v(p), side, next);
      ir::switch_to_block(b, side);
      ir::set_jmp(b, next);
      ir::switch_to_block(b, next);
    }
  }
  ir::set_ret(b, sum);
  m.functions.push_back(ir::finish_function(std::move(b)));
  return m;
}

// A binary if-tree of depth log2(size / 20) whose every block bumps three
// counters twice.
IrModule counter_tree(std::int64_t target) {
  IrModule m;
  for (const char* name : {"c0", "c1", "c2"}) {
    IrGlobal g;
    g.name = name;
    g.size = 4;
    m.globals.push_back(g);
  }
  auto b = ir::new_function_builder("tree", IrType::Void);
  ValId p = ir::add_param(b, IrType::I32);
  const std::int64_t leaves = std::max<std::int64_t>(target / 40, 1);
  auto bump = [&] {
    for (int r = 0; r < 2; ++r)
      for (const char* name : {"c0", "c1", "c2"}) {
        ValId a = ir::emit_global_addr(b, name);
        ValId x = ir::emit_plain_load(b, IrType::I32, IrOperand::v(a));
        ValId y = ir::emit_binop(b, IrBinOp::Add, IrType::I32, IrOperand::v(x), IrOperand::c(1));
        ir::emit_plain_store(b, IrType::I32, IrOperand::v(y), IrOperand::v(a));
      }
  };
  // Blocks in breadth-first order: block k branches to 2k+1 and 2k+2.
  const BlockId first = 0;
  std::vector<BlockId> blocks{first};
  for (std::int64_t k = 1; k < 2 * leaves - 1; ++k) blocks.push_back(ir::new_block(b));
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    ir::switch_to_block(b, blocks[k]);
    bump();
    if (2 * k + 2 < blocks.size())
      ir::set_br(b, IrOperand::v(p), blocks[2 * k + 1], blocks[2 * k + 2]);
    else
      ir::set_ret(b, std::nullopt);
  }
  m.functions.push_back(ir::finish_function(std::move(b)));
  return m;
}

template <IrModule (*Make)(std::int64_t), class Pass>
void measure(benchmark::State& state, Pass pass) {
  std::size_t insts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    IrModule m = Make(state.range(0));
    insts = count_insts(m.functions[0]);
    state.ResumeTiming();
    pass(m);
    benchmark::DoNotOptimize(m.functions.data());
  }
  bench_ir::report_per_inst(state, insts);
}

void BM_ReadonlyLoads(benchmark::State& s) {
  measure<table_loads>(s, [](IrModule& m) {
    const GlobalNameSets names = pipeline::collect_global_name_sets(m, 4096);
    OptFlags flags;
    flags.level = 2;
    benchmark::DoNotOptimize(readonly_loads::reuse_readonly_loads(m.functions[0], flags, names, 4096));
  });
}
void BM_FoldMemoryValues(benchmark::State& s) {
  measure<many_globals>(s, [](IrModule& m) { benchmark::DoNotOptimize(memfold::fold_memory_values(m)); });
}
void BM_MemoryValueScev(benchmark::State& s) {
  measure<many_globals>(s, [](IrModule& m) {
    benchmark::DoNotOptimize(memfold::memory_value_scev(m, {}, [](const IrFunction& f) {
      return scev_final_value::find_counted_loops(f);
    }));
  });
}
void BM_InvariantGlobal(benchmark::State& s) {
  measure<many_globals>(s, [](IrModule& m) {
    benchmark::DoNotOptimize(invariant_global::run_invariant_global(m, invariant_global::Mode::Unit, {}));
  });
}
void BM_PromoteGlobals(benchmark::State& s) {
  measure<counter_tree>(s, [](IrModule& m) {
    const GlobalNameSets names = pipeline::collect_global_name_sets(m, 4096);
    benchmark::DoNotOptimize(global_promote::promote_globals(m.functions[0], names.named_globals));
  });
}

#define SIZES Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_ReadonlyLoads)->Name("reuse_readonly_loads")->SIZES;
BENCHMARK(BM_FoldMemoryValues)->Name("fold_memory_values")->SIZES;
BENCHMARK(BM_MemoryValueScev)->Name("memory_value_scev")->SIZES;
BENCHMARK(BM_InvariantGlobal)->Name("run_invariant_global")->SIZES;
BENCHMARK(BM_PromoteGlobals)->Name("promote_globals")->SIZES;

}  // namespace

int main(int argc, char** argv) { return bench_ir::run_with_ratios(argc, argv); }
