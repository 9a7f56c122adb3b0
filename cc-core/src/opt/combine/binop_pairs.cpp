// Division-and-multiply pairs: a - (a / b) * b is a Rem b, and
// (a / b) * b + a Rem b is a. A pair is rewritten only when nothing else
// reads the product, and the quotient only feeds products that multiply it
// back, so the division and multiplication die with the rewrite.
#include <optional>

#include "cc-core/ir/types.hpp"
#include "opt/combine/early_groups.hpp"
#include "opt/combine/queries.hpp"

namespace cc_core::combine {
namespace {

// Matches the pairs through a table of binary operations and decides by comparing use counts with
// pattern counts. `pair_rewrite` recognises one Sub or Add and returns its replacement together
// with the product and quotient it would stop reading. `combine_binop_pairs` first counts the
// multiply-backs of each quotient, then the possible rewrites of each product, and only then
// changes instructions in place. The table and all counts are taken before the first change, so
// each decision rests on the function as it was on entry.
struct MulOfDiv {
  IrOperand dividend;
  ValId mul = 0;
  ValId div = 0;
  IrOperand divisor;
};

// The replacement operation and operands, with the product and quotient whose uses the caller must
// check before applying it.
struct PairRewrite {
  IrOperand lhs;
  ValId mul = 0;
  ValId div = 0;
  IrBinOp op = IrBinOp::Add;
  IrOperand rhs;
};

// Gives null for constants, for values without a table entry and for non-integer operations; the
// identities rely on truncating integer division. The pointer leads into `t`.
const BinopFact* entry(const BinopTable& t, const IrOperand& op) {
  if (!op.is_value()) return nullptr;
  auto it = t.find(op.id());
  return it == t.end() || !ir::is_integer_type(it->second.ty) ? nullptr : &it->second;
}

// The type must match too, since a quotient computed at another width or signedness can differ.
bool is_div_of(const BinopTable& t, const IrOperand& d, IrType ty, const IrOperand& by) {
  const auto* e = entry(t, d);
  return e && e->op == IrBinOp::Div && e->ty == ty && e->rhs == by;
}

// The operand as (a / b) * b (either factor order) of type ty.
std::optional<MulOfDiv> match_mul_of_div(const BinopTable& t, const IrOperand& op, IrType ty) {
  const auto* m = entry(t, op);
  if (!m || m->op != IrBinOp::Mul || m->ty != ty) return std::nullopt;
  // `entry(t, q)` cannot be null in the return, because `is_div_of` has just found it.
  auto try_factor = [&](const IrOperand& q, const IrOperand& other) -> std::optional<MulOfDiv> {
    if (!is_div_of(t, q, ty, other)) return std::nullopt;
    return MulOfDiv{entry(t, q)->lhs, op.id(), q.id(), other};
  };
  if (auto r = try_factor(m->lhs, m->rhs)) return r;
  if (m->rhs.is_value()) return try_factor(m->rhs, m->lhs);
  return std::nullopt;
}

bool is_rem_of(const BinopTable& t, const IrOperand& r, IrType ty, const MulOfDiv& m) {
  const auto* e = entry(t, r);
  return e && e->op == IrBinOp::Rem && e->ty == ty && e->lhs == m.dividend && e->rhs == m.divisor;
}

std::optional<PairRewrite> pair_rewrite(const BinopTable& t, IrBinOp op, IrType ty,
                                        const IrOperand& lhs, const IrOperand& rhs) {
  if (!ir::is_integer_type(ty)) return std::nullopt;
  // Subtraction is matched only at 64 bits; narrower ones fall through to the Add test and give
  // none. With a = 17 and b = 5 the product is 15, and 17 - 15 = 2 = 17 Rem 5. Only the right
  // operand can be the product, as Sub does not commute.
  if (op == IrBinOp::Sub && (ty == IrType::I64 || ty == IrType::U64)) {
    auto m = match_mul_of_div(t, rhs, ty);
    if (m && lhs == m->dividend) return PairRewrite{m->dividend, m->mul, m->div, IrBinOp::Rem, m->divisor};
    return std::nullopt;
  }
  if (op != IrBinOp::Add) return std::nullopt;
  // Add commutes, so the product is looked for on the left and then on the right.
  auto m = match_mul_of_div(t, lhs, ty);
  if (!(m && is_rem_of(t, rhs, ty, *m))) {
    m = match_mul_of_div(t, rhs, ty);
    if (!(m && is_rem_of(t, lhs, ty, *m))) return std::nullopt;
  }
  // The sum is the dividend itself, written as dividend + 0 so that the instruction stays a BinOp:
  // 15 + 2 = 17.
  return PairRewrite{m->dividend, m->mul, m->div, IrBinOp::Add, IrOperand::c(0)};
}

}  // namespace

bool combine_binop_pairs(IrFunction& f, const OptFlags& flags, TableMemo* tables) {
  const bool on = flags.gvn == 1 || (flags.gvn == 2 && flags.level != 0);
  if (!on) return false;
  // Entries of other types than integers are never matched (see `entry`).
  const BinopTable table = binop_table(f.blocks);
  const UseCounts uses = use_counts(f, tables);

  // For each quotient, the factor positions in which a Mul multiplies it by its own divisor.
  HashMap<ValId, std::uint64_t> pair_count;
  for (const auto& blk : f.blocks)
    for (const auto& i : blk.insts) {
      const auto* b = inst_as<inst::BinOp>(i);
      if (!b || b->op != IrBinOp::Mul || !ir::is_integer_type(b->ty)) continue;
      if (is_div_of(table, b->lhs, b->ty, b->rhs)) ++pair_count[b->lhs.id()];
      if (is_div_of(table, b->rhs, b->ty, b->lhs)) ++pair_count[b->rhs.id()];
    }

  // For each product, the instructions that could be rewritten to stop reading it; for each
  // quotient, those that would become a Rem.
  HashMap<ValId, std::uint64_t> rewrite_count, rem_count;
  for (const auto& blk : f.blocks)
    for (const auto& i : blk.insts)
      if (const auto* b = inst_as<inst::BinOp>(i))
        if (auto r = pair_rewrite(table, b->op, b->ty, b->lhs, b->rhs)) {
          ++rewrite_count[r->mul];
          if (r->op == IrBinOp::Rem) ++rem_count[r->div];
        }

  auto count = [](const HashMap<ValId, std::uint64_t>& m, ValId v) -> std::uint64_t {
    auto it = m.find(v);
    return it == m.end() ? 0 : it->second;
  };
  bool changed = false;
  for (auto& blk : f.blocks)
    for (auto& i : blk.insts) {
      auto* b = inst_as<inst::BinOp>(i);
      if (!b) continue;
      auto r = pair_rewrite(table, b->op, b->ty, b->lhs, b->rhs);
      // If a product has two uses and only one is a matching Sub or Add, 2 differs from 1 and the
      // pair stays, since the multiplication would still be needed.
      if (!r || use_count(uses, r->mul) != count(rewrite_count, r->mul)) continue;
      // An Add needs no new division, so the quotient may feed several products if each multiplies
      // it back. A Rem must replace exactly one Div: two subtractions sharing a product give
      // `rem_count` 2 and are both left alone.
      const bool apply = r->op == IrBinOp::Add
                             ? use_count(uses, r->div) == count(pair_count, r->div)
                             : use_count(uses, r->div) == 1 && count(rem_count, r->div) == 1;
      if (!apply) continue;
      // Destination and type stay as they were, so readers of the result need no change.
      b->op = r->op;
      b->lhs = r->lhs;
      b->rhs = r->rhs;
      changed = true;
    }
  return changed;
}

}  // namespace cc_core::combine
