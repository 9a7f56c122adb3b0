// Late splitting of chosen critical edges: edges that leave or enter a
// natural loop and feed pointer phis of their target (so the copies of
// those phis get a block of their own, outside the loop), and edges from a
// switch into a shared block with two or more phis fed from the switch.
// Asked for, an edge leaving a loop is also split when it gives a value the
// loop computes to a phi of its target that the target returns or that
// another edge from outside the loop sets (from before the loop or from
// another loop): selection puts the phi copies of a block's edges at its
// end, so without the split block the copy of, say, a sum into the return
// register runs on every trip of the loop. A phi whose values all come
// from the one loop keeps the loop's register, needs no copy, and its split
// block would only add a branch; unless the loop computes so much that its
// values crowd the registers, so the phi seldom keeps one.
// All edges are chosen first, then split in ascending order; a split only
// appends blocks, so the chosen positions stay valid.
#include <algorithm>
#include <utility>

#include "cc-core/ir/query.hpp"
#include "opt/licm/licm.hpp"

namespace cc_core::licm {
namespace {

bool split_listed_edges(IrFunction& f, std::vector<std::pair<std::size_t, std::size_t>>& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  bool any = false;
  for (const auto& [from, to] : list)
    if (cfg_edit::split_edge(f, from, to).first) any = true;
  return any;
}

const PhiIncoming* phi_entry_from(const inst::Phi& phi, BlockId b) {
  for (const auto& a : phi.args)
    if (a.block == b) return &a;
  return nullptr;
}

// Whether the block returns v as it is: the value must end in the return
// register, so the loop's copy of it into that register is a real move.
bool returned(const IrBlock& b, ValId v) {
  const auto* ret = std::get_if<term::Ret>(&b.term);
  return ret && ret->value && ret->value->is_value_of(v);
}

// Where the values of a function are defined and its loops.
struct LoopValues {
  const DomTree& t;
  const std::vector<const LoopBlockSet*>& bodies;
  const HashMap<ValId, std::size_t>& def_block;
  const HashSet<ValId>& params;

  // Whether an edge from outside the loop that block a leaves gives the phi
  // a value this loop does not compute: a constant, a parameter, a value of
  // a block above the loop or one of another loop.
  bool set_outside(const inst::Phi& phi, std::size_t a, const LoopBlockSet& body) const {
    for (const PhiIncoming& o : phi.args) {
      if (body.contains(o.block)) continue;
      if (o.value.is_const()) return true;
      if (!o.value.is_value()) continue;
      if (params.contains(o.value.id())) return true;
      auto d = def_block.find(o.value.id());
      if (d == def_block.end() || body.contains(d->second)) continue;
      if (t.dominates_pos(d->second, a)) return true;
      for (const LoopBlockSet* other : bodies)
        if (other->contains(d->second) && !other->contains(a)) return true;
    }
    return false;
  }

  // Whether the loop computes so much that its values crowd the registers:
  // a phi of the exit then seldom keeps the register of the value it takes.
  static bool crowded(const IrFunction& f, const LoopBlockSet& body) {
    std::size_t insts = 0;
    for (std::size_t b = 0; b < f.blocks.size(); ++b)
      if (body.contains(b)) insts += f.blocks[b].insts.size();
    return insts > kCrowdedLoop;
  }
  static constexpr std::size_t kCrowdedLoop = 48;
};

}  // namespace

bool split_loop_exit_edges(IrFunction& f, bool loop_value_exits) {
  const std::size_t n = f.blocks.size();
  if (n < 2 || !ids_are_positions(f)) return false;
  DomTree t = dom::compute_dominators(f);
  PositionLoops loops = loops_by_position(f, t);
  if (loops.empty()) return false;
  std::vector<const LoopBlockSet*> bodies;
  for (std::size_t h : loop_order(loops, t)) bodies.push_back(&loops[h]);
  HashMap<ValId, std::size_t> def_block;
  for (std::size_t b = 0; b < n; ++b)
    for (const IrInst& i : f.blocks[b].insts) ir::for_each_def(i, [&](ValId d) { def_block[d] = b; });
  HashSet<ValId> params;
  for (const auto& p : f.params) params.insert(p.id);
  const LoopValues values{t, bodies, def_block, params};
  std::vector<std::pair<std::size_t, std::size_t>> list;
  for (std::size_t a = 0; a < n; ++a) {
    const auto succs = ir::unique_successors(f.blocks[a].term);
    std::vector<BlockId> distinct;
    for (BlockId s : succs)
      if (std::find(distinct.begin(), distinct.end(), s) == distinct.end()) distinct.push_back(s);
    if (distinct.size() < 2) continue;
    const BlockId aid = f.blocks[a].id;
    for (BlockId s : distinct) {
      if (s >= n || t.preds[s].size() <= 1) continue;
      const LoopBlockSet* leaves = nullptr;
      bool enters = false;
      for (const LoopBlockSet* body : bodies) {
        if (!leaves && body->contains(a) && !body->contains(s)) leaves = body;
        if (body->contains(s) && !body->contains(a)) enters = true;
      }
      if (!leaves && !enters) continue;
      std::size_t total = 0, l = 0, sum = 0, inner = 0;
      for (const IrInst& i : f.blocks[s].insts) {
        const auto* phi = inst_as<inst::Phi>(i);
        if (!phi) continue;
        const PhiIncoming* in = phi_entry_from(*phi, aid);
        if (!in) continue;
        ++l;
        if (phi->ty != IrType::Ptr) {
          if (loop_value_exits && leaves && in->value.is_value()) {
            auto d = def_block.find(in->value.id());
            if (d != def_block.end() && leaves->contains(d->second) &&
                (returned(f.blocks[s], phi->dst) || values.set_outside(*phi, a, *leaves) ||
                 values.crowded(f, *leaves)))
              ++inner;
          }
          continue;
        }
        ++total;
        if (leaves) {
          const IrOperand& v = in->value;
          bool outside = v.is_const() || params.contains(v.id());
          if (!outside) {
            auto d = def_block.find(v.id());
            outside = d == def_block.end() || !leaves->contains(d->second);
          }
          if (outside) ++sum;
        }
      }
      bool other = false;
      if (l != 0) {
        for (BlockId o : distinct) {
          if (o == s || o >= n) continue;
          for (const IrInst& i : f.blocks[o].insts)
            if (const auto* phi = inst_as<inst::Phi>(i); phi && phi_entry_from(*phi, aid)) other = true;
        }
      }
      bool split = false;
      if (leaves && !enters) split = sum >= 2 || (loop_value_exits && inner >= 1);
      else if (leaves && enters) split = total >= 1;
      else split = total >= 2 || (loops.size() == 1 && (l >= 4 || other));
      if (split) list.emplace_back(a, s);
    }
  }
  return split_listed_edges(f, list);
}

bool split_switch_phi_edges(IrFunction& f) {
  const std::size_t n = f.blocks.size();
  if (n < 2 || !ids_are_positions(f)) return false;
  std::vector<std::size_t> pred_count(n, 0);
  for (std::size_t b = 0; b < n; ++b) {
    std::vector<BlockId> seen;
    for (BlockId s : ir::unique_successors(f.blocks[b].term)) {
      if (s >= n || std::find(seen.begin(), seen.end(), s) != seen.end()) continue;
      seen.push_back(s);
      ++pred_count[s];
    }
  }
  std::vector<std::pair<std::size_t, std::size_t>> list;
  for (std::size_t a = 0; a < n; ++a) {
    if (!std::holds_alternative<term::Switch>(f.blocks[a].term)) continue;
    std::vector<BlockId> distinct;
    for (BlockId s : ir::unique_successors(f.blocks[a].term))
      if (std::find(distinct.begin(), distinct.end(), s) == distinct.end()) distinct.push_back(s);
    if (distinct.size() < 2) continue;
    for (BlockId s : distinct) {
      if (s >= n || pred_count[s] <= 1) continue;
      std::size_t phis = 0;
      for (const IrInst& i : f.blocks[s].insts)
        if (const auto* phi = inst_as<inst::Phi>(i); phi && phi_entry_from(*phi, f.blocks[a].id)) ++phis;
      if (phis >= 2) list.emplace_back(a, s);
    }
  }
  return split_listed_edges(f, list);
}

}  // namespace cc_core::licm
