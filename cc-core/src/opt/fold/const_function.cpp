// The interpreter behind constant evaluation of functions.
//
// Values are canonical words as every constant fold keeps them; the
// arithmetic is the shared constant arithmetic, so an evaluated function
// returns what its generated code would. Every failure is a quiet
// "cannot evaluate" and the function stays as it was.
#include "opt/fold/const_function.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "cc-core/const_arith.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"

namespace cc_core::const_eval {
namespace {

using i64 = std::int64_t;
using u64 = std::uint64_t;

bool is_f32(IrType t) { return t == IrType::F32; }
bool is_double(IrType t) { return t == IrType::F64 || t == IrType::F80; }

bool finite_float(IrType t, i64 w) {
  if (is_f32(t))
    return std::isfinite(std::bit_cast<float>(static_cast<std::uint32_t>(static_cast<u64>(w) >> 32)));
  return std::isfinite(std::bit_cast<double>(w));
}

// A widening of a computed value to 64 bits. The selector widens the
// register from its own type's width (sign or zero by that type) and fills
// the high word by the cast kind; where that differs from the canonical word
// (a Sext from U32, a Zext from a negative signed value) other folds would
// disagree, and the interpreter gives up.
std::optional<i64> extend_to_64(bool sign_fill, IrType from, i64 w) {
  if (from == IrType::I64 || from == IrType::U64) return w;
  if (!ir::is_integer_type(from)) return std::nullopt;
  const unsigned width = ir::int_width(from);
  u64 low = static_cast<u64>(w) & ((1ull << width) - 1);
  if (ir::is_signed_type(from) && (low >> (width - 1)) != 0) low |= ~((1ull << width) - 1);
  low &= 0xffffffffull;
  const u64 high = sign_fill && (low >> 31) != 0 ? 0xffffffff00000000ull : 0;
  const i64 reg = static_cast<i64>(high | low);
  if (reg != w) return std::nullopt;
  return reg;
}

std::optional<i64> bitcast(IrType from, IrType to, i64 w) {
  const bool ff = ir::is_float_type(from), tf = ir::is_float_type(to);
  if (!ff && !tf) return ir::fold_int_cast_const(IrCastKind::Bitcast, from, to, w);
  if (is_f32(to) && (from == IrType::I32 || from == IrType::U32))
    return static_cast<i64>(static_cast<u64>(static_cast<std::uint32_t>(w)) << 32);
  if (is_f32(from) && (to == IrType::I32 || to == IrType::U32)) {
    const auto bits = static_cast<std::uint32_t>(static_cast<u64>(w) >> 32);
    return to == IrType::I32 ? static_cast<i64>(static_cast<std::int32_t>(bits)) : static_cast<i64>(bits);
  }
  const auto wide = [](IrType t) { return is_double(t) || t == IrType::I64 || t == IrType::U64; };
  if ((wide(from) && wide(to)) || (is_f32(from) && is_f32(to))) return w;
  return std::nullopt;
}

double float_value(IrType t, i64 w) {
  if (is_f32(t)) return std::bit_cast<float>(static_cast<std::uint32_t>(static_cast<u64>(w) >> 32));
  return std::bit_cast<double>(w);
}

// Float arithmetic the generated code is sure to compute alike. An F80 is
// held as a double here but computed in the FPU's extended precision, so
// its arithmetic is never evaluated. The fast soft-float routines, which
// programs link by default, read a subnormal operand as zero and flush a
// subnormal result, so neither is evaluated either, nor a result at the
// smallest normal magnitude (whether it flushes depends on when tininess
// is judged), nor a zero that a product or quotient of non-zero operands
// underflows to. Comparisons read operands as they stand in both variants.
std::optional<i64> float_binop(IrBinOp op, IrType t, i64 l, i64 r) {
  if (op >= IrBinOp::CmpEq) return eval_float_binop(op, t, l, r);
  if (t == IrType::F80) return std::nullopt;
  const double a = float_value(t, l), b = float_value(t, r);
  const auto subnormal = [&](double v) {
    return is_f32(t) ? std::fpclassify(static_cast<float>(v)) == FP_SUBNORMAL
                     : std::fpclassify(v) == FP_SUBNORMAL;
  };
  if (subnormal(a) || subnormal(b)) return std::nullopt;
  auto res = eval_float_binop(op, t, l, r);
  if (!res) return std::nullopt;
  const double v = float_value(t, *res);
  const double least = is_f32(t) ? static_cast<double>(std::numeric_limits<float>::min())
                                 : std::numeric_limits<double>::min();
  if (v == 0) {
    const bool exact_zero = a == 0 || b == 0 || op == IrBinOp::Add || op == IrBinOp::Sub;
    return exact_zero ? res : std::nullopt;
  }
  if (std::fabs(v) <= least) return std::nullopt;
  return res;
}

std::optional<i64> binop(const inst::BinOp& b, i64 l, i64 r) {
  if (ir::is_float_type(b.ty)) return float_binop(b.op, b.ty, l, r);
  // The processor takes shift counts modulo 64, and so does the 64-bit
  // shift helper.
  if (b.op == IrBinOp::Shl || b.op == IrBinOp::Shr) r &= 63;
  return dce::eval_binop(b.op, b.ty, l, r);
}

std::optional<i64> neg(IrType t, i64 w) {
  if (ir::is_float_type(t)) {
    if (!finite_float(t, w)) return std::nullopt;
    return static_cast<i64>(static_cast<u64>(w) ^ (1ull << 63));
  }
  return ir::normalize_to_type(static_cast<i64>(0 - static_cast<u64>(w)), t);
}

struct Interpreter {
  const IrFunction& f;
  std::uint64_t budget;
  std::uint64_t steps = 1;
  HashMap<ValId, i64> values;
  HashMap<BlockId, std::size_t> index;

  bool tick() {
    if (steps != std::numeric_limits<std::uint64_t>::max()) ++steps;
    return steps <= budget;
  }
  std::optional<i64> read(const IrOperand& op) const {
    if (op.is_const()) return op.constant();
    auto it = values.find(op.id());
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  std::optional<i64> exec(const IrInst& i) const {
    if (const auto* b = inst_as<inst::BinOp>(i)) {
      auto l = read(b->lhs), r = read(b->rhs);
      if (!l || !r) return std::nullopt;
      return binop(*b, *l, *r);
    }
    if (const auto* c = inst_as<inst::Cast>(i)) {
      // The selector widens a constant operand to 64 bits as the word stands.
      if (c->src.is_const() && (c->kind == IrCastKind::Sext || c->kind == IrCastKind::Zext) &&
          (c->to == IrType::I64 || c->to == IrType::U64) && ir::is_integer_type(c->from))
        return c->src.constant();
      auto v = read(c->src);
      if (!v) return std::nullopt;
      return eval_cast(c->kind, c->from, c->to, *v);
    }
    if (const auto* n = inst_as<inst::Neg>(i)) {
      auto v = read(n->src);
      if (!v) return std::nullopt;
      return neg(n->ty, *v);
    }
    if (const auto* n = inst_as<inst::Not>(i)) {
      auto v = read(n->src);
      if (!v) return std::nullopt;
      return ir::normalize_to_type(~*v, n->ty);
    }
    return std::nullopt;
  }

  // The returned word (0 for a return without a value), or none.
  std::optional<i64> run() {
    std::optional<BlockId> previous;
    BlockId current = f.blocks.front().id;
    std::vector<std::pair<ValId, i64>> pending;
    for (;;) {
      auto at = index.find(current);
      if (at == index.end()) return std::nullopt;
      const IrBlock& b = f.blocks[at->second];
      std::size_t k = 0;
      pending.clear();
      for (; k < b.insts.size(); ++k) {
        const IrInst& i = b.insts[k];
        if (inst_as<inst::Nop>(i)) {
          if (!tick()) return std::nullopt;
          continue;
        }
        const auto* phi = inst_as<inst::Phi>(i);
        if (!phi) break;
        if (!tick() || !previous) return std::nullopt;
        const PhiIncoming* in = nullptr;
        for (const auto& a : phi->args)
          if (a.block == *previous) {
            in = &a;
            break;
          }
        if (!in) return std::nullopt;
        auto v = read(in->value);
        if (!v) return std::nullopt;
        pending.emplace_back(phi->dst, *v);
      }
      for (const auto& [dst, v] : pending) values[dst] = v;
      for (; k < b.insts.size(); ++k) {
        const IrInst& i = b.insts[k];
        if (!tick()) return std::nullopt;
        if (inst_as<inst::Nop>(i)) continue;
        auto v = exec(i);
        if (!v) return std::nullopt;
        values[*ir::inst_dst(i)] = *v;
      }
      BlockId next;
      if (const auto* r = std::get_if<term::Ret>(&b.term)) {
        if (!r->value) return 0;
        return read(*r->value);
      } else if (const auto* j = std::get_if<term::Jmp>(&b.term)) {
        next = j->target;
      } else if (const auto* br = std::get_if<term::Br>(&b.term)) {
        auto c = read(br->cond);
        if (!c) return std::nullopt;
        next = *c != 0 ? br->then_bb : br->else_bb;
      } else if (const auto* s = std::get_if<term::Switch>(&b.term)) {
        auto v = read(s->val);
        if (!v) return std::nullopt;
        next = s->default_bb;
        for (const auto& arm : s->arms)
          if (static_cast<std::uint32_t>(arm.value) == static_cast<std::uint32_t>(*v)) {
            next = arm.target;
            break;
          }
      } else {
        return std::nullopt;
      }
      if (!tick()) return std::nullopt;
      previous = current;
      current = next;
    }
  }
};

}  // namespace

std::optional<i64> eval_cast(IrCastKind kind, IrType from, IrType to, i64 w) {
  switch (kind) {
    case IrCastKind::Bitcast:
      return bitcast(from, to, w);
    case IrCastKind::Sext:
    case IrCastKind::Zext:
      if (to == IrType::I64 || to == IrType::U64) return extend_to_64(kind == IrCastKind::Sext, from, w);
      return ir::fold_int_cast_const(kind, from, to, w);
    default:
      return ir::fold_int_cast_const(kind, from, to, w);
  }
}

TrivialReturn trivial_constant_return(const IrFunction& f) {
  TrivialReturn none;
  if (!f.params.empty() || f.blocks.size() != 1) return none;
  const IrBlock& b = f.blocks.front();
  const auto* ret = std::get_if<term::Ret>(&b.term);
  if (!ret) return none;
  std::size_t k = 0;
  while (k < b.insts.size() && inst_as<inst::Nop>(b.insts[k])) ++k;
  if (k == b.insts.size()) {
    if (ret->value && ret->value->is_const() && !ir::is_float_type(f.ret_ty))
      return {TrivialReturn::Kind::Constant, IrType::I64, ret->value->constant()};
    return none;
  }
  const auto* c = inst_as<inst::Cast>(b.insts[k]);
  if (!c || c->kind != IrCastKind::Bitcast || !c->src.is_const() || !ir::is_integer_type(c->from) ||
      c->to != f.ret_ty || !ir::is_float_type(c->to) || !ret->value || !ret->value->is_value_of(c->dst))
    return none;
  for (++k; k < b.insts.size(); ++k)
    if (!inst_as<inst::Nop>(b.insts[k])) return none;
  return {TrivialReturn::Kind::Bitcast, c->from, c->src.constant()};
}

bool evaluate_constant_function(IrFunction& f, std::uint64_t budget) {
  if (!f.params.empty() || f.blocks.empty() || budget == 0) return false;
  Interpreter run{f, budget, 1, {}, ir::block_index_map(f)};
  const std::optional<i64> result = run.run();
  if (!result) return false;
  const bool float_ret = ir::is_float_type(f.ret_ty);
  if (float_ret) {
    const TrivialReturn t = trivial_constant_return(f);
    if (t.kind == TrivialReturn::Kind::Bitcast && t.source == IrType::I64 && t.word == *result) return true;
  }
  IrBlock body;
  body.id = f.blocks.front().id;
  if (f.ret_ty == IrType::Void) {
    body.term = term::Ret{};
  } else if (!float_ret) {
    body.term = term::Ret{IrOperand::c(*result)};
  } else {
    const ValId v = ir::fresh_value(f, f.ret_ty);
    ir::block_push_inst(body, inst::Cast{v, IrCastKind::Bitcast, IrType::I64, f.ret_ty, IrOperand::c(*result)});
    body.term = term::Ret{IrOperand::v(v)};
  }
  f.blocks.clear();
  f.blocks.push_back(std::move(body));
  // Only the one block is left for the block-keyed line tables.
  for (auto* table : {&f.block_lines, &f.term_lines}) {
    auto first = table->find(0);
    std::optional<std::uint32_t> kept;
    if (first != table->end()) kept = first->second;
    table->clear();
    if (kept) table->emplace(0, *kept);
  }
  return true;
}

}  // namespace cc_core::const_eval
