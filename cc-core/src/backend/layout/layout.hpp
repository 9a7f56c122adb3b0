// The order in which the blocks of one IR function are emitted.
//
// A pure function of the IR function: selection, the back-end driver, the
// inline-assembly expander and an induction rewrite each compute it and must
// agree, so nothing here depends on hash order or state.
#pragma once

#include "cc-core/ir/ir.hpp"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace cc_core::layout {

using BlockIndexMap = HashMap<BlockId, std::size_t>;

struct FallbackCandidates {
  std::vector<std::size_t> candidates;
  std::optional<std::size_t> join;
};

// A new order (a permutation starting with 0), or nothing when the input
// order is as good.
std::optional<std::vector<std::size_t>> order_blocks(const IrFunction& f);
std::vector<std::size_t> order_blocks_or_identity(const IrFunction& f);

std::vector<std::size_t> block_successors(const IrTerminator& t, const BlockIndexMap& map);
std::vector<std::size_t> preferred_successors(const IrTerminator& t, const BlockIndexMap& map,
                                              std::optional<std::size_t> hint);
bool reaches_avoiding(std::size_t n, const std::vector<std::vector<std::size_t>>& succs, std::size_t start,
                      std::size_t target, std::optional<std::size_t> avoided);
std::optional<std::size_t> loop_switch_join(const IrFunction& f, std::size_t s, const BlockIndexMap& map);
std::pair<std::size_t, std::size_t> fallthrough_score(const std::vector<std::vector<std::size_t>>& preferred,
                                                      const std::vector<std::size_t>& order);

}  // namespace cc_core::layout
