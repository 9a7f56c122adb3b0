// The register allocator's records: the colouring problem, the outcome of an
// allocation and the errors, and the entry points shared by the main
// allocator, its spilling driver and validation.
//
// Registers are keys of the machine IR (`vmir::VReg`): virtual registers of
// the classes Data, Addr and Float, and physical registers (class 0xff). A
// physical register stands in a 32-bit `RegSet` at bit n (D), 8 + n (A) or
// 16 + n (FP). Maps are hash maps keyed by the register key; wherever their
// order could reach an output the keys are sorted first.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "backend/vmir/vmir.hpp"
#include "backend/vmir/vmir_liveness.hpp"
#include "backend/vmir/vmir_usedefs.hpp"
#include "base/result.hpp"

namespace cc_core::vmir_regalloc {

using vmir::PhysReg;
using vmir::RegClass;
using vmir::VmBlock;
using vmir::VmFunction;
using vmir::VmInstr;
using vmir::VmOperand;
using vmir::VReg;
using RegSet = std::uint32_t;

using VRegSet = vmir::VRegSet;
template <class V>
using VRegMap = vmir::VRegMap<V>;

// Virtual register to physical register.
using Assignment = VRegMap<PhysReg>;
// Virtual register to its frame slot, a displacement below A5 (beyond 16
// bits the slot is reached through an address register).
using SpillSlots = VRegMap<std::int32_t>;

using vmir::kPhysClass;
inline constexpr RegSet kA5Bit = 0x2000;
inline constexpr RegSet kA6Bit = 0x4000;

inline bool is_virtual(const VReg& r) {
  return r.cls != kPhysClass;
}
// The RegSet bit of a physical register.
inline RegSet phys_bit(const PhysReg& p) {
  return p.mask();
}
// The bank of a key: a virtual register's class, a physical register's bank.
inline std::uint8_t key_bank(const VReg& r) {
  return is_virtual(r) ? r.cls : static_cast<std::uint8_t>(r.index & 0xff);
}
inline PhysReg key_phys(const VReg& r) {
  return r.phys_reg();
}
inline VReg phys_key(const PhysReg& p) {
  return VReg::phys(p);
}
inline bool phys_eq(const PhysReg& a, const PhysReg& b) {
  return a == b;
}
inline bool vreg_less(const VReg& a, const VReg& b) {
  return a.index != b.index ? a.index < b.index : a.cls < b.cls;
}
std::vector<VReg> sorted_keys(const VRegSet& s);
template <class Map>
std::vector<VReg> sorted_map_keys(const Map& m) {
  std::vector<VReg> out;
  out.reserve(m.size());
  for (const auto& [k, v] : m) out.push_back(k);
  std::sort(out.begin(), out.end(), vreg_less);
  return out;
}

// "D(3)", "A(0)", "F(2)".
std::string phys_text(const PhysReg& p);
// "Data", "Addr", "Float".
std::string_view class_name(std::uint8_t cls);

// The candidate orders of the classes.
std::span<const PhysReg> class_order(std::uint8_t cls, bool a5);
// Whole-function registers prefer the callee-saved registers.
std::span<const PhysReg> whole_function_order(std::uint8_t cls, bool a5);

// The colouring problem of one function.
struct ColouringGraph {
  VRegMap<VRegSet> adjacency;
  VRegMap<RegSet> forbidden;
};

// The smallest-last order of one class's nodes, and what it keeps for the
// next order of the same class: the removal order with each node's degree
// when it was removed, the nodes, and the stamp of each node's neighbour
// list. A node whose list and neighbourhood are unchanged keeps its degree
// at every step, so the next order repeats this one up to the first step
// at which a changed node would go first or the node taken is a changed
// one; only the rest is ordered again.
class EliminationMemo {
 public:
  // The removal order of the last call.
  const std::vector<std::uint32_t>& order() const { return order_; }
  // How many steps the last call took over from the order before.
  std::size_t kept_steps() const { return kept_; }
  // How many of the steps ordered again it took straight from the order
  // before, without counting the node's neighbours.
  std::size_t followed_steps() const { return followed_; }
  // How many of those lowered the nodes queued next to the node taken
  // through the nodes' listing under their neighbours, without reading the
  // node's list.
  std::size_t near_steps() const { return near_steps_; }
  // Whether this memo keeps what `fresh`, made from nothing over the same
  // graph, keeps for the next order: the same steps, and for every node the
  // same degree, first loss and step (an index that is no node has none).
  bool keeps_same_as(const EliminationMemo& fresh) const;
  void clear() {
    order_.clear();
    degree_.clear();
    node_.clear();
    stamp_.clear();
    full_.clear();
    touch_.clear();
    pos_.clear();
  }

 private:
  friend struct EliminationRun;
  std::vector<std::uint32_t> order_, degree_;
  // By index: the degree among all the nodes, and the step at which the
  // node first lost a neighbour (none: UINT32_MAX).
  // By index: the step at which the node was taken (none: UINT32_MAX).
  std::vector<std::uint32_t> full_, touch_, pos_;
  std::vector<char> node_;
  std::vector<std::uint64_t> stamp_;
  std::size_t kept_ = 0, followed_ = 0, near_steps_ = 0;
  // Work arrays by index, kept from one order to the next so that an order
  // that takes most steps over does not allocate and clear them: between
  // calls the marks are all clear and the queue's sets empty, as a call
  // clears what it set; the states are written over by the walk that
  // classes the nodes, and a degree is read only where the call wrote it.
  std::vector<char> state_, changed_, queued_;
  std::vector<std::uint32_t> count_;
  std::vector<std::uint32_t> queue_pos_;
  std::vector<std::uint64_t> queue_leaf_, queue_summary_;
  // The listing of the queued nodes under their neighbours and the chains
  // of the first losses, written afresh by each call that makes them.
  std::vector<std::uint32_t> near_head_, first_loss_at_, first_loss_next_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> near_;
};

// One class's problem for the order. Node i (up to `m`) is a node when
// `node[i]` is set; `peers[i]` lists its neighbours of the class (an index
// that is no node is passed over; the lists are symmetric over the nodes).
// `stamp[i]` names the state of i's list: a nonzero stamp equal to the one
// the memo holds for i says the list is the one the memo's order read; 0
// says nothing. `former_peers(i, out)` fills `out` with the neighbours an
// index that was a node in the memo's order and is none now has in the
// graph as it stands (nothing when it has no entry). `changed`, when set,
// lists (in any order, repeats allowed) every index whose membership or
// stamp may differ from what the memo's last call read; the others are
// taken as they were without reading them.
struct EliminationInput {
  std::uint32_t m = 0;
  std::span<const char> node;
  std::span<const std::span<const std::uint32_t>> peers;
  std::span<const std::uint64_t> stamp;
  std::function<void(std::uint32_t, std::vector<std::uint32_t>&)> former_peers;
  const std::vector<std::uint32_t>* changed = nullptr;
};
// Orders the nodes smallest last: the node of fewest neighbours still
// present goes next, the smaller index first among equals. The order is in
// `memo.order()`; the memo's former order is taken over as far as it
// provably stands, so the result is the order a memo without history gives.
void smallest_last_order(const EliminationInput& in, EliminationMemo& memo);

// Each graph node's neighbours of its own class as an array of register
// indices, kept beside a graph that lives across colourings: the graph
// brings an entry up to date as its node's edges come and go, and drops it
// when the node goes, so a node's hash set is read once, when its entry is
// first made.
class NeighbourArrays {
 public:
  // The indices of r's neighbours, or null when there is no entry.
  const std::vector<std::uint32_t>* find(const VReg& r) const {
    return stamp(r) != 0 ? &lists_[r.cls][r.index] : nullptr;
  }
  // An empty entry for r, to be filled; it stands from now on.
  std::vector<std::uint32_t>* make(const VReg& r) {
    if (r.cls >= 3) return nullptr;
    auto& stamps = stamps_[r.cls];
    if (r.index >= stamps.size()) {
      const std::size_t size = std::size_t{r.index} + 1 + r.index / 2;
      stamps.resize(size, 0);
      lists_[r.cls].resize(size);
      ordered_[r.cls].resize(size, 0);
    }
    stamps[r.index] = ++made_;
    ordered_[r.cls][r.index] = 0;
    std::vector<std::uint32_t>& list = lists_[r.cls][r.index];
    list.clear();
    return &list;
  }
  // A stamp of r's entry that changes whenever the entry is made again; 0
  // when there is no entry.
  std::uint64_t stamp(const VReg& r) const {
    if (r.cls >= 3 || r.index >= stamps_[r.cls].size()) return 0;
    return stamps_[r.cls][r.index];
  }
  // r gained or lost the neighbour w: an entry r has is brought up to date
  // and stamped anew, as one made again would be (a neighbour of another
  // class changes only the stamp). A list changed so is kept in ascending
  // order, so that a neighbour is found by halving however many there are.
  void add(const VReg& r, const VReg& w) {
    if (std::uint64_t* s = entry_stamp(r)) {
      *s = ++made_;
      if (w.cls != r.cls) return;
      std::vector<std::uint32_t>& list = ordered_list(r);
      const auto it = std::lower_bound(list.begin(), list.end(), w.index);
      if (it != list.end() && *it == w.index) *s = 0;  // no list of the set: dropped
      else list.insert(it, w.index);
    }
  }
  void remove(const VReg& r, const VReg& w) {
    if (std::uint64_t* s = entry_stamp(r)) {
      *s = ++made_;
      if (w.cls != r.cls) return;
      std::vector<std::uint32_t>& list = ordered_list(r);
      const auto it = std::lower_bound(list.begin(), list.end(), w.index);
      if (it == list.end() || *it != w.index) *s = 0;  // no list of the set: dropped
      else list.erase(it);
    }
  }
  // The elimination order last made of class c's nodes from these arrays.
  EliminationMemo& elimination(std::uint8_t c) { return memos_[c]; }
  // r's set changed: its entry is made again when next asked for.
  void drop(const VReg& r) {
    if (r.cls >= 3 || r.index >= stamps_[r.cls].size()) return;
    stamps_[r.cls][r.index] = 0;
  }
  // One class's nodes as the last colouring without merges read them: by
  // index whether it is a node, its neighbour array and that array's stamp,
  // and the fixed registers of the class, which are left out. The next
  // such colouring brings it up to date from the graph's list of touched
  // nodes and from the fixed registers that changed, instead of reading
  // every node again; any other colouring leaves the views invalid. An entry stays valid while its array's storage does:
  // an array is made again only for a node whose set changed, which the
  // graph lists as touched.
  struct ClassView {
    bool valid = false;
    std::uint32_t m = 0;     // the greatest node index, when there is a node
    std::size_t count = 0;   // how many nodes
    std::vector<char> node;
    std::vector<std::span<const std::uint32_t>> peers;
    std::vector<std::uint64_t> stamp;
    std::vector<std::uint32_t> fixed;  // ascending
    // The touched indices of the class since it was last brought up to
    // date (a colouring that fails at an earlier class leaves it as it is).
    std::vector<std::uint32_t> pending;
    // The indices the last bringing up to date read again, and whether the
    // class's elimination memo was last made from the view as it stood
    // before them.
    std::vector<std::uint32_t> rechecked;
    bool ordered = false;
  };
  ClassView& view(std::uint8_t c) { return views_[c]; }
  // Storage for the class view a colouring with merges makes afresh; each
  // such colouring writes over what the one before left.
  ClassView& fresh_view() { return fresh_view_; }
  // The neighbours a colouring read of class c's nodes from their merged
  // sets, kept to the next such colouring: node i's stretch of `lists`
  // with the stamp it was given (0: none kept). A node that reads the same
  // neighbours in the same order again keeps its stamp, so the elimination
  // order takes over what a merge left as it was; any other list gets a
  // stamp never given before. `held` lists the nodes that have a stamp;
  // `spare` is the storage the next reading fills.
  // A list read from the merged rows of a kept coalescing (`rows`) whose
  // merged set stands since is taken over without reading the rows again;
  // `serial` is the merge the lists were read after (0: none), `taken` how
  // many the last reading took over.
  struct ReadLists {
    std::vector<std::uint32_t> lists, spare;
    std::vector<std::uint32_t> from, size;
    std::vector<std::uint64_t> stamp;
    std::vector<char> rows;
    std::vector<std::uint32_t> held;
    std::uint64_t serial = 0;
    std::size_t taken = 0;
  };
  ReadLists& read_lists(std::uint8_t c) { return read_lists_[c]; }
  // A stamp no entry and no read list has had.
  std::uint64_t new_stamp() { return ++made_; }
  // Every class view is read again at its next use: for a colouring that
  // cannot bring them up to date, or after arrays were made again for
  // nodes the graph does not list as touched.
  void invalidate_views() {
    for (ClassView& v : views_) {
      v.valid = false;
      v.pending.clear();
    }
  }

 private:
  // By class and index: the entry's stamp (0: no entry), apart from the
  // lists, since colouring asks for the stamps of every node.
  std::vector<std::uint64_t> stamps_[3];
  std::vector<std::vector<std::uint32_t>> lists_[3];
  std::uint64_t made_ = 0;
  // By class and index: whether the list is in ascending order (a list
  // made is put in order when it first changes).
  std::vector<char> ordered_[3];
  std::vector<std::uint32_t>& ordered_list(const VReg& r) {
    std::vector<std::uint32_t>& list = lists_[r.cls][r.index];
    if (!ordered_[r.cls][r.index]) {
      std::sort(list.begin(), list.end());
      ordered_[r.cls][r.index] = 1;
    }
    return list;
  }
  std::uint64_t* entry_stamp(const VReg& r) {
    if (r.cls >= 3 || r.index >= stamps_[r.cls].size() || stamps_[r.cls][r.index] == 0) return nullptr;
    return &stamps_[r.cls][r.index];
  }
  EliminationMemo memos_[3];
  ClassView views_[3];
  ClassView fresh_view_;
  ReadLists read_lists_[3];
};

// What colouring reads of one block's instructions besides the graph: the
// fixed registers its constraints demand, its moves between two plain
// registers (whether each is a copy depends on the full-width set, asked
// when colouring), and the instructions that rule eviction out, each with
// the index of its instruction.
struct BlockScan {
  struct Fixed {
    VReg key;
    PhysReg reg;
    std::uint32_t instr;
  };
  struct Copy {
    VReg src, dst;
    bool long_size;
    std::uint32_t instr;
  };
  std::vector<Fixed> fixed;
  std::vector<Copy> copies;
  std::vector<std::uint32_t> eviction_blockers;
  std::uint32_t size = 0;  // the block's instruction count
};
BlockScan scan_block(const VmBlock& block);

// The machine registers a function's constraints fix its virtual registers
// to, as counts of the constraints demanding each: what collect_fixed_regs
// makes, kept up to date one constraint at a time and looked up by class
// and index. A key demanded as two registers makes the whole map fail, as
// it makes collect_fixed_regs fail.
class FixedTally {
 public:
  void add(const VReg& key, const PhysReg& reg, int sign);
  void add_all(const BlockScan& scan, std::size_t from, std::size_t to, int sign);
  void clear();
  // Whether no key is demanded as two registers.
  bool consistent() const { return others_.empty(); }
  // The register fixed to a virtual key, or null.
  const PhysReg* find(const VReg& key) const {
    if (key.cls >= 3 || key.index >= slots_[key.cls].size()) return nullptr;
    const Slot& s = slots_[key.cls][key.index];
    return s.count != 0 ? &s.reg : nullptr;
  }
  // The keys that have a register, in no particular order.
  std::span<const VReg> keys() const { return keys_; }
  // Whether the tally is what collect_fixed_regs makes of `blocks`.
  bool matches(const std::vector<VmBlock>& blocks) const;

 private:
  struct Slot {
    PhysReg reg;
    std::uint32_t count = 0;
    std::uint32_t at = 0;  // the key's place in keys_
  };
  std::vector<Slot> slots_[3];
  std::vector<VReg> keys_;
  // The demands of a register other than the key's own, by class, index,
  // bank and number.
  std::map<std::uint64_t, std::uint32_t> others_;
};
FixedTally fixed_tally(const std::vector<VmBlock>& blocks);

// The scans of a function's blocks, kept by a caller that colours the
// function again after changing a few blocks: it drops the scans of the
// blocks it changed, or redoes the stretch it replaced.
class BlockScanCache {
 public:
  const BlockScan& of(const VmFunction& fn, std::size_t b);
  void drop(std::size_t b) {
    if (b < blocks_.size() && blocks_[b]) {
      tally_.add_all(*blocks_[b], 0, blocks_[b]->fixed.size(), -1);
      blocks_[b].reset();
    }
  }
  void drop_all() {
    blocks_.clear();
    tally_.clear();
  }
  // Block b's instructions from `first` replaced the `old_count` it had.
  void redo_stretch(const VmFunction& fn, std::size_t b, std::size_t first, std::size_t old_count);
  // The fixed registers of the whole function, from the kept scans (the
  // missing ones made first). With the edit checks on it is compared with
  // a fresh collection, a difference counted and the tally made again.
  const FixedTally& fixed_regs(const VmFunction& fn);

 private:
  void reset(std::size_t n) {
    blocks_.clear();
    blocks_.resize(n);
    tally_.clear();
  }
  std::vector<std::optional<BlockScan>> blocks_;
  FixedTally tally_;
};

enum class AllocErrorKind : std::uint8_t {
  FixedConflict = 1,
  Uncolourable = 3,
  FixedUnusable = 5,
  FrameTooLarge = 6,
};

struct AllocError {
  VReg vreg{};
  AllocErrorKind kind = AllocErrorKind::Uncolourable;
  PhysReg recorded{};  // FixedConflict: the register recorded first
  PhysReg demanded{};  // FixedConflict: the register met second
};

// What the spilling driver spent of its work budget, and the sum over its
// colouring attempts of the widest live set it measured: each further
// instruction of the function would have cost that sum more.
struct AllocWork {
  std::uint64_t spent = 0;
  std::uint64_t widest_sum = 0;
};
struct AllocRewritten {
  VmFunction function;
  Assignment assignment;
  SpillSlots slots;
  AllocWork work;
};
struct AllocUnchanged {
  Assignment assignment;
};
struct AllocGiveUp {
  VReg last{};
};
struct AllocFailed {
  AllocError error;
};
using AllocOutcome = std::variant<AllocRewritten, AllocUnchanged, AllocGiveUp, AllocFailed>;


// --- problem ---------------------------------------------------------------
bool touches_a6(const VmInstr& instr);
bool function_touches_a6(const VmFunction& fn);
RegSet reserved_registers(const VmFunction& fn, bool reserve_a6);
VRegSet collect_vregs(const VmFunction& fn);
VRegSet full_width_vregs(const VmFunction& fn);
ColouringGraph build_colouring_graph(const VmFunction& fn, const vmir::VmLiveness& live,
                                     const VRegSet& vregs);

// --- colouring -------------------------------------------------------------
using FixedMap = VRegMap<PhysReg>;
using AliasMap = VRegMap<VReg>;
struct MovePair {
  VReg src, dst;
};

base::Result<FixedMap, AllocError> collect_fixed_regs(const std::vector<VmBlock>& blocks);
base::Result<Assignment, AllocError> assign(const VmFunction& fn, const VRegSet& vregs,
                                            ColouringGraph graph, RegSet reserved, bool a5,
                                            VRegSet* conflict_out);
std::vector<MovePair> coalesce(const VmFunction& fn, VRegMap<VRegSet>& adjacency,
                               VRegMap<RegSet>& forbidden, FixedMap& fixed, RegSet reserved,
                               bool a5, AliasMap& alias);
// What coalescing changed in the adjacency and the forbidden masks, kept so
// that a caller colouring a graph it keeps can put the graph back as it was
// instead of colouring a copy.
struct CoalesceUndo {
  enum class Op : std::uint8_t { EntryRemoved, EntryAdded, MemberRemoved, MemberAdded, MaskSet };
  struct Step {
    Op op;
    VReg owner;   // the entry changed
    VReg member;  // MemberRemoved, MemberAdded: the member
    RegSet mask = 0;      // MaskSet: the mask before
    bool had_mask = false;  // MaskSet: whether there was one
    std::uint32_t set = 0;  // EntryRemoved: index into `sets`
  };
  std::vector<Step> steps;
  std::vector<VRegSet> sets;
  // Undoes every step, the last first.
  void restore(VRegMap<VRegSet>& adjacency, VRegMap<RegSet>& forbidden);
};
// The move pair of one instruction (a copy between two virtual registers of
// one class), and the merging passes over a list of them.
std::optional<MovePair> move_pair(const VmInstr& instr, const VRegSet& full_width_keys);
void coalesce_pairs(const std::vector<MovePair>& pairs, VRegMap<VRegSet>& adjacency, VRegMap<RegSet>& forbidden,
                    FixedMap& fixed, RegSet reserved, bool a5, AliasMap& alias, CoalesceUndo* undo);
// The coalescing of a graph that lives across colourings, kept beside it.
// The graph's sets and masks stand as bit rows by class, made again only
// for the nodes whose neighbour array has another stamp (every change of a
// node's set stamps it anew), from the array where the graph keeps one, or
// whose mask changed; each colouring's merging
// passes run on a copy of the rows, so they make the decisions a fresh
// coalescing makes, and the merged graph colouring reads is repaired only
// where the graph or the merges changed since the colouring before.
class KeptCoalescing {
 public:
  // Merging in place costs little when there are few copies for the
  // graph's size: the rows are kept only for a colouring with a copy for
  // every `nodes_per_pair` nodes or fewer.
  explicit KeptCoalescing(std::size_t nodes_per_pair = 4);
  ~KeptCoalescing();
  KeptCoalescing(KeptCoalescing&&) noexcept;
  KeptCoalescing& operator=(KeptCoalescing&&) noexcept;

  // Brings the rows up to the graph (filling `arrays` for the nodes it has
  // no entry for), for a colouring of `pairs` copies. False, and the
  // colouring merges in place, at the first call (a graph is coloured once
  // more often than not), for too few copies, and from the call on at
  // which a class has more nodes than the rows are kept for.
  bool follow(const VRegMap<VRegSet>& adjacency, const VRegMap<RegSet>& forbidden, NeighbourArrays& arrays,
              bool a5, std::size_t pairs);
  // The nodes whose sets changed, or that came or went, since the last
  // `follow` (any may stand more than once, and others may stand too): the
  // next `follow` looks at those nodes alone (and at every mask) when the
  // rows followed the graph at the call before, and at every node otherwise.
  void note_changes(std::span<const VReg> nodes);
  // Whether the last `follow` looked at the noted nodes alone.
  bool followed_changes() const;
  // Whether the last colouring merged on the kept rows.
  bool used() const;
  // How many rows the last `follow` made again from the rows kept, asking
  // the node's set only about the other nodes made again.
  std::size_t rows_asked() const;
  // After `follow` of the graph given: the merging passes over `pairs`
  // (the merges `coalesce_pairs` makes), entering in `alias` each merged register's
  // representative and in `fixed` the fixed registers the merges move, and
  // the merged graph repaired; `changed` gets, by class and index, the
  // registers whose merged set may differ from their set in the graph.
  // `alias` comes in empty. With the edit checks on, the result is also
  // compared with the merges made on the graph itself: a difference is
  // counted as a failed check, that result taken instead, and the rows
  // made anew from the next `follow` on.
  void merge(const VRegMap<VRegSet>& adjacency, const VRegMap<RegSet>& forbidden,
             const std::vector<MovePair>& pairs, FixedMap& fixed, RegSet reserved, bool a5, AliasMap& alias,
             std::vector<char> (&changed)[3]);
  // The merged graph of the last `merge` (the masks without A5 when it is
  // allowed), for colouring to read.
  VRegMap<VRegSet>& adjacency();
  VRegMap<RegSet>& forbidden();
  // Appends the indices of r's set in that merged graph (all of r's class),
  // read from the merged rows; false, with nothing appended, when the rows
  // do not stand for it.
  bool merged_neighbours(const VReg& r, std::vector<std::uint32_t>& out) const;
  // The serial of the last `merge` (0: none); no two merges of any kept
  // coalescing share one.
  std::uint64_t merge_serial() const;
  // Whether `merged_neighbours` reads r's set now as it read it after the
  // merge of serial `since` on these rows.
  bool merged_set_stands(const VReg& r, std::uint64_t since) const;
  // r's representative in the last `merge` (r itself when it was no node).
  VReg representative(const VReg& r) const;
  // Forgets everything kept, as for a graph made anew.
  void clear();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Colours the problem in place: the adjacency and the masks are changed
// while colouring and put back as they were before it returns. `arrays`,
// when given, holds the neighbour arrays of the adjacency as it stands
// (entries kept up to date or dropped as the adjacency changes); colouring
// reads and fills it. `scans`, when given, holds the block scans of the function as
// it stands; colouring reads and fills it. `kept`, when given with
// `arrays`, holds the coalescing of the graph across calls: colouring
// merges on it and reads its merged graph, leaving the problem untouched.
// `touched`, when given with `arrays`, lists (at least) the nodes whose set
// changed, or that came or went, since the last colouring with these
// arrays: a colouring without merges then brings the class views of the
// arrays up to date from it.
base::Result<Assignment, AllocError> assign_in_place(const VmFunction& fn, const VRegSet& vregs,
                                                     const VRegSet& full_width_keys,
                                                     VRegMap<VRegSet>& adjacency, VRegMap<RegSet>& forbidden,
                                                     RegSet reserved, bool a5, VRegSet* conflict_out,
                                                     NeighbourArrays* arrays = nullptr,
                                                     BlockScanCache* scans = nullptr,
                                                     KeptCoalescing* kept = nullptr,
                                                     const std::vector<VReg>* touched = nullptr);
bool can_merge_into(const VRegMap<VRegSet>& adjacency, const VRegMap<RegSet>& forbidden,
                    RegSet reserved, std::span<const PhysReg> order, std::uint8_t cls,
                    const VReg& m, const VReg& t);
VReg representative(const AliasMap& alias, VReg r);
void order_store_runs(const VmFunction& fn, const AliasMap& alias, Assignment& assignment,
                      const VRegSet& fixed_set, const VRegMap<VRegSet>& adjacency,
                      const VRegMap<RegSet>& forbidden);

// --- entry -----------------------------------------------------------------
inline constexpr std::uint64_t kWorkBudget = 48'000'000;
inline constexpr std::uint8_t kNoTimingModel = 0xff;

AllocOutcome allocate_function(const VmFunction& fn, const vmir::VmLiveness& live,
                               std::uint64_t budget, std::uint8_t timing_model, bool reserve_a6,
                               bool grant_a5);
base::Result<AllocRewritten, AllocError> allocate_fallback(const VmFunction& fn, bool reserve_a6);
AllocOutcome allocate_with_spills(const VmFunction& fn, std::uint64_t budget,
                                  std::uint8_t timing_model, bool reserve_a6, bool a5);
// With A5 to grant, the entry answers a failed first colouring by permitting
// A5 (and, failing that, spilling with it) when the value left without a
// register is an address or the function keeps no frame locals.
bool a5_answers_failure(bool address_failed, const VmFunction& fn);
// The entry's first attempt made by the spilling driver on its own graph,
// and the driver's attempts after it; the first attempt's failure itself
// when it is one the entry answers by permitting A5.
std::variant<AllocOutcome, AllocError> allocate_from_entry(const VmFunction& fn, std::uint64_t budget,
                                                           std::uint8_t timing_model, bool reserve_a6,
                                                           bool grant_a5);

// --- validation ------------------------------------------------------------
// `a5_granted`: the allocation was made with A5 given up by the frame (the
// function runs without a frame pointer), so A5 is an ordinary register.
std::optional<std::vector<std::string>> validate_allocation(const VmFunction& fn,
                                                            const vmir::VmLiveness& live,
                                                            const Assignment& assignment,
                                                            bool a5_granted = false);
// The same, computing the liveness itself, and only where the register
// checks have something to word.
std::optional<std::vector<std::string>> validate_allocation(const VmFunction& fn, const Assignment& assignment,
                                                            bool a5_granted);
// The detail a failed validation reports: the first complaint, and how many
// more there were.
std::string validation_detail(const std::vector<std::string>& complaints);

// --- analyses --------------------------------------------------------------
std::vector<std::uint32_t> loop_depths(const VmFunction& fn);
// Condition-code flags: N 8, Z 4, V 2, C 1.
// Live-before of the base (nothing live after) and of each single flag
// N, Z, V, C live after.
struct FlagTransfer {
  std::uint16_t base = 0;
  std::uint16_t mask[4] = {8, 4, 2, 1};

  std::uint16_t apply(std::uint16_t after) const {
    std::uint16_t out = base;
    if (after & 8) out |= mask[0];
    if (after & 4) out |= mask[1];
    if (after & 2) out |= mask[2];
    if (after & 1) out |= mask[3];
    return out;
  }
};
// The flag transfers of each block's instructions, kept by a caller that
// solves the flag liveness again after changing a few blocks: it empties the
// entries of the blocks it changed, and the solve makes them again.
using FlagTransferCache = std::vector<std::optional<std::vector<FlagTransfer>>>;
std::vector<std::vector<std::uint16_t>> flag_liveness(const std::vector<VmBlock>& blocks);
std::vector<std::vector<std::uint16_t>> flag_liveness(const std::vector<VmBlock>& blocks, FlagTransferCache& cache);
std::uint16_t flags_live_before(const VmInstr& instr, std::uint16_t live_after);

}  // namespace cc_core::vmir_regalloc
