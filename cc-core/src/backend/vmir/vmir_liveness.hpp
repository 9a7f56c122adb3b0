// Register liveness over the machine IR, register pressure and the frame's
// extent below A5.
//
// Per-instruction live sets are shared, immutable sets: consecutive program
// points with the same contents hold the same set object, so a block whose
// instructions change nothing costs one set, and an incremental update after
// a rewrite reuses the unchanged prefix and suffix of a block.
//
// A set the full walk makes stands as its members' dense numbers until
// someone looks at it as a hash set: only then is it built, the way the walk
// would have built it (a copy of the set below it with the instruction's
// definitions erased and its uses inserted), so it holds its registers in
// the same order. A reader that needs only the members takes the numbers.
#pragma once

#include "backend/vmir/vmir.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace cc_core::vmir {

class LiveSetStore;

// The members of a live set as numbers, and the registers those numbers
// stand for (`regs[n]` is number n's register). As a range it gives the
// member registers, in the order of the numbers' list (no set's order).
struct LiveMembers {
  std::span<const std::uint32_t> numbers;
  std::span<const VReg> regs;
  // The numbering the numbers are in: two sets' numbers compare as they
  // stand when their numberings are one (its register list may have moved
  // since, so `regs` is no test of that).
  const void* numbering = nullptr;

  class iterator {
   public:
    using value_type = VReg;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const std::uint32_t* at, const VReg* regs) : at_(at), regs_(regs) {}
    const VReg& operator*() const { return regs_[*at_]; }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++at_;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

   private:
    const std::uint32_t* at_ = nullptr;
    const VReg* regs_ = nullptr;
  };
  iterator begin() const { return {numbers.data(), regs.data()}; }
  iterator end() const { return {numbers.data() + numbers.size(), regs.data()}; }
  std::size_t size() const { return numbers.size(); }
  bool empty() const { return numbers.empty(); }
};

// A handle on one live set of a store. Two handles are equal when they name
// the same set object.
class LiveSet {
 public:
  LiveSet() = default;
  // A set made elsewhere, held on its own.
  explicit LiveSet(std::shared_ptr<const VRegSet> set);

  const VRegSet& operator*() const { return *get(); }
  const VRegSet* operator->() const { return get(); }
  // The set, built on the first look; null for an empty handle.
  const VRegSet* get() const;
  // The members without building the set; empty for an empty handle.
  LiveMembers members() const;
  // Whether the set holds `r`, and how many registers it holds: asked of
  // the set when it is built, else of its members, and of a large set asked
  // again by the register's number in the store (which keeps its numbering,
  // and a row of bits for each such set): asking never builds the set.
  // False and 0 for an empty handle.
  bool contains(const VReg& r) const;
  std::size_t size() const;
  // The machine registers among `among` (D0-D7, A0-A7 and FP0-FP7, bit
  // bank * 8 + number each: a register set's layout) that the set holds:
  // for a set the walk recorded, from its members once a set; for a set
  // made elsewhere, asked of it. 0 for an empty handle.
  std::uint32_t machine_registers(std::uint32_t among) const;
  explicit operator bool() const { return store_ != nullptr; }
  friend bool operator==(const LiveSet&, const LiveSet&) = default;

 private:
  friend class LiveSetStore;
  LiveSet(std::shared_ptr<LiveSetStore> store, std::uint32_t index) : store_(std::move(store)), index_(index) {}

  std::shared_ptr<LiveSetStore> store_;
  std::uint32_t index_ = 0;
};

struct InstrLiveSets {
  std::vector<LiveSet> before;  // live just before instruction i
  std::vector<LiveSet> after;   // live just after it
};

struct VmLiveness {
  std::vector<VRegSet> live_in;
  std::vector<VRegSet> live_out;
  std::vector<InstrLiveSets> instr_sets;
};

// A block's definitions and its upward-exposed uses.
struct BlockUseDef {
  VRegSet defs;
  VRegSet uses;
};

// The order in which a walk from a block's start first puts each register
// into the block's summary, with the instruction that does: a summary built
// again from the start of this order puts its registers in as a fresh walk
// does, so it comes out as the fresh one would, down to the order its
// members are visited in.
struct SummaryOrder {
  struct Entry {
    VReg reg;
    std::uint32_t at = 0;
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  std::vector<Entry> defs;
  std::vector<Entry> uses;
  friend bool operator==(const SummaryOrder&, const SummaryOrder&) = default;
};

struct FlowInfo {
  VmLiveness liveness;
  std::vector<BlockUseDef> use_def;            // empty below two blocks
  std::vector<SummaryOrder> use_def_order;     // of each block's present code, beside `use_def`
  std::vector<std::vector<std::size_t>> preds;  // empty below two blocks
};

struct Pressure {
  std::uint32_t data = 0;
  std::uint32_t addr = 0;
  std::uint32_t fp = 0;
  static Pressure max(const Pressure& a, const Pressure& b);
  friend bool operator==(const Pressure&, const Pressure&) = default;
};

bool same_set(const VRegSet& a, const VRegSet& b);

VmLiveness compute_liveness(const VmFunction& f);
// The same, with the registers of `exit_live` put into the live-out set of
// every block without successors once the block sets stand: those blocks'
// per-instruction sets hold them where the block leaves the function, while
// the live-in sets (and so the predecessors) do not.
VmLiveness compute_liveness_with_exit(const VmFunction& f, const std::vector<VReg>& exit_live);
FlowInfo analyze_flow(const VmFunction& f);
InstrLiveSets instr_live_sets(const std::vector<VmInstr>& instrs, const VRegSet& live_out);
std::vector<InstrLiveSets> block_instr_live_sets(const std::vector<VmBlock>& blocks, std::size_t first,
                                                 const std::vector<VRegSet>& live_out);
void extend_block_instr_live_sets(std::vector<InstrLiveSets>& into, const std::vector<VmBlock>& blocks,
                                  std::size_t first, const std::vector<VRegSet>& live_out);
InstrLiveSets update_instr_live_sets(const std::vector<VmInstr>& old_instrs,
                                     const std::vector<VmInstr>& new_instrs, const InstrLiveSets& old_sets,
                                     const VRegSet& old_live_out, const VRegSet& live_out);
// The same when the caller has compared the instruction lists: the first
// `prefix` instructions are as they were, and so are the last `suffix` ones
// with their records (0 when the live-out set changed); `prefix + suffix`
// is at most the shorter list's length.
InstrLiveSets update_instr_live_sets(const std::vector<VmInstr>& new_instrs, const InstrLiveSets& old_sets,
                                     std::size_t prefix, std::size_t suffix, const VRegSet& live_out);
// The lengths of the common prefix of two instruction lists and of their
// common suffix in what the prefix leaves of the shorter one.
struct CommonEnds {
  std::size_t prefix = 0;
  std::size_t suffix = 0;
};
CommonEnds common_ends(const std::vector<VmInstr>& a, const std::vector<VmInstr>& b);
// What a rewrite of a block tells of the code it left: its first `front`
// instructions and its last `back` ones are as they were.
struct KnownEnds {
  std::size_t front = 0;
  std::size_t back = 0;
};
// The same answer for lists whose ends `known` are equal: only the code
// between them is compared.
CommonEnds common_ends(const std::vector<VmInstr>& a, const std::vector<VmInstr>& b, KnownEnds known);
// The same for a rewrite known to have replaced the `old_count` instructions
// from `first` (the others are as they were, and so is the live-out set),
// made on the records in place: `instrs` is the block as it now stands. The
// answer is the first instruction whose records were made again; from there
// to the end of the replaced stretch they are new.
std::size_t replace_instr_live_sets(InstrLiveSets& sets, const std::vector<VmInstr>& instrs, std::size_t first,
                                    std::size_t old_count, const VRegSet& live_out);
// The same for records that end with the replaced stretch, those of the
// instructions after it being held elsewhere: `sets` holds the records up to
// the end of the old stretch, the `new_count` instructions of `instrs` from
// `first` are the new stretch, and `next_before`, when not null, is the set
// live before the instruction after it (else the stretch ends the block,
// whose live-out set is `live_out`). No record after the stretch is read.
std::size_t replace_last_instr_live_sets(InstrLiveSets& sets, std::span<const VmInstr> instrs, std::size_t first,
                                         std::size_t new_count, const LiveSet* next_before, const VRegSet& live_out);
// A register a block's live-out set lost, and the first program point
// (point k stands before instruction k; the last is the live-out set) from
// which the block's sets lose it: the point after its last reference in the
// block, or 0 when the block does not name it.
struct DroppedReg {
  VReg reg;
  std::size_t from = 0;
};
// The registers of `gone` with their points for the block `instrs`, whose
// definitions and upward-exposed uses `summary` holds (a register in
// neither is not named).
std::vector<DroppedReg> dropped_registers(const std::vector<VmInstr>& instrs, const BlockUseDef& summary,
                                          const std::vector<VReg>& gone);
// The records of a block whose instructions are as they were and whose
// live-out set lost the registers `dropped` and gained none: each leaves the
// sets from its point on; the records before the earliest of the points stay
// as they were and are not touched.
void drop_instr_live_sets(InstrLiveSets& sets, const std::vector<DroppedReg>& dropped);
bool block_live_out_changed(std::size_t block, const std::vector<bool>& dirty,
                            const std::vector<std::optional<VRegSet>>& recorded,
                            const std::vector<VRegSet>& current);
Pressure max_register_pressure(const VmLiveness& l);
std::uint32_t lowest_frame_offset(const VmFunction& f);

}  // namespace cc_core::vmir

namespace cc_core::vmir_regalloc {

// The use/def summary of one block's instructions.
vmir::BlockUseDef instr_vreg_lists(const std::vector<vmir::VmInstr>& instrs);
// The same summary, built as the one above builds it, where `order` is that
// of code whose first `from` instructions `instrs` begins with: those are
// not walked again. `order` becomes the order of `instrs`.
vmir::BlockUseDef instr_vreg_lists(const std::vector<vmir::VmInstr>& instrs, std::size_t from,
                                   vmir::SummaryOrder& order);

}  // namespace cc_core::vmir_regalloc
