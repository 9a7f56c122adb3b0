// Natural loops from the dominator tree: an edge L -> H is a back edge when
// H dominates L (or H is L), and its body is found by walking predecessors
// backwards from L until H. The walk uses an explicit stack, so nesting
// depth costs no machine stack.
#include "opt/licm/loops.hpp"

#include <utility>

#include "cc-core/ir/query.hpp"
#include "opt/fold/cfg_dominators.hpp"

namespace cc_core::licm {

HashSet<std::size_t> collect_loop_body(std::size_t header, std::size_t latch, const DomTree& t) {
  HashSet<std::size_t> body{header};
  if (latch == header) return body;
  body.insert(latch);
  std::vector<std::size_t> stack{latch};
  const std::size_t n = t.preds.size();
  while (!stack.empty()) {
    std::size_t b = stack.back();
    stack.pop_back();
    if (b >= n) continue;
    for (std::size_t p : t.preds[b]) {
      if (body.contains(p) || p >= n) continue;
      if (p != header && !t.dominates_pos(header, p)) continue;
      body.insert(p);
      stack.push_back(p);
    }
  }
  return body;
}

PositionLoops loops_by_position(const IrFunction& f, const DomTree& t) {
  PositionLoops work;
  const std::size_t n = f.blocks.size();
  for (std::size_t l = 0; l < n; ++l) {
    for (BlockId h : ir::unique_successors(f.blocks[l].term)) {
      if (h >= n) continue;
      if (h != l && !t.dominates_pos(h, l)) continue;
      auto& set = work[h];
      for (std::size_t p : collect_loop_body(h, l, t)) set.insert(p);
    }
  }
  return work;
}

NaturalLoops find_loops(const IrFunction& f, fold::DominatorMemo* doms) {
  NaturalLoops out;
  const std::size_t n = f.blocks.size();
  // A function without a cycle has no loop; it needs no dominator tree.
  if (n < 2 || dom::cfg_is_acyclic(n, f)) return out;
  fold::DominatorMemo own;
  const DomTree& t = (doms ? *doms : own).tree(f);
  return loops_by_block_id(loops_by_position(f, t), f.blocks);
}

bool ids_are_positions(const IrFunction& f) {
  for (std::size_t b = 0; b < f.blocks.size(); ++b)
    if (f.blocks[b].id != b) return false;
  return true;
}

std::vector<std::size_t> collect_exiting_blocks(const LoopBlockSet& loop,
                                                const std::vector<IrBlock>& blocks) {
  std::vector<std::size_t> out;
  for (std::size_t b : loop) {
    for (BlockId s : ir::unique_successors(blocks[b].term)) {
      if (!loop.contains(s)) {
        out.push_back(b);
        break;
      }
    }
  }
  return out;
}

void add_successors_outside(LoopBlockSet& target, const LoopBlockSet& sources,
                            const LoopBlockSet& exclude, const std::vector<IrBlock>& blocks) {
  for (std::size_t b : sources)
    for (BlockId s : ir::unique_successors(blocks[b].term))
      if (!exclude.contains(s)) target.insert(s);
}

void positions_to_block_ids(LoopBlockSet positions, const std::vector<IrBlock>& blocks,
                            HashSet<BlockId>& out) {
  for (std::size_t p : positions) out.insert(blocks[p].id);
}

NaturalLoops loops_by_block_id(PositionLoops loops, const std::vector<IrBlock>& blocks) {
  NaturalLoops out;
  for (auto& [h, set] : loops) {
    HashSet<BlockId> ids;
    positions_to_block_ids(std::move(set), blocks, ids);
    out[blocks[h].id] = std::move(ids);
  }
  return out;
}

std::vector<PhiIncoming> phi_entries_for_preds(const std::vector<std::size_t>& preds,
                                               const DomTree& t, std::size_t ref, IrOperand value,
                                               ValId fallback) {
  std::vector<PhiIncoming> out;
  out.reserve(preds.size());
  for (std::size_t p : preds) {
    bool covered = p == ref || t.dominates_pos(ref, p);
    out.push_back(PhiIncoming{covered ? value : IrOperand::v(fallback), static_cast<BlockId>(p)});
  }
  return out;
}

LoopDepths loop_depths(const IrFunction& f) {
  LoopDepths d;
  for (const auto& [h, set] : find_loops(f))
    for (BlockId b : set) ++d[b];
  return d;
}

}  // namespace cc_core::licm
