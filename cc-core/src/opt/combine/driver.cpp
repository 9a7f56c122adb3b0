// The combiner's driver: the gates, the order of the whole-function steps,
// the round loop around the rule body, the outer round loop, the
// trivial-phi loop and the closing steps, and the two entries that other
// pipeline steps use.
//
// Every loop is bounded (100 rounds, 100 rule-body calls per fixed point)
// so that rewrites that keep enabling one another cannot hang a
// compilation; the result is true when any step changed the function.
#include <cstdint>

#include "cc-core/fold.hpp"
#include "opt/combine/branch_rules.hpp"
#include "opt/combine/combine.hpp"
#include "opt/combine/copy_merge.hpp"
#include "opt/combine/early_groups.hpp"
#include "opt/combine/load_narrow.hpp"
#include "opt/combine/narrow_compares.hpp"
#include "opt/combine/narrow_ops.hpp"
#include "opt/combine/narrow_webs.hpp"
#include "opt/combine/pointer_difference.hpp"
#include "opt/combine/queries.hpp"
#include "opt/combine/round_steps.hpp"
#include "opt/combine/step_skip.hpp"
#include "opt/combine/strength.hpp"
#include "opt/fold/cfg_dominators.hpp"
#include "opt/range/range_folds.hpp"

namespace cc_core::combine {
namespace {

constexpr int kRounds = 100;
constexpr int kFixedPointCalls = 100;

bool tri(std::uint8_t flag, bool by_level) {
  return flag == 1 || (flag == 2 && by_level);
}

struct Driver {
  IrFunction& f;
  const OptFlags& flags;
  const ReadonlyInits& readonly_inits;
  const WritableInits& writable_inits;
  const GlobalRelocs& global_relocs;
  const NameSet& excluded_globals;
  const NameSet& call_preserved_globals;
  bool fold_stats;
  bool known_values;
  bool dce_enabled;
  // The tables the steps share while none of them changes anything.
  TableMemo& uses;
  // The dominator tree the steps share while the control flow stays.
  fold::DominatorMemo& doms;

  bool rules() {
    return apply_instruction_rules(f, flags, readonly_inits, writable_inits, global_relocs,
                                   excluded_globals, call_preserved_globals, fold_stats, nullptr, &doms);
  }
  // The rule body until it reports no change, at most 100 calls; true when
  // any call changed the function.
  bool rules_to_fixed_point() {
    bool any = false;
    for (int n = 0; n < kFixedPointCalls && uses.note(rules()); ++n) any = true;
    return any;
  }

  // One round: the rule body, the float constant folds and the known-value
  // reassociation, repeated until a round changes nothing.
  bool run_rounds(bool changed) {
    for (int round = 0; round < kRounds; ++round) {
      const bool r = uses.note(rules());
      const bool fl = uses.note(fold_float_constants(f, dce_enabled));
      const bool k = known_values && uses.note(reassociate_additive_constants(f, &doms));
      changed |= note(r || fl || k);
      if (!r && !fl && !k) break;
    }
    return changed;
  }

  // The steps of the outer rounds read nothing but the function (and the
  // flags), so one that changed nothing is passed over until something
  // changes the function. The count runs from the range steps before the
  // rounds on: the changes of every step and of the rule body.
  enum OuterStep : std::uint8_t {
    kTruncatedOps,
    kArithWebs,
    kExtendedCompares,
    kNarrowMasks,
    kExtensionMasks,
    kLoopUpdates,
    kLoopPhis,
    kRangeChecks,
    kRangeComparisons,
    kHighByteStores,
    kBranchMasks,
    kImpliedBranches,
    kOuterSteps
  };
  StepSkip<kOuterSteps> skip;

  bool note(bool changed) { return skip.note(uses.note(changed)); }
  template <typename Step>
  bool outer_step(OuterStep which, Step run) {
    return uses.note(skip.run(which, f, run));
  }

  // One round of narrowing and branch-shape steps; true when one of them
  // changed the function.
  bool outer_round_steps() {
    bool any = false;
    any |= outer_step(kTruncatedOps, [&](IrFunction& g) { return narrow_truncated_ops(g, &uses); });
    any |= outer_step(kArithWebs, [&](IrFunction& g) { return narrow_arith_webs(g, &uses); });
    any |= outer_step(kExtendedCompares, [&](IrFunction& g) { return narrow_extended_compares(g); });
    any |= outer_step(kNarrowMasks, [&](IrFunction& g) { return bypass_narrow_masks(g, &uses); });
    any |= outer_step(kExtensionMasks, [&](IrFunction& g) { return narrow_extension_masks(g, &uses); });
    any |= outer_step(kLoopUpdates, [&](IrFunction& g) { return narrow_loop_updates(g, &uses); });
    any |= outer_step(kLoopPhis, [&](IrFunction& g) { return widen_loop_phis(g, &uses); });
    any |= outer_step(kRangeChecks, [&](IrFunction& g) { return combine_range_checks(g, flags); });
    any |= outer_step(kRangeComparisons, [&](IrFunction& g) { return fold::fold_range_comparisons(g, &doms); });
    any |= outer_step(kHighByteStores, [&](IrFunction& g) { return split_high_byte_copy_stores(g, flags, &uses); });
    any |= outer_step(kBranchMasks, [&](IrFunction& g) { return convert_branches_to_masks(g); });
    any |= outer_step(kImpliedBranches, [&](IrFunction& g) { return drop_implied_branches(g, &uses); });
    return any;
  }
};

}  // namespace

bool run_fold(IrFunction& f, const OptFlags& flags, const ReadonlyInits& readonly_inits,
              const WritableInits& writable_inits, const GlobalRelocs& global_relocs,
              const NameSet& excluded_globals, const NameSet& call_preserved_globals,
              const NameSet& main_only_globals, const CcAmbient& ambient) {
  TableMemo uses(f);
  fold::DominatorMemo doms;
  // Every step's answer goes through the memo, so the kept tables go with
  // the first change.
  const auto kept = [&](bool c) { return uses.note(c); };
  Driver d{f,
           flags,
           readonly_inits,
           writable_inits,
           global_relocs,
           excluded_globals,
           call_preserved_globals,
           ambient.g1_stats,
           tri(flags.gvn, flags.level >= 1),
           tri(flags.dce, flags.level >= 1),
           uses,
           doms,
           {}};
  const bool level = flags.level >= 1;
  const bool dce = tri(flags.dce, level);
  const bool const_fold = level && (flags.const_fold == 1 || flags.const_fold == 2);

  bool changed = false;
  changed |= kept(combine_binop_pairs(f, flags, &uses));
  changed |= kept(remainder::fold_remainder(f, flags));
  changed |= kept(fold_global_addr_copies(f));
  changed |= kept(branch_on_logic_values(f, &uses));
  changed |= kept(fold_byte_reassembly(f, &uses));
  changed |= kept(split_high_byte_copy_stores(f, flags, &uses));
  // Adjacent byte copies into halfword copies, then halfword copies into
  // 32-bit copies.
  changed |= kept(merge_byte_copies(f, excluded_globals, writable_inits, &uses));
  changed |= kept(merge_half_copies(f, excluded_globals, &uses));
  // Multiplications and 64-bit divisions by constants, and equality tests
  // of products, quotients and remainders.
  if (tri(flags.strength_reduce, level && flags.opt_size == 0)) {
    changed |= kept(expand_wide_divisions(f));
    changed |= kept(fold_odd_multiple_compares(f));
    changed |= kept(decompose_constant_multiplies(f));
    changed |= kept(fold_pow2_wide_divisions(f));
    changed |= kept(fold_quotient_compares(f, &uses));
    changed |= kept(fold_pow2_remainder_tests(f, &uses));
  }
  // Wide loads only truncated, or only picked apart for one byte, read
  // narrow.
  changed |= kept(narrow_truncated_loads(f, &uses));
  changed |= kept(narrow_byte_extract_loads(f, flags, &uses));
  // A load at a join that every predecessor already made.
  changed |= kept(merge_join_loads(f));
  // Pointers rebuilt from another through integer arithmetic.
  changed |= kept(fold_pointer_differences(f));
  changed |= kept(apply_edge_facts(f));
  changed |= kept(fold_dominated_branches(f));
  changed |= kept(fold_sign_pair_tests(f));
  changed |= kept(remainder_sign::fold_remainder_sign(f, flags));
  if (const_fold) changed |= kept(narrow_wide_ext_equalities(f));
  if (const_fold) changed |= kept(factor_common_and(f));
  // Range-decided comparisons before the rounds.
  // From here on the driver counts the changes, so the first outer round
  // passes over these two when nothing changed after them.
  changed |= d.outer_step(Driver::kRangeComparisons, [&](IrFunction& g) { return fold::fold_range_comparisons(g, &doms); });
  changed |= d.outer_step(Driver::kRangeChecks, [&](IrFunction& g) { return combine_range_checks(g, flags); });
  if (tri(flags.gvn, level)) changed |= d.note(fold_pair_identities(f));
  changed = d.run_rounds(changed);

  if (dce) {
    for (int round = 1; round <= kRounds; ++round) {
      if (!d.outer_round_steps()) break;
      d.note(d.rules_to_fixed_point());
      changed = true;
    }
  }

  for (int n = 0; n < kRounds; ++n) {
    if (!kept(fold::remove_trivial_phis(f, &doms))) break;
    changed = true;
    d.note(d.rules_to_fixed_point());
  }
  if (dce) changed |= kept(hoist_diamond_shifts(f));
  changed |= kept(fold::run_passthrough(f));
  // The forwarding sweeps run to their end: they find something again only
  // in what the closing steps change.
  bool closing = false;
  if (tri(flags.licm, flags.level >= 2)) closing |= kept(guarded_masks::fold_guarded_masks(f, &doms));
  closing |= kept(convert_compare_chains(f));
  closing |= kept(drop_dead_main_stores(f, main_only_globals, excluded_globals));
  if (closing) kept(fold::run_passthrough(f));
  return changed || closing;
}

bool run_fold_post(IrFunction& f, const OptFlags& flags, const ReadonlyInits& readonly_inits,
                   const WritableInits& writable_inits, const GlobalRelocs& global_relocs,
                   const NameSet& excluded_globals, const NameSet& call_preserved_globals) {
  const NameSet no_names;
  return run_fold(f, flags, readonly_inits, writable_inits, global_relocs, excluded_globals,
                  call_preserved_globals, no_names, context::default_ambient());
}

bool run_fold_fresh_map(IrFunction& f, const OptFlags& flags, const ReadonlyInits& readonly_inits,
                        const WritableInits& writable_inits, const GlobalRelocs& global_relocs,
                        const NameSet& excluded_globals) {
  const NameSet fresh;
  return run_fold_post(f, flags, readonly_inits, writable_inits, global_relocs, excluded_globals,
                       fresh);
}

}  // namespace cc_core::combine
