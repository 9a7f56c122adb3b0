// The dominator tree of a function's control flow, kept on each thread for
// the last successor lists asked about. The combiner's rule body asks at
// every call, and the control flow seldom changes between its calls or
// between it and the range folds, so most asks find the tree made already.
#pragma once

#include <cstddef>
#include <vector>

#include "cc-core/dom.hpp"
#include "cc-core/ir/ir.hpp"

namespace cc_core::fold {

// The tree dom::compute_dominators gives for f; valid until the next call
// on the same thread.
const DomTree& cfg_dominators(const IrFunction& f);
// The tree dom::compute_idoms gives for successor lists by position that
// the caller made (the ones above are dom::collect_block_successors' of
// each block); valid as above.
const DomTree& cfg_dominators(const std::vector<std::vector<std::size_t>>& succs);

}  // namespace cc_core::fold
