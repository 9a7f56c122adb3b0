// Deletion of loops whose work nothing uses. A loop goes when it has no
// side effects, one exit block, no value read outside it, and is known to
// end: the counted-loop analysis gives its back edge a record. A loop that
// may run forever stays, since removing it would make a program end that
// does not. The edges into the header go to the exit block instead, and
// the loop's blocks are left empty, ending in `unreachable`, for the CFG
// clean-ups to remove.
#include "opt/loop_del/loop_del.hpp"

#include <algorithm>

#include "cc-core/ir/query.hpp"
#include "opt/adce/counted_loop.hpp"
#include "opt/scev_final_value/counted_loops.hpp"

namespace cc_core::loop_del {

BlockGraph::BlockGraph(const std::vector<IrBlock>& blocks) : blocks_(blocks) {
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    if (!first_.try_emplace(blocks[b].id, b).second) unique_ids_ = false;
    for (BlockId s : ir::unique_successors(blocks[b].term)) preds_[s].push_back(blocks[b].id);
  }
}

std::optional<std::size_t> BlockGraph::position(BlockId id) const {
  auto it = first_.find(id);
  if (it == first_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::size_t> BlockGraph::body(std::size_t header, std::size_t latch) const {
  const BlockId h = blocks_[header].id;
  HashSet<BlockId> ids{h, blocks_[latch].id};
  std::vector<BlockId> work{blocks_[latch].id};
  while (!work.empty()) {
    const BlockId b = work.back();
    work.pop_back();
    if (b == h) continue;
    auto it = preds_.find(b);
    if (it == preds_.end()) continue;
    for (BlockId p : it->second)
      if (ids.insert(p).second) work.push_back(p);
  }
  std::vector<std::size_t> out;
  if (unique_ids_) {
    for (BlockId id : ids)
      if (auto p = position(id)) out.push_back(*p);
  } else {
    for (std::size_t b = 0; b < blocks_.size(); ++b)
      if (ids.contains(blocks_[b].id)) out.push_back(b);
  }
  std::sort(out.begin(), out.end());
  return out;
}

const std::vector<BlockId>& BlockGraph::preds(BlockId id) const {
  static const std::vector<BlockId> none;
  auto it = preds_.find(id);
  return it == preds_.end() ? none : it->second;
}

void BlockGraph::redirect(BlockId from, BlockId old_to, BlockId new_to) {
  std::erase(preds_[old_to], from);
  auto& to = preds_[new_to];
  if (std::find(to.begin(), to.end(), from) == to.end()) to.push_back(from);
}

void BlockGraph::remove_edges_from(BlockId from, const std::vector<BlockId>& succs) {
  for (BlockId s : succs)
    if (auto it = preds_.find(s); it != preds_.end()) std::erase(it->second, from);
}

std::vector<std::size_t> compute_loop_bodies(const std::vector<IrBlock>& blocks, std::size_t header,
                                             std::size_t latch) {
  return BlockGraph(blocks).body(header, latch);
}

namespace {

// Use counts over the whole function, for the test whether a value of a
// loop is read outside it.
using UseCounts = HashMap<ValId, std::uint32_t>;

void count_uses(const IrBlock& b, UseCounts& counts) {
  for (const auto& i : b.insts) ir::count_inst_uses(i, counts);
  for (ValId v : ir::terminator_used_values(b.term)) ++counts[v];
}

// Deletes the loop of one back edge when it qualifies, keeping the graph
// and the use counts current.
bool delete_loop(IrFunction& f, BlockGraph& g, UseCounts& uses,
                 const std::vector<std::size_t>& body, const HashSet<BlockId>& in_loop, BlockId h) {
  for (std::size_t b : body)
    for (const auto& i : f.blocks[b].insts)
      if (adce::must_stay(f, i)) return false;

  // One exit block; several edges to it are one exit.
  std::optional<BlockId> exit;
  for (std::size_t b : body)
    for (BlockId s : ir::unique_successors(f.blocks[b].term)) {
      if (in_loop.contains(s)) continue;
      if (exit && *exit != s) return false;
      exit = s;
    }
  if (!exit) return false;
  const auto exit_pos = g.position(*exit);
  if (!exit_pos) return false;

  // Nothing outside reads a value of the loop: every use of each is one
  // of the loop's own.
  UseCounts inside;
  for (std::size_t b : body) count_uses(f.blocks[b], inside);
  for (std::size_t b : body)
    for (const auto& i : f.blocks[b].insts) {
      bool escapes = false;
      ir::for_each_def(i, [&](ValId d) {
        auto all = uses.find(d);
        auto own = inside.find(d);
        escapes = escapes || (all != uses.end() && (own == inside.end() || all->second > own->second));
      });
      if (escapes) return false;
    }

  // The exit block's phis keep an entry from outside; with a phi there,
  // no edge from outside may enter the header (it would reach the exit
  // block without an entry).
  std::vector<BlockId> entering;
  for (BlockId p : g.preds(h))
    if (!in_loop.contains(p)) entering.push_back(p);
  bool exit_has_phi = false;
  for (const auto& i : f.blocks[*exit_pos].insts) {
    const auto* phi = inst_as<inst::Phi>(i);
    if (!phi) continue;
    exit_has_phi = true;
    if (!phi->args.empty() &&
        std::all_of(phi->args.begin(), phi->args.end(),
                    [&](const PhiIncoming& a) { return in_loop.contains(a.block); }))
      return false;
  }
  if (exit_has_phi && !entering.empty()) return false;

  for (BlockId p : entering) {
    if (auto b = g.position(p)) cfg_edit::retarget_terminator(f.blocks[*b].term, h, *exit);
    g.redirect(p, h, *exit);
  }
  for (auto& i : f.blocks[*exit_pos].insts)
    if (auto* phi = inst_as<inst::Phi>(i))
      std::erase_if(phi->args, [&](const PhiIncoming& a) { return in_loop.contains(a.block); });
  for (auto& [v, n] : inside) {
    auto it = uses.find(v);
    if (it != uses.end()) it->second -= std::min(it->second, n);
  }
  for (std::size_t b : body) {
    g.remove_edges_from(f.blocks[b].id, ir::unique_successors(f.blocks[b].term));
    ir::block_clear_insts(f.blocks[b]);
    f.blocks[b].term = term::Unreachable{};
  }
  return true;
}

}  // namespace

bool delete_dead_loops(IrFunction& f) {
  const std::size_t n = f.blocks.size();
  if (n < 2) return false;
  // The index stays current through the deletions: a deletion retargets
  // edges, which the graph is told of, and removes only definitions that
  // nothing outside the loop reads.
  scev_final_value::LoopIndex index(f);
  BlockGraph& g = index.graph();
  std::vector<std::pair<std::size_t, std::size_t>> edges;  // (latch, header) positions
  for (std::size_t i = 0; i < n; ++i)
    for (BlockId s : ir::unique_successors(f.blocks[i].term))
      if (auto j = g.position(s); j && *j <= i) edges.emplace_back(i, *j);
  UseCounts uses;
  for (const auto& b : f.blocks) count_uses(b, uses);
  bool changed = false;
  for (const auto& [latch, header] : edges) {
    // Only a loop known to end may go.
    const auto r = scev_final_value::analyze_loop(index, header, latch);
    if (!r) continue;
    const std::vector<std::size_t> body = g.body(header, latch);
    if (delete_loop(f, g, uses, body, r->blocks, r->header)) changed = true;
  }
  return changed;
}

}  // namespace cc_core::loop_del
