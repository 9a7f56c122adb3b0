// The combiner, value numbering, the value-range analysis and the loop
// passes (invariant code motion, guarded rotation, counted loops, exit
// values, loop deletion, load hoisting) on generated functions of 1,000 to
// 100,000 instructions, all sizes in one run. The
// counter "s_per_inst" is the time per instruction, so growth with size
// shows directly; the goal for each pass is at most twice the time per
// instruction at 1,000 when the function is 100 times larger, shape by
// shape.
//
// Shapes: a straight line of arithmetic, loads and stores to many distinct
// stack slots, nested counted loops, a deep chain of branches on one value,
// a wide switch whose arms meet in one phi, thousands of small diamonds,
// diamonds whose arms reach their join through chains of forwarders,
// chains of equality tests that can each become a switch, one after the
// other with a diamond between two chains, one long chain that cannot, a
// long 16-bit web for the narrowing steps and rounds of byte copies for
// the copy merging, loops of ten read only after them (also with the
// reads already replaced, so that each loop is dead), and many small
// top-tested loops, nests sixteen deep and one loop with a huge body for
// the invariant passes and the strength-reduction sequence. Block renumbering runs on the straight line cut into
// blocks and on the forwarder, loop and switch shapes, each with its blocks
// reversed behind the entry, so that every id changes. The late loop
// rewrites run on many copy loops of two words a step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <type_traits>

#include "bench_ir.hpp"

#include "cc-core/ir/builder.hpp"
#include "cc-core/fold.hpp"
#include "cc-core/gvn.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "cc-core/sccp.hpp"
#include "opt/combine/combine.hpp"
#include "opt/ivopts/ivopts.hpp"
#include "opt/licm/licm.hpp"
#include "opt/load_hoist/load_hoist.hpp"
#include "opt/loop_del/loop_del.hpp"
#include "opt/range/range_facts.hpp"
#include "opt/scev_final_value/counted_loops.hpp"
#include "opt/unroll/unroll.hpp"
#include "opt/unswitch/unswitch.hpp"

namespace {

using namespace cc_core;

using bench_ir::count_insts;

IrOperand v(ValId x) { return IrOperand::v(x); }
IrOperand c(std::int64_t x) { return IrOperand::c(x); }

// One step of the straight line: a mask, an addition, a multiplication and
// a shift, each reading the last.
template <class Builder>
ValId line_step(Builder& b, ValId x, std::int64_t k) {
  ValId m = ir::emit_binop(b, IrBinOp::And, IrType::I32, v(x), c(1023));
  ValId a = ir::emit_binop(b, IrBinOp::Add, IrType::I32, v(m), c(k % 7));
  ValId p = ir::emit_binop(b, IrBinOp::Mul, IrType::I32, v(a), c(3));
  return ir::emit_binop(b, IrBinOp::Shr, IrType::I32, v(p), c(1));
}

// Masks, additions, multiplications and shifts, each reading the last.
IrFunction straight_line(std::int64_t target) {
  auto b = ir::new_function_builder("line", IrType::I32);
  ValId x = ir::add_param(b, IrType::I32);
  for (std::int64_t k = 0; k * 4 < target; ++k) {
    x = line_step(b, x, k);
  }
  ir::set_ret(b, v(x));
  return ir::finish_function(std::move(b));
}

// The straight line cut into blocks of one step each, every block jumping
// to the next.
IrFunction jump_line(std::int64_t target) {
  auto b = ir::new_function_builder("jumps", IrType::I32);
  ValId x = ir::add_param(b, IrType::I32);
  for (std::int64_t k = 0; k * 5 < target; ++k) {
    x = line_step(b, x, k);
    BlockId next = ir::new_block(b);
    ir::set_jmp(b, next);
    ir::switch_to_block(b, next);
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

// One loop of ten after the other, each testing its counter phi and
// adding to an accumulator that the next loop starts from: counted loops
// whose values are read only after them.
IrFunction exit_loops(std::int64_t target) {
  auto b = ir::new_function_builder("exit_loops", IrType::I32);
  ValId acc = ir::add_param(b, IrType::I32);
  BlockId before = 0;
  for (std::int64_t k = 0; k * 7 < target; ++k) {
    BlockId head = ir::new_block(b), body = ir::new_block(b), after = ir::new_block(b);
    ir::set_jmp(b, head);
    ir::switch_to_block(b, head);
    ValId i = ir::new_value(b, IrType::I32), i1 = ir::new_value(b, IrType::I32);
    ValId s = ir::new_value(b, IrType::I32), s1 = ir::new_value(b, IrType::I32);
    ir::emit_inst(b, inst::Phi{i, IrType::I32, {PhiIncoming{c(0), before}, PhiIncoming{v(i1), body}}});
    ir::emit_inst(b, inst::Phi{s, IrType::I32, {PhiIncoming{v(acc), before}, PhiIncoming{v(s1), body}}});
    ValId ci = ir::emit_binop(b, IrBinOp::CmpLt, IrType::I32, v(i), c(10));
    ir::set_br(b, v(ci), body, after);
    ir::switch_to_block(b, body);
    ir::emit_inst(b, inst::BinOp{s1, IrBinOp::Add, IrType::I32, v(s), c(3)});
    ir::emit_inst(b, inst::BinOp{i1, IrBinOp::Add, IrType::I32, v(i), c(1)});
    ir::set_jmp(b, head);
    ir::switch_to_block(b, after);
    acc = ir::emit_binop(b, IrBinOp::Add, IrType::I32, v(s), v(i));
    before = after;
  }
  ir::set_ret(b, v(acc));
  return ir::finish_function(std::move(b));
}

// The same with the reads after each loop already replaced: every loop is
// dead.
IrFunction dead_exit_loops(std::int64_t target) {
  IrFunction f = exit_loops(target);
  scev_final_value::run_scev_final_value(f);
  return f;
}

// One top-tested loop: the header steps a counter towards n, the body adds
// an element times an invariant product and a value read through an
// invariant pointer. Returns the block after the loop, current.
BlockId top_tested_loop(FunctionBuilder& b, BlockId before, ValId p, ValId n, ValId k,
                        ValId& acc) {
  BlockId head = ir::new_block(b), body = ir::new_block(b), after = ir::new_block(b);
  ir::set_jmp(b, head);
  ir::switch_to_block(b, head);
  ValId i = ir::new_value(b, IrType::I32), i1 = ir::new_value(b, IrType::I32);
  ValId s = ir::new_value(b, IrType::I32), s1 = ir::new_value(b, IrType::I32);
  ir::emit_inst(b, inst::Phi{i, IrType::I32, {PhiIncoming{c(0), before}, PhiIncoming{v(i1), body}}});
  ir::emit_inst(b, inst::Phi{s, IrType::I32, {PhiIncoming{v(acc), before}, PhiIncoming{v(s1), body}}});
  ValId ci = ir::emit_binop(b, IrBinOp::CmpLt, IrType::I32, v(i), v(n));
  ir::set_br(b, v(ci), body, after);
  ir::switch_to_block(b, body);
  ValId q = ir::emit_plain_load(b, IrType::I32, v(p));
  ValId kk = ir::emit_binop(b, IrBinOp::Mul, IrType::I32, v(k), c(3));
  ValId at = ir::emit_gep(b, IrType::I32, v(p), v(i));
  ValId e = ir::emit_plain_load(b, IrType::I32, v(at));
  ValId m = ir::emit_binop(b, IrBinOp::Mul, IrType::I32, v(e), v(kk));
  ValId a = ir::emit_binop(b, IrBinOp::Add, IrType::I32, v(s), v(m));
  ir::emit_inst(b, inst::BinOp{s1, IrBinOp::Add, IrType::I32, v(a), v(q)});
  ir::emit_inst(b, inst::BinOp{i1, IrBinOp::Add, IrType::I32, v(i), c(1)});
  ir::set_jmp(b, head);
  ir::switch_to_block(b, after);
  acc = s;
  return after;
}

// Many small top-tested loops one after the other.
IrFunction small_loops(std::int64_t target) {
  auto b = ir::new_function_builder("small_loops", IrType::I32);
  ValId p = ir::add_param(b, IrType::Ptr), n = ir::add_param(b, IrType::I32);
  ValId k = ir::add_param(b, IrType::I32);
  ValId acc = k;
  BlockId before = 0;
  for (std::int64_t x = 0; x * 13 < target; ++x) before = top_tested_loop(b, before, p, n, k, acc);
  ir::set_ret(b, v(acc));
  return ir::finish_function(std::move(b));
}

// Copy loops one after the other: a counter from 0 below 16 and two
// pointers advanced by 4 past two 16-bit words copied a step.
IrFunction copy_loops(std::int64_t target) {
  auto b = ir::new_function_builder("copy_loops", IrType::I32);
  ValId src = ir::add_param(b, IrType::Ptr), dst = ir::add_param(b, IrType::Ptr);
  BlockId before = 0;
  for (std::int64_t x = 0; x * 14 < target; ++x) {
    BlockId head = ir::new_block(b), body = ir::new_block(b), after = ir::new_block(b);
    ir::set_jmp(b, head);
    ir::switch_to_block(b, head);
    ValId i = ir::new_value(b, IrType::I32), i1 = ir::new_value(b, IrType::I32);
    ValId s = ir::new_value(b, IrType::Ptr), s1 = ir::new_value(b, IrType::Ptr);
    ValId d = ir::new_value(b, IrType::Ptr), d1 = ir::new_value(b, IrType::Ptr);
    ir::emit_inst(b, inst::Phi{i, IrType::I32, {PhiIncoming{c(0), before}, PhiIncoming{v(i1), body}}});
    ir::emit_inst(b, inst::Phi{s, IrType::Ptr, {PhiIncoming{v(src), before}, PhiIncoming{v(s1), body}}});
    ir::emit_inst(b, inst::Phi{d, IrType::Ptr, {PhiIncoming{v(dst), before}, PhiIncoming{v(d1), body}}});
    ValId ci = ir::emit_binop(b, IrBinOp::CmpLt, IrType::I32, v(i), c(16));
    ir::set_br(b, v(ci), body, after);
    ir::switch_to_block(b, body);
    ValId w0 = ir::emit_plain_load(b, IrType::I16, v(s));
    ir::emit_plain_store(b, IrType::I16, v(w0), v(d));
    ValId s2 = ir::emit_binop(b, IrBinOp::Add, IrType::Ptr, v(s), c(2));
    ValId w1 = ir::emit_plain_load(b, IrType::I16, v(s2));
    ValId d2 = ir::emit_binop(b, IrBinOp::Add, IrType::Ptr, v(d), c(2));
    ir::emit_plain_store(b, IrType::I16, v(w1), v(d2));
    ir::emit_inst(b, inst::BinOp{s1, IrBinOp::Add, IrType::Ptr, v(s), c(4)});
    ir::emit_inst(b, inst::BinOp{d1, IrBinOp::Add, IrType::Ptr, v(d), c(4)});
    ir::emit_inst(b, inst::BinOp{i1, IrBinOp::Add, IrType::I32, v(i), c(1)});
    ir::set_jmp(b, head);
    ir::switch_to_block(b, after);
    before = after;
  }
  ir::set_ret(b, c(0));
  return ir::finish_function(std::move(b));
}

// Many small top-tested loops one after the other, each adding or
// subtracting as the flag parameter says: one invariant branch a loop.
// Each loop's sum is stored after it.
IrFunction flag_loops(std::int64_t target) {
  auto b = ir::new_function_builder("flag_loops", IrType::I32);
  ValId p = ir::add_param(b, IrType::Ptr), n = ir::add_param(b, IrType::I32);
  ValId flag = ir::add_param(b, IrType::I32);
  const ValId acc = n, at0 = p;
  BlockId before = 0;
  for (std::int64_t x = 0; x * 11 < target; ++x) {
    BlockId head = ir::new_block(b), body = ir::new_block(b), plus = ir::new_block(b),
            minus = ir::new_block(b), latch = ir::new_block(b), after = ir::new_block(b);
    ir::set_jmp(b, head);
    ir::switch_to_block(b, head);
    ValId i = ir::new_value(b, IrType::I32), i1 = ir::new_value(b, IrType::I32);
    ValId s = ir::new_value(b, IrType::I32), s1 = ir::new_value(b, IrType::I32);
    ir::emit_inst(b, inst::Phi{i, IrType::I32, {PhiIncoming{c(0), before}, PhiIncoming{v(i1), latch}}});
    ir::emit_inst(b, inst::Phi{s, IrType::I32, {PhiIncoming{v(acc), before}, PhiIncoming{v(s1), latch}}});
    ValId ci = ir::emit_binop(b, IrBinOp::CmpLt, IrType::I32, v(i), v(n));
    ir::set_br(b, v(ci), body, after);
    ir::switch_to_block(b, body);
    ValId at = ir::emit_gep(b, IrType::I32, v(p), v(i));
    ValId e = ir::emit_plain_load(b, IrType::I32, v(at));
    ir::set_br(b, v(flag), plus, minus);
    ir::switch_to_block(b, plus);
    ValId a = ir::emit_binop(b, IrBinOp::Add, IrType::I32, v(s), v(e));
    ir::set_jmp(b, latch);
    ir::switch_to_block(b, minus);
    ValId m = ir::emit_binop(b, IrBinOp::Sub, IrType::I32, v(s), v(e));
    ir::set_jmp(b, latch);
    ir::switch_to_block(b, latch);
    ir::emit_inst(b, inst::Phi{s1, IrType::I32, {PhiIncoming{v(a), plus}, PhiIncoming{v(m), minus}}});
    ir::emit_inst(b, inst::BinOp{i1, IrBinOp::Add, IrType::I32, v(i), c(1)});
    ir::set_jmp(b, head);
    ir::switch_to_block(b, after);
    // The sum leaves through memory, so the next loop does not read it.
    ir::emit_plain_store(b, IrType::I32, v(s), v(at0));
    before = after;
  }
  ir::set_ret(b, v(acc));
  return ir::finish_function(std::move(b));
}

// Nests of sixteen counted loops, each level adding an invariant product.
IrFunction deep_nests(std::int64_t target) {
  auto b = ir::new_function_builder("nests", IrType::I32);
  ValId p = ir::add_param(b, IrType::Ptr), k = ir::add_param(b, IrType::I32);
  ValId acc = k;
  BlockId before = 0;
  constexpr int kDepth = 16;
  for (std::int64_t x = 0; x * 8 * kDepth < target; ++x) {
    std::vector<BlockId> heads, latches, afters;
    std::vector<ValId> is, i1s;
    for (int d = 0; d < kDepth; ++d) {
      BlockId h = ir::new_block(b);
      ir::set_jmp(b, h);
      ir::switch_to_block(b, h);
      ValId i = ir::new_value(b, IrType::I32), i1 = ir::new_value(b, IrType::I32);
      ir::emit_inst(b, inst::Phi{i, IrType::I32, {PhiIncoming{c(0), before}}});
      heads.push_back(h);
      is.push_back(i);
      i1s.push_back(i1);
      before = h;
    }
    ValId q = ir::emit_plain_load(b, IrType::I32, v(p));
    ValId m = ir::emit_binop(b, IrBinOp::Mul, IrType::I32, v(k), v(q));
    ValId a = ir::emit_binop(b, IrBinOp::Add, IrType::I32, v(acc), v(m));
    ir::emit_plain_store(b, IrType::I32, v(a), v(p));
    for (int d = kDepth - 1; d >= 0; --d) {
      BlockId latch = ir::new_block(b), after = ir::new_block(b);
      ir::set_jmp(b, latch);
      ir::switch_to_block(b, latch);
      ir::emit_inst(b, inst::BinOp{i1s[d], IrBinOp::Add, IrType::I32, v(is[d]), c(1)});
      ValId t = ir::emit_binop(b, IrBinOp::CmpLt, IrType::I32, v(i1s[d]), c(4));
      ir::set_br(b, v(t), heads[d], after);
      ir::switch_to_block(b, after);
      auto& phi = std::get<inst::Phi>(b.blocks[heads[d]].insts[0]);
      phi.args.push_back(PhiIncoming{v(i1s[d]), latch});
      before = after;
    }
    acc = a;
  }
  ir::set_ret(b, v(acc));
  return ir::finish_function(std::move(b));
}

// One loop whose body is a long straight line, half of it invariant.
IrFunction huge_body(std::int64_t target) {
  auto b = ir::new_function_builder("huge_body", IrType::I32);
  ValId p = ir::add_param(b, IrType::Ptr), k = ir::add_param(b, IrType::I32);
  BlockId head = ir::new_block(b), after = ir::new_block(b);
  ir::set_jmp(b, head);
  ir::switch_to_block(b, head);
  ValId i = ir::new_value(b, IrType::I32), i1 = ir::new_value(b, IrType::I32);
  ir::emit_inst(b, inst::Phi{i, IrType::I32, {PhiIncoming{c(0), 0}, PhiIncoming{v(i1), head}}});
  ValId x = i, inv = k;
  for (std::int64_t n = 0; n * 4 < target; ++n) {
    inv = line_step(b, inv, n);
    x = ir::emit_binop(b, IrBinOp::Add, IrType::I32, v(x), v(inv));
    if (n % 64 == 0) {
      ValId at = ir::emit_gep(b, IrType::I32, v(p), c(n % 16));
      ir::emit_plain_store(b, IrType::I32, v(x), v(at));
    }
  }
  ir::emit_inst(b, inst::BinOp{i1, IrBinOp::Add, IrType::I32, v(i), c(1)});
  ValId t = ir::emit_binop(b, IrBinOp::CmpLt, IrType::I32, v(i1), c(100));
  ir::set_br(b, v(t), head, after);
  ir::switch_to_block(b, after);
  ir::set_ret(b, v(x));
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

// Stores to and loads from 64 distinct slots, each value read back from
// another slot than the one just written.
IrFunction slot_traffic(std::int64_t target) {
  auto b = ir::new_function_builder("slots", IrType::I32);
  ValId x = ir::add_param(b, IrType::I32);
  std::vector<ValId> slots;
  for (int k = 0; k < 64; ++k) slots.push_back(ir::emit_scalar_slot(b, IrType::I32, 4));
  for (std::int64_t k = 0; k * 4 < target; ++k) {
    ValId a = ir::emit_binop(b, IrBinOp::Add, IrType::I32, v(x), c(k % 5));
    ir::emit_plain_store(b, IrType::I32, v(a), v(slots[static_cast<std::size_t>(k % 64)]));
    ValId l = ir::emit_plain_load(b, IrType::I32, v(slots[static_cast<std::size_t>((k * 7 + 3) % 64)]));
    x = ir::emit_binop(b, IrBinOp::Xor, IrType::I32, v(l), v(a));
  }
  ir::set_ret(b, v(x));
  return ir::finish_function(std::move(b));
}

// One switch on the parameter; arm k adds k and multiplies by one, and all
// arms meet in one phi.
IrFunction wide_switch(std::int64_t target) {
  auto b = ir::new_function_builder("switch", IrType::I32);
  ValId x = ir::add_param(b, IrType::I32);
  BlockId join = ir::new_block(b), dflt = ir::new_block(b);
  std::vector<SwitchArm> arms;
  std::vector<PhiIncoming> in;
  const BlockId entry = 0;
  for (std::int64_t k = 0; k * 4 < target; ++k) {
    BlockId arm = ir::new_block(b);
    arms.push_back(SwitchArm{k * 3, arm});
    ir::switch_to_block(b, arm);
    ValId a = ir::emit_binop(b, IrBinOp::Add, IrType::I32, v(x), c(k));
    ValId m = ir::emit_binop(b, IrBinOp::Mul, IrType::I32, v(a), c(1));
    in.push_back(PhiIncoming{v(m), arm});
    ir::set_jmp(b, join);
  }
  ir::switch_to_block(b, entry);
  ir::set_switch(b, v(x), std::move(arms), dflt);
  ir::switch_to_block(b, dflt);
  in.push_back(PhiIncoming{c(0), dflt});
  ir::set_jmp(b, join);
  ir::switch_to_block(b, join);
  ValId r = ir::emit_phi(b, IrType::I32, std::move(in));
  ir::set_ret(b, v(r));
  return ir::finish_function(std::move(b));
}

// Diamonds one after the other, each choosing between x + 1 and x - 1.
IrFunction diamonds(std::int64_t target) {
  auto b = ir::new_function_builder("diamonds", IrType::I32);
  ValId x = ir::add_param(b, IrType::I32);
  for (std::int64_t k = 0; k * 8 < target; ++k) {
    BlockId l = ir::new_block(b), r = ir::new_block(b), j = ir::new_block(b);
    ValId t = ir::emit_binop(b, IrBinOp::CmpLt, IrType::I32, v(x), c(k));
    ir::set_br(b, v(t), l, r);
    ir::switch_to_block(b, l);
    ValId a = ir::emit_binop(b, IrBinOp::Add, IrType::I32, v(x), c(1));
    ir::set_jmp(b, j);
    ir::switch_to_block(b, r);
    ValId s = ir::emit_binop(b, IrBinOp::Sub, IrType::I32, v(x), c(1));
    ir::set_jmp(b, j);
    ir::switch_to_block(b, j);
    x = ir::emit_phi(b, IrType::I32, {PhiIncoming{v(a), l}, PhiIncoming{v(s), r}});
  }
  ir::set_ret(b, v(x));
  return ir::finish_function(std::move(b));
}

// Diamonds one after the other whose arms reach the join through three
// forwarders on one side and directly on the other.
IrFunction forwarder_chains(std::int64_t target) {
  auto b = ir::new_function_builder("forwarders", IrType::I32);
  ValId x = ir::add_param(b, IrType::I32);
  for (std::int64_t k = 0; k * 11 < target; ++k) {
    BlockId l = ir::new_block(b), f1 = ir::new_block(b), f2 = ir::new_block(b), f3 = ir::new_block(b),
            r = ir::new_block(b), j = ir::new_block(b);
    ValId t = ir::emit_binop(b, IrBinOp::CmpLt, IrType::I32, v(x), c(k));
    ir::set_br(b, v(t), l, r);
    ir::switch_to_block(b, l);
    ValId a = ir::emit_binop(b, IrBinOp::Add, IrType::I32, v(x), c(1));
    ir::set_jmp(b, f1);
    ir::switch_to_block(b, f1);
    ir::set_jmp(b, f2);
    ir::switch_to_block(b, f2);
    ir::set_jmp(b, f3);
    ir::switch_to_block(b, f3);
    ir::set_jmp(b, j);
    ir::switch_to_block(b, r);
    ValId s = ir::emit_binop(b, IrBinOp::Sub, IrType::I32, v(x), c(k % 3));
    ir::set_jmp(b, j);
    ir::switch_to_block(b, j);
    x = ir::emit_phi(b, IrType::I32, {PhiIncoming{v(a), f3}, PhiIncoming{v(s), r}});
  }
  ir::set_ret(b, v(x));
  return ir::finish_function(std::move(b));
}

// The shape with every block but the entry in reverse order: no id equals
// its position any more.
template <IrFunction (*Make)(std::int64_t)>
IrFunction reversed(std::int64_t target) {
  IrFunction f = Make(target);
  std::reverse(f.blocks.begin() + 1, f.blocks.end());
  return f;
}

// Unit k: sixteen blocks testing the parameter for equality with 16k to
// 16k + 15 in a scrambled order, each arm storing its number and going on
// to a diamond on the running value, whose join heads the next unit's
// chain.
IrFunction compare_chains(std::int64_t target) {
  auto b = ir::new_function_builder("chains", IrType::I32);
  ValId x = ir::add_param(b, IrType::I32);
  ValId y = x;
  ValId slot = ir::emit_scalar_slot(b, IrType::I32, 4);
  for (std::int64_t k = 0; k * 72 < target; ++k) {
    const BlockId diamond = ir::new_block(b);
    for (std::int64_t i = 0; i < 16; ++i) {
      ValId t = ir::emit_binop(b, IrBinOp::CmpEq, IrType::I32, v(x), c(k * 16 + (i * 7) % 16));
      BlockId arm = ir::new_block(b);
      BlockId next = i == 15 ? diamond : ir::new_block(b);
      ir::set_br(b, v(t), arm, next);
      ir::switch_to_block(b, arm);
      ir::emit_plain_store(b, IrType::I32, c(i), v(slot));
      ir::set_jmp(b, diamond);
      ir::switch_to_block(b, next);
    }
    BlockId l = ir::new_block(b), r = ir::new_block(b), j = ir::new_block(b);
    ValId t = ir::emit_binop(b, IrBinOp::CmpLt, IrType::I32, v(y), c(k));
    ir::set_br(b, v(t), l, r);
    ir::switch_to_block(b, l);
    ValId a = ir::emit_binop(b, IrBinOp::Add, IrType::I32, v(y), c(1));
    ir::set_jmp(b, j);
    ir::switch_to_block(b, r);
    ValId s = ir::emit_binop(b, IrBinOp::Sub, IrType::I32, v(y), c(1));
    ir::set_jmp(b, j);
    ir::switch_to_block(b, j);
    y = ir::emit_phi(b, IrType::I32, {PhiIncoming{v(a), l}, PhiIncoming{v(s), r}});
  }
  ValId last = ir::emit_plain_load(b, IrType::I32, v(slot));
  ValId sum = ir::emit_binop(b, IrBinOp::Add, IrType::I32, v(last), v(y));
  ir::set_ret(b, v(sum));
  return ir::finish_function(std::move(b));
}

// One chain of equality tests of the parameter against far-apart
// constants in no order, too sparse to become a switch from any of its
// blocks: every block heads a chain of all the tests after it.
IrFunction long_chain(std::int64_t target) {
  auto b = ir::new_function_builder("long_chain", IrType::I32);
  ValId x = ir::add_param(b, IrType::I32);
  BlockId out = ir::new_block(b);
  for (std::int64_t k = 0; k * 4 < target; ++k) {
    ValId t = ir::emit_binop(b, IrBinOp::CmpEq, IrType::I32, v(x), c((k * 7919) % 1000003 * 1000));
    BlockId arm = ir::new_block(b), next = ir::new_block(b);
    ir::set_br(b, v(t), arm, next);
    ir::switch_to_block(b, arm);
    ir::set_ret(b, c(k));
    ir::switch_to_block(b, next);
  }
  ir::set_jmp(b, out);
  ir::switch_to_block(b, out);
  ir::set_ret(b, c(-1));
  return ir::finish_function(std::move(b));
}

// Sixteen-bit words and bytes read through one pointer, summed, mixed and
// shifted in 32 bits into one running value whose low half alone is ever
// stored (through another pointer): one web from the first read to the
// last store, every member of which can run in 16 bits.
IrFunction narrow_web(std::int64_t target) {
  auto b = ir::new_function_builder("web", IrType::Void);
  ValId p = ir::add_param(b, IrType::Ptr);
  ValId q = ir::add_param(b, IrType::Ptr);
  ValId h = ir::add_param(b, IrType::I16);
  IrOperand acc = ir::emit_cast(b, IrCastKind::Sext, IrType::I16, IrType::I32, v(h));
  for (std::int64_t k = 0; k * 11 < target; ++k) {
    ValId w = ir::emit_gep(b, IrType::I16, v(p), c((k % 64) * 2));
    ValId l = ir::emit_plain_load(b, IrType::I16, v(w));
    IrOperand e = ir::emit_cast(b, IrCastKind::Sext, IrType::I16, IrType::I32, v(l));
    ValId a = ir::emit_binop(b, IrBinOp::Add, IrType::I32, acc, e);
    ValId x = ir::emit_binop(b, IrBinOp::Xor, IrType::I32, v(a), c((k * 37) % 65536));
    ValId y = ir::emit_gep(b, IrType::I8, v(p), c(k % 128 + 1));
    ValId n = ir::emit_plain_load(b, IrType::I8, v(y));
    IrOperand e8 = ir::emit_cast(b, IrCastKind::Sext, IrType::I8, IrType::I32, v(n));
    ValId o = ir::emit_binop(b, IrBinOp::Or, IrType::I32, v(x), e8);
    ValId s = ir::emit_binop(b, IrBinOp::Shl, IrType::I32, v(o), c(1));
    ir::emit_plain_store(b, IrType::I16, v(s), v(q));
    acc = v(s);
  }
  ir::set_ret(b, std::nullopt);
  return ir::finish_function(std::move(b));
}

// Rounds of 128 byte copies from one frame array to another, byte by
// byte in order, each round after a call that fills the source and
// before one that reads the destination: every pair of byte copies
// becomes a halfword copy and every pair of those a 32-bit copy.
IrFunction byte_copies(std::int64_t target) {
  auto b = ir::new_function_builder("copies", IrType::Void);
  constexpr std::int64_t kBytes = 128;
  ValId src = ir::emit_alloca(b, kBytes, 4), dst = ir::emit_alloca(b, kBytes, 4);
  for (std::int64_t k = 0; k * 4 < target; ++k) {
    if (k % kBytes == 0) {
      if (k > 0) ir::emit_call(b, IrType::Void, IrCallConv::Fastcall, "use", {v(dst)});
      ir::emit_call(b, IrType::Void, IrCallConv::Fastcall, "fill", {v(src)});
    }
    ValId from = ir::emit_gep(b, IrType::I8, v(src), c(k % kBytes));
    ValId l = ir::emit_plain_load(b, IrType::U8, v(from));
    ValId to = ir::emit_gep(b, IrType::I8, v(dst), c(k % kBytes));
    ir::emit_plain_store(b, IrType::U8, v(l), v(to));
  }
  ir::emit_call(b, IrType::Void, IrCallConv::Fastcall, "use", {v(dst)});
  ir::set_ret(b, std::nullopt);
  return ir::finish_function(std::move(b));
}

// Each pass runs on a fresh copy of the function: the passes that change it
// would find nothing to do from the second iteration on. A pass that
// reports no change has left its copy as it was, so the next iteration runs
// on that copy again: a pass much quicker than copying (pass-through on one
// block) would otherwise spend the whole run making copies.
template <class Pass>
void run_on_copies(benchmark::State& state, const IrFunction& f, Pass pass) {
  std::unique_ptr<IrFunction> g;
  for (auto _ : state) {
    state.PauseTiming();
    if (!g) g = std::make_unique<IrFunction>(f);
    state.ResumeTiming();
    const auto result = pass(*g);
    benchmark::DoNotOptimize(result);
    // Freeing the copy is the benchmark's cost, not the pass's: on a pass
    // as quick as renumbering it would be most of what is timed.
    state.PauseTiming();
    bool unchanged = false;
    if constexpr (std::is_same_v<std::decay_t<decltype(result)>, bool>) unchanged = !result;
    if (!unchanged) g.reset();
    state.ResumeTiming();
  }
  bench_ir::report_per_inst(state, count_insts(f));
}

template <IrFunction (*Make)(std::int64_t)>
void fold_shape(benchmark::State& state) {
  const IrFunction f = Make(state.range(0));
  OptFlags flags;
  flags.level = 2;
  const combine::ReadonlyInits ro;
  const combine::WritableInits wr;
  const combine::GlobalRelocs relocs;
  const combine::NameSet none;
  run_on_copies(state, f, [&](IrFunction& g) {
    return combine::run_fold(g, flags, ro, wr, relocs, none, none, none, CcAmbient{});
  });
}

template <IrFunction (*Make)(std::int64_t)>
void gvn_shape(benchmark::State& state) {
  const IrFunction f = Make(state.range(0));
  const GlobalNameSets names;
  run_on_copies(state, f, [&](IrFunction& g) { return gvn::run_gvn(g, true, names, false); });
}

template <IrFunction (*Make)(std::int64_t)>
void sccp_shape(benchmark::State& state) {
  const IrFunction f = Make(state.range(0));
  run_on_copies(state, f, [](IrFunction& g) { return sccp::run_sccp(g); });
}

template <IrFunction (*Make)(std::int64_t)>
void trivial_phis_shape(benchmark::State& state) {
  const IrFunction f = Make(state.range(0));
  run_on_copies(state, f, [](IrFunction& g) { return fold::remove_trivial_phis(g); });
}

template <IrFunction (*Make)(std::int64_t)>
void passthrough_shape(benchmark::State& state) {
  const IrFunction f = Make(state.range(0));
  run_on_copies(state, f, [](IrFunction& g) { return fold::run_passthrough(g); });
}

template <IrFunction (*Make)(std::int64_t)>
void renumber_shape(benchmark::State& state) {
  const IrFunction f = Make(state.range(0));
  run_on_copies(state, f, [](IrFunction& g) {
    fold::renumber_blocks(g);
    return g.blocks.size();
  });
}

template <IrFunction (*Make)(std::int64_t)>
void range_shape(benchmark::State& state) {
  const IrFunction f = Make(state.range(0));
  for (auto _ : state) {
    range::RangeFacts r = range::analyze_ranges(f, {});
    benchmark::DoNotOptimize(r.value_ranges.size());
  }
  bench_ir::report_per_inst(state, count_insts(f));
}

template <IrFunction (*Make)(std::int64_t)>
void counted_shape(benchmark::State& state) {
  const IrFunction f = Make(state.range(0));
  for (auto _ : state) {
    const auto r = scev_final_value::find_counted_loops(f);
    benchmark::DoNotOptimize(r.size());
  }
  bench_ir::report_per_inst(state, count_insts(f));
}

template <IrFunction (*Make)(std::int64_t)>
void exit_values_shape(benchmark::State& state) {
  const IrFunction f = Make(state.range(0));
  run_on_copies(state, f, [](IrFunction& g) { return scev_final_value::run_scev_final_value(g); });
}

template <IrFunction (*Make)(std::int64_t)>
void loop_delete_shape(benchmark::State& state) {
  const IrFunction f = Make(state.range(0));
  run_on_copies(state, f, [](IrFunction& g) { return loop_del::delete_dead_loops(g); });
}

template <IrFunction (*Make)(std::int64_t)>
void load_hoist_shape(benchmark::State& state) {
  const IrFunction f = Make(state.range(0));
  run_on_copies(state, f, [](IrFunction& g) { return load_hoist::run_load_hoist(g); });
}

template <IrFunction (*Make)(std::int64_t)>
void phi_load_hoist_shape(benchmark::State& state) {
  const IrFunction f = Make(state.range(0));
  run_on_copies(state, f, [](IrFunction& g) { return load_hoist::hoist_phi_loads(g); });
}

template <IrFunction (*Make)(std::int64_t)>
void rotate_shape(benchmark::State& state) {
  const IrFunction f = Make(state.range(0));
  run_on_copies(state, f, [](IrFunction& g) { return licm::rotate_guarded_loops(g); });
}

template <IrFunction (*Make)(std::int64_t)>
void licm_shape(benchmark::State& state) {
  const IrFunction f = Make(state.range(0));
  const GlobalNameSets names;
  run_on_copies(state, f, [&](IrFunction& g) { return licm::run_licm(g, names); });
}

// The strength-reduction sequence: flattening, addresses, values, shifts
// and the multiplications, with their revisits.
template <IrFunction (*Make)(std::int64_t)>
void strength_reduce_shape(benchmark::State& state) {
  const IrFunction f = Make(state.range(0));
  run_on_copies(state, f, [](IrFunction& g) {
    pipeline::run_strength_reduction(g, false, false);
    return 0;
  });
}

// Unrolling on many small counted loops: the pass restarts its scan after
// every full unroll until the growth limit stops it.
template <IrFunction (*Make)(std::int64_t)>
void unroll_shape(benchmark::State& state) {
  const IrFunction f = Make(state.range(0));
  run_on_copies(state, f, [](IrFunction& g) { return unroll::run_unroll(g); });
}

// The late loop rewrites in their pipeline order.
template <IrFunction (*Make)(std::int64_t)>
void late_loop_shape(benchmark::State& state) {
  const IrFunction f = Make(state.range(0));
  run_on_copies(state, f, [](IrFunction& g) {
    ivopts::reverse_constant_trip_counters(g);
    ivopts::reduce_constant_step_countdowns(g);
    ivopts::pointer_loop_countdown(g);
    ivopts::sink_iv_steps(g);
    ivopts::mark_countdown_counters(g);
    ivopts::multi_access_pointer_iv_rewrite(g);
    ivopts::mark_auto_increment_pointers(g);
    return 0;
  });
}

template <IrFunction (*Make)(std::int64_t)>
void unswitch_shape(benchmark::State& state) {
  const IrFunction f = Make(state.range(0));
  run_on_copies(state, f, [](IrFunction& g) { return unswitch::run_unswitch(g); });
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(fold_shape<slot_traffic>)->Name("run_fold/slots")->Apply(sizes);
BENCHMARK(fold_shape<counted_loops>)->Name("run_fold/loops")->Apply(sizes);
BENCHMARK(fold_shape<wide_switch>)->Name("run_fold/switch")->Apply(sizes);
BENCHMARK(fold_shape<diamonds>)->Name("run_fold/diamonds")->Apply(sizes);
BENCHMARK(fold_shape<narrow_web>)->Name("run_fold/web")->Apply(sizes);
BENCHMARK(fold_shape<byte_copies>)->Name("run_fold/copies")->Apply(sizes);
BENCHMARK(fold_shape<compare_chains>)->Name("run_fold/chains")->Apply(sizes);
BENCHMARK(fold_shape<long_chain>)->Name("run_fold/long_chain")->Apply(sizes);
BENCHMARK(gvn_shape<slot_traffic>)->Name("run_gvn/slots")->Apply(sizes);
BENCHMARK(gvn_shape<counted_loops>)->Name("run_gvn/loops")->Apply(sizes);
BENCHMARK(gvn_shape<if_chain>)->Name("run_gvn/if_chain")->Apply(sizes);
BENCHMARK(sccp_shape<straight_line>)->Name("run_sccp/line")->Apply(sizes);
BENCHMARK(sccp_shape<counted_loops>)->Name("run_sccp/loops")->Apply(sizes);
BENCHMARK(sccp_shape<wide_switch>)->Name("run_sccp/switch")->Apply(sizes);
BENCHMARK(sccp_shape<forwarder_chains>)->Name("run_sccp/forwarders")->Apply(sizes);
BENCHMARK(trivial_phis_shape<straight_line>)->Name("remove_trivial_phis/line")->Apply(sizes);
BENCHMARK(trivial_phis_shape<counted_loops>)->Name("remove_trivial_phis/loops")->Apply(sizes);
BENCHMARK(trivial_phis_shape<wide_switch>)->Name("remove_trivial_phis/switch")->Apply(sizes);
BENCHMARK(trivial_phis_shape<forwarder_chains>)->Name("remove_trivial_phis/forwarders")->Apply(sizes);
BENCHMARK(passthrough_shape<straight_line>)->Name("run_passthrough/line")->Apply(sizes);
BENCHMARK(passthrough_shape<counted_loops>)->Name("run_passthrough/loops")->Apply(sizes);
BENCHMARK(passthrough_shape<wide_switch>)->Name("run_passthrough/switch")->Apply(sizes);
BENCHMARK(passthrough_shape<forwarder_chains>)->Name("run_passthrough/forwarders")->Apply(sizes);
BENCHMARK(renumber_shape<reversed<jump_line>>)->Name("renumber_blocks/line")->Apply(sizes);
BENCHMARK(renumber_shape<reversed<counted_loops>>)->Name("renumber_blocks/loops")->Apply(sizes);
BENCHMARK(renumber_shape<reversed<wide_switch>>)->Name("renumber_blocks/switch")->Apply(sizes);
BENCHMARK(renumber_shape<reversed<forwarder_chains>>)->Name("renumber_blocks/forwarders")->Apply(sizes);
BENCHMARK(range_shape<straight_line>)->Name("analyze_ranges/line")->Apply(sizes);
BENCHMARK(range_shape<counted_loops>)->Name("analyze_ranges/loops")->Apply(sizes);
BENCHMARK(range_shape<if_chain>)->Name("analyze_ranges/if_chain")->Apply(sizes);
BENCHMARK(counted_shape<counted_loops>)->Name("find_counted_loops/loops")->Apply(sizes);
BENCHMARK(counted_shape<exit_loops>)->Name("find_counted_loops/exit_loops")->Apply(sizes);
BENCHMARK(exit_values_shape<exit_loops>)->Name("run_scev_final_value/exit_loops")->Apply(sizes);
BENCHMARK(exit_values_shape<counted_loops>)->Name("run_scev_final_value/loops")->Apply(sizes);
BENCHMARK(loop_delete_shape<dead_exit_loops>)->Name("delete_dead_loops/dead_loops")->Apply(sizes);
BENCHMARK(loop_delete_shape<counted_loops>)->Name("delete_dead_loops/loops")->Apply(sizes);
BENCHMARK(load_hoist_shape<slot_traffic>)->Name("run_load_hoist/slots")->Apply(sizes);
BENCHMARK(load_hoist_shape<diamonds>)->Name("run_load_hoist/diamonds")->Apply(sizes);
BENCHMARK(load_hoist_shape<counted_loops>)->Name("run_load_hoist/loops")->Apply(sizes);
BENCHMARK(phi_load_hoist_shape<diamonds>)->Name("hoist_phi_loads/diamonds")->Apply(sizes);
BENCHMARK(rotate_shape<small_loops>)->Name("rotate_guarded_loops/small_loops")->Apply(sizes);
BENCHMARK(rotate_shape<deep_nests>)->Name("rotate_guarded_loops/nests")->Apply(sizes);
BENCHMARK(rotate_shape<huge_body>)->Name("rotate_guarded_loops/huge_body")->Apply(sizes);
BENCHMARK(licm_shape<small_loops>)->Name("run_licm/small_loops")->Apply(sizes);
BENCHMARK(licm_shape<deep_nests>)->Name("run_licm/nests")->Apply(sizes);
BENCHMARK(licm_shape<huge_body>)->Name("run_licm/huge_body")->Apply(sizes);
BENCHMARK(licm_shape<counted_loops>)->Name("run_licm/loops")->Apply(sizes);
BENCHMARK(strength_reduce_shape<small_loops>)->Name("strength_reduction/small_loops")->Apply(sizes);
BENCHMARK(strength_reduce_shape<huge_body>)->Name("strength_reduction/huge_body")->Apply(sizes);
BENCHMARK(strength_reduce_shape<counted_loops>)->Name("strength_reduction/loops")->Apply(sizes);
BENCHMARK(unroll_shape<exit_loops>)->Name("run_unroll/exit_loops")->Apply(sizes);
BENCHMARK(unroll_shape<small_loops>)->Name("run_unroll/small_loops")->Apply(sizes);
BENCHMARK(unswitch_shape<flag_loops>)->Name("unswitch/flag_loops")->Apply(sizes);
BENCHMARK(late_loop_shape<copy_loops>)->Name("late_loop_rewrites/copy_loops")->Apply(sizes);
BENCHMARK(late_loop_shape<small_loops>)->Name("late_loop_rewrites/small_loops")->Apply(sizes);

}  // namespace

int main(int argc, char** argv) { return bench_ir::run_with_ratios(argc, argv); }
