// Natural loops of an IR function: the loops its back edges close, how many
// loops hold each block, the body of one back edge, and the small set
// operations the loop passes build on (exiting blocks, exits, id sets).
//
// Blocks are read by position (a block's id equals its position); results
// of find_loops and loop_depths carry the ids stored in the blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cc-core/dom.hpp"
#include "cc-core/ir/ir.hpp"

namespace cc_core::fold {
class DominatorMemo;  // opt/fold/cfg_dominators.hpp
}

namespace cc_core::licm {

using NaturalLoops = HashMap<BlockId, HashSet<BlockId>>;
using LoopDepths = HashMap<BlockId, std::uint32_t>;
// A loop's blocks by position, and loops keyed by their header's position.
using LoopBlockSet = HashSet<std::size_t>;
using PositionLoops = HashMap<std::size_t, LoopBlockSet>;

// The dominator tree comes from `doms` when the caller keeps one.
NaturalLoops find_loops(const IrFunction& f, fold::DominatorMemo* doms = nullptr);
// The same loops keyed and filled by position, from the back edges of `t`.
PositionLoops loops_by_position(const IrFunction& f, const DomTree& t);
LoopDepths loop_depths(const IrFunction& f);
// The header, the latch and every block from which the latch is reached
// without passing the header, among the blocks the header dominates.
HashSet<std::size_t> collect_loop_body(std::size_t header, std::size_t latch, const DomTree& t);

// True when every block's id equals its position, as the loop passes need.
bool ids_are_positions(const IrFunction& f);

// The blocks of `loop` (in the set's order) with a successor outside it.
std::vector<std::size_t> collect_exiting_blocks(const LoopBlockSet& loop,
                                                const std::vector<IrBlock>& blocks);
// Adds to `target` every successor of a block of `sources` that is not in
// `exclude`; with the loop as both sets, the loop's exit blocks.
void add_successors_outside(LoopBlockSet& target, const LoopBlockSet& sources,
                            const LoopBlockSet& exclude, const std::vector<IrBlock>& blocks);
// Adds the id of each position's block to `out`.
void positions_to_block_ids(LoopBlockSet positions, const std::vector<IrBlock>& blocks,
                            HashSet<BlockId>& out);
// The same loops keyed and filled by block id.
NaturalLoops loops_by_block_id(PositionLoops loops, const std::vector<IrBlock>& blocks);
// One phi entry per predecessor, in order: `value` where `ref` is the
// predecessor or dominates it, `fallback` elsewhere.
std::vector<PhiIncoming> phi_entries_for_preds(const std::vector<std::size_t>& preds,
                                               const DomTree& t, std::size_t ref, IrOperand value,
                                               ValId fallback);

}  // namespace cc_core::licm
