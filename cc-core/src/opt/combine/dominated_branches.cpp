// A block entered only from a branch on c knows which way c went, and so
// does every block it dominates: a further branch on c there is decided
// and becomes a jump. The edges that go are dropped from the phis, the
// blocks no longer reached are removed and trivial phis are folded.
#include <cstdint>
#include <utility>
#include <vector>

#include "cc-core/dom.hpp"
#include "cc-core/fold.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "opt/combine/branch_rules.hpp"
#include "opt/combine/queries.hpp"

namespace cc_core::combine {

bool fold_dominated_branches(IrFunction& f) {
  const std::size_t n = f.blocks.size();
  if (n == 0 || !any_value_branch(f, false)) return false;
  const HashMap<BlockId, std::size_t> index = ir::block_index_map(f);
  // Distinct predecessors and successor positions, in block order.
  // A block's successors are all entered before the next block's, so a
  // repeated edge can only repeat the list's last entry.
  HashMap<BlockId, std::vector<BlockId>> preds;
  std::vector<std::vector<std::size_t>> succs(n);
  for (std::size_t p = 0; p < n; ++p)
    for (BlockId s : ir::successors(f.blocks[p].term)) {
      auto& l = preds[s];
      if (l.empty() || l.back() != f.blocks[p].id) l.push_back(f.blocks[p].id);
      if (const auto it = index.find(s); it != index.end()) succs[p].push_back(it->second);
    }
  const DomTree tree = dom::compute_idoms(succs, n);
  struct Decided {
    std::size_t target;
    ValId c;
    bool taken;
  };
  std::vector<Decided> decided;
  for (std::size_t p = 0; p < n; ++p) {
    const auto* br = std::get_if<term::Br>(&f.blocks[p].term);
    if (!br || !br->cond.is_value() || br->then_bb == br->else_bb) continue;
    for (const bool taken : {true, false}) {
      const BlockId t = taken ? br->then_bb : br->else_bb;
      const auto it = index.find(t);
      if (it == index.end() || it->second == 0) continue;
      const auto& l = preds[t];
      if (l.size() == 1 && l.front() == f.blocks[p].id)
        decided.push_back({it->second, br->cond.id(), taken});
    }
  }
  if (decided.empty()) return false;
  // The blocks branching on each value, in block order: a decided edge
  // looks only at the branches on its own condition.
  HashMap<ValId, std::vector<std::size_t>> branches_on;
  for (std::size_t y = 0; y < n; ++y)
    if (const auto* br = std::get_if<term::Br>(&f.blocks[y].term); br && br->cond.is_value())
      branches_on[br->cond.id()].push_back(y);
  bool changed = false;
  HashSet<std::uint64_t> removed_edges;  // branch block << 32 | dropped successor
  for (const Decided& d : decided) {
    if (!tree.reachable(d.target)) continue;
    for (const std::size_t y : branches_on[d.c]) {
      if (!tree.dominates_pos(d.target, y)) continue;
      IrBlock& b = f.blocks[y];
      const auto* br = std::get_if<term::Br>(&b.term);
      if (!br || !br->cond.is_value_of(d.c)) continue;
      const BlockId kept = d.taken ? br->then_bb : br->else_bb;
      const BlockId dropped = d.taken ? br->else_bb : br->then_bb;
      if (kept != dropped) removed_edges.insert(std::uint64_t{b.id} << 32 | dropped);
      b.term = term::Jmp{kept};
      changed = true;
    }
  }
  if (!changed) return false;
  if (!removed_edges.empty())
    for (auto& z : f.blocks)
      for (auto& i : z.insts)
        if (auto* phi = inst_as<inst::Phi>(i)) {
          std::vector<PhiIncoming> kept;
          for (const auto& a : phi->args)
            if (!removed_edges.contains(std::uint64_t{a.block} << 32 | z.id)) kept.push_back(a);
          phi->args = std::move(kept);
        }
  pipeline::remove_unreachable_blocks(f);
  fold::remove_trivial_phis(f);
  return true;
}

}  // namespace cc_core::combine
