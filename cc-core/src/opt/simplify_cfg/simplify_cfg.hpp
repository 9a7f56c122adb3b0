// Control-flow simplifications of straight branch chains: two-branch range
// tests become one branch, and blocks that only forward phi values are
// removed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cc-core/ir/ir.hpp"
#include "cc-core/options.hpp"

namespace cc_core::simplify_cfg {

// What is known about the memory a block may read when it runs
// unconditionally: stack slots and globals with their sizes, pointers as
// (object, offset), and the largest access of each global seen at offset 0.
struct SpeculationFacts {
  struct Object {
    bool global = false;
    std::uint32_t size = 0;
  };
  HashMap<ValId, Object> objects;
  HashMap<ValId, std::pair<ValId, std::int64_t>> pointers;
  HashMap<ValId, std::string> global_names;
  HashMap<std::string, std::uint32_t> global_access_sizes;

  void add_global_address(ValId dst, const std::string& name);
  void note_access(const IrOperand& ptr, IrType ty);
};

// Whether `b` may run at the end of `a`, every access it makes proven
// in bounds of an object already accessed or allocated.
bool can_speculate_block(const std::vector<IrInst>& a, const std::vector<IrInst>& b,
                         const SpeculationFacts& facts);

// True when at least one pair of branches was merged. The second form
// stops after `limit` merges.
bool merge_boolean_branches(IrFunction& f);
bool merge_boolean_branches(IrFunction& f, std::size_t limit);
// After a merge: each And or Or of two bound tests of one value becomes one
// unsigned compare, at every size setting. True when one was rewritten.
bool fold_merged_range_tests(IrFunction& f, const OptFlags& flags);

// True when at least one forwarder was removed. At most as many as the
// function has blocks are, or `most` in the second form.
bool collapse_phi_forwarders(IrFunction& f);
bool collapse_phi_forwarders(IrFunction& f, std::size_t most);

// A value clamped to -K..K by two branches tests zero first. Blocks are
// appended, not renumbered. True when a clamp was rewritten.
bool symmetric_range_clamps(IrFunction& f);
// The same rewrites found the slow way, searching again from the first
// block after each one: the reference the quick form is checked against.
bool symmetric_range_clamps_restart(IrFunction& f);

// What dead-initialisation coalescing knows of the function's stack slots
// and globals.
struct DeadInitFacts {
  HashMap<ValId, ValId> slot_roots;  // pointer -> the alloca it points into
  HashSet<ValId> escaped_slots;
  HashSet<ValId> loaded_values;
  HashMap<ValId, std::string> global_names;
};
// No facts: every straight-line pair merges.
using DeadInitContext = std::optional<DeadInitFacts>;

DeadInitFacts build_dead_init_facts(const IrFunction& f);
// The slot behind a pointer, unless its address escapes.
std::optional<ValId> resolve_unless_removed(const DeadInitFacts& facts, const IrOperand& ptr);
// A divide in one list whose remainder on the same operands is in the other.
bool has_div_rem_pair(const std::vector<IrInst>& a, const std::vector<IrInst>& b);

// Merges one block into its only predecessor, which jumps to it: in the
// first form only to join a divide with its remainder, in the second as
// the context allows. True when a pair was merged.
bool coalesce_blocks(IrFunction& f);
bool coalesce_blocks(IrFunction& f, const DeadInitContext& ctx);
bool coalesce_div_rem_pairs(IrFunction& f);
bool coalesce_dead_init(IrFunction& f, bool with_facts);

// Inside a loop, an unsigned 32-bit quotient and remainder of one dividend
// by a divisor that fits 16 bits get a path for dividends that fit too,
// where the word divide serves. At most one pair per call; true when a
// block was split.
bool split_loop_u32_divmod_u16(IrFunction& f);

// Branches to a block that only calls a function without binding a result
// and ends in unreachable go to the first block making the same call; the
// later ones are left unreached. True when a branch was moved.
bool merge_noreturn_call_blocks(IrFunction& f);

}  // namespace cc_core::simplify_cfg
