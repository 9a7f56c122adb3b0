// The dominator tree of a function's control flow, kept for the last
// successor lists asked about. The combiner's driver owns one for its run
// and hands it to the steps that ask: its rule body asks at every call,
// and the control flow seldom changes between its calls or between it and
// the range folds, so most asks find the tree made already. A caller with
// no memo of its own makes the tree in a fresh one.
#pragma once

#include <cstddef>
#include <vector>

#include "cc-core/dom.hpp"
#include "cc-core/ir/ir.hpp"

namespace cc_core::fold {

class DominatorMemo {
 public:
  // The tree dom::compute_dominators gives for f; valid until the next
  // call on this memo.
  const DomTree& tree(const IrFunction& f);
  // The tree dom::compute_idoms gives for successor lists by position that
  // the caller made (the ones above are dom::collect_block_successors' of
  // each block); valid as above.
  const DomTree& tree(const std::vector<std::vector<std::size_t>>& succs);

 private:
  std::vector<std::vector<std::size_t>> succs_;  // as the tree was made from
  DomTree tree_;
  bool made_ = false;
};

}  // namespace cc_core::fold
