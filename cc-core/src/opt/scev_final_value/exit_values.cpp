// Exit values: after a counted loop, the uses of its induction variable
// and of its simple accumulators (a header phi that adds or subtracts the
// same amount each time round) read the values the loop leaves behind,
// constants where the arithmetic can be done now, else a short
// computation at the end of the block that enters the loop. Nothing after
// the loop then needs the loop, and loop deletion can remove it.
//
// A loop with side effects stays, so its accumulators get exit constants
// only, never a computation before the loop.
//
// An exit constant is worked out exactly, checked to lie in the signed
// 32-bit range and then brought into the accumulator's type as the loop's
// own arithmetic would leave it (an unsigned sum stepping below zero
// wraps; a byte wraps past 255).
#include <optional>
#include <vector>

#include "cc-core/ir/query.hpp"
#include "opt/adce/counted_loop.hpp"
#include "opt/dce/dce.hpp"
#include "opt/scev_final_value/counted_loops.hpp"

namespace cc_core::scev_final_value {
namespace {

using i64 = std::int64_t;

bool in_i32(i64 v) {
  return v >= INT32_MIN && v <= INT32_MAX;
}

// a x iv + b.
struct Affine {
  i64 a = 0;
  i64 b = 0;
};

bool stays_in_byte_range(const LoopEvolution& r, i64 a, i64 b) {
  if (!r.start.is_const() || r.trip_count.constant() == INT64_MIN) return false;
  const i64 s0 = r.start.constant();
  i64 last = 0, k = 0, first_v = 0, last_v = 0;
  if (__builtin_sub_overflow(r.trip_count.constant(), i64{1}, &k) ||
      __builtin_mul_overflow(k, r.step, &k) || __builtin_add_overflow(s0, k, &last))
    return false;
  if (__builtin_mul_overflow(a, s0, &first_v) || __builtin_add_overflow(first_v, b, &first_v) ||
      __builtin_mul_overflow(a, last, &last_v) || __builtin_add_overflow(last_v, b, &last_v))
    return false;
  return first_v >= 0 && first_v <= 255 && last_v >= 0 && last_v <= 255;
}

// The operand as an affine form of the induction variable: sums,
// differences, products by constants and left shifts of the variable and
// constants, and a byte taken and widened again while it stays a byte.
std::optional<Affine> affine_in_iv(const LoopIndex& index, const LoopEvolution& r,
                                   const IrOperand& op, int depth) {
  if (depth > 16) return std::nullopt;
  if (op.is_const()) return Affine{0, op.constant()};
  if (op.id() == r.iv) return Affine{1, 0};
  const IrInst* d = index.def(op.id());
  if (!d) return std::nullopt;
  if (const auto* bin = inst_as<inst::BinOp>(*d)) {
    if (!ir::is_integer_type(bin->ty)) return std::nullopt;
    const auto x = affine_in_iv(index, r, bin->lhs, depth + 1);
    if (!x) return std::nullopt;
    Affine out;
    if (bin->op == IrBinOp::Shl) {
      // x << k = x * 2^k
      if (!bin->rhs.is_const() || bin->rhs.constant() < 0 || bin->rhs.constant() > 30)
        return std::nullopt;
      const i64 m = i64{1} << bin->rhs.constant();
      if (__builtin_mul_overflow(x->a, m, &out.a) || __builtin_mul_overflow(x->b, m, &out.b))
        return std::nullopt;
      return out;
    }
    const auto y = affine_in_iv(index, r, bin->rhs, depth + 1);
    if (!y) return std::nullopt;
    switch (bin->op) {
      case IrBinOp::Add:
        if (__builtin_add_overflow(x->a, y->a, &out.a) || __builtin_add_overflow(x->b, y->b, &out.b))
          return std::nullopt;
        return out;
      case IrBinOp::Sub:
        if (__builtin_sub_overflow(x->a, y->a, &out.a) || __builtin_sub_overflow(x->b, y->b, &out.b))
          return std::nullopt;
        return out;
      case IrBinOp::Mul: {
        // (a1 iv + b1)(a2 iv + b2) with a1 or a2 zero.
        if (x->a != 0 && y->a != 0) return std::nullopt;
        i64 p = 0, q = 0;
        if (__builtin_mul_overflow(x->a, y->b, &p) || __builtin_mul_overflow(y->a, x->b, &q) ||
            __builtin_add_overflow(p, q, &out.a) || __builtin_mul_overflow(x->b, y->b, &out.b))
          return std::nullopt;
        return out;
      }
      default:
        return std::nullopt;
    }
  }
  if (const auto* c = inst_as<inst::Cast>(*d);
      c && c->kind == IrCastKind::Zext && c->from == IrType::U8 && c->src.is_value()) {
    const IrInst* t = index.def(c->src.id());
    const auto* tr = t ? inst_as<inst::Cast>(*t) : nullptr;
    if (!tr || tr->kind != IrCastKind::Trunc || tr->to != IrType::U8) return std::nullopt;
    const auto z = affine_in_iv(index, r, tr->src, depth + 1);
    if (!z || !stays_in_byte_range(r, z->a, z->b)) return std::nullopt;
    return z;
  }
  return std::nullopt;
}

// The planned exit of an accumulator whose value the loop's arithmetic
// gives only at run time: initial operand plus or minus the increment
// times the trip count.
struct Planned {
  ValId phi = 0;
  IrType ty = IrType::I32;
  IrOperand init;
  bool invariant = false;  // the increment is a value, else a constant
  IrOperand inc;
  bool added = true;
};

struct Exit {
  ValId phi = 0;
  std::optional<i64> finished;
  Planned planned;
};

// The accumulators of the loop's header, in header order.
std::vector<Exit> plan_accumulators(const LoopIndex& index, const LoopEvolution& r,
                                    const IrBlock& header) {
  std::vector<Exit> out;
  const IrFunction& f = index.function();
  const i64 n = r.trip_count.constant();
  auto defined_in_loop = [&](ValId v) {
    const auto s = index.def_site(v);
    return s && r.blocks.contains(f.blocks[s->block].id);
  };
  for (const auto& i : header.insts) {
    const auto* phi = inst_as<inst::Phi>(i);
    if (!phi || phi->dst == r.iv || phi->args.size() != 2) continue;
    const PhiIncoming* back = nullptr;
    const PhiIncoming* in = nullptr;
    for (int k = 0; k < 2; ++k)
      if (phi->args[k].block == r.latch && phi->args[k].value.is_value() &&
          phi->args[1 - k].block == r.entry_block) {
        back = &phi->args[k];
        in = &phi->args[1 - k];
      }
    if (!back) continue;
    // The next value: phi + inc, inc + phi or phi - inc, in the phi's type.
    const auto site = index.def_site(back->value.id());
    if (!site || !r.blocks.contains(f.blocks[site->block].id)) continue;
    const auto* bin = inst_as<inst::BinOp>(f.blocks[site->block].insts[site->index]);
    if (!bin || bin->ty != phi->ty || !ir::is_integer_type(phi->ty)) continue;
    IrOperand inc;
    bool added = true;
    if (bin->op == IrBinOp::Add && bin->lhs.is_value_of(phi->dst))
      inc = bin->rhs;
    else if (bin->op == IrBinOp::Add && bin->rhs.is_value_of(phi->dst))
      inc = bin->lhs;
    else if (bin->op == IrBinOp::Sub && bin->lhs.is_value_of(phi->dst))
      inc = bin->rhs, added = false;
    else
      continue;
    if (inc.is_value_of(phi->dst)) continue;
    const IrOperand init = in->value;
    const bool word = phi->ty == IrType::I32 || phi->ty == IrType::U32;
    Exit e;
    e.phi = phi->dst;
    e.planned = Planned{phi->dst, phi->ty, init, false, inc, added};

    // The increment: a constant, a value from outside the loop, or an
    // affine form of the induction variable.
    std::optional<Affine> affine;
    if (inc.is_const()) {
      const i64 c = inc.constant();
      if (init.is_const()) {
        // v + c x n
        i64 total = 0, v = init.constant(), x = 0;
        if (__builtin_mul_overflow(c, n, &total)) continue;
        if (added ? __builtin_add_overflow(v, total, &x) : __builtin_sub_overflow(v, total, &x))
          continue;
        if (!in_i32(v) || !in_i32(x)) continue;
        e.finished = x;
      } else {
        if (!word || !in_i32(n) || !in_i32(c) || defined_in_loop(init.id())) continue;
      }
      out.push_back(e);
      continue;
    }
    if (inc.id() == r.iv) {
      affine = Affine{1, 0};
    } else if (!defined_in_loop(inc.id())) {
      if (!word || !in_i32(n)) continue;
      if (init.is_const() ? !in_i32(init.constant()) : defined_in_loop(init.id())) continue;
      e.planned.invariant = true;
      out.push_back(e);
      continue;
    } else {
      affine = affine_in_iv(index, r, inc, 0);
      if (!affine) continue;
    }
    // Sum over the iterations of a iv + b, iv = s0 + k st for k < n:
    // n f + a st n (n - 1) / 2 with f = a s0 + b.
    if (!init.is_const()) continue;
    if (!r.start.is_const()) break;
    const i64 s0 = r.start.constant(), st = r.step, v = init.constant();
    i64 nn = 0, last = 0, first_inc = 0, last_inc = 0, t1 = 0, t2 = 0, total = 0, x = 0;
    if (__builtin_mul_overflow(n, n - 1, &nn) || __builtin_mul_overflow(n - 1, st, &last) ||
        __builtin_add_overflow(s0, last, &last))
      continue;
    if (__builtin_mul_overflow(affine->a, s0, &first_inc) ||
        __builtin_add_overflow(first_inc, affine->b, &first_inc) ||
        __builtin_mul_overflow(affine->a, last, &last_inc) ||
        __builtin_add_overflow(last_inc, affine->b, &last_inc))
      continue;
    if ((first_inc < 0 && last_inc > 0) || (first_inc > 0 && last_inc < 0)) continue;
    if (__builtin_mul_overflow(n, first_inc, &t1) || __builtin_mul_overflow(affine->a, st, &t2) ||
        __builtin_mul_overflow(t2, nn / 2, &t2) || __builtin_add_overflow(t1, t2, &total))
      continue;
    if (added ? __builtin_add_overflow(v, total, &x) : __builtin_sub_overflow(v, total, &x))
      continue;
    if (!in_i32(v) || !in_i32(x)) continue;
    e.finished = x;
    out.push_back(e);
  }
  return out;
}

// Where each value is read: (block position, instruction index), the
// terminator as index kTerm. Kept current as reads are rewritten and
// instructions appended.
constexpr std::size_t kTerm = static_cast<std::size_t>(-1);
using UseSites = HashMap<ValId, std::vector<LoopIndex::Site>>;

void note_uses(UseSites& uses, const IrInst& i, LoopIndex::Site at) {
  ir::for_each_used_value(i, [&](ValId v) { uses[v].push_back(at); });
}

class ExitRewriter {
 public:
  explicit ExitRewriter(IrFunction& f) : f_(f), index_(f) {
    for (std::size_t b = 0; b < f.blocks.size(); ++b) {
      const auto& insts = f.blocks[b].insts;
      for (std::size_t k = 0; k < insts.size(); ++k) note_uses(uses_, insts[k], {b, k});
      for (ValId v : ir::terminator_used_values(f.blocks[b].term)) uses_[v].push_back({b, kTerm});
    }
  }
  LoopIndex& index() { return index_; }
  void handle(const LoopEvolution& r);

 private:
  ValId append(std::size_t block, IrType ty, IrBinOp op, IrOperand lhs, IrOperand rhs) {
    const ValId v = ir::fresh_value(f_, ty);
    IrBlock& b = f_.blocks[block];
    ir::block_push_inst(b, inst::BinOp{v, op, ty, lhs, rhs});
    const LoopIndex::Site at{block, b.insts.size() - 1};
    index_.note_def(v, at);
    note_uses(uses_, b.insts.back(), at);
    return v;
  }

  IrFunction& f_;
  LoopIndex index_;
  UseSites uses_;
};

void ExitRewriter::handle(const LoopEvolution& r) {
  HashMap<ValId, i64> consts;
  HashMap<ValId, IrOperand> values;
  if (r.final_value.is_const())
    consts[r.iv] = r.final_value.constant();
  else
    values[r.iv] = r.final_value;
  const auto header = index_.graph().position(r.header);
  if (!header) return;
  const i64 n = r.trip_count.constant();
  // A loop with effects stays whatever its values: a sum computed before
  // it as well would only keep the initial value alive across it.
  bool stays = false;
  for (BlockId b : r.blocks)
    if (auto pos = index_.graph().position(b))
      for (const auto& i : f_.blocks[*pos].insts) stays = stays || adce::must_stay(f_, i);
  for (const Exit& e : plan_accumulators(index_, r, f_.blocks[*header])) {
    const Planned& p = e.planned;
    if (e.finished) {
      consts[e.phi] = ir::normalize_to_type(*e.finished, p.ty);
      continue;
    }
    if (stays) continue;
    const auto entry = index_.graph().position(r.entry_block);
    if (!entry) continue;
    IrOperand total;
    if (p.invariant) {
      total = IrOperand::v(append(*entry, p.ty, IrBinOp::Mul, p.inc, IrOperand::c(n)));
    } else {
      i64 c = 0;
      if (__builtin_mul_overflow(p.inc.constant(), n, &c)) continue;
      total = IrOperand::c(ir::normalize_to_type(c, p.ty));
    }
    if (!p.added)
      values[e.phi] = IrOperand::v(append(*entry, p.ty, IrBinOp::Sub, p.init, total));
    else if (p.init.is_const() && p.init.constant() == 0)
      values[e.phi] = total;
    else if (total.is_const() && total.constant() == 0)
      values[e.phi] = p.init;
    else
      values[e.phi] = IrOperand::v(append(*entry, p.ty, IrBinOp::Add, p.init, total));
  }

  // Every read outside the loop; reads inside keep the loop's values.
  // The keys marked one by one: a loop costs what its keys and their
  // reads hold, not the function's width.
  dce::Replacements named(consts, values);
  std::vector<ValId> keys;
  for (const auto& [v, c] : consts) keys.push_back(v);
  for (const auto& [v, o] : values) keys.push_back(v);
  for (ValId v : keys) named.note(v);
  for (ValId key : keys) {
    auto it = uses_.find(key);
    if (it == uses_.end()) continue;
    const std::vector<LoopIndex::Site> sites = std::move(it->second);
    uses_.erase(it);
    const IrOperand to = ir::resolve_replaced_operand(IrOperand::v(key), consts, values);
    for (const LoopIndex::Site& s : sites) {
      IrBlock& b = f_.blocks[s.block];
      if (r.blocks.contains(b.id)) {
        uses_[key].push_back(s);
        continue;
      }
      if (s.index == kTerm)
        dce::rewrite_operands(b.term, named);
      else
        dce::rewrite_operands(b.insts[s.index], named);
      if (to.is_value()) uses_[to.id()].push_back(s);
    }
  }
}

}  // namespace

bool run_scev_final_value(IrFunction& f) {
  if (f.blocks.size() < 2) return false;
  ExitRewriter rw(f);
  std::vector<std::pair<std::size_t, std::size_t>> edges;  // (latch, header) positions
  for (std::size_t i = 0; i < f.blocks.size(); ++i)
    for (BlockId s : ir::unique_successors(f.blocks[i].term))
      if (auto j = rw.index().graph().position(s); j && *j <= i) edges.emplace_back(i, *j);
  bool changed = false;
  for (const auto& [latch, header] : edges) {
    const auto r = analyze_loop(rw.index(), header, latch);
    if (!r) continue;
    rw.handle(*r);
    changed = true;
  }
  return changed;
}

}  // namespace cc_core::scev_final_value
