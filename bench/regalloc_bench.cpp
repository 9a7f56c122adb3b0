// Memory folding, the fallback allocator and validation on generated machine
// functions of 1,000, 10,000 and 100,000 instructions in four shapes, and
// the main allocator at 500 to 4,000 instructions. Every run reports the
// time per instruction ("time/instr"), so the sizes of one shape read side by
// side: the goal is at most twice the per-instruction time at 100,000
// as at 1,000.
//
// Shapes: straight-line code with many values live at once, nested loops,
// many small blocks, and calls with pushed arguments.
#include <benchmark/benchmark.h>

#include "backend/vmir/vmir_liveness.hpp"
#include "backend/vmir_memfold/memfold.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"

namespace {

using namespace cc_core;
using vmir::InstrKind;
using vmir::RegClass;
using vmir::Size;
using vmir::VmBlock;
using vmir::VmFunction;
using vmir::VmInstr;
using vmir::VmOperand;
using vmir::VReg;

VReg d(std::uint32_t i) {
  return VReg::virt(i, RegClass::Data);
}
VReg a(std::uint32_t i) {
  return VReg::virt(i, RegClass::Addr);
}
VmInstr op(InstrKind k, VmOperand s, VmOperand t) {
  return vmir::make_instr(k, Size::Long, std::move(s), std::move(t));
}

// Straight-line code: a window of 24 values stays live while new ones are
// loaded and old ones summed. Register numbers come round again after 3000,
// as a large function's temporaries do, so the frame stays within reach.
VmFunction straight(std::size_t n) {
  VmFunction f;
  f.blocks.resize(1);
  auto& ins = f.blocks[0].instrs;
  const VReg base = a(1);
  ins.push_back(vmir::make_instr(InstrKind::Lea, std::nullopt, VmOperand::machine(m680x0::ea::AbsLong{0x1000}),
                                 VmOperand::reg(base)));
  std::uint32_t next = 0;
  const VReg sum = d(2);
  ins.push_back(op(InstrKind::Moveq, VmOperand::imm(0), VmOperand::reg(sum)));
  while (ins.size() + 1 < n) {
    const std::uint32_t k = next++;
    const std::uint32_t v = 10 + k % 3000;
    ins.push_back(op(InstrKind::Move, VmOperand::disp(base, static_cast<std::int16_t>((k % 1000) * 4)),
                     VmOperand::reg(d(v))));
    if (k >= 24) ins.push_back(op(InstrKind::Add, VmOperand::reg(d(10 + (k - 24) % 3000)), VmOperand::reg(sum)));
  }
  ins.push_back(op(InstrKind::Move, VmOperand::reg(sum), VmOperand::reg(VReg::phys(vmir::PhysReg::d(0)))));
  return f;
}

// Many small blocks: a chain of four-instruction blocks, each testing a
// value and branching over its neighbour.
VmFunction small_blocks(std::size_t n) {
  VmFunction f;
  const std::size_t blocks = std::max<std::size_t>(1, n / 4);
  f.blocks.resize(blocks);
  for (std::size_t b = 0; b < blocks; ++b) {
    auto& ins = f.blocks[b].instrs;
    const std::uint32_t v = static_cast<std::uint32_t>(10 + b % 3000);
    ins.push_back(op(InstrKind::Move, VmOperand::imm(static_cast<std::int32_t>(b)), VmOperand::reg(d(v))));
    ins.push_back(op(InstrKind::Add, VmOperand::reg(d(v)), VmOperand::reg(d(2))));
    ins.push_back(op(InstrKind::Tst, VmOperand::reg(d(2)), VmOperand::reg(d(2))));
    VmInstr br = vmir::make_instr(InstrKind::Bcc, std::nullopt, std::nullopt, std::nullopt);
    br.cond = m680x0::CondCode::Ne;
    ins.push_back(br);
    if (b + 1 < blocks) f.blocks[b].succs = {b + 1, std::min(blocks - 1, b + 2)};
  }
  return f;
}

// Nested loops: an outer loop of groups, each an inner loop of eight-
// instruction bodies over values carried around both loops.
VmFunction nested_loops(std::size_t n) {
  VmFunction f;
  const std::size_t groups = std::max<std::size_t>(1, n / 40);
  f.blocks.resize(groups * 2 + 1);
  for (std::size_t g = 0; g < groups; ++g) {
    VmBlock& head = f.blocks[2 * g];
    VmBlock& body = f.blocks[2 * g + 1];
    const std::uint32_t base = static_cast<std::uint32_t>(10 + (g % 300) * 8);
    for (std::uint32_t k = 0; k < 8; ++k)
      head.instrs.push_back(op(InstrKind::Move, VmOperand::imm(static_cast<std::int32_t>(k)), VmOperand::reg(d(base + k))));
    for (std::uint32_t k = 0; k < 32; ++k)
      body.instrs.push_back(op(InstrKind::Add, VmOperand::reg(d(base + (k % 8))), VmOperand::reg(d(base + ((k + 1) % 8)))));
    head.succs = {2 * g + 1};
    body.succs = {2 * g + 1, 2 * g + 2};
  }
  f.blocks.back().succs = {0};
  f.blocks.back().instrs.push_back(op(InstrKind::Tst, VmOperand::reg(d(10)), VmOperand::reg(d(10))));
  return f;
}

// Calls with pushed arguments: each call pushes two values, calls, and pops.
VmFunction calls(std::size_t n) {
  VmFunction f;
  f.blocks.resize(1);
  auto& ins = f.blocks[0].instrs;
  const VReg sp = VReg::phys(vmir::PhysReg::a(7));
  std::uint32_t next = 0;
  while (ins.size() + 5 < n) {
    const std::uint32_t x = 10 + next++ % 3000, y = 10 + next++ % 3000;
    ins.push_back(op(InstrKind::Move, VmOperand::imm(static_cast<std::int32_t>(x)), VmOperand::reg(d(x))));
    ins.push_back(op(InstrKind::Move, VmOperand::reg(d(x)), VmOperand::pre_dec(sp)));
    ins.push_back(op(InstrKind::Move, VmOperand::reg(d(x)), VmOperand::reg(d(y))));
    VmInstr call = vmir::make_instr(InstrKind::Jsr, std::nullopt, std::nullopt, std::nullopt);
    call.target = machine::MachineSymbol::global("_f");
    call.clobbers = 0x303;
    ins.push_back(call);
    ins.push_back(op(InstrKind::Add, VmOperand::reg(VReg::phys(vmir::PhysReg::d(0))), VmOperand::reg(d(y))));
  }
  return f;
}

using Gen = VmFunction (*)(std::size_t);
constexpr Gen kShapes[] = {straight, nested_loops, small_blocks, calls};

std::size_t count(const VmFunction& f) {
  std::size_t c = 0;
  for (const auto& b : f.blocks) c += b.instrs.size();
  return c;
}

void per_instruction(benchmark::State& state, std::size_t n) {
  state.counters["time/instr"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

void BM_Fold(benchmark::State& state) {
  const VmFunction f = kShapes[state.range(0)](static_cast<std::size_t>(state.range(1)));
  // Every step runs, the costlier ones too, whatever the size.
  vmir_memfold::FoldOptions options;
  options.level = 2;
  options.symbol_name = [](const std::string& n) { return n; };
  for (auto _ : state) {
    VmFunction g = f;
    vmir_memfold::run_pipeline(g, options);
    benchmark::DoNotOptimize(g);
  }
  per_instruction(state, count(f));
}

void BM_Fallback(benchmark::State& state) {
  const VmFunction f = kShapes[state.range(0)](static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    auto r = vmir_regalloc::allocate_fallback(f, false);
    benchmark::DoNotOptimize(r);
  }
  per_instruction(state, count(f));
}

// Validation of the fallback allocation, with the liveness computed first
// or (`own_liveness`) only where the validation has something to word, as
// the allocation stage runs it on a rewritten function.
void validate_runs(benchmark::State& state, bool own_liveness) {
  const VmFunction f = kShapes[state.range(0)](static_cast<std::size_t>(state.range(1)));
  auto r = vmir_regalloc::allocate_fallback(f, false);
  if (!r.ok()) {
    state.SkipWithError("fallback allocation failed");
    return;
  }
  for (auto _ : state) {
    auto msgs = own_liveness ? vmir_regalloc::validate_allocation(r->function, r->assignment, false)
                             : vmir_regalloc::validate_allocation(r->function, vmir::compute_liveness(r->function),
                                                                  r->assignment);
    if (msgs) state.SkipWithError("validation complained");
    benchmark::DoNotOptimize(msgs);
  }
  per_instruction(state, count(f));
}

void BM_Validate(benchmark::State& state) { validate_runs(state, false); }

void BM_ValidateOwnLiveness(benchmark::State& state) { validate_runs(state, true); }

void BM_MainAllocator(benchmark::State& state) {
  const VmFunction f = kShapes[state.range(0)](static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    auto live = vmir::compute_liveness(f);
    auto r = vmir_regalloc::allocate_function(f, live, vmir_regalloc::kWorkBudget, 0xff, false, false);
    benchmark::DoNotOptimize(r);
  }
  per_instruction(state, count(f));
}

// The spilling driver with no work budget: straight-line code, a window
// of 24 values against 8 data registers, spills and folds one value a
// round (the round-heavy shape), and calls, which colour after a few
// rounds, beside it. A run that did not colour is reported as an error,
// so that one that gave up is not read as a fast one; "slots" counts the
// frame slots the rounds made.
void BM_SpillRounds(benchmark::State& state) {
  const VmFunction f = kShapes[state.range(0)](static_cast<std::size_t>(state.range(1)));
  std::size_t rounds = 0;
  for (auto _ : state) {
    auto r = vmir_regalloc::allocate_with_spills(f, ~std::uint64_t{0}, 0xff, false, false);
    if (!std::holds_alternative<vmir_regalloc::AllocRewritten>(r)) {
      state.SkipWithError("the spilling driver did not colour");
      return;
    }
    rounds = std::get<vmir_regalloc::AllocRewritten>(r).slots.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["slots"] = static_cast<double>(rounds);
  per_instruction(state, count(f));
}

void round_sizes(benchmark::internal::Benchmark* b) {
  for (int shape : {0, 3})
    for (int n : {1000, 10000, 100000}) b->Args({shape, n});
  b->ArgNames({"shape", "instrs"})->Unit(benchmark::kMillisecond)->Iterations(1);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int shape = 0; shape < 4; ++shape)
    for (int n : {1000, 10000, 100000}) b->Args({shape, n});
  b->ArgNames({"shape", "instrs"})->Unit(benchmark::kMillisecond);
}

void main_sizes(benchmark::internal::Benchmark* b) {
  for (int shape = 0; shape < 4; ++shape)
    for (int n : {500, 1000, 2000, 4000}) b->Args({shape, n});
  b->ArgNames({"shape", "instrs"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Fold)->Apply(sizes);
BENCHMARK(BM_Fallback)->Apply(sizes);
BENCHMARK(BM_Validate)->Apply(sizes);
BENCHMARK(BM_ValidateOwnLiveness)->Apply(sizes);
BENCHMARK(BM_MainAllocator)->Apply(main_sizes);
BENCHMARK(BM_SpillRounds)->Apply(round_sizes);

}  // namespace

BENCHMARK_MAIN();
