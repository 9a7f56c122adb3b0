// The second phase of the peephole: families that each take the compacted
// list, keep their own deleted map, pending list and analyses, and compact
// the list again when they end. Also the path and flag queries they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include <boost/container/small_vector.hpp>

#include "backend/mi_peephole/mi_peephole.hpp"

namespace cc_core::mi_peephole {

// ---- Operands.

// The data register an operand names directly.
inline std::optional<std::uint8_t> data_register_of(const std::optional<Operand>& o) {
  if (!o) return std::nullopt;
  if (const auto* d = std::get_if<m680x0::ea::DataReg>(&*o); d && d->reg < 8) return d->reg;
  return std::nullopt;
}
// The address register an operand names directly.
inline std::optional<std::uint8_t> address_register_of(const std::optional<Operand>& o) {
  if (!o) return std::nullopt;
  if (const auto* a = std::get_if<m680x0::ea::AddrReg>(&*o); a && a->reg < 8) return a->reg;
  return std::nullopt;
}
// Whether An appears in the operand: as the register, a base, an address
// index or in a register list.
bool operand_uses_address_register(const Operand& o, std::uint8_t an);
// The first entry after `pos` that is not a deleted entry.
std::optional<std::size_t> next_live_entry(std::span<const MiInstr> list, std::size_t pos);
// The constant an instruction adds to An: add, adda, addq, sub, suba or
// subq of an immediate (at long size only when `long_only`), or lea d(An),An.
std::optional<std::int64_t> address_adjustment(const MiInstr& mi, std::uint8_t an, bool long_only);
// The kinds `address_adjustment` takes.
inline constexpr KindSet kAddressAdjustmentKinds{InstrKind::Lea,  InstrKind::Add,  InstrKind::Adda, InstrKind::Addq,
                                                 InstrKind::Sub,  InstrKind::Suba, InstrKind::Subq};
// A raw line that calls: its text begins with jsr or bsr.
bool is_raw_call_line(const MiInstr& mi);
// Whether A5 may hold the frame: the function links, or it never restores
// A5 from a save of only some registers.
bool a5_holds_frame(std::span<const MiInstr> list);
// Whether An is named by the entry: in an operand, in its register effects,
// or possibly in raw text.
bool names_address_register(const MiInstr& mi, std::uint8_t an);
// The kinds whose (An) operand may become (An)+: the access is made once,
// at the operand's size.
bool post_increment_kind(InstrKind k);
// An and of a data register with a mask that keeps every bit of its size.
bool keeps_every_bit(const MiInstr& mi);

// ---- Queries over control-flow paths.

// The positions a path walk has visited. Most walks stop after a few
// entries, which are looked through in place; a longer walk moves them to a
// hash set.
class VisitedPositions {
 public:
  // False when `p` was visited already.
  bool insert(std::size_t p) {
    if (many_.empty()) {
      for (std::size_t i = 0; i < count_; ++i)
        if (few_[i] == p) return false;
      if (count_ < few_.size()) {
        few_[count_++] = p;
        return true;
      }
      many_.insert(few_.begin(), few_.end());
    }
    return many_.insert(p).second;
  }

 private:
  std::array<std::size_t, 16> few_{};
  std::size_t count_ = 0;
  boost::unordered_flat_set<std::size_t> many_;
};

// A depth-first walk over the successors of the start positions, each
// position once. `visit` answers 0 to end the path as good, 1 to follow the
// entry's successors, 2 to fail the whole query. The visited set grows with
// the walk, not with the list, so that many short queries stay cheap.
template <class Visit>
bool walk_paths(std::span<const MiInstr> list, const LabelMap& labels, std::span<const std::size_t> starts,
                Visit&& visit) {
  boost::container::small_vector<std::size_t, 16> work(starts.begin(), starts.end());
  VisitedPositions seen;
  std::array<std::size_t, 2> next{};
  std::size_t count = 0;
  while (!work.empty()) {
    const std::size_t p = work.back();
    work.pop_back();
    if (p >= list.size() || !seen.insert(p)) continue;
    const MiInstr& mi = list[p];
    if (!is_deleted_entry(mi) && !is_label_only(mi)) {
      const int v = visit(mi);
      if (v == 2) return false;
      if (v == 0) continue;
    } else if (mi.raw && !is_blank_entry(mi)) {
      return false;
    }
    if (!successors_of(list, labels, p, next, count)) return false;
    work.insert(work.end(), next.begin(), next.begin() + static_cast<std::ptrdiff_t>(count));
  }
  return true;
}

// Whether every path from `starts` writes the condition codes before it
// reads them. A call ends a path as dead; an and with an all-ones mask is
// not taken as a writer (it may be deleted later).
bool ccr_dead_on_paths(std::span<const MiInstr> list, const LabelMap& labels, std::span<const std::size_t> starts);
// The same from the successors of the entry at `pos`; false when those are
// unknown.
bool flags_dead_via_successors(std::span<const MiInstr> list, const LabelMap& labels, std::size_t pos);
// Whether Dn is written in full before it is read on every path from the
// successors of `pos`.
bool data_register_dead_on_all_paths(std::span<const MiInstr> list, const LabelMap& labels, std::size_t pos,
                                     std::uint8_t n);
// Whether every path from the successors of `pos` writes the flags before
// anything reads more than Z: branches, dbcc and scc on T, F, Ne or Eq are
// passed.
bool only_zero_flag_read_on_all_paths(std::span<const MiInstr> list, const LabelMap& labels, std::size_t pos);

// Whether every path from the successors of `pos` writes the flags before
// a reader other than a branch, dbcc or scc on a condition of the class:
// T, F, Ne and Eq always; Hi, Ls, Cc and Cs for classes 1 and 2 (unsigned);
// Ge, Lt, Gt and Le for classes 3 and 4 (signed).
bool flags_dead_on_all_paths(std::span<const MiInstr> list, const LabelMap& labels, std::size_t pos, int cls);

// The writer of Dn that leaves the flags as a test of Dn at `size` would
// read them, found walking back from `pos` over at most 8 live entries,
// before any other writer of the flags or of Dn.
std::optional<std::size_t> extension_already_done(std::span<const MiInstr> list, std::size_t pos, std::uint8_t n,
                                                  MiSize size);

// The label texts that branch targets and data items refer to.
boost::unordered_flat_set<std::string> referenced_labels(std::span<const MiInstr> list);

// How a list refers to its labels: branch targets counted per label, the
// labels data items and attached records name, and the raw texts, which may
// name any label.
class LabelUses {
 public:
  explicit LabelUses(std::span<const MiInstr> list);
  // Whether anything refers to the label.
  bool referenced(const std::string& label) const;
  bool referenced(const MachineSymbol& label) const { return referenced(machine::fmt_symbol(label)); }
  // Whether something other than `branches` branches to the label refers
  // to it.
  bool referenced_beyond(const std::string& label, std::size_t branches) const;

 private:
  boost::unordered_flat_map<std::string, std::size_t> targets_;
  boost::unordered_flat_set<std::string> other_;
  std::vector<std::string_view> raw_;
};
// Whether a live entry branches to `label` or names it in raw text.
bool label_referenced(std::span<const MiInstr> list, const MachineSymbol& label);
// Whether `word` occurs in `text` between characters that are neither
// letters, digits nor "_".
bool contains_identifier(std::string_view text, std::string_view word);

// A Move of `size` with exactly one operand (An) and the other free of An:
// that operand becomes -(An).
bool to_predecrement(MiInstr& mi, std::uint8_t an, MiSize size);

// ---- Function regions and fresh labels.

// A global label, or a line beginning xdef or xref, or TEXT, DATA or BSS.
bool is_function_boundary(const MiInstr& mi);
// An unlabelled instruction without raw text or data items that is not a
// function boundary and neither branches, calls nor returns.
bool is_plain_instruction(const MiInstr& mi);
// For every position, the start of its function region: the nearest live
// function boundary at or before it, or 0.
std::vector<std::size_t> function_region_starts(std::span<const MiInstr> list);
// The end (exclusive) of the region that starts at `start`.
std::size_t function_region_end(std::span<const MiInstr> list, std::size_t start);
// The number of live entries in [from, to) that branch to `label`.
std::size_t count_branches_in_range(std::span<const MiInstr> list, std::size_t from, std::size_t to,
                                    const std::string& label);

// Labels ".Lpzs_<n>" that neither a definition nor a branch of the list uses.
class FreshLabels {
 public:
  explicit FreshLabels(std::span<const MiInstr> list);
  MachineSymbol next();

 private:
  boost::unordered_flat_set<std::string> used_;
  std::size_t counter_ = 0;
};

// The data registers (bit n for Dn) saved by the last movem.l list,-(sp)
// of the region [start, end), when that save comes before the region's
// first local label and first branch: only then does it cover every path
// through the function.
std::uint8_t saved_data_registers(std::span<const MiInstr> list, std::size_t start, std::size_t end);
// For every position, the positions that may pass control to it, in
// ascending order, held in one array.
class Predecessors {
 public:
  std::span<const std::size_t> operator[](std::size_t p) const {
    return std::span<const std::size_t>(flat_).subspan(start_[p], start_[p + 1] - start_[p]);
  }

 private:
  friend std::optional<Predecessors> predecessor_lists(std::span<const MiInstr> list, const LabelMap& labels);
  std::vector<std::size_t> start_;
  std::vector<std::size_t> flat_;
};
// None when the successors of some position cannot be determined.
std::optional<Predecessors> predecessor_lists(std::span<const MiInstr> list, const LabelMap& labels);
// The data registers (bit n for Dn) some instruction of the list reads, the
// pushes and pops of a movem aside.
std::uint8_t data_registers_read(std::span<const MiInstr> list);

// The widths of the registers live at return as callers read them: the
// whole register, whatever the size of the returned type (a caller takes
// a char or short result as extended).
inline std::uint64_t returned_widths(RegSet live_out) {
  std::uint64_t out = 0;
  for (unsigned n = 0; n < 8; ++n)
    if (live_out & m680x0::reg_d(n)) out |= std::uint64_t{3} << (8 * n);
  return out;
}
// The inverse of a real condition (its lowest bit flipped).
inline m680x0::CondCode inverse_condition(m680x0::CondCode c) {
  return static_cast<m680x0::CondCode>(static_cast<std::uint8_t>(c) ^ 1u);
}
// A Bcc without raw text on a real condition (2-15) with a target.
bool is_conditional_branch(const MiInstr& mi);

// ---- The families, in the order the driver runs them.

// Boolean, carry and compare-branch idioms.
void boolean_idioms(RuleList& list, RegSet live_out, StartGates gates);
// One-bit masks to btst, bset, bclr and bchg; with the start gates on, a
// list with no mask of one bit is passed over at a glance.
void single_bit_operations(RuleList& list, StartGates gates);
// A writer sunk to its test, and tests the writer already made.
void tests_made_by_writers(RuleList& list);
extern const StartKinds kWriterTestStarts;
// A decrement of an address register folded into the access after it.
void fold_predecrement(RuleList& list);
// lsl #1 and asl #1 of a data register to an add of the register to itself.
void shift_by_one_to_add(RuleList& list);
// An access through (An) followed by a step of An by its width becomes
// (An)+.
void post_increment_from_steps(RuleList& list);
// Runs of accesses through An at stepping displacements, then the step of
// An by their total: backward copies to -(Au),-(Av), store runs and load
// runs to (An)+.
void auto_increment_runs(RuleList& list, RegSet live_out);
// Cancelling, dead and foldable adjustments of address registers, lea
// results reused, indexed lea into its base to adda.
void address_register_adjustments(RuleList& list, RegSet live_out);
// add and sub of a constant beyond -8..8 to An become lea d(An),An.
void large_address_adds_to_lea(RuleList& list);
// lea s(Ax),Ay, an access of width s through (Ax), then the copy of Ay back
// into Ax: the access becomes (Ax)+.
void post_increment_from_lea_steps(RuleList& list, RegSet live_out);
// tst.x (An) / beq X / L: addq #w,An / tst.x (An) / bne L / X: to
// L: tst.x (An)+ / bne L / subq.l #w,An / X:.
void post_increment_in_test_loops(RuleList& list);
// move.x (Ai)+,Dn / move.x Dn,(Aj)+ with Dn dead after: one memory move.
void forward_memory_copies(RuleList& list, RegSet live_out);
// Values carried to an adda, a store or an address register through a dead
// copy register: the user takes the value directly.
void forward_through_dead_copies(RuleList& list, RegSet live_out);
// A loop that loads through (An) into Dm, decides an exit on the value and
// steps An by the load's width: the load takes (An)+ and the step goes,
// the exits stepping An back where it stays live.
void post_increment_in_load_loops(RuleList& list, RegSet live_out);
// A compare or test at a block entered only by a branch right after the
// same compare, or after a writer of the tested location, goes.
void remove_tests_at_branch_targets(RuleList& list);
extern const StartKinds kTargetTestStarts;
// cmpi.l of a nonzero byte constant through a moveq into a free register;
// move.x ea,Dn / op.x #n,Dn to moveq #n,Dn / op.x ea,Dn.
void moveq_compares_and_loads(RuleList& list, RegSet live_out, std::uint64_t live_out_widths);
// addi.l and subi.l of byte constants beyond the quick range through a
// free register; loads of a constant the register already holds.
void moveq_adds_and_known_constants(RuleList& list, RegSet live_out);
// Stores of ascending registers to consecutive words or longs become one
// movem; without volatile accesses, loads likewise, with the registers of
// a load run copied straight out renumbered first.
void form_movem_runs(RuleList& list, RegSet live_out);
// The argument pushes before printf-family calls: dead loads of the call's
// scratch registers, lea/push pairs to pea, wide constants pushed directly.
void tidy_stdio_call_arguments(RuleList& list);
// An access through (An) or d(An) rewritten to name sym+d instead: exactly
// one operand is based on An, the other a data register, another address
// register, an immediate or absent; none otherwise.
std::optional<MiInstr> fold_symbol_into_user(const MiInstr& mi, std::uint8_t an, const std::string& name);
// A Sym operand of `text` whose displacement lies within 16 bits of `base`
// becomes (An) or d(An); true when it did.
bool rebase_symbol_operand(std::optional<Operand>& o, const std::string& text, std::int32_t base, std::uint8_t an);
// A string pushed, _printf called or a global reached often is kept in a
// spare callee-saved address register loaded after the register save.
// `bsr_callee` answers whether a call of the named function assembles as
// bsr (the unit defines it in this function's section); empty, none does.
void cache_frequent_addresses(RuleList& list, const std::function<bool(const std::string&)>& bsr_callee = {});
// A loop tested at its head whose body ends in bra back to the head: the
// body moves in front of the head and the inverted test branches back.
void rotate_body_first(RuleList& list);
extern const StartKinds kBodyFirstStarts;
// A branch around moveq #1 over a zeroed register becomes Scc and neg.b;
// with `prezero`, Scc / and.l #1 gets a moveq #0 before the comparison.
void booleans_from_branches(RuleList& list, bool prezero);
// The immediates of a simple loop held in free data registers loaded
// before it.
void hold_loop_constants(RuleList& list, RegSet live_out);
// Narrower operations, moveq loads, and extensions and clears nobody
// reads, from the live widths of the data registers.
void live_width_rules(RuleList& list, RegSet live_out, std::uint64_t live_out_widths, StartGates gates);
// Four pointer adjustments after a copy run that step both pointers back
// over the copy and forward again go.
void remove_copy_rewinds(RuleList& list);
// lea sym,An serving one access through (An) or d(An) (two with
// `multiuse`) and dead after it: the access names the symbol. True when a
// lea went.
bool fold_symbol_addresses(RuleList& list, RegSet live_out, bool multiuse);
// Symbol addresses already held in an address register are taken from it:
// repeated leas go, nearby ones and absolute operands become based on it.
// True when a lea became a register copy.
bool reuse_symbol_base_registers(RuleList& list);
// Copy runs with displacements whose pointers are stepped past the copy
// afterwards take (An)+ or -(An), and the steps go.
void copy_runs_to_auto_addressing(RuleList& list);
// lea d(sp),An whose uses through An can address the stack slot
// directly while the stack pointer stays put: they do, and the lea goes.
void propagate_stack_addresses(RuleList& list, RegSet live_out);
// Compares of a register whose upper bits are known narrowed to a word or
// byte.
void narrow_known_width_compares(RuleList& list);
// The long compare that ends a loop counting up from a small constant
// narrowed to a word.
void narrow_loop_counter_compares(RuleList& list);
extern const StartKinds kCounterCompareStarts;
// A movem that saves or restores one register read elsewhere becomes a
// move when the flags it would set are dead.
void single_register_saves(RuleList& list);
extern const StartKinds kSingleSaveStarts;
// A call followed only by register restores and a return becomes the
// restores and a jump.
void tail_calls(RuleList& list);
extern const StartKinds kTailCallStarts;
// The closing group, on the 68000: a swap of low words before a word
// multiply becomes exg; a constant compared into a boolean's register; a
// dead volatile load becomes a test.
void swap_word_multiply_operands(RuleList& list, std::uint64_t live_out_widths);
void reuse_boolean_register(RuleList& list, std::uint64_t live_out_widths);
std::optional<MiInstr> move_as_test(const MiInstr& e);
void volatile_loads_to_tests(RuleList& list, std::uint64_t live_out_widths);
// Stores of 0 to memory to clr; lea sym,An then lea d(An),An to one lea.
void zero_stores_and_lea_merging(RuleList& list);

}  // namespace cc_core::mi_peephole
