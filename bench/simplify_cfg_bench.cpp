// The control-flow simplifications on generated functions of 1,000 to
// 100,000 instructions: chains of two-branch range tests (boolean branch
// merging), runs of phi forwarders, wide switches returning constants in
// progression (affine switches), straight-line divide/remainder pairs
// (block coalescing), clamps to symmetric ranges and loops dividing by a
// small divisor (the 16-bit split). The counter "s_per_inst" is the time per instruction, so growth
// with size shows directly (goal: at 100,000 at most three times the time
// per instruction at 1,000); "changed" tells that the pass rewrote.
#include <benchmark/benchmark.h>

#include "bench_ir.hpp"
#include "cc-core/ir/builder.hpp"
#include "opt/simplify_cfg/simplify_cfg.hpp"
#include "opt/switch_affine/switch_affine.hpp"

namespace {

using namespace cc_core;

using bench_ir::count_insts;

// Each link: x < k or x > k + 10 as two branches to a common block.
IrFunction range_chain(std::int64_t target) {
  auto b = ir::new_function_builder("ranges", IrType::I32);
  ValId x = ir::add_param(b, IrType::I32);
  const std::int64_t n = std::max<std::int64_t>(target / 6, 1);
  BlockId cur = 0;
  for (std::int64_t k = 0; k < n; ++k) {
    BlockId second = ir::new_block(b), hit = ir::new_block(b), next = ir::new_block(b);
    ir::switch_to_block(b, cur);
    ValId c = ir::emit_binop(b, IrBinOp::CmpLt, IrType::I32, IrOperand::v(x), IrOperand::c(k));
    ir::set_br(b, IrOperand::v(c), hit, second);
    ir::switch_to_block(b, second);
    ValId d = ir::emit_binop(b, IrBinOp::CmpGt, IrType::I32, IrOperand::v(x), IrOperand::c(k + 10));
    ir::set_br(b, IrOperand::v(d), hit, next);
    ir::switch_to_block(b, hit);
    ir::set_jmp(b, next);
    cur = next;
  }
  ir::switch_to_block(b, cur);
  ir::set_ret(b, IrOperand::v(x));
  return ir::finish_function(std::move(b));
}

// Diamonds whose arms meet in a forwarder holding one phi, which feeds the
// phi of the block after it.
IrFunction forwarders(std::int64_t target) {
  auto b = ir::new_function_builder("forwarders", IrType::I32);
  ValId x = ir::add_param(b, IrType::I32);
  const std::int64_t n = std::max<std::int64_t>(target / 9, 1);
  BlockId cur = 0;
  IrOperand acc = IrOperand::v(x);
  for (std::int64_t k = 0; k < n; ++k) {
    BlockId s2 = ir::new_block(b), l = ir::new_block(b), r = ir::new_block(b);
    BlockId fw = ir::new_block(b), other = ir::new_block(b), join = ir::new_block(b);
    ir::switch_to_block(b, cur);
    ValId c = ir::emit_binop(b, IrBinOp::CmpLt, IrType::I32, acc, IrOperand::c(k));
    ValId c2 = ir::emit_binop(b, IrBinOp::CmpEq, IrType::I32, acc, IrOperand::c(-k));
    ir::set_br(b, IrOperand::v(c2), other, s2);
    ir::switch_to_block(b, s2);
    ir::set_br(b, IrOperand::v(c), l, r);
    ir::switch_to_block(b, l);
    ir::set_jmp(b, fw);
    ir::switch_to_block(b, r);
    ir::set_jmp(b, fw);
    ir::switch_to_block(b, fw);
    ValId p = ir::emit_phi(b, IrType::I32, {{IrOperand::c(k), l}, {IrOperand::c(k + 1), r}});
    ir::set_jmp(b, join);
    ir::switch_to_block(b, other);
    ir::set_jmp(b, join);
    ir::switch_to_block(b, join);
    ValId q = ir::emit_phi(b, IrType::I32, {{IrOperand::v(p), fw}, {IrOperand::c(0), other}});
    acc = IrOperand::v(q);
    cur = join;
  }
  ir::switch_to_block(b, cur);
  ir::set_ret(b, acc);
  return ir::finish_function(std::move(b));
}

// One switch of n dense arms, each returning 3 k + 1.
IrFunction wide_switch(std::int64_t target) {
  auto b = ir::new_function_builder("switch", IrType::I32);
  ValId x = ir::add_param(b, IrType::I32);
  const std::int64_t n = std::max<std::int64_t>(target / 2, 2);
  std::vector<SwitchArm> arms;
  for (std::int64_t k = 0; k < n; ++k) {
    BlockId a = ir::new_block(b);
    ir::switch_to_block(b, a);
    ir::set_ret(b, IrOperand::c(3 * k + 1));
    arms.push_back({k, a});
  }
  BlockId d = ir::new_block(b);
  ir::switch_to_block(b, d);
  ir::set_ret(b, IrOperand::c(-1));
  ir::switch_to_block(b, 0);
  ir::set_switch(b, IrOperand::v(x), arms, d);
  return ir::finish_function(std::move(b));
}

// Straight-line pairs: a quotient, a jump, the remainder of the same
// operands.
IrFunction div_rem_pairs(std::int64_t target) {
  auto b = ir::new_function_builder("pairs", IrType::I32);
  ValId x = ir::add_param(b, IrType::I32);
  ValId y = ir::add_param(b, IrType::I32);
  const std::int64_t n = std::max<std::int64_t>(target / 5, 1);
  BlockId cur = 0;
  IrOperand acc = IrOperand::v(x);
  for (std::int64_t k = 0; k < n; ++k) {
    BlockId next = ir::new_block(b);
    ir::switch_to_block(b, cur);
    ValId q = ir::emit_binop(b, IrBinOp::Div, IrType::I32, acc, IrOperand::v(y));
    ir::set_jmp(b, next);
    ir::switch_to_block(b, next);
    ValId r = ir::emit_binop(b, IrBinOp::Rem, IrType::I32, acc, IrOperand::v(y));
    acc = IrOperand::v(
        ir::emit_binop(b, IrBinOp::Add, IrType::I32, IrOperand::v(q), IrOperand::v(r)));
    BlockId after = ir::new_block(b);
    ir::set_jmp(b, after);
    cur = after;
  }
  ir::switch_to_block(b, cur);
  ir::set_ret(b, acc);
  return ir::finish_function(std::move(b));
}

// One-block loops one after another, each dividing its counter by a
// divisor of range 1..1000 (a remainder plus one, made before the loop)
// for a quotient and a remainder: every loop gets the 16-bit fast path.
IrFunction divisor_loops(std::int64_t target) {
  auto b = ir::new_function_builder("divisors", IrType::U32);
  ValId x = ir::add_param(b, IrType::U32);
  ValId y = ir::add_param(b, IrType::U32);
  const std::int64_t n = std::max<std::int64_t>(target / 10, 1);
  BlockId cur = 0;
  IrOperand acc = IrOperand::v(x);
  for (std::int64_t k = 0; k < n; ++k) {
    BlockId loop = ir::new_block(b), next = ir::new_block(b);
    ir::switch_to_block(b, cur);
    ValId m = ir::emit_binop(b, IrBinOp::Rem, IrType::U32, IrOperand::v(y), IrOperand::c(1000));
    ValId d = ir::emit_binop(b, IrBinOp::Add, IrType::U32, IrOperand::v(m), IrOperand::c(1));
    ir::set_jmp(b, loop);
    ValId count = ir::new_value(b, IrType::U32), sum = ir::new_value(b, IrType::U32);
    ValId sum2 = ir::new_value(b, IrType::U32), count2 = ir::new_value(b, IrType::U32);
    ir::switch_to_block(b, loop);
    ir::emit_inst(b, inst::Phi{count, IrType::U32, {{acc, cur}, {IrOperand::v(count2), loop}}});
    ir::emit_inst(b, inst::Phi{sum, IrType::U32, {{IrOperand::c(0), cur}, {IrOperand::v(sum2), loop}}});
    ValId q = ir::emit_binop(b, IrBinOp::Div, IrType::U32, IrOperand::v(count), IrOperand::v(d));
    ValId r = ir::emit_binop(b, IrBinOp::Rem, IrType::U32, IrOperand::v(count), IrOperand::v(d));
    ir::emit_inst(b, inst::BinOp{sum2, IrBinOp::Add, IrType::U32, IrOperand::v(sum), IrOperand::v(r)});
    ir::emit_inst(b, inst::BinOp{count2, IrBinOp::Sub, IrType::U32, IrOperand::v(q), IrOperand::c(1)});
    ir::set_br(b, IrOperand::v(count2), loop, next);
    acc = IrOperand::v(sum2);
    cur = next;
  }
  ir::switch_to_block(b, cur);
  ir::set_ret(b, acc);
  return ir::finish_function(std::move(b));
}

// Clamps one after another, each `if (x > K) r = K, f = 1; else if (x <
// -K) r = -K, f = 2; else r = x, f = 3;` with K growing, the next taking
// r * 10 + f.
IrFunction clamps(std::int64_t target) {
  auto b = ir::new_function_builder("clamps", IrType::I32);
  IrOperand x = IrOperand::v(ir::add_param(b, IrType::I32));
  const std::int64_t n = std::max<std::int64_t>(target / 10, 1);
  BlockId cur = 0;
  for (std::int64_t k = 0; k < n; ++k) {
    const std::int64_t limit = 100 + k;
    BlockId high = ir::new_block(b), second = ir::new_block(b), join = ir::new_block(b);
    BlockId low = ir::new_block(b), mid = ir::new_block(b);
    ir::switch_to_block(b, cur);
    ValId above = ir::emit_binop(b, IrBinOp::CmpGt, IrType::I32, x, IrOperand::c(limit));
    ir::set_br(b, IrOperand::v(above), high, second);
    ir::switch_to_block(b, high);
    ir::set_jmp(b, join);
    ir::switch_to_block(b, second);
    ValId below = ir::emit_binop(b, IrBinOp::CmpLt, IrType::I32, x, IrOperand::c(-limit));
    ir::set_br(b, IrOperand::v(below), low, mid);
    ir::switch_to_block(b, low);
    ir::set_jmp(b, join);
    ir::switch_to_block(b, mid);
    ir::set_jmp(b, join);
    ir::switch_to_block(b, join);
    ValId f = ir::emit_phi(b, IrType::I32, {{IrOperand::c(1), high}, {IrOperand::c(2), low}, {IrOperand::c(3), mid}});
    ValId r = ir::emit_phi(b, IrType::I32,
                           {{IrOperand::c(limit), high}, {IrOperand::c(-limit), low}, {x, mid}});
    ValId t = ir::emit_binop(b, IrBinOp::Mul, IrType::I32, IrOperand::v(r), IrOperand::c(10));
    x = IrOperand::v(ir::emit_binop(b, IrBinOp::Add, IrType::I32, IrOperand::v(t), IrOperand::v(f)));
    cur = join;
  }
  ir::switch_to_block(b, cur);
  ir::set_ret(b, x);
  return ir::finish_function(std::move(b));
}

template <IrFunction (*Make)(std::int64_t), bool (*Pass)(IrFunction&)>
void measure(benchmark::State& state) {
  std::size_t insts = 0;
  bool changed = false;
  for (auto _ : state) {
    state.PauseTiming();
    IrFunction f = Make(state.range(0));
    insts = count_insts(f);
    state.ResumeTiming();
    changed = Pass(f);
    benchmark::DoNotOptimize(changed);
  }
  bench_ir::report_per_inst(state, insts);
  // 1 when the shape reached the pass's rewrite.
  state.counters["changed"] = changed ? 1 : 0;
}

#define KZ_CFG_BENCH(make, pass, name) \
  BENCHMARK(measure<make, pass>)       \
      ->Name(name)                     \
      ->Arg(1000)                      \
      ->Arg(10000)                     \
      ->Arg(100000)                    \
      ->Unit(benchmark::kMillisecond)

KZ_CFG_BENCH(range_chain, simplify_cfg::merge_boolean_branches, "merge_boolean_branches");
KZ_CFG_BENCH(forwarders, simplify_cfg::collapse_phi_forwarders, "collapse_phi_forwarders");
KZ_CFG_BENCH(wide_switch, switch_affine::run_switch_affine, "switch_affine");
KZ_CFG_BENCH(div_rem_pairs, simplify_cfg::coalesce_div_rem_pairs, "coalesce_div_rem_pairs");
KZ_CFG_BENCH(clamps, simplify_cfg::symmetric_range_clamps, "symmetric_range_clamps");
KZ_CFG_BENCH(divisor_loops, simplify_cfg::split_loop_u32_divmod_u16, "split_loop_u32_divmod_u16");

}  // namespace

int main(int argc, char** argv) { return bench_ir::run_with_ratios(argc, argv); }
