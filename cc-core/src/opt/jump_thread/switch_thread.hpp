// Switch threading through loop phis: the records the search hands to the
// rewrite, and the rewrite itself.
#pragma once

#include <cstdint>
#include <vector>

#include "cc-core/dom.hpp"
#include "opt/jump_thread/jump_thread.hpp"

namespace cc_core::jump_thread {

using ValueMap = HashMap<ValId, IrOperand>;
// Predecessor lists with duplicates kept, one entry per edge, in the order
// the blocks and their successors are visited.
using EdgePredMap = HashMap<BlockId, std::vector<BlockId>>;

// The blocks from the loop block B (first) to the block S that switches on
// B's phi (last).
struct SwitchChain {
  std::vector<BlockId> blocks;
};

// A route on which the latch feeds a known value into the loop phi: the
// edge out of `source` is redirected, the phi-only blocks of `path` (in
// control-flow order, the last one jumping to the latch) are bypassed.
struct KnownSource {
  std::vector<BlockId> path;
  std::int64_t value = 0;
  BlockId source = 0;
};

// Everything one threading attempt needs from the search.
struct KnownGroup {
  const SwitchChain* chain = nullptr;
  std::size_t clone_count = 0;
  BlockId exit = 0;
  bool exit_is_arm = false;
  std::vector<SwitchArm> arms;
  BlockId default_bb = 0;
  BlockId latch = 0;
  std::vector<IrInst> latch_insts;
  ValId phi = 0;    // P, the phi of B the switch reads
  ValId fed = 0;    // v, what the latch feeds into P
  std::int64_t value = 0;
  const std::vector<KnownSource>* sources = nullptr;
};

// The id counters of a search, written back to the function when it ends.
struct ThreadCounters {
  BlockId next_block = 1;
  ValId next_value = 1;
};

// A dominator tree over block positions, for a function whose ids need not
// equal positions.
DomTree dominators_by_index(const IrFunction& f, const BlockIndex& index);
bool dominates_in(const DomTree& t, const BlockIndex& index, BlockId a, BlockId b);

// 0 false, 1 true, 2 undecided: a branch condition under known values.
int eval_branch_condition(const IrOperand& cond, const ValueMap& map,
                          const std::vector<IrBlock>& blocks);
// The operand as a route entering `path` from `source` sees it; nothing
// when a phi on the way has no entry for the route.
std::optional<IrOperand> lookup_threaded_values(const IrOperand& op, const IrFunction& f,
                                                const BlockIndex& index, BlockId source,
                                                const std::vector<BlockId>& path);
// A copy defining new_dst with its operands mapped; loads lose volatile.
std::optional<IrInst> clone_inst_mapped(const IrInst& i, ValId new_dst, const ValueMap& map);
void replace_uses_in_region(std::vector<IrBlock>& blocks, const BlockIndex& index, BlockId head,
                            ValId u, const IrOperand& with, const DomTree& tree);
bool value_used_in_region(const std::vector<IrBlock>& blocks, const BlockIndex& index,
                          BlockId head, ValId u, const DomTree& tree);
// Keeps the first entry of each current predecessor, in order.
void retain_live_phi_entries(inst::Phi& phi, const HashSet<BlockId>& preds);

// Copies the latch and the chain for one known value, repairs SSA form
// and verifies; commits (true) or puts the function back as it was.
bool thread_known_group(IrFunction& f, BlockIndex& index, EdgePredMap& preds,
                        ThreadCounters& counters, const KnownGroup& g, ValueMap map);

// The instructions a switch threading may copy.
bool is_duplicable(const IrInst& i);
// What an instruction defines: its dst, a call's result, an asm's first
// output.
std::optional<ValId> defined_value(const IrInst& i);

}  // namespace cc_core::jump_thread
