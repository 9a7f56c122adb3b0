// Liveness over the machine IR: block live-in and live-out by a backward
// fixed point, then per-instruction sets that share one object across every
// stretch of instructions that leaves the set unchanged.
#include "backend/vmir/vmir_liveness.hpp"

#include "backend/vmir/vmir_usedefs.hpp"
#include "base/flatten.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <type_traits>

namespace cc_core::vmir {
namespace {

// Dense numbers for the registers of one instruction list or function, and
// each instruction's definitions and uses once, as numbers: the walks then
// test and change bit sets instead of hash sets, and only the sets handed
// out are hash sets.
class DenseRegs {
 public:
  // Machine registers take 0-23 (bank * 8 + number); the others follow in
  // the order they are met. With tables (for a walk over a whole function,
  // whose register indices are dense), virtual registers of the three
  // classes are found by their index in a table of each class; other keys,
  // and every key without tables, in a map.
  void use_tables() { tables_ = true; }
  // A walk that numbers the few registers it meets finds virtual registers
  // in tables kept per thread instead, which their numbers are taken out of
  // again when the lookup is forgotten; one numbering a thread holds them
  // at a time, the others use the map.
  void use_scratch() {
    if (scratch_busy()) return;
    scratch_busy() = true;
    scratch_ = true;
  }
  DenseRegs() = default;
  DenseRegs(const DenseRegs&) = delete;
  DenseRegs& operator=(const DenseRegs&) = delete;
  ~DenseRegs() { release_scratch(); }
  // The walk is over: the per-thread tables go back, and the registers
  // they numbered move to the map the first time someone looks one up
  // (most walks' numberings are never asked again).
  void end_walk() {
    if (!scratch_) return;
    release_scratch();
    unsettled_ = true;
  }
  // A register already numbered in a table is found in place; the rest
  // go the long way.
  [[gnu::always_inline]] std::uint32_t id(VReg r) {
    if (r.is_phys()) {
      const PhysReg p = r.phys_reg();
      if (p.bank < 3 && p.num < 8) return p.bank * 8u + p.num;
    } else if (r.cls < 3) {
      const std::vector<std::uint32_t>* table =
          scratch_ ? (r.index < kScratchLimit ? &scratch_tables()[r.cls] : nullptr)
                   : (tables_ && r.index < kTableLimit ? &by_index_[r.cls] : nullptr);
      if (table && r.index < table->size() && (*table)[r.index] != kNone) return (*table)[r.index];
    }
    return number(r);
  }
  [[gnu::noinline]] std::uint32_t number(VReg r) {
    if (r.is_phys()) {
      PhysReg p = r.phys_reg();
      if (p.bank < 3 && p.num < 8) return p.bank * 8u + p.num;
    } else if (scratch_ && r.cls < 3 && r.index < kScratchLimit) {
      return id_in(scratch_tables()[r.cls], r);
    } else if (tables_ && r.cls < 3 && r.index < kTableLimit) {
      return id_in(by_index_[r.cls], r);
    }
    settle();
    auto [it, fresh] = ids_.try_emplace(r, static_cast<std::uint32_t>(regs_.size()));
    if (fresh) regs_.push_back(r);
    return it->second;
  }
  // The number of `r`, or kNone when it has none; it numbers nothing.
  std::uint32_t find(VReg r) {
    if (r.is_phys()) {
      PhysReg p = r.phys_reg();
      if (p.bank < 3 && p.num < 8) return p.bank * 8u + p.num;
    } else if (scratch_ && r.cls < 3 && r.index < kScratchLimit) {
      const auto& table = scratch_tables()[r.cls];
      return r.index < table.size() ? table[r.index] : kNone;
    } else if (tables_ && r.cls < 3 && r.index < kTableLimit) {
      const auto& table = by_index_[r.cls];
      return r.index < table.size() ? table[r.index] : kNone;
    }
    settle();
    auto it = ids_.find(r);
    return it == ids_.end() ? kNone : it->second;
  }
  static constexpr std::uint32_t kNone = UINT32_MAX;
  // Whether the numbering is a whole function's, found through tables.
  bool by_tables() const { return tables_; }
  // A function's numbering is shared by the walks back over its records,
  // each numbering the registers it meets in it: its register list and
  // tables grow under a walk, with no lock. The walks of one function's
  // liveness therefore run one at a time on one thread (the allocator's
  // rounds over that function), and nothing else reads the numbering while
  // one is under way; a second walk starting while one is open is caught
  // here.
  void open_walk() {
    if (walking_) ir::internal_error("the walks over one function's live sets must run one at a time");
    walking_ = true;
  }
  void close_walk() { walking_ = false; }
  // Room for `more` registers past those numbered.
  void reserve(std::size_t more) { regs_.reserve(regs_.size() + more); }
  std::size_t size() const { return regs_.size(); }
  std::size_t words() const { return (regs_.size() + 63) / 64; }
  const std::vector<VReg>& regs() const { return regs_; }

 private:
  // A virtual register's number through a table by register index, given
  // the next number when the table has none for it yet.
  template <class Table>
  std::uint32_t id_in(Table& table, VReg r) {
    if (r.index >= table.size()) table.resize(std::size_t{r.index} + 1 + table.size() / 2, kNone);
    std::uint32_t& slot = table[r.index];
    if (slot == kNone) {
      slot = static_cast<std::uint32_t>(regs_.size());
      regs_.push_back(r);
    }
    return slot;
  }
  static constexpr std::uint32_t kTableLimit = 1u << 24;
  static constexpr std::uint32_t kScratchLimit = 1u << 20;
  static std::array<std::vector<std::uint32_t>, 3>& scratch_tables() {
    thread_local std::array<std::vector<std::uint32_t>, 3> tables;
    return tables;
  }
  static bool& scratch_busy() {
    thread_local bool busy = false;
    return busy;
  }
  void release_scratch() {
    if (!scratch_) return;
    auto& tables = scratch_tables();
    for (const VReg& r : regs_)
      if (!r.is_phys() && r.cls < 3 && r.index < kScratchLimit) tables[r.cls][r.index] = kNone;
    scratch_ = false;
    scratch_busy() = false;
  }
  // The registers the per-thread tables numbered, put in the map.
  void settle() {
    if (!unsettled_) return;
    unsettled_ = false;
    for (std::uint32_t k = 0; k < regs_.size(); ++k)
      if (!regs_[k].is_phys() && regs_[k].cls < 3 && regs_[k].index < kScratchLimit) ids_.emplace(regs_[k], k);
  }
  bool tables_ = false;
  bool scratch_ = false;
  bool unsettled_ = false;
  bool walking_ = false;
  std::array<std::vector<std::uint32_t>, 3> by_index_;
  VRegMap<std::uint32_t> ids_;
  std::vector<VReg> regs_ = machine_regs();

  // The machine registers' list is made once and copied into each
  // numbering.
  static std::vector<VReg> machine_regs() {
    static const std::vector<VReg> list = [] {
      std::vector<VReg> v;
      for (std::uint8_t bank = 0; bank < 3; ++bank)
        for (std::uint8_t n = 0; n < 8; ++n) v.push_back(VReg::phys(PhysReg{bank, n}));
      return v;
    }();
    return list;
  }
};

// The definitions and uses of every instruction, in instr_uses_defs order,
// as registers and as dense numbers.
struct InstrEffects {
  std::vector<VReg> regs;
  std::vector<std::uint32_t> ids;
  std::vector<std::uint32_t> at;  // 2 per instruction (defs, uses) and one end
  std::size_t defs_begin(std::size_t i) const { return at[2 * i]; }
  std::size_t uses_begin(std::size_t i) const { return at[2 * i + 1]; }
  std::size_t uses_end(std::size_t i) const { return at[2 * i + 2]; }

  void add(const VmInstr& in, DenseRegs& dense, UsesDefs& scratch) {
    instr_uses_defs_into(in, scratch);
    at.push_back(static_cast<std::uint32_t>(ids.size()));
    for (VReg r : scratch.defs) push(r, dense);
    at.push_back(static_cast<std::uint32_t>(ids.size()));
    for (VReg r : scratch.uses) push(r, dense);
  }
  void close() { at.push_back(static_cast<std::uint32_t>(ids.size())); }
  // For a list that grows an instruction at a time and stands closed
  // throughout (`at` starts as {0}): the effects of one more instruction,
  // and taking the last one back.
  void append(const UsesDefs& ud, DenseRegs& dense) {
    for (VReg r : ud.defs) push(r, dense);
    at.push_back(static_cast<std::uint32_t>(ids.size()));
    for (VReg r : ud.uses) push(r, dense);
    at.push_back(static_cast<std::uint32_t>(ids.size()));
  }
  void drop_last() {
    at.resize(at.size() - 2);
    regs.resize(at.back());
    ids.resize(at.back());
  }

 private:
  void push(VReg r, DenseRegs& dense) {
    regs.push_back(r);
    ids.push_back(dense.id(r));
  }
};

using Words = std::vector<std::uint64_t>;

bool test_bit(const std::uint64_t* w, std::uint32_t i) { return (w[i >> 6] >> (i & 63)) & 1; }

// The members of a set made from another by one instruction: the numbers
// of `from` that the bits `w` still hold, then `added`, which `from` lacks.
// `cleared`: the numbers of `from` the instruction's definitions cleared
// (a use may have set one again). When one number left, its place is found
// and the numbers either side are copied whole.
void merge_members(std::span<const std::uint32_t> from, const std::uint64_t* w,
                   const std::vector<std::uint32_t>& cleared, const std::vector<std::uint32_t>& added,
                   std::vector<std::uint32_t>& out) {
  out.resize(from.size() + added.size());
  std::uint32_t* o = out.data();
  std::size_t left = 0;
  std::uint32_t gone = 0;
  for (std::uint32_t id : cleared)
    if (!test_bit(w, id)) {
      ++left;
      gone = id;
    }
  if (left == 0) {
    o = std::copy(from.begin(), from.end(), o);
  } else if (left == 1) {
    const auto at = std::find(from.begin(), from.end(), gone);
    o = std::copy(from.begin(), at, o);
    if (at != from.end()) o = std::copy(at + 1, from.end(), o);
  } else {
    for (std::uint32_t id : from)
      if (test_bit(w, id)) *o++ = id;
  }
  o = std::copy(added.begin(), added.end(), o);
  out.resize(static_cast<std::size_t>(o - out.data()));
}
void set_bit(std::uint64_t* w, std::uint32_t i) { w[i >> 6] |= std::uint64_t{1} << (i & 63); }
void clear_bit(std::uint64_t* w, std::uint32_t i) { w[i >> 6] &= ~(std::uint64_t{1} << (i & 63)); }

}  // namespace

// The sets one walk makes, held together: each handle on a set shares the
// ownership of the whole store, so making one costs no allocation of its own.
// A set whose members the walk has made before is handed out again instead
// of being made a second time. Sets are found by a hash kept up to date bit
// by bit (each register number has its own random word, and the hash of a
// set is the exclusive or of its members' words), and told apart by their
// members' numbers, so a made set costs its size, not the width of the
// register numbering.
//
// The full walk records a set as its members' numbers, the set below it and
// the instruction between them; the hash set is built on the first look, by
// building the sets below it first (a chain as long as the block, walked in
// a loop) and replaying each instruction on a copy of the set below.
class LiveSetStore {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  LiveSetStore() { at.push_back(0); }
  // A kept handle may hold the last share of an earlier walk's store, whose
  // kept handles hold the one before it, and a store of narrowed sets holds
  // the store they come from: rounds of rewrites over one block make a
  // chain as long as the rounds. The chain is let go in a loop, each store
  // emptied of what it holds before it dies, instead of one nested
  // destructor a store.
  ~LiveSetStore() {
    std::vector<std::shared_ptr<LiveSetStore>> pending;
    let_go(pending);
    while (!pending.empty()) {
      std::shared_ptr<LiveSetStore> s = std::move(pending.back());
      pending.pop_back();
      if (s && s.use_count() == 1) s->let_go(pending);
    }
  }
  LiveSetStore(const LiveSetStore&) = delete;
  LiveSetStore& operator=(const LiveSetStore&) = delete;
  // A store holding one set made elsewhere. Its members are numbered on
  // the first look at them (most such sets are only read as hash sets); an
  // empty one, which may be shared, is numbered at once, so a look never
  // changes it.
  explicit LiveSetStore(std::shared_ptr<const VRegSet> set) : own_(std::move(set)) {
    at.push_back(0);
    if (!own_) return;
    if (own_->empty()) at.push_back(0);
    made.push_back(own_.get());
    below.push_back(kNone);
    instr.push_back(kNone);
  }
  // Room for the first sets of a walk back over a rewrite (such a walk
  // makes a few dozen): its lists then start past their first moves.
  void reserve_walk() {
    constexpr std::size_t kSets = 16;
    members.reserve(kSets * 16);
    at.reserve(kSets + 1);
    made.reserve(kSets);
    below.reserve(kSets);
    instr.reserve(kSets);
    earlier_.reserve(kSets);
    by_hash_.reserve(kSets);
    fx.at.reserve(2 * kSets + 1);
    fx.regs.reserve(3 * kSets);
    fx.ids.reserve(3 * kSets);
  }
  // Room for the first narrowed sets of one block, sets of about
  // `members_each` registers narrowed by `gone` registers each: the lists
  // then start past their first moves, and a store of a few sets (which
  // lives as long as the records) holds little spare room.
  void reserve_narrowing(std::size_t members_each, std::size_t gone) {
    constexpr std::size_t kSets = 4;
    members.reserve(kSets * members_each);
    at.reserve(kSets + 1);
    made.reserve(kSets);
    below.reserve(kSets);
    erased_.reserve(kSets * gone);
    rounds_.reserve(kSets + 1);
    rounds_at_.reserve(kSets + 1);
  }
  // The walk over the store is done: no set is looked for in it again, so
  // the lists that find them go and the others give back their spare room
  // (a walk's store lives as long as the records it made) where it is more
  // than a little: the room a walk starts with stays, rather than each list
  // being moved once more.
  void end_finding() {
    decltype(by_hash_)().swap(by_hash_);
    std::vector<std::uint32_t>().swap(earlier_);
    trim(members);
    trim(at);
    trim(made);
    trim(below);
    trim(instr);
    trim(fx.at);
    trim(fx.regs);
  }
  template <class List>
  static void trim(List& list) {
    constexpr std::size_t kSpare = 256;  // bytes
    if ((list.capacity() - list.size()) * sizeof(typename List::value_type) > kSpare) list.shrink_to_fit();
  }
  // The numbers of the one set made elsewhere, once.
  void number_own() {
    if (at.size() > 1) return;
    for (VReg r : *own_) members.push_back(dense.id(r));
    at.push_back(static_cast<std::uint32_t>(members.size()));
  }

  DenseRegs dense;
  // A numbering shared with other stores instead of `dense`: the one a
  // function's full walk made, which the walks back over its records
  // number their registers in too (one walk at a time, on the thread that
  // works on the function: see DenseRegs::open_walk). Held through the
  // full walk's store, which it keeps alive as long as any set numbered in
  // it lives.
  std::shared_ptr<DenseRegs> shared_numbering;
  // The numbering of a function's full walk that the members of `s` are
  // in, if they are in one: that walk's store keeps it, and sets made from
  // its sets share it.
  static std::shared_ptr<DenseRegs> function_numbering(const LiveSet& s) {
    if (!s.store_) return nullptr;
    std::shared_ptr<LiveSetStore> st = s.store_;
    while (st->root_) st = st->root_;
    if (st->shared_numbering) return st->shared_numbering;
    if (st->dense.by_tables()) return std::shared_ptr<DenseRegs>(st, &st->dense);
    return nullptr;
  }
  std::vector<std::uint32_t> members;  // the numbers of each made set, in making order
  std::vector<std::uint32_t> at;       // where each made set's numbers start, and one end
  // Per set: the hash set once built, else null; for a set recorded by the
  // full walk, the set below it and the instruction between (kNone for a set
  // built when made).
  std::vector<const VRegSet*> made;
  std::vector<std::uint32_t> below, instr;
  InstrEffects fx;  // the instructions the recorded sets replay

  static std::uint64_t word_of(std::uint32_t id) {
    std::uint64_t x = (std::uint64_t{id} + 1) * 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
  }
  // The made set with these bits, or kNone. No two made sets have the same
  // members, so the order of the chain does not matter.
  std::uint32_t find(const std::uint64_t* w, std::uint64_t h, std::size_t count) const {
    auto it = by_hash_.find(h);
    if (it == by_hash_.end()) return kNone;
    for (std::uint32_t i = it->second; i != kNone; i = earlier_[i]) {
      if (at[i + 1] - at[i] != count) continue;
      bool same = true;
      for (std::uint32_t k = at[i]; k < at[i + 1] && same; ++k) same = (w[members[k] >> 6] >> (members[k] & 63)) & 1;
      if (same) return i;
    }
    return kNone;
  }
  // `ids`: the numbers of the set's members.
  std::uint32_t add(VRegSet s, const std::vector<std::uint32_t>& ids, std::uint64_t h) {
    return record(&hold(std::move(s)), kNone, kNone, ids, h);
  }
  // A set recorded for building on the first look: the set `from` with the
  // effects of instruction `i` of `fx` replayed on it.
  std::uint32_t add_recorded(std::uint32_t from, std::uint32_t i, const std::vector<std::uint32_t>& ids,
                             std::uint64_t h) {
    return record(nullptr, from, i, ids, h);
  }
  // A set that already stands, taken as one of the made sets: handing it out
  // again gives the handle it came with. Its hash set is the one its own
  // store builds, asked for when a set recorded on it is built (most walks'
  // sets never are).
  std::uint32_t keep(LiveSet s, const std::vector<std::uint32_t>& ids, std::uint64_t h) {
    const std::uint32_t i = record(nullptr, kNone, kNone, ids, h);
    kept_at_.push_back(i);
    if (s.store_) held_ = std::max(held_, s.store_->held_ + 1);
    kept_.push_back(std::move(s));
    return i;
  }
  // A store for the narrowed sets of one block, each recorded as a set of
  // `root` with registers erased: its members are numbered as in `root`,
  // and it holds `root` alone, so the stores of narrowed sets it was made
  // from die with their last handles.
  explicit LiveSetStore(std::shared_ptr<LiveSetStore> root) : root_(std::move(root)), held_(root_->held_ + 1) {
    at.push_back(0);
  }
  // Where `without` records the narrowed sets of one store's sets.
  struct Narrowing {
    std::vector<std::pair<const LiveSetStore*, std::shared_ptr<LiveSetStore>>> by_root;
    // The number a lone gone register was last found to have, and the
    // numbering it has it in.
    const void* known_numbering = nullptr;
    std::uint64_t known_key = 0;
    std::uint32_t known_id = kNone;
  };
  // The set `from` without the registers of `gone`: its members are those
  // of `from` less the gone ones, and it is built on the first look as a
  // copy of `from` with them erased in their order (a set narrowed again
  // replays each round's copy and erasures on the set the first round
  // started from). An empty `from` (which may be shared) gives a set made
  // elsewhere.
  static LiveSet without(const LiveSet& from, std::span<const VReg> gone, Narrowing& into) {
    if (from.size() == 0) return LiveSet(std::make_shared<const VRegSet>());
    const LiveMembers m = from.members();
    const LiveSetStore& src = *from.store_;
    const std::shared_ptr<LiveSetStore>& root = src.root_ ? src.root_ : from.store_;
    if (root->held_ > kHeldLimit) {
      VRegSet s(*from);
      for (const VReg& r : gone) s.erase(r);
      return LiveSet(std::make_shared<const VRegSet>(std::move(s)));
    }
    std::shared_ptr<LiveSetStore>* side = nullptr;
    for (auto& [r, st] : into.by_root)
      if (r == root.get()) side = &st;
    if (!side) {
      side = &into.by_root.emplace_back(root.get(), std::make_shared<LiveSetStore>(root)).second;
      (*side)->reserve_narrowing(m.size(), gone.size());
    }
    LiveSetStore& store = **side;
    // The gone registers are told by register, not looked up in the
    // numbering: a walk's numbering is asked nothing after the walk.
    // They are asked for by their keys, sorted, so a member costs a binary
    // search, not a walk over every gone register; a few of them are kept
    // on the stack.
    constexpr std::size_t kFewGone = 8;
    std::array<std::uint64_t, kFewGone> few;
    std::vector<std::uint64_t> many;
    std::uint64_t* keys = few.data();
    if (gone.size() > kFewGone) {
      many.resize(gone.size());
      keys = many.data();
    }
    for (std::size_t k = 0; k < gone.size(); ++k) keys[k] = gone[k].key();
    std::sort(keys, keys + gone.size());
    const auto n = static_cast<std::uint32_t>(store.made.size());
    if (gone.size() == 1) {
      // Most commits drop one register, met at most once among the
      // members: they are copied around it. Its number, once found by its
      // key, is the same for every set of that numbering, and the next
      // sets are searched for the number alone.
      const std::uint64_t key = keys[0];
      const std::uint32_t* nums = m.numbers.data();
      const std::size_t count = m.numbers.size();
      std::size_t p = count;
      if (into.known_numbering == m.numbering && into.known_key == key) {
        p = static_cast<std::size_t>(std::find(nums, nums + count, into.known_id) - nums);
      } else {
        for (std::size_t k = 0; k < count; ++k)
          if (m.regs[nums[k]].key() == key) {
            p = k;
            into.known_numbering = m.numbering;
            into.known_key = key;
            into.known_id = nums[k];
            break;
          }
      }
      store.members.insert(store.members.end(), nums, nums + p);
      if (p < count) store.members.insert(store.members.end(), nums + p + 1, nums + count);
    } else {
      for (const std::uint32_t id : m.numbers)
        if (!std::binary_search(keys, keys + gone.size(), m.regs[id].key())) store.members.push_back(id);
    }
    store.at.push_back(static_cast<std::uint32_t>(store.members.size()));
    store.made.push_back(nullptr);
    // The rounds before this one, then this one.
    if (src.root_) {
      store.below.push_back(src.below[from.index_]);
      for (std::uint32_t k = src.rounds_at_[from.index_]; k < src.rounds_at_[from.index_ + 1]; ++k) {
        store.erased_.insert(store.erased_.end(), src.erased_.begin() + src.rounds_[k],
                             src.erased_.begin() + src.rounds_[k + 1]);
        store.rounds_.push_back(static_cast<std::uint32_t>(store.erased_.size()));
      }
    } else {
      store.below.push_back(from.index_);
    }
    store.erased_.insert(store.erased_.end(), gone.begin(), gone.end());
    store.rounds_.push_back(static_cast<std::uint32_t>(store.erased_.size()));
    store.rounds_at_.push_back(static_cast<std::uint32_t>(store.rounds_.size() - 1));
    return LiveSet(*side, n);
  }
  static LiveSet share(const std::shared_ptr<LiveSetStore>& store, std::uint32_t i) {
    for (std::size_t k = 0; k < store->kept_at_.size(); ++k)
      if (store->kept_at_[k] == i) return store->kept_[k];
    return LiveSet(store, i);
  }

  // Whether made set `i` holds `r`. A small set, and a larger one the first
  // time it is asked, is scanned for the register itself; from the second
  // question on a larger one is asked through a row of bits made from its
  // numbers and kept with the store, as wide as its highest number needs,
  // and the register is found by its number. A set asked once costs its
  // scan, one asked again and again a row.
  bool holds(std::uint32_t i, const VReg& r) {
    const std::uint32_t b = at[i], e = at[i + 1];
    if (e - b > kScanLimit) {
      if (i >= row_at_.size()) row_at_.resize(made.size(), kNoRow);
      if (row_at_[i] == kAskedOnce) {
        std::uint32_t top = 0;
        for (std::uint32_t k = b; k < e; ++k) top = std::max(top, members[k]);
        row_at_[i] = rows_.size();
        rows_.push_back(top / 64 + 1);
        rows_.resize(rows_.size() + top / 64 + 1, 0);
        std::uint64_t* row = rows_.data() + row_at_[i] + 1;
        for (std::uint32_t k = b; k < e; ++k) set_bit(row, members[k]);
      }
      if (row_at_[i] != kNoRow) {
        const std::uint32_t id = numbering().find(r);
        const std::uint64_t* row = rows_.data() + row_at_[i];
        return id != DenseRegs::kNone && id / 64 < row[0] && test_bit(row + 1, id);
      }
      row_at_[i] = kAskedOnce;
    }
    const std::vector<VReg>& regs = numbering().regs();
    for (std::uint32_t k = b; k < e; ++k)
      if (regs[members[k]] == r) return true;
    return false;
  }

  // The machine registers of made set `i` (numbers 0-23 are theirs in
  // every numbering).
  std::uint32_t machine_of(std::uint32_t i) {
    if (i >= machine_.size()) machine_.resize(made.size(), kNone);
    if (machine_[i] == kNone) {
      std::uint32_t mask = 0;
      for (std::uint32_t k = at[i]; k < at[i + 1]; ++k)
        if (members[k] < 24) mask |= std::uint32_t{1} << members[k];
      machine_[i] = mask;
    }
    return machine_[i];
  }

  // The hash set of set `i`, built on the first look. A set may rest on a
  // set of another store (the root of a narrowed set, or a kept one), which
  // may rest on one of a third: rounds of rewrites chain stores as deep as
  // the rounds, so the stores are walked in a loop, the deepest set built
  // first.
  const VRegSet* build(std::uint32_t i) {
    if (made[i]) return made[i];
    std::vector<std::pair<LiveSetStore*, std::uint32_t>> pending{{this, i}};
    while (!pending.empty()) {
      const auto [store, k] = pending.back();
      if (store->made[k]) {
        pending.pop_back();
      } else if (const auto need = store->rests_on(k)) {
        pending.push_back(*need);
      } else {
        store->build_here(k);
        pending.pop_back();
      }
    }
    return made[i];
  }
  // The numbering the members' numbers are in.
  DenseRegs& numbering() { return root_ ? root_->numbering() : shared_numbering ? *shared_numbering : dense; }

 private:
  // The unbuilt set of another store that building set `k` needs first,
  // if there is one.
  std::optional<std::pair<LiveSetStore*, std::uint32_t>> rests_on(std::uint32_t k) {
    if (root_) {
      if (root_->made[below[k]]) return std::nullopt;
      return std::pair<LiveSetStore*, std::uint32_t>{root_.get(), below[k]};
    }
    while (!made[k] && below[k] != kNone) k = below[k];
    if (made[k]) return std::nullopt;
    const LiveSet& from = kept_of(k);
    if (from.store_->made[from.index_]) return std::nullopt;
    return std::pair<LiveSetStore*, std::uint32_t>{from.store_.get(), from.index_};
  }
  const LiveSet& kept_of(std::uint32_t k) const {
    for (std::size_t j = 0; j < kept_at_.size(); ++j)
      if (kept_at_[j] == k) return kept_[j];
    ir::internal_error("a live set without a set below it must be a kept one");
  }
  // Builds set `i` once every set of another store it needs stands.
  void build_here(std::uint32_t i) {
    if (root_) {
      // Each round copies the set before it and erases its registers.
      const VRegSet* base = root_->made[below[i]];
      for (std::uint32_t k = rounds_at_[i]; k < rounds_at_[i + 1]; ++k) {
        VRegSet next(*base);
        for (std::uint32_t j = rounds_[k]; j < rounds_[k + 1]; ++j) next.erase(erased_[j]);
        base = &hold(std::move(next));
      }
      made[i] = base;
      return;
    }
    std::vector<std::uint32_t> chain;
    std::uint32_t k = i;
    for (; !made[k]; k = below[k]) {
      if (below[k] == kNone) {
        const LiveSet& from = kept_of(k);
        made[k] = from.store_->made[from.index_];
        break;
      }
      chain.push_back(k);
    }
    for (std::size_t c = chain.size(); c-- > 0;) {
      k = chain[c];
      VRegSet next(*made[below[k]]);
      for (std::size_t j = fx.defs_begin(instr[k]); j < fx.uses_begin(instr[k]); ++j) next.erase(fx.regs[j]);
      for (std::size_t j = fx.uses_begin(instr[k]); j < fx.uses_end(instr[k]); ++j) next.insert(fx.regs[j]);
      made[k] = &hold(std::move(next));
    }
  }

  std::uint32_t record(const VRegSet* s, std::uint32_t from, std::uint32_t i, const std::vector<std::uint32_t>& ids,
                       std::uint64_t h) {
    const auto n = static_cast<std::uint32_t>(made.size());
    auto [it, fresh] = by_hash_.try_emplace(h, n);
    earlier_.push_back(fresh ? kNone : it->second);
    it->second = n;
    members.insert(members.end(), ids.begin(), ids.end());
    at.push_back(static_cast<std::uint32_t>(members.size()));
    made.push_back(s);
    below.push_back(from);
    instr.push_back(i);
    return n;
  }

  void let_go(std::vector<std::shared_ptr<LiveSetStore>>& pending) {
    for (LiveSet& k : kept_) pending.push_back(std::move(k.store_));
    kept_.clear();
    if (root_) pending.push_back(std::move(root_));
  }

  // For a store of narrowed sets: the store its sets come from (`below`
  // gives each one's set there), and per set its rounds of erasures, from
  // `rounds_at_[i]` to `rounds_at_[i + 1]` in `rounds_`, each round's
  // registers lying in `erased_` from its entry to the next.
  std::shared_ptr<LiveSetStore> root_;
  // How many stores this one holds through kept handles, one within the
  // next. A narrowed set recorded on a set of the store holds them all, so
  // past one it is made as a copy of its own.
  std::uint32_t held_ = 0;
  static constexpr std::uint32_t kHeldLimit = 1;
  std::vector<std::uint32_t> rounds_at_ = {0}, rounds_ = {0};
  std::vector<VReg> erased_;
  static constexpr std::uint32_t kScanLimit = 16;
  static constexpr std::size_t kNoRow = SIZE_MAX, kAskedOnce = SIZE_MAX - 1;
  // Per made set, where its row starts in `rows_` (its width in words,
  // then the words), else kAskedOnce or kNoRow.
  std::vector<std::size_t> row_at_;
  Words rows_;
  std::vector<std::uint32_t> machine_;  // per made set, its machine registers or kNone
  // The hash sets built, made on the first (most walks' stores build
  // none).
  std::unique_ptr<std::deque<VRegSet>> sets_;
  const VRegSet& hold(VRegSet s) {
    if (!sets_) sets_ = std::make_unique<std::deque<VRegSet>>();
    return sets_->emplace_back(std::move(s));
  }
  std::shared_ptr<const VRegSet> own_;
  std::vector<std::uint32_t> kept_at_;
  std::vector<LiveSet> kept_;
  // The made sets of one hash form a chain: the map gives the last one made,
  // `earlier_` each one's predecessor of the same hash (kNone ends it).
  boost::unordered_flat_map<std::uint64_t, std::uint32_t> by_hash_;
  std::vector<std::uint32_t> earlier_;
};

LiveSet::LiveSet(std::shared_ptr<const VRegSet> set)
    : store_(set ? std::make_shared<LiveSetStore>(std::move(set)) : nullptr) {}

const VRegSet* LiveSet::get() const { return store_ ? store_->build(index_) : nullptr; }

bool LiveSet::contains(const VReg& r) const {
  if (!store_) return false;
  if (const VRegSet* built = store_->made[index_]) return built->contains(r);
  return store_->holds(index_, r);
}

std::uint32_t LiveSet::machine_registers(std::uint32_t among) const {
  if (!store_) return 0;
  if (store_->at.size() > index_ + 1) return store_->machine_of(index_) & among;
  // A set made elsewhere is not numbered for this.
  const VRegSet& set = *store_->made[index_];
  std::uint32_t held = 0;
  for (std::uint32_t bits = among & 0xFFFFFFu; bits != 0; bits &= bits - 1) {
    const auto bit = static_cast<std::uint8_t>(__builtin_ctz(bits));
    if (set.contains(VReg::phys(PhysReg{static_cast<std::uint8_t>(bit / 8), static_cast<std::uint8_t>(bit % 8)})))
      held |= std::uint32_t{1} << bit;
  }
  return held;
}

std::size_t LiveSet::size() const {
  if (!store_) return 0;
  if (const VRegSet* built = store_->made[index_]) return built->size();
  return store_->at[index_ + 1] - store_->at[index_];
}

LiveMembers LiveSet::members() const {
  if (!store_) return {};
  if (store_->at.size() <= index_ + 1) store_->number_own();
  const auto& m = store_->members;
  return {std::span<const std::uint32_t>(m.data() + store_->at[index_], store_->at[index_ + 1] - store_->at[index_]),
          std::span<const VReg>(store_->numbering().regs()), &store_->numbering()};
}

namespace {

// The per-instruction sets of one block, walking back from its live-out:
// instructions `first` to `first + count` of the store's effects. A new set
// is recorded only where an instruction changes the set to one not made yet.
InstrLiveSets walk_block(std::size_t first, std::size_t count, const VRegSet& live_out, Words& cur_bits,
                         const std::shared_ptr<LiveSetStore>& store) {
  const InstrEffects& fx = store->fx;
  DenseRegs& dense = store->dense;
  // Every position is written below; the slots start empty rather than
  // each taking a share of the empty set.
  InstrLiveSets s;
  s.before.resize(count);
  s.after.resize(count);
  // `cur_bits` comes in clear and mirrors `cur` throughout, with `ids`
  // listing its members; its bits are cleared again at the end, so a walk
  // costs the block, not the width.
  std::uint64_t* w = cur_bits.data();
  std::vector<std::uint32_t> ids;
  std::uint64_t h = 0;
  for (VReg r : live_out) {
    const std::uint32_t id = dense.id(r);
    if (test_bit(w, id)) continue;
    set_bit(w, id);
    ids.push_back(id);
    h ^= LiveSetStore::word_of(id);
  }
  std::size_t size = ids.size();
  std::uint32_t at = store->find(w, h, size);
  if (at == LiveSetStore::kNone) at = store->add(live_out, ids, h);
  LiveSet cur = LiveSetStore::share(store, at);
  std::vector<std::uint32_t> added, cleared;
  for (std::size_t k = count; k-- > 0;) {
    const std::size_t i = first + k;
    s.after[k] = cur;
    bool changes = false;
    for (std::size_t j = fx.defs_begin(i); j < fx.uses_begin(i) && !changes; ++j) changes = test_bit(w, fx.ids[j]);
    for (std::size_t j = fx.uses_begin(i); j < fx.uses_end(i) && !changes; ++j) changes = !test_bit(w, fx.ids[j]);
    if (changes) {
      // `added`: the numbers the uses bring in that the set before did
      // not hold (a register both defined and read here stays a member).
      added.clear();
      cleared.clear();
      for (std::size_t j = fx.defs_begin(i); j < fx.uses_begin(i); ++j)
        if (test_bit(w, fx.ids[j])) {
          clear_bit(w, fx.ids[j]);
          h ^= LiveSetStore::word_of(fx.ids[j]);
          --size;
          cleared.push_back(fx.ids[j]);
        }
      for (std::size_t j = fx.uses_begin(i); j < fx.uses_end(i); ++j)
        if (!test_bit(w, fx.ids[j])) {
          set_bit(w, fx.ids[j]);
          h ^= LiveSetStore::word_of(fx.ids[j]);
          ++size;
          if (std::find(cleared.begin(), cleared.end(), fx.ids[j]) == cleared.end()) added.push_back(fx.ids[j]);
        }
      if (const std::uint32_t again = store->find(w, h, size); again != LiveSetStore::kNone) {
        at = again;
      } else {
        // The members' numbers: those of the set before that stay, and the
        // ones the uses brought in.
        merge_members(std::span(store->members).subspan(store->at[at], store->at[at + 1] - store->at[at]), w, cleared,
                      added, ids);
        at = store->add_recorded(at, static_cast<std::uint32_t>(i), ids, h);
      }
      cur = LiveSetStore::share(store, at);
    }
    s.before[k] = cur;
  }
  for (std::uint32_t k = store->at[at]; k < store->at[at + 1]; ++k) clear_bit(w, store->members[k]);
  return s;
}

// The backward walk of the incremental updates. It starts from a set that
// already stands (kept from the old records, or the block's live-out) and
// steps back one instruction at a time, until its caller finds the old
// records standing again. The current set is mirrored as bits on a dense
// numbering the walk grows as it meets registers, so telling whether an
// instruction changes the set, and whether the set is back to an old one,
// needs no hash set; a new set is made only where an instruction changes the
// set to contents the walk has not made yet, and it is made in the walk's
// store like the full walk's sets.
class BackWalk {
 public:
  // The walk numbers its registers in `numbering` when given (a function's
  // numbering, which the sets it starts from and meets are most often in:
  // their members' numbers are then taken as they stand), else in a
  // numbering of its own.
  BackWalk(LiveSet start, std::shared_ptr<DenseRegs> numbering)
      : store_(std::make_shared<LiveSetStore>()), cur_(std::move(start)) {
    begin(std::move(numbering));
    take_members(cur_.members());
    at_ = store_->keep(cur_, ids_, h_);
  }
  // A copy of `start` becomes the walk's first set.
  BackWalk(const VRegSet& start, std::shared_ptr<DenseRegs> numbering) : store_(std::make_shared<LiveSetStore>()) {
    begin(std::move(numbering));
    VRegSet copy(start);
    take_members(copy);
    at_ = store_->add(std::move(copy), ids_, h_);
    cur_ = LiveSetStore::share(store_, at_);
  }

  BackWalk(const BackWalk&) = delete;
  BackWalk& operator=(const BackWalk&) = delete;
  // The walk's sets are built from the instructions' registers alone.
  ~BackWalk() {
    store_->end_finding();
    store_->fx.ids = {};
    store_->dense.end_walk();
    if (store_->shared_numbering) store_->shared_numbering->close_walk();
  }

  const LiveSet& cur() const { return cur_; }

  // Whether the current set has the contents of `old`. A comparison that
  // failed is not repeated while neither side has changed.
  bool same_as(const LiveSet& old) {
    if (old == cur_) return true;
    if (old == unlike_) return false;
    const LiveMembers o = old.members();
    bool same = o.size() == size_;
    if (ours(o)) {
      for (auto it = o.numbers.begin(); same && it != o.numbers.end(); ++it)
        same = *it / 64 < bits_.size() && test_bit(bits_.data(), *it);
    } else {
      for (auto it = o.begin(); same && it != o.end(); ++it) same = test_bit(bits_.data(), number(*it));
    }
    if (!same) unlike_ = old;
    return same;
  }

  // The set before `in`, given the current one after it. A new set is
  // recorded as its members' numbers on the set after it, with the
  // instruction's effects kept for building it on the first look.
  // Built with every call it makes in place: the list pushes and the set
  // lookups of one step cost more as calls than as their own work.
  KZ_FLATTEN void step(const VmInstr& in) {
    instr_uses_defs_into(in, ud_);
    InstrEffects& fx = store_->fx;
    const auto i = static_cast<std::uint32_t>(fx.at.size() / 2);
    DenseRegs& dense = store_->numbering();
    fx.append(ud_, dense);
    if (dense.words() > bits_.size()) bits_.resize(dense.words() + bits_.size() / 2, 0);
    std::uint64_t* w = bits_.data();
    const std::uint32_t* defs = fx.ids.data() + fx.defs_begin(i);
    const std::uint32_t* uses = fx.ids.data() + fx.uses_begin(i);
    const std::uint32_t* end = fx.ids.data() + fx.uses_end(i);
    bool changes = false;
    for (const std::uint32_t* j = defs; j != uses && !changes; ++j) changes = test_bit(w, *j);
    for (const std::uint32_t* j = uses; j != end && !changes; ++j) changes = !test_bit(w, *j);
    if (!changes) {
      fx.drop_last();
      return;
    }
    added_.clear();
    cleared_.clear();
    for (const std::uint32_t* j = defs; j != uses; ++j)
      if (test_bit(w, *j)) {
        clear_bit(w, *j);
        h_ ^= LiveSetStore::word_of(*j);
        --size_;
        cleared_.push_back(*j);
      }
    for (const std::uint32_t* j = uses; j != end; ++j)
      if (!test_bit(w, *j)) {
        set_bit(w, *j);
        h_ ^= LiveSetStore::word_of(*j);
        ++size_;
        if (std::find(cleared_.begin(), cleared_.end(), *j) == cleared_.end()) added_.push_back(*j);
      }
    if (const std::uint32_t again = store_->find(w, h_, size_); again != LiveSetStore::kNone) {
      // A set that stands already: no record names this instruction's effects.
      at_ = again;
      fx.drop_last();
    } else {
      // The members: those of the set after that stay, and the ones the
      // uses brought in.
      merge_members(std::span(store_->members).subspan(store_->at[at_], store_->at[at_ + 1] - store_->at[at_]), w,
                    cleared_, added_, ids_);
      at_ = store_->add_recorded(at_, i, ids_, h_);
    }
    cur_ = LiveSetStore::share(store_, at_);
    unlike_ = LiveSet{};
  }

 private:
  void begin(std::shared_ptr<DenseRegs> numbering) {
    if (numbering) {
      numbering->open_walk();
      store_->shared_numbering = std::move(numbering);
      bits_.resize(std::max(bits_.size(), store_->numbering().words()), 0);
    } else {
      store_->dense.use_scratch();
    }
    store_->reserve_walk();
    store_->fx.at.push_back(0);
  }
  // Whether a set's members are numbered in the walk's numbering.
  bool ours(const LiveMembers& m) { return m.numbering == &store_->numbering(); }
  // The current set's bits, member list and hash from the set it starts at.
  template <class Range>
  void take_members(const Range& s) {
    ids_.reserve(s.size());
    if constexpr (std::is_same_v<Range, LiveMembers>) {
      if (ours(s)) {
        // Numbered already: each number stands as it is.
        for (const std::uint32_t id : s.numbers) {
          if (test_bit(bits_.data(), id)) continue;
          set_bit(bits_.data(), id);
          ids_.push_back(id);
          h_ ^= LiveSetStore::word_of(id);
        }
        size_ = ids_.size();
        return;
      }
    }
    // A numbering of the walk's own makes room for the set's registers; a
    // shared one holds most of them already.
    if (!store_->shared_numbering) store_->dense.reserve(s.size());
    for (VReg r : s) {
      const std::uint32_t id = number(r);
      if (test_bit(bits_.data(), id)) continue;
      set_bit(bits_.data(), id);
      ids_.push_back(id);
      h_ ^= LiveSetStore::word_of(id);
    }
    size_ = ids_.size();
  }
  std::uint32_t number(VReg r) {
    const std::uint32_t id = store_->numbering().id(r);
    if (id / 64 >= bits_.size()) bits_.resize(id / 64 + 1 + bits_.size() / 2, 0);
    return id;
  }

  Words bits_ = Words(1, 0);
  std::shared_ptr<LiveSetStore> store_;
  LiveSet cur_;
  std::uint32_t at_ = 0;
  std::uint64_t h_ = 0;
  std::size_t size_ = 0;
  LiveSet unlike_;  // the last old set found different from the current one
  UsesDefs ud_;
  std::vector<std::uint32_t> ids_, added_, cleared_;
};

}  // namespace

bool same_set(const VRegSet& a, const VRegSet& b) {
  if (a.size() != b.size()) return false;
  for (VReg r : a)
    if (!b.contains(r)) return false;
  return true;
}

Pressure Pressure::max(const Pressure& a, const Pressure& b) {
  return {std::max(a.data, b.data), std::max(a.addr, b.addr), std::max(a.fp, b.fp)};
}

InstrLiveSets instr_live_sets(const std::vector<VmInstr>& instrs, const VRegSet& live_out) {
  auto store = std::make_shared<LiveSetStore>();
  {
    UsesDefs scratch;
    for (const VmInstr& in : instrs) store->fx.add(in, store->dense, scratch);
    store->fx.close();
  }
  for (VReg r : live_out) store->dense.id(r);
  Words bits(store->dense.words());
  InstrLiveSets s = walk_block(0, instrs.size(), live_out, bits, store);
  store->fx.ids = {};
  return s;
}

void extend_block_instr_live_sets(std::vector<InstrLiveSets>& into, const std::vector<VmBlock>& blocks,
                                  std::size_t first, const std::vector<VRegSet>& live_out) {
  for (std::size_t k = 0; k < blocks.size(); ++k)
    into.push_back(instr_live_sets(blocks[k].instrs, live_out.at(first + k)));
}

std::vector<InstrLiveSets> block_instr_live_sets(const std::vector<VmBlock>& blocks, std::size_t first,
                                                 const std::vector<VRegSet>& live_out) {
  std::vector<InstrLiveSets> out;
  out.reserve(blocks.size());
  extend_block_instr_live_sets(out, blocks, first, live_out);
  return out;
}

CommonEnds common_ends(const std::vector<VmInstr>& a, const std::vector<VmInstr>& b) {
  const std::size_t shorter = std::min(a.size(), b.size());
  CommonEnds e;
  while (e.prefix < shorter && a[e.prefix] == b[e.prefix]) ++e.prefix;
  while (e.suffix < shorter - e.prefix && a[a.size() - 1 - e.suffix] == b[b.size() - 1 - e.suffix]) ++e.suffix;
  return e;
}

CommonEnds common_ends(const std::vector<VmInstr>& a, const std::vector<VmInstr>& b, KnownEnds known) {
  // Each loop starts where the comparison of the whole lists would have
  // reached on the known ends, and goes on as it would.
  const std::size_t shorter = std::min(a.size(), b.size());
  CommonEnds e;
  e.prefix = std::min(known.front, shorter);
  while (e.prefix < shorter && a[e.prefix] == b[e.prefix]) ++e.prefix;
  e.suffix = std::min(known.back, shorter - e.prefix);
  while (e.suffix < shorter - e.prefix && a[a.size() - 1 - e.suffix] == b[b.size() - 1 - e.suffix]) ++e.suffix;
  return e;
}

InstrLiveSets update_instr_live_sets(const std::vector<VmInstr>& old_instrs,
                                     const std::vector<VmInstr>& new_instrs, const InstrLiveSets& old_sets,
                                     const VRegSet& old_live_out, const VRegSet& live_out) {
  const CommonEnds e = common_ends(old_instrs, new_instrs);
  return update_instr_live_sets(new_instrs, old_sets, e.prefix, same_set(old_live_out, live_out) ? e.suffix : 0,
                                live_out);
}

// The walk and its steps are built into the one loop (see BackWalk::step).
KZ_FLATTEN InstrLiveSets update_instr_live_sets(const std::vector<VmInstr>& new_instrs,
                                                      const InstrLiveSets& old_sets, std::size_t p,
                                                      std::size_t s, const VRegSet& live_out) {
  InstrLiveSets out;
  std::size_t n = new_instrs.size();
  std::size_t old_n = old_sets.before.size();
  if (p + s > std::min(n, old_n)) ir::internal_error("the common ends of two blocks must fit in both");
  // Every position is written below: the suffix, the walk, then the
  // prefix from where the walk stops; the slots start as empty handles
  // rather than each taking a share of the empty set.
  out.before.resize(n);
  out.after.resize(n);
  if (s > 0) {
    for (std::size_t k = 1; k <= s; ++k) {
      out.before[n - k] = old_sets.before[old_n - k];
      out.after[n - k] = old_sets.after[old_n - k];
    }
  }
  std::shared_ptr<DenseRegs> numbering =
      old_n > 0 ? LiveSetStore::function_numbering(old_sets.after[old_n - 1]) : nullptr;
  BackWalk walk = s > 0 ? BackWalk(old_sets.before[old_n - s], std::move(numbering))
                        : BackWalk(live_out, std::move(numbering));
  for (std::size_t i = n - s; i-- > 0;) {
    if (i < p && walk.same_as(old_sets.after[i])) {
      for (std::size_t k = 0; k <= i; ++k) {
        out.before[k] = old_sets.before[k];
        out.after[k] = old_sets.after[k];
      }
      break;
    }
    out.after[i] = walk.cur();
    walk.step(new_instrs[i]);
    out.before[i] = walk.cur();
  }
  return out;
}

namespace {

// The walk back of a replaced stretch's records: `walk` starts from the set
// after the stretch, whose new instructions end at `end`; the stretch's
// records are made anew, then those before it until one comes out as it
// was. The first instruction whose records were made again.
std::size_t walk_back_records(InstrLiveSets& sets, const std::span<const VmInstr> instrs, std::size_t first,
                              std::size_t end, BackWalk& walk) {
  std::size_t i = end;
  while (i-- > 0) {
    // Before the stretch the old records stand again from the first point
    // whose set comes out as it was.
    if (i < first && walk.same_as(sets.after[i])) return i + 1;
    sets.after[i] = walk.cur();
    walk.step(instrs[i]);
    sets.before[i] = walk.cur();
  }
  return 0;
}

// Makes room for `new_count` records in place of the `old_count` from
// `first`: the records the two stretches share are cleared where they stand,
// so the rest of the lists moves once, by the difference alone.
void open_stretch(InstrLiveSets& sets, std::size_t first, std::size_t old_count, std::size_t new_count) {
  const auto at = static_cast<std::ptrdiff_t>(first);
  const auto shared = static_cast<std::ptrdiff_t>(std::min(old_count, new_count));
  for (auto* list : {&sets.before, &sets.after}) {
    std::fill(list->begin() + at, list->begin() + at + shared, LiveSet{});
    if (old_count > new_count)
      list->erase(list->begin() + at + shared, list->begin() + at + static_cast<std::ptrdiff_t>(old_count));
    else
      list->insert(list->begin() + at + shared, new_count - old_count, LiveSet{});
  }
}

}  // namespace

// The walk and its steps are built into the one loop (see BackWalk::step).
KZ_FLATTEN std::size_t replace_instr_live_sets(InstrLiveSets& sets,
                                                     const std::vector<VmInstr>& instrs,
                                                     std::size_t first, std::size_t old_count,
                                                     const VRegSet& live_out) {
  const std::size_t n = instrs.size();
  const std::size_t old_n = sets.after.size();
  if (first + old_count > old_n || n + old_count < old_n || first > n)
    ir::internal_error("a replaced stretch must lie within its block");
  const std::size_t new_count = n + old_count - old_n;
  const std::size_t end = first + new_count;  // the first instruction after the stretch
  // The stretch's records give way to fresh ones; the instructions after it
  // keep theirs, the set before the first of them being the set after the
  // stretch.
  open_stretch(sets, first, old_count, new_count);
  std::shared_ptr<DenseRegs> numbering = end < n     ? LiveSetStore::function_numbering(sets.before[end])
                                         : first > 0 ? LiveSetStore::function_numbering(sets.after[first - 1])
                                                     : nullptr;
  BackWalk walk = end < n ? BackWalk(sets.before[end], std::move(numbering)) : BackWalk(live_out, std::move(numbering));
  return walk_back_records(sets, instrs, first, end, walk);
}

KZ_FLATTEN std::size_t replace_last_instr_live_sets(InstrLiveSets& sets, std::span<const VmInstr> instrs,
                                                          std::size_t first, std::size_t new_count,
                                                          const LiveSet* next_before, const VRegSet& live_out) {
  const std::size_t old_n = sets.after.size();
  if (first > old_n || first + new_count > instrs.size())
    ir::internal_error("a replaced stretch must end the records it replaces");
  open_stretch(sets, first, old_n - first, new_count);
  std::shared_ptr<DenseRegs> numbering = next_before ? LiveSetStore::function_numbering(*next_before)
                                         : first > 0 ? LiveSetStore::function_numbering(sets.after[first - 1])
                                                     : nullptr;
  BackWalk walk = next_before ? BackWalk(*next_before, std::move(numbering)) : BackWalk(live_out, std::move(numbering));
  return walk_back_records(sets, instrs, first, first + new_count, walk);
}

std::vector<DroppedReg> dropped_registers(const std::vector<VmInstr>& instrs, const BlockUseDef& summary,
                                          const std::vector<VReg>& gone) {
  std::vector<DroppedReg> out;
  out.reserve(gone.size());
  std::vector<std::size_t> pending;  // the named ones, by their place in `out`
  for (const VReg& r : gone) {
    if (summary.defs.contains(r) || summary.uses.contains(r)) pending.push_back(out.size());
    out.push_back(DroppedReg{r, 0});
  }
  // A named register's point follows its last reference, found walking back.
  UsesDefs ud;
  for (std::size_t i = instrs.size(); i-- > 0 && !pending.empty();) {
    instr_uses_defs_into(instrs[i], ud);
    std::erase_if(pending, [&](std::size_t k) {
      const VReg& r = out[k].reg;
      const bool named = std::find(ud.defs.begin(), ud.defs.end(), r) != ud.defs.end() ||
                         std::find(ud.uses.begin(), ud.uses.end(), r) != ud.uses.end();
      if (named) out[k].from = i + 1;
      return named;
    });
  }
  if (!pending.empty()) ir::internal_error("a register a block names must have a reference in it");
  return out;
}

void drop_instr_live_sets(InstrLiveSets& sets, const std::vector<DroppedReg>& dropped) {
  const std::size_t n = sets.after.size();
  // Latest point first, so the registers gone at point k are the last ones.
  std::vector<DroppedReg> order = dropped;
  std::stable_sort(order.begin(), order.end(),
                   [](const DroppedReg& a, const DroppedReg& b) { return a.from > b.from; });
  // How many registers are gone at point k: those whose point is k or below.
  auto gone_at = [&](std::size_t k) {
    std::size_t c = order.size();
    while (c > 0 && order[order.size() - c].from > k) --c;
    return c;
  };
  std::vector<VReg> regs;
  regs.reserve(order.size());
  for (const DroppedReg& d : order) regs.push_back(d.reg);
  // Neighbouring points share their old set, and then their new one. A new
  // set is recorded as its members less the gone ones, in a store of the
  // block's own beside the one its old set comes from.
  LiveSetStore::Narrowing into;
  LiveSet last_old, last_new;
  std::size_t last_count = 0;
  auto map = [&](const LiveSet& old, std::size_t count) -> LiveSet {
    if (count == 0) return old;
    if (old == last_old && count == last_count) return last_new;
    last_old = old;
    last_count = count;
    last_new = LiveSetStore::without(old, std::span<const VReg>(regs).subspan(regs.size() - count), into);
    return last_new;
  };
  // Each record is read before it is written over, and the walk stops at
  // the first record no register leaves.
  for (std::size_t i = n; i-- > 0;) {
    const std::size_t after = gone_at(i + 1);
    if (after == 0) break;
    sets.after[i] = map(sets.after[i], after);
    sets.before[i] = map(sets.before[i], gone_at(i));
  }
}

bool block_live_out_changed(std::size_t block, const std::vector<bool>& dirty,
                            const std::vector<std::optional<VRegSet>>& recorded,
                            const std::vector<VRegSet>& current) {
  if (block < dirty.size() && dirty[block]) return true;
  if (block >= recorded.size() || !recorded[block]) return false;
  return !same_set(*recorded[block], current.at(block));
}

// The block fixed point runs on bit sets. A block's live-out and live-in
// hash sets are rebuilt only in a pass where its bits change, from the
// successors' sets as they stand then, so every set is the one the plain
// pass-by-pass rebuild would keep.
VmLiveness compute_liveness(const VmFunction& f) { return compute_liveness_with_exit(f, {}); }

VmLiveness compute_liveness_with_exit(const VmFunction& f, const std::vector<VReg>& exit_live) {
  VmLiveness l;
  const std::size_t n = f.blocks.size();
  // The per-instruction sets' store numbers the registers and keeps the
  // instructions' effects, which the sets it records replay when built.
  auto store = std::make_shared<LiveSetStore>();
  DenseRegs& dense = store->dense;
  dense.use_tables();
  InstrEffects& fx = store->fx;
  std::vector<std::size_t> first(n + 1, 0);
  {
    UsesDefs scratch;
    for (std::size_t b = 0; b < n; ++b) {
      first[b] = fx.at.size() / 2;
      for (const VmInstr& in : f.blocks[b].instrs) fx.add(in, dense, scratch);
    }
    first[n] = fx.at.size() / 2;
    fx.close();
  }
  // Only a register read before its definition in some block can be live
  // into or out of a block: the fixed point numbers those alone, so its bit
  // sets grow with them, not with every register of the function.
  constexpr std::uint32_t kNone = UINT32_MAX;
  std::vector<std::uint32_t> defined_in(dense.size(), kNone), global(dense.size(), kNone);
  std::uint32_t globals = 0;
  for (std::size_t b = 0; b < n; ++b) {
    const auto stamp = static_cast<std::uint32_t>(b);
    for (std::size_t i = first[b]; i < first[b + 1]; ++i) {
      for (std::size_t j = fx.uses_begin(i); j < fx.uses_end(i); ++j)
        if (defined_in[fx.ids[j]] != stamp && global[fx.ids[j]] == kNone) global[fx.ids[j]] = globals++;
      for (std::size_t j = fx.defs_begin(i); j < fx.uses_begin(i); ++j) defined_in[fx.ids[j]] = stamp;
    }
  }
  std::fill(defined_in.begin(), defined_in.end(), kNone);
  const std::size_t w = (std::size_t{globals} + 63) / 64;
  // Block summaries: definitions of those registers as bits, upward-exposed
  // uses as a set in first-use order and as bits.
  Words defs(n * w), uses_bits(n * w);
  std::vector<VRegSet> uses(n);
  for (std::size_t b = 0; b < n; ++b) {
    const auto stamp = static_cast<std::uint32_t>(b);
    std::uint64_t* d = defs.data() + b * w;
    std::uint64_t* u = uses_bits.data() + b * w;
    for (std::size_t i = first[b]; i < first[b + 1]; ++i) {
      for (std::size_t j = fx.uses_begin(i); j < fx.uses_end(i); ++j)
        if (defined_in[fx.ids[j]] != stamp) {
          uses[b].insert(fx.regs[j]);
          set_bit(u, global[fx.ids[j]]);
        }
      for (std::size_t j = fx.defs_begin(i); j < fx.uses_begin(i); ++j) {
        defined_in[fx.ids[j]] = stamp;
        if (global[fx.ids[j]] != kNone) set_bit(d, global[fx.ids[j]]);
      }
    }
  }
  l.live_in.assign(n, {});
  l.live_out.assign(n, {});
  Words in_bits(n * w), out_bits(n * w), next_out(w), next_in(w);
  auto build_out = [&](std::size_t b) {
    VRegSet out;
    for (std::size_t s : f.blocks[b].succs)
      if (s < n) out.insert(l.live_in[s].begin(), l.live_in[s].end());
    return out;
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t b = n; b-- > 0;) {
      std::fill(next_out.begin(), next_out.end(), 0);
      for (std::size_t s : f.blocks[b].succs)
        if (s < n)
          for (std::size_t k = 0; k < w; ++k) next_out[k] |= in_bits[s * w + k];
      for (std::size_t k = 0; k < w; ++k) next_in[k] = uses_bits[b * w + k] | (next_out[k] & ~defs[b * w + k]);
      const bool out_changed = !std::equal(next_out.begin(), next_out.end(), out_bits.begin() + b * w);
      const bool in_changed = !std::equal(next_in.begin(), next_in.end(), in_bits.begin() + b * w);
      if (!out_changed && !in_changed) continue;
      changed = true;
      VRegSet out = build_out(b);
      if (in_changed) {
        const std::uint64_t* d = defs.data() + b * w;
        VRegSet in = uses[b];
        // Every register of a live-out set is read before its definition
        // in some block, so it has its number.
        for (VReg r : out)
          if (!test_bit(d, global[dense.id(r)])) in.insert(r);
        l.live_in[b] = std::move(in);
        std::copy(next_in.begin(), next_in.end(), in_bits.begin() + b * w);
      }
      if (out_changed) {
        l.live_out[b] = std::move(out);
        std::copy(next_out.begin(), next_out.end(), out_bits.begin() + b * w);
      }
    }
  }
  if (!exit_live.empty())
    for (std::size_t b = 0; b < n; ++b)
      if (f.blocks[b].succs.empty()) l.live_out[b].insert(exit_live.begin(), exit_live.end());
  l.instr_sets.reserve(n);
  for (VReg r : exit_live) dense.id(r);
  Words cur(dense.words());
  for (std::size_t b = 0; b < n; ++b)
    l.instr_sets.push_back(walk_block(first[b], first[b + 1] - first[b], l.live_out[b], cur, store));
  fx.ids = {};
  dense.end_walk();
  return l;
}

FlowInfo analyze_flow(const VmFunction& f) {
  FlowInfo fi;
  std::size_t n = f.blocks.size();
  if (n >= 2) {
    fi.preds.assign(n, {});
    for (std::size_t b = 0; b < n; ++b)
      for (std::size_t s : f.blocks[b].succs)
        if (s < n) fi.preds[s].push_back(b);
    fi.use_def_order.resize(n);
    for (std::size_t b = 0; b < n; ++b)
      fi.use_def.push_back(vmir_regalloc::instr_vreg_lists(f.blocks[b].instrs, 0, fi.use_def_order[b]));
  }
  fi.liveness = compute_liveness(f);
  return fi;
}

Pressure max_register_pressure(const VmLiveness& l) {
  Pressure best;
  auto count_one = [](Pressure& p, VReg r) {
    std::uint8_t bank;
    if (r.is_phys()) {
      PhysReg pr = r.phys_reg();
      if (pr.bank == 1 && pr.num >= 5) return;
      bank = pr.bank;
    } else {
      bank = r.cls;
    }
    if (bank == 0) ++p.data;
    else if (bank == 1) ++p.addr;
    else ++p.fp;
  };
  auto count = [&](const VRegSet& s) {
    Pressure p;
    for (VReg r : s) count_one(p, r);
    best = Pressure::max(best, p);
  };
  for (const auto& s : l.live_in) count(s);
  for (const auto& s : l.live_out) count(s);
  // Shared sets stand at many positions; each object is counted once in a
  // row, from its members (the count needs no hash set).
  LiveSet last;
  auto count_shared = [&](const LiveSet& s) {
    if (s == last) return;
    last = s;
    Pressure p;
    const LiveMembers m = s.members();
    for (std::uint32_t id : m.numbers) count_one(p, m.regs[id]);
    best = Pressure::max(best, p);
  };
  for (const InstrLiveSets& b : l.instr_sets) {
    for (const LiveSet& s : b.before) count_shared(s);
    for (const LiveSet& s : b.after) count_shared(s);
  }
  return best;
}

std::uint32_t lowest_frame_offset(const VmFunction& f) {
  std::uint32_t low = 0;
  const VReg a5 = VReg::phys(PhysReg::a(5));
  auto raise = [&](const std::optional<VmOperand>& o) {
    if (!o) return;
    if (auto* d = o->as<op::Disp>(); d && d->base == a5 && d->disp < 0)
      low = std::max<std::uint32_t>(low, static_cast<std::uint32_t>(-std::int32_t{d->disp}));
  };
  for (const VmBlock& b : f.blocks) {
    for (std::size_t i = 0; i < b.instrs.size(); ++i) {
      const VmInstr& in = b.instrs[i];
      raise(in.src);
      raise(in.dst);
      if (in.kind != InstrKind::Movea || !in.src || i + 1 >= b.instrs.size()) continue;
      auto v = in.src->as_imm();
      if (!v || *v >= 0 || *v == std::numeric_limits<std::int32_t>::min()) continue;
      const VmInstr& next = b.instrs[i + 1];
      if (next.kind == InstrKind::Adda && next.src && next.src->as_reg() == a5 && next.dst == in.dst)
        low = std::max<std::uint32_t>(low, static_cast<std::uint32_t>(-*v));
    }
  }
  return low;
}

}  // namespace cc_core::vmir

namespace cc_core::vmir_regalloc {

vmir::BlockUseDef instr_vreg_lists(const std::vector<vmir::VmInstr>& instrs) {
  vmir::BlockUseDef s;
  vmir::UsesDefs ud;
  for (const vmir::VmInstr& in : instrs) {
    vmir::instr_uses_defs_into(in, ud);
    for (vmir::VReg r : ud.uses)
      if (!s.defs.contains(r)) s.uses.insert(r);
    for (vmir::VReg r : ud.defs) s.defs.insert(r);
  }
  return s;
}

vmir::BlockUseDef instr_vreg_lists(const std::vector<vmir::VmInstr>& instrs, std::size_t from,
                                   vmir::SummaryOrder& order) {
  using Entry = vmir::SummaryOrder::Entry;
  from = std::min(from, instrs.size());
  // The entries the kept instructions made, put in again in their order:
  // each set then holds what a walk up to `from` leaves in it, laid out as
  // that walk lays it out.
  auto keep = [&](std::vector<Entry>& entries, vmir::VRegSet& into) {
    const auto end = std::partition_point(entries.begin(), entries.end(), [&](const Entry& e) { return e.at < from; });
    entries.erase(end, entries.end());
    for (const Entry& e : entries) into.insert(e.reg);
  };
  vmir::BlockUseDef s;
  keep(order.defs, s.defs);
  keep(order.uses, s.uses);
  thread_local vmir::UsesDefs ud;
  for (std::size_t i = from; i < instrs.size(); ++i) {
    vmir::instr_uses_defs_into(instrs[i], ud);
    const auto at = static_cast<std::uint32_t>(i);
    for (vmir::VReg r : ud.uses)
      if (!s.defs.contains(r) && s.uses.insert(r).second) order.uses.push_back(Entry{r, at});
    for (vmir::VReg r : ud.defs)
      if (s.defs.insert(r).second) order.defs.push_back(Entry{r, at});
  }
  return s;
}

}  // namespace cc_core::vmir_regalloc
