// The marks instruction selection reads off a loop's induction variables:
// count-down counters (integer phis stepping by -1 that only header
// compares read), multi-access pointers (a pointer stepped past n accesses
// of g bytes each at p, p + g, ..., in program order: the accesses are
// redirected to p itself and p -> (next, g) is recorded), and pointers with
// one access per step of 1, 2 or 4 bytes, through the old pointer before an
// increase, (An)+, or through the new one after a decrease, -(An).
//
// After the multi-access rewrite several accesses name the same pointer:
// only the recorded entry says where each one is, in the order the blocks
// run. That order is dominance (the accesses' blocks form a dominance chain
// to the latch) and must agree with the layout, which decides where the
// selected post-increments land.
#include <algorithm>
#include <tuple>

#include "backend/layout/layout.hpp"
#include "cc-core/ir/query.hpp"
#include "opt/ivopts/ivopts.hpp"

namespace cc_core::ivopts {

namespace {

using UseCounts = HashMap<ValId, std::uint32_t>;

// The first incoming of the phi from one of the latches.
const PhiIncoming* latch_incoming(const inst::Phi& phi, const std::vector<std::size_t>& latches) {
  for (const auto& a : phi.args)
    if (std::find(latches.begin(), latches.end(), a.block) != latches.end()) return &a;
  return nullptr;
}

// This is a range test, so it relies on the comparison operators standing together in IrBinOp,
// from CmpEq to CmpGe, with no other operator between them.
bool is_compare(IrBinOp op) { return op >= IrBinOp::CmpEq && op <= IrBinOp::CmpGe; }

// The result points into b.insts, so it is good only until that vector is changed. Null means that
// no instruction of this block produces v.
const IrInst* mark_first_def(const IrBlock& b, ValId v) {
  for (const auto& i : b.insts)
    if (inst_result(i) == std::optional<ValId>(v)) return &i;
  return nullptr;
}

bool reads_value(const IrInst& i, ValId v) {
  bool r = false;
  ir::for_each_used_value(i, [&](ValId u) { r = r || u == v; });
  return r;
}

bool term_reads(const IrTerminator& t, ValId v) {
  for (ValId u : ir::terminator_used_values(t))
    if (u == v) return true;
  return false;
}

// Walking a loop in ascending block index makes the scans below independent of the order in which
// the set itself iterates.
std::vector<std::size_t> sorted_blocks(const LoopBlockSet& s) {
  std::vector<std::size_t> v(s.begin(), s.end());
  std::sort(v.begin(), v.end());
  return v;
}

// The access width of a load or store type; 0 for the floating types and
// anything else without one.
std::uint32_t access_width(IrType t) {
  switch (t) {
    case IrType::I8:
    case IrType::U8: return 1;
    case IrType::I16:
    case IrType::U16: return 2;
    case IrType::I32:
    case IrType::U32:
    case IrType::Ptr: return 4;
    case IrType::I64:
    case IrType::U64: return 8;
    default: return 0;
  }
}

bool is_float(IrType t) { return t == IrType::F32 || t == IrType::F64 || t == IrType::F80; }

// The pointer operand of a load or store.
const IrOperand* access_pointer(const IrInst& i, IrType& ty, bool& vol) {
  // ty and vol are written only when a pointer is returned. Callers therefore give them starting
  // values and test the result before relying on either.
  if (const auto* l = inst_as<inst::Load>(i)) {
    ty = l->ty;
    vol = l->is_volatile;
    return &l->ptr;
  }
  if (const auto* s = inst_as<inst::Store>(i)) {
    ty = s->ty;
    vol = s->is_volatile;
    return &s->ptr;
  }
  return nullptr;
}

// (base, byte offset) of an address: add.ptr base, c or gep base, c x s.
std::optional<std::pair<ValId, std::int64_t>> constant_address(const IrInst& i) {
  if (const auto* b = inst_as<inst::BinOp>(i)) {
    // Only the form with the constant on the right is recognised: a constant on the left, or a
    // subtraction, gives no address here.
    if (b->op == IrBinOp::Add && b->ty == IrType::Ptr && b->lhs.is_value() && b->rhs.is_const())
      return std::pair{b->lhs.id(), b->rhs.constant()};
    return std::nullopt;
  }
  // A gep contributes offset times stride bytes: offset 3 with stride 4 gives (base, 12). A
  // product that overflows 64 bits counts as no constant address rather than as a wrapped one.
  if (const auto* g = inst_as<inst::Gep>(i)) {
    std::int64_t off = 0;
    if (!g->base.is_value() || !g->offset.is_const() ||
        __builtin_mul_overflow(g->offset.constant(), static_cast<std::int64_t>(g->stride), &off))
      return std::nullopt;
    return std::pair{g->base.id(), off};
  }
  return std::nullopt;
}

}  // namespace

void LoopTablesMemo::hold(const IrFunction& f) {
  // The tables are tied to the function's address alone, so an edit made to the same function in
  // place goes unnoticed. Whoever changes its instructions has to call drop before the tables are
  // read again.
  if (f_ == &f) return;
  drop();
  f_ = &f;
}

const std::optional<FunctionLoops>& LoopTablesMemo::loops(const IrFunction& f) {
  hold(f);
  // There are two levels of optional here. The outer one records whether the analysis has run, the
  // inner one whether it gave a result, so an analysis that came back empty is remembered as well
  // and not repeated.
  if (!loops_) loops_.emplace(analyze_function_loops(f));
  return *loops_;
}

const HashMap<ValId, std::uint32_t>& LoopTablesMemo::uses(const IrFunction& f) {
  hold(f);
  if (!uses_) uses_.emplace(count_value_uses(f));
  return *uses_;
}

// This destroys the tables, so references handed out earlier by loops or uses dangle afterwards.
void LoopTablesMemo::drop() {
  f_ = nullptr;
  loops_.reset();
  uses_.reset();
}

namespace {

// Collects the counters of each loop header and adds them to iv_pointer_values. No instruction is
// changed, so loop tables computed before the call still describe the function after it.
void mark_countdowns_in(IrFunction& f, const std::optional<FunctionLoops>& fl) {
  if (!fl) return;
  const auto& [dom, loops, defs, _] = *fl;
  for (std::size_t h : loops.headers) {
    const LoopBlockSet& loop = loops.blocks.at(h);
    const auto& latches = loops.latches.at(h);
    // These are the header's predecessors outside the loop. A candidate phi needs one incoming
    // from such a block and one from a latch, which makes it a start value plus a stepped value.
    std::vector<std::size_t> entries;
    for (std::size_t p : dom.preds[h])
      if (!loop.contains(p)) entries.push_back(p);
    auto in_list = [](const std::vector<std::size_t>& l, std::size_t b) {
      return std::find(l.begin(), l.end(), b) != l.end();
    };
    std::vector<ValId> marked;
    for (const auto& i : f.blocks[h].insts) {
      const auto* phi = inst_as<inst::Phi>(i);
      if (!phi || !ir::is_integer_type(phi->ty) || phi->args.size() != 2) continue;
      if (!in_list(entries, phi->args[0].block) && !in_list(entries, phi->args[1].block)) continue;
      const PhiIncoming* back = nullptr;
      for (const auto& a : phi->args)
        if (!back && in_list(latches, a.block)) back = &a;
      if (!back || !back->value.is_value()) continue;
      const ValId v = phi->dst, s = back->value.id();
      auto sd = defs.find(s);
      if (sd == defs.end() || !loop.contains(sd->second.block)) continue;
      const auto* step = inst_as<inst::BinOp>(f.blocks[sd->second.block].insts[sd->second.index]);
      // Both spellings of the decrement count: v - 1 and v + (-1). The counter has to be the left
      // operand, and a step of any other size leaves the phi unmarked.
      if (!step || !step->lhs.is_value_of(v) ||
          !((step->op == IrBinOp::Sub && step->rhs == IrOperand::c(1)) ||
            (step->op == IrBinOp::Add && step->rhs == IrOperand::c(-1))))
        continue;
      // From here each read of v inside the loop must fall into an allowed kind; the first one
      // that does not rejects the counter.
      bool ok = true;
      for (std::size_t b : loop) {
        const IrBlock& blk = f.blocks[b];
        if (term_reads(blk.term, v)) ok = false;
        for (const auto& x : blk.insts) {
          if (!ok) break;
          if (!reads_value(x, v)) continue;
          if (b == h) {
            if (const auto* c = inst_as<inst::BinOp>(x); c && is_compare(c->op)) continue;
            if (const auto* p = inst_as<inst::Phi>(x)) {
              // The phi may read itself. Another header phi may take v on an edge that is not from
              // a latch, but one that receives v from a latch would carry the old count into the
              // next iteration, and that rejects the counter.
              if (p->dst == v) continue;
              bool from_latch = false;
              for (const auto& a : p->args)
                if (a.value.is_value_of(v) && in_list(latches, a.block)) from_latch = true;
              if (!from_latch) continue;
            }
            // A step placed in the header ends up here too, being neither a compare nor a phi. A
            // loop of a single block therefore never has its counter marked.
            ok = false;
          } else if (inst_result(x) != std::optional<ValId>(s) || !inst_as<inst::BinOp>(x)) {
            ok = false;
          }
        }
        if (!ok) break;
      }
      if (ok) marked.push_back(v);
    }
    for (ValId v : marked) f.iv_pointer_values.insert(v);
  }
}

}  // namespace

void mark_countdown_counters(IrFunction& f) { mark_countdowns_in(f, analyze_function_loops(f, false)); }

void mark_countdown_counters(IrFunction& f, LoopTablesMemo& memo) {
  // The memo cannot tell whether f was edited since it was filled, so it is emptied first. The
  // fresh tables are left in it for the next user, since marking touches no instruction.
  memo.drop();
  mark_countdowns_in(f, memo.loops(f));
}

// Expects the accesses sorted by offset and asks whether their places in the layout rise strictly
// as well. With offset 0 at position 2, index 5 and offset 4 at position 2, index 3, the second
// comes first in the code and the result is true.
bool accesses_out_of_program_order(const std::vector<PointerAccess>& sorted) {
  for (std::size_t k = 1; k < sorted.size(); ++k) {
    const PointerAccess& a = sorted[k - 1];
    const PointerAccess& b = sorted[k];
    if (std::tuple(b.layout_position, b.index) <= std::tuple(a.layout_position, a.index)) return true;
  }
  return false;
}

// Comparing neighbours is enough because dominance is transitive: if A dominates B and B dominates
// C, then A dominates C. Within one block the instruction index decides instead.
bool accesses_out_of_dominance_order(const std::vector<PointerAccess>& sorted, const DomTree& dom) {
  for (std::size_t k = 1; k < sorted.size(); ++k) {
    const PointerAccess& a = sorted[k - 1];
    const PointerAccess& b = sorted[k];
    if (a.block == b.block ? b.index <= a.index : !dom.dominates_pos(a.block, b.block)) return true;
  }
  return false;
}

// An access that dominates each latch runs in every iteration that goes round again. The pointer
// moves by g at each access, so a skipped one would leave it short of next. With two latches, an
// access inside one of them fails, because it does not dominate the other.
bool access_blocks_dominate_latches(const std::vector<PointerAccess>& accesses,
                                    const std::vector<std::size_t>& latches, const DomTree& dom) {
  for (const PointerAccess& a : accesses)
    for (std::size_t l : latches)
      if (a.block != l && !dom.dominates_pos(a.block, l)) return false;
  return true;
}

// An access inside a nested loop could run several times in one iteration of this loop, and the
// pointer would then be stepped more often than the n times the recorded entry stands for.
bool access_in_inner_loop(const std::vector<PointerAccess>& accesses, const LoopMap& loops, std::size_t header,
                          const LoopBlockSet& blocks) {
  for (const PointerAccess& a : accesses)
    if (block_in_inner_loop(loops, header, blocks, a.block)) return true;
  return false;
}

HashSet<ValId> address_value_set(const std::vector<PointerAccess>& accesses) {
  HashSet<ValId> s;
  for (const PointerAccess& a : accesses)
    if (a.via_address) s.insert(a.address);
  return s;
}

// True means that the instruction stays. Instructions without a result, such as stores, are always
// kept.
bool defines_no_removed_value(const IrInst& i, const HashSet<ValId>& removed) {
  auto r = inst_result(i);
  return !r || !removed.contains(*r);
}

// Covers the whole function and not just one loop, so a value loaded in a loop and stored after it
// is in the set too.
HashSet<ValId> stored_values(const IrFunction& f) {
  HashSet<ValId> out;
  for (const auto& b : f.blocks)
    for (const auto& x : b.insts)
      if (const auto* s = inst_as<inst::Store>(x); s && s->val.is_value()) out.insert(s->val.id());
  return out;
}

// Limits the rewrite to loops that copy or fill memory. A store must write a constant or a value
// that comes straight from a load; a load's result must have one use, and that use must be a
// store's value. A loop that adds up what it loads is refused.
bool accesses_form_copies(const std::vector<PointerAccess>& accesses, const IrFunction& f,
                          const HashMap<ValId, std::uint32_t>& uses, const DefBlockMap& defs,
                          const HashSet<ValId>& stored) {
  for (const PointerAccess& a : accesses) {
    const IrInst& i = f.blocks[a.block].insts[a.index];
    if (const auto* s = inst_as<inst::Store>(i)) {
      if (s->val.is_const()) continue;
      const IrInst* d = find_definition(f, defs, s->val.id());
      if (!d || !inst_as<inst::Load>(*d)) return false;
    } else if (const auto* l = inst_as<inst::Load>(i)) {
      if (value_use_count(uses, l->dst) != 1 || !stored.contains(l->dst)) return false;
    }
  }
  return true;
}

namespace {

// Works in two phases. The first only reads the function and gathers groups; the second redirects
// the accesses and deletes the address computations. The loop tables hold instruction positions,
// so they must not be consulted once the second phase has begun. Returns true exactly when the
// function was changed.
bool pointer_ivs_in(IrFunction& f, LoopTablesMemo& memo) {
  const std::optional<FunctionLoops>& fl = memo.loops(f);
  if (!fl) return false;
  const auto& [dom, loops, defs, readers] = *fl;
  // Asking for the uses of the same function does not drop the loop tables, so the references
  // taken from fl above stay valid.
  const UseCounts& uses = memo.uses(f);
  const HashSet<ValId> stored = stored_values(f);
  // A block that the layout order does not list keeps the largest position and so sorts after all
  // the listed ones.
  std::vector<std::uint64_t> layout_pos(f.blocks.size(), UINT64_MAX);
  {
    const std::vector<std::size_t> order = layout::order_blocks_or_identity(f);
    for (std::size_t k = 0; k < order.size(); ++k)
      if (order[k] < layout_pos.size()) layout_pos[order[k]] = k;
  }
  std::vector<MultiAccessGroup> groups;
  for (std::size_t h : loops.headers) {
    const LoopBlockSet& loop = loops.blocks.at(h);
    const auto& latches = loops.latches.at(h);
    const std::vector<std::size_t> body = sorted_blocks(loop);
    for (const auto& hi : f.blocks[h].insts) {
      const auto* phi = inst_as<inst::Phi>(hi);
      if (!phi || phi->ty != IrType::Ptr || phi->args.size() != 2) continue;
      const PhiIncoming* back = latch_incoming(*phi, latches);
      if (!back || !back->value.is_value()) continue;
      const ValId p = phi->dst, next = back->value.id();
      auto nd = defs.find(next);
      if (nd == defs.end() || !loop.contains(nd->second.block)) continue;
      const IrInst* step_def = mark_first_def(f.blocks[nd->second.block], next);
      auto step_addr = step_def ? constant_address(*step_def) : std::nullopt;
      // The step must be p plus a positive constant; pointers that walk downwards are not handled
      // by this rewrite.
      if (!step_addr || step_addr->first != p || step_addr->second <= 0) continue;
      if (const auto* g = inst_as<inst::Gep>(*step_def); !g && inst_as<inst::BinOp>(*step_def)->ty != IrType::Ptr)
        continue;
      const std::int64_t step = step_addr->second;
      // The phi's own read of next uses up the single use allowed, so a compare against next, or a
      // read of it after the loop, rules the pointer out.
      if (value_use_count(uses, next) != 1) continue;
      // Readers after the loop would see p's register after the accesses have stepped it, not the
      // value the phi had, so p may be read only inside the loop.
      if (auto rb = readers.find(p); rb != readers.end() && has_block_outside(rb->second, loop)) continue;
      // Accesses.
      std::vector<PointerAccess> acc;
      bool refused = false;
      for (std::size_t b : body) {
        const auto& insts = f.blocks[b].insts;
        for (std::size_t k = 0; k < insts.size() && !refused; ++k) {
          IrType ty = IrType::I32;
          bool vol = false;
          const IrOperand* ptr = access_pointer(insts[k], ty, vol);
          if (!ptr || !ptr->is_value()) continue;
          PointerAccess a;
          a.address = ptr->id();
          if (ptr->id() != p) {
            auto ad = defs.find(ptr->id());
            // An address without a known definition, or one computed from something other than p,
            // is no concern of this group. It is skipped and does not refuse the pointer.
            if (ad == defs.end()) continue;
            std::optional<std::pair<ValId, std::int64_t>> form;
            for (const auto& x : f.blocks[ad->second.block].insts)
              if (inst_result(x) == std::optional<ValId>(ptr->id())) {
                form = constant_address(x);
                if (form) break;
              }
            if (!form || form->first != p) continue;
            // The address computation is deleted later, and only its load or store is redirected
            // to p. A second use would be left reading a value that no longer exists.
            if (value_use_count(uses, ptr->id()) != 1) {
              refused = true;
              break;
            }
            a.via_address = true;
            a.offset = form->second;
          }
          // One volatile, floating or negative-offset access refuses the whole pointer: leaving
          // just that access out would keep a reader of p that the stepping does not account for.
          if (vol || is_float(ty) || a.offset < 0) {
            refused = true;
            break;
          }
          a.width = access_width(ty);
          a.block = b;
          a.layout_position = layout_pos[b];
          a.index = k;
          acc.push_back(a);
        }
        if (refused) break;
      }
      if (refused || acc.size() < 2) continue;
      // Readers of p.
      const HashSet<ValId> addrs = address_value_set(acc);
      // Selection steps p's register at each access, and a compare may be
      // selected at its block's branch: one reading p must be in a block
      // without accesses.
      bool header_accesses = false;
      for (const auto& a : acc) header_accesses = header_accesses || a.block == h;
      bool readers_ok = true;
      int compares = 0;
      for (std::size_t b : body) {
        const IrBlock& blk = f.blocks[b];
        // A terminator reading p rejects it at once. The other reads are sorted below into those
        // the rewrite can live with and those it cannot.
        if (term_reads(blk.term, p)) readers_ok = false;
        for (const auto& x : blk.insts) {
          if (!readers_ok) break;
          if (!reads_value(x, p)) continue;
          if (const auto* c = inst_as<inst::BinOp>(x); c && is_compare(c->op) && b == h && !header_accesses) {
            if (++compares > 1) readers_ok = false;
            continue;
          }
          if (const auto* q = inst_as<inst::Phi>(x); q && q->dst == p) continue;
          auto r = inst_result(x);
          // The step and the address computations may read p: the addresses are about to be
          // removed, and next is recorded together with p.
          if (r && (*r == next || addrs.contains(*r))) continue;
          if (const auto* l = inst_as<inst::Load>(x); l && l->ptr.is_value_of(p)) continue;
          // Storing through p is an access, but storing p itself would write out a register value
          // that the accesses are moving.
          if (const auto* s = inst_as<inst::Store>(x); s && s->ptr.is_value_of(p) && !s->val.is_value_of(p)) continue;
          readers_ok = false;
        }
        if (!readers_ok) break;
      }
      if (!readers_ok) continue;
      std::vector<std::int64_t> offs;
      for (const auto& a : acc) offs.push_back(a.offset);
      std::sort(offs.begin(), offs.end());
      offs.erase(std::unique(offs.begin(), offs.end()), offs.end());
      // Equal offsets vanish in the unique step, so a size mismatch means that two accesses hit
      // the same place. This test comes first, and with at least two accesses it also guarantees
      // that offs[1] exists when it is read.
      if (offs.size() != acc.size() || offs[0] != 0 || offs[1] <= 0) continue;
      const std::int64_t g = offs[1];
      if (!accesses_form_copies(acc, f, uses, defs, stored)) continue;
      std::int64_t total = 0;
      // The n accesses must cover the step exactly. Four accesses at 0, 4, 8 and 12 give g = 4 and
      // a total of 16, so the step has to be 16.
      if (__builtin_mul_overflow(static_cast<std::int64_t>(acc.size()), g, &total) || total != step) continue;
      // A matching total does not prove even spacing: offsets 0, 4 and 12 with step 12 also give 3
      // x 4 = 12, but the third offset should be 8. Each width must equal g too, because each
      // access moves the pointer by its own size.
      bool spaced = true;
      for (std::size_t k = 0; k < offs.size(); ++k)
        if (offs[k] != static_cast<std::int64_t>(k) * g) spaced = false;
      for (const auto& a : acc)
        if (static_cast<std::int64_t>(a.width) != g) spaced = false;
      if (!spaced) continue;
      std::vector<PointerAccess> sorted = acc;
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const PointerAccess& a, const PointerAccess& b) { return a.offset < b.offset; });
      // Access k has to be reached with the pointer already moved k times. That needs the offsets
      // to rise both in the order of the laid-out code and in the order the blocks execute.
      if (accesses_out_of_program_order(sorted) || accesses_out_of_dominance_order(sorted, dom)) continue;
      if (!access_blocks_dominate_latches(acc, latches, dom)) continue;
      if (access_in_inner_loop(acc, loops, h, loop)) continue;
      MultiAccessGroup grp;
      for (const auto& a : acc)
        if (a.via_address) grp.addresses.push_back(a.address);
      grp.spacing = g;
      grp.pointer = p;
      grp.next = next;
      groups.push_back(std::move(grp));
    }
  }
  // Nothing has been modified up to this point, so returning false leaves both the function and
  // the memo's tables usable as they are.
  if (groups.empty()) return false;
  // Sorting by value id fixes the order in which entries are made, whatever order the loops were
  // visited in.
  std::sort(groups.begin(), groups.end(), [](const MultiAccessGroup& a, const MultiAccessGroup& b) {
    return std::tuple(a.pointer, a.next) < std::tuple(b.pointer, b.next);
  });
  // Every address belongs to the group of the one pointer it is computed
  // from, so one walk redirects and removes them all.
  HashMap<ValId, ValId> redirect;
  HashSet<ValId> removed;
  for (const MultiAccessGroup& grp : groups) {
    for (ValId a : grp.addresses) {
      redirect[a] = grp.pointer;
      removed.insert(a);
    }
    // The entry gives the distance per access, not per iteration: for three 4-byte accesses it
    // holds 4, and after the third the pointer has moved by 12 and equals next.
    f.iv_rewrites[grp.pointer] = {grp.next, grp.spacing};
  }
  if (!removed.empty()) {
    for (auto& b : f.blocks) {
      for (auto& i : b.insts) {
        // Loads and stores are the only instructions that need redirecting, since each removed
        // address was shown to have a single use as the pointer of an access.
        if (auto* l = inst_as<inst::Load>(i); l && l->ptr.is_value())
          if (auto it = redirect.find(l->ptr.id()); it != redirect.end()) l->ptr = IrOperand::v(it->second);
        if (auto* s = inst_as<inst::Store>(i); s && s->ptr.is_value())
          if (auto it = redirect.find(s->ptr.id()); it != redirect.end()) s->ptr = IrOperand::v(it->second);
      }
      // Walking backwards keeps the indices still to be visited right while instructions are
      // erased.
      for (std::size_t k = b.insts.size(); k-- > 0;)
        if (!defines_no_removed_value(b.insts[k], removed)) ir::block_remove_inst(b, k);
    }
  }
  return true;
}

}  // namespace

bool multi_access_pointer_iv_rewrite(IrFunction& f) {
  LoopTablesMemo memo;
  return pointer_ivs_in(f, memo);
}

bool multi_access_pointer_iv_rewrite(IrFunction& f, LoopTablesMemo& memo) {
  const bool changed = pointer_ivs_in(f, memo);
  // The rewrite deleted instructions, so the recorded positions and use counts are out of date.
  // Without a change the tables remain good and are kept.
  if (changed) memo.drop();
  return changed;
}

// For an increasing pointer only the phi is checked, and later reads of next are judged separately
// by the caller. For a decreasing one the access goes through next, so reads of either value
// outside the loop count.
bool pointer_used_outside_loop(const UseBlockMap& readers, const LoopBlockSet& loop, ValId phi, ValId next,
                               bool decreasing) {
  auto outside = [&](ValId v) {
    auto it = readers.find(v);
    return it != readers.end() && has_block_outside(it->second, loop);
  };
  return outside(phi) || (decreasing && outside(next));
}

// A phi outside the loop that takes next is looked for in the blocks known to read next, which
// avoids a walk over the whole function.
bool phi_outside_loop_uses(const IrFunction& f, const UseBlockMap& readers, const LoopBlockSet& loop, ValId next) {
  auto it = readers.find(next);
  if (it == readers.end()) return false;
  for (std::size_t b : it->second) {
    if (loop.contains(b)) continue;
    for (const auto& i : f.blocks[b].insts)
      if (const auto* p = inst_as<inst::Phi>(i))
        for (const auto& a : p->args)
          if (a.value.is_value_of(next)) return true;
  }
  return false;
}

bool block_in_inner_loop(const LoopMap& loops, std::size_t header, const LoopBlockSet& blocks, std::size_t block) {
  // The headers inside this loop are found among its blocks, not among
  // all the function's loops.
  for (std::size_t other : blocks) {
    if (other == header) continue;
    // A block of this loop that is itself a key in the loop map heads a nested loop, so it is
    // enough to ask whether that loop contains the block.
    auto inner = loops.blocks.find(other);
    if (inner != loops.blocks.end() && inner->second.contains(block)) return true;
  }
  return false;
}

// An unreachable member of the set counts as a failure, since dominance says nothing useful about
// it. The block itself may be in the set.
bool block_fails_to_dominate(const std::vector<std::size_t>& set, const DomTree& dom, std::size_t block) {
  for (std::size_t b : set)
    if (!dom.reachable(b) || (b != block && !dom.dominates_pos(block, b))) return true;
  return false;
}

// Looks for an edge that leaves the loop from the given block or from one it dominates. On such a
// path the access has already run and moved the register, so code after the loop would not find
// the phi's value in it.
bool exit_after_block(const IrFunction& f, const DomTree& dom, const LoopBlockSet& loop, std::size_t header,
                      std::size_t block) {
  for (std::size_t b : loop) {
    if (b == header || (b != block && !dom.dominates_pos(block, b))) continue;
    for (BlockId s : ir::unique_successors(f.blocks[b].term))
      if (!loop.contains(s)) return true;
  }
  return false;
}

// Whether a block outside the loop loads or stores through v with the
// step's width (or a floating width): selection steps every such access of
// a marked pointer, so one after the loop would move the register the
// pointer's later readers see.
bool stepped_access_outside(const IrFunction& f, const UseBlockMap& readers, const LoopBlockSet& loop, ValId v,
                            std::int64_t size) {
  auto it = readers.find(v);
  if (it == readers.end()) return false;
  for (std::size_t b : it->second) {
    if (loop.contains(b)) continue;
    for (const auto& x : f.blocks[b].insts) {
      IrType ty = IrType::I32;
      bool vol = false;
      const IrOperand* ptr = access_pointer(x, ty, vol);
      if (ptr && ptr->is_value_of(v) && (is_float(ty) || access_width(ty) == static_cast<std::uint32_t>(size)))
        return true;
    }
  }
  return false;
}

namespace {

// Finds pointers with a single access per iteration whose width equals the step. Candidates are
// gathered first and recorded at the end; the function's instructions are only read.
void auto_increments_in(IrFunction& f, LoopTablesMemo& memo) {
  const std::optional<FunctionLoops>& fl = memo.loops(f);
  if (!fl) return;
  const auto& [dom, loops, defs, readers] = *fl;
  const UseCounts& uses = memo.uses(f);
  struct Mark {
    ValId phi, next;
    std::int64_t size;
    bool decreasing;
  };
  std::vector<Mark> marks;
  for (std::size_t h : loops.headers) {
    const LoopBlockSet& loop = loops.blocks.at(h);
    const auto& latches = loops.latches.at(h);
    const std::vector<std::size_t> body = sorted_blocks(loop);
    const bool single = loop.size() == 1;
    for (const auto& hi : f.blocks[h].insts) {
      const auto* phi = inst_as<inst::Phi>(hi);
      if (!phi || phi->ty != IrType::Ptr || phi->args.size() != 2) continue;
      const PhiIncoming* back = latch_incoming(*phi, latches);
      if (!back || !back->value.is_value()) continue;
      const ValId P = phi->dst, N = back->value.id();
      auto nd = defs.find(N);
      if (nd == defs.end() || !loop.contains(nd->second.block)) continue;
      const IrInst* step_def = mark_first_def(f.blocks[nd->second.block], N);
      if (!step_def) continue;
      std::int64_t bytes = 0;
      bool shape = false;
      if (const auto* g = inst_as<inst::Gep>(*step_def)) {
        // The byte step is again offset times stride and may be negative: offset -1 with stride 4
        // gives -4, hence a decreasing pointer of size 4.
        shape = g->base.is_value_of(P) && g->offset.is_const() &&
                !__builtin_mul_overflow(g->offset.constant(), static_cast<std::int64_t>(g->stride), &bytes);
      } else if (const auto* b = inst_as<inst::BinOp>(*step_def); b && b->ty == IrType::Ptr && b->lhs.is_value_of(P) &&
                                                                  b->rhs.is_const()) {
        if (b->op == IrBinOp::Add) {
          shape = true;
          bytes = b->rhs.constant();
        } else if (b->op == IrBinOp::Sub && b->rhs.constant() > 0) {
          shape = true;
          bytes = -b->rhs.constant();
        }
      }
      if (!shape || !(bytes == 1 || bytes == 2 || bytes == 4 || bytes == -1 || bytes == -2 || bytes == -4)) continue;
      const bool decreasing = bytes < 0;
      const std::int64_t size = decreasing ? -bytes : bytes;
      const std::uint32_t n_uses = value_use_count(uses, N);
      // A decreasing pointer's next value is read by the phi and by the one access, exactly two
      // uses. An increasing one needs just the phi's read, and further uses are examined below.
      if (decreasing ? n_uses != 2 : n_uses < 1) continue;
      bool ok = true;
      int compares = 0;
      std::optional<std::size_t> access_block;
      for (std::size_t b : body) {
        const IrBlock& blk = f.blocks[b];
        // In a loop of several blocks the header may hold the exit test, so neither the access nor
        // the step may be there. In a loop of one block the header is also the body.
        const bool body_block = single || b != h;
        if (term_reads(blk.term, P) || term_reads(blk.term, N)) ok = false;
        for (const auto& x : blk.insts) {
          if (!ok) break;
          const bool rp = reads_value(x, P), rn = reads_value(x, N);
          if (!rp && !rn) continue;
          if (&x == &hi) continue;
          if (&x == step_def) {
            if (!body_block) ok = false;
            continue;
          }
          if (const auto* c = inst_as<inst::BinOp>(x); c && is_compare(c->op)) {
            // A single header compare on the old pointer is tolerated. The count goes up only when
            // the other conditions hold, and a second such compare falls through to the refusal.
            if (b == h && !single && rp && !rn && ++compares == 1) continue;
            ok = false;
            continue;
          }
          IrType ty = IrType::I32;
          bool vol = false;
          const IrOperand* ptr = access_pointer(x, ty, vol);
          // The access goes through the old pointer when stepping up, as in (An)+, and through the
          // new one when stepping down, as in -(An).
          const ValId want = decreasing ? N : P;
          bool access = ptr && ptr->is_value_of(want) && body_block;
          if (access) {
            // Storing either pointer value through the pointer is no plain access, because the
            // stored value would depend on whether the register has been stepped yet.
            if (const auto* s = inst_as<inst::Store>(x); s && (s->val.is_value_of(P) || s->val.is_value_of(N)))
              access = false;
            if (!decreasing && rn) access = false;
          }
          // The access must be as wide as the step and be the only one. Pointers handled by the
          // multi-access rewrite are read by two or more accesses, so they stop here and their
          // recorded entry is not overwritten.
          if (!access || is_float(ty) || access_width(ty) != static_cast<std::uint32_t>(size) || access_block) {
            ok = false;
            continue;
          }
          access_block = b;
        }
        if (!ok) break;
      }
      if (!ok || !access_block) continue;
      // Together these two tests make the access run once in each iteration that reaches a latch,
      // matching the one step that the phi receives.
      if (block_fails_to_dominate(latches, dom, *access_block) ||
          block_in_inner_loop(loops, h, loop, *access_block))
        continue;
      const bool outside = pointer_used_outside_loop(readers, loop, P, N, decreasing);
      // Reads of next inside the loop, other than the phi's, were refused above, so extra uses lie
      // after it. They can share the stepped register only if the old pointer is not read out
      // there, no outside phi takes next, and the step is in the access's own block.
      if (!decreasing && n_uses >= 2) {
        if (outside || phi_outside_loop_uses(f, readers, loop, N) || nd->second.block != *access_block) continue;
      } else if (outside && (exit_after_block(f, dom, loop, h, *access_block) ||
                             stepped_access_outside(f, readers, loop, decreasing ? N : P, size))) {
        continue;
      }
      marks.push_back({P, N, size, decreasing});
    }
  }
  for (const Mark& m : marks) {
    // The two directions go to separate tables, both keyed by the phi and holding the next value
    // with the size as a positive number.
    if (m.decreasing) f.iv_rewrites_late[m.phi] = {m.next, m.size};
    else f.iv_rewrites[m.phi] = {m.next, m.size};
  }
}

}  // namespace

void mark_auto_increment_pointers(IrFunction& f) {
  LoopTablesMemo memo;
  auto_increments_in(f, memo);
}

void mark_auto_increment_pointers(IrFunction& f, LoopTablesMemo& memo) {
  auto_increments_in(f, memo);
  memo.drop();
}

}  // namespace cc_core::ivopts
