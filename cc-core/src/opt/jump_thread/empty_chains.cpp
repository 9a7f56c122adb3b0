// Edges past empty blocks that re-test the same value: from every edge of
// a branch or switch, follow blocks that hold nothing and jump on or test
// the same value again, and point the edge at the block where that chain
// ends, unless that block has phis.
#include <algorithm>

#include "cc-core/ir/query.hpp"
#include "opt/jump_thread/jump_thread.hpp"

namespace cc_core::jump_thread {
namespace {

// What an edge out of a switch tells about the selector. An arm's edge sets equals; the default
// edge leaves it empty and lists the values of the arms in excluded. When equals is set, excluded
// is not read.
struct KnownSelector {
  std::optional<std::int64_t> equals;
  std::vector<std::int64_t> excluded;
};

// A phi counts as content, so a block that passes this test has no phi entries to lose when an
// edge stops entering it.
bool empty_block(const IrBlock& b) {
  for (const auto& i : b.insts)
    if (inst_kind(i) != IrInstKind::Nop) return false;
  return true;
}

BlockId follow_branch_chain(const std::vector<IrBlock>& blocks, const BlockIndex& index,
                            BlockId start, ValId c, bool truth, BlockId origin) {
  if (index.empty()) return start;
  // The origin counts as visited from the start, so a chain leading back to it, or round a cycle
  // of empty blocks, ends at the first block met twice instead of looping forever.
  HashSet<BlockId> visited{origin};
  BlockId cur = start;
  for (;;) {
    if (!visited.insert(cur).second) break;
    auto it = index.find(cur);
    if (it == index.end() || !empty_block(blocks[it->second])) break;
    const IrTerminator& t = blocks[it->second].term;
    if (const auto* j = std::get_if<term::Jmp>(&t)) {
      // A plain jump is followed whatever the truth of c; a later block may still test c. With c
      // true, E1 jumping to E2 and E2 branching on c to T or U gives T.
      cur = j->target;
    } else if (const auto* br = std::get_if<term::Br>(&t); br && br->cond.is_value_of(c)) {
      cur = truth ? br->then_bb : br->else_bb;
    } else {
      break;
    }
  }
  return cur;
}

BlockId follow_switch_chain(const IrFunction& f, const BlockIndex& index, BlockId start, ValId s,
                            const KnownSelector& known, BlockId origin) {
  if (index.empty()) return start;
  HashSet<BlockId> visited{origin};
  BlockId cur = start;
  for (;;) {
    if (!visited.insert(cur).second) break;
    auto it = index.find(cur);
    if (it == index.end() || !empty_block(f.blocks[it->second])) break;
    const IrTerminator& t = f.blocks[it->second].term;
    if (const auto* j = std::get_if<term::Jmp>(&t)) {
      cur = j->target;
      continue;
    }
    const auto* sw = std::get_if<term::Switch>(&t);
    if (!sw || !sw->val.is_value_of(s)) break;
    // A known value picks the first arm that matches it, or the default when none does, so such a
    // switch never stops the walk.
    if (known.equals) {
      BlockId next = sw->default_bb;
      for (const auto& a : sw->arms)
        if (a.value == *known.equals) {
          next = a.target;
          break;
        }
      cur = next;
    } else {
      // Knowing only what the selector is not, the walk can pass solely through the default, and
      // only if each arm here is excluded. With 1, 2 and 3 excluded, a switch on 1 and 3 goes to
      // its default; one that also has an arm for 4 is undecided and ends the chain.
      bool all = std::all_of(sw->arms.begin(), sw->arms.end(), [&](const SwitchArm& a) {
        return std::find(known.excluded.begin(), known.excluded.end(), a.value) !=
               known.excluded.end();
      });
      if (!all) break;
      cur = sw->default_bb;
    }
  }
  return cur;
}

BlockId chain_target_unless_phis(const IrFunction& f, const BlockIndex& index, BlockId old,
                                 BlockId end) {
  if (end == old || index.empty()) return end;
  auto it = index.find(end);
  if (it == index.end()) return end;
  for (const auto& i : f.blocks[it->second].insts)
    if (inst_kind(i) == IrInstKind::Phi) return old;
  return end;
}

// The result runs parallel to arms, one target each, unchanged ones included; the caller compares
// and writes back by position.
std::vector<BlockId> retarget_switch_arms(const std::vector<SwitchArm>& arms, const IrFunction& f,
                                          const BlockIndex& index, ValId s, BlockId head) {
  std::vector<BlockId> out;
  out.reserve(arms.size());
  for (const auto& a : arms)
    out.push_back(chain_target_unless_phis(
        f, index, a.target, follow_switch_chain(f, index, a.target, s, {a.value, {}}, head)));
  return out;
}

struct BranchRetarget {
  std::size_t pos;
  BlockId then_bb, else_bb;
};
struct SwitchRetarget {
  std::size_t pos;
  BlockId default_bb;
  std::vector<BlockId> arms;
};

}  // namespace

bool retarget_empty_chains(IrFunction& f) {
  // The index stays valid throughout, since only terminators are rewritten and no block is added,
  // removed or moved. Bypassed blocks stay in the list.
  const BlockIndex index = build_block_index(f);
  std::vector<BranchRetarget> branches;
  std::vector<SwitchRetarget> switches;
  // This loop only records new targets, so each chain is followed through the terminators as they
  // were on entry, whatever the order of the blocks.
  for (std::size_t p = 0; p < f.blocks.size(); ++p) {
    const IrBlock& b = f.blocks[p];
    if (const auto* br = std::get_if<term::Br>(&b.term)) {
      if (!br->cond.is_value()) continue;
      ValId c = br->cond.id();
      BlockId t = chain_target_unless_phis(
          f, index, br->then_bb, follow_branch_chain(f.blocks, index, br->then_bb, c, true, b.id));
      BlockId e = chain_target_unless_phis(
          f, index, br->else_bb, follow_branch_chain(f.blocks, index, br->else_bb, c, false, b.id));
      if (t != br->then_bb || e != br->else_bb) branches.push_back({p, t, e});
    } else if (const auto* sw = std::get_if<term::Switch>(&b.term)) {
      if (!sw->val.is_value()) continue;
      ValId s = sw->val.id();
      KnownSelector excl;
      for (const auto& a : sw->arms) excl.excluded.push_back(a.value);
      BlockId d = chain_target_unless_phis(
          f, index, sw->default_bb, follow_switch_chain(f, index, sw->default_bb, s, excl, b.id));
      std::vector<BlockId> arms = retarget_switch_arms(sw->arms, f, index, s, b.id);
      bool same = d == sw->default_bb;
      // The comparison stops at the first difference. A record carries the default and all arm
      // targets, so writing it back also rewrites the unchanged ones with their own values.
      for (std::size_t i = 0; same && i < arms.size(); ++i) same = arms[i] == sw->arms[i].target;
      if (!same) switches.push_back({p, d, std::move(arms)});
    }
  }
  for (const auto& r : branches)
    if (auto* br = std::get_if<term::Br>(&f.blocks[r.pos].term)) {
      br->then_bb = r.then_bb;
      br->else_bb = r.else_bb;
    }
  for (const auto& r : switches)
    if (auto* sw = std::get_if<term::Switch>(&f.blocks[r.pos].term)) {
      sw->default_bb = r.default_bb;
      for (std::size_t i = 0; i < sw->arms.size() && i < r.arms.size(); ++i)
        sw->arms[i].target = r.arms[i];
    }
  return !branches.empty() || !switches.empty();
}

}  // namespace cc_core::jump_thread
