// Joins that re-test a condition: X branches on c to Y and B, Y only jumps
// to B, and B merges the two paths in phis and branches on c again. The
// edge X -> B and the block Y go straight to B's targets for the outcome
// each path already knows; B is left unreachable. One call rewrites every
// such join it finds.
#include "cc-core/ir/query.hpp"
#include "opt/jump_thread/jump_thread.hpp"

namespace cc_core::jump_thread {
namespace {

bool only_phis_and_nops(const IrBlock& b, bool need_phi) {
  bool phi = false;
  for (const auto& i : b.insts) {
    IrInstKind k = inst_kind(i);
    if (k == IrInstKind::Phi)
      phi = true;
    else if (k != IrInstKind::Nop)
      return false;
  }
  return phi || !need_phi;
}

// Every phi of the block holds exactly one entry from `pred`.
bool one_entry_from(const IrBlock& b, BlockId pred) {
  for (const auto& i : b.insts)
    if (const auto* phi = inst_as<inst::Phi>(i)) {
      std::size_t n = 0;
      for (const auto& a : phi->args) n += a.block == pred;
      if (n != 1) return false;
    }
  return true;
}

struct Candidate {
  BlockId b, x, y, jump_target, direct_target;
  PairMap pairs;
};

std::optional<Candidate> try_roles(const IrFunction& f, const BlockIndex& index,
                                   const PredMap& preds, const UseIndex& uses, const IrBlock& b,
                                   const term::Br& bbr, BlockId x, BlockId y) {
  auto xi = index.find(x);
  auto yi = index.find(y);
  if (xi == index.end() || yi == index.end()) return std::nullopt;
  const IrBlock& xb = f.blocks[xi->second];
  const IrBlock& yb = f.blocks[yi->second];
  const auto* xbr = std::get_if<term::Br>(&xb.term);
  if (!xbr || xbr->cond != bbr.cond) return std::nullopt;
  Candidate c{b.id, x, y, 0, 0, {}};
  if (xbr->then_bb == y && xbr->else_bb == b.id) {
    c.jump_target = bbr.then_bb;
    c.direct_target = bbr.else_bb;
  } else if (xbr->then_bb == b.id && xbr->else_bb == y) {
    c.jump_target = bbr.else_bb;
    c.direct_target = bbr.then_bb;
  } else {
    return std::nullopt;
  }
  const auto* yp = preds_of(preds, y);
  if (!yp || yp->size() != 1 || (*yp)[0] != x) return std::nullopt;
  for (const auto& i : yb.insts)
    if (inst_kind(i) != IrInstKind::Nop) return std::nullopt;
  const auto* yj = std::get_if<term::Jmp>(&yb.term);
  if (!yj || yj->target != b.id) return std::nullopt;
  for (BlockId t : {c.jump_target, c.direct_target})
    if (t == x || t == y || t == b.id) return std::nullopt;
  if (const auto* p = preds_of(preds, c.jump_target))
    if (std::find(p->begin(), p->end(), y) != p->end()) return std::nullopt;
  if (const auto* p = preds_of(preds, c.direct_target))
    if (std::find(p->begin(), p->end(), x) != p->end()) return std::nullopt;
  for (const auto& i : b.insts) {
    const auto* phi = inst_as<inst::Phi>(i);
    if (!phi) continue;
    if (phi->args.size() != 2) return std::nullopt;
    auto pick = [&](BlockId p) -> const PhiIncoming* {
      if (phi->args[0].block == p) return &phi->args[0];
      if (phi->args[1].block == p) return &phi->args[1];
      return nullptr;
    };
    const PhiIncoming* ax = pick(x);
    const PhiIncoming* ay = pick(y);
    if (!ax || !ay) return std::nullopt;
    c.pairs[phi->dst] = {ax->value, ay->value};
  }
  // B's phi values may only flow into the phis of its targets on B's edge.
  for (const auto& [v, pair] : c.pairs) {
    auto it = uses.find(v);
    if (it == uses.end()) continue;
    for (const UseSite& u : it->second)
      if (!u.in_phi || u.pred != b.id || (u.block != bbr.then_bb && u.block != bbr.else_bb))
        return std::nullopt;
  }
  for (BlockId t : {c.jump_target, c.direct_target}) {
    auto ti = index.find(t);
    if (ti == index.end() || !one_entry_from(f.blocks[ti->second], b.id)) return std::nullopt;
  }
  return c;
}

// Moves the entries from B to `to`, taking the operand of `pred` for B's
// phi values, and records the uses that appear.
void rewire(IrFunction& f, const BlockIndex& index, UseIndex& uses, const Candidate& c, BlockId to,
            BlockId pred, bool side) {
  auto& insts = f.blocks[index.at(to)].insts;
  rewire_phi_args(c.b, c.pairs, insts, pred, side);
  for (const auto& i : insts)
    if (const auto* phi = inst_as<inst::Phi>(i))
      for (const auto& a : phi->args)
        if (a.block == pred && a.value.is_value()) uses[a.value.id()].push_back({to, true, pred});
}

}  // namespace

// Every join found is rewritten in one call; the predecessor map and the
// use index follow the rewrites, so later candidates see the edges as
// they now are (a use that has gone only makes them more careful).
bool thread_join_rebranch(IrFunction& f) {
  const BlockIndex index = build_block_index(f);
  PredMap preds = build_pred_map(f);
  UseIndex uses = build_use_index(f);
  bool changed = false;
  for (std::size_t bpos = 0; bpos < f.blocks.size(); ++bpos) {
    const IrBlock& b = f.blocks[bpos];
    const auto* br = std::get_if<term::Br>(&b.term);
    if (!br || br->then_bb == br->else_bb || !only_phis_and_nops(b, true)) continue;
    const auto* p = preds_of(preds, b.id);
    if (!p || p->size() != 2) continue;
    std::optional<Candidate> found = try_roles(f, index, preds, uses, b, *br, (*p)[0], (*p)[1]);
    if (!found) found = try_roles(f, index, preds, uses, b, *br, (*p)[1], (*p)[0]);
    if (!found) continue;
    const Candidate c = std::move(*found);
    rewire(f, index, uses, c, c.jump_target, c.y, true);
    rewire(f, index, uses, c, c.direct_target, c.x, false);
    auto* xbr = std::get_if<term::Br>(&f.blocks[index.at(c.x)].term);
    if (!xbr || (xbr->then_bb != c.b && xbr->else_bb != c.b))
      ir::internal_error("validated origin branch changed before rewrite");
    if (xbr->then_bb == c.b)
      xbr->then_bb = c.direct_target;
    else
      xbr->else_bb = c.direct_target;
    f.blocks[index.at(c.y)].term = term::Jmp{c.jump_target};
    preds.erase(c.b);
    preds[c.direct_target].push_back(c.x);
    preds[c.jump_target].push_back(c.y);
    changed = true;
  }
  return changed;
}

}  // namespace cc_core::jump_thread
