// The boolean-select matcher: a branch diamond whose join merges 0 and 1 in
// a phi equals one comparison of the branch condition with zero.
//
// The matcher reads the function and a predecessor view and changes
// nothing; callers collect every answer first and rewrite afterwards.
#pragma once

#include <optional>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core {

struct PredecessorView {
  const IrFunction* function = nullptr;
  // Dense: per position, the predecessor ids; sparse: per id.
  std::vector<std::vector<BlockId>> dense_preds;
  HashMap<BlockId, std::vector<BlockId>> sparse_preds;
  bool dense = false;
};

struct BoolSelectMatch {
  IrOperand cond;
  BlockId join = 0;
  BlockId branch_block = 0;
  ValId dst = 0;
  IrType ty = IrType::I32;
  IrBinOp op = IrBinOp::CmpNe;
  bool operator==(const BoolSelectMatch&) const = default;
};

// A diamond whose phi equals its branch condition (a comparison result).
struct ConditionEqualPhi {
  IrOperand cond;
  ValId dst = 0;
  BlockId head = 0;
  BlockId join = 0;
  bool operator==(const ConditionEqualPhi&) const = default;
};

namespace bool_select_fold {

// One entry per control-flow edge; dense when every id equals its position.
PredecessorView index_blocks(const IrFunction& f);
std::optional<BoolSelectMatch> match_bool_select(const PredecessorView& view, BlockId join);
const std::vector<BlockId>& block_predecessors(const PredecessorView& view, BlockId block);
bool is_jump_forwarder(const IrFunction& f, bool dense, BlockId block, BlockId target);
bool is_bool_phi_block(const IrBlock& b);

// Every diamond of the function, in block order, matched on the function as
// it is.
std::vector<BoolSelectMatch> collect_bool_selects(const PredecessorView& view);

// Each diamond's phi becomes the comparison of the condition with zero and
// the head jumps straight to the join; the forwarding blocks are left
// without predecessors. True when a diamond was folded.
bool run_bool_select_fold(IrFunction& f);

// The diamonds (ids dense) whose phi is 1 exactly when the condition, a
// comparison result, is: the head dominates the join and an instruction of
// the head or of a block dominating it reads the condition as well.
std::vector<ConditionEqualPhi> condition_equal_phis(const IrFunction& f);

// The I32 phis that are always 0 or 1: every input is 0, 1, an I32
// comparison result or such a phi.
HashSet<ValId> boolean_phi_set(const IrFunction& f);

}  // namespace bool_select_fold
}  // namespace cc_core
