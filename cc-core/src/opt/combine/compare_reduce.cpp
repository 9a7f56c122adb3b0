// Equality tests that lose their multiplication, division or remainder:
// an odd multiple compared with a constant compares the factor instead; an
// unsigned quotient compared with a constant becomes a range test of the
// dividend; a remainder by a power of two that is only tested for zero
// becomes a mask.
#include <algorithm>
#include <bit>

#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"
#include "opt/combine/queries.hpp"
#include "opt/combine/strength.hpp"

namespace cc_core::combine {
namespace {

bool is_unsigned_int(IrType t) {
  return t == IrType::U8 || t == IrType::U16 || t == IrType::U32 || t == IrType::U64;
}

}  // namespace

bool fold_odd_multiple_compares(IrFunction& f) {
  const auto consts = wide_cast_constants(f);
  const BinopTable binops = binop_table(f.blocks);
  bool changed = false;
  for (auto& blk : f.blocks)
    for (auto& i : blk.insts) {
      auto* b = inst_as<inst::BinOp>(i);
      if (!b || (b->op != IrBinOp::CmpEq && b->op != IrBinOp::CmpNe) || !ir::is_integer_type(b->ty))
        continue;
      auto s = solve_odd_multiply(b->lhs, b->rhs, b->ty, binops, consts);
      if (!s) s = solve_odd_multiply(b->rhs, b->lhs, b->ty, binops, consts);
      if (!s) continue;
      b->lhs = s->y;
      b->rhs = IrOperand::c(s->c);
      changed = true;
    }
  return changed;
}

bool fold_quotient_compares(IrFunction& f, TableMemo* tables) {
  using U128 = unsigned __int128;
  const BinopTable binops = binop_table(f.blocks);
  const auto uses = use_counts(f, tables);
  struct Rewrite {
    std::size_t block, pos;
    bool two;
    IrOperand x;
    std::int64_t first, second;
    IrType ty;
    IrBinOp op;
  };
  HashMap<ValId, std::vector<Rewrite>> by_quotient;
  std::vector<ValId> order;
  for (std::size_t bi = 0; bi < f.blocks.size(); ++bi)
    for (std::size_t n = 0; n < f.blocks[bi].insts.size(); ++n) {
      const auto* b = inst_as<inst::BinOp>(f.blocks[bi].insts[n]);
      if (!b || (b->op != IrBinOp::CmpEq && b->op != IrBinOp::CmpNe) || !b->lhs.is_value() ||
          !b->rhs.is_const())
        continue;
      auto q = binops.find(b->lhs.id());
      if (q == binops.end() || q->second.op != IrBinOp::Div || !q->second.rhs.is_const() ||
          !is_unsigned_int(q->second.ty) || q->second.ty != b->ty)
        continue;
      const unsigned w = ir::int_width(b->ty);
      const U128 top = U128{1} << w;
      const U128 mask = top - 1;
      const U128 c = static_cast<std::uint64_t>(q->second.rhs.constant()) & mask;
      const U128 k = static_cast<std::uint64_t>(b->rhs.constant()) & mask;
      if (c == 0) continue;
      const bool eq = b->op == IrBinOp::CmpEq;
      auto canon = [&](U128 v) {
        return ir::normalize_to_type(static_cast<std::int64_t>(static_cast<std::uint64_t>(v)), b->ty);
      };
      Rewrite r{bi, n, false, q->second.lhs, 0, 0, b->ty, eq ? IrBinOp::CmpLt : IrBinOp::CmpGe};
      if (c * (k + 1) <= top) {
        r.two = true;
        r.first = canon(c * k);
        r.second = canon(c);
      } else if (c * k <= mask) {
        r.op = eq ? IrBinOp::CmpGe : IrBinOp::CmpLt;
        r.first = canon(c * k);
      } else {
        r.first = 0;
      }
      auto& list = by_quotient[b->lhs.id()];
      if (list.empty()) order.push_back(b->lhs.id());
      list.push_back(r);
    }
  std::vector<Rewrite> kept;
  for (ValId q : order) {
    const auto& list = by_quotient[q];
    if (list.size() == use_count(uses, q)) kept.insert(kept.end(), list.begin(), list.end());
  }
  if (kept.empty()) return false;
  std::stable_sort(kept.begin(), kept.end(), [](const Rewrite& a, const Rewrite& b) {
    return a.block != b.block ? a.block < b.block : a.pos > b.pos;
  });
  for (const Rewrite& r : kept) {
    IrBlock& blk = f.blocks[r.block];
    auto* b = inst_as<inst::BinOp>(blk.insts[r.pos]);
    if (!r.two) {
      *b = inst::BinOp{b->dst, r.op, r.ty, r.x, IrOperand::c(r.first)};
      continue;
    }
    const ValId t = ir::fresh_value(f, r.ty);
    *b = inst::BinOp{b->dst, r.op, r.ty, IrOperand::v(t), IrOperand::c(r.second)};
    ir::block_insert_inst(blk, r.pos, inst::BinOp{t, IrBinOp::Sub, r.ty, r.x, IrOperand::c(r.first)});
  }
  return true;
}

bool fold_pow2_remainder_tests(IrFunction& f, TableMemo* tables) {
  const auto uses = use_counts(f, tables);
  struct Where {
    std::size_t block, pos;
  };
  HashMap<ValId, Where> rems;
  HashMap<ValId, const inst::BinOp*> defs;
  for (std::size_t bi = 0; bi < f.blocks.size(); ++bi)
    for (std::size_t n = 0; n < f.blocks[bi].insts.size(); ++n)
      if (const auto* b = inst_as<inst::BinOp>(f.blocks[bi].insts[n])) {
        defs[b->dst] = b;
        if (b->op == IrBinOp::Rem) rems[b->dst] = Where{bi, n};
      }
  HashMap<ValId, std::uint64_t> zero_tests;
  std::vector<ValId> recorded;
  for (const auto& blk : f.blocks)
    for (const auto& i : blk.insts) {
      const auto* b = inst_as<inst::BinOp>(i);
      if (!b || (b->op != IrBinOp::CmpEq && b->op != IrBinOp::CmpNe)) continue;
      IrOperand r;
      if (b->lhs.is_const() && b->lhs.constant() == 0 && b->rhs.is_value()) r = b->rhs;
      else if (b->rhs.is_const() && b->rhs.constant() == 0 && b->lhs.is_value()) r = b->lhs;
      else continue;
      if (zero_tests[r.id()]++ != 0) continue;
      auto d = defs.find(r.id());
      if (d == defs.end() || d->second->op != IrBinOp::Rem || !ir::is_integer_type(d->second->ty) ||
          !d->second->rhs.is_const())
        continue;
      const std::int64_t m = d->second->rhs.constant();
      if (m < 2 || !std::has_single_bit(static_cast<std::uint64_t>(m))) continue;
      recorded.push_back(r.id());
    }
  bool changed = false;
  for (ValId r : recorded) {
    if (zero_tests[r] != use_count(uses, r)) continue;
    const Where at = rems.at(r);
    auto* rem = inst_as<inst::BinOp>(f.blocks[at.block].insts[at.pos]);
    const std::int64_t low = rem->rhs.constant() - 1;
    IrOperand y = rem->lhs;
    if (y.is_value())
      if (auto d = defs.find(y.id()); d != defs.end() && d->second->op == IrBinOp::Add) {
        const inst::BinOp& add = *d->second;
        if (add.rhs.is_const() && (add.rhs.constant() & low) == 0) y = add.lhs;
        else if (add.lhs.is_const() && (add.lhs.constant() & low) == 0) y = add.rhs;
      }
    *rem = inst::BinOp{rem->dst, IrBinOp::And, rem->ty, y, IrOperand::c(low)};
    changed = true;
  }
  return changed;
}

}  // namespace cc_core::combine
