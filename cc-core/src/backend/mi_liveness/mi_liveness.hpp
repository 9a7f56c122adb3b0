// Which physical registers are live at each instruction of a function's final
// machine-instruction list: register masks over the straight list, over the
// list with its branches, labels, calls and raw lines, and the live widths of
// the data registers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/machine/mi_instr.hpp"

namespace cc_core::mi_liveness {

using machine::MiInstr;
using m680x0::RegSet;

// Every data and address register and the condition codes.
inline constexpr RegSet kOpaqueLive = 0x0200FFFFu;

std::vector<RegSet> live_in_masks(std::span<const MiInstr> instrs);

// The edits made to a function's list, as the code making them reports
// them, so that a kept analysis knows what changed without comparing the
// list with its copy. While a `TrackedEdits` scope stands on the journal,
// every change to the list is reported: an entry rewritten where it stands
// (`note_rewritten`), entries removed (`note_removed`, the positions in
// increasing order), entries inserted (`note_inserted`, their positions in
// the list they made, increasing), or anything else (`note_reshaped`). The
// position of the journal (`EditMark`) then tells a kept analysis what
// changed since it last looked; a reshape, the start and the end of a scope
// (what ran outside it reported nothing) leave it to compare. Outside a
// scope reports are ignored. The journal belongs to the run that edits the
// list; the analyses kept of the list read it.
struct EditMark {
  std::uint64_t epoch = 0;  // 0: no tracked state
  std::size_t records = 0;  // records of the epoch before the mark
  const void* list = nullptr;
  std::size_t size = 0;
};
// One reported edit: the entry at `pos` rewritten; with `removed`, the
// entries at those positions (increasing) removed and the rest closed up;
// with `inserted`, new entries at those positions of the longer list, the
// others the earlier entries in their order.
struct EditRecord {
  std::size_t pos = 0;
  const std::vector<std::size_t>* removed = nullptr;
  const std::vector<std::size_t>* inserted = nullptr;
};
class EditJournal {
 public:
  EditJournal();
  ~EditJournal();
  EditJournal(const EditJournal&) = delete;
  EditJournal& operator=(const EditJournal&) = delete;
  void note_rewritten(std::size_t pos);
  void note_removed(std::vector<std::size_t> positions);
  void note_inserted(std::vector<std::size_t> positions);
  void note_reshaped();
  bool tracking() const { return tracking_; }
  // The journal's position for `list`, taken when a kept analysis is made
  // or brought up to date.
  EditMark mark(std::span<const MiInstr> list) const;
  // Whether the records since `mark` account for every change that made
  // `list` from the list marked, and if so, those records in order in `out`.
  bool edits_since(const EditMark& mark, std::span<const MiInstr> list, std::vector<EditRecord>& out) const;
  // For an answer kept about the list marked: the positions of `list` whose
  // entries were rewritten or inserted since `mark`, or nothing when the
  // records do not account for every change and the answer must be redone.
  // The positions stay good until the next call.
  const std::vector<std::size_t>* touched_since(const EditMark& mark, std::span<const MiInstr> list);

 private:
  friend class TrackedEdits;
  void end_epoch();
  // An epoch ends when trust in the reports ends (a reshape, a scope
  // starting or ending); marks of an earlier epoch compare.
  bool tracking_ = false;
  std::uint64_t epoch_ = 1;
  std::vector<EditRecord> records_;
  // The position lists of the epoch's removals and insertions, each where
  // it was made.
  std::vector<std::unique_ptr<std::vector<std::size_t>>> positions_;
  // Room `touched_since` answers in.
  std::vector<EditRecord> since_;
  std::vector<std::size_t> touched_;
};
// Where the entry at `pos` of the list as it stood before `record` stands
// after it, or nothing when the record removed it.
std::optional<std::size_t> position_after(const EditRecord& record, std::size_t pos);
// The positions of the list made by `records` whose entries they rewrote or
// inserted, increasing and each once; entries removed afterwards are not
// among them. Every other entry is one of the list before, moved.
void touched_positions(const std::vector<EditRecord>& records, std::vector<std::size_t>& out);
// The journal's reports trusted while one stands. Scopes nest.
class TrackedEdits {
 public:
  explicit TrackedEdits(EditJournal& journal);
  ~TrackedEdits();
  TrackedEdits(const TrackedEdits&) = delete;
  TrackedEdits& operator=(const TrackedEdits&) = delete;

 private:
  EditJournal& journal_;
  bool outer_;
};

// The register masks and live widths of one list, kept by the run that
// asks about it: a list equal, entry for entry, to the one last analysed
// with the same arguments is answered from that analysis instead of
// repeating it. Rule passes that change nothing leave the list as it was,
// so the passes after them ask again for what is already known. It starts
// empty and lives as long as its owner keeps it. Given the journal the
// list's edits are reported to, a kept analysis begun inside a
// `TrackedEdits` scope keeps no copy of the list: it follows the reported
// edits and starts afresh where they fall short; without one it compares.
class KeptAnalyses {
 public:
  explicit KeptAnalyses(const EditJournal* journal = nullptr);
  ~KeptAnalyses();
  KeptAnalyses(const KeptAnalyses&) = delete;
  KeptAnalyses& operator=(const KeptAnalyses&) = delete;
  struct Slots;
  Slots& slots() { return *slots_; }

 private:
  std::unique_ptr<Slots> slots_;
};

// The masks of a list; with `kept`, answered from and kept in it.
std::vector<RegSet> instr_liveness(std::span<const MiInstr> instrs, bool parse_movem, RegSet exit_live,
                                   bool exact_call_args, KeptAnalyses* kept = nullptr);
// Byte k of a lane word is Dk: 0 dead, 1 low byte, 2 low word, 3 long.
using Lanes = std::uint64_t;
std::pair<std::vector<Lanes>, std::vector<Lanes>> live_width_masks(std::span<const MiInstr> instrs,
                                                                   Lanes exit_widths,
                                                                   KeptAnalyses* kept = nullptr);

// With checks on (for every thread; off by default), an analysis answered
// from the journal is also compared entry by entry with the list; a
// difference (a change nobody reported) is counted and the answer worked out
// by the comparison instead. The tests run the passes with checks on.
void set_edit_checks(bool on);
std::size_t edit_check_failures();
// The count, set back to zero.
std::size_t take_edit_check_failures();
void count_edit_check_failure();
bool edit_checks();

// The registers each entry of a list writes and reads by its kind and
// operands, a call's argument and clobber records applied (a raw line as
// its kind alone). Given kept analyses that have looked at a list, these
// are copied from their own, brought up to date with `list`; otherwise they
// are worked out here. The table answers for the list as it stands when it
// is made. With the edit checks on, kept entries are also compared with
// fresh ones; a difference is counted and answered fresh.
struct KindEffects {
  RegSet written = 0;
  RegSet read = 0;
};
KindEffects kind_effects(const MiInstr& in);
class EntryEffects {
 public:
  explicit EntryEffects(std::span<const MiInstr> list, KeptAnalyses* kept = nullptr);
  KindEffects operator[](std::size_t i) const { return table_[i]; }
  std::size_t size() const { return table_.size(); }
  // Whether the table was copied from the kept analysis.
  bool kept() const { return kept_; }

 private:
  std::vector<KindEffects> table_;
  bool kept_ = false;
};

inline std::vector<RegSet> liveness_plain(std::span<const MiInstr> instrs, KeptAnalyses* kept = nullptr) {
  return instr_liveness(instrs, false, 0, false, kept);
}
inline std::vector<RegSet> liveness_with_movem(std::span<const MiInstr> instrs, KeptAnalyses* kept = nullptr) {
  return instr_liveness(instrs, true, 0, false, kept);
}
inline std::vector<RegSet> liveness_at_exit(std::span<const MiInstr> instrs, RegSet exit_live,
                                            KeptAnalyses* kept = nullptr) {
  return instr_liveness(instrs, true, exit_live, false, kept);
}
inline std::vector<RegSet> liveness_exact_calls(std::span<const MiInstr> instrs, RegSet exit_live,
                                                KeptAnalyses* kept = nullptr) {
  return instr_liveness(instrs, true, exit_live, true, kept);
}
inline std::pair<std::vector<Lanes>, std::vector<Lanes>> width_masks_plain(std::span<const MiInstr> instrs,
                                                                           KeptAnalyses* kept = nullptr) {
  return live_width_masks(instrs, 0, kept);
}
inline std::pair<std::vector<Lanes>, std::vector<Lanes>> width_masks_at_exit(std::span<const MiInstr> instrs,
                                                                             Lanes exit_widths,
                                                                             KeptAnalyses* kept = nullptr) {
  return live_width_masks(instrs, exit_widths, kept);
}

// Raw-line recognisers.
// FpuCondJump is conditional on the FPU's condition codes, so it reads no CCR.
enum class RawBranch : std::uint8_t { None, Jump, CondJump, FpuCondJump };
RawBranch raw_branch_kind(std::string_view text, std::string_view* target);
bool is_conditional_branch_mnemonic(std::string_view word);
bool is_fpu_branch_mnemonic(std::string_view word);
// Defs and uses of a raw "lea" or register-save line, or none.
std::optional<std::pair<RegSet, RegSet>> raw_lea_effects(std::string_view text);
std::optional<std::pair<RegSet, RegSet>> raw_movem_effects(std::string_view text);
RegSet parse_register_list(std::string_view text);

}  // namespace cc_core::mi_liveness
