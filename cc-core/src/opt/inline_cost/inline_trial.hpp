// The inline trial of one call site: the callee inlined into a copy of the
// module, its blocks placed right behind the call, the caller cleaned up as
// the pipeline would, its shape measured before and after, and the
// statics nothing reaches any more pruned.
#pragma once

#include <variant>

#include "cc-core/lib/inst_copy.hpp"
#include "opt/inline_cost/cost_record.hpp"
#include "opt/inline_cost/resolve.hpp"

namespace cc_core::inline_cost {

struct InlineTrial {
  FunctionShape caller_before;
  FunctionShape caller_after;
  FunctionShape callee_before;
  FunctionShape callee_specialized;  // the callee with the call's constants bound
  IrFunction trial_caller;           // before pruning
  IrModule trial_module;
  ValueMap value_map;  // callee value to the caller operand standing for it
  bool callee_survives = false;
};

// Inlines the site (caller, block, instruction positions) on a copy of the
// module; the module is only read. With `reduce_addresses` (and strength
// reduction on for both functions) the inlined address arithmetic is
// strength-reduced before the clean-up.
std::variant<InlineTrial, TrialRefusal> evaluate_site_inline(
    const IrModule& m, std::size_t caller, std::size_t block, std::size_t inst,
    const CompileOptions& o, std::uint64_t size_limit, std::uint64_t repeat_limit,
    bool extended_cleanup, bool reduce_addresses = false);

// The caller values the callee's address arithmetic became in an inline.
HashSet<ValId> collect_inlined_addresses(std::span<const IrBlock> callee_blocks, const ValueMap& map);

// Moves the blocks into `order` (old positions in their new order), ids
// from `first_id`, with branch targets and phi edges renumbered.
void place_blocks(const std::vector<std::size_t>& order, IrFunction& f, BlockId first_id);

}  // namespace cc_core::inline_cost
