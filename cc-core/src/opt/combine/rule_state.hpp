// The rule body's tables and the per-kind rule groups that work on them.
//
// One RuleBody lives for one walk of one function. The walk resolves each
// instruction's operands through `const_repl` and `value_repl` before any
// rule sees it; a rule either rewrites the instruction in place (later
// groups see the new form), deletes it after recording what its result
// equals, or leaves it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cc-core/ir/ir.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/options.hpp"
#include "opt/combine/combine.hpp"
#include "opt/combine/pattern_tables.hpp"

namespace cc_core::combine {

// The object a pointer points into.
struct MemRoot {
  enum class Kind : std::uint8_t { Global, Alloca, StdArgBase, Opaque };
  Kind kind = Kind::Opaque;
  // Global: the global's number among the names the function's global_addr
  // instructions take, in order of first use; Alloca and Opaque: the value;
  // StdArgBase: named bytes.
  std::uint32_t id = 0;
  bool operator==(const MemRoot&) const = default;
};

struct PtrRoot {
  MemRoot root;
  std::int64_t offset = 0;
};

struct CastFact {
  IrCastKind kind = IrCastKind::Bitcast;
  IrType from = IrType::I32;
  IrType to = IrType::I32;
  IrOperand src;
};

struct CmpFact {
  IrOperand lhs, rhs;
  IrType ty = IrType::I32;
  IrBinOp op = IrBinOp::CmpEq;
};

struct MaskFact {
  IrOperand other;
  IrType ty = IrType::I32;
  std::int64_t mask = 0;
};

struct ShrFact {
  IrOperand shifted;
  IrType ty = IrType::I32;
  std::uint32_t amount = 0;
};

struct WordShrFact {
  IrType ty = IrType::I32;
  IrOperand shifted;
  IrOperand amount;
};

struct UnaryFact {
  IrType ty = IrType::I32;
  IrOperand src;
};

// What a stack slot holds from a byte offset on: a store of `ty` of `value`.
struct KnownStore {
  std::int64_t offset = 0;
  IrType ty = IrType::I32;
  IrOperand value;
  bool operator==(const KnownStore&) const = default;
};

// The known contents of the slots that do not escape, by alloca.
using SlotState = HashMap<ValId, std::vector<KnownStore>>;

// A value known to equal `x` op `c` computed in `ty`.
struct ChainFact {
  ValId x = 0;
  IrType ty = IrType::I32;
  IrBinOp op = IrBinOp::Add;
  std::int64_t c = 0;
};

// The known contents of named globals, by name.
using GlobalState = HashMap<std::string, std::vector<KnownStore>>;

// A pointer into the named global at a byte offset.
struct GlobalOffset {
  std::string name;
  std::int64_t offset = 0;
};

// A pointer known to equal `base` plus `offset` bytes.
struct PtrChain {
  ValId base = 0;
  std::int64_t offset = 0;
};

struct AllocaOffset {
  ValId alloca = 0;
  std::int64_t offset = 0;
};

// The allocas of a function, once each in order of definition and marked
// by value, so that asking about a value costs no hash.
class AllocaSet {
 public:
  void reset(std::size_t n) {
    list_.clear();
    marks_.reset(n);
  }
  void insert(ValId v) {
    if (marks_.contains(v)) return;
    marks_.insert(v);
    list_.push_back(v);
  }
  bool contains(ValId v) const { return marks_.contains(v); }
  bool empty() const { return list_.empty(); }
  std::size_t size() const { return list_.size(); }
  std::vector<ValId>::const_iterator begin() const { return list_.begin(); }
  std::vector<ValId>::const_iterator end() const { return list_.end(); }

 private:
  std::vector<ValId> list_;
  ValueMarks marks_;
};

// A set of value ids over a ValueTable that knows how many it holds.
class CountedMarks {
 public:
  void reset(std::size_t n) {
    marks_.reset(n);
    size_ = 0;
  }
  void insert(ValId v) {
    if (marks_.contains(v)) return;
    marks_.insert(v);
    ++size_;
  }
  bool contains(ValId v) const { return marks_.contains(v); }
  std::size_t size() const { return size_; }

 private:
  ValueMarks marks_;
  std::size_t size_ = 0;
};

// A map keyed by value whose keys are also marked in a value table (which
// several maps may share), so that asking about a value without an entry
// (most values) costs no hash. A mark only says "maybe": a marked key is
// looked up; without a table every key is.
template <class V>
class MarkedMap {
 public:
  using Map = HashMap<ValId, V>;
  void use_marks(ValueMarks& marks) { marks_ = &marks; }
  V& operator[](ValId k) {
    mark(k);
    return map_[k];
  }
  typename Map::iterator find(ValId k) { return maybe(k) ? map_.find(k) : map_.end(); }
  typename Map::const_iterator find(ValId k) const { return maybe(k) ? map_.find(k) : map_.end(); }
  typename Map::iterator end() { return map_.end(); }
  typename Map::const_iterator end() const { return map_.end(); }
  bool contains(ValId k) const { return maybe(k) && map_.contains(k); }
  template <class... A>
  auto emplace(ValId k, A&&... a) {
    mark(k);
    return map_.emplace(k, std::forward<A>(a)...);
  }
  template <class... A>
  auto try_emplace(ValId k, A&&... a) {
    mark(k);
    return map_.try_emplace(k, std::forward<A>(a)...);
  }
  template <class A>
  auto insert_or_assign(ValId k, A&& a) {
    mark(k);
    return map_.insert_or_assign(k, std::forward<A>(a));
  }
  bool empty() const { return map_.empty(); }
  std::size_t bucket_count() const { return map_.bucket_count(); }
  std::size_t size() const { return map_.size(); }
  typename Map::iterator begin() { return map_.begin(); }
  void erase(typename Map::iterator it) { map_.erase(it); }
  void clear() { map_.clear(); }

 private:
  void mark(ValId k) {
    if (marks_) marks_->insert(k);
  }
  bool maybe(ValId k) const { return !marks_ || marks_->contains(k); }
  Map map_;
  ValueMarks* marks_ = nullptr;
};

// Empties a map; clear() sweeps all of a map's storage, empty or not.
// A map of one entry (the usual case at a block head or after a small
// function) loses it by an erase, which costs less than that sweep.
template <class Map>
void clear_if_any(Map& m) {
  if (m.empty()) return;
  if (m.size() == 1)
    m.erase(m.begin());
  else
    m.clear();
}

// The entry of an object's known contents that starts at byte `o`, if any:
// the entries are sorted by offset and never overlap, so at most one does.
inline const KnownStore* known_entry_at(const std::vector<KnownStore>& entries, std::int64_t o) {
  auto it = std::lower_bound(entries.begin(), entries.end(), o,
                             [](const KnownStore& e, std::int64_t x) { return e.offset < x; });
  return it != entries.end() && it->offset == o ? &*it : nullptr;
}

// A constant widened to 64 bits by a Sext or Zext from `from`: the low 8,
// 16 or 32 bits extended when c lies in -2^31 .. 2^32 - 1, else c itself.
std::int64_t extend_wide(IrCastKind kind, IrType from, std::int64_t c);

// The tables of a rule body whose storage grows with the function: the
// value-indexed tables, the pattern tables and the maps from values to
// global names. Each thread keeps one set between bodies, emptied, so that
// a small function's body allocates none of them; a set that served a large
// function is let go instead, so that emptying one stays cheap and a
// thread holds little between functions.
struct RuleScratch {
  ValueMarks cross_block_values, early_used_values, escaping_values, used_values;
  ValueFacts<AllocaOffset> alloca_offsets;
  ValueTable<std::optional<PtrRoot>> ptr_roots;
  ValueTable<std::optional<ChainFact>> chain_facts;
  ValueTable<std::optional<PtrChain>> ptr_chain;
  PatternTables pattern_tables;
  MarkedMap<std::string> global_addr_names, global_ptr_names;
  HashMap<ValId, std::string> block_global_addrs;
  MarkedMap<GlobalOffset> global_ptr_offsets;
  // The keys of the three marked maps.
  ValueMarks global_keys;
  HashMap<std::string, ValId> block_global_values;
  // A body is using the set (a body made meanwhile takes a set of its own).
  bool busy = false;
};

struct RuleBody {
  // The thread's kept tables, or, while another body holds those, this
  // body's own; the table members below are references into them.
  std::unique_ptr<RuleScratch> own_scratch;
  RuleScratch& scratch;
  std::size_t value_width = 0;

  IrFunction& f;
  const ReadonlyInits& readonly_inits;
  const WritableInits& writable_inits;
  const GlobalRelocs& global_relocs;
  const NameSet& excluded_globals;
  const NameSet& call_preserved_globals;
  bool fold_stats = false;
  SlotTrace* slot_trace = nullptr;
  // The caller's kept dominator tree, or null.
  fold::DominatorMemo* doms = nullptr;

  // Switches.
  bool const_fold = false;
  bool dce = false;
  bool strength_reduce = false;
  bool any_fold = false;

  bool changed = false;
  bool branch_folded = false;

  // Function-wide facts built before the walk.
  ValueTable<std::optional<PtrRoot>>& ptr_roots = scratch.ptr_roots;
  HashMap<ValId, ValId> ptr_int_sources;
  HashMap<ValId, ValId> int32_copies;
  HashMap<ValId, CastFact> cast_facts;
  AllocaSet alloca_ids;
  ValueFacts<AllocaOffset>& alloca_offsets = scratch.alloca_offsets;
  MarkedMap<std::string>& global_addr_names = scratch.global_addr_names;
  ValueMarks& cross_block_values = scratch.cross_block_values;
  ValueMarks& early_used_values = scratch.early_used_values;
  CountedMarks escaped_allocas;
  // Whether a strlen call may be folded (the function's name sets do not
  // name strlen), looked up at the first such call.
  bool strlen_foldable();
  bool strlen_known = false;
  bool strlen_ok = false;
  // Pointers into globals (offset known or not), the known offsets, the
  // values that leave the function through a store, call or asm, the
  // values something reads (not counting stack-argument calls), and the
  // globals this function stores to.
  MarkedMap<std::string>& global_ptr_names = scratch.global_ptr_names;
  MarkedMap<GlobalOffset>& global_ptr_offsets = scratch.global_ptr_offsets;
  ValueMarks& escaping_values = scratch.escaping_values;
  ValueMarks& used_values = scratch.used_values;
  HashSet<std::string> stored_globals;
  HashSet<std::string> entry_stored_globals;
  bool has_calls = false;
  PhiLoops phi_facts;
  PatternTables& pattern_tables = scratch.pattern_tables;

  // Kept by the walk, function-wide. `replacements` marks every value
  // either map has an entry for, so that resolving an operand no map names
  // costs no look-up.
  HashMap<ValId, std::int64_t> const_repl;
  HashMap<ValId, IrOperand> value_repl;
  dce::Replacements replacements{const_repl, value_repl};
  HashMap<ValId, CmpFact> cmp_facts;
  HashMap<ValId, MaskFact> mask_facts;
  HashMap<ValId, ShrFact> shr_facts;
  HashMap<ValId, WordShrFact> word_shr_facts;
  HashMap<ValId, UnaryFact> neg_facts;
  HashMap<ValId, UnaryFact> not_facts;
  HashMap<ValId, ValId> alloca_int_images;
  ValueTable<std::optional<ChainFact>>& chain_facts = scratch.chain_facts;
  ValueTable<std::optional<PtrChain>>& ptr_chain = scratch.ptr_chain;

  // Per block, emptied at every block head.
  HashMap<ValId, std::int64_t> wide_consts;
  HashMap<ValId, IrOperand> widen_sources;
  HashMap<ValId, std::string>& block_global_addrs = scratch.block_global_addrs;
  HashMap<std::string, ValId>& block_global_values = scratch.block_global_values;
  SlotState slot_state;
  GlobalState global_state;
  HashMap<ValId, GlobalOffset> block_global_offsets;
  // Predecessors of each block, and the slot contents known at its end:
  // from the set-up's fixed point until the walk leaves the block.
  HashMap<BlockId, std::vector<BlockId>> preds;
  // Each block's place in the list, made when the walk first asks for it:
  // the walk changes terminators but neither adds nor removes blocks, and
  // most functions never ask.
  std::optional<HashMap<BlockId, std::size_t>> block_places;
  const HashMap<BlockId, std::size_t>& block_index() {
    if (!block_places) block_places = ir::block_index_map(f);
    return *block_places;
  }
  HashMap<BlockId, SlotState> slot_out;
  HashMap<BlockId, GlobalState> global_out;

  RuleBody(IrFunction& fn, const OptFlags& flags, const ReadonlyInits& ro,
           const WritableInits& wr, const GlobalRelocs& relocs, const NameSet& excluded,
           const NameSet& preserved, bool stats, SlotTrace* trace, fold::DominatorMemo* dom_memo);
  // Empties the thread's kept tables for the next body, or lets them go.
  ~RuleBody();
  RuleBody(const RuleBody&) = delete;
  RuleBody& operator=(const RuleBody&) = delete;

  bool run();

  // Fact set-up.
  void build_pointer_facts();
  // Which values are read outside their block or above their definition,
  // and the pattern tables, in one walk.
  void build_use_facts();
  void build_escapes();
  void build_known_contents();
  void seed_block_head(std::size_t pos);
  // The equality the only predecessor's branch decides, applied in the
  // straight run below it, and the phi arguments their edges decide.
  void settle_block_head(std::size_t block_pos);
  // What a store does to the known slot contents; only constants are
  // recorded when `constants_only` is set.
  void apply_slot_store(SlotState& state, const inst::Store& st, bool constants_only) const;
  // Pointers into globals and the globals the function may change; then
  // the global contents known at every block end.
  void build_global_facts();
  // Whether the function may change the named global: it stores to it, or
  // it calls something and the global is a writable one (`writable`, as the
  // caller looked it up) that calls may change.
  bool global_may_change(const std::string& name, bool writable) const;
  void build_global_contents();
  // What a store does to the known global contents; the walk also knows
  // the pointers loaded from tables of addresses (`walk`).
  void apply_global_store(GlobalState& state, const inst::Store& st, bool constants_only,
                          bool walk) const;
  // Whether a store's value is one the known-contents fixed points keep: a
  // constant or a float constant.
  bool constant_store_value(const IrOperand& v) const;

  // Walk helpers.
  // Every operand of the instruction (or terminator) resolved through the
  // replacement maps.
  void resolve_operands(IrInst& i) const;
  void resolve_operands(IrTerminator& t) const;
  void record_const(IrInst& i, ValId dst, std::int64_t c);
  void record_value(IrInst& i, ValId dst, const IrOperand& op);
  void delete_inst(IrInst& i);
  std::optional<std::int64_t> known_wide(const IrOperand& op) const;
  std::optional<std::int64_t> known_operand_constant(const IrOperand& op) const;
  PtrRoot pointer_root(ValId v) const;
  std::optional<ValId> int_image_pointer(ValId v) const;

  // Rule groups; each returns true when it deleted the instruction (or,
  // for the canonical forms, turned it into another kind).
  bool canonical_rules(IrInst& i, std::size_t block_pos);
  // Constant offsets of constant offsets addressed from the first base,
  // or the pointer's facts recorded; true when the instruction's turn
  // ends (a Gep whose offset is not a constant).
  bool pointer_chain_rules(IrInst& i, std::size_t block_pos);
  void record_pointer_facts(ValId d, ValId b, std::int64_t o, bool gep, bool sub);
  // IntToPtr of a pointer's integer image plus a constant, as a Gep.
  bool int_to_ptr_chain(IrInst& i, std::size_t block_pos);
  // The float constant bits of a value made by a Bitcast of an I64
  // constant to a float type.
  std::optional<std::int64_t> float_constant(const IrOperand& v, IrType to) const;
  // The float reads of a known word or float constant; true when the load
  // was rewritten or deleted.
  bool typed_known_read(IrInst& i, const std::vector<KnownStore>& entries, std::int64_t o);
  // With a slot trace: a load of 1, 2 or 4 bytes whose every byte some
  // known constant store covers, replaced by the assembled constant; true
  // when the load was deleted.
  bool assembled_slot_read(IrInst& i, const std::vector<KnownStore>& entries, std::int64_t o);
  // With a slot trace, whether a slot that gave bytes escaped or is still read.
  void finish_slot_trace();
  void global_load_rules(IrInst& i, std::size_t block_pos);
  bool read_initial_bytes(IrInst& i, const std::string& g, std::int64_t o);
  bool pointer_and_wide_rules(IrInst& i);
  void binop_rules(IrInst& i);
  void identity_rules(IrInst& i);
  void record_binop_facts(const inst::BinOp& b);
  void neg_rules(IrInst& i);
  void not_rules(IrInst& i);
  void cast_rules(IrInst& i, std::size_t block_pos);
  // Sext of a truncated signed shift of a sign-extended narrow value.
  void shift_back_rule(IrInst& i);
  void call_rules(IrInst& i);
  void memory_rules(IrInst& i);
  void store_rules(const inst::Store& st);
  void slot_load_rules(IrInst& i);

  // Block end: constant branches and switches, narrow switch selectors,
  // switches whose every arm ends where the default does.
  void block_end(IrBlock& blk);
  BlockId follow_forwarding(BlockId t, const HashMap<BlockId, std::size_t>& index) const;
};

}  // namespace cc_core::combine
