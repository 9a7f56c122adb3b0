// Three bit tests in a loop,
//   B0: x & C1 ? T : B1,   B1: y & P ? E : B2,   B2: x & P ? T : E,
// with P one bit and y fixed in the loop, reach T exactly when
// x & ((~y & P) | C1) is non-zero. The guarded mask is built once outside
// the loop, B0 tests it and B1 and B2 go. The work is bounded by one
// budget per call; a function too large for it is left alone.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "cc-core/dom.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"
#include "opt/combine/branch_rules.hpp"
#include "opt/combine/queries.hpp"
#include "opt/fold/cfg_dominators.hpp"
#include "opt/licm/loops.hpp"

namespace cc_core::combine::guarded_masks {
namespace {

using Budget = WorkBudget;

struct DefPosition {
  std::size_t block = 0, inst = 0;
};
using DefPositionMap = HashMap<ValId, DefPosition>;
using UseCountMap = HashMap<ValId, std::uint64_t>;

struct MaskGuard {
  bool via_compare = false;
  ValId cond = 0;
  std::size_t and_block = 0, and_index = 0;
  std::uint64_t mask = 0;
  ValId masked = 0;
  ValId value = 0;
  BlockId zero_target = 0, nonzero_target = 0;
  IrType ty = IrType::I32;
};

struct Loop {
  BlockId header = 0;
  HashSet<BlockId> members;
};

struct PhiUpdate {
  std::size_t inst = 0;
  std::vector<PhiIncoming> args;
};

std::uint64_t count_of(const UseCountMap& uses, ValId v) {
  const auto it = uses.find(v);
  return it == uses.end() ? 0 : it->second;
}

const IrInst* def_inst(const IrFunction& f, const DefPositionMap& defs, ValId v,
                       DefPosition* where = nullptr) {
  const auto it = defs.find(v);
  if (it == defs.end()) return nullptr;
  if (where) *where = it->second;
  return &f.blocks[it->second.block].insts[it->second.inst];
}

std::optional<MaskGuard> match_mask_guard(const IrFunction& f, std::size_t b,
                                          const DefPositionMap& defs) {
  const auto* br = std::get_if<term::Br>(&f.blocks[b].term);
  if (!br || !br->cond.is_value() || defs.empty()) return std::nullopt;
  MaskGuard g;
  g.cond = br->cond.id();
  const IrInst* ci = def_inst(f, defs, g.cond);
  if (!ci) return std::nullopt;
  g.masked = g.cond;
  g.zero_target = br->else_bb;
  g.nonzero_target = br->then_bb;
  IrType cmp_ty = IrType::I32;
  if (const auto* c = inst_as<inst::BinOp>(*ci);
      c && (c->op == IrBinOp::CmpEq || c->op == IrBinOp::CmpNe)) {
    const IrOperand* v = nullptr;
    if (c->rhs.is_const() && c->rhs.constant() == 0 && c->lhs.is_value()) v = &c->lhs;
    else if (c->lhs.is_const() && c->lhs.constant() == 0 && c->rhs.is_value()) v = &c->rhs;
    if (v) {
      g.via_compare = true;
      g.masked = v->id();
      cmp_ty = c->ty;
      if (c->op == IrBinOp::CmpEq) std::swap(g.zero_target, g.nonzero_target);
    }
  }
  DefPosition at;
  const IrInst* ai = def_inst(f, defs, g.masked, &at);
  const auto* a = ai ? inst_as<inst::BinOp>(*ai) : nullptr;
  if (!a || a->op != IrBinOp::And || !is_narrow_int(a->ty)) return std::nullopt;
  const std::uint32_t size = ir::type_byte_size(a->ty);
  if (g.via_compare && (!ir::is_integer_type(cmp_ty) || ir::type_byte_size(cmp_ty) != size))
    return std::nullopt;
  const IrOperand* c = nullptr;
  const IrOperand* x = nullptr;
  if (a->lhs.is_const() && a->rhs.is_value()) c = &a->lhs, x = &a->rhs;
  else if (a->rhs.is_const() && a->lhs.is_value()) c = &a->rhs, x = &a->lhs;
  if (!c) return std::nullopt;
  const auto xt = f.value_types.find(x->id());
  if (xt == f.value_types.end() || !ir::is_integer_type(xt->second) ||
      ir::type_byte_size(xt->second) != size)
    return std::nullopt;
  const unsigned w = ir::int_width(a->ty);
  g.mask = static_cast<std::uint64_t>(c->constant()) & ((std::uint64_t{1} << w) - 1);
  if (g.zero_target == g.nonzero_target || g.mask == 0) return std::nullopt;
  g.and_block = at.block;
  g.and_index = at.inst;
  g.value = x->id();
  g.ty = a->ty;
  return g;
}

bool block_is_guard_only(const std::vector<IrBlock>& blocks, std::size_t b, const MaskGuard& g,
                         const UseCountMap& uses) {
  for (const auto& i : blocks[b].insts) {
    if (std::holds_alternative<inst::Nop>(i)) continue;
    const auto d = ir::inst_dst(i);
    if (!d || !(*d == g.masked || (g.via_compare && *d == g.cond))) return false;
    if (count_of(uses, *d) != 1) return false;
  }
  return true;
}

const Loop* find_invariant_loop(const std::vector<Loop>& loops, Budget& budget,
                                const BlockId chain[3], std::size_t d, const DomTree& tree,
                                std::size_t b0) {
  for (const Loop& l : loops) {
    if (!budget.take(1)) return nullptr;
    if (l.members.empty() || l.members.contains(static_cast<BlockId>(d))) continue;
    if (!l.members.contains(chain[0]) || !l.members.contains(chain[1]) ||
        !l.members.contains(chain[2]))
      continue;
    if (tree.dominates_pos(d, b0)) return &l;
  }
  return nullptr;
}

struct EdgeChange {
  BlockId a, b;
  BlockId dropped[2];
  BlockId added;
};

std::optional<std::vector<PhiUpdate>> plan_phi_updates(const std::vector<IrBlock>& blocks,
                                                       std::size_t target, const EdgeChange& e,
                                                       const DefPositionMap& defs,
                                                       const std::vector<std::size_t>& preds,
                                                       Budget& budget) {
  std::vector<PhiUpdate> out;
  const auto& insts = blocks[target].insts;
  for (std::size_t k = 0; k < insts.size(); ++k) {
    if (!budget.take(1)) return std::nullopt;
    const auto* phi = inst_as<inst::Phi>(insts[k]);
    if (!phi) continue;
    if (!budget.take(preds.size() + 4 * phi->args.size())) return std::nullopt;
    std::vector<BlockId> from;
    for (const auto& a : phi->args) from.push_back(a.block);
    std::sort(from.begin(), from.end());
    if (std::adjacent_find(from.begin(), from.end()) != from.end()) return std::nullopt;
    std::vector<BlockId> want;
    for (std::size_t p : preds) want.push_back(static_cast<BlockId>(p));
    std::sort(want.begin(), want.end());
    want.erase(std::unique(want.begin(), want.end()), want.end());
    if (from != want) return std::nullopt;
    auto from_block = [&](BlockId b) -> const IrOperand* {
      for (const auto& a : phi->args)
        if (a.block == b) return &a.value;
      return nullptr;
    };
    const IrOperand* va = from_block(e.a);
    const IrOperand* vb = from_block(e.b);
    if (!va || !vb || !(*va == *vb)) return std::nullopt;
    if (va->is_value())
      if (const auto it = defs.find(va->id());
          it != defs.end() && (it->second.block == e.dropped[0] || it->second.block == e.dropped[1]))
        return std::nullopt;
    PhiUpdate u;
    u.inst = k;
    bool has_added = false;
    for (const auto& a : phi->args) {
      if (a.block == e.dropped[0] || a.block == e.dropped[1]) continue;
      if (a.block == e.added) {
        if (!(a.value == *va)) return std::nullopt;
        has_added = true;
      }
      u.args.push_back(a);
    }
    if (!has_added) u.args.push_back(PhiIncoming{*va, e.added});
    out.push_back(std::move(u));
  }
  return out;
}

}  // namespace

bool fold_guarded_masks(IrFunction& f, fold::DominatorMemo* doms) {
  Budget budget;
  DefPositionMap defs;
  UseCountMap uses;
  const std::size_t n = f.blocks.size();
  for (std::size_t p = 0; p < n; ++p) {
    const IrBlock& b = f.blocks[p];
    if (b.id != p || !budget.take(1)) return false;
    for (std::size_t k = 0; k < b.insts.size(); ++k) {
      const std::vector<ValId> used = ir::inst_used_values(b.insts[k]);
      if (!budget.take(used.size() + 1)) return false;
      std::optional<ValId> d;
      ir::for_each_def(b.insts[k], [&](ValId v) {
        if (!d) d = v;
      });
      if (d && !defs.emplace(*d, DefPosition{p, k}).second) return false;
      for (ValId v : used) ++uses[v];
    }
    for (ValId v : ir::terminator_used_values(b.term)) {
      if (!budget.take(1)) return false;
      ++uses[v];
    }
    std::uint64_t kind = 0;
    if (std::holds_alternative<term::Br>(b.term)) kind = 2;
    else if (std::holds_alternative<term::Jmp>(b.term)) kind = 1;
    else if (const auto* s = std::get_if<term::Switch>(&b.term)) kind = s->arms.size() + 1;
    if (!budget.take(kind)) return false;
    for (BlockId s : ir::successors(b.term))
      if (s >= n) return false;
  }
  fold::DominatorMemo own;
  fold::DominatorMemo& memo = doms ? *doms : own;
  const DomTree& tree = memo.tree(f);
  std::vector<Loop> loops;
  for (auto& [header, members] : licm::find_loops(f, &memo)) loops.push_back(Loop{header, members});
  std::sort(loops.begin(), loops.end(), [](const Loop& a, const Loop& b) {
    return a.members.size() != b.members.size() ? a.members.size() < b.members.size()
                                                : a.header < b.header;
  });

  for (std::size_t i = 0; i < n; ++i) {
    if (!budget.take(1)) return false;
    const auto g1 = match_mask_guard(f, i, defs);
    if (!g1 || g1->and_block != i || uses.empty() || count_of(uses, g1->masked) != 1 ||
        (g1->via_compare && count_of(uses, g1->cond) != 1))
      continue;
    const std::size_t b1 = g1->zero_target;
    const auto g2 = match_mask_guard(f, b1, defs);
    if (!g2) continue;
    const std::size_t b2 = g2->zero_target;
    const auto g3 = match_mask_guard(f, b2, defs);
    if (!g3) continue;
    const std::uint64_t p = g3->mask;
    if (g3->value != g1->value || g1->ty != g2->ty || g2->ty != g3->ty || g2->mask != p ||
        (p & (p - 1)) != 0 || g3->nonzero_target != g1->nonzero_target ||
        g3->zero_target != g2->nonzero_target)
      continue;
    const BlockId t = g1->nonzero_target, e = g2->nonzero_target;
    const BlockId ids[5] = {static_cast<BlockId>(i), static_cast<BlockId>(b1),
                            static_cast<BlockId>(b2), t, e};
    bool distinct = true;
    for (int a = 0; a < 5; ++a)
      for (int c = a + 1; c < 5; ++c) distinct &= ids[a] != ids[c];
    if (!distinct) continue;
    if (tree.preds[b1] != std::vector<std::size_t>{i} ||
        tree.preds[b2] != std::vector<std::size_t>{b1})
      continue;
    if (!block_is_guard_only(f.blocks, b1, *g2, uses) ||
        !block_is_guard_only(f.blocks, b2, *g3, uses))
      continue;
    const ValId y = g2->value;
    std::size_t d = 0;
    if (const auto it = defs.find(y); it != defs.end()) {
      d = it->second.block;
    } else if (std::none_of(f.params.begin(), f.params.end(),
                            [&](const IrParam& q) { return q.id == y; })) {
      continue;
    }
    const Loop* loop = find_invariant_loop(loops, budget, ids, d, tree, i);
    if (!loop) continue;
    const bool reuse = !loop->members.contains(static_cast<BlockId>(g2->and_block)) &&
                       tree.dominates_pos(g2->and_block, i);
    const std::size_t place = reuse ? g2->and_block : d;
    const auto t_updates = plan_phi_updates(f.blocks, t, {ids[0], ids[2], {ids[1], ids[2]}, ids[0]},
                                            defs, tree.preds[t], budget);
    if (!t_updates) continue;
    const auto e_updates = plan_phi_updates(f.blocks, e, {ids[1], ids[2], {ids[1], ids[2]}, ids[0]},
                                            defs, tree.preds[e], budget);
    if (!e_updates) continue;
    const std::size_t fresh_count = reuse ? 2 : 3;
    ValId top = 0;
    for (const auto& [v, ty] : f.value_types) top = std::max(top, v);
    const std::uint64_t fresh =
        std::max<std::uint64_t>(f.next_value, f.value_types.empty() ? 1 : std::uint64_t{top} + 1);
    if (fresh + fresh_count > UINT32_MAX) continue;
    bool clash = false;
    for (std::uint64_t k = 0; k < fresh_count; ++k) clash |= defs.contains(static_cast<ValId>(fresh + k));
    if (clash) continue;
    const IrType ty = g1->ty;
    const auto c1 = ir::fold_int_cast_const(IrCastKind::Trunc, IrType::I64, ty,
                                            static_cast<std::int64_t>(g1->mask));
    const auto pc = ir::fold_int_cast_const(IrCastKind::Trunc, IrType::I64, ty,
                                            static_cast<std::int64_t>(p));
    if (!c1 || !pc) continue;

    // Every test passed: rewrite.
    IrBlock& pb = f.blocks[place];
    ValId g = 0;
    if (reuse) {
      const ValId a = ir::fresh_value(f, ty);
      ir::block_push_inst(pb, inst::BinOp{a, IrBinOp::Xor, ty, IrOperand::v(g2->masked),
                                          IrOperand::c(*pc)});
      g = ir::fresh_value(f, ty);
      ir::block_push_inst(pb, inst::BinOp{g, IrBinOp::Or, ty, IrOperand::v(a), IrOperand::c(*c1)});
    } else {
      const ValId a = ir::fresh_value(f, ty);
      ir::block_push_inst(pb, inst::Not{a, ty, IrOperand::v(y)});
      const ValId m = ir::fresh_value(f, ty);
      ir::block_push_inst(pb, inst::BinOp{m, IrBinOp::And, ty, IrOperand::v(a), IrOperand::c(*pc)});
      g = ir::fresh_value(f, ty);
      ir::block_push_inst(pb, inst::BinOp{g, IrBinOp::Or, ty, IrOperand::v(m), IrOperand::c(*c1)});
    }
    IrBlock& bb0 = f.blocks[i];
    bb0.insts[g1->and_index] =
        inst::BinOp{g1->masked, IrBinOp::And, ty, IrOperand::v(g1->value), IrOperand::v(g)};
    bb0.term = term::Br{IrOperand::v(g1->masked), t, e};
    for (const auto* ups : {&*t_updates, &*e_updates}) {
      IrBlock& target = f.blocks[ups == &*t_updates ? t : e];
      for (const PhiUpdate& u : *ups)
        if (auto* phi = inst_as<inst::Phi>(target.insts[u.inst])) phi->args = u.args;
    }
    for (const std::size_t z : {b1, b2}) {
      ir::block_clear_insts(f.blocks[z]);
      f.blocks[z].term = term::Unreachable{};
    }
    return true;
  }
  return false;
}

}  // namespace cc_core::combine::guarded_masks
