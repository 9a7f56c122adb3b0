// Store widening. Within one block, narrow stores to one base are grouped
// by what they store (all constants, or one and the same value), sorted by
// offset and cut into runs of adjacent elements; each run is walked from
// its lowest address, taking four bytes where it can and two otherwise.
// The 680x0 traps on a word or long access at an odd address, so nothing
// is merged unless the base is proven even: a stack slot of two bytes or
// more, a symbol placed even, a parameter whose pointee alignment lowering
// recorded, or arithmetic and phis over such values. Memory is big-endian,
// so the store at the lowest address gives the most significant part.
#include "opt/store_widen/store_widen.hpp"

#include <algorithm>
#include <tuple>
#include <vector>

#include "cc-core/dom.hpp"
#include "cc-core/ir/query.hpp"

namespace cc_core::store_widen {
namespace {

using ir::is_integer_type;
using ir::type_byte_size;

// One narrow store that may be merged. `index` is its position in the block and `offset` its
// constant byte distance from `base`; `pointer` keeps the store's own address operand, which a
// merged store can use unchanged.
struct StoreCandidate {
  IrOperand value;
  IrOperand pointer;
  std::size_t index = 0;
  std::int64_t offset = 0;
  std::uint64_t element = 0;
  ValId base = 0;
  bool noalias = false;
  IrType type = IrType::I8;
};

using OperandKey = std::pair<bool, std::int64_t>;

// The flag keeps a constant from comparing equal to a value operand that carries the same number.
OperandKey operand_key(const IrOperand& op) {
  return {op.is_const(), op.constant()};
}

// `count` stops growing at the first non-constant store, so it is meaningful only while
// `all_constant` holds.
struct ConstSummary {
  bool all_constant = true;
  std::uint32_t count = 0;
};

// Facts about one block's candidates, keyed by base. `values` mixes both element sizes, while the
// constant summaries keep bytes and halves apart. All of it must be filled before any key is
// computed.
struct Summaries {
  HashMap<ValId, HashSet<OperandKey>> values;
  HashMap<ValId, ConstSummary> bytes;
  HashMap<ValId, ConstSummary> halves;
};

// Whether every candidate of this element size on this base stores a constant. Bytes also need at
// least four such stores; two halves are already enough for a long, so halves have no minimum
// here.
bool all_constant_class(const StoreCandidate& c, const Summaries& s) {
  if (c.element == 1) {
    auto it = s.bytes.find(c.base);
    return it != s.bytes.end() && it->second.all_constant && it->second.count >= 4;
  }
  auto it = s.halves.find(c.base);
  return it != s.halves.end() && it->second.all_constant;
}

// Constant stores of such a class share one key, so different constants can meet in one group:
// bytes 1, 2, 3 and 4 become one long. Other stores group only with an identical operand.
OperandKey value_key(const StoreCandidate& c, const Summaries& s) {
  if (all_constant_class(c, s)) return {false, 0};
  return operand_key(c.value);
}

// A store stays if its base receives one distinct operand across both element sizes, or if its
// class is all constants. A base that mixes several values is dropped here.
bool keep_candidate(const StoreCandidate& c, const Summaries& s) {
  auto v = s.values.find(c.base);
  return (v != s.values.end() && v->second.size() == 1) || all_constant_class(c, s);
}

// 1 or 2 for the narrow integer types that take part, 0 otherwise.
std::uint64_t element_size(IrType t) {
  return is_integer_type(t) && type_byte_size(t) <= 2 ? type_byte_size(t) : 0;
}

// Whether `v` is proven even. Every value the proof leans on is visited
// once (a cycle through phis counts as even) and must pass its own test.
bool pointer_is_even(ValId v, std::uint64_t element, const Definitions& defs, const IrFunction& f,
                     const HashSet<std::string>& even) {
  HashSet<ValId> seen{v};
  std::vector<ValId> work{v};
  // Tests a constant at once, but only queues a value and answers true for now; the verdict on it
  // falls when the worklist reaches it. A negative odd constant gives remainder -1 and is rejected
  // too.
  auto operand_even = [&](const IrOperand& op) {
    if (op.is_const()) return op.constant() % 2 == 0;
    if (seen.insert(op.id()).second) work.push_back(op.id());
    return true;
  };
  while (!work.empty()) {
    const ValId x = work.back();
    work.pop_back();
    auto d = defs.find(x);
    // A value without a recorded definition counts as even only through the alignment recorded for
    // a parameter's pointee.
    if (d == defs.end()) {
      auto a = f.param_pointee_align.find(x);
      if (a == f.param_pointee_align.end() || a->second < 2) return false;
      continue;
    }
    const IrInst& i = d->second.first;
    bool ok = false;
    if (const auto* op = inst_as<inst::BinOp>(i)) {
      ok = op->op == IrBinOp::Add && op->ty == IrType::Ptr && operand_even(op->lhs) &&
           operand_even(op->rhs);
    } else if (const auto* a = inst_as<inst::Alloca>(i)) {
      // A size of zero means the slot is measured by its type instead.
      ok = (a->size ? a->size : type_byte_size(a->ty)) >= 2;
    } else if (const auto* l = inst_as<inst::Load>(i)) {
      // A loaded pointer is accepted for two-byte elements only: a two-byte store at an even
      // offset from it already needs an even address, whereas byte stores say nothing about it.
      ok = l->ty == IrType::Ptr && element == 2;
    } else if (const auto* g = inst_as<inst::Gep>(i)) {
      // With an even stride the scaled offset is even whatever the index is, so the index is not
      // queued; with an odd stride the index must be proven even as well.
      ok = (g->stride % 2 == 0 || operand_even(g->offset)) && operand_even(g->base);
    } else if (const auto* ga = inst_as<inst::GlobalAddr>(i)) {
      ok = even.contains(ga->name);
    } else if (const auto* p = inst_as<inst::Phi>(i)) {
      ok = true;
      for (const auto& arg : p->args) ok = ok && operand_even(arg.value);
    }
    if (!ok) return false;
  }
  return true;
}

// One record per back edge: the blocks of its natural loop.
std::vector<HashSet<std::size_t>> loop_list(const IrFunction& f, const DomTree& t,
                                            const HashMap<BlockId, std::size_t>& pos) {
  std::vector<HashSet<std::size_t>> loops;
  for (std::size_t b = 0; b < f.blocks.size(); ++b)
    for (BlockId s : ir::unique_successors(f.blocks[b].term)) {
      auto h = pos.find(s);
      if (h == pos.end()) continue;
      // An edge is a back edge when its target dominates its source; a block that branches to
      // itself qualifies without asking the tree.
      if (h->second != b && !t.dominates_pos(h->second, b)) continue;
      // The header is in the body from the start, so the backward walk over predecessors stops
      // there and does not leak out of the loop. For a self loop the body stays that single block.
      HashSet<std::size_t> body{h->second};
      std::vector<std::size_t> work{b};
      while (!work.empty()) {
        std::size_t x = work.back();
        work.pop_back();
        if (!body.insert(x).second) continue;
        if (x < t.preds.size())
          for (std::size_t p : t.preds[x]) work.push_back(p);
      }
      loops.push_back(std::move(body));
    }
  return loops;
}

std::uint64_t access_size(IrType t) {
  return type_byte_size(t);
}

// Edits collected for one block, keyed by original instruction positions. They are applied in one
// pass at the end, so the indices held by the candidates stay valid while groups are examined.
struct BlockRewrite {
  HashMap<std::size_t, std::vector<IrInst>> replacements;
  HashSet<std::size_t> deleted;
};

// Holds references only, so the definitions, loops and symbol set must outlive it. `splat` permits
// merging stores of a non-constant value.
struct Widener {
  IrFunction& f;
  const Definitions& defs;
  const std::vector<HashSet<std::size_t>>& loops;
  const HashSet<std::string>& even;
  bool splat;

  // Whether anything strictly between the members' first and last
  // instruction may read memory or write what the merged store covers.
  bool interferes(const IrBlock& b, const std::vector<const StoreCandidate*>& members,
                  std::int64_t start, std::uint64_t width) const {
    // The members are ordered by address, not by position, so the span they cover in the block has
    // to be computed. The merged store lands at the lowest-address member, which may move other
    // members' writes up or down across this span.
    std::size_t lo = members.front()->index, hi = lo;
    HashSet<std::size_t> own;
    for (const auto* m : members) {
      lo = std::min(lo, m->index);
      hi = std::max(hi, m->index);
      own.insert(m->index);
    }
    const ValId base = members.front()->base;
    for (std::size_t k = lo + 1; k < hi; ++k) {
      if (own.contains(k)) continue;
      const IrInst& i = b.insts[k];
      if (const auto* st = inst_as<inst::Store>(i)) {
        if (!st->ptr.is_value() || st->is_volatile || st->ty == IrType::Void) return true;
        const auto [sb, so] = split_address(st->ptr.id(), defs);
        // A different base may still point at the same memory, so it blocks the merge. With the
        // same base the byte ranges decide: a merge over 4 to 7 conflicts with a two-byte store at
        // 6 but not with one at 8.
        if (sb != base) return true;
        const auto end = so + static_cast<std::int64_t>(access_size(st->ty));
        if (so < start + static_cast<std::int64_t>(width) && start < end) return true;
        continue;
      }
      switch (inst_kind(i)) {
        case IrInstKind::Load:
        case IrInstKind::Call:
        case IrInstKind::Asm:
        case IrInstKind::DynAlloca:
        case IrInstKind::SaveSP:
        case IrInstKind::RestoreSP:
          return true;
        default:
          break;
      }
    }
    return false;
  }

  // Builds the wide store at the position of the lowest-address member. That member's pointer and
  // value operands are already defined there, and its pointer is the address of the whole access.
  void merge(BlockRewrite& rw, const std::vector<const StoreCandidate*>& members,
             std::uint64_t width) {
    const StoreCandidate& first = *members.front();
    const IrType wide = width == 2 ? IrType::I16 : IrType::I32;
    std::vector<IrInst> out;
    IrOperand stored;
    if (first.value.is_const()) {
      // The mask removes sign extension, so a byte constant of -1 contributes 0xFF and does not
      // disturb the parts already gathered. Bytes 0x12, 0x34, 0x56, 0x78 accumulate to 0x12345678.
      const std::uint64_t mask = first.element == 1 ? 0xFF : 0xFFFF;
      std::uint64_t acc = 0;
      for (const auto* m : members)
        acc =
            (acc << (8 * first.element)) | (static_cast<std::uint64_t>(m->value.constant()) & mask);
      acc &= width == 2 ? 0xFFFFull : 0xFFFFFFFFull;
      stored = IrOperand::c(static_cast<std::int64_t>(acc));
    } else {
      IrOperand x = first.value;
      IrType t = first.type;
      // The value's recorded type wins over the store's type, because a store may write only the
      // low part of a wider value.
      if (auto vt = f.value_types.find(x.id()); vt != f.value_types.end()) t = vt->second;
      const IrType un = first.element == 1 ? IrType::U8 : IrType::U16;
      // Upper bits must be cut off before the extension, or the later ORs would mix them into
      // neighbouring elements.
      if (type_byte_size(t) > first.element) {
        const ValId d = ir::fresh_value(f, un);
        out.push_back(inst::Cast{d, IrCastKind::Trunc, t, un, x});
        x = IrOperand::v(d);
        t = un;
      }
      ValId c = ir::fresh_value(f, wide);
      out.push_back(inst::Cast{c, IrCastKind::Zext, t, wide, x});
      // Each round doubles the filled part. A byte 0xAB widened to four bytes goes from 0xAB to
      // 0xABAB at k = 8 and to 0xABABABAB at k = 16; a half needs just the round at k = 16.
      for (std::uint64_t k = 8 * first.element; k < 8 * width; k *= 2) {
        const ValId s = ir::fresh_value(f, wide);
        out.push_back(inst::BinOp{s, IrBinOp::Shl, wide, IrOperand::v(c),
                                  IrOperand::c(static_cast<std::int64_t>(k))});
        const ValId o = ir::fresh_value(f, wide);
        out.push_back(inst::BinOp{o, IrBinOp::Or, wide, IrOperand::v(c), IrOperand::v(s)});
        c = o;
      }
      stored = IrOperand::v(c);
    }
    out.push_back(inst::Store{wide, stored, first.pointer, first.noalias, false});
    auto& list = rw.replacements[first.index];
    for (auto& i : out) list.push_back(std::move(i));
    // The first member's slot is taken by the replacement list, so only the others are marked as
    // deleted.
    for (std::size_t k = 1; k < members.size(); ++k) rw.deleted.insert(members[k]->index);
  }

  // A group: one base, one value key, one element size.
  void group(const IrBlock& b, std::size_t block_pos, BlockRewrite& rw,
             std::vector<const StoreCandidate*> members) {
    const StoreCandidate& head = *members.front();
    if (!pointer_is_even(head.base, head.element, defs, f, even)) return;
    if (head.value.is_value()) {
      if (!splat) return;
      auto d = defs.find(head.value.id());
      if (d != defs.end()) {
        // Finds the smallest loop around this block. A value computed inside that loop is refused,
        // since its widening would have to be redone as the value changes; a value from outside,
        // or a block in no loop, goes on.
        const HashSet<std::size_t>* inner = nullptr;
        for (const auto& l : loops)
          if (l.contains(block_pos) && (!inner || l.size() < inner->size())) inner = &l;
        if (inner && inner->contains(d->second.second)) return;
      }
    }
    std::stable_sort(members.begin(), members.end(),
                     [](const auto* a, const auto* c) { return a->offset < c->offset; });
    // Of several stores to one offset the earliest in the block is kept as a member. A later one
    // stays a separate store, and if it lies inside the merged span, `interferes` sees the overlap
    // and refuses.
    std::vector<const StoreCandidate*> uniq;
    for (const auto* m : members)
      if (uniq.empty() || uniq.back()->offset != m->offset) uniq.push_back(m);
    const auto elem = static_cast<std::int64_t>(head.element);
    for (std::size_t r = 0; r < uniq.size();) {
      std::size_t e = r + 1;
      while (e < uniq.size() && uniq[e]->offset == uniq[e - 1]->offset + elem) ++e;
      // The run uniq[r, e).
      for (std::size_t p = r; p < e;) {
        // Without a merge the walk advances by one element. Bytes at offsets 1 to 6 leave 1 alone,
        // merge 2 to 5 into a long and leave 6 alone.
        std::size_t step = 1;
        for (std::uint64_t w : {4u, 2u}) {
          // An element of two bytes has nothing to gain from the two-byte width, so halves are
          // tried only as longs.
          if (head.element >= w) continue;
          const std::size_t n = w / head.element;
          // The base is proven even, so an even offset makes the whole address even.
          if (p + n > e || uniq[p]->offset % 2 != 0) continue;
          // Two bytes are paired only when they store the same operand; differing constants are
          // merged only as a full group of four.
          if (head.element == 1 && w == 2 && !(uniq[p]->value == uniq[p + 1]->value)) continue;
          std::vector<const StoreCandidate*> take(uniq.begin() + p, uniq.begin() + p + n);
          // A refusal at four bytes still lets the two-byte width be tried, because its shorter
          // span may avoid the obstacle.
          if (interferes(b, take, uniq[p]->offset, w)) continue;
          merge(rw, take, w);
          step = n;
          break;
        }
        p += step;
      }
      r = e;
    }
  }

  // Rewrites one block and reports whether it changed. Volatile stores and stores to constant
  // addresses do not become candidates.
  bool block(std::size_t pos) {
    IrBlock& b = f.blocks[pos];
    std::vector<StoreCandidate> cands;
    for (std::size_t k = 0; k < b.insts.size(); ++k) {
      const auto* st = inst_as<inst::Store>(b.insts[k]);
      if (!st || st->is_volatile || !st->ptr.is_value()) continue;
      const std::uint64_t elem = element_size(st->ty);
      if (elem == 0) continue;
      const auto [base, off] = split_address(st->ptr.id(), defs);
      cands.push_back(StoreCandidate{st->val, st->ptr, k, off, elem, base, st->noalias, st->ty});
    }
    if (cands.size() < 2) return false;
    Summaries s;
    for (const auto& c : cands) {
      s.values[c.base].insert(operand_key(c.value));
      ConstSummary& cs = c.element == 1 ? s.bytes[c.base] : s.halves[c.base];
      if (!c.value.is_const()) cs.all_constant = false;
      if (cs.all_constant) ++cs.count;
    }
    // These pointers refer into `cands`, which must not grow from here on.
    std::vector<const StoreCandidate*> kept;
    for (const auto& c : cands)
      if (keep_candidate(c, s)) kept.push_back(&c);
    if (kept.size() < 2) return false;
    // Stores of one group must end up next to each other, because the scan below cuts groups where
    // base, value key or element size changes. The offset comes last and only orders stores inside
    // a group.
    auto key = [&](const StoreCandidate* c) {
      const OperandKey vk = value_key(*c, s);
      return std::tuple{c->base, vk.first, vk.second, c->element, c->offset};
    };
    std::stable_sort(kept.begin(), kept.end(),
                     [&](const auto* a, const auto* c) { return key(a) < key(c); });
    BlockRewrite rw;
    for (std::size_t g = 0; g < kept.size();) {
      std::size_t e = g + 1;
      auto same = [&](const StoreCandidate* a, const StoreCandidate* c) {
        return a->base == c->base && value_key(*a, s) == value_key(*c, s) &&
               a->element == c->element;
      };
      while (e < kept.size() && same(kept[g], kept[e])) ++e;
      group(b, pos, rw, std::vector<const StoreCandidate*>(kept.begin() + g, kept.begin() + e));
      g = e;
    }
    if (rw.replacements.empty()) return false;
    std::vector<IrInst> insts;
    for (std::size_t k = 0; k < b.insts.size(); ++k) {
      if (auto r = rw.replacements.find(k); r != rw.replacements.end()) {
        for (auto& i : r->second) insts.push_back(std::move(i));
      } else if (!rw.deleted.contains(k)) {
        insts.push_back(std::move(b.insts[k]));
      }
    }
    b.insts = std::move(insts);
    // The line table must stay as long as the instruction list; after a rewrite every entry in the
    // block is 0.
    b.lines.assign(b.insts.size(), 0);
    return true;
  }
};

// A flag of 1 is on, 2 follows the optimization level, and other values are off.
bool tri_on(std::uint8_t flag, bool by_level) {
  return flag == 1 || (flag == 2 && by_level);
}

}  // namespace

// Names whose address may be taken as even: functions, and globals whose size or alignment meets
// the test below. The string literals must be removed last, after every insertion.
HashSet<std::string> even_symbols(const IrModule& m) {
  HashSet<std::string> out;
  for (const IrFunction& fn : m.functions) out.insert(fn.name);
  for (const auto& [name, sig] : m.register_signatures) out.insert(name);
  for (const auto& name : m.fastcall_functions) out.insert(name);
  for (const IrGlobal& g : m.globals) {
    // For an external global only its declared alignment counts; for one defined here a size of
    // two bytes or more is enough.
    const bool placed_even = g.external ? g.align >= 2 : g.size >= 2 || g.align >= 2;
    if (placed_even) out.insert(g.name);
  }
  // A name both a literal and something else is never proven even.
  for (const StringLiteral& s : m.strings) out.erase(s.name);
  return out;
}

// Follows constant-offset geps and pointer additions back to a root and sums the byte offsets.
// With strides 4 and 1, index 1 from `p` followed by index 3 gives `p` and 7. Offset and value
// advance together, so stopping at any step still returns a correct pair.
std::pair<ValId, std::int64_t> split_address(ValId ptr, const Definitions& defs) {
  ValId v = ptr;
  std::int64_t off = 0;
  HashSet<ValId> late;
  for (std::size_t visited = 1;; ++visited) {
    // The first eight steps run without bookkeeping; after that each value is remembered, so a
    // cyclic chain ends at the first repeat.
    if (visited >= 9 && !late.insert(v).second) break;
    auto d = defs.find(v);
    if (d == defs.end()) break;
    const IrInst& i = d->second.first;
    std::int64_t add = 0, sum = 0;
    ValId next = 0;
    if (const auto* g = inst_as<inst::Gep>(i)) {
      if (!g->base.is_value() || !g->offset.is_const()) break;
      if (__builtin_mul_overflow(g->offset.constant(), static_cast<std::int64_t>(g->stride), &add))
        break;
      next = g->base.id();
    } else if (const auto* b = inst_as<inst::BinOp>(i)) {
      // Exactly one side must be constant: with two values the distance is unknown, with two
      // constants there is no base.
      if (b->op != IrBinOp::Add || b->ty != IrType::Ptr || b->lhs.is_const() == b->rhs.is_const())
        break;
      add = b->lhs.is_const() ? b->lhs.constant() : b->rhs.constant();
      next = b->lhs.is_const() ? b->rhs.id() : b->lhs.id();
    } else {
      break;
    }
    // On overflow the step is not taken, and the value reached so far serves as the base.
    if (__builtin_add_overflow(off, add, &sum)) break;
    off = sum;
    v = next;
  }
  return {v, off};
}

bool widen_stores(IrFunction& f, const OptFlags& flags, const HashSet<std::string>& even) {
  // Optimizing for size turns the pass off only when the flag is left to the level; an explicit 1
  // still runs it.
  if (flags.strength_reduce == 2 && flags.opt_size != 0) return false;
  if (!tri_on(flags.strength_reduce, flags.level != 0)) return false;
  bool splat = tri_on(flags.licm, flags.level >= 2);
  Definitions defs;
  for (std::size_t b = 0; b < f.blocks.size(); ++b)
    for (const auto& i : f.blocks[b].insts) {
      const bool opaque =
          std::holds_alternative<inst::Call>(i) || std::holds_alternative<inst::Asm>(i);
      if (const auto* a = inst_as<inst::Asm>(i)) {
        if (!a->data->outputs.empty())
          defs.emplace(a->data->outputs.front().value, std::pair{IrInst{inst::Nop{}}, b});
        continue;
      }
      ir::for_each_def(i, [&](ValId d) {
        // Calls are stored as a Nop: the block of the definition remains known for the loop test,
        // but the evenness proof fails on it. The map holds copies, so it survives the rewriting
        // of the blocks.
        defs.emplace(d, std::pair{opaque ? IrInst{inst::Nop{}} : ir::clone_inst(i), b});
      });
    }
  // The loops come from the dominator tree, which needs block ids equal
  // to positions; without them no splat is proven outside its loop.
  bool numbered = true;
  for (std::size_t b = 0; b < f.blocks.size(); ++b) numbered = numbered && f.blocks[b].id == b;
  std::vector<HashSet<std::size_t>> loops;
  if (numbered) {
    const DomTree t = dom::compute_dominators(f);
    loops = loop_list(f, t, ir::block_index_map(f));
  } else {
    splat = false;
  }
  Widener w{f, defs, loops, even, splat};
  bool any = false;
  // The non-short-circuit `|=` matters: every block must be visited even after one has changed.
  for (std::size_t b = 0; b < f.blocks.size(); ++b) any |= w.block(b);
  return any;
}

}  // namespace cc_core::store_widen
