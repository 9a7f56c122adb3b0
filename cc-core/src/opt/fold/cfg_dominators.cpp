// A block's successor list is compared in place for the common
// terminators; only a switch builds its list to compare.
#include "opt/fold/cfg_dominators.hpp"

#include <algorithm>
#include <cstddef>
#include <variant>
#include <vector>

#include "cc-core/ir/query.hpp"

namespace cc_core::fold {
namespace {

bool same_successors(const IrTerminator& t, const std::vector<std::size_t>& kept) {
  if (const auto* br = std::get_if<term::Br>(&t))
    return kept.size() == 2 && kept[0] == br->then_bb && kept[1] == br->else_bb;
  if (const auto* j = std::get_if<term::Jmp>(&t)) return kept.size() == 1 && kept[0] == j->target;
  if (std::holds_alternative<term::Switch>(t)) {
    const std::vector<BlockId> s = ir::unique_successors(t);
    return std::equal(s.begin(), s.end(), kept.begin(), kept.end());
  }
  return kept.empty();
}

}  // namespace

const DomTree& DominatorMemo::tree(const IrFunction& f) {
  const std::size_t n = f.blocks.size();
  bool same = made_ && succs_.size() == n;
  for (std::size_t p = 0; p < n && same; ++p) same = same_successors(f.blocks[p].term, succs_[p]);
  if (same) return tree_;
  made_ = false;
  succs_.resize(n);
  for (std::size_t p = 0; p < n; ++p) succs_[p] = dom::collect_block_successors(f.blocks[p]);
  dom::compute_idoms_into(tree_, succs_, n);
  made_ = true;
  return tree_;
}

const DomTree& DominatorMemo::tree(const std::vector<std::vector<std::size_t>>& succs) {
  if (made_ && succs_ == succs) return tree_;
  made_ = false;
  succs_ = succs;
  dom::compute_idoms_into(tree_, succs_, succs_.size());
  made_ = true;
  return tree_;
}

}  // namespace cc_core::fold
