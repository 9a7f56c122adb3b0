// The peephole driver: the dump on entry, the first phase over fixed
// positions with one deleted map and one pending list, the compaction, and
// the second phase whose families each compact on their own.
//
// Every family has its place in the fixed order below, whether or not it
// rewrites anything yet; a family runs once per call.
#include "backend/mi_peephole/mi_peephole.hpp"
#include "backend/mi_peephole/phase2.hpp"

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
  std::vector<MiInstr>& list;
  const PeepholeSettings& settings;
  DeletedMap deleted;
  PendingList pending;
  bool has_volatile_access = false;
  bool a5_is_frame_pointer = true;
};


void first_phase(State& s) {
  std::vector<MiInstr>& list = s.list;
  const PeepholeSettings& o = s.settings;
  // 1-3: swap and byte gathers, runs of addq/subq.
  remove_clear_after_swap(list, s.deleted);
  gather_bytes_in_one_register(list, s.deleted, o.live_out);
  merge_quick_add_runs(list, s.deleted);
  // 4: the whole-function facts.
  s.has_volatile_access = std::any_of(list.begin(), list.end(), [](const MiInstr& mi) { return mi.volatile_access; });
  s.a5_is_frame_pointer = a5_holds_frame(list);
  // 5: cmpa #0 on a copy of a data register.
  test_copied_data_register(list, s.deleted);
  // 6: the moveq moved out of a flag-setter/test pair, then the redundant
  // tests.
  hoist_moveq_before_flag_setter(list, s.deleted);
  remove_redundant_tests(list, s.deleted);
  // 7: shared comparisons and boolean copies.
  share_compare_of_two_scc(list, s.deleted);
  copy_normalised_boolean(list, s.deleted);
  // 8: branches to the same target, then a bra to the next label.
  merge_branches_to_same_target(list, s.deleted);
  remove_branch_to_next(list, s.deleted);
  // 9-10: count loops to dbf.
  count_loops_to_dbf(list, s.deleted, o.live_out);
  count_closed_loops_to_dbf(list, s.deleted, o.live_out);
  // 11: counted loops to dbf, the inverted branch over a bra, then the
  // repeated test after a branch.
  branch_liveness_pass(list, s.deleted, o.live_out);
  invert_branch_over_bra(list, s.deleted);
  remove_repeated_test_after_branch(list, s.deleted);
  // 12: constant byte stores merged into word and long stores.
  if (s.a5_is_frame_pointer) merge_byte_stores(list, s.deleted);
  // 13: overwritten loads, extension round trips through d0.
  remove_overwritten_loads(list, s.deleted, o.live_out);
  fold_extension_through_d0(list, s.deleted, o.live_out);
  // 14: cached symbol addresses, then address registers reloaded from
  // frame slots.
  reuse_cached_addresses(list, s.deleted);
  const bool stack_form = !s.a5_is_frame_pointer && o.frame_slots && !o.frame_slots->displacements.empty();
  const std::vector<std::int16_t>* stack_slots = stack_form ? &o.frame_slots->displacements : nullptr;
  if (s.a5_is_frame_pointer ? !takes_frame_address(list) : stack_form)
    reuse_frame_slot_addresses(list, s.deleted, stack_slots);
  // 15: address and register copies.
  remove_redundant_address_copies(list, s.deleted);
  remove_dead_address_copy(list, s.deleted);
  propagate_address_copies(list, s.deleted, s.a5_is_frame_pointer);
  remove_redundant_register_moves(list, s.deleted);
  // 16: data registers reloaded from frame slots, constants carried through
  // them.
  if (s.a5_is_frame_pointer || stack_form) {
    reuse_frame_slot_data(list, s.deleted, stack_slots);
    carry_frame_slot_constants(list, stack_slots);
  }
  // 17: a copy worked on and copied back.
  work_on_copied_register(list, s.deleted, o.live_out);
  // 18: loads forwarded into stores, masks.
  propagate_data_copies(list, s.deleted);
  merge_and_masks(list, s.deleted);
  zero_extend_by_clear(list);
  // 19: zero-extended byte loads, indexed addressing.
  load_zero_extended_bytes(list, s.deleted, o.live_out);
  fold_indexed_addressing(list, s.deleted, o.live_out);
  // 20: cmpi.l #1..8 before a conditional branch.
  compare_small_constant_to_subq(list, s.deleted, o.live_out);
  // 21: dead slot stores (the frame-slot pass still to come).
  if (s.a5_is_frame_pointer) {
    remove_dead_frame_stores(list, s.deleted);
    frame_slot_pass(list, s.deleted, false);
  }
  else if (o.frame_slots) remove_dead_stack_stores(list, s.deleted, o.frame_slots->displacements);
  // 22: the memory folds, the copy-back at exit, the pushed lea and the
  // stored symbol address.
  fold_unary_to_memory(list, s.deleted);
  fold_copy_into_unary(list, s.deleted);
  fold_load_op_store(list, s.deleted);
  exit_liveness_pass(list, s.deleted, o.live_out);
  lea_push_to_pea(list, s.deleted);
  store_symbol_address_directly(list, s.deleted);
  // 23: loop rotation.
  rotate_loops(list, s.deleted, s.pending, o.opt_level, o.opt_size, o.live_out);
}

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
void propagate_address_copies_again(std::vector<MiInstr>& list) {
  DeletedMap deleted(list.size(), 0);
  propagate_address_copies(list, deleted, a5_holds_frame(list));
  insert_pending(list, deleted, {});
}

// Run inside the tracked scope of the first phase: these families report
// each edit they make too.
void second_phase(std::vector<MiInstr>& list, const PeepholeSettings& o) {
  // 1: boolean, carry and compare-branch idioms.
  boolean_idioms(list, o.live_out);
  // 2: single-bit masks to bit instructions.
  single_bit_operations(list);
  // 3: writers sunk to their tests, and the tests they make redundant.
  tests_made_by_writers(list);
  // 4: counted loops to dbf once more.
  {
    DeletedMap deleted(list.size(), 0);
    branch_liveness_pass(list, deleted, o.live_out);
    insert_pending(list, deleted, {});
  }
  // 5: frame address registers, or stack addresses when A5 is no frame
  // pointer.
  if (a5_holds_frame(list)) {
    // The fold changes the list only when it ends.
    const LiveOnDemand live(list, o.live_out);
    DeletedMap deleted(list.size(), 0);
    fold_frame_address_registers(list, deleted, &live);
    insert_pending(list, deleted, {});
  } else {
    propagate_stack_addresses(list, o.live_out);
  }
  // 6: loads folded into tests, then decrements folded into pre-decrement
  // accesses.
  {
    DeletedMap deleted(list.size(), 0);
    predecrement_prepass(list, deleted);
    insert_pending(list, deleted, {});
  }
  fold_predecrement(list);
  // 7: loop constants in free registers.
  hold_loop_constants(list, o.live_out);
  // 8: compares narrowed by known widths.
  narrow_known_width_compares(list);
  // 9: loop-counter compares narrowed to words.
  narrow_loop_counter_compares(list);
  // 10: shift by one to add.
  shift_by_one_to_add(list);
  // 11: live-width rules.
  live_width_rules(list, o.live_out, o.live_out_widths);
  // 12: the frame-slot pass again, strict.
  if (a5_holds_frame(list)) {
    DeletedMap deleted(list.size(), 0);
    frame_slot_pass(list, deleted, true);
    insert_pending(list, deleted, {});
  }
  // 13: symbol addresses folded into their users; address copies
  // propagated once more when a lea went.
  if (fold_symbol_addresses(list, o.live_out, o.multiuse_global_fold)) propagate_address_copies_again(list);
  // 14: symbol base registers; the same propagation when a lea became a
  // register copy.
  if (reuse_symbol_base_registers(list)) propagate_address_copies_again(list);
  // 15: copy-run pointer rewinds.
  remove_copy_rewinds(list);
  // 16: copy runs to auto-addressing.
  copy_runs_to_auto_addressing(list);
  // 17: auto-increment runs, pointer steps folded into their accesses,
  // pointer loops, copy forwarding, address-register adjustments, the test
  // at a branch target and moveq materialisation.
  auto_increment_runs(list, o.live_out);
  post_increment_from_lea_steps(list, o.live_out);
  post_increment_from_steps(list);
  post_increment_in_test_loops(list);
  post_increment_in_load_loops(list, o.live_out);
  forward_memory_copies(list, o.live_out);
  address_register_adjustments(list, o.live_out);
  forward_through_dead_copies(list, o.live_out);
  remove_tests_at_branch_targets(list);
  moveq_compares_and_loads(list, o.live_out, o.live_out_widths);
  large_address_adds_to_lea(list);
  moveq_adds_and_known_constants(list, o.live_out);
  // 18: movem formation.
  form_movem_runs(list, o.live_out);
  // 19: call set-up and address caching.
  if (o.opt_level != 0) {
    tidy_stdio_call_arguments(list);
    if (!o.opt_size) cache_frequent_addresses(list);
  }
  // 20: body-first rotation, tail calls, zero stores and lea merging,
  // booleans from branches.
  rotate_body_first(list);
  // The tests of a count before its decrement, which the rotations have
  // copied to the loops' bottoms by now, and the loops they close, counted
  // with dbf in both words.
  {
    DeletedMap deleted(list.size(), 0);
    test_count_by_borrow(list, deleted, o.live_out);
    PendingList pending;
    if (!o.opt_size) count_long_loops_to_dbf(list, deleted, pending);
    insert_pending(list, deleted, std::move(pending));
  }
  single_register_saves(list);
  tail_calls(list);
  zero_stores_and_lea_merging(list);
  booleans_from_branches(list, o.scc_prezero);
  // 21: the closing group, for the 68000 only.
  if (o.frame_slots && o.frame_slots->cpu == 0) {
    swap_word_multiply_operands(list, o.live_out_widths);
    reuse_boolean_register(list, o.live_out_widths);
    volatile_loads_to_tests(list, o.live_out_widths);
  }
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

// The canonical forms and the first phase's families, then the compaction.
// Most families leave the list as they found it; the next one asking for
// its liveness gets the answer already computed. Every family reports its
// edits: the first phase's rewrite entries where they stand, those they
// delete blanked and reported as rewritten, so the positions hold until the
// compaction; the compactions report what they remove and insert. The
// analyses the families share follow the reports through both phases
// (`then` runs inside the same scope) instead of comparing the list.
template <class Then>
void run_phases(std::vector<MiInstr>& list, const PeepholeSettings& settings, Then then) {
  const mi_liveness::AnalysisReuse reuse;
  State s{list, settings, DeletedMap(list.size(), 0), {}, false, true};
  const mi_liveness::TrackedEdits tracked;
  canonicalize_instructions(list, s.deleted);
  first_phase(s);
  compact(s);
  then();
}

}  // namespace

void run_first_phase(std::vector<MiInstr>& list, const PeepholeSettings& settings) {
  run_phases(list, settings, [] {});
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
  if (mi_liveness::edit_checks() && start_gates()) {
    open = list;
    set_start_gates(false);
    run_phases(*open, settings, [&] { second_phase(*open, settings); });
    set_start_gates(true);
  }
  run_phases(list, settings, [&] { second_phase(list, settings); });
  if (open && *open != list) mi_liveness::count_edit_check_failure();
}

}  // namespace cc_core::mi_peephole
