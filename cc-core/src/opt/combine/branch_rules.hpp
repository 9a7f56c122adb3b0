// Whole-function rule groups of the combiner over comparisons, branches and
// the control shapes around them. Each takes the function, rewrites it in
// place and returns whether it changed it; each builds its tables from the
// function's current state and drops them at its end.
#pragma once

#include <cstdint>

#include "cc-core/ir/ir.hpp"
#include "cc-core/options.hpp"
#include "opt/combine/combine.hpp"

namespace cc_core::combine {

class TableMemo;  // opt/combine/queries.hpp

namespace remainder {
// Comparisons of an unsigned remainder with its own divisor, whose outcome
// is fixed, become comparisons of two constants (gated by `gvn`).
bool fold_remainder(IrFunction& f, const OptFlags& flags);
}  // namespace remainder

namespace remainder_sign {
// A sign test of (r ^ b), r = b % d, reached only when r is not zero, can
// never succeed and becomes a comparison of two constants (gated by `gvn`).
bool fold_remainder_sign(IrFunction& f, const OptFlags& flags);
}  // namespace remainder_sign

namespace guarded_masks {
// Three bit tests in a loop that together test x against a mask guarded by
// a loop-invariant bit of y become one test of x against that mask, built
// outside the loop (gated by `licm`); at most one chain per call.
bool fold_guarded_masks(IrFunction& f, fold::DominatorMemo* doms);
}  // namespace guarded_masks

// A tri-state switch: 1 on, 2 on when `by_level` holds.
inline bool switch_on(std::uint8_t flag, bool by_level) {
  return flag == 1 || (flag == 2 && by_level);
}

// A block entered along one edge only of a branch or switch has what the
// edge tested substituted into its operands: the condition's value, the
// equality that held, the selector's arm value and the float comparisons
// of the same operands that the condition decides.
bool apply_edge_facts(IrFunction& f);

// Branches on a value whose outcome a dominating branch on it decided
// become jumps; the edges that go leave the phis and blocks no longer
// reached are removed (which renumbers the blocks).
bool fold_dominated_branches(IrFunction& f);

// (x < 0) == (y < 0) and (x < 0) != (y < 0) become one sign test of x ^ y.
bool fold_sign_pair_tests(IrFunction& f);

// Equality tests of a 64-bit extension against a constant run in the
// narrow type, or are decided when the constant is out of its reach.
bool narrow_wide_ext_equalities(IrFunction& f);

// (a & c) | (b & c) and (a & c) ^ (b & c) become (a | b) & c and
// (a ^ b) & c.
bool factor_common_and(IrFunction& f);

// Equal products compare equal, an addition and a subtraction of one
// operand cancel, and two disjoint masks of one 64-bit value add up to one.
bool fold_pair_identities(IrFunction& f);

// Two bound tests of one value joined by And or Or become one unsigned
// comparison (gated by `strength_reduce`).
bool combine_range_checks(IrFunction& f, const OptFlags& flags);

// Two-way branches whose arms only pick a value or its complement become
// an Xor with a mask made from the condition; the arms are removed.
bool convert_branches_to_masks(IrFunction& f);

// Branches over empty arms whose join picks x or 0 become jumps when the
// bit-field facts known for x already imply the condition; the phi becomes
// a copy of x. The use counts come through `tables` (opt/combine/queries.hpp;
// null: counted afresh).
bool drop_implied_branches(IrFunction& f, TableMemo* tables);

// Diamonds whose arms shift one value, once after an Xor with a constant:
// the shift moves into the branching block and one arm keeps one Xor.
bool hoist_diamond_shifts(IrFunction& f);

// Chains of equality branches on one value become Switch terminators, one
// chain per round, at most 101 rounds.
bool convert_compare_chains(IrFunction& f);

// In a function named main without calls or inline assembly, stores to
// globals only main refers to and never loads are removed.
bool drop_dead_main_stores(IrFunction& f, const NameSet& main_only_globals,
                           const NameSet& excluded_globals);

}  // namespace cc_core::combine
