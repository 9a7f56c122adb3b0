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

struct DominatorMemo {
  std::vector<std::vector<std::size_t>> succs;  // as dom::collect_block_successors gives them
  DomTree tree;
  bool made = false;
};
thread_local DominatorMemo memo;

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

const DomTree& cfg_dominators(const IrFunction& f) {
  DominatorMemo& m = memo;
  const std::size_t n = f.blocks.size();
  bool same = m.made && m.succs.size() == n;
  for (std::size_t p = 0; p < n && same; ++p) same = same_successors(f.blocks[p].term, m.succs[p]);
  if (same) return m.tree;
  m.made = false;
  m.succs.resize(n);
  for (std::size_t p = 0; p < n; ++p) m.succs[p] = dom::collect_block_successors(f.blocks[p]);
  dom::compute_idoms_into(m.tree, m.succs, n);
  m.made = true;
  return m.tree;
}

const DomTree& cfg_dominators(const std::vector<std::vector<std::size_t>>& succs) {
  DominatorMemo& m = memo;
  if (m.made && m.succs == succs) return m.tree;
  m.made = false;
  m.succs = succs;
  dom::compute_idoms_into(m.tree, m.succs, m.succs.size());
  m.made = true;
  return m.tree;
}

}  // namespace cc_core::fold
