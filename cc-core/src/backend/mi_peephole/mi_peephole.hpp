// The machine-instruction peephole: the driver that runs the rule families
// over one function's final instruction list before it is printed, the
// vocabulary the rules share (entry roles, labels, successors, register and
// flag effects, liveness scans, list edits) and the rules that both the
// driver and the step for region-allocated functions run.
//
// Rules never shift the list while they scan: a deleted instruction is
// overwritten by an empty `Nop` and its position marked in a deleted map;
// instructions to add are queued with the position they follow. One
// compaction (`insert_pending`) then drops the marked entries and places the
// queued ones.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "backend/machine/mi_instr.hpp"
#include "backend/mi_liveness/mi_liveness.hpp"
#include "cc-core/context.hpp"

namespace cc_core::mi_peephole {

using machine::MachineSymbol;
using machine::MiInstr;
using machine::MiSize;
using m680x0::InstrKind;
using m680x0::Operand;
using m680x0::RegSet;

// One byte per entry: 1 marks an entry that the next compaction drops.
using DeletedMap = std::vector<std::uint8_t>;
// Instructions to insert, each after the entry at its position.
using PendingList = std::vector<std::pair<std::size_t, MiInstr>>;
// Label text to the first position that defines it.
using LabelMap = boost::unordered_flat_map<std::string, std::size_t>;

// The frame slots the frame-slot rules may track, with the CPU index
// (0 68000, 1 68020, 2 68030, 3 68040, 4 68060).
struct FrameSlots {
  std::vector<std::int16_t> displacements;  // sorted, each once
  std::uint8_t cpu = 0;
};

// ---- The list the rules work on, and what is kept of it.

// What one run of the rules keeps of its list from one family to the next:
// the journal its edits are reported to, the register masks and widths,
// the label table, the kind set and the answer whether a frame address is
// taken. Each follows the reported edits (or compares the list where they
// fall short); the run owns them, and they go with it.
class ListAnalyses {
 public:
  ListAnalyses();
  ~ListAnalyses();
  ListAnalyses(const ListAnalyses&) = delete;
  ListAnalyses& operator=(const ListAnalyses&) = delete;
  mi_liveness::EditJournal journal;
  mi_liveness::KeptAnalyses liveness{&journal};
  // Whether the list was found to take no frame address, and when.
  struct Answer {
    bool valid = false;
    mi_liveness::EditMark mark;
  };
  Answer no_frame_address;
  struct Tables;  // the label table and the kind set
  Tables& tables() { return *tables_; }

 private:
  std::unique_ptr<Tables> tables_;
};

// A function's list as the rules see it: its entries (it is the vector of
// them) and the analyses the run keeps of it, when there are any. The
// edits made through `rewrite_entry`, `delete_instruction`,
// `insert_pending` and the `note_` calls are reported to the run's journal,
// and the questions a rule asks of the list (the masks and widths given
// `liveness()`, `label_positions`, `kinds_present`, `takes_frame_address`)
// are answered from what is kept. A family that edits the list without
// reporting says so afterwards (`note_reshaped`): what is kept compares
// then. Without analyses every answer is worked out afresh. Not copied: a
// copy would report its edits as the list's.
class RuleList : public std::vector<MiInstr> {
 public:
  RuleList() = default;
  explicit RuleList(std::vector<MiInstr> list, ListAnalyses* kept = nullptr)
      : std::vector<MiInstr>(std::move(list)), kept_(kept) {}
  RuleList(const RuleList&) = delete;
  RuleList& operator=(const RuleList&) = delete;
  using std::vector<MiInstr>::operator=;
  ListAnalyses* kept() const { return kept_; }
  mi_liveness::EditJournal* journal() const { return kept_ ? &kept_->journal : nullptr; }
  mi_liveness::KeptAnalyses* liveness() const { return kept_ ? &kept_->liveness : nullptr; }

 private:
  ListAnalyses* kept_ = nullptr;
};

// A caller's list moved into a `RuleList` with analyses of its own for one
// run of the rules, and moved back when the run ends.
class RuleRun {
 public:
  explicit RuleRun(std::vector<MiInstr>& from) : from_(from), list_(std::move(from), &kept_) {}
  ~RuleRun() { from_ = std::move(list_); }
  RuleRun(const RuleRun&) = delete;
  RuleRun& operator=(const RuleRun&) = delete;
  RuleList& list() { return list_; }
  ListAnalyses& kept() { return kept_; }

 private:
  std::vector<MiInstr>& from_;
  ListAnalyses kept_;
  RuleList list_;
};

// ---- Entries, labels and branches.

// A label local to the function's blocks (".bbN" and raw local labels).
bool block_local(const MachineSymbol& s);
// The bytes an instruction's access covers: 1, 2 or 4 (4 when unsized).
int access_bytes(const MiInstr& mi);
// A line without its leading blanks and its trailing blanks and line ends.
std::string_view trimmed(std::string_view s);
// An unlabelled Nop without data items: what a deletion leaves behind, or a
// directive line.
inline bool is_deleted_entry(const MiInstr& mi) {
  return mi.kind == InstrKind::Nop && !mi.label && !mi.data;
}
// A deleted entry whose text is absent or white space.
bool is_blank_entry(const MiInstr& mi);
inline bool is_label_only(const MiInstr& mi) { return mi.kind == InstrKind::Nop && mi.label.has_value(); }
inline bool is_raw_line(const MiInstr& mi) { return mi.kind == InstrKind::Illegal && mi.raw.has_value(); }

// Branch class: the condition 0-15 of a Bcc, 16 Bra, 17 Jmp, 18 Dbcc.
inline constexpr std::uint8_t kClassBra = 16;
inline constexpr std::uint8_t kClassJmp = 17;
inline constexpr std::uint8_t kClassDbcc = 18;
struct BranchTarget {
  std::uint8_t cls;
  std::string text;
};
std::optional<BranchTarget> branch_target(const MiInstr& mi);

// Field-wise equality without the label, attached record, clobbers and
// argument records.
bool same_instruction(const MiInstr& a, const MiInstr& b);

// A label map shared, not copied: the families that find the labels where
// the last one left them read the same table. It reads as the map itself.
class LabelTable {
 public:
  LabelTable();
  explicit LabelTable(std::shared_ptr<const LabelMap> map) : map_(std::move(map)) {}
  const LabelMap& map() const { return *map_; }
  operator const LabelMap&() const { return *map_; }
  template <class Key>
  LabelMap::const_iterator find(const Key& key) const {
    return map_->find(key);
  }
  LabelMap::const_iterator end() const { return map_->end(); }

 private:
  std::shared_ptr<const LabelMap> map_;
};
// A list's label table: from the run's kept table when the list has one,
// else made now.
LabelTable label_positions(const RuleList& list);
LabelTable label_positions(const std::vector<MiInstr>& list);

// The instruction kinds of a list, or more: a family whose every rewrite
// starts from a kind the set lacks has nothing to do on the list. The set
// is kept by the run from one family to the next as the reported edits
// go: an entry rewritten or inserted adds its kind, a removal takes none
// away. With the edit checks on, the kept set is compared with the list.
class KindSet {
 public:
  constexpr KindSet() = default;
  constexpr KindSet(std::initializer_list<InstrKind> kinds) {
    for (const InstrKind k : kinds) add(k);
  }
  constexpr bool has(InstrKind k) const {
    const auto n = static_cast<unsigned>(k);
    return (bits_[n / 64] >> (n % 64)) & 1u;
  }
  bool any(std::initializer_list<InstrKind> kinds) const {
    for (const InstrKind k : kinds)
      if (has(k)) return true;
    return false;
  }
  constexpr void add(InstrKind k) {
    const auto n = static_cast<unsigned>(k);
    bits_[n / 64] |= std::uint64_t{1} << (n % 64);
  }
  // Whether every kind of `other` is in this set.
  bool covers(const KindSet& other) const {
    for (std::size_t i = 0; i < bits_.size(); ++i)
      if (other.bits_[i] & ~bits_[i]) return false;
    return true;
  }
  // Whether some kind of `other` is in this set.
  bool meets(const KindSet& other) const {
    for (std::size_t i = 0; i < bits_.size(); ++i)
      if (other.bits_[i] & bits_[i]) return true;
    return false;
  }
  bool empty() const { return bits_ == std::array<std::uint64_t, 4>{}; }

 private:
  std::array<std::uint64_t, 4> bits_{};
};
KindSet kinds_present(const RuleList& list);
// The first position at or after `from` whose entry is of a kind of
// `kinds`, else the list's size: the walk of a family that looks only at
// entries of those kinds, passing the others at the cost of reading their
// kind.
inline std::size_t next_of_kind(std::span<const MiInstr> list, std::size_t from, const KindSet& kinds) {
  while (from < list.size() && !kinds.has(list[from].kind)) ++from;
  return from;
}
// The kinds a family's every rewrite starts from: every kind of `all` on the
// list and, unless `any` is empty, one of `any`. Each gated family declares
// its own beside it; the table that runs it (`run_families`) passes over it
// when the list lacks them. With the start gates off (a setting of the run,
// `StartGates::Off`) every family looks at every list, so a gate that
// turned away a list its family would have rewritten shows as a difference;
// with the edit checks on, the driver runs the families both ways itself and
// counts a difference.
struct StartKinds {
  KindSet all, any;
};
enum class StartGates : std::uint8_t { On, Off };
bool may_start(const RuleList& list, const StartKinds& starts, StartGates gates);

// One step of a fixed order of families over a state holding the list
// (`state.list`): the kinds its every rewrite starts from (null: it looks
// at every list) and the call that runs it.
template <class State>
struct Family {
  const StartKinds* starts;
  void (*run)(State&);
};
// Runs the steps in their order, each on a list holding its start kinds.
template <class State>
void run_families(State& state, std::span<const Family<State>> families, StartGates gates) {
  for (const Family<State>& f : families)
    if (!f.starts || may_start(state.list, *f.starts, gates)) f.run(state);
}
// The control-flow successors of the entry at b; none when they cannot be
// determined (a jump through a register, a target missing from the map).
std::optional<std::vector<std::size_t>> successors(std::span<const MiInstr> list, const LabelMap& labels,
                                                   std::size_t b);
// The same into `out`, at most two, their number in `count`; false when
// they cannot be determined.
bool successors_of(std::span<const MiInstr> list, const LabelMap& labels, std::size_t b,
                   std::array<std::size_t, 2>& out, std::size_t& count);
// The first position whose label displays as `name`.
std::optional<std::size_t> label_index(std::span<const MiInstr> list, std::string_view name);

// The registers live before each entry (with every register save read and
// `exit_live` at a return; with `exact_calls`, a call reads only its data
// argument registers), or a list's label positions, worked out when first
// asked for. A family asks before its first edit, so that the answer is the
// one for the list as the family found it; a family that finds nothing to
// rewrite never pays for it.
class LiveOnDemand {
 public:
  LiveOnDemand(const RuleList& list, RegSet exit_live, bool exact_calls = false)
      : list_(list), exit_live_(exit_live), exact_calls_(exact_calls) {}
  const std::vector<RegSet>& get() const;
  RegSet operator[](std::size_t pos) const { return get()[pos]; }

 private:
  const RuleList& list_;
  RegSet exit_live_;
  bool exact_calls_;
  mutable std::optional<std::vector<RegSet>> live_;
};
// Any table made from the list alone (LabelUses, LabelReferences), on the
// same terms.
template <class T>
class OnDemand {
 public:
  explicit OnDemand(const std::vector<MiInstr>& list) : list_(list) {}
  const T& get() const {
    if (!value_) value_.emplace(std::span<const MiInstr>(list_));
    return *value_;
  }

 private:
  const std::vector<MiInstr>& list_;
  mutable std::optional<T> value_;
};
class LabelsOnDemand {
 public:
  explicit LabelsOnDemand(const RuleList& list) : list_(list) {}
  const LabelMap& get() const;

 private:
  const RuleList& list_;
  mutable std::optional<LabelTable> labels_;
};

// ---- Register and flag effects.

struct Effects {
  RegSet written = 0;
  RegSet read = 0;
};
// The registers an entry writes and reads, with a call's argument records and
// explicit clobbers applied. A raw line is opaque: it reads and writes every
// register and the condition codes, unless it is inline assembly that
// declares its registers.
Effects register_effects(const MiInstr& mi);
// The same from the entry's kind effects, as an `mi_liveness::EntryEffects`
// table holds them.
Effects register_effects(const MiInstr& mi, const mi_liveness::KindEffects& kind);
bool touches_data_register(const MiInstr& mi, std::uint8_t n);

// One code per flag: 0 unchanged, 1 set from the result, 2 cleared, 3 set,
// 4 undefined.
struct CcrEffects {
  std::uint8_t x, n, z, v, c;
};
CcrEffects ccr_effects(InstrKind kind, const std::optional<Operand>& dst);
// N, Z, V and C all get a defined value (codes 1 to 3).
bool defines_nzvc(const MiInstr& mi);

// ---- Scans.

// Whether the condition codes left before `start` are dead: no reachable
// instruction reads them before they are set again. Mode 1 asks about N, Z,
// V and C; mode 0 ignores readers of only N or Z (Ne, Eq, Pl, Mi).
bool condition_codes_dead_after(std::span<const MiInstr> list, std::size_t start, int mode);

// Whether Dn is overwritten before it is read on the straight path from
// `pos`; a return reads D0 and D1, a label or branch ends the scan (false).
bool data_register_dead_after(std::span<const MiInstr> list, std::size_t pos, std::uint8_t n);

// ---- Value recognisers.

bool operand_reads_data_register(const Operand& op, std::uint8_t n);
// The operand an instruction writes and sets the flags from, its size, and
// whether the instruction leaves V or C other than cleared.
struct WrittenLocation {
  Operand operand;
  MiSize size;
  bool keeps_vc;
};
std::optional<WrittenLocation> written_location(const MiInstr& mi);

// The data register an instruction writes as its result: the destination
// register (the first of a pair), or the operand of a single-operand
// instruction; none for compares, tests, exg and raw lines.
std::optional<std::uint8_t> written_data_register(const MiInstr& mi);
// A tst or a compare with zero of a data register: the register and size.
std::optional<std::pair<std::uint8_t, MiSize>> zero_tested_register(const MiInstr& mi);
// The operand a tst or a compare with zero reads, with its size; none for
// address registers, immediates and auto-addressing.
std::optional<std::pair<Operand, MiSize>> tested_operand(const MiInstr& mi);
// A byte move into Dn from plain memory: its source.
std::optional<Operand> byte_load_source(const MiInstr& mi, std::uint8_t n);
// A moveq into Dn, or a move.l into Dn from a register or an immediate.
bool moves_into_data_register(const MiInstr& mi, std::uint8_t n);
class LabelReferences;
// The constant the last writer of Dn before `pos` loaded, on the path that
// falls into `pos`; none when a referenced label, a jump or another writer
// comes first.
std::optional<std::uint32_t> known_constant_before(std::span<const MiInstr> list, std::size_t pos, std::uint8_t n,
                                                   const LabelReferences& refs);
// An entry that ends a straight-line region: a label, a branch, a call, a
// return, a bit test.
bool is_block_boundary(const MiInstr& mi);
// Whether an A5 frame address is computed or copied anywhere in the list.
bool takes_frame_address(const RuleList& list);
// Whether any reader of the extend flag stands in the list.
bool function_reads_x(std::span<const MiInstr> list);

// The label texts something in a list refers to: branch and call targets,
// data items, attached records and raw texts.
class LabelReferences {
 public:
  explicit LabelReferences(std::span<const MiInstr> list);
  bool referenced(const std::string& label) const;

 private:
  boost::unordered_flat_set<std::string> names_;
  std::vector<std::string_view> raw_texts_;
};
// The first entry at or after `pos` that is neither deleted nor an
// unreferenced label; none at a referenced label or at the end.
std::optional<std::size_t> next_instruction_past_dead_labels(std::span<const MiInstr> list, std::size_t pos,
                                                             const LabelReferences& refs);
// Whether one of the labels standing at `pos` (label-only or deleted
// entries, then the first instruction) displays as `text`.
bool label_run_after(std::span<const MiInstr> list, std::size_t pos, const std::string& text);

// ---- Edits.

void delete_instruction(RuleList& list, DeletedMap& deleted, std::size_t pos);
// The entry at `pos`, to be rewritten where it stands: the edit is reported
// to the kept analyses.
MiInstr& rewrite_entry(RuleList& list, std::size_t pos);
void queue_insertion(PendingList& pending, std::size_t pos, MiInstr mi);
// Drops the entries marked in `deleted` and inserts each pending instruction
// after the entry at its position; equal positions keep their queue order.
void insert_pending(RuleList& list, const DeletedMap& deleted, PendingList pending);
// The same edits of a list nothing is kept of, reported nowhere. A run
// whose family edits its list through these says afterwards that the list
// was reshaped.
void delete_instruction(std::vector<MiInstr>& list, DeletedMap& deleted, std::size_t pos);
MiInstr& rewrite_entry(std::vector<MiInstr>& list, std::size_t pos);
void insert_pending(std::vector<MiInstr>& list, const DeletedMap& deleted, PendingList pending);
// An edit made to a run's list some other way, reported to its journal.
inline void note_rewritten(const RuleList& list, std::size_t pos) {
  if (auto* journal = list.journal()) journal->note_rewritten(pos);
}
inline void note_removed(const RuleList& list, std::vector<std::size_t> positions) {
  if (auto* journal = list.journal()) journal->note_removed(std::move(positions));
}
inline void note_inserted(const RuleList& list, std::vector<std::size_t> positions) {
  if (auto* journal = list.journal()) journal->note_inserted(std::move(positions));
}
inline void note_reshaped(const RuleList& list) {
  if (auto* journal = list.journal()) journal->note_reshaped();
}

// ---- Shared rules.

// Canonical short forms: self-moves that change nothing go, moveq for small
// long immediates, addq/subq for small lea displacements and add/sub
// immediates, word compares of small address constants, tst for a compare
// with zero.
void canonicalize_instructions(RuleList& list, DeletedMap& deleted);
// A bra to a label that follows it with only labels or deleted entries
// between is deleted.
void remove_branch_to_next(RuleList& list, DeletedMap& deleted);
extern const StartKinds kBranchToNextStarts;
// bcc L1 / bra L2 / L1: becomes b(inverse) L2 / L1:, when no label between
// the two branches is referenced.
void invert_branch_over_bra(RuleList& list, DeletedMap& deleted);
extern const StartKinds kInvertBranchStarts;
// A conditional branch to the label that follows it, or to the target of
// the bra or jmp that follows it, goes.
void merge_branches_to_same_target(RuleList& list, DeletedMap& deleted);

// A zero test of what the instruction before it just wrote goes when the
// flags it leaves are those the writer left, or nobody reads them.
void remove_redundant_tests(RuleList& list, DeletedMap& deleted);
extern const StartKinds kRedundantTestStarts;
// move.s M,Dn / op.s x,Dn / move.s Dn,M becomes op.s x,M (and the form
// through a copy of Dn) when the register is dead after and no reader sees
// other flags.
void fold_load_op_store(RuleList& list, DeletedMap& deleted);
// move.s M,Dn / neg.s or not.s Dn / move.s Dn,M becomes the operation on M.
void fold_unary_to_memory(RuleList& list, DeletedMap& deleted);
extern const StartKinds kUnaryToMemoryStarts;

// ---- First-phase families. Each works on the driver's deleted map and
// pending list; positions stay fixed until the driver compacts.

// A clr.w after swap whose low word is already zero goes; a four-byte
// gather through a second register becomes one shift-and-load chain.
void remove_clear_after_swap(RuleList& list, DeletedMap& deleted);
void gather_bytes_in_one_register(RuleList& list, DeletedMap& deleted, RegSet live_out);
// Runs of addq.l/subq.l on one data register merge or cancel.
void merge_quick_add_runs(RuleList& list, DeletedMap& deleted);
// cmpa #0 of an address register holding a copy of a data register becomes
// tst.l of the data register.
void test_copied_data_register(RuleList& list, DeletedMap& deleted);
// A moveq between a flag setter and the test of its result moves in front
// of the setter, so that the test becomes redundant.
void hoist_moveq_before_flag_setter(RuleList& list, DeletedMap& deleted);
extern const StartKinds kMoveqHoistStarts;
// Two Scc after the same comparison share it.
void share_compare_of_two_scc(RuleList& list, DeletedMap& deleted);
extern const StartKinds kSharedSccStarts;
// A boolean already 0 or 1 is copied instead of re-derived through Scc.
void copy_normalised_boolean(RuleList& list, DeletedMap& deleted);
extern const StartKinds kNormalisedBooleanStarts;
// A full load of a data register overwritten by another before any read
// goes; an extension done in d0 and copied back is done in place.
void remove_overwritten_loads(RuleList& list, DeletedMap& deleted, RegSet live_out);
void fold_extension_through_d0(RuleList& list, DeletedMap& deleted, RegSet live_out);
// move.b ea,Da / moveq #0,Db / move.b Da,Db loads the byte into Db; an
// address built as base plus index for one move becomes its indexed mode.
void load_zero_extended_bytes(RuleList& list, DeletedMap& deleted, RegSet live_out);
void fold_indexed_addressing(RuleList& list, DeletedMap& deleted, RegSet live_out);
// cmpi.l #1..8 before a branch on N, Z and V becomes subq.l when the
// register is dead on both paths.
void compare_small_constant_to_subq(RuleList& list, DeletedMap& deleted, RegSet live_out);
// Runs of constant byte stores into adjacent frame bytes, through d0 or
// through an address register set to an even A5 displacement, become word
// and long stores.
void merge_byte_stores(RuleList& list, DeletedMap& deleted);
// Reloads of frame slots whose value a register still holds go or become
// register copies: into address registers, into data registers (a test
// where the load's flags are read), and moveq for a slot known to hold a
// moveq constant. `stack_slots` null: the A5 form, else the A7 slots of the
// set (sorted).
void reuse_frame_slot_addresses(RuleList& list, DeletedMap& deleted,
                                const std::vector<std::int16_t>* stack_slots);
void reuse_frame_slot_data(RuleList& list, DeletedMap& deleted, const std::vector<std::int16_t>* stack_slots);
void carry_frame_slot_constants(RuleList& list, const std::vector<std::int16_t>* stack_slots);
// move.x Ds,Dd / updates of Dd / move.x Dd,Ds: the updates work on Ds and
// the copies go when Dd is dead after.
void work_on_copied_register(RuleList& list, DeletedMap& deleted, RegSet live_out);
// move.l Ds,Dd / subq #1 of one / tst of the other / beq or bne: the test
// of the old count becomes bcs or bcc on the decrement's borrow when the
// tested register and the flags are dead on both ways out.
void test_count_by_borrow(RuleList& list, DeletedMap& deleted, RegSet live_out);
extern const StartKinds kBorrowTestStarts;
// subq.l #1,Dn / bcc back to a label where nobody reads the flags: dbf counts
// the low word and clr.w / subq.l / bcc the upper word (queued after it);
// subq.w #1,Dn / bcc is dbf alone when the flags are dead after it too.
void count_long_loops_to_dbf(RuleList& list, DeletedMap& deleted, PendingList& pending);
// A rotated loop that counts its rounds in a data register dead after it,
// down to zero or up from 0 to a register bound, closes with subq #1 / bcc
// on a count one lower, which the rule above counts with dbf.
void count_rotated_loops_by_borrow(RuleList& list, DeletedMap& deleted, PendingList& pending,
                                   RegSet live_out);
// A loop tested for zero at the top, counting a data register loaded with a
// constant of at most 0xFFFF down by one, closes with dbf.
void count_loops_to_dbf(RuleList& list, DeletedMap& deleted, RegSet live_out);
extern const StartKinds kCountedLoopStarts;
// A loop closed by bra back to its zero test or by bne after the decrement,
// with pointer steps after it, closes with dbf when the counter's known
// width fits a word.
void count_closed_loops_to_dbf(RuleList& list, DeletedMap& deleted, RegSet live_out);
// Top-tested loops repeat their test at the bottom instead of branching
// back to it; the top copy goes when the first entry is known to pass. A
// loop of a known number of rounds counts them with dbra in a free register.
void rotate_loops(RuleList& list, DeletedMap& deleted, PendingList& pending, std::uint8_t opt_level,
                  bool opt_size, RegSet live_out);
// A store to an A5 frame slot, or to a stack slot of `set`, goes when a
// later store of the same block covers it before anything reads it.
void remove_dead_frame_stores(RuleList& list, DeletedMap& deleted);
void remove_dead_stack_stores(RuleList& list, DeletedMap& deleted, const std::vector<std::int16_t>& set);
// A compare or zero test repeated on the fall-through path of a branch goes.
void remove_repeated_test_after_branch(RuleList& list, DeletedMap& deleted);
extern const StartKinds kRepeatedTestStarts;

// Register copies and reloads (the first phase, steps 14 to 22). A lea of a
// symbol address an address register already holds goes, and lea d(Am),An
// with Am holding a symbol address becomes a lea of the symbol.
void reuse_cached_addresses(RuleList& list, DeletedMap& deleted);
// A copy between address registers that repeats the value its destination
// holds goes; so does one that the next instruction overwrites unread.
void remove_redundant_address_copies(RuleList& list, DeletedMap& deleted);
void remove_dead_address_copy(RuleList& list, DeletedMap& deleted);
// move.l Ah,Am whose uses all take Ah as well, up to where Am dies: the
// uses read Ah and the copy goes. `a5_reserved` keeps A5 out of it.
void propagate_address_copies(RuleList& list, DeletedMap& deleted, bool a5_reserved);
// A long move between registers that already hold one value goes.
void remove_redundant_register_moves(RuleList& list, DeletedMap& deleted);
// move.s M,Dn / ... / move.s Dn,N becomes move.s M,N when Dn is dead after.
void propagate_data_copies(RuleList& list, DeletedMap& deleted);
// and #a,Dn / and #b,Dn becomes and #(a&b),Dn.
void merge_and_masks(RuleList& list, DeletedMap& deleted);
extern const StartKinds kAndMaskStarts;
// move.b M,Dn / and.l #255,Dn (or the word form) becomes moveq #0,Dn /
// move.b M,Dn when nothing reads N after; a long load from d(An) masked so
// loads its low word or byte. Given the registers live at the exit, a long
// load into Dm copied by move.w Dm,Dn and dead after it is folded into
// the copy too.
void zero_extend_by_clear(RuleList& list, DeletedMap& deleted, std::optional<RegSet> live_out);
extern const StartKinds kClearExtensionStarts;
// move.s Ds,Dd / neg.s or not.s Dd / move.s Dd,M becomes the operation on
// Ds and the store of Ds when both registers die soon.
void fold_copy_into_unary(RuleList& list, DeletedMap& deleted);
extern const StartKinds kCopyIntoUnaryStarts;
// move.s Ds,Dd / op.s x,Dd / ... / move.s Dd,Ds becomes op.s x,Ds when Dd is
// dead after and the flags come out right.
void exit_liveness_pass(RuleList& list, DeletedMap& deleted, RegSet live_out);
// lea E,An / move.l An,-(sp) becomes pea E when An is dead after the push
// (with entries between only when nothing there can change E).
void lea_push_to_pea(RuleList& list, DeletedMap& deleted);
extern const StartKinds kPeaStarts;
// lea sym,An / ... / move.l An,M becomes move.l #sym,M when An is dead
// after the store.
void store_symbol_address_directly(RuleList& list, DeletedMap& deleted);
extern const StartKinds kSymbolStoreStarts;
// move.b M,Dn / tst.b Dn (or cmpi.b #k,Dn) / scc Dn tests M directly and
// the load goes; the step before decrements fold into accesses.
void predecrement_prepass(RuleList& list, DeletedMap& deleted);
// lea d(a5),An whose uses through An can all address the slot relative to
// A5: they do and the lea goes. `live` (the registers live at each
// position) lets a candidate end at a label or branch where An is dead.
void fold_frame_address_registers(RuleList& list, DeletedMap& deleted, const LiveOnDemand* live);

// Stores into A5 frame slots that no instruction of the function reads go;
// then, when nothing uses A5 or the stack at fixed offsets, the link and
// unlk go too. `strict` also leaves alone a function taking any frame
// address by lea.
void frame_slot_pass(RuleList& list, DeletedMap& deleted, bool strict);
// A loop counting a data register down by one from a constant of 1 to
// 65536 to zero closes with dbf.
void branch_liveness_pass(RuleList& list, DeletedMap& deleted, RegSet live_out);

// ---- Drivers.

struct PeepholeSettings {
  RegSet live_out = 0;
  std::uint64_t live_out_widths = 0;
  bool multiuse_global_fold = false;
  bool scc_prezero = false;
  std::uint8_t opt_level = 0;
  bool opt_size = false;
  CcAmbient ambient;
  std::optional<FrameSlots> frame_slots;
  StartGates start_gates = StartGates::On;
  // Whether a call of the named function assembles as bsr, because the
  // unit defines it in this function's section; empty, none does.
  std::function<bool(const std::string&)> bsr_callee;
};

// The dump line of one entry ("MIP" and the fields).
std::string dump_line(std::size_t index, const MiInstr& mi);
void run_mi_peephole(std::vector<MiInstr>& list, const PeepholeSettings& settings);
// The driver for a function whose data registers live at its returns are
// `live_mask` (bit i: Di), each taken as long; at level 2, the global
// and Scc switches off, not for size, without frame slots.
void run_with_live_mask(std::vector<MiInstr>& list, RegSet live_mask, const CcAmbient& ambient);
// The canonical forms and the first phase alone, up to its compaction.
void run_first_phase(std::vector<MiInstr>& list, const PeepholeSettings& settings);
// The peephole step of functions whose registers the region allocator
// assigned: `slots` are the A5 displacements of slots reached only through
// A5-relative operands.
void optimize_region_allocated(std::vector<MiInstr>& list, const std::vector<std::int16_t>& slots,
                               StartGates gates = StartGates::On);
// Identical return tails are shared.
void merge_return_tails(std::vector<MiInstr>& list);

}  // namespace cc_core::mi_peephole

namespace cc_core::mi {

// Absolute symbol sources of a few kinds become pc-relative; true when
// anything changed.
bool use_pc_relative_symbols(std::vector<machine::MiInstr>& list);
// The same for the sources whose symbol `reaches` takes.
bool use_pc_relative_symbols(std::vector<machine::MiInstr>& list,
                             const std::function<bool(const std::string&)>& reaches);

// The 68000 cycles (lo, hi) that a branch hint weighs for a loop of n rounds:
// `b` and `c` say whether the hint's first and second label stand right
// after the back branch. None for a flag byte that is not 0, no rounds, or
// a value beyond 64 bits.
std::optional<std::pair<std::uint64_t, std::uint64_t>> hint_decision(std::uint64_t n, bool b, bool c,
                                                                      std::uint8_t flags);

}  // namespace cc_core::mi
