// The per-loop core of invariant code motion: facts about one loop, what
// memory holds on entry to it, forwarding of loads that repeat a load made
// before the loop, the marking fixpoint of invariant computations, safe
// loads and pure calls, their move to the end of the preheader, and the
// pre-scaling of pointer advances by an invariant offset.
//
// Marked instructions become nops in place; their clones are appended to
// the preheader in reverse postorder of their blocks, so every clone
// follows the clones it reads. No block or edge is added or removed.
#include <algorithm>
#include <map>
#include <utility>

#include "cc-core/gvn.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "cc-core/memory_objects.hpp"
#include "opt/licm/licm.hpp"
#include "opt/purity/purity.hpp"

namespace cc_core::licm {
namespace {

// Hoists from a single loop, with hoist_loop_invariants as the entry. It gathers facts about the
// body, walks the dominators above the header to learn what memory was touched and loaded, and
// replaces loads in the loop that repeat an earlier one. Marking then only collects value ids in
// `hoisted`; the instructions move in one later step, after addresses not worth a register have
// been unmarked. Pointer advances are pre-scaled last. A budget shared with the caller limits the
// memory queries, and def_block is updated with each move for the loops and promotions that
// follow.
bool licm_float_type(IrType t) {
  return t == IrType::F32 || t == IrType::F64 || t == IrType::F80;
}

// Types not listed here, pointers among them, are compared as unsigned when the loop's entry test
// is evaluated.
bool licm_signed_type(IrType t) {
  return t == IrType::I8 || t == IrType::I16 || t == IrType::I32 || t == IrType::I64;
}

// A constant as the given type holds it; none for a type that is no
// integer or pointer.
std::optional<std::int64_t> normalise_entry_constant(std::int64_t c, IrType t) {
  // A pointer is held as 32 unsigned bits, so -1 becomes 4294967295.
  if (t == IrType::Ptr) return static_cast<std::uint32_t>(c);
  if (licm_float_type(t) || t == IrType::Void) return std::nullopt;
  return ir::normalize_to_type(c, t);
}

// Everything the marking, moving and memory steps know about one loop.
struct LoopFacts {
  const IrFunction* f = nullptr;
  std::size_t header = 0;
  const LoopBlockSet* body = nullptr;
  const DomTree* t = nullptr;
  const HashMap<ValId, std::size_t>* def_block = nullptr;
  DefSiteMap def_pos;
  const HashSet<ValId>* params = nullptr;
  // Blocks with an edge out of the loop, and below them the blocks with an edge back to the
  // header.
  std::vector<std::size_t> exiting;
  std::vector<std::size_t> latches;
  std::vector<std::size_t> order;  // body blocks in reverse postorder
  // Set when the header's test is known to enter the body the first time.
  bool runs_once = false;
  // Pointer and access size of each store made through a value. A store through a constant address
  // sets opaque_write instead, and later an impure call does so too.
  std::vector<std::pair<ValId, std::uint32_t>> stores;
  bool opaque_write = false;
  bool impure_call = false;
  // A call that is not constant or inline assembly somewhere in the body:
  // it may end the program before a later instruction of the loop runs.
  bool may_stop = false;
  // Values marked for the preheader. They count as invariant at once, although their instructions
  // stay in the body until marking is over.
  HashSet<ValId> hoisted;

  bool dominates(std::size_t a, std::size_t b) const { return a == b || t->dominates_pos(a, b); }
  // An endless loop has no exiting block, so its latches stand in; an empty list would make every
  // block pass.
  bool dominates_every_exit(std::size_t b) const {
    const auto& list = exiting.empty() ? latches : exiting;
    return std::all_of(list.begin(), list.end(), [&](std::size_t x) { return dominates(b, x); });
  }
  // With the first header test known to enter the body, the first iteration cannot reach a latch
  // or another exit without passing b. The header's own exit is excused because it is not taken on
  // that first test.
  bool guaranteed_on_entry(std::size_t b) const {
    if (!runs_once || latches.empty()) return false;
    for (std::size_t l : latches)
      if (!dominates(b, l)) return false;
    for (std::size_t x : exiting)
      if (x != header && !dominates(b, x)) return false;
    return true;
  }
  // A value with no recorded definition counts as invariant, as does one defined outside the body.
  bool invariant(ValId v) const {
    if (params->contains(v) || hoisted.contains(v)) return true;
    auto it = def_block->find(v);
    return it == def_block->end() || !body->contains(it->second);
  }
};

struct EntryMemory {
  // Roots of the pointers accessed on the way to the loop. `ranges` has the bytes touched from
  // each base, as [start, end), and `available` maps a pointer and type to the value last loaded
  // there, if nothing seen since may have changed it.
  HashSet<ValId> accessed;
  HashMap<ValId, std::vector<std::pair<std::int64_t, std::int64_t>>> ranges;
  gvn::RememberedLoads available;
};

ValId pointer_root_of(ValId p, const gvn::AliasInfo& info) {
  return gvn::pointer_root(p, info, {});
}

bool global_listed(ValId p, const gvn::AliasInfo& info, const GlobalNameSets& names) {
  auto it = info.global_addresses.find(pointer_root_of(p, info));
  return it != info.global_addresses.end() && names.private_unescaped.contains(it->second);
}

// A 4-byte access at offset 4 adds [4, 8). If the end overflows, only the root is recorded, and
// load_covered finds no range for it.
void record_access(EntryMemory& m, ValId p, IrType ty, const gvn::AliasInfo& info) {
  m.accessed.insert(pointer_root_of(p, info));
  auto [base, offset] = gvn::constant_offset_base(p, info.constant_offsets);
  std::int64_t end = 0;
  if (__builtin_add_overflow(offset, static_cast<std::int64_t>(gvn::access_size(ty)), &end)) return;
  m.ranges[base].emplace_back(offset, end);
}

bool named_pure_in_sets(const IrFunction& f, const CallData& c) {
  return c.fn_name && (f.pure_names.view().contains(*c.fn_name) || f.const_names.view().contains(*c.fn_name));
}

bool call_side_effect_free(const IrFunction& f, const CallData& c) {
  return c.fn_name && purity::call_is_side_effect_free(f, *c.fn_name);
}

// Scans the blocks that dominate the header, entry first, since these have all run when the loop
// starts. Blocks off that path are not looked at, so an entry in `available` is only a candidate
// that forward_redundant_loads checks further.
EntryMemory collect_entry_memory(const LoopFacts& lf, const gvn::AliasInfo& info,
                                 const GlobalNameSets& names, MemoryObjects& objects,
                                 std::size_t& budget) {
  EntryMemory m;
  const IrFunction& f = *lf.f;
  const DomTree& t = *lf.t;
  std::vector<std::size_t> path;
  // Each block of the path costs a unit: without budget the path is not
  // walked and nothing is known on entry.
  if (lf.header < t.idom.size() && t.idom[lf.header]) {
    std::size_t b = lf.header;
    for (std::size_t guard = 0; guard <= f.blocks.size(); ++guard) {
      if (budget == 0) {
        path.clear();
        break;
      }
      --budget;
      if (b != lf.header && !lf.body->contains(b)) path.push_back(b);
      // The entry block is its own immediate dominator, which ends the climb; `guard` bounds it in
      // any case.
      std::size_t up = *t.idom[b];
      if (up == b) break;
      b = up;
    }
  }
  std::reverse(path.begin(), path.end());
  for (std::size_t b : path) {
    for (const IrInst& i : f.blocks[b].insts) {
      // Out of budget, what the path holds later is unknown: no load stays
      // available, while the accesses recorded so far did happen.
      if (budget == 0) {
        m.available.clear();
        break;
      }
      --budget;
      if (const auto* ld = inst_as<inst::Load>(i)) {
        if (ld->is_volatile || !ld->ptr.is_value()) continue;
        record_access(m, ld->ptr.id(), ld->ty, info);
        // A later load of the same pointer and type replaces the earlier one. Stores add no entry
        // here; they only remove those they may overwrite.
        m.available[{ld->ptr.id(), ld->ty}] = ld->dst;
      } else if (const auto* st = inst_as<inst::Store>(i)) {
        if (!st->ptr.is_value()) {
          m.available.clear();
          continue;
        }
        record_access(m, st->ptr.id(), st->ty, info);
        gvn::invalidate_aliased_entries(m.available, st->ptr.id(), gvn::access_size(st->ty), info,
                                        objects, budget);
      } else if (const auto* c = inst_as<inst::Call>(i)) {
        if (!named_pure_in_sets(f, *c->data)) m.available.clear();
      } else if (inst_as<inst::Asm>(i)) {
        m.available.clear();
      }
    }
  }
  // The header runs whenever the loop is entered, so its accesses are certain up to the first
  // assembly or call with side effects, which might not return. They count towards `accessed` and
  // `ranges` only, and only for listed globals.
  for (const IrInst& i : f.blocks[lf.header].insts) {
    if (inst_as<inst::Asm>(i)) break;
    if (const auto* c = inst_as<inst::Call>(i)) {
      if (!call_side_effect_free(f, *c->data)) break;
      continue;
    }
    if (const auto* ld = inst_as<inst::Load>(i)) {
      if (!ld->is_volatile && ld->ptr.is_value() && global_listed(ld->ptr.id(), info, names))
        record_access(m, ld->ptr.id(), ld->ty, info);
    } else if (const auto* st = inst_as<inst::Store>(i)) {
      if (!st->is_volatile && st->ptr.is_value() && global_listed(st->ptr.id(), info, names))
        record_access(m, st->ptr.id(), st->ty, info);
    }
  }
  return m;
}

// A store counts as a conflict unless one of two tests separates it from p: the alias check on the
// pointers, or the costlier look at the objects behind them, which draws on the budget.
bool store_conflicts(const LoopFacts& lf, ValId p, IrType ty, const gvn::AliasInfo& info,
                     MemoryObjects& objects, std::size_t& budget) {
  const std::uint32_t size = gvn::access_size(ty);
  for (const auto& [q, qsize] : lf.stores) {
    if (!gvn::pointers_may_alias(p, size, q, qsize, info, {})) continue;
    if (!memory_objects::distinct_objects(objects, IrOperand::v(p), IrOperand::v(q), budget))
      return true;
  }
  return false;
}

// Replaces a load in the loop by the value of an earlier load from the same pointer and type. The
// pointer must be invariant and no store in the loop may touch it, so that the value is right in
// every iteration and not just the first.
HashMap<ValId, ValId> forward_redundant_loads(IrFunction& f, LoopFacts& lf,
                                              const gvn::AliasInfo& info, const EntryMemory& m,
                                              MemoryObjects& objects, const GlobalNameSets& names,
                                              std::size_t& budget) {
  HashMap<ValId, ValId> forwarded;
  if (lf.opaque_write) return forwarded;
  for (std::size_t b : lf.order) {
    for (const IrInst& i : f.blocks[b].insts) {
      const auto* ld = inst_as<inst::Load>(i);
      if (!ld || ld->is_volatile || !ld->ptr.is_value()) continue;
      const ValId p = ld->ptr.id();
      if (!lf.invariant(p) || lf.hoisted.contains(p)) continue;
      if (store_conflicts(lf, p, ld->ty, info, objects, budget)) continue;
      auto av = m.available.find({p, ld->ty});
      if (av == m.available.end()) continue;
      // def_pos may be incomplete when the budget ran out while it was filled; such a load stays.
      auto pos = lf.def_pos.find(av->second);
      if (pos == lf.def_pos.end()) continue;
      const auto [w, wi] = pos->second;
      if (!lf.dominates(w, b)) continue;
      // Dominance does not tell what happens to the memory on other blocks between w and b, which
      // the entry walk skipped. Any answer but 1 keeps the load.
      if (memory_objects::analyze_function_memory(w, wi, false, b, f.blocks[w].insts[wi], f,
                                                  lf.t->preds, lf.def_pos, budget,
                                                  names.named_globals) != 1)
        continue;
      forwarded[ld->dst] = av->second;
    }
  }
  if (forwarded.empty()) return forwarded;
  // The whole function is rewritten, since uses after the loop may read a dropped load too. One
  // lookup per operand is enough: the replacement is a load from outside the body, and only loads
  // inside it are dropped.
  for (auto& blk : f.blocks) {
    for (IrInst& i : blk.insts) {
      auto d = ir::inst_dst(i);
      if (d && forwarded.contains(*d) && inst_as<inst::Load>(i)) {
        i = inst::Nop{};
        continue;
      }
      ir::for_each_operand(i, [&](IrOperand& op) {
        if (!op.is_value()) return;
        if (auto it = forwarded.find(op.id()); it != forwarded.end()) op = IrOperand::v(it->second);
      });
    }
    ir::for_each_terminator_operand(blk.term, [&](IrOperand& op) {
      if (!op.is_value()) return;
      if (auto it = forwarded.find(op.id()); it != forwarded.end()) op = IrOperand::v(it->second);
    });
  }
  return forwarded;
}

std::optional<std::int64_t> entry_constant(const IrFunction& f, std::size_t header, BlockId pred,
                                           IrOperand o, const HashMap<ValId, std::size_t>* defs);

// Evaluates the header's comparison for each way into the loop. For a counter that starts at 0 and
// runs while below 10, the phi gives 0 and 0 < 10 holds; if the true arm lies in the body, the
// loop is entered. An unknown operand, or one entry that leaves at once, gives false.
bool runs_at_least_once(const IrFunction& f, std::size_t header, const LoopBlockSet& body,
                        const DomTree& t, const HashMap<ValId, std::size_t>& defs) {
  const IrBlock& h = f.blocks[header];
  const auto* br = std::get_if<term::Br>(&h.term);
  if (!br) return false;
  const std::size_t n = f.blocks.size();
  if (br->then_bb >= n || br->else_bb >= n) return false;
  const bool then_in = body.contains(br->then_bb), else_in = body.contains(br->else_bb);
  // One arm has to stay in the loop and the other leave it, or the test does not decide whether
  // the body runs.
  if (then_in == else_in) return false;
  for (const IrInst& i : h.insts) {
    // Assembly or a call with side effects might not return, and then the test would not be
    // reached.
    if (inst_as<inst::Asm>(i)) return false;
    if (const auto* c = inst_as<inst::Call>(i); c && !call_side_effect_free(f, *c->data))
      return false;
  }
  if (!br->cond.is_value()) return false;
  const inst::BinOp* cmp = nullptr;
  for (const IrInst& i : h.insts)
    if (const auto* b = inst_as<inst::BinOp>(i); b && b->dst == br->cond.id()) cmp = b;
  if (!cmp || licm_float_type(cmp->ty)) return false;
  std::vector<std::size_t> entering;
  for (std::size_t p : t.preds[header])
    if (!body.contains(p)) entering.push_back(p);
  std::sort(entering.begin(), entering.end());
  entering.erase(std::unique(entering.begin(), entering.end()), entering.end());
  if (entering.empty()) return false;
  for (std::size_t p : entering) {
    auto a = entry_constant(f, header, f.blocks[p].id, cmp->lhs, &defs);
    auto b = entry_constant(f, header, f.blocks[p].id, cmp->rhs, &defs);
    if (!a || !b || !is_comparison(cmp->op)) return false;
    IrType ty = cmp->ty;
    std::int64_t x = *a, y = *b;
    if (ty != IrType::I64 && ty != IrType::U64 && ty != IrType::Void) {
      auto nx = normalise_entry_constant(x, ty), ny = normalise_entry_constant(y, ty);
      if (!nx || !ny) return false;
      x = *nx, y = *ny;
    }
    // Signedness can decide the outcome: -1 < 1 holds for I64, while as U64 the left side is the
    // largest value and it does not.
    const bool sgn = licm_signed_type(ty);
    const auto ux = static_cast<std::uint64_t>(x), uy = static_cast<std::uint64_t>(y);
    bool r = false;
    switch (cmp->op) {
      case IrBinOp::CmpEq: r = x == y; break;
      case IrBinOp::CmpNe: r = x != y; break;
      case IrBinOp::CmpLt: r = sgn ? x < y : ux < uy; break;
      case IrBinOp::CmpLe: r = sgn ? x <= y : ux <= uy; break;
      case IrBinOp::CmpGt: r = sgn ? x > y : ux > uy; break;
      case IrBinOp::CmpGe: r = sgn ? x >= y : ux >= uy; break;
      default: return false;
    }
    // With the body on the false arm then_in is false, so the comparison has to come out false to
    // enter.
    if (r != then_in) return false;
  }
  return true;
}

// A division or remainder that may trap or be undefined for some divisor.
bool may_trap_divide(const inst::BinOp& b) {
  if (b.op != IrBinOp::Div && b.op != IrBinOp::Rem) return false;
  if (!b.rhs.is_const()) return true;
  const std::int64_t d = b.rhs.constant();
  if (d == 0) return true;
  // Signed division by -1 overflows for the smallest value of the type, so that divisor counts as
  // one that may trap.
  if (licm_signed_type(b.ty)) {
    auto n = normalise_entry_constant(d, b.ty);
    if (!n || *n == -1) return true;
  }
  return false;
}

// The load has to fit into one recorded range; neighbouring ranges are not joined. After an access
// to [0, 8), a 4-byte load at offset 4 is covered.
bool load_covered(ValId p, IrType ty, const gvn::AliasInfo& info, const EntryMemory& m,
                  bool listed) {
  auto [base, offset] = gvn::constant_offset_base(p, info.constant_offsets);
  std::int64_t end = 0;
  if (__builtin_add_overflow(offset, static_cast<std::int64_t>(gvn::access_size(ty)), &end))
    return false;
  auto it = m.ranges.find(base);
  if (it == m.ranges.end()) return false;
  for (const auto& [s, e] : it->second) {
    if (s <= offset && end <= e) return true;
    // A listed global only needs the recorded access to reach as far as the load does: after an
    // access to [8, 12), a load of [0, 4) passes, since the object extends to byte 12.
    if (listed && end <= e && s >= 0 && offset >= 0) return true;
  }
  return false;
}

// One sweep over the body that marks values and moves nothing. A marked value is invariant for the
// instructions after it, so a chain of computations can be marked in a single sweep. Returns
// whether it marked anything, so that the caller knows when to stop.
bool mark_pass(IrFunction& f, LoopFacts& lf, bool big_loop, const gvn::AliasInfo& info,
               const EntryMemory& m, MemoryObjects& objects, const GlobalNameSets& names,
               const HashMap<ValId, ValId>& forwarded, std::size_t& budget) {
  bool marked = false;
  auto all_invariant = [&](const IrInst& i) {
    bool ok = true;
    ir::for_each_used_value(i, [&](ValId v) { ok = ok && lf.invariant(v); });
    return ok;
  };
  for (std::size_t b : lf.order) {
    for (const IrInst& i : f.blocks[b].insts) {
      auto kind = inst_kind(i);
      if (kind == IrInstKind::Phi || kind == IrInstKind::Asm || kind == IrInstKind::Nop) continue;
      auto dst = ir::inst_dst(i);
      if (!dst || lf.hoisted.contains(*dst) || forwarded.contains(*dst)) continue;
      bool mark = false;
      switch (kind) {
        case IrInstKind::BinOp:
        case IrInstKind::Cast:
        case IrInstKind::Neg:
        case IrInstKind::Not:
        case IrInstKind::Gep:
        case IrInstKind::GlobalAddr: {
          // In a large loop with impure calls, a computation from a block that may be skipped
          // stays where it is, because hoisting it would occupy a register across the whole loop
          // for a value that may go unused.
          if (big_loop && !lf.dominates_every_exit(b) && !lf.guaranteed_on_entry(b)) break;
          if (!all_invariant(i)) break;
          if (const auto* bo = inst_as<inst::BinOp>(i); bo && may_trap_divide(*bo)) {
            // Run before the loop, it must be certain to have run in it.
            if (lf.may_stop || !lf.dominates_every_exit(b) || !lf.guaranteed_on_entry(b)) break;
          }
          mark = true;
          break;
        }
        case IrInstKind::Load: {
          const auto& ld = std::get<inst::Load>(i);
          if (ld.is_volatile) break;
          if (!ld.ptr.is_value()) {
            // There is no pointer value to compare with the stores, so a store of any kind in the
            // loop keeps this load in place.
            mark = lf.dominates_every_exit(b) && !lf.opaque_write && lf.stores.empty();
            break;
          }
          const ValId p = ld.ptr.id();
          if (!lf.invariant(p) || lf.opaque_write) break;
          const ValId root = pointer_root_of(p, info);
          const bool local = info.allocas.contains(root) && !info.escaping_allocas.contains(root);
          // A local slot can be read at any time. For other memory the load must not run where the
          // loop would not have run it, unless the memory is known to have been accessed already.
          bool safe = local || lf.dominates_every_exit(b);
          if (!safe && m.accessed.contains(root)) {
            auto g = info.global_addresses.find(root);
            const bool listed =
                g != info.global_addresses.end() && names.private_unescaped.contains(g->second);
            // An earlier access to the same root is not enough by itself, since the load may lie
            // beyond what was touched. Either the load runs in the first iteration anyway or its
            // bytes are covered.
            safe = lf.guaranteed_on_entry(b) || load_covered(p, ld.ty, info, m, listed);
          }
          if (!safe) break;
          // This comes last because it walks the loop's stores and may spend budget.
          if (store_conflicts(lf, p, ld.ty, info, objects, budget)) break;
          mark = true;
          break;
        }
        case IrInstKind::Call: {
          const auto& c = *std::get<inst::Call>(i).data;
          if (!c.fn_name) break;
          const bool is_const = purity::call_is_const(f, *c.fn_name);
          const bool no_effects = purity::call_is_side_effect_free(f, *c.fn_name);
          if (!is_const && !no_effects) break;
          if (!all_invariant(i)) break;
          // A constant call depends on its arguments alone and may move even from a block that is
          // sometimes skipped. One that is merely free of side effects may read memory, so the
          // loop must not write any and must be sure to make the call.
          mark = is_const ||
                 (lf.dominates_every_exit(b) && !lf.opaque_write && lf.stores.empty());
          break;
        }
        default: break;
      }
      if (mark) {
        lf.hoisted.insert(*dst);
        marked = true;
      }
    }
  }
  return marked;
}

// Turns an advance such as p + n * 4 into p + m, with m = n * 4 computed once in the preheader:
// for n = 5 the offset becomes 20 and the stride 1. It applies where the result feeds a phi of the
// loop, the base varies and the offset does not.
void prescale_gep_offsets(IrFunction& f, LoopFacts& lf, std::size_t preheader,
                          HashMap<ValId, std::size_t>& defs, bool& changed) {
  HashSet<ValId> phi_operands;
  for (std::size_t b : *lf.body)
    for (const IrInst& i : f.blocks[b].insts)
      if (const auto* phi = inst_as<inst::Phi>(i))
        for (const auto& a : phi->args)
          if (a.value.is_value()) phi_operands.insert(a.value.id());
  if (phi_operands.empty()) return;
  struct Candidate {
    std::size_t block, index;
    ValId offset;
    std::uint32_t stride;
  };
  std::vector<Candidate> candidates;
  // Values the loop reads other than as a candidate. An offset in this set would stay live beside
  // its product, so the candidate is left as it is.
  HashSet<ValId> used;
  for (std::size_t b : lf.order) {
    const auto& insts = f.blocks[b].insts;
    for (std::size_t k = 0; k < insts.size(); ++k) {
      const auto* g = inst_as<inst::Gep>(insts[k]);
      if (g && g->base.is_value() && g->offset.is_value() && g->stride >= 2 &&
          phi_operands.contains(g->dst) && !lf.invariant(g->base.id()) &&
          lf.invariant(g->offset.id())) {
        candidates.push_back({b, k, g->offset.id(), g->stride});
        continue;
      }
      ir::for_each_used_value(insts[k], [&](ValId v) { used.insert(v); });
    }
    for (ValId v : ir::terminator_used_values(f.blocks[b].term)) used.insert(v);
  }
  // Advances with the same offset and stride share one product.
  std::map<std::pair<ValId, std::uint32_t>, ValId> scaled;
  for (const auto& c : candidates) {
    if (used.contains(c.offset)) continue;
    ValId m = 0;
    if (auto it = scaled.find({c.offset, c.stride}); it != scaled.end()) {
      m = it->second;
    } else {
      IrOperand x = IrOperand::v(c.offset);
      if (auto ty = f.value_types.find(c.offset); ty != f.value_types.end()) {
        const IrType from = ty->second;
        // The product is computed in I32, so a narrower offset is widened first according to its
        // own sign: a U8 of 200 stays 200, while the same bits as I8 give -56.
        if (from == IrType::U8 || from == IrType::U16 || from == IrType::I8 || from == IrType::I16) {
          ValId e = ir::fresh_value(f, IrType::I32);
          defs[e] = preheader;
          const bool zext = from == IrType::U8 || from == IrType::U16;
          ir::block_push_inst(f.blocks[preheader],
                              inst::Cast{e, zext ? IrCastKind::Zext : IrCastKind::Sext, from,
                                         IrType::I32, x});
          x = IrOperand::v(e);
        }
      }
      m = ir::fresh_value(f, IrType::I32);
      defs[m] = preheader;
      ir::block_push_inst(f.blocks[preheader],
                          inst::BinOp{m, IrBinOp::Mul, IrType::I32, x, IrOperand::c(c.stride)});
      scaled[{c.offset, c.stride}] = m;
    }
    // The recorded index still holds, because new instructions went to the preheader and none into
    // the body.
    if (auto* g = inst_as<inst::Gep>(f.blocks[c.block].insts[c.index])) {
      g->offset = IrOperand::v(m);
      g->stride = 1;
      changed = true;
    }
  }
}

}  // namespace

namespace {
// Finds the constant that o has when the header is entered from pred. Header phis are resolved to
// their entry for pred and casts are followed through their source; anything else gives none. For
// a phi with 0 from block 2, pred 2 turns it into 0 and the next round returns that.
std::optional<std::int64_t> entry_constant(const IrFunction& f, std::size_t header, BlockId pred,
                                           IrOperand o, const HashMap<ValId, std::size_t>* defs) {
  int substitutions = 0;
  for (int depth = 0; depth < 64; ++depth) {
    if (o.is_const()) return o.constant();
    const ValId v = o.id();
    const inst::Phi* phi = nullptr;
    for (const IrInst& i : f.blocks[header].insts)
      if (const auto* p = inst_as<inst::Phi>(i); p && p->dst == v) phi = p;
    if (phi) {
      // Header phis may refer to one another in a cycle, so the chain is cut after five steps.
      if (++substitutions > 5) return std::nullopt;
      const PhiIncoming* in = nullptr;
      for (const auto& a : phi->args)
        if (a.block == pred) {
          in = &a;
          break;
        }
      if (!in) return std::nullopt;
      o = in->value;
      continue;
    }
    // The first instruction defining v, in block order; with a definition
    // map, only its block is looked at.
    const inst::Cast* cast = nullptr;
    bool found = false;
    auto scan = [&](const IrBlock& b) {
      for (const IrInst& i : b.insts)
        if (ir::inst_defines_value(i, v)) {
          cast = inst_as<inst::Cast>(i);
          found = true;
          return;
        }
    };
    // The map has to name the block a value is in now. With a stale entry the scan finds nothing
    // and the constant is lost, which is why every move updates def_block.
    if (defs) {
      if (auto it = defs->find(v); it != defs->end()) scan(f.blocks[it->second]);
    } else {
      for (const auto& b : f.blocks) {
        scan(b);
        if (found) break;
      }
    }
    if (!cast || licm_float_type(cast->to)) return std::nullopt;
    auto inner = entry_constant(f, header, pred, cast->src, defs);
    if (!inner) return std::nullopt;
    // The source constant is brought to the cast's target type, so an outer cast or the comparison
    // sees the converted value.
    return normalise_entry_constant(*inner, cast->to);
  }
  return std::nullopt;
}

}  // namespace

// Passes no definition map, so each cast looked up is searched for from the first block on.
std::optional<std::int64_t> constant_on_entry(const IrFunction& f, std::size_t header,
                                              BlockId pred, IrOperand o) {
  return entry_constant(f, header, pred, o, nullptr);
}

// Gathers what holds for the whole function so that the loops of a run need not repeat it.
// def_block is kept current by the code that moves or adds values.
RunFacts collect_run_facts(const IrFunction& f, const GlobalNameSets& names) {
  RunFacts r;
  for (std::size_t b = 0; b < f.blocks.size(); ++b)
    for (const IrInst& i : f.blocks[b].insts) ir::for_each_def(i, [&](ValId d) { r.def_block[d] = b; });
  for (const auto& p : f.params) r.params.insert(p.id);
  r.info = gvn::compute_alias_info(f, names);
  std::size_t n = 0;
  for (const auto& b : f.blocks) n += b.insts.size() + 1;
  // Promotion rescans the function per sweep; a run gets a fixed number of
  // sweeps' worth, so a huge function stops promoting rather than slowing.
  r.sweep_allowance = std::max<std::size_t>(n * 16, 1u << 21);
  r.sweep_cost = n;
  return r;
}

// For a caller that has no RunFacts; each call then walks the whole function to collect them.
bool hoist_loop_invariants(IrFunction& f, std::size_t header, const LoopBlockSet& body,
                           std::size_t preheader, const DomTree& t, const GlobalNameSets& names,
                           std::size_t& budget) {
  RunFacts run = collect_run_facts(f, names);
  return hoist_loop_invariants(f, header, body, preheader, t, names, budget, run);
}

bool hoist_loop_invariants(IrFunction& f, std::size_t header, const LoopBlockSet& body,
                           std::size_t preheader, const DomTree& t, const GlobalNameSets& names,
                           std::size_t& budget, RunFacts& run) {
  bool changed = false;
  LoopFacts lf;
  lf.f = &f;
  lf.header = header;
  lf.body = &body;
  lf.t = &t;
  lf.def_block = &run.def_block;
  lf.params = &run.params;
  // When the budget ends, def_pos stays partial and nothing is left for the entry walk, so
  // forwarding finds no load to reuse. Marking still goes ahead.
  for (std::size_t b = 0; b < f.blocks.size() && budget > 0; ++b) {
    const auto& insts = f.blocks[b].insts;
    for (std::size_t k = 0; k < insts.size() && budget > 0; ++k) {
      --budget;
      ir::for_each_def(insts[k], [&](ValId d) { lf.def_pos[d] = {b, k}; });
    }
  }
  lf.exiting = collect_exiting_blocks(body, f.blocks);
  for (std::size_t b : body)
    for (BlockId s : ir::unique_successors(f.blocks[b].term))
      if (s == header) {
        lf.latches.push_back(b);
        break;
      }
  // Worked out before any instruction is touched, while def_block and the header still agree.
  lf.runs_once = runs_at_least_once(f, header, body, t, run.def_block);
  const gvn::AliasInfo& info = run.info;
  for (std::size_t b : body) {
    for (const IrInst& i : f.blocks[b].insts) {
      if (const auto* st = inst_as<inst::Store>(i)) {
        if (st->ptr.is_value())
          lf.stores.emplace_back(st->ptr.id(), gvn::access_size(st->ty));
        else
          lf.opaque_write = true;
      } else if (const auto* c = inst_as<inst::Call>(i)) {
        if (!call_side_effect_free(f, *c->data)) lf.impure_call = true;
        // A call that is free of side effects but not constant sets may_stop alone: it does not
        // hold back loads, but a division that may trap cannot be moved ahead of it.
        if (!c->data->fn_name || !purity::call_is_const(f, *c->data->fn_name)) lf.may_stop = true;
      } else if (inst_as<inst::Asm>(i)) {
        lf.impure_call = true;
        lf.may_stop = true;
      }
    }
  }
  // Blocks that cannot be reached are left out, so nothing is marked in them. In reverse postorder
  // a definition comes before the uses it dominates, and the move below relies on that.
  for (std::size_t b : body)
    if (t.reachable(b)) lf.order.push_back(b);
  std::sort(lf.order.begin(), lf.order.end(),
            [&](std::size_t a, std::size_t b) { return t.rpo_index[a] < t.rpo_index[b]; });
  MemoryObjects objects{&f, lf.def_pos, &names.named_globals, {}};
  EntryMemory m = collect_entry_memory(lf, info, names, objects, budget);
  // From here on opaque_write covers impure calls too, so the tests on it in forwarding and
  // marking keep loads behind such calls. It has to be set before either runs.
  lf.opaque_write = lf.opaque_write || lf.impure_call;
  HashMap<ValId, ValId> forwarded;
  if (!lf.order.empty()) {
    forwarded = forward_redundant_loads(f, lf, info, m, objects, names, budget);
    if (!forwarded.empty()) changed = true;
  }
  if (!lf.order.empty()) {
    const bool big_loop = body.size() >= 9 && lf.impure_call;
    // Ends because `hoisted` only grows here and a sweep that adds nothing returns false.
    while (mark_pass(f, lf, big_loop, info, m, objects, names, forwarded, budget)) {
    }
  }
  // An address the 680x0 forms in the instruction that uses it (a global's
  // address, a constant offset from a base) costs a register for the whole
  // loop once hoisted: it moves only to serve hoisted code.
  if (!lf.hoisted.empty()) {
    auto cheap_address = [&](const IrInst& i) {
      if (inst_as<inst::GlobalAddr>(i)) return true;
      const auto* g = inst_as<inst::Gep>(i);
      return g && g->offset.is_const();
    };
    // `served` holds every value that a marked instruction reads.
    HashSet<ValId> cheap, served;
    for (std::size_t b : lf.order) {
      for (const IrInst& i : f.blocks[b].insts) {
        auto d = ir::inst_dst(i);
        if (!d || !lf.hoisted.contains(*d)) continue;
        if (cheap_address(i)) cheap.insert(*d);
        ir::for_each_used_value(i, [&](ValId u) { served.insert(u); });
      }
    }
    // A cheap address serving only other cheap addresses that stay is left too.
    for (bool again = !cheap.empty(); again;) {
      again = false;
      std::vector<ValId> drop;
      for (ValId v : cheap)
        if (!served.contains(v)) drop.push_back(v);
      std::sort(drop.begin(), drop.end());
      for (ValId v : drop) {
        cheap.erase(v);
        // No instruction still marked reads v, or v would be in `served`, so unmarking it cannot
        // leave a clone in the preheader that depends on a value inside the loop.
        lf.hoisted.erase(v);
        again = true;
      }
      if (!again) break;
      // Recomputed because a dropped address no longer serves its own base. With g a global's
      // address and h = g + 4 that no marked instruction reads, the first round drops h, `served`
      // loses g, and the second round drops g.
      served.clear();
      for (std::size_t b : lf.order)
        for (const IrInst& i : f.blocks[b].insts)
          if (auto d = ir::inst_dst(i); d && lf.hoisted.contains(*d))
            ir::for_each_used_value(i, [&](ValId u) { served.insert(u); });
    }
  }
  if (!lf.hoisted.empty()) {
    std::vector<IrInst> moved;
    for (std::size_t b : lf.order) {
      // The clone keeps its value id, so uses need no change, and the nop keeps the positions of
      // the other instructions in the block.
      for (IrInst& i : f.blocks[b].insts) {
        auto d = ir::inst_dst(i);
        if (!d || !lf.hoisted.contains(*d) || inst_kind(i) == IrInstKind::Asm) continue;
        moved.push_back(ir::clone_inst(i));
        run.def_block[*d] = preheader;
        i = inst::Nop{};
      }
    }
    // Appended in the order collected, after what the preheader already holds and ahead of its
    // jump, which is stored apart in term.
    for (auto& i : moved) ir::block_push_inst(f.blocks[preheader], std::move(i));
    changed = true;
  }
  // This follows the move because an offset may itself have just been hoisted, and its product has
  // to come after it in the preheader.
  if (!lf.impure_call) prescale_gep_offsets(f, lf, preheader, run.def_block, changed);
  return changed;
}

}  // namespace cc_core::licm
