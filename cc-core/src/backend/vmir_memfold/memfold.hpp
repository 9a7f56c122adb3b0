// The memory-folding steps that rewrite a function's machine IR between
// selection and register allocation, the pipeline that runs them in their
// order and under their gates, and the analyses the steps share.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "backend/machine/mi_instr.hpp"
#include "backend/mi_liveness/kept_table.hpp"
#include "backend/vmir/vmir.hpp"
#include "backend/vmir/vmir_usedefs.hpp"

namespace cc_core::vmir_memfold {

using vmir::RegClass;
using vmir::VmBlock;
using vmir::VmFunction;
using vmir::VmInstr;
using vmir::VmOperand;
using vmir::VReg;
using vmir::VRegSet;

// Functions of more IR instructions than this skip the costlier steps.
inline constexpr std::size_t kLargeFunction = 4000;

// The inputs of the pipeline besides the function.
struct FoldOptions {
  unsigned level = 0;                // optimisation level
  std::size_t ir_instruction_count = 0;
  bool wide_indexed = false;         // 68020 or later: 32-bit indexed displacements
  std::function<std::string(const std::string&)> symbol_name;  // assembly spelling of a symbol
};

// Runs the folding steps over one function in their order.
void run_pipeline(VmFunction& fn, const FoldOptions& options);

// --- the steps -------------------------------------------------------------
// Each step answers whether it changed fn. Those that read reference
// counts are given `memo`, the memo of fn's counts: a step reads them as fn
// stands when it first asks and goes on reading the same counts through its
// own edits, so its answer is what tells the caller they went stale; the
// caller notes it on the memo before the next step asks. A step of several
// phases notes each phase's answer itself, and each phase reads the counts
// as the phase before left fn.
class RefCountMemo;

bool hoist_lea_constants(VmFunction& fn, RefCountMemo& memo);
bool fold_lea_chains(VmFunction& fn, const std::function<std::string(const std::string&)>& decorate);
bool fold_lea_into_uses(VmFunction& fn, bool wide, RefCountMemo& memo);
std::optional<VmOperand> substitute_address(const VmOperand& use, std::uint32_t va, const VmOperand& src,
                                            bool wide);
bool place_argument_loads(VmFunction& fn, RefCountMemo& memo);
// No call, clobber or raw line, and at most two address registers named.
bool is_light_block(const std::vector<VmInstr>& instrs);
// Four phases, each noting its answer on `memo`.
bool fold_loads_into_operands(VmFunction& fn, RefCountMemo& memo);
// Two phases: the register copies through memory, its answer noted on
// `memo`, then the block copies.
bool fold_memory_copies(VmFunction& fn, RefCountMemo& memo);
// Whether another long load than the one at `excluded` reads through base.
bool find_load_through_base(const std::vector<VmInstr>& instrs, const std::vector<char>& removed,
                            std::size_t excluded, const VReg& base);
bool fold_tests(VmFunction& fn, RefCountMemo& memo);
bool fold_compares(VmFunction& fn, RefCountMemo& memo);
bool fold_move_chains(VmFunction& fn, RefCountMemo& memo);
bool share_zero_extended_pushes(VmFunction& fn, RefCountMemo& memo);
bool fold_copy_op_copy(VmFunction& fn);
bool park_arguments_across_calls(VmFunction& fn);
// False for an instruction that moves or names the stack pointer.
bool leaves_stack_pointer_alone(const VmInstr& instr);
// Whether the operand steps r: (r)+, -(r), or a pair holding r.
bool operand_steps_register(const VReg& r, const VmOperand& op);
// Per block: whether it sets the condition codes before anything reads them.
std::vector<char> flags_dead_on_entry(const VmFunction& fn);
void rename_vreg_in_instr(VmInstr& instr, const VReg& from, const VReg& to);
// A raw line's first word, cut at its first '.', lowered.
std::optional<std::string> raw_mnemonic(const VmInstr& instr);
// The branch that tests the same relation once the compare's operands trade
// places, or none.
std::optional<std::string> swapped_branch(std::string_view mnemonic);
bool is_raw_bra(const VmInstr& instr);
bool share_repeated_constants(VmFunction& fn);
bool prune_dead_instructions(VmFunction& fn);
bool fold_scc_and_add(VmFunction& fn);

// --- folds the register allocator asks for ---------------------------------
// A value loaded once and read only later in its block, with each use able
// to read the memory instead: the uses (instruction indices in the block, in
// order), the loaded operand, and where the load is.
struct FoldSite {
  std::vector<std::size_t> uses;
  VmOperand source;
  std::size_t block = 0;
  std::size_t def_index = 0;
};

std::optional<FoldSite> collect_foldable_uses(const VmFunction& fn, std::uint32_t index, RegClass cls);
// The same answer for every register of a class, in one walk.
vmir::VRegMap<FoldSite> collect_all_foldable_uses(const VmFunction& fn, RegClass cls);
// The position of the first register of `regs`, all of class cls, whose
// load folds, asking each in turn after one walk of the function.
std::optional<std::size_t> first_foldable(const VmFunction& fn, RegClass cls, std::span<const VReg> regs);
// The same with the site of that register's fold.
std::optional<std::pair<std::size_t, FoldSite>> first_fold_site(const VmFunction& fn, RegClass cls,
                                                                std::span<const VReg> regs);
// Each instruction's definitions and uses in one block, as
// `vmir::instr_uses_defs_into` gives them, in one array: instruction i's
// definitions run from the end of the previous instruction's uses to
// ends[2i], its uses on to ends[2i + 1].
struct InstrRegisterLists {
  std::vector<VReg> regs;
  std::vector<std::uint32_t> ends;
  std::span<const VReg> defs(std::size_t i) const { return range(i == 0 ? 0 : ends[2 * i - 1], ends[2 * i]); }
  std::span<const VReg> uses(std::size_t i) const { return range(ends[2 * i], ends[2 * i + 1]); }
  // Appends the next instruction's lists.
  void add(const vmir::UsesDefs& ud) {
    regs.insert(regs.end(), ud.defs.begin(), ud.defs.end());
    ends.push_back(static_cast<std::uint32_t>(regs.size()));
    regs.insert(regs.end(), ud.uses.begin(), ud.uses.end());
    ends.push_back(static_cast<std::uint32_t>(regs.size()));
  }

 private:
  std::span<const VReg> range(std::uint32_t from, std::uint32_t to) const {
    return std::span<const VReg>(regs).subspan(from, to - from);
  }
};
// The lists of every instruction of one block.
InstrRegisterLists block_register_lists(const VmBlock& block);
// The same search reading each block's lists from a caller that keeps them.
std::optional<std::pair<std::size_t, FoldSite>> first_fold_site(
    const VmFunction& fn, RegClass cls, std::span<const VReg> regs,
    const std::function<const InstrRegisterLists&(std::size_t)>& lists_of);
// Where each virtual register is defined and used, kept by a caller across
// rewrites of its function. Each block's instructions carry numbers that
// stay theirs while the instructions around them change, so replacing a
// stretch touches only the records of the registers the stretch names and
// the numbering of the instructions after it.
class RegisterRefIndex {
 public:
  // One instruction naming a register: its block, its number, and whether
  // it defines and whether it uses the register.
  struct Ref {
    std::uint32_t block = 0;
    std::uint32_t id = 0;
    bool def = false;
    bool use = false;
  };
  bool ready() const { return ready_; }
  void clear();
  // Made again from each block's lists.
  void build(std::size_t blocks, const std::function<const InstrRegisterLists&(std::size_t)>& lists_of);
  // Block b's `old_count` instructions from `first` were replaced by the
  // block's instructions from `first` as `after` now lists them;
  // `old_named` holds the registers the old instructions named.
  void replace(std::size_t b, std::size_t first, std::size_t old_count, std::span<const VReg> old_named,
               const InstrRegisterLists& after);
  // The instructions naming r, in block and instruction order.
  std::span<const Ref> refs(const VReg& r) const;
  std::size_t position(const Ref& ref) const {
    const Block& blk = blocks_[ref.block];
    if (blk.pos_of_id[ref.id] >= blk.settled) settle(blk);
    return blk.pos_of_id[ref.id];
  }

 private:
  // A replacement renumbers the instructions after it only when a position
  // there is next asked for. Numbers held below `settled` are exact; an
  // instruction at `settled` or later holds a number not below it.
  struct Block {
    std::vector<std::uint32_t> id_at;              // by position
    mutable std::vector<std::uint32_t> pos_of_id;  // by number; kDead once replaced
    mutable std::uint32_t settled = 0;
  };
  static void settle(const Block& blk);
  static constexpr std::uint32_t kDead = UINT32_MAX;
  std::vector<Ref>* list_of(const VReg& r, bool make);
  void enter(std::size_t b, std::size_t pos, const InstrRegisterLists& lists);
  bool ready_ = false;
  std::vector<Block> blocks_;
  std::vector<std::vector<Ref>> by_reg_[3];
};
// The same search reading each register's references from the index, the
// spans between from the block's lists.
std::optional<std::pair<std::size_t, FoldSite>> first_fold_site(
    const VmFunction& fn, RegClass cls, std::span<const VReg> regs, const RegisterRefIndex& index,
    const std::function<const InstrRegisterLists&(std::size_t)>& lists_of);
VmFunction substitute_operand_at_uses(const VmFunction& fn, const FoldSite& site);
// The same made on the function itself: only the site's block changes, from
// the load to the last use.
void substitute_operand_at_uses_in_place(VmFunction& fn, const FoldSite& site);
std::optional<VReg> alu_register_source(const VmInstr& instr);
// A volatile load whose value nobody reads becomes a test of the same
// memory when the test is neither longer nor slower on the timing model
// (only the 68000's, model 0, is measured); true when the function changed.
bool fold_move_if_cheaper(VmFunction& fn, std::uint32_t index, RegClass cls, std::uint8_t timing_model);
// The size model's length of an instruction; the model is the same for
// every timing model.
std::optional<std::uint32_t> encoded_length(std::uint8_t timing_model, const machine::MiInstr& mi);
std::optional<VReg> pushed_register(const VmInstr& instr);

// --- block searches ---------------------------------------------------------
// The nearest instruction before p, removed ones passed over, whose
// destination is the register operand r.
std::optional<std::size_t> find_def_before(const std::vector<VmInstr>& instrs, std::size_t p, const VReg& r,
                                           const std::vector<char>& removed);
// The first position in [from, to), not removed, holding a Move of the
// reference instruction's size from the register operand r to m.
std::optional<std::size_t> find_matching_store(std::size_t from, std::size_t to, const std::vector<VmInstr>& instrs,
                                               const std::vector<char>& removed, std::size_t reference,
                                               const VReg& r, const VmOperand& m);

// --- shared analyses -------------------------------------------------------
// lea symbol+offset,vX with the offset absent or an immediate.
struct SymbolLea {
  VReg reg;
  std::string name;
  std::int32_t offset = 0;
};
std::optional<SymbolLea> match_symbol_lea(const VmInstr& instr);
// How many registers of a class the function holds for its whole length.
std::size_t reserved_of_class(const VmFunction& fn, RegClass cls);

struct RefCount {
  std::uint32_t defs = 0;
  std::uint32_t uses = 0;
  bool operator==(const RefCount&) const = default;
};

// The definitions and uses of every virtual register a function names,
// looked up by register number: each register's entry sits in one array
// in the order the count first met it, found through a table by number;
// a number past the table's reach, or one another class took first, goes
// through a side map. find answers end() (a null entry) for a register the
// function does not name.
class RefCounts {
 public:
  using Entry = std::pair<VReg, RefCount>;
  const Entry* find(const VReg& k) const {
    if (k.index < slot_.size()) {
      const std::uint32_t s = slot_[k.index];
      if (s == 0) return nullptr;
      if (entries_[s - 1].first == k) return &entries_[s - 1];
    }
    return find_far(k);
  }
  static constexpr const Entry* end() { return nullptr; }
  bool empty() const { return entries_.empty(); }
  // Counts made by the same walk agree entry by entry, in the same order.
  bool operator==(const RefCounts& o) const { return entries_ == o.entries_; }
  // The entry of k, made when the count first meets it.
  RefCount& count_of(const VReg& k) {
    if (k.index < slot_.size()) {
      const std::uint32_t s = slot_[k.index];
      if (s != 0 && entries_[s - 1].first == k) return entries_[s - 1].second;
    }
    return enter(k);
  }

 private:
  static constexpr std::uint32_t kDense = 1u << 20;
  const Entry* find_far(const VReg& k) const;
  RefCount& enter(const VReg& k);
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slot_;  // by number: 1 + the entry's position, 0 for none
  vmir::VRegMap<std::uint32_t> far_;  // the same for the others
};

std::optional<std::uint32_t> max_vreg_index(const std::vector<VmBlock>& blocks);
RefCounts vreg_ref_counts(const std::vector<VmBlock>& blocks);

// The counts of one function kept from one step to the next while no step
// reports a change: the pipeline owns one for the function it works on,
// hands it to the steps that read counts and notes every step's answer on
// it. A change must be noted before the counts are next asked for; with
// the edit checks on, kept counts are compared with fresh ones, and a
// difference is counted as a failed check and answered with the fresh
// counts.
class RefCountMemo {
 public:
  explicit RefCountMemo(const VmFunction& fn) : fn_(fn) {}
  RefCountMemo(const RefCountMemo&) = delete;
  RefCountMemo& operator=(const RefCountMemo&) = delete;

  // The function's counts: the kept ones, else counted now and kept. The
  // answer stands until the next noted change.
  const RefCounts& counts();
  // Forgets the kept counts when `changed`; answers `changed`.
  bool note_change(bool changed);

 private:
  const VmFunction& fn_;
  mi_liveness::KeptTable<RefCounts> kept_;
};
// `known_defs`, when it has one entry per instruction, holds each
// instruction's definitions, so a caller that has them saves the work.
bool span_is_clear(const std::vector<VmInstr>& instrs, std::size_t from, std::size_t to,
                   std::span<const VReg> watched, bool check_uses,
                   std::span<const std::vector<VReg>> known_defs = {});
// The same with the uses unchecked, reading each instruction's definitions
// from the block's lists.
bool span_is_clear(const std::vector<VmInstr>& instrs, std::size_t from, std::size_t to,
                   std::span<const VReg> watched, const InstrRegisterLists& lists);
bool span_keeps_registers(const std::vector<VmInstr>& instrs, std::size_t from, std::size_t to,
                          std::span<const VReg> watched);
bool is_plain_load(const VmInstr& instr);
// A condition, or the extended arithmetic that reads the flags.
bool reads_condition_codes(const VmInstr& instr);
bool is_auto_modifying(const VmOperand& op);  // (An)+ or -(An)
std::vector<VReg> operand_registers(const VmOperand& op);
bool is_memory_destination(const std::optional<VmOperand>& op);
// Whether r, defined once, is read only where a run of `expected` accesses
// (from limit to end in the block) reads it.
bool uses_confined(const std::vector<VmInstr>& instrs, std::size_t limit, std::size_t end, std::size_t expected,
                   const VReg& r, const RefCounts& counts);
// Whether a run's base (its first and last access at first and last) is
// dead after the run: confined to the run, and in a block on a loop also
// set in the block before the run, since the next round reads it again.
bool base_confined(const std::vector<VmInstr>& instrs, std::size_t first, std::size_t last, std::size_t members,
                   const VReg& base, const RefCounts& counts, bool on_loop);
// A call, jump, return or raw line: no run extends past it.
bool is_run_barrier(const VmInstr& instr);
std::vector<char> loop_blocks(const VmFunction& fn);
bool block_reaches_itself(const VmFunction& fn, std::size_t block);
// block_reaches_itself for every block at once: the blocks of a cycle (a
// strongly connected component of two or more blocks, or a self-loop).
std::vector<char> blocks_on_cycles(const VmFunction& fn);
std::size_t entry_insert_point(const std::vector<VmInstr>& entry, bool limited, std::size_t limit);
std::size_t count_call_crossing_vregs(const std::vector<VmBlock>& blocks, RegClass cls);
void dfs_postorder(const VmFunction& fn, std::size_t start, std::vector<char>& visited,
                   std::vector<std::size_t>& out);
void keep_marked_instructions(std::vector<VmInstr>& instrs, const std::vector<char>& keep);
void drop_marked_instructions(std::vector<VmInstr>& instrs, const std::vector<char>& drop);

// --- store marks, filters and orders ----------------------------------------
// One mark per instruction of a block: a store through a register of
// `wild` (memory through it, with or without a displacement) or to a
// symbol. Every register an instruction defines joins the set after its
// mark; a plain lea of a symbol address takes its register out again.
std::vector<char> mark_wild_pointer_stores(const std::vector<VmInstr>& instrs, VRegSet& wild);
// One mark per instruction of a block: a store below the frame pointer,
// at a negative displacement from a5 or through a register that
// `frame_offsets` knows to hold a5 plus an offset, the sum negative.
// Every register an instruction defines leaves the map after its mark; a
// plain lea of a negative a5 slot into a virtual register enters it.
std::vector<char> mark_local_slot_stores(const std::vector<VmInstr>& instrs,
                                         vmir::VRegMap<std::int32_t>& frame_offsets);
// Removes the leas of a symbol address (no source, or an immediate offset)
// into a virtual register of `dead`.
void remove_dead_symbol_leas(std::vector<VmInstr>& instrs, const VRegSet& dead);
struct RegisterClassCounts {
  std::size_t data = 0, addr = 0, fp = 0;
  bool operator==(const RegisterClassCounts&) const = default;
};
// The registers of both sets and not excluded, by class; a machine
// register counts by its bank, and a5, a6 and a7 never count.
RegisterClassCounts count_registers_by_class(const VRegSet& a, const VRegSet& b, std::span<const VReg> excluded);
// A load a step has found: the loaded operand, its instruction, and a flag
// of the step's own.
struct LoadDescriptor {
  VmOperand operand;
  std::size_t position = 0;
  bool flag = false;
};
// The same with the instruction's volatile flag, the one merges combine.
struct LoadRecord {
  VmOperand operand;
  bool volatile_access = false;
  bool flag = false;
  bool operator==(const LoadRecord&) const = default;
};
std::vector<LoadRecord> load_descriptor_records(std::span<const LoadDescriptor> descriptors,
                                                const std::vector<VmInstr>& instrs);
// A return path as two lists of word pairs; paths are ordered by the
// second word of the second list's first pair.
struct ReturnPathRecord {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> first;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> second;
  bool operator==(const ReturnPathRecord&) const = default;
};
// Stable, ascending by that key; a record without a second list stops the
// compiler.
void sort_return_path_records(std::vector<ReturnPathRecord>& records);

}  // namespace cc_core::vmir_memfold
