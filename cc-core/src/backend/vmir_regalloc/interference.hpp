// The interference graph of a function under allocation, kept as a sum of
// per-block contributions with counts, and the commit of a rewrite that
// brings the liveness and the graph up to date.
//
// Every pair (defined register, register live after the definition) of a
// block is one entry of that block's contribution; the graph counts how
// many entries give rise to each edge and to each forbidden physical
// register, and how many blocks name each virtual register. A rewrite of a
// few blocks takes back those blocks' old contributions and adds their new
// ones, so the graph stays exact without being rebuilt, and the liveness is
// re-solved only over the blocks whose summary changed and the blocks that
// reach them. A block the rewrite changed in a few places, or whose live-out
// set only lost registers, has its contribution patched instead of made
// again: only the registers the changed instructions name, and those that
// left or entered its live-out set, can have moved in its live sets.
#pragma once

#include <boost/unordered/unordered_flat_map.hpp>

#include <functional>
#include <span>
#include <utility>

#include "backend/vmir_regalloc/operands.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"

namespace cc_core::vmir_regalloc {

// Kept sorted, so that two contributions are compared by one merge walk.
// An edge (defined, live) packs both registers in 32 bits each (index above
// two bits of class); a node is a register's 64-bit key (`VReg::key`).
struct BlockInterference {
  std::vector<std::uint64_t> edges;  // sorted, duplicates kept
  std::vector<std::uint64_t> nodes;  // sorted, each once
};

struct PairHash {
  std::size_t operator()(const std::pair<VReg, VReg>& p) const {
    return hash_value(p.first) * 31 + hash_value(p.second);
  }
};
// A virtual register and a physical register it must avoid.
struct ForbiddenKey {
  VReg vreg;
  PhysReg phys;
  bool operator==(const ForbiddenKey& o) const { return vreg == o.vreg && phys == o.phys; }
};
struct ForbiddenKeyHash {
  std::size_t operator()(const ForbiddenKey& k) const {
    return hash_value(k.vreg) * 31 + (std::size_t{k.phys.bank} << 8 | k.phys.num);
  }
};

// Tables by register code (a register's index above two bits of class, as
// the contributions' pairs hold it) in which the graph's builders and
// commits number and mark registers. They are kept with the graph so that
// their room serves every round's commit; each says what it holds between
// calls.
//
// A numbering of some registers from 0, in the order they are first asked
// for. Between calls it numbers none: whoever fills it empties it before
// handing it on.
struct RegisterNumbers {
  static constexpr std::uint32_t kNone = UINT32_MAX;
  std::vector<std::uint32_t> by_code;  // a register's number, or kNone
  std::vector<VReg> regs;              // the registers numbered, by number
  // r's number, numbering it first when it has none.
  std::uint32_t id(const VReg& r);
  std::uint32_t find(const VReg& r) const;
  void clear();
};
// Marks of the registers already listed in the contribution being made, so
// that each goes to its node list once: a mark per code and the number of
// the contribution. Between calls every mark is older than `epoch`, so
// `begin` starts a contribution that has marked nothing.
struct RegisterMarks {
  std::vector<std::uint32_t> mark;
  std::uint32_t epoch = 0;
  void begin();
  // Whether r was not yet marked in this contribution; marks it.
  bool first(const VReg& r);
  bool marked(std::uint32_t code) const { return code < mark.size() && mark[code] == epoch; }
};
struct RegisterTables {
  // The registers whose references a commit's changed blocks gained or
  // lost, and the numbering of the region whose liveness it solves again.
  RegisterNumbers moved, region;
  RegisterMarks marks;
  // A code's place in a list of registers being looked up in live sets, or
  // kNoPlace: every code is kNoPlace between calls.
  static constexpr std::uint32_t kNoPlace = UINT32_MAX;
  std::vector<std::uint32_t> places;
};

// The records of a one-block function's instructions after the stretch
// being committed, held apart, the last first, while its stretches are
// committed the last first: the live sets and contributions then end with
// the stretch, so that each stretch's records are replaced at the lists' end
// and nothing after it moves. They are put back once, after the last; the
// lists keep their room between commits.
struct HeldRecords {
  std::vector<vmir::LiveSet> before, after;
  std::vector<BlockInterference> blocks;

  std::size_t size() const { return blocks.size(); }
  // The set live before the first instruction held, if any is.
  const vmir::LiveSet* next_before() const { return before.empty() ? nullptr : &before.back(); }
  // Holds the records from instruction `at` on.
  void hold_from(std::size_t at, vmir::InstrLiveSets& sets, std::vector<BlockInterference>& list);
  void put_back(vmir::InstrLiveSets& sets, std::vector<BlockInterference>& list);
};

struct InterferenceGraph {
  // One contribution per block; for a function of one block without
  // successors, one per instruction instead, so that a rewrite redoes only
  // the instructions whose code or live-after set changed.
  std::vector<BlockInterference> blocks;
  bool per_instruction = false;
  VRegSet full_width;  // the full-width set the contributions were made with
  // The same with the physical registers of those operands, as colouring
  // reads copies between a virtual and a physical register.
  VRegSet full_width_keys;
  // Per instruction: how many instructions make each of those keys
  // full-width, so that a commit redoes the sets from the instructions it
  // changed.
  VRegMap<std::uint32_t> full_width_counts;
  // How many instructions move between two plain registers below long
  // size: when none does, no change of the full-width sets can turn an
  // instruction between copy and not.
  std::size_t narrow_moves = 0;
  VRegMap<VRegSet> adjacency;
  VRegMap<RegSet> forbidden;
  VRegSet nodes;
  VRegMap<std::uint64_t> block_counts;
  boost::unordered_flat_map<std::pair<VReg, VReg>, std::uint64_t, PairHash> edge_counts;
  boost::unordered_flat_map<ForbiddenKey, std::uint64_t, ForbiddenKeyHash> forbidden_counts;
  // The adjacency as arrays for colouring; every change of a node's set
  // drops its entry.
  NeighbourArrays neighbour_arrays;
  // The nodes whose set or mask changed, or that came or went, since the holder
  // last emptied the list (a node may stand in it more than once), and a
  // number no other graph made in this process has, so that a holder of
  // records kept from the list knows the graph they follow.
  std::vector<VReg> touched;
  std::uint64_t serial = 0;
  // The room the graph's own upkeep numbers and marks registers in.
  RegisterTables tables;
  // The room a stretch-wise commit holds records in (empty between commits).
  HeldRecords held;
};

// Calls pair(d, l) for each register d of `defs` (the instruction's
// definitions) and each register l of its bank in `after` (any range of the
// registers live after it), except a copy's destination and source and two
// physical registers.
template <class Pair, class After>
void for_each_defined_interference(const VmInstr& in, std::span<const VReg> defs,
                                   const After& after, const VRegSet& full_width, Pair pair) {
  std::optional<VReg> copy_dst, copy_src;
  if (is_register_copy(in, full_width)) {
    auto s = plain_reg(in.src), d = plain_reg(in.dst);
    if (is_virtual(*s) && is_virtual(*d)) {
      copy_src = s;
      copy_dst = d;
    }
  }
  for (const VReg& d : defs)
    for (const VReg& l : after) {
      if (d == l || key_bank(d) != key_bank(l)) continue;
      if (copy_dst && d == *copy_dst && l == *copy_src) continue;
      if (!is_virtual(d) && !is_virtual(l)) continue;
      pair(d, l);
    }
}

// The same for the definitions of the instruction as `vmir::instr_uses_defs`
// gives them; its definitions and uses go to `use` first.
template <class Pair, class Use, class After>
void for_each_interference(const VmInstr& in, const After& after, const VRegSet& full_width,
                           Pair pair, Use use) {
  // The lists are kept per thread: the graph builders call this for every
  // instruction, and neither callback asks for them again.
  thread_local vmir::UsesDefs lists;
  vmir::instr_uses_defs_into(in, lists);
  for (const auto* list : {&lists.defs, &lists.uses})
    for (const VReg& k : *list) use(k);
  for_each_defined_interference(in, lists.defs, after, full_width, pair);
}

// Puts keys in increasing order (a contribution's lists).
void sort_keys(std::vector<std::uint64_t>& keys);

BlockInterference block_interference(const VmBlock& block, const vmir::InstrLiveSets& sets,
                                     const VRegSet& full_width, RegisterTables& tables);
void add_block_interference(InterferenceGraph& graph, const BlockInterference& contribution);
InterferenceGraph build_interference(const VmFunction& fn, const std::vector<vmir::InstrLiveSets>& sets);
// The graph of a function of one block without successors, kept per
// instruction.
InterferenceGraph build_instruction_interference(const VmFunction& fn, const vmir::InstrLiveSets& sets);
// current is the function that flow and graph describe; afterwards it holds
// the rewritten function and both describe that. An absent graph stays
// absent. The answer lists the blocks whose contribution was redone.
std::vector<std::size_t> commit_rewrite(VmFunction& current, VmFunction&& rewritten, vmir::FlowInfo& flow,
                    InterferenceGraph* graph);
// The same for a rewrite made in place: current already holds the rewritten
// function, and old_blocks the instructions each changed block had before
// (an empty entry, or none, for a block the rewrite left alone; the blocks
// and their successors are the same). `block_ends`, when given, gets per
// block the common ends of its old and new instructions. `known`, when
// given, tells per changed block how many instructions at its start and at
// its end the rewrite left as they were (an empty entry when it does not
// tell), so that only the code between is compared. `remade`, when given,
// gets the blocks whose live records were made again: a block whose
// contribution alone was redone (its moves turned copies or not) is not
// among them.
std::vector<std::size_t> commit_rewrite_in_place(
    VmFunction& current, const std::vector<std::optional<std::vector<VmInstr>>>& old_blocks, vmir::FlowInfo& flow,
    InterferenceGraph* graph, std::vector<vmir::CommonEnds>* block_ends = nullptr,
    const std::vector<std::optional<vmir::KnownEnds>>* known = nullptr, std::vector<std::size_t>* remade = nullptr);
// The same for a rewrite in place of a one-block function without
// successors whose graph is kept per instruction, known to have replaced
// the instructions from `first` (`old_instrs` as they were) and nothing
// else: only that stretch, and the live records before it that change, are
// looked at.
// `remade_from`, when given, receives the first instruction whose live
// records were made again: from there to the end of the new stretch they
// are new, the others are as they were.
std::vector<std::size_t> commit_rewrite_range(VmFunction& current, std::size_t first,
                                              const std::vector<VmInstr>& old_instrs, vmir::FlowInfo& flow,
                                              InterferenceGraph& graph, std::size_t* remade_from = nullptr);

// The same for a rewrite in place of such a function that changed its code
// in any number of places: `old_instrs` is the block as it was (afterwards it
// holds a spent list whose room the caller may use again). The changed
// stretches (those the pairing of equal old and new instructions leaves,
// joined where they lie a few instructions apart) are put in and committed
// one at a time, the last first, so the code between them keeps its records
// and its pairs; two stretches between which `moved` (the register the
// rewrite took out) was live are one. `stretch_done` is told of each: where it starts, how many
// old instructions it replaced, how many new ones it holds and the first
// instruction whose records were made again. `known`, when given, tells how
// many instructions at the block's start and end the rewrite left as they
// were, so that only the code between is compared. `replaced`, when not
// empty, tells every old instruction the rewrite replaced, in order, with
// where its new code ends counted in new instructions put in for replaced
// ones (so the others moved unchanged, each by the number of new
// instructions less replaced ones before it): an old instruction found at
// its moved place is paired with it without being compared. Returns how
// many instructions at the start of the spent list hold the block's new
// code, so that a caller copying the block into that room again need not
// copy those.
using StretchCommitted = std::function<void(std::size_t first, std::size_t old_count, std::size_t new_count,
                                            std::size_t remade_from)>;
using ReplacedInstrs = std::span<const std::pair<std::size_t, std::size_t>>;
std::size_t commit_rewrite_stretches(VmFunction& current, std::vector<VmInstr>& old_instrs, const VReg& moved,
                                     vmir::FlowInfo& flow, InterferenceGraph& graph,
                                     const StretchCommitted& stretch_done,
                                     const std::optional<vmir::KnownEnds>& known = std::nullopt,
                                     ReplacedInstrs replaced = {});

// Whether the liveness and graph carried from round to round are those a
// fresh analysis of `fn` gives: every block's live-in and live-out sets and
// (from two blocks on) its summary, every instruction's live sets, and the
// graph's nodes, full-width set, neighbour sets and forbidden masks against
// a graph built afresh the same way (per instruction or per block). The
// spilling driver asks it after every round when the edit checks are on.
bool carried_records_match(const VmFunction& fn, const vmir::FlowInfo& flow, const InterferenceGraph* graph);

}  // namespace cc_core::vmir_regalloc
