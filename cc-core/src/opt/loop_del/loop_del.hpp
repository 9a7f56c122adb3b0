// Loop bodies found by walking predecessors, and the deletion of loops
// whose work nothing after them reads.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core::loop_del {

// The predecessors of every block id and the positions of the ids, built
// once per function so that many loops cost what their bodies hold.
class BlockGraph {
 public:
  explicit BlockGraph(const std::vector<IrBlock>& blocks);
  // The position of the first block carrying the id.
  std::optional<std::size_t> position(BlockId id) const;
  // The body of the back edge latch -> header (positions): the header, the
  // latch and every block from which the latch is reached without passing
  // the header, ascending.
  std::vector<std::size_t> body(std::size_t header, std::size_t latch) const;
  // The ids of the blocks with an edge to the id, in block order.
  const std::vector<BlockId>& preds(BlockId id) const;
  // An edge from -> old_to became from -> new_to.
  void redirect(BlockId from, BlockId old_to, BlockId new_to);
  // The block `from` lost its edges to `succs`.
  void remove_edges_from(BlockId from, const std::vector<BlockId>& succs);

 private:
  const std::vector<IrBlock>& blocks_;
  HashMap<BlockId, std::vector<BlockId>> preds_;
  HashMap<BlockId, std::size_t> first_;
  bool unique_ids_ = true;
};

std::vector<std::size_t> compute_loop_bodies(const std::vector<IrBlock>& blocks, std::size_t header,
                                             std::size_t latch);

// Removes every side-effect-free loop known to end whose values nothing
// outside it reads: the edges into its header go to its one exit block and
// its blocks are left empty and unreachable. True when a loop went.
bool delete_dead_loops(IrFunction& f);

}  // namespace cc_core::loop_del
