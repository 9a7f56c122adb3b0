// Jump threading: branches whose outcome the path that reaches them already
// decides are taken away. One driver runs the threadings below in a fixed
// order, iteration after iteration, until an iteration changes nothing.
//
// Every threading takes the function and answers whether it changed it;
// nothing passes between them but the IR. Block ids are looked up through a
// block index, so none of them needs ids equal to positions on entry.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "cc-core/ir/ir.hpp"
#include "opt/licm/loops.hpp"

namespace cc_core {

namespace ir {
// The instructions of the slice that are not Nop, in order.
std::vector<std::reference_wrapper<const IrInst>> non_nop_insts(const std::vector<IrInst>& insts);
}  // namespace ir

namespace jump_thread {

using BlockIndex = HashMap<BlockId, std::size_t>;
using PredMap = HashMap<BlockId, std::vector<BlockId>>;
using PairMap = HashMap<ValId, std::pair<IrOperand, IrOperand>>;

// The pass: true when any iteration changed the function.
bool run_jump_threading(IrFunction& f);

// --- Shared operations ---

// Block id to position, built from the current block list.
BlockIndex build_block_index(const IrFunction& f);
// Each block's distinct predecessors in order of discovery; a block that no
// edge reaches has no entry.
PredMap build_pred_map(const IrFunction& f);
const std::vector<BlockId>* preds_of(const PredMap& preds, BlockId b);

// Unreachable blocks out, then trivial phis, equality tests of two
// constants and branches on constants folded until nothing changes.
void cleanup_constant_branches(IrFunction& f);
// True when `to` is reached from `from` without entering avoid_a or
// avoid_b (reaching `to` itself counts, and from == to answers true).
bool reaches_avoiding(const std::vector<IrBlock>& blocks, const BlockIndex& index, BlockId from,
                      BlockId to, BlockId avoid_a, BlockId avoid_b);
bool block_uses_value(const IrBlock& b, ValId v);
bool block_uses_value_outside_phis(const IrBlock& b, ValId v);
// Whether a use of v in z is reached from `from` avoiding the two blocks; a
// phi use counts at the end of its predecessor.
bool value_use_reachable(const std::vector<IrBlock>& blocks, const BlockIndex& index, BlockId from,
                         BlockId avoid_a, BlockId avoid_b, const IrBlock& z, ValId v);
// The blocks reaches_avoiding answers true for, from one walk: `from` and
// every successor of a block expanded on the way.
HashSet<BlockId> reached_avoiding(const std::vector<IrBlock>& blocks, const BlockIndex& index,
                                  BlockId from, BlockId avoid_a, BlockId avoid_b);
// Where each value is read: the block, and for a phi entry its
// predecessor. An entry whose use has gone since only makes the query
// below more careful.
struct UseSite {
  BlockId block = 0;
  bool in_phi = false;
  BlockId pred = 0;
};
using UseIndex = HashMap<ValId, std::vector<UseSite>>;
UseIndex build_use_index(const IrFunction& f);
// value_use_reachable for every block but the avoided ones and every value
// of the set; from_body also counts the non-phi uses in `from` itself.
// The components of the control flow in an order reachability respects: a
// block reaches another only when the other's component does not come
// before its own. Moving an edge A -> D to A -> K where D reaches K, and
// dropping edges, never make a block reach more, so the order taken at the
// start of a call stays a sound filter through its rewrites; blocks added
// since are unknown to it and may reach anything.
struct ReachOrder {
  HashMap<BlockId, std::size_t> component;  // sinks first
  bool may_reach(BlockId from, BlockId to) const;
};
ReachOrder build_reach_order(const IrFunction& f);
// With an order, a use that `from` cannot reach at all needs no walk.
bool values_used_past(const std::vector<IrBlock>& blocks, const BlockIndex& index,
                      const UseIndex& uses, BlockId from, BlockId avoid_a, BlockId avoid_b,
                      const HashSet<ValId>& values, bool from_body,
                      const ReachOrder* order = nullptr);
// Phi entries from old_pred come from new_pred; an entry holding a key of
// the pair map takes the pair's second operand (side) or first.
void rewire_phi_args(BlockId old_pred, const PairMap& pairs, std::vector<IrInst>& insts,
                     BlockId new_pred, bool side);

// One phi as the threadings see it.
struct PhiView {
  ValId dst = 0;
  std::vector<PhiIncoming> args;
};
std::vector<PhiView> collect_phis(const std::vector<IrInst>& insts);
// A copy of a pure instruction (binop, cast, neg, not, gep, global_addr,
// nop) defining new_dst, its mapped operands replaced.
std::optional<IrInst> clone_pure_inst(const IrInst& i, ValId new_dst,
                                      const HashMap<ValId, IrOperand>& map);

// --- The threadings, in the driver's order ---

bool thread_join_rebranch(IrFunction& f);
bool thread_implied_comparisons(IrFunction& f);
bool retarget_empty_chains(IrFunction& f);
bool thread_edges(IrFunction& f);
bool thread_switch_phi_jumps(IrFunction& f);
bool thread_phi_constants(IrFunction& f);
bool thread_phi_constants_with_copies(IrFunction& f, const licm::NaturalLoops& loops);
bool find_thread_paths(IrFunction& f);

}  // namespace jump_thread
}  // namespace cc_core
