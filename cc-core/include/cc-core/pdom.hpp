// Post-dominator tree with a virtual exit node, and control dependences.
//
// The dominator construction run on the reversed CFG: node n (the block
// count) is a virtual exit joined by every block that leaves the function;
// blocks that can never reach an exit stay outside the tree. Needs block ids
// equal to positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core {

struct PostDomTree {
  std::vector<std::optional<std::size_t>> ipdom;       // n + 1 entries
  std::vector<std::vector<std::size_t>> children;      // n + 1 entries
  std::vector<std::vector<std::size_t>> control_deps;  // n entries
  std::vector<std::uint32_t> pre;                      // n + 1 entries
  std::vector<std::uint32_t> post;                     // n + 1 entries
  std::size_t exit = 0;
  std::size_t num_blocks = 0;

  // x post-dominates y (both inside the tree).
  bool post_dominates(std::size_t x, std::size_t y) const {
    return ipdom[x] && ipdom[y] && pre[x] <= pre[y] && pre[y] < post[x];
  }
};

namespace pdom {

PostDomTree compute_post_dominators(const IrFunction& f);

// Depth-first postorder of the reversed graph from `root` (iterative, in the
// order of the recursive walk).
std::vector<std::size_t> reverse_graph_postorder(const std::vector<std::vector<std::size_t>>& rsucc,
                                                 std::size_t root);
// Numbers the subtree of `root` (pre on entry, post after the subtree).
void number_subtree(PostDomTree& t, std::size_t root);

}  // namespace pdom
}  // namespace cc_core
