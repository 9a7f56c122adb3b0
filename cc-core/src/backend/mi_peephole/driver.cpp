// The peephole driver: the dump on entry, the first phase over fixed
// positions with one deleted map and one pending list, the compaction, and
// the second phase whose families each compact on their own.
//
// Every family has its place in the fixed order of the two tables below,
// whether or not it rewrites anything yet; a family runs once per call, and
// not at all on a list that lacks its start kinds.
#include "backend/mi_peephole/mi_peephole.hpp"
#include "backend/mi_peephole/phase2.hpp"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "backend/mi_liveness/mi_liveness.hpp"
#include "backend/vmir/vmir_debug.hpp"
#include "fs/file_system.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

template <class T, class F>
std::string optional_text(const T& v, F&& f) {
  return v ? "Some(" + f(*v) + ")" : std::string("None");
}

std::string_view size_name(MiSize s) {
  switch (s) {
    case MiSize::Byte: return "Byte";
    case MiSize::Word: return "Word";
    case MiSize::Long: return "Long";
  }
  return "?";
}

// What the first phase's families share.
struct State {
  RuleList& list;
  const PeepholeSettings& settings;
  DeletedMap deleted;
  PendingList pending;
  bool has_volatile_access = false;
  bool a5_is_frame_pointer = true;
  // The A7 frame slots the slot rules track when A5 is no frame pointer.
  bool stack_form = false;
  const std::vector<std::int16_t>* stack_slots = nullptr;
};

constexpr Family<State> kFirstPhase[] = {
    // 1-3: swap and byte gathers, runs of addq/subq.
    {nullptr, [](State& s) { remove_clear_after_swap(s.list, s.deleted); }},
    {nullptr, [](State& s) { gather_bytes_in_one_register(s.list, s.deleted, s.settings.live_out); }},
    {nullptr, [](State& s) { merge_quick_add_runs(s.list, s.deleted); }},
    // 4: the whole-function facts.
    {nullptr,
     [](State& s) {
       s.has_volatile_access =
           std::any_of(s.list.begin(), s.list.end(), [](const MiInstr& mi) { return mi.volatile_access; });
       s.a5_is_frame_pointer = a5_holds_frame(s.list);
       const PeepholeSettings& o = s.settings;
       s.stack_form = !s.a5_is_frame_pointer && o.frame_slots && !o.frame_slots->displacements.empty();
       s.stack_slots = s.stack_form ? &o.frame_slots->displacements : nullptr;
     }},
    // 5: cmpa #0 on a copy of a data register.
    {nullptr, [](State& s) { test_copied_data_register(s.list, s.deleted); }},
    // 6: the moveq moved out of a flag-setter/test pair, then the redundant
    // tests.
    {&kMoveqHoistStarts, [](State& s) { hoist_moveq_before_flag_setter(s.list, s.deleted); }},
    {&kRedundantTestStarts, [](State& s) { remove_redundant_tests(s.list, s.deleted); }},
    // 7: shared comparisons and boolean copies.
    {&kSharedSccStarts, [](State& s) { share_compare_of_two_scc(s.list, s.deleted); }},
    {&kNormalisedBooleanStarts, [](State& s) { copy_normalised_boolean(s.list, s.deleted); }},
    // 8: branches to the same target, then a bra to the next label.
    {nullptr, [](State& s) { merge_branches_to_same_target(s.list, s.deleted); }},
    {&kBranchToNextStarts, [](State& s) { remove_branch_to_next(s.list, s.deleted); }},
    // 9-10: count loops to dbf.
    {&kCountedLoopStarts, [](State& s) { count_loops_to_dbf(s.list, s.deleted, s.settings.live_out); }},
    {nullptr, [](State& s) { count_closed_loops_to_dbf(s.list, s.deleted, s.settings.live_out); }},
    // 11: counted loops to dbf, the inverted branch over a bra, then the
    // repeated test after a branch.
    {nullptr, [](State& s) { branch_liveness_pass(s.list, s.deleted, s.settings.live_out); }},
    {&kInvertBranchStarts, [](State& s) { invert_branch_over_bra(s.list, s.deleted); }},
    {&kRepeatedTestStarts, [](State& s) { remove_repeated_test_after_branch(s.list, s.deleted); }},
    // 12: constant byte stores merged into word and long stores.
    {nullptr,
     [](State& s) {
       if (s.a5_is_frame_pointer) merge_byte_stores(s.list, s.deleted);
     }},
    // 13: overwritten loads, extension round trips through d0.
    {nullptr, [](State& s) { remove_overwritten_loads(s.list, s.deleted, s.settings.live_out); }},
    {nullptr, [](State& s) { fold_extension_through_d0(s.list, s.deleted, s.settings.live_out); }},
    // 14: cached symbol addresses, then address registers reloaded from
    // frame slots.
    {nullptr, [](State& s) { reuse_cached_addresses(s.list, s.deleted); }},
    {nullptr,
     [](State& s) {
       if (s.a5_is_frame_pointer ? !takes_frame_address(s.list) : s.stack_form)
         reuse_frame_slot_addresses(s.list, s.deleted, s.stack_slots);
     }},
    // 15: address and register copies.
    {nullptr, [](State& s) { remove_redundant_address_copies(s.list, s.deleted); }},
    {nullptr, [](State& s) { remove_dead_address_copy(s.list, s.deleted); }},
    {nullptr, [](State& s) { propagate_address_copies(s.list, s.deleted, s.a5_is_frame_pointer); }},
    {nullptr, [](State& s) { remove_redundant_register_moves(s.list, s.deleted); }},
    // 16: data registers reloaded from frame slots, constants carried through
    // them.
    {nullptr,
     [](State& s) {
       if (s.a5_is_frame_pointer || s.stack_form) {
         reuse_frame_slot_data(s.list, s.deleted, s.stack_slots);
         carry_frame_slot_constants(s.list, s.stack_slots);
       }
     }},
    // 17: a copy worked on and copied back.
    {nullptr, [](State& s) { work_on_copied_register(s.list, s.deleted, s.settings.live_out); }},
    // 18: loads forwarded into stores, masks.
    {nullptr, [](State& s) { propagate_data_copies(s.list, s.deleted); }},
    {&kAndMaskStarts, [](State& s) { merge_and_masks(s.list, s.deleted); }},
    {&kClearExtensionStarts, [](State& s) { zero_extend_by_clear(s.list, s.deleted, s.settings.live_out); }},
    // 19: zero-extended byte loads, indexed addressing.
    {nullptr, [](State& s) { load_zero_extended_bytes(s.list, s.deleted, s.settings.live_out); }},
    {nullptr, [](State& s) { fold_indexed_addressing(s.list, s.deleted, s.settings.live_out); }},
    // 20: cmpi.l #1..8 before a conditional branch.
    {nullptr, [](State& s) { compare_small_constant_to_subq(s.list, s.deleted, s.settings.live_out); }},
    // 21: dead slot stores (the frame-slot pass still to come).
    {nullptr,
     [](State& s) {
       if (s.a5_is_frame_pointer) {
         remove_dead_frame_stores(s.list, s.deleted);
         frame_slot_pass(s.list, s.deleted, false);
       } else if (s.settings.frame_slots) {
         remove_dead_stack_stores(s.list, s.deleted, s.settings.frame_slots->displacements);
       }
     }},
    // 22: the memory folds, the copy-back at exit, the pushed lea and the
    // stored symbol address.
    {&kUnaryToMemoryStarts, [](State& s) { fold_unary_to_memory(s.list, s.deleted); }},
    {&kCopyIntoUnaryStarts, [](State& s) { fold_copy_into_unary(s.list, s.deleted); }},
    {nullptr, [](State& s) { fold_load_op_store(s.list, s.deleted); }},
    {nullptr, [](State& s) { exit_liveness_pass(s.list, s.deleted, s.settings.live_out); }},
    {&kPeaStarts, [](State& s) { lea_push_to_pea(s.list, s.deleted); }},
    {&kSymbolStoreStarts, [](State& s) { store_symbol_address_directly(s.list, s.deleted); }},
    // 23: loop rotation.
    {nullptr,
     [](State& s) {
       const PeepholeSettings& o = s.settings;
       rotate_loops(s.list, s.deleted, s.pending, o.opt_level, o.opt_size, o.live_out);
     }},
};

void first_phase(State& s) { run_families<State>(s, kFirstPhase, s.settings.start_gates); }

void compact(State& s) {
  insert_pending(s.list, s.deleted, std::move(s.pending));
  s.pending.clear();
  s.deleted.assign(s.list.size(), 0);
  // The copy-back collapse once more over the compacted list.
  exit_liveness_pass(s.list, s.deleted, s.settings.live_out);
  insert_pending(s.list, s.deleted, {});
  s.deleted.assign(s.list.size(), 0);
}

// The address-register copy propagation over a compacted list, compacted
// again after it.
void propagate_address_copies_again(RuleList& list) {
  DeletedMap deleted(list.size(), 0);
  propagate_address_copies(list, deleted, a5_holds_frame(list));
  insert_pending(list, deleted, {});
}

// What the second phase's families share: the deleted map and pending
// list of the steps that compact on their own.
struct Second {
  RuleList& list;
  const PeepholeSettings& settings;
  DeletedMap deleted;
  PendingList pending;
};

// A step working on a fresh deleted map and compacting after it.
void compacted(Second& s, void (*rule)(Second&)) {
  s.deleted.assign(s.list.size(), 0);
  rule(s);
  insert_pending(s.list, s.deleted, {});
}

// Run inside the tracked scope of the first phase: these families report
// each edit they make too.
constexpr Family<Second> kSecondPhase[] = {
    // 1: boolean, carry and compare-branch idioms.
    {nullptr, [](Second& s) { boolean_idioms(s.list, s.settings.live_out, s.settings.start_gates); }},
    // 2: single-bit masks to bit instructions.
    {nullptr, [](Second& s) { single_bit_operations(s.list, s.settings.start_gates); }},
    // 3: writers sunk to their tests, and the tests they make redundant.
    {&kWriterTestStarts, [](Second& s) { tests_made_by_writers(s.list); }},
    // 4: counted loops to dbf once more.
    {nullptr,
     [](Second& s) {
       compacted(s, [](Second& t) { branch_liveness_pass(t.list, t.deleted, t.settings.live_out); });
     }},
    // 5: frame address registers, or stack addresses when A5 is no frame
    // pointer.
    {nullptr,
     [](Second& s) {
       if (a5_holds_frame(s.list)) {
         // The fold changes the list only when it ends.
         const LiveOnDemand live(s.list, s.settings.live_out);
         DeletedMap deleted(s.list.size(), 0);
         fold_frame_address_registers(s.list, deleted, &live);
         insert_pending(s.list, deleted, {});
       } else {
         propagate_stack_addresses(s.list, s.settings.live_out);
       }
     }},
    // 6: loads folded into tests, then decrements folded into pre-decrement
    // accesses.
    {nullptr, [](Second& s) { compacted(s, [](Second& t) { predecrement_prepass(t.list, t.deleted); }); }},
    {nullptr, [](Second& s) { fold_predecrement(s.list); }},
    // 7: loop constants in free registers.
    {nullptr, [](Second& s) { hold_loop_constants(s.list, s.settings.live_out); }},
    // 8: compares narrowed by known widths.
    {nullptr, [](Second& s) { narrow_known_width_compares(s.list); }},
    // 9: loop-counter compares narrowed to words.
    {&kCounterCompareStarts, [](Second& s) { narrow_loop_counter_compares(s.list); }},
    // 10: shift by one to add.
    {nullptr, [](Second& s) { shift_by_one_to_add(s.list); }},
    // 11: live-width rules.
    {nullptr,
     [](Second& s) {
       live_width_rules(s.list, s.settings.live_out, s.settings.live_out_widths, s.settings.start_gates);
     }},
    // 12: the frame-slot pass again, strict.
    {nullptr,
     [](Second& s) {
       if (a5_holds_frame(s.list)) compacted(s, [](Second& t) { frame_slot_pass(t.list, t.deleted, true); });
     }},
    // 13: symbol addresses folded into their users; address copies
    // propagated once more when a lea went.
    {nullptr,
     [](Second& s) {
       if (fold_symbol_addresses(s.list, s.settings.live_out, s.settings.multiuse_global_fold))
         propagate_address_copies_again(s.list);
     }},
    // 14: symbol base registers; the same propagation when a lea became a
    // register copy.
    {nullptr,
     [](Second& s) {
       if (reuse_symbol_base_registers(s.list)) propagate_address_copies_again(s.list);
     }},
    // 15: copy-run pointer rewinds.
    {nullptr, [](Second& s) { remove_copy_rewinds(s.list); }},
    // 16: copy runs to auto-addressing.
    {nullptr, [](Second& s) { copy_runs_to_auto_addressing(s.list); }},
    // 17: auto-increment runs, pointer steps folded into their accesses,
    // pointer loops, copy forwarding, address-register adjustments, the test
    // at a branch target and moveq materialisation.
    {nullptr, [](Second& s) { auto_increment_runs(s.list, s.settings.live_out); }},
    {nullptr, [](Second& s) { post_increment_from_lea_steps(s.list, s.settings.live_out); }},
    {nullptr, [](Second& s) { post_increment_from_steps(s.list); }},
    {nullptr, [](Second& s) { post_increment_in_test_loops(s.list); }},
    {nullptr, [](Second& s) { post_increment_in_load_loops(s.list, s.settings.live_out); }},
    {nullptr, [](Second& s) { forward_memory_copies(s.list, s.settings.live_out); }},
    {nullptr, [](Second& s) { address_register_adjustments(s.list, s.settings.live_out); }},
    {nullptr, [](Second& s) { forward_through_dead_copies(s.list, s.settings.live_out); }},
    {&kTargetTestStarts, [](Second& s) { remove_tests_at_branch_targets(s.list); }},
    {nullptr,
     [](Second& s) { moveq_compares_and_loads(s.list, s.settings.live_out, s.settings.live_out_widths); }},
    {nullptr, [](Second& s) { large_address_adds_to_lea(s.list); }},
    {nullptr, [](Second& s) { moveq_adds_and_known_constants(s.list, s.settings.live_out); }},
    // 18: movem formation.
    {nullptr, [](Second& s) { form_movem_runs(s.list, s.settings.live_out); }},
    // 19: call set-up and address caching.
    {nullptr,
     [](Second& s) {
       if (s.settings.opt_level != 0) {
         tidy_stdio_call_arguments(s.list);
         if (!s.settings.opt_size) cache_frequent_addresses(s.list, s.settings.bsr_callee);
       }
     }},
    // 20: body-first rotation, tail calls, zero stores and lea merging,
    // booleans from branches.
    {&kBodyFirstStarts, [](Second& s) { rotate_body_first(s.list); }},
    // The tests of a count before its decrement, which the rotations have
    // copied to the loops' bottoms by now, and the loops they close, counted
    // with dbf in both words.
    {nullptr,
     [](Second& s) {
       s.deleted.assign(s.list.size(), 0);
       s.pending.clear();
       if (may_start(s.list, kBorrowTestStarts, s.settings.start_gates))
         test_count_by_borrow(s.list, s.deleted, s.settings.live_out);
       if (!s.settings.opt_size) {
         count_rotated_loops_by_borrow(s.list, s.deleted, s.pending, s.settings.live_out);
         count_long_loops_to_dbf(s.list, s.deleted, s.pending);
       }
       insert_pending(s.list, s.deleted, std::move(s.pending));
       s.pending.clear();
     }},
    {&kSingleSaveStarts, [](Second& s) { single_register_saves(s.list); }},
    {&kTailCallStarts, [](Second& s) { tail_calls(s.list); }},
    {nullptr, [](Second& s) { zero_stores_and_lea_merging(s.list); }},
    {nullptr, [](Second& s) { booleans_from_branches(s.list, s.settings.scc_prezero); }},
    // 21: the closing group, for the 68000 only.
    {nullptr,
     [](Second& s) {
       const PeepholeSettings& o = s.settings;
       if (o.frame_slots && o.frame_slots->cpu == 0) {
         swap_word_multiply_operands(s.list, o.live_out_widths);
         reuse_boolean_register(s.list, o.live_out_widths);
         volatile_loads_to_tests(s.list, o.live_out_widths);
       }
     }},
};

void second_phase(RuleList& list, const PeepholeSettings& o) {
  Second s{list, o, {}, {}};
  run_families<Second>(s, kSecondPhase, o.start_gates);
}

}  // namespace

std::string dump_line(std::size_t index, const MiInstr& mi) {
  const auto symbol = [](const MachineSymbol& s) { return vmir::symbol_debug(s); };
  const auto operand = [](const Operand& op) { return m680x0::operand_debug(op); };
  return fmt::format("MIP {:>3} kind={} cc={} sz={} src={} dst={} tgt={} lbl={} raw={}", index, mi.kind,
                     optional_text(mi.cond, [](m680x0::CondCode c) { return std::string(m680x0::cond_code_name(c)); }),
                     optional_text(mi.size, [](MiSize z) { return std::string(size_name(z)); }),
                     optional_text(mi.src, operand), optional_text(mi.dst, operand), optional_text(mi.target, symbol),
                     optional_text(mi.label, symbol),
                     optional_text(mi.raw, [](const std::string& t) { return fs::debug_str(t); }));
}

namespace {

// The canonical forms and the first phase's families, then the compaction,
// over the caller's list moved into one with analyses of its own. Most
// families leave the list as they found it; the next one asking for its
// liveness gets the answer already computed. Every family reports its
// edits: the first phase's rewrite entries where they stand, those they
// delete blanked and reported as rewritten, so the positions hold until the
// compaction; the compactions report what they remove and insert. The
// analyses the families share follow the reports through both phases
// (`then` runs inside the same scope, on the same list) instead of
// comparing the list.
template <class Then>
void run_phases(std::vector<MiInstr>& from, const PeepholeSettings& settings, Then then) {
  RuleRun run(from);
  RuleList& list = run.list();
  State s{list, settings, DeletedMap(list.size(), 0), {}, false, true, false, nullptr};
  const mi_liveness::TrackedEdits tracked(run.kept().journal);
  canonicalize_instructions(list, s.deleted);
  first_phase(s);
  compact(s);
  then(list);
}

}  // namespace

void run_first_phase(std::vector<MiInstr>& list, const PeepholeSettings& settings) {
  run_phases(list, settings, [](RuleList&) {});
}

void run_mi_peephole(std::vector<MiInstr>& list, const PeepholeSettings& settings) {
  if (settings.ambient.mi_peep_dump) {
    std::string text;
    for (std::size_t i = 0; i < list.size(); ++i) text += dump_line(i, list[i]) + "\n";
    std::fputs(text.c_str(), stderr);
  }
  // With the edit checks on, the families also run on a copy with their
  // start gates off: a gate that turned away a list its family would have
  // rewritten shows as a difference, counted.
  std::optional<std::vector<MiInstr>> open;
  if (mi_liveness::edit_checks() && settings.start_gates == StartGates::On) {
    open = list;
    PeepholeSettings ungated = settings;
    ungated.start_gates = StartGates::Off;
    run_phases(*open, ungated, [&](RuleList& l) { second_phase(l, ungated); });
  }
  run_phases(list, settings, [&](RuleList& l) { second_phase(l, settings); });
  if (open && *open != list) mi_liveness::count_edit_check_failure();
}

void run_with_live_mask(std::vector<MiInstr>& list, RegSet live_mask, const CcAmbient& ambient) {
  PeepholeSettings settings;
  settings.live_out = live_mask;
  for (unsigned i = 0; i < 8; ++i)
    if (live_mask & (RegSet{1} << i)) settings.live_out_widths |= std::uint64_t{3} << (8 * i);
  settings.opt_level = 2;
  settings.ambient = ambient;
  run_mi_peephole(list, settings);
}

}  // namespace cc_core::mi_peephole
