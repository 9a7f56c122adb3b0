// Natural loops of an IR function: the loops its back edges close, how many
// loops hold each block, and the body of one back edge.
//
// Blocks are read by position (a block's id equals its position); results
// of find_loops and loop_depths carry the ids stored in the blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cc-core/dom.hpp"
#include "cc-core/ir/ir.hpp"

namespace cc_core::licm {

using NaturalLoops = HashMap<BlockId, HashSet<BlockId>>;
using LoopDepths = HashMap<BlockId, std::uint32_t>;

NaturalLoops find_loops(const IrFunction& f);
LoopDepths loop_depths(const IrFunction& f);
// The header, the latch and every block from which the latch is reached
// without passing the header, among the blocks the header dominates.
HashSet<std::size_t> collect_loop_body(std::size_t header, std::size_t latch, const DomTree& t);

}  // namespace cc_core::licm
