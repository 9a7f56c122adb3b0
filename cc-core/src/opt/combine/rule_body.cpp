// The per-instruction rule body: the function-wide pointer facts, the walk
// over every block with operand resolution, the pointer-root and 64-bit
// constant rules with the routing to the per-kind groups, the call and
// address rules, and the final resolution of phis and terminators.
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include <boost/container/small_vector.hpp>

#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"
#include "cc-core/const_arith.hpp"
#include "cc-core/fold.hpp"
#include "opt/addr_escape/addr_escape.hpp"
#include "opt/combine/bit_constraints.hpp"
#include "opt/combine/rule_state.hpp"
#include "opt/dce/dce.hpp"

namespace cc_core::combine {
namespace {

// A flag of 1 switches the pass on whatever the level, 2 leaves it to `by_level`, and any other
// value switches it off. With flag 2 and level 0 the result is false.
bool tri(std::uint8_t flag, bool by_level) {
  return flag == 1 || (flag == 2 && by_level);
}

bool rule_body_is_int32(IrType t) {
  return t == IrType::I32 || t == IrType::U32;
}

bool rule_body_is_wide(IrType t) {
  return t == IrType::I64 || t == IrType::U64;
}

// stride × k when it fits a signed 64-bit offset.
std::optional<std::int64_t> scaled_offset(std::uint32_t stride, std::int64_t k) {
  // The stride is widened to signed 64 bits before multiplying, so negative indices work: stride 8
  // and k -2 give -16. On overflow the empty result makes the callers record no derivation at all.
  std::int64_t r;
  if (__builtin_mul_overflow(static_cast<std::int64_t>(stride), k, &r)) return std::nullopt;
  return r;
}

// One link "dst is base plus offset bytes". build_pointer_facts collects these in walk order and
// turns them into roots afterwards, because a base may be defined in a block that is placed later.
struct Derived {
  ValId dst = 0;
  ValId base = 0;
  std::int64_t offset = 0;
};

}  // namespace

// Recomputes what widening the constant `c` from type `from` yields, as the stored constant may
// carry either sign form. For I8 and 0xFF, Sext gives -1 and Zext gives 255. Constants outside
// [-2^31, 2^32), non-integer types and types of 64 bits or more come back unchanged.
std::int64_t extend_wide(IrCastKind kind, IrType from, std::int64_t c) {
  if (c < -(std::int64_t{1} << 31) || c >= (std::int64_t{1} << 32)) return c;
  if (!ir::is_integer_type(from) || ir::int_width(from) >= 64) return c;
  const unsigned w = ir::int_width(from);
  // The return above keeps w below 64, so this shift is defined.
  const std::uint64_t m = (1ull << w) - 1;
  std::uint64_t u = static_cast<std::uint64_t>(c) & m;
  // A set top bit of the narrow value fills all higher bits: I8 0x80 becomes -128, while 0x7F
  // stays 127.
  if (kind == IrCastKind::Sext && (u >> (w - 1)) != 0) u |= ~m;
  return static_cast<std::int64_t>(u);
}

namespace {

// One set of tables per thread, reused by successive RuleBody objects so that their storage
// survives from function to function. `busy` is true while a RuleBody holds it.
thread_local RuleScratch kept_scratch;

// Hands out the thread's kept tables, or a fresh heap set stored in `own` when another RuleBody on
// this thread still holds them. Whether `own` is set is how the destructor later tells the two
// cases apart.
RuleScratch& take_scratch(std::unique_ptr<RuleScratch>& own) {
  if (!kept_scratch.busy) {
    kept_scratch.busy = true;
    return kept_scratch;
  }
  own = std::make_unique<RuleScratch>();
  return *own;
}

// Most functions name a global or two, and the storage a map takes at its
// first insert costs more than a small function's whole walk: a kept map
// stays allocated unless it grew beyond this, and a kept table unless the
// function had more values than this.
constexpr std::size_t kKeptBuckets = 64;
constexpr std::size_t kKeptWidth = 2048;

template <class Map>
void empty_out(Map& m) {
  // The test is on buckets and not on entries, because a map that once grew large keeps its
  // buckets after being cleared and would go on holding that memory.
  if (m.bucket_count() > kKeptBuckets)
    m = Map{};
  else
    clear_if_any(m);
}

}  // namespace

// Returns the kept tables to the thread. A private set needs no emptying, since it is destroyed
// along with its owner.
RuleBody::~RuleBody() {
  if (own_scratch) return;
  RuleScratch& s = scratch;
  empty_out(s.global_addr_names);
  empty_out(s.global_ptr_names);
  empty_out(s.block_global_addrs);
  empty_out(s.global_ptr_offsets);
  empty_out(s.block_global_values);
  empty_out(s.pattern_tables.demands32);
  // Tables sized for a very wide function are replaced by empty ones to give their memory back.
  // Narrower ones stay as they are here.
  if (value_width > kKeptWidth) {
    s.global_keys = {};
    s.cross_block_values = {};
    s.early_used_values = {};
    s.escaping_values = {};
    s.used_values = {};
    s.alloca_offsets = {};
    s.ptr_roots = {};
    s.chain_facts = {};
    s.ptr_chain = {};
    s.pattern_tables.use_counts = {};
    s.pattern_tables.loads32 = {};
    s.pattern_tables.binop_sites = {};
  }
  // Released last, after the tables have been emptied, so that the next holder does not meet
  // half-cleaned state.
  s.busy = false;
}

// `scratch` is bound through take_scratch, which may assign own_scratch. That member therefore has
// to be declared before `scratch`, as members are initialised in declaration order.
RuleBody::RuleBody(IrFunction& fn, const OptFlags& flags, const ReadonlyInits& ro,
                   const WritableInits& wr, const GlobalRelocs& relocs, const NameSet& excluded,
                   const NameSet& preserved, bool stats, SlotTrace* trace,
                   fold::DominatorMemo* dom_memo)
    : scratch(take_scratch(own_scratch)),
      f(fn),
      readonly_inits(ro),
      writable_inits(wr),
      global_relocs(relocs),
      excluded_globals(excluded),
      call_preserved_globals(preserved),
      fold_stats(stats),
      slot_trace(trace),
      doms(dom_memo) {
  const bool level = flags.level >= 1;
  // Unlike the flags below, a value of 2 turns constant folding on at level 0 too.
  const_fold = flags.const_fold == 1 || flags.const_fold == 2;
  dce = tri(flags.dce, level);
  // When left to the level (flag 2), strength reduction also needs opt_size to be 0; a flag of 1
  // overrides both conditions.
  strength_reduce = tri(flags.strength_reduce, level && flags.opt_size == 0);
  any_fold = const_fold || strength_reduce;
  // Far value ids (IR text may use any) go to the tables' side maps.
  const std::size_t width = ir::dense_value_width(fn);
  // Kept for the destructor, which decides by it whether the tables are too large to keep.
  value_width = width;
  cross_block_values.reset(width);
  early_used_values.reset(width);
  escaping_values.reset(width);
  used_values.reset(width);
  replacements.reset(width);
  alloca_offsets.reset(width);
  escaped_allocas.reset(width);
  alloca_ids.reset(width);
  // One mark set serves the three global maps below, so it is sized for this function before they
  // are given it.
  scratch.global_keys.reset(width);
  global_addr_names.use_marks(scratch.global_keys);
  global_ptr_names.use_marks(scratch.global_keys);
  global_ptr_offsets.use_marks(scratch.global_keys);
  ptr_roots.reset(width, std::nullopt);
  chain_facts.reset(width, std::nullopt);
  ptr_chain.reset(width, std::nullopt);
}

// Fills two separate tables. alloca_offsets knows only stack slots and lets offsets wrap, while
// ptr_roots covers slots, globals, argument bases and unknown pointers and drops an offset that
// overflows. The same walk notes the casts that later rules look through.
void RuleBody::build_pointer_facts() {
  // Roots: the objects themselves, then the pointers derived from them by
  // constant offsets, resolved over at most 16 passes.
  std::vector<Derived> derived;
  // Global names by number in order of first use, found by a scan while
  // they are few (most functions name a global or two) and by a map
  // beyond; the views live while the set-up runs.
  constexpr std::size_t kFewGlobals = 8;
  boost::container::small_vector<std::string_view, kFewGlobals> few_globals;
  HashMap<std::string_view, std::uint32_t> many_globals;
  auto global_number = [&](std::string_view name) -> std::uint32_t {
    // An empty map means the short list is still in use. The ninth distinct name moves the eight
    // listed ones into the map under their numbers 0 to 7 and then gets number 8 itself, so
    // numbers handed out earlier stay valid.
    if (many_globals.empty()) {
      for (std::size_t k = 0; k < few_globals.size(); ++k)
        if (few_globals[k] == name) return static_cast<std::uint32_t>(k);
      if (few_globals.size() < kFewGlobals) {
        few_globals.push_back(name);
        return static_cast<std::uint32_t>(few_globals.size() - 1);
      }
      for (std::size_t k = 0; k < few_globals.size(); ++k)
        many_globals.emplace(few_globals[k], static_cast<std::uint32_t>(k));
    }
    return many_globals.try_emplace(name, static_cast<std::uint32_t>(many_globals.size())).first->second;
  };
  // The destinations of all links. A base that is missing here is not itself derived, and so may
  // need a root of its own.
  ValueMarks derived_values;
  derived_values.reset(ir::dense_value_width(f));
  auto derive = [&](ValId dst, ValId base, std::int64_t off) {
    derived.push_back({dst, base, off});
    derived_values.insert(dst);
  };
  // Slots: every alloca and the pointers derived from one by a constant
  // offset, in one pass in order (the pass below, which reads no slot).
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* a = inst_as<inst::Alloca>(i)) alloca_ids.insert(a->dst);
  // All slots are seeded before the walk, so a pointer derived from a slot resolves even where its
  // block is placed before the alloca's block.
  for (ValId a : alloca_ids) alloca_offsets[a] = {a, 0};
  // Adds dst to the table when its base is already there and the step is constant. With p at
  // offset 8 of a slot, a Gep of stride 4 and index 3 on p gives offset 20 in the same slot.
  auto slot_step = [&](const IrInst& i) {
    std::optional<std::int64_t> off;
    IrOperand base;
    ValId dst = 0;
    if (const auto* gep = inst_as<inst::Gep>(i)) {
      if (gep->base.is_value() && gep->offset.is_const())
        off = scaled_offset(gep->stride, gep->offset.constant());
      base = gep->base;
      dst = gep->dst;
    } else if (const auto* bo = inst_as<inst::BinOp>(i)) {
      if (bo->ty == IrType::Ptr && bo->lhs.is_value() && bo->rhs.is_const()) {
        if (bo->op == IrBinOp::Add) off = bo->rhs.constant();
        // Negating in unsigned arithmetic avoids signed overflow; the smallest 64-bit value maps
        // to itself.
        if (bo->op == IrBinOp::Sub)
          off = static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(bo->rhs.constant()));
      }
      base = bo->lhs;
      dst = bo->dst;
    }
    if (!off || !base.is_value()) return;
    const AllocaOffset* it = alloca_offsets.find(base.id());
    if (!it) return;
    const auto sum = static_cast<std::int64_t>(static_cast<std::uint64_t>(it->offset) +
                                               static_cast<std::uint64_t>(*off));
    // The entry is complete before the subscript below, so nothing is read through `it` once that
    // subscript may have inserted a new element.
    const AllocaOffset entry{it->alloca, sum};
    alloca_offsets[dst] = entry;
  };
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) {
      // Runs ahead of the chain below because several of its branches leave the iteration with
      // `continue`.
      slot_step(i);
      if (const auto* a = inst_as<inst::Alloca>(i)) {
        ptr_roots.at(a->dst) = PtrRoot{{MemRoot::Kind::Alloca, a->dst}, 0};
      } else if (const auto* g = inst_as<inst::GlobalAddr>(i)) {
        // The root is the number of the name and not the value id, so two GlobalAddr instructions
        // naming one global share a root and their pointers can be compared.
        ptr_roots.at(g->dst) = PtrRoot{{MemRoot::Kind::Global, global_number(g->name)}, 0};
        global_addr_names[g->dst] = g->name;
      } else if (const auto* s = inst_as<inst::StdArgBase>(i)) {
        ptr_roots.at(s->dst) = PtrRoot{{MemRoot::Kind::StdArgBase, s->named_bytes}, 0};
      } else if (const auto* bo = inst_as<inst::BinOp>(i)) {
        if (bo->ty != IrType::Ptr) continue;
        // The smallest 64-bit constant is left out because its negation does not fit. The pointer
        // then gets no link from this instruction.
        if (bo->op == IrBinOp::Sub && bo->lhs.is_value() && bo->rhs.is_const() &&
            bo->rhs.constant() != std::numeric_limits<std::int64_t>::min()) {
          derive(bo->dst, bo->lhs.id(), -bo->rhs.constant());
        } else if (bo->op == IrBinOp::Add) {
          if (bo->lhs.is_value() && bo->rhs.is_const())
            derive(bo->dst, bo->lhs.id(), bo->rhs.constant());
          else if (bo->rhs.is_value() && bo->lhs.is_const())
            derive(bo->dst, bo->rhs.id(), bo->lhs.constant());
        }
      } else if (const auto* gep = inst_as<inst::Gep>(i)) {
        if (!gep->base.is_value() || !gep->offset.is_const()) continue;
        if (auto off = scaled_offset(gep->stride, gep->offset.constant()))
          derive(gep->dst, gep->base.id(), *off);
      } else if (const auto* c = inst_as<inst::Cast>(i)) {
        if (!c->src.is_value()) {
          // Of the casts of constants, only I64 bits reinterpreted as a float are noted here. The
          // tables below are keyed by a source value id, which a constant does not have.
          if (c->kind == IrCastKind::Bitcast && c->from == IrType::I64 && ir::is_float_type(c->to))
            cast_facts[c->dst] = {c->kind, c->from, c->to, c->src};
          continue;
        }
        // A pointer-to-pointer bitcast counts as a step of 0 bytes. The two cases after it record
        // 32-bit integer images of pointers and plain copies of 32-bit integers, which
        // int_image_pointer follows back.
        if (c->kind == IrCastKind::Bitcast && c->from == IrType::Ptr && c->to == IrType::Ptr)
          derive(c->dst, c->src.id(), 0);
        else if (c->kind == IrCastKind::PtrToInt && c->from == IrType::Ptr && rule_body_is_int32(c->to))
          ptr_int_sources[c->dst] = c->src.id();
        else if ((c->kind == IrCastKind::Trunc || c->kind == IrCastKind::Bitcast) &&
                 rule_body_is_int32(c->from) && rule_body_is_int32(c->to))
          int32_copies[c->dst] = c->src.id();
      }
    }
  }
  // A base with neither a link nor a root becomes an unknown object of its own. Pointers p + 4 and
  // p + 8 then share root p, and their distance of 4 is known even though p is not.
  for (const auto& d : derived)
    if (!derived_values.contains(d.base) && !ptr_roots.get(d.base))
      ptr_roots.at(d.base) = PtrRoot{{MemRoot::Kind::Opaque, d.base}, 0};
  // Links in definition order all settle in the first pass; later passes serve those whose base
  // comes later in the list. Stopping at the limit only leaves some pointers without a root, and
  // pointer_root treats those as unknown objects.
  for (int pass = 0; pass < 16; ++pass) {
    bool grew = false;
    for (const auto& d : derived) {
      if (ptr_roots.get(d.dst)) continue;
      const auto& base = ptr_roots.get(d.base);
      if (!base) continue;
      std::int64_t off;
      // An overflowing sum leaves dst without a root, and with it the pointers derived from dst.
      if (__builtin_add_overflow(d.offset, base->offset, &off)) continue;
      const PtrRoot r{base->root, off};
      ptr_roots.at(d.dst) = r;
      grew = true;
    }
    if (!grew) break;
  }
}

// Leaves a Nop in place instead of erasing, so positions and references into the block's
// instruction list stay valid during the walk. Pointers a caller got from inst_as for this
// instruction are dead afterwards.
void RuleBody::delete_inst(IrInst& i) {
  i = inst::Nop{};
  changed = true;
}

void RuleBody::resolve_operands(IrInst& i) const { dce::rewrite_operands(i, replacements); }

void RuleBody::resolve_operands(IrTerminator& t) const { dce::rewrite_operands(t, replacements); }

// Notes that every use of `dst` is to become the constant `c`, then drops the instruction. The
// uses themselves change when resolve_operands reaches them, which may be as late as the sweep at
// the end of run.
void RuleBody::record_const(IrInst& i, ValId dst, std::int64_t c) {
  const_repl[dst] = c;
  replacements.note(dst);
  delete_inst(i);
}

// `op` may be a reference into the instruction itself, so it has to be copied into the table
// before delete_inst overwrites it. Constants go to const_repl, which keeps value_repl free of
// them.
void RuleBody::record_value(IrInst& i, ValId dst, const IrOperand& op) {
  if (op.is_const())
    const_repl[dst] = op.constant();
  else
    value_repl[dst] = op;
  replacements.note(dst);
  delete_inst(i);
}

// The constant an operand stands for, either literally or through wide_consts. run empties that
// map at each block, so facts do not carry over from one block to the next.
std::optional<std::int64_t> RuleBody::known_wide(const IrOperand& op) const {
  if (op.is_const()) return op.constant();
  if (auto it = wide_consts.find(op.id()); it != wide_consts.end()) return it->second;
  return std::nullopt;
}

// Goes one step further than known_wide by looking through a widening of a constant to 64 bits: a
// Sext of the I32 constant 0xFFFFFFFF is known as -1.
std::optional<std::int64_t> RuleBody::known_operand_constant(const IrOperand& op) const {
  if (op.is_const()) return op.constant();
  if (auto it = wide_consts.find(op.id()); it != wide_consts.end()) return it->second;
  auto c = cast_facts.find(op.id());
  if (c == cast_facts.end()) return std::nullopt;
  const CastFact& cf = c->second;
  if ((cf.kind != IrCastKind::Sext && cf.kind != IrCastKind::Zext) || !rule_body_is_wide(cf.to) ||
      !cf.src.is_const())
    return std::nullopt;
  return extend_wide(cf.kind, cf.from, cf.src.constant());
}

// Follows the recorded replacements to the value now standing for `v` and returns its root. A
// pointer with no known root is an unknown object at offset 0, so it shares a root only with
// itself and with pointers derived from it.
PtrRoot RuleBody::pointer_root(ValId v) const {
  IrOperand cur = IrOperand::v(v);
  // The chain cannot have more distinct links than the map has entries, so the bound ends the loop
  // even if replacements formed a cycle.
  for (std::size_t n = 0; n <= value_repl.size() && cur.is_value(); ++n) {
    auto it = value_repl.find(cur.id());
    if (it == value_repl.end()) break;
    cur = it->second;
  }
  if (cur.is_value()) {
    if (const auto& r = ptr_roots.get(cur.id())) return *r;
    return {{MemRoot::Kind::Opaque, cur.id()}, 0};
  }
  return {{MemRoot::Kind::Opaque, v}, 0};
}

// Finds the pointer whose 32-bit integer image `v` is, looking through at most seven copies. An
// image behind a longer chain counts as unknown, which only loses a fold.
std::optional<ValId> RuleBody::int_image_pointer(ValId v) const {
  ValId cur = v;
  for (int step = 0; step <= 7; ++step) {
    if (auto it = ptr_int_sources.find(cur); it != ptr_int_sources.end()) return it->second;
    auto c = int32_copies.find(cur);
    if (c == int32_copies.end()) return std::nullopt;
    cur = c->second;
  }
  return std::nullopt;
}

// Returns true once the instruction has been replaced and turned into a Nop, and run then skips
// the other rules for it. On false the instruction is unchanged.
bool RuleBody::pointer_and_wide_rules(IrInst& i) {
  if (auto* b = inst_as<inst::BinOp>(i)) {
    const bool values = b->lhs.is_value() && b->rhs.is_value();
    // Difference of two pointers into one object.
    if (b->op == IrBinOp::Sub && rule_body_is_int32(b->ty) && values) {
      auto pl = int_image_pointer(b->lhs.id());
      auto pr = int_image_pointer(b->rhs.id());
      if (pl && pr) {
        PtrRoot a = pointer_root(*pl), c = pointer_root(*pr);
        // With one shared root the unknown base address cancels out: offsets 12 and 4 give 8.
        // Different roots say nothing about the distance, so the subtraction stays.
        if (a.root == c.root) {
          const auto d = static_cast<std::int64_t>(static_cast<std::uint64_t>(a.offset) -
                                                   static_cast<std::uint64_t>(c.offset));
          record_const(i, b->dst, ir::normalize_to_type(d, b->ty));
          return true;
        }
      } else {
        // Second way to the same answer, tried when at least one side has no known pointer behind
        // it: both operands are integer images of addresses in the same slot.
        auto il = alloca_int_images.find(b->lhs.id());
        auto ir_ = alloca_int_images.find(b->rhs.id());
        if (il != alloca_int_images.end() && ir_ != alloca_int_images.end()) {
          const AllocaOffset* ol = alloca_offsets.find(il->second);
          const AllocaOffset* orr = alloca_offsets.find(ir_->second);
          if (ol && orr && ol->alloca == orr->alloca) {
            record_const(i, b->dst,
                         static_cast<std::int64_t>(static_cast<std::uint64_t>(ol->offset) -
                                                   static_cast<std::uint64_t>(orr->offset)));
            return true;
          }
        }
      }
    }
    // Comparison of two pointers into one object.
    if (b->ty == IrType::Ptr && values && is_comparison(b->op)) {
      PtrRoot a = pointer_root(b->lhs.id()), c = pointer_root(b->rhs.id());
      if (a.root == c.root) {
        const auto ua = static_cast<std::uint64_t>(a.offset);
        const auto uc = static_cast<std::uint64_t>(c.offset);
        // Equality is decided on the low 32 bits of the offsets, so offsets 0 and 0x100000000
        // count as the same address.
        const bool low_equal = static_cast<std::uint32_t>(ua) == static_cast<std::uint32_t>(uc);
        std::optional<bool> r;
        if (b->op == IrBinOp::CmpEq) r = low_equal;
        if (b->op == IrBinOp::CmpNe) r = !low_equal;
        // Order needs more than a shared root, because an address may wrap. Unknown objects are
        // excluded, and so are negative offsets, which become huge as unsigned numbers: -4 fails
        // the limit. Equality results from above are kept as they are.
        if (!r && a.root.kind != MemRoot::Kind::Opaque && ua < 0x1000001 && uc < 0x1000001) {
          if (b->op == IrBinOp::CmpLt) r = ua < uc;
          if (b->op == IrBinOp::CmpLe) r = ua <= uc;
          if (b->op == IrBinOp::CmpGt) r = ua > uc;
          if (b->op == IrBinOp::CmpGe) r = ua >= uc;
        }
        if (r) {
          record_const(i, b->dst, *r ? 1 : 0);
          return true;
        }
      }
    }
    // A global's address is never null.
    if (b->ty == IrType::Ptr && (b->op == IrBinOp::CmpEq || b->op == IrBinOp::CmpNe)) {
      // Looks only at globals whose address was taken in the current block, as run clears
      // block_global_addrs at each block start.
      auto is_global = [&](const IrOperand& o) {
        return o.is_value() && block_global_addrs.contains(o.id());
      };
      auto is_null = [](const IrOperand& o) { return o.is_const() && o.constant() == 0; };
      if ((is_null(b->lhs) && is_global(b->rhs)) || (is_null(b->rhs) && is_global(b->lhs))) {
        record_const(i, b->dst, b->op == IrBinOp::CmpEq ? 0 : 1);
        return true;
      }
    }
    // 64-bit arithmetic on known values.
    if (rule_body_is_wide(b->ty)) {
      auto l = known_wide(b->lhs), r = known_wide(b->rhs);
      if (l && r) {
        // eval_binop may return nothing, in which case the instruction stays. Otherwise the result
        // goes into wide_consts as well, where known_wide finds it for later instructions of this
        // block.
        if (auto v = dce::eval_binop(b->op, b->ty, *l, *r)) {
          wide_consts[b->dst] = *v;
          record_const(i, b->dst, *v);
          return true;
        }
      }
    }
    return false;
  }
  if (auto* n = inst_as<inst::Neg>(i)) {
    if (!rule_body_is_wide(n->ty)) return false;
    auto v = known_wide(n->src);
    if (!v) return false;
    // Unsigned negation again, so the smallest 64-bit value yields itself instead of overflowing.
    const auto c = static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(*v));
    wide_consts[n->dst] = c;
    record_const(i, n->dst, c);
    return true;
  }
  return false;
}

// Turns an indirect call through a known global's address into a direct call by name. It has to
// run before memory_rules, which forgets more after a call without a name.
void RuleBody::call_rules(IrInst& i) {
  auto* call = inst_as<inst::Call>(i);
  CallData& d = *call->data;
  if (d.fn_name || !d.func.is_value()) return;
  const std::string* name = nullptr;
  if (auto it = block_global_addrs.find(d.func.id()); it != block_global_addrs.end())
    name = &it->second;
  else if (auto g = global_addr_names.find(d.func.id()); g != global_addr_names.end())
    name = &g->second;
  if (!name) return;
  d.fn_name = *name;
  // The constant drops the call's use of the address value, so this call no longer keeps that
  // value alive.
  d.func = IrOperand::c(0);
  changed = true;
}

// Finds which values are read outside their defining block and which are read in a block placed
// before it. The later rules use this to avoid replacing values whose readers the walk has already
// passed.
void RuleBody::build_use_facts() {
  // In one block every value is read where it is made: only the pattern
  // tables count the reads.
  if (f.blocks.size() <= 1) {
    build_pattern_tables(f, pattern_tables);
    return;
  }
  // Definition blocks by position (block ids may repeat only in broken IR;
  // the first position counts).
  // The ids below the dense width sit in a flat list, any other (broken IR
  // may name one) in a map.
  constexpr std::uint32_t kNone = ~std::uint32_t{0};
  const std::size_t width = ir::dense_value_width(f);
  std::vector<std::uint32_t> def_pos(width, kNone);
  HashMap<ValId, std::uint32_t> far_pos;
  for (std::size_t p = 0; p < f.blocks.size(); ++p)
    for (const auto& i : f.blocks[p].insts)
      ir::for_each_def(i, [&](ValId d) {
        if (d < width)
          def_pos[d] = static_cast<std::uint32_t>(p);
        else
          far_pos[d] = static_cast<std::uint32_t>(p);
      });
  build_pattern_tables(f, pattern_tables, [&](ValId v, std::size_t in) {
    std::uint32_t at = kNone;
    if (v < width) {
      at = def_pos[v];
    } else if (!far_pos.empty()) {
      if (auto it = far_pos.find(v); it != far_pos.end()) at = it->second;
    }
    // The value has no defining instruction in the function, so there is no position to compare
    // with.
    if (at == kNone) return;
    // A value defined at position 3 and read at position 5 is only a cross-block value; read at
    // position 1 it is an early-used one too.
    if (at != in) cross_block_values.insert(v);
    if (in < at) early_used_values.insert(v);
  });
}

// strlen may be folded only while its name is in none of the three sets. The answer is worked out
// at the first question and kept, so the sets must not change during the life of this object.
bool RuleBody::strlen_foldable() {
  if (!strlen_known) {
    static const std::string kStrlen = "strlen";
    auto named = [&](const SharedBox<HashSet<std::string>>& set) { return set.contains(kStrlen); };
    strlen_ok = !named(f.pure_names) && !named(f.const_names) && !named(f.impure_names);
    strlen_known = true;
  }
  return strlen_ok;
}

// Relies on the slot tables of build_pointer_facts, so it must run after it. slot_load_rules
// forwards no stored value from a slot marked here.
void RuleBody::build_escapes() {
  // Any way out the address analysis sees (stored, passed, returned,
  // converted to an integer, merged by a phi with something else) counts.
  // Without a slot there is nothing to ask about.
  if (alloca_ids.empty()) return;
  auto slot_of = [&](const IrOperand& v) -> std::optional<ValId> {
    if (!v.is_value()) return std::nullopt;
    if (alloca_ids.contains(v.id())) return v.id();
    if (const AllocaOffset* it = alloca_offsets.find(v.id())) return it->alloca;
    return std::nullopt;
  };
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) {
      if (const auto* st = inst_as<inst::Store>(i)) {
        auto a = slot_of(st->val);
        if (!a) continue;
        const AllocaOffset* into = st->ptr.is_value() ? alloca_offsets.find(st->ptr.id()) : nullptr;
        // A slot's address stored into that same slot does not settle the matter here; the index
        // below decides such slots unless another use has marked them.
        if (into && into->alloca == *a) continue;
        escaped_allocas.insert(*a);
      } else if (const auto* call = inst_as<inst::Call>(i)) {
        for (const auto& arg : call->data->args)
          if (auto a = slot_of(arg)) escaped_allocas.insert(*a);
      } else if (const auto* as = inst_as<inst::Asm>(i)) {
        for (const auto& in : as->data->inputs)
          if (auto a = slot_of(in.operand)) escaped_allocas.insert(*a);
      }
    }
  }
  // The scan above settles most slots whose address is taken (passed to a
  // call or stored); the index, which costs a walk of every use, is asked
  // only about the others.
  if (escaped_allocas.size() == alloca_ids.size()) return;
  // Reached only when some slot is still undecided. The size test above is enough because
  // escaped_allocas holds nothing but members of alloca_ids.
  const addr_escape::EscapeIndex index(f);
  for (ValId a : alloca_ids)
    if (!escaped_allocas.contains(a) && index.escapes(a)) escaped_allocas.insert(a);
}

// run has already resolved the operands when a store arrives here, so both states see the
// replacement values and not ids that are about to vanish.
void RuleBody::store_rules(const inst::Store& st) {
  apply_slot_store(slot_state, st, false);
  apply_global_store(global_state, st, false, true);
}

// Replaces a load from a private stack slot by what the walk knows was stored there. It gives up
// on volatile loads, slots whose address escapes, and results read in a block placed before this
// one.
void RuleBody::slot_load_rules(IrInst& i) {
  auto* ld = inst_as<inst::Load>(i);
  if (ld->is_volatile || !ld->ptr.is_value()) return;
  const AllocaOffset* it = alloca_offsets.find(ld->ptr.id());
  if (!it || escaped_allocas.contains(it->alloca) || early_used_values.contains(ld->dst)) return;
  auto slot = slot_state.find(it->alloca);
  if (slot == slot_state.end()) return;
  // With a trace, a load lacking an entry of its own size at its exact offset is first tried byte
  // by byte, and each slot folded that way is noted for finish_slot_trace.
  if (slot_trace) {
    const KnownStore* exact = known_entry_at(slot->second, it->offset);
    if ((!exact || ir::type_byte_size(exact->ty) != ir::type_byte_size(ld->ty)) &&
        assembled_slot_read(i, slot->second, it->offset)) {
      slot_trace->folded.insert(it->alloca);
      return;
    }
  }
  // A word of a stored double, or a float made of stored words.
  if (typed_known_read(i, slot->second, it->offset)) return;
  const KnownStore* k = known_entry_at(slot->second, it->offset);
  if (!k) return;
  if (k->ty == ld->ty) {
    // A value whose recorded type is another one (a store that narrows)
    // is not what the load reads.
    if (k->value.is_value()) {
      auto t = f.value_types.find(k->value.id());
      if (t == f.value_types.end() || t->second != ld->ty) return;
      record_value(i, ld->dst, k->value);
    } else {
      // An integer constant may be wider than the stored type, so it is cut to what memory would
      // return: 300 stored as U8 reads back as 44. Float constants pass unchanged.
      const std::int64_t c = k->value.constant();
      record_const(i, ld->dst, ir::is_integer_type(ld->ty) ? ir::normalize_to_type(c, ld->ty) : c);
    }
    return;
  }
  const unsigned size = ir::type_byte_size(ld->ty);
  // With different types, only an integer constant of equal size can be reread, as the bytes are
  // the same and only the sign reading differs. A value would need a conversion, so it is left
  // alone.
  if (!ir::is_integer_type(k->ty) || !ir::is_integer_type(ld->ty) ||
      ir::type_byte_size(k->ty) != size || !k->value.is_const())
    return;
  record_const(i, ld->dst, ir::normalize_to_type(k->value.constant(), ld->ty));
}

// Builds a load of at most 32 bits from the bytes of stored integer constants. With I32 0x11223344
// at offset 0, a U16 load at offset 2 takes bytes 0x33 and 0x44 and becomes 0x3344. One unknown
// byte leaves the load in place.
bool RuleBody::assembled_slot_read(IrInst& i, const std::vector<KnownStore>& entries,
                                   std::int64_t o) {
  const auto* ld = inst_as<inst::Load>(i);
  const IrType t = ld->ty;
  if (!ir::is_integer_type(t) || t == IrType::I64 || t == IrType::U64) return false;
  const unsigned n = ir::type_byte_size(t);
  // Memory is big-endian: byte j of an s-byte constant c is bits
  // (s - 1 - j) * 8 upwards.
  auto byte_at = [&](std::int64_t at) -> std::optional<std::uint8_t> {
    // Searches backwards for the integer entry that covers the byte, nearest start first; eight
    // steps are enough because no wider entry is used.
    for (unsigned j = 0; j < 8; ++j) {
      const KnownStore* e = known_entry_at(entries, at - j);
      if (!e || !ir::is_integer_type(e->ty)) continue;
      const unsigned s = ir::type_byte_size(e->ty);
      if (s > 8 || j >= s) continue;
      // A 64-bit constant may stand as the extension of a narrower one.
      const auto known = known_operand_constant(e->value);
      // The nearest covering entry decides. If its value is unknown the byte is unknown, and
      // entries starting further back are not consulted.
      if (!known) return std::nullopt;
      const auto c = static_cast<std::uint64_t>(*known);
      return static_cast<std::uint8_t>(c >> ((s - 1 - j) * 8));
    }
    return std::nullopt;
  };
  std::uint64_t word = 0;
  for (unsigned k = 0; k < n; ++k) {
    const auto b = byte_at(o + k);
    if (!b) return false;
    word = word << 8 | *b;
  }
  record_const(i, ld->dst, ir::normalize_to_type(static_cast<std::int64_t>(word), t));
  return true;
}

// Sets `clobbered` when a slot folded from bytes escapes, or when some load from such a slot is
// still left. Folded loads are Nops by now, so only surviving ones are found. run calls this only
// with a trace present.
void RuleBody::finish_slot_trace() {
  bool clobbered = false;
  for (ValId a : slot_trace->folded) clobbered = clobbered || escaped_allocas.contains(a);
  for (const auto& b : f.blocks) {
    if (clobbered) break;
    for (const auto& i : b.insts) {
      const auto* ld = inst_as<inst::Load>(i);
      if (!ld || !ld->ptr.is_value()) continue;
      const AllocaOffset* at = alloca_offsets.find(ld->ptr.id());
      if (at && slot_trace->folded.contains(at->alloca)) {
        clobbered = true;
        break;
      }
    }
  }
  slot_trace->clobbered = clobbered;
}

void RuleBody::memory_rules(IrInst& i) {
  if (const auto* st = inst_as<inst::Store>(i)) {
    store_rules(*st);
    return;
  }
  if (const auto* g = inst_as<inst::GlobalAddr>(i)) {
    // Recorded before the instruction may be dropped below, since record_value destroys what `g`
    // points to, and later rules still look up a global's name by this id.
    block_global_addrs[g->dst] = g->name;
    if (!dce) return;
    // The first address of each global in a block is kept and later ones are replaced by it: with
    // %5 and %9 both naming one global, %9 becomes %5. An address read in another block keeps its
    // own instruction.
    auto [it, fresh] = block_global_values.try_emplace(g->name, g->dst);
    if (!fresh && !cross_block_values.contains(g->dst))
      record_value(i, g->dst, IrOperand::v(it->second));
    return;
  }
  if (auto* call = inst_as<inst::Call>(i)) {
    const CallData& d = *call->data;
    // An unnamed callee also ends the reuse of global addresses in this block, whereas a named one
    // below ends only the knowledge of global contents.
    if (!d.fn_name) {
      clear_if_any(block_global_values);
      clear_if_any(global_state);
      return;
    }
    if (*d.fn_name == "strlen" && d.args.size() == 1 && d.dst && d.args[0].is_value() &&
        strlen_foldable()) {
      auto g = block_global_addrs.find(d.args[0].id());
      if (g != block_global_addrs.end()) {
        if (auto text = readonly_inits.find(g->second); text != readonly_inits.end()) {
          // The length runs to the first NUL: the bytes "ab\0cd" give 2. Without a NUL the whole
          // size is taken.
          const std::size_t n = text->second.find('\0');
          const std::size_t len = n == std::string::npos ? text->second.size() : n;
          record_const(i, *d.dst, static_cast<std::int64_t>(len));
          // The folded call is gone and touches no memory, so the known global contents survive
          // it.
          return;
        }
      }
    }
    // Only the global state is dropped. A slot whose address reaches a callee is marked as
    // escaped, and slot_load_rules does not read such slots from the state.
    clear_if_any(global_state);
    return;
  }
  if (inst_as<inst::Asm>(i)) {
    clear_if_any(block_global_values);
    clear_if_any(global_state);
  }
}

// Walks through blocks that hold nothing but Nops and a jump, and returns where control really
// ends up. It stops at the entry block, at a block jumping to itself and at any real instruction,
// phis included.
BlockId RuleBody::follow_forwarding(BlockId t, const HashMap<BlockId, std::size_t>& index) const {
  const BlockId entry = f.blocks.empty() ? 0 : f.blocks.front().id;
  // The number of blocks bounds the steps, so a ring of empty blocks ends the search too.
  for (std::size_t step = 0; step < f.blocks.size(); ++step) {
    if (t == entry) break;
    auto it = index.find(t);
    if (it == index.end()) break;
    const IrBlock& b = f.blocks[it->second];
    const auto* j = std::get_if<term::Jmp>(&b.term);
    if (!j || j->target == t) break;
    bool empty = true;
    for (const auto& i : b.insts) empty = empty && inst_as<inst::Nop>(i) != nullptr;
    if (!empty) break;
    t = j->target;
  }
  return t;
}

// Simplifies the block's terminator. Each new jump sets branch_folded, which makes run clean up
// phi inputs and unreachable blocks after the walk.
void RuleBody::block_end(IrBlock& blk) {
  if (const auto* br = std::get_if<term::Br>(&blk.term)) {
    if (br->cond.is_const()) {
      blk.term = term::Jmp{br->cond.constant() != 0 ? br->then_bb : br->else_bb};
      changed = branch_folded = true;
    }
    return;
  }
  auto* sw = std::get_if<term::Switch>(&blk.term);
  if (!sw) return;
  if (sw->val.is_const()) {
    BlockId to = sw->default_bb;
    // Arms match on the low 32 bits, so an arm of -1 matches a selector constant of 0xFFFFFFFF.
    // The first match wins, and without one the default target is used.
    for (const auto& a : sw->arms)
      if (static_cast<std::uint32_t>(a.value) == static_cast<std::uint32_t>(sw->val.constant())) {
        to = a.target;
        break;
      }
    blk.term = term::Jmp{to};
    changed = branch_folded = true;
    return;
  }
  // A selector widened from 8 or 16 bits whose arms all fit the narrow type.
  if (auto c = cast_facts.find(sw->val.id()); c != cast_facts.end()) {
    const CastFact& cf = c->second;
    if ((cf.kind == IrCastKind::Sext || cf.kind == IrCastKind::Zext) &&
        (cf.from == IrType::I8 || cf.from == IrType::I16 || cf.from == IrType::U8 ||
         cf.from == IrType::U16)) {
      // Switching on the narrow source is right only if no arm value changes when cut to that
      // type. An arm of 200 on an I8 source would turn into -56, so such a switch keeps its
      // widened selector.
      bool fits = true;
      for (const auto& a : sw->arms)
        fits = fits && ir::normalize_to_type(a.value, cf.from) == a.value;
      if (fits) {
        sw->val = cf.src;
        changed = true;
      }
    }
  }
  // Every arm ending where the default ends.
  const HashMap<BlockId, std::size_t> index = ir::block_index_map(f);
  // `same` asks whether all arms reach the default's final block through empty blocks, `literal`
  // whether they name the default block directly. A switch without arms satisfies both.
  const BlockId d = follow_forwarding(sw->default_bb, index);
  bool literal = true, same = true;
  for (const auto& a : sw->arms) {
    literal = literal && a.target == sw->default_bb;
    same = same && follow_forwarding(a.target, index) == d;
  }
  if (!same) return;
  if (literal) {
    blk.term = term::Jmp{sw->default_bb};
  } else {
    // Jumping past the empty blocks can make this block a new predecessor of the destination. A
    // phi there would have no input for it, so the switch is kept if one exists.
    auto it = index.find(d);
    if (it == index.end()) return;
    for (const auto& i : f.blocks[it->second].insts)
      if (inst_as<inst::Phi>(i)) return;
    blk.term = term::Jmp{d};
  }
  changed = branch_folded = true;
}

// Gathers the function-wide facts, walks the blocks once in list order, then removes dead blocks
// and settles remaining uses. The set-up order matters: build_escapes reads the slot tables that
// build_pointer_facts fills.
bool RuleBody::run() {
  build_pointer_facts();
  build_use_facts();
  build_escapes();
  build_global_facts();
  build_known_contents();
  build_global_contents();
  phi_facts = header_phi_loop_blocks(f, doms);
  // No block is erased or renumbered until the walk is over, so block references, positions and
  // the ids used as keys hold throughout the loop.
  const std::size_t nblocks = f.blocks.size();
  for (std::size_t bp = 0; bp < nblocks; ++bp) {
    // These facts describe a single block and would be wrong in one that it does not lead to. The
    // replacement maps are kept, as they hold for the whole function.
    clear_if_any(wide_consts);
    clear_if_any(widen_sources);
    clear_if_any(block_global_addrs);
    clear_if_any(block_global_values);
    clear_if_any(block_global_offsets);
    IrBlock& blk = f.blocks[bp];
    seed_block_head(bp);
    settle_block_head(bp);
    for (std::size_t ip = 0; ip < blk.insts.size(); ++ip) {
      IrInst& i = blk.insts[ip];
      if (inst_as<inst::Nop>(i)) continue;
      // Nothing to resolve until something is replaced.
      if (!const_repl.empty() || !value_repl.empty()) resolve_operands(i);
      if (inst_as<inst::BinOp>(i)) canonical_rules(i, bp);
      if (pointer_chain_rules(i, bp)) continue;
      if (pointer_and_wide_rules(i)) continue;
      // The kind is read only now, because the rules above may have rewritten the instruction in
      // place.
      switch (inst_kind(i)) {
        case IrInstKind::BinOp:
          binop_rules(i);
          break;
        case IrInstKind::Neg:
          neg_rules(i);
          break;
        case IrInstKind::Not:
          not_rules(i);
          break;
        case IrInstKind::Cast:
          cast_rules(i, bp);
          break;
        case IrInstKind::Call:
          call_rules(i);
          memory_rules(i);
          break;
        case IrInstKind::Load:
          slot_load_rules(i);
          // The slot rules may have replaced the load, so the global rules run only if it is still
          // one.
          if (inst_as<inst::Load>(i)) global_load_rules(i, bp);
          break;
        case IrInstKind::GlobalAddr:
        case IrInstKind::Store:
        case IrInstKind::Asm:
          memory_rules(i);
          break;
        default:
          break;
      }
    }
    // Must precede block_end: a branch on a comparison folded in this block has a constant
    // condition only after this step.
    if (!const_repl.empty() || !value_repl.empty()) resolve_operands(blk.term);
    block_end(blk);
    if (!preds.empty() && nblocks > 1) {
      // The next block head sets both states afresh.
      if (!slot_out.empty() || !slot_state.empty()) slot_out[blk.id] = std::move(slot_state);
      if (!global_out.empty() || !global_state.empty()) global_out[blk.id] = std::move(global_state);
    }
  }
  // Blocks are erased before renumbering because the marks are indexed by the old ids.
  if (branch_folded) {
    fold::prune_dead_phi_inputs(f);
    const std::vector<std::uint8_t> mark = fold::reachable_blocks(f);
    std::erase_if(f.blocks, [&](const IrBlock& b) { return !mark[b.id]; });
    fold::renumber_blocks(f);
  }
  // Values replaced in a later block reach the phis and terminators of
  // earlier ones (and any use the block order put before its definition).
  if (!const_repl.empty() || !value_repl.empty()) {
    for (auto& blk : f.blocks) {
      for (auto& i : blk.insts) resolve_operands(i);
      resolve_operands(blk.term);
    }
  }
  // Comes after the final sweep, so the remaining loads are examined with their replaced
  // addresses.
  if (slot_trace) finish_slot_trace();
  return changed;
}

bool apply_instruction_rules(IrFunction& f, const OptFlags& flags,
                             const ReadonlyInits& readonly_inits,
                             const WritableInits& writable_inits, const GlobalRelocs& global_relocs,
                             const NameSet& excluded_globals,
                             const NameSet& call_preserved_globals, bool fold_stats,
                             SlotTrace* slot_trace, fold::DominatorMemo* doms) {
  if (f.blocks.empty()) return false;
  RuleBody body(f, flags, readonly_inits, writable_inits, global_relocs, excluded_globals,
                call_preserved_globals, fold_stats, slot_trace, doms);
  bool changed = body.run();
  // Equality tests that the operands' known bits rule out, once the walk
  // has settled the operands.
  changed |= bit_constraints::fold_bit_constraints(f, flags);
  return changed;
}

}  // namespace cc_core::combine
