// The policy's structural checks and its block-correspondence proof: the
// shape predicates (straight line, acyclic, provable callee), the test that
// a changed function makes no call the replaced ones did not make, the
// call sites of a pair that a proof may take, and the proof that matches
// every measured old block to a new block that costs no more.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cc-core/lib/inst_copy.hpp"
#include "opt/inline_cost/cost_record.hpp"
#include "opt/inline_policy/records.hpp"

namespace cc_core::inline_policy {

bool holds_kind(const IrFunction& f, IrInstKind kind);
// The first module function of that name.
const IrFunction* find_function(const std::vector<IrFunction>& functions, std::string_view name);

// From the first block, `jmp` after `jmp` to a `ret`, every block once.
bool is_straight_line(const IrFunction& f);
// Every successor inside the block list and no cycle.
bool is_acyclic_in_range(const IrFunction& f);
// Every selected call named, no inline assembly, no cycle.
bool is_provable_callee(const IrFunction& f, std::string_view symbol,
                        const inline_cost::CostRecord& r);
// The result makes no call that the result and the replaced functions did
// not make before, the replaced calls themselves taken away.
PolicyRefusal check_call_targets(const inline_cost::CostRecord& before,
                                 const inline_cost::CostRecord& after, std::string_view result,
                                 const std::vector<std::string>& replaced);

std::vector<SitePosition> collect_calls_to(const IrFunction& caller, const IrFunction& callee);
// The callee's call sites in the caller that a path proof may take; empty
// when the pair offers none (a site in a loop empties it).
std::vector<SitePosition> provable_call_sites(const IrFunction& caller, const IrFunction& callee,
                                              const inline_cost::CostRecord& r,
                                              bool register_convention);

using ClaimedBlocks = HashSet<BlockId>;
PolicyRefusal match_block_works(const std::vector<IrBlock>& old_blocks, const ValueMap* map,
                                const std::vector<IrBlock>& new_blocks,
                                const codegen::BlockWorks& old_works,
                                const codegen::BlockWorks& new_works, ClaimedBlocks& claimed);
PolicyRefusal prove_specialization_blocks(const IrFunction& old_fn, const IrFunction& new_fn,
                                          const inline_cost::CostRecord& before,
                                          const inline_cost::CostRecord& after,
                                          bool register_convention);
PolicyRefusal prove_inline_blocks(const IrFunction& caller, const IrFunction& callee,
                                  const IrFunction& inlined, const ValueMap& map,
                                  const inline_cost::CostRecord& before,
                                  const inline_cost::CostRecord& after, bool register_convention);

}  // namespace cc_core::inline_policy
