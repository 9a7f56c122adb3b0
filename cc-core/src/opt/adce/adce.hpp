// Aggressive dead-code elimination: starting from what must stay (effects,
// returns), marks what that needs through values and control dependence,
// and removes the rest; conditional branches that only choose between dead
// code become jumps to their immediate post-dominator.
#pragma once

#include <cstddef>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core::adce {

// One pass; true when anything changed.
bool run_adce(IrFunction& f);
// run_adce until it changes nothing, at most 16 times; the first call's
// answer.
bool run_adce_rounds(IrFunction& f);

// The strongly connected component of every block of a successor list
// (iterative Tarjan) and whether each component is a cycle (two or more
// blocks, or one with an edge to itself).
struct Components {
  std::vector<std::size_t> comp;
  std::vector<bool> cyclic;
};
Components cfg_components(const std::vector<std::vector<std::size_t>>& succ);

// Replaces every phi whose incoming values are all one value (or the phi
// itself) by that value; true when it changed the function.
bool remove_trivial_phis(IrFunction& f);

}  // namespace cc_core::adce
