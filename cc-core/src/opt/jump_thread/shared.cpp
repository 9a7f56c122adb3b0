// The tables and queries every threading builds on, and the clean-up some
// of them run after a rewrite.
#include <algorithm>

#include "cc-core/fold.hpp"
#include "cc-core/gvn.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "opt/adce/adce.hpp"
#include "opt/jump_thread/jump_thread.hpp"

namespace cc_core {

// The result refers into `insts`, so it holds only while that vector is neither resized nor
// reassigned. Order is kept, and a block of nothing but Nops gives an empty list without
// allocating.
std::vector<std::reference_wrapper<const IrInst>> ir::non_nop_insts(
    const std::vector<IrInst>& insts) {
  std::vector<std::reference_wrapper<const IrInst>> out;
  for (const auto& i : insts) {
    if (inst_kind(i) == IrInstKind::Nop) continue;
    if (out.empty()) out.reserve(4);
    out.emplace_back(i);
  }
  return out;
}

namespace jump_thread {

BlockIndex build_block_index(const IrFunction& f) {
  return ir::block_index_map(f);
}

// A block whose branch names the same target twice is listed once, so a list of size 2 means two
// distinct predecessors; the rebranch threading counts on that. A block nobody jumps to has no
// entry at all.
PredMap build_pred_map(const IrFunction& f) {
  PredMap preds;
  for (const auto& b : f.blocks)
    for (BlockId s : ir::successors(b.term)) {
      auto& list = preds[s];
      if (std::find(list.begin(), list.end(), b.id) == list.end()) list.push_back(b.id);
    }
  return preds;
}

// Null stands for "no predecessor recorded". The pointer leads into the map, so it must be used
// before the map is changed.
const std::vector<BlockId>* preds_of(const PredMap& preds, BlockId b) {
  auto it = preds.find(b);
  return it == preds.end() ? nullptr : &it->second;
}

namespace {

using Edge = std::pair<BlockId, BlockId>;

// One round of constant folding over equality tests and terminators;
// true when anything changed.
bool fold_round(IrFunction& f) {
  bool changed = fold::remove_trivial_phis(f);
  gvn::ReplacementMap repl;
  for (auto& b : f.blocks)
    for (auto& i : b.insts) {
      auto* bin = inst_as<inst::BinOp>(i);
      if (!bin || (bin->op != IrBinOp::CmpEq && bin->op != IrBinOp::CmpNe)) continue;
      if (!bin->lhs.is_const() || !bin->rhs.is_const()) continue;
      bool eq = bin->lhs.constant() == bin->rhs.constant();
      bool r = bin->op == IrBinOp::CmpEq ? eq : !eq;
      // `bin` points into `i`, so the destination and operands have to be read before the Nop
      // overwrites them. Overwriting in place keeps the instruction vector steady under the loop.
      repl[bin->dst] = IrOperand::c(r ? 1 : 0);
      i = inst::Nop{};
      changed = true;
    }
  // The folded comparisons are already Nops, so their readers must get the constants now. Doing it
  // ahead of the terminator pass also lets a branch on such a result fold in the same round.
  if (!repl.empty()) gvn::replace_uses(f, repl);
  std::vector<Edge> removed;
  for (auto& b : f.blocks) {
    if (auto* br = std::get_if<term::Br>(&b.term)) {
      if (br->cond.is_const()) {
        BlockId taken = br->cond.constant() != 0 ? br->then_bb : br->else_bb;
        BlockId other = br->cond.constant() != 0 ? br->else_bb : br->then_bb;
        // An edge is recorded as lost only if the two targets differ. With condition 0, then 5 and
        // else 7, the block jumps to 7 and its edge to 5 goes; with both targets 7 the edge
        // survives, and so must the phi entries for it.
        if (other != taken) removed.emplace_back(b.id, other);
        b.term = term::Jmp{taken};
        changed = true;
      } else if (br->then_bb == br->else_bb) {
        b.term = term::Jmp{br->then_bb};
        changed = true;
      }
    } else if (auto* sw = std::get_if<term::Switch>(&b.term)) {
      if (!sw->val.is_const()) continue;
      std::int64_t k = sw->val.constant();
      BlockId taken = sw->default_bb;
      bool matched = false;
      // The first matching arm wins, and without a match the default stays taken. For value 3 with
      // arms 1 to A, 3 to B, 4 to B and default D, the jump goes to B, and the edges to D and A
      // are dropped; arm 4 shares the target B, so that edge stays.
      for (const auto& a : sw->arms)
        if (a.value == k) {
          taken = a.target;
          matched = true;
          break;
        }
      if (matched && sw->default_bb != taken) removed.emplace_back(b.id, sw->default_bb);
      for (const auto& a : sw->arms)
        if (a.target != taken) removed.emplace_back(b.id, a.target);
      // This destroys the switch `sw` points to, so the arms are read for lost edges first.
      b.term = term::Jmp{taken};
      changed = true;
    }
  }
  // Phis of the lost targets must forget the predecessor that no longer jumps to them. Matching on
  // the pair of source and target leaves that predecessor's entries in other blocks alone.
  if (!removed.empty()) {
    for (auto& b : f.blocks)
      for (auto& i : b.insts)
        if (auto* phi = inst_as<inst::Phi>(i))
          std::erase_if(phi->args, [&](const PhiIncoming& a) {
            return std::find(removed.begin(), removed.end(), Edge{a.block, b.id}) != removed.end();
          });
  }
  std::size_t before = f.blocks.size();
  pipeline::remove_unreachable_blocks(f);
  // Dropped blocks count as a change too, since their going may open up more folding in another
  // round.
  return changed || f.blocks.size() != before;
}

}  // namespace

// Rounds repeat until one changes nothing, because one fold feeds the next: a lost edge can leave
// a phi with a single constant entry, which then decides a further comparison or branch.
void cleanup_constant_branches(IrFunction& f) {
  pipeline::remove_unreachable_blocks(f);
  while (fold_round(f)) {
  }
}

// Depth-first walk in which the avoided blocks count as visited from the start, so no path leads
// through them. An id missing from the index is a dead end.
bool reaches_avoiding(const std::vector<IrBlock>& blocks, const BlockIndex& index, BlockId from,
                      BlockId to, BlockId avoid_a, BlockId avoid_b) {
  if (from == to) return true;
  if (index.empty()) return false;
  HashSet<BlockId> visited{avoid_a, avoid_b};
  std::vector<BlockId> stack{from};
  while (!stack.empty()) {
    BlockId b = stack.back();
    stack.pop_back();
    // Tested ahead of the visited set, so arriving at `to` counts even when `to` is itself one of
    // the avoided blocks.
    if (b == to) return true;
    if (!visited.insert(b).second) continue;
    auto it = index.find(b);
    if (it == index.end()) continue;
    for (BlockId s : ir::successors(blocks[it->second].term)) stack.push_back(s);
  }
  return false;
}

bool block_uses_value(const IrBlock& b, ValId v) {
  return ir::block_uses_value(b, v);
}

// A phi reads its operand at the end of the predecessor, not in its own block, so phi entries are
// left for callers to judge by predecessor.
bool block_uses_value_outside_phis(const IrBlock& b, ValId v) {
  for (const auto& i : b.insts)
    if (inst_kind(i) != IrInstKind::Phi && ir::inst_uses_value(i, v)) return true;
  auto t = ir::terminator_used_values(b.term);
  return std::find(t.begin(), t.end(), v) != t.end();
}

// A read in the body of `z` needs a path to `z`, while a phi entry needs one only to the end of
// its predecessor. Body reads are not considered when `z` is `from`, but its phi entries still
// are.
bool value_use_reachable(const std::vector<IrBlock>& blocks, const BlockIndex& index, BlockId from,
                         BlockId avoid_a, BlockId avoid_b, const IrBlock& z, ValId v) {
  if (z.id != from && block_uses_value_outside_phis(z, v) &&
      reaches_avoiding(blocks, index, from, z.id, avoid_a, avoid_b))
    return true;
  for (const auto& i : z.insts) {
    const auto* phi = inst_as<inst::Phi>(i);
    if (!phi) continue;
    for (const auto& a : phi->args) {
      if (!a.value.is_value_of(v) || a.block == avoid_a || a.block == avoid_b) continue;
      if (a.block == from || reaches_avoiding(blocks, index, from, a.block, avoid_a, avoid_b))
        return true;
    }
  }
  return false;
}

// Gives the whole set in one walk, for callers with many targets to ask about. `from` is in it
// even without a cycle. An avoided block is never expanded but does appear if an edge enters it,
// so callers must screen those out themselves.
HashSet<BlockId> reached_avoiding(const std::vector<IrBlock>& blocks, const BlockIndex& index,
                                  BlockId from, BlockId avoid_a, BlockId avoid_b) {
  HashSet<BlockId> reached{from};
  if (index.empty()) return reached;
  HashSet<BlockId> expanded{avoid_a, avoid_b};
  std::vector<BlockId> stack{from};
  while (!stack.empty()) {
    BlockId b = stack.back();
    stack.pop_back();
    if (!expanded.insert(b).second) continue;
    auto it = index.find(b);
    if (it == index.end()) continue;
    for (BlockId s : ir::successors(blocks[it->second].term)) {
      reached.insert(s);
      stack.push_back(s);
    }
  }
  return reached;
}

// Each read is filed under the block containing it; a phi read also carries the predecessor it
// arrives from. The 0 given as predecessor of other reads means nothing and must not be looked at
// unless `in_phi` is set. A value without reads has no entry.
UseIndex build_use_index(const IrFunction& f) {
  UseIndex uses;
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) {
      if (const auto* phi = inst_as<inst::Phi>(i)) {
        for (const auto& a : phi->args)
          if (a.value.is_value()) uses[a.value.id()].push_back({b.id, true, a.block});
      } else {
        ir::for_each_used_value(i, [&](ValId v) { uses[v].push_back({b.id, false, 0}); });
      }
    }
    for (ValId v : ir::terminator_used_values(b.term)) uses[v].push_back({b.id, false, 0});
  }
  return uses;
}

// The order describes the graph as it is now. An edge added later can create a path it denies, so
// it has to be rebuilt then; a removed edge only makes its answers less sharp.
ReachOrder build_reach_order(const IrFunction& f) {
  const BlockIndex index = build_block_index(f);
  std::vector<std::vector<std::size_t>> succ(f.blocks.size());
  for (std::size_t p = 0; p < f.blocks.size(); ++p)
    for (BlockId s : ir::unique_successors(f.blocks[p].term))
      if (auto it = index.find(s); it != index.end()) succ[p].push_back(it->second);
  const adce::Components c = adce::cfg_components(succ);
  ReachOrder order;
  for (std::size_t p = 0; p < f.blocks.size(); ++p) order.component.emplace(f.blocks[p].id, c.comp[p]);
  return order;
}

// Only false is a proof. If A branches to B and C, numbered B 0, C 1, A 2, then B to C is refused,
// yet C to B is allowed though no path exists. Blocks of one cycle share a number, and an unknown
// block gets true.
bool ReachOrder::may_reach(BlockId from, BlockId to) const {
  auto a = component.find(from);
  auto b = component.find(to);
  // Tarjan's walk numbers a component only after every one it reaches.
  return a == component.end() || b == component.end() || b->second <= a->second;
}

// `from_body` alone decides about non-phi reads inside `from`. A phi entry arriving from `from`
// counts regardless, being read at its end. `order` may be null, which only costs the early
// refusal.
bool values_used_past(const std::vector<IrBlock>& blocks, const BlockIndex& index,
                      const UseIndex& uses, BlockId from, BlockId avoid_a, BlockId avoid_b,
                      const HashSet<ValId>& values, bool from_body, const ReachOrder* order) {
  // The walk runs only for a use that neither lies in an avoided block nor
  // is decided by `from` alone, nor lies where `from` cannot go.
  std::optional<HashSet<BlockId>> reached;
  auto reaches = [&](BlockId b) {
    if (order && !order->may_reach(from, b)) return false;
    // The walk is done at most once and shared by all values.
    if (!reached) reached = reached_avoiding(blocks, index, from, avoid_a, avoid_b);
    return reached->contains(b);
  };
  for (ValId v : values) {
    auto it = uses.find(v);
    if (it == uses.end()) continue;
    for (const UseSite& u : it->second) {
      if (u.block == avoid_a || u.block == avoid_b) continue;
      if (u.in_phi) {
        if (u.pred == avoid_a || u.pred == avoid_b) continue;
        if (u.pred == from || reaches(u.pred)) return true;
      } else if (u.block == from ? from_body : reaches(u.block)) {
        return true;
      }
    }
  }
  return false;
}

// `side` picks the second operand of a pair when true, the first when false. With pairs v7 to (1,
// v3), an entry v7 from the old predecessor becomes v3 from the new one for true, and 1 for false.
// Constants and unpaired values just change predecessor. Nothing here checks for an existing entry
// from `new_pred`; the caller must rule that out.
void rewire_phi_args(BlockId old_pred, const PairMap& pairs, std::vector<IrInst>& insts,
                     BlockId new_pred, bool side) {
  for (auto& i : insts) {
    auto* phi = inst_as<inst::Phi>(i);
    if (!phi) continue;
    for (auto& a : phi->args) {
      if (a.block != old_pred) continue;
      if (a.value.is_value()) {
        auto it = pairs.find(a.value.id());
        if (it != pairs.end()) a.value = side ? it->second.second : it->second.first;
      }
      a.block = new_pred;
    }
  }
}

std::vector<PhiView> collect_phis(const std::vector<IrInst>& insts) {
  std::vector<PhiView> out;
  for (const auto& i : insts)
    if (const auto* phi = inst_as<inst::Phi>(i)) out.push_back(PhiView{phi->dst, phi->args});
  return out;
}

// Works from a list of permitted kinds, so a new instruction kind is refused until added here.
// Loads are refused as well; `clone_inst_mapped` handles them before calling this.
std::optional<IrInst> clone_pure_inst(const IrInst& i, ValId new_dst,
                                      const HashMap<ValId, IrOperand>& map) {
  switch (inst_kind(i)) {
    case IrInstKind::BinOp:
    case IrInstKind::Cast:
    case IrInstKind::Neg:
    case IrInstKind::Not:
    case IrInstKind::Gep:
    case IrInstKind::GlobalAddr:
    case IrInstKind::Nop:
      break;
    default:
      return std::nullopt;
  }
  IrInst c = i;
  ir::for_each_operand(c, [&](IrOperand& op) {
    if (!op.is_value()) return;
    auto it = map.find(op.id());
    // Operands are looked up once and the result is not followed further, so the map must already
    // hold the final operand for each value.
    if (it != map.end()) op = it->second;
  });
  // A kind without a `dst` passes through unchanged, and `new_dst` then goes unused.
  std::visit(
      [&](auto& x) {
        if constexpr (requires { x.dst; }) x.dst = new_dst;
      },
      c);
  return c;
}

}  // namespace jump_thread
}  // namespace cc_core
