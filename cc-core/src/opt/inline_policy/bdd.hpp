// Path conditions as reduced ordered decision diagrams over IR values (a
// variable is true when the branch's tested value is non-zero), the
// condition under which a block of an acyclic function is reached, and the
// exact test that a sum of weighted conditions is never positive.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <variant>
#include <vector>

#include "cc-core/dom.hpp"
#include "cc-core/lib/inst_copy.hpp"
#include "opt/inline_policy/records.hpp"

namespace cc_core::inline_policy {

// 0 false, 1 true, n >= 2 the node at n - 2.
using BddRef = std::uint64_t;

struct BddNode {
  BddRef low = 0;
  ValId var = 0;
  BddRef high = 0;
};

// The store of one proof: nodes only appended, shared through `unique`,
// and/or results kept in `memo`; every operation that builds spends one
// step of `budget`.
struct BddManager {
  std::vector<BddNode> nodes;
  std::map<std::tuple<BddRef, ValId, BddRef>, BddRef> unique;
  std::map<std::tuple<BddRef, bool, BddRef>, BddRef> memo;
  std::uint64_t budget = 0;
};

// None when the budget is spent.
std::optional<BddRef> bdd_make_node(BddManager& m, ValId var, BddRef low, BddRef high);
std::optional<BddRef> bdd_apply(BddManager& m, bool is_and, BddRef a, BddRef b);

struct ReachContext {
  const IrFunction* function = nullptr;
  DomTree tree;
};
// Refusal 7 for a cycle or for block ids that are not their positions.
std::variant<ReachContext, PolicyRefusal> check_dense_block_ids(const IrFunction& f);
// The condition under which the block at `target` is reached from the
// entry; with `map`, branch conditions are first translated through it.
// None (refusal 7) when the budget runs out, the target is unreachable, a
// condition cannot be translated or a switch lies on a path to it.
std::optional<BddRef> block_reach_condition(const ReachContext& c, std::uint32_t target,
                                            const ValueMap* map, BddManager& m);

struct WeightedTerm {
  BddRef cond = 0;
  __int128 weight = 0;
};
// Whether the weights of the terms whose conditions hold sum to at most 0
// under every assignment: (255, 1) it holds, (255, 0) it fails; 7 when the
// budget runs out, 8 on an overflow.
PolicyRefusal prove_path_sum(BddManager& m, std::vector<WeightedTerm> terms);

}  // namespace cc_core::inline_policy
