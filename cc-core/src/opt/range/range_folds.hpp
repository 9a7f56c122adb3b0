// The folds that decide comparisons and branches from value ranges, from
// dereferences and dominating branch conditions, and from the constant sets
// of phis.
#pragma once

#include <cstddef>
#include <optional>

#include "cc-core/ir/ir.hpp"
#include "cc-core/options.hpp"
#include "opt/range/range_facts.hpp"

namespace cc_core::fold {

struct BranchDecision {
  std::size_t block_pos = 0;
  BlockId target = 0;
  bool operator==(const BranchDecision&) const = default;
};

// Whether the range of the block's branch condition decides the branch: a
// condition of an integer type of at most 32 bits whose range is [0, 0]
// goes to the else block, a non-empty range without 0 to the then block.
std::optional<BranchDecision> decide_branch_by_range(const IndexMap<ValId, IrType>& value_types,
                                                     const range::RangeFacts& facts, std::size_t block_pos,
                                                     const IrBlock& block);

// Narrows 64-bit constant phis compared only for equality, decides
// comparisons, masks and divisions the analysis settles and rewrites the
// function.
// True when it changed anything. Expects block ids equal to positions;
// otherwise it leaves the function alone. Its dominator trees come from
// `doms` when the caller keeps one.
bool fold_range_comparisons(IrFunction& f, DominatorMemo* doms = nullptr);

// Turns branches whose condition's range decides them into jumps (at an
// optimisation level above 0 with constant folding on). True when a branch
// became a jump; blocks that become unreachable stay for the caller.
bool fold_range_branches(IrFunction& f, const OptFlags& o);

}  // namespace cc_core::fold
