// The queries several combiner groups share: constants known from shifts
// and 64-bit arithmetic, use counts and definition positions (answered from
// the driver's TableMemo when a step is handed one), definition maps, cast
// chains and the odd-multiply solution.
#include "opt/combine/queries.hpp"

#include "backend/mi_liveness/mi_liveness.hpp"
#include "cc-core/const_arith.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"
#include "opt/combine/rule_state.hpp"

namespace cc_core::combine {

// Builds tables keyed by value id from a walk over the blocks (constants, use counts, definitions,
// binop operands) and answers small questions from them. The two record functions add to a
// constant map the caller owns, while the table builders return a new one. use_counts and
// def_positions can go through a TableMemo, and the cast walkers need a DefMap whose instructions
// are still in place. solve_odd_multiply combines the binop and constant tables.
void record_shift_of_one(const std::vector<IrBlock>& blocks, HashMap<ValId, std::int64_t>& consts) {
  for (const auto& blk : blocks)
    for (const auto& i : blk.insts) {
      const auto* b = inst_as<inst::BinOp>(i);
      if (!b || b->op != IrBinOp::Shl || !b->rhs.is_const()) continue;
      const std::int64_t c = b->rhs.constant();
      if (c < 1 || c > 63) continue;
      bool one = b->lhs.is_const() && b->lhs.constant() == 1;
      if (b->lhs.is_value())
        if (auto it = consts.find(b->lhs.id()); it != consts.end()) one = it->second == 1;
      // Shifted as unsigned, so that a count of 63 sets just the top bit without signed overflow;
      // a count of 4 records 16.
      if (one) consts[b->dst] = static_cast<std::int64_t>(std::uint64_t{1} << c);
    }
}

// Works in one pass in block order. A result goes into `consts` at once and feeds later
// instructions, so a chain folds in a single call when its definitions come first in the list; an
// operand defined further down is still unknown when it is asked for.
void record_wide_constant_arith(const std::vector<IrBlock>& blocks,
                                HashMap<ValId, std::int64_t>& consts) {
  auto known = [&](const IrOperand& op) -> std::optional<std::int64_t> {
    if (op.is_const()) return op.constant();
    if (auto it = consts.find(op.id()); it != consts.end()) return it->second;
    return std::nullopt;
  };
  for (const auto& blk : blocks)
    for (const auto& i : blk.insts) {
      auto wide = [](IrType t) { return t == IrType::I64 || t == IrType::U64; };
      if (const auto* c = inst_as<inst::Cast>(i);
          c && (c->kind == IrCastKind::Bitcast || c->kind == IrCastKind::Trunc) && wide(c->from) &&
          wide(c->to))
        if (auto v = known(c->src)) consts[c->dst] = *v;
      const auto* b = inst_as<inst::BinOp>(i);
      if (!b || !wide(b->ty) || is_comparison(b->op)) continue;
      const auto l = known(b->lhs), r = known(b->rhs);
      if (!l || !r) continue;
      // An operation that yields no constant leaves its value out of the map, so it stays unknown
      // to whatever reads it.
      if (auto v = dce::eval_binop(b->op, b->ty, *l, *r)) consts[b->dst] = *v;
    }
}

namespace {

// Compares entry by entry in iteration order, so the tables must also list their entries in the
// same sequence to count as equal.
bool same_counts(const UseCounts& a, const UseCounts& b) {
  if (a.size() != b.size()) return false;
  for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
    if (x->first != y->first || x->second != y->second) return false;
  return true;
}

// Equal sizes and every entry of `fresh` in `kept` as it is: the same
// entries.
bool same_positions(const IrFunction& f, const DefPositions& fresh, const DefPositions& kept) {
  if (fresh.size() != kept.size()) return false;
  // Looked up by id, so the order of the two tables does not matter here; a definition missing
  // from either one makes them differ.
  bool same = true;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      ir::for_each_def(i, [&](ValId v) {
        const auto* x = fresh.find(v);
        const auto* y = kept.find(v);
        same = same && x && y && x->second.block == y->second.block && x->second.inst == y->second.inst;
      });
  return same;
}

}  // namespace

UseCounts use_counts(const IrFunction& f, TableMemo* tables) {
  // A memo serves only the function object it was made for, told by address; for another function,
  // or without a memo, the counts are taken afresh.
  if (!tables || &tables->f_ != &f) return counted_uses(f);
  return tables->uses_.get([&] { return counted_uses(f); }, same_counts);
}

DefPositions def_positions(const IrFunction& f, TableMemo* tables) {
  if (!tables || &tables->f_ != &f) return counted_def_positions(f);
  return tables->defs_.get([&] { return counted_def_positions(f); },
                         [&](const DefPositions& fresh, const DefPositions& kept) {
                           return same_positions(f, fresh, kept);
                         });
}

UseCounts counted_uses(const IrFunction& f) {
  UseCounts uses;
  for (const auto& blk : f.blocks) {
    for (const auto& i : blk.insts) ir::for_each_used_value(i, [&](ValId v) { ++uses[v]; });
    // Terminator reads count too, or a value that is only returned or branched on would look
    // unused.
    ir::for_each_terminator_operand(blk.term, [&](const IrOperand& op) {
      if (op.is_value()) ++uses[op.id()];
    });
  }
  return uses;
}

std::uint64_t use_count(const UseCounts& uses, ValId v) {
  auto it = uses.find(v);
  return it == uses.end() ? 0 : it->second;
}

HashMap<ValId, std::int64_t> wide_cast_constants(const IrFunction& f) {
  HashMap<ValId, std::int64_t> out;
  for (const auto& blk : f.blocks)
    for (const auto& i : blk.insts) {
      const auto* c = inst_as<inst::Cast>(i);
      // Only casts applied directly to a constant are recorded; a cast of a value is left out even
      // if that value is itself in the table.
      if (!c || !c->src.is_const() || (c->to != IrType::I64 && c->to != IrType::U64)) continue;
      // A constant of the other 64-bit signedness keeps its bits.
      if ((c->kind == IrCastKind::Bitcast || c->kind == IrCastKind::Trunc) &&
          (c->from == IrType::I64 || c->from == IrType::U64)) {
        out[c->dst] = c->src.constant();
        continue;
      }
      if (c->kind != IrCastKind::Sext && c->kind != IrCastKind::Zext) continue;
      out[c->dst] = extend_wide(c->kind, c->from, c->src.constant());
    }
  return out;
}

// The map points into the instruction vectors, so inserting or erasing instructions can leave it
// dangling. Assigning a new instruction in place keeps the pointer valid, and a later lookup then
// sees the new instruction.
DefMap definition_map(const IrFunction& f) {
  DefMap out;
  for (const auto& blk : f.blocks)
    for (const auto& i : blk.insts) {
      if (const auto* a = inst_as<inst::Asm>(i)) {
        // An Asm is entered under its first output; looking up a further output finds nothing.
        if (!a->data->outputs.empty()) out[a->data->outputs.front().value] = &i;
        continue;
      }
      if (auto d = ir::inst_dst(i)) out[*d] = &i;
    }
  return out;
}

// Steps back over casts between the two 32-bit integer types, which keep all bits, so the result
// equals `v`. Returns `v` itself when no such cast defines it, and the value reached after eight
// casts when the chain is longer.
ValId same_width_cast_end(ValId v, const DefMap& defs) {
  auto word = [](IrType t) { return t == IrType::I32 || t == IrType::U32; };
  for (int n = 0; n < 8; ++n) {
    auto it = defs.find(v);
    const auto* c = it == defs.end() ? nullptr : inst_as<inst::Cast>(*it->second);
    if (!c || (c->kind != IrCastKind::Trunc && c->kind != IrCastKind::Bitcast) || !c->src.is_value() ||
        !word(c->from) || !word(c->to))
      break;
    v = c->src.id();
  }
  return v;
}

// Finds the pointer whose 32-bit integer image `v` is, looking through same-width casts first. It
// is empty when the chain ends in something other than a PtrToInt of a pointer value.
std::optional<ValId> follow_value_chain(ValId v, const DefMap& defs) {
  auto it = defs.find(same_width_cast_end(v, defs));
  const auto* p = it == defs.end() ? nullptr : inst_as<inst::Cast>(*it->second);
  if (!p || p->kind != IrCastKind::PtrToInt || p->from != IrType::Ptr ||
      (p->to != IrType::I32 && p->to != IrType::U32) || !p->src.is_value())
    return std::nullopt;
  return p->src.id();
}

// Operands are copied, so the table outlives changes to the blocks but describes them as they were
// when it was built.
BinopTable binop_table(const std::vector<IrBlock>& blocks) {
  BinopTable out;
  for (const auto& blk : blocks)
    for (const auto& i : blk.insts)
      if (const auto* b = inst_as<inst::BinOp>(i)) out[b->dst] = BinopFact{b->lhs, b->rhs, b->ty, b->op};
  return out;
}

// Solves x * m == k for x, modulo the width of `t`. An odd m has an inverse there, so exactly one
// x fits: in 8 unsigned bits 3 * x == 7 gives 7 * 171 = 1197, which wraps to 173, and 3 * 173 =
// 519 wraps to 7.
std::optional<OddSolution> solve_odd_multiply(const IrOperand& a, const IrOperand& k, IrType t,
                                              const BinopTable& binops,
                                              const HashMap<ValId, std::int64_t>& consts) {
  auto known = [&](const IrOperand& op) -> std::optional<std::int64_t> {
    if (op.is_const()) return op.constant();
    if (auto it = consts.find(op.id()); it != consts.end()) return it->second;
    return std::nullopt;
  };
  if (!a.is_value()) return std::nullopt;
  auto it = binops.find(a.id());
  if (it == binops.end() || it->second.op != IrBinOp::Mul || it->second.ty != t) return std::nullopt;
  const auto l = known(it->second.lhs), r = known(it->second.rhs);
  // Exactly one factor must be known: with two there is no unknown, with none there is no
  // multiplier to invert.
  if (l.has_value() == r.has_value()) return std::nullopt;
  const auto m = static_cast<std::uint64_t>(l ? *l : *r);
  const auto kc = known(k);
  // An even multiplier has no inverse: in 8 bits 2 * x == 6 holds for both 3 and 131.
  if ((m & 1) == 0 || !kc) return std::nullopt;
  const unsigned w = ir::int_width(t);
  if (w != 8 && w != 16 && w != 32 && w != 64) return std::nullopt;
  // Width 64 is taken apart because shifting a 64-bit value by 64 is undefined.
  const std::uint64_t mask = w == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << w) - 1;
  // Newton's iteration for the inverse. An odd m is its own inverse in the low 3 bits, and each
  // step doubles the correct bits, so five steps reach 96 and cover 64. For m = 3 in 8 bits it
  // goes 3, 235, 171, and 3 * 171 = 513 wraps to 1.
  std::uint64_t inv = m;
  for (int n = 0; n < 5; ++n) inv = (inv * (2 - m * inv)) & mask;
  const std::uint64_t c = (static_cast<std::uint64_t>(*kc) * inv) & mask;
  // The unknown is the factor that was not constant, and the solution is brought into the form
  // constants of type `t` have.
  return OddSolution{l ? it->second.rhs : it->second.lhs,
                     ir::normalize_to_type(static_cast<std::int64_t>(c), t)};
}

}  // namespace cc_core::combine
