// The inline trial of one call site: the callee inlined into a copy of the
// caller (the trial module is the module with that caller in its place),
// its blocks placed right behind the call, the caller cleaned up as the
// pipeline would, its shape measured before and after, and the statics
// nothing reaches any more pruned.
#pragma once

#include <variant>

#include "cc-core/lib/inst_copy.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "opt/inline_cost/cost_record.hpp"
#include "opt/inline_cost/resolve.hpp"
#include "opt/inline_cost/trial_module.hpp"

namespace cc_core::inline_cost {

// What the trials on one module read of it, found once for all of them:
// the functions on a call cycle, the signatures, the volatile globals and
// the global name sets (for one size limit).
struct ModuleFacts {
  HashSet<std::string> recursive;
  SignatureMap signatures;
  HashSet<std::string> volatiles;
  GlobalNameSets names;
};
ModuleFacts module_facts(const IrModule& m, std::uint64_t size_limit);

struct InlineTrial {
  FunctionShape caller_before;
  FunctionShape caller_after;
  FunctionShape callee_before;
  FunctionShape callee_specialized;  // the callee with the call's constants bound
  IrFunction trial_caller;           // before pruning
  TrialModule changes;  // against the module it was made on
  ValueMap value_map;  // callee value to the caller operand standing for it
  bool callee_survives = false;
};

// Inlines the site (caller, block, instruction positions) on a copy of the
// caller; the module is changed meanwhile and restored before the return.
// `facts`, when given, are the module's, made with `size_limit`. With `reduce_addresses` (and strength
// reduction on for both functions) the inlined address arithmetic is
// strength-reduced before the clean-up.
std::variant<InlineTrial, TrialRefusal> evaluate_site_inline(
    IrModule& m, std::size_t caller, std::size_t block, std::size_t inst,
    const CompileOptions& o, std::uint64_t size_limit, std::uint64_t repeat_limit,
    bool extended_cleanup, bool reduce_addresses = false, const ModuleFacts* facts = nullptr);

// The caller values the callee's address arithmetic became in an inline.
HashSet<ValId> collect_inlined_addresses(std::span<const IrBlock> callee_blocks, const ValueMap& map);

// Moves the blocks into `order` (old positions in their new order), ids
// from `first_id`, with branch targets and phi edges renumbered.
void place_blocks(const std::vector<std::size_t>& order, IrFunction& f, BlockId first_id);

}  // namespace cc_core::inline_cost
