// Block coalescing. A block never merges into its predecessor when either
// holds a call or an asm statement, nor when it holds phis; the entry
// block is never merged away (it would hand the function's start to
// another block).
#include <algorithm>

#include "cc-core/fold.hpp"
#include "cc-core/ir/query.hpp"
#include "opt/simplify_cfg/simplify_cfg.hpp"

namespace cc_core::simplify_cfg {
namespace {

// Folds a block into the block that jumps to it when that jump is the target's only incoming edge
// and the mode finds a gain: a quotient and remainder that could share one divide, or stores that
// a later load or store may make dead. Facts about stack slots and globals are gathered first from
// the whole function, then read while pairs are judged. One path makes a single merge and erases
// the block at once; the other makes all merges in one scan, keeping its position and predecessor
// tables current and dropping emptied blocks at the end. Both must redirect phi entries from the
// merged block to its new owner. Without facts, Context mode takes each pair that passes the
// structural tests.
enum class Mode { DivRem, Context };

bool holds_call_or_asm(const IrBlock& b) {
  return std::any_of(b.insts.begin(), b.insts.end(), [](const IrInst& i) {
    return inst_as<inst::Call>(i) || inst_as<inst::Asm>(i);
  });
}

bool holds_phi(const IrBlock& b) {
  return std::any_of(b.insts.begin(), b.insts.end(),
                     [](const IrInst& i) { return inst_as<inst::Phi>(i) != nullptr; });
}

// True for a Gep whose offset is itself a value rather than a constant; it blocks only the loop
// shortcut in facts_allow.
bool holds_variable_gep(const IrBlock& b) {
  return std::any_of(b.insts.begin(), b.insts.end(), [](const IrInst& i) {
    const auto* g = inst_as<inst::Gep>(i);
    return g && g->offset.is_value();
  });
}

// Walks the straight chain from `start` (each step a jump to a block whose
// only predecessor is the one before) until `decides` answers for a block
// or a block with a call, asm or phi ends the chain.
template <class Fn>
bool chain_decides(const IrFunction& f, const HashMap<BlockId, std::size_t>& pos,
                   const HashMap<BlockId, std::uint32_t>& preds, BlockId start, Fn decides) {
  BlockId x = start;
  // The bound ends the walk on a ring of blocks that each have one predecessor, where no other
  // test would stop it.
  for (std::size_t step = 0; step <= f.blocks.size(); ++step) {
    auto it = pos.find(x);
    if (it == pos.end()) return false;
    const IrBlock& b = f.blocks[it->second];
    // The whole block is searched before the call, asm and phi test, so a match in the block that
    // ends the chain still counts.
    for (const auto& i : b.insts)
      if (decides(i)) return true;
    if (holds_call_or_asm(b) || holds_phi(b)) return false;
    const auto* j = std::get_if<term::Jmp>(&b.term);
    if (!j || j->target == x) return false;
    auto pc = preds.find(j->target);
    if (pc == preds.end() || pc->second != 1) return false;
    x = j->target;
  }
  return false;
}

bool facts_allow(const IrFunction& f, const DeadInitFacts& facts,
                 const HashMap<BlockId, std::size_t>& pos,
                 const HashMap<BlockId, std::uint32_t>& preds, const IrBlock& a, const IrBlock& b) {
  // A loop shortcut: A has phis and B branches back to A, so the pair can become a single-block
  // loop. It needs no stored value to pay off, but a variable Gep in either block sends the pair
  // on to the tests below.
  const auto b_succ = ir::unique_successors(b.term);
  if (holds_phi(a) && std::find(b_succ.begin(), b_succ.end(), a.id) != b_succ.end() &&
      !holds_variable_gep(a) && !holds_variable_gep(b))
    return true;
  HashSet<ValId> slots;
  HashSet<std::string> globals;
  for (const auto& i : a.insts) {
    const auto* s = inst_as<inst::Store>(i);
    if (!s) continue;
    // Only stores of a constant or of a value that came from a Load count here, and only into a
    // slot whose address has not escaped.
    if (s->val.is_const() || (s->val.is_value() && facts.loaded_values.contains(s->val.id())))
      if (auto slot = resolve_unless_removed(facts, s->ptr)) slots.insert(*slot);
    // Globals are matched by name because two GlobalAddr instructions for one global give
    // different value ids. An address derived through a Gep is not in global_names and so is not
    // matched.
    if (!s->is_volatile && s->ptr.is_value())
      if (auto g = facts.global_names.find(s->ptr.id()); g != facts.global_names.end())
        globals.insert(g->second);
  }
  // Looks ahead past B, since one merge may open the way to the next. If A stores 0 to slot s, B
  // only jumps to C and C loads s, then B gives no answer, C does, and A takes B now so that it
  // can later reach C.
  if (!slots.empty() && chain_decides(f, pos, preds, b.id, [&](const IrInst& i) {
        const auto* l = inst_as<inst::Load>(i);
        if (!l) return false;
        // Slots compare by their root Alloca, so a load at another offset of the same slot also
        // matches.
        auto slot = resolve_unless_removed(facts, l->ptr);
        return slot && slots.contains(*slot);
      }))
    return true;
  // Here the sign of a gain is a second plain store to the same global further down the chain,
  // which may overwrite the first.
  if (!globals.empty() && chain_decides(f, pos, preds, b.id, [&](const IrInst& i) {
        const auto* s = inst_as<inst::Store>(i);
        if (!s || s->is_volatile || !s->ptr.is_value()) return false;
        auto g = facts.global_names.find(s->ptr.id());
        return g != facts.global_names.end() && globals.contains(g->second);
      }))
    return true;
  return has_div_rem_pair(a.insts, b.insts);
}

// One merge: the first candidate in block order.
bool coalesce_one(IrFunction& f, Mode mode, const DeadInitContext* ctx) {
  if (f.blocks.empty()) return false;
  // Counts predecessor blocks, not edges: a branch with both arms to the same block adds one.
  HashMap<BlockId, std::uint32_t> preds;
  for (const auto& b : f.blocks)
    for (BlockId s : ir::unique_successors(b.term)) ++preds[s];
  const HashMap<BlockId, std::size_t> pos = ir::block_index_map(f);
  for (std::size_t ap = 0; ap < f.blocks.size(); ++ap) {
    const IrBlock& a = f.blocks[ap];
    const auto* j = std::get_if<term::Jmp>(&a.term);
    if (!j || j->target == a.id) continue;
    auto pc = preds.find(j->target);
    if (pc == preds.end() || pc->second != 1 || holds_call_or_asm(a)) continue;
    auto bp = pos.find(j->target);
    if (bp == pos.end() || bp->second == 0) continue;
    const IrBlock& b = f.blocks[bp->second];
    if (holds_phi(b) || holds_call_or_asm(b)) continue;
    bool merge = false;
    if (mode == Mode::DivRem)
      merge = has_div_rem_pair(a.insts, b.insts);
    else
      merge = !ctx->has_value() || facts_allow(f, **ctx, pos, preds, a, b);
    if (!merge) continue;
    // The ids are copied because the move and erase below leave the references a and b unusable.
    const BlockId a_id = a.id, b_id = b.id;
    IrBlock moved = std::move(f.blocks[bp->second]);
    f.blocks.erase(f.blocks.begin() + static_cast<std::ptrdiff_t>(bp->second));
    // Erasing B shifts later blocks down by one, so A is found again by id; with B at 2 and A at
    // 5, A is now at 4.
    auto at = std::find_if(f.blocks.begin(), f.blocks.end(),
                           [&](const IrBlock& x) { return x.id == a_id; });
    if (at == f.blocks.end()) ir::internal_error("A survives the removal of B");
    ir::block_append_body(*at, ir::insts_with_zero_lines(std::move(moved.insts)));
    at->term = std::move(moved.term);
    // B's successors now have A as their predecessor, and their phis must name it.
    for (auto& x : f.blocks)
      for (auto& i : x.insts)
        if (auto* phi = std::get_if<inst::Phi>(&i))
          for (auto& e : phi->args)
            if (e.block == b_id) e.block = a_id;
    return true;
  }
  return false;
}

// Merges pairs in the order repeated single merges would (each time the
// first candidate in block order), without starting over: a merge can
// only make a candidate of A itself or, with facts, of a block whose
// straight chain runs into A (A now holds B's instructions), so the scan
// goes on from the first block of that chain. Merged-away blocks leave
// the list at the end. The number of pairs merged, at most `limit`.
std::size_t coalesce_run(IrFunction& f, Mode mode, const DeadInitContext* ctx,
                         std::size_t limit) {
  if (f.blocks.empty()) return 0;
  const std::size_t n = f.blocks.size();
  // These counts need no update after a merge: A's only successor was B, so each edge out of B is
  // replaced by exactly one out of A.
  HashMap<BlockId, std::uint32_t> preds;
  HashMap<BlockId, std::vector<BlockId>> pred_lists;
  for (const auto& b : f.blocks)
    for (BlockId s : ir::unique_successors(b.term)) {
      ++preds[s];
      pred_lists[s].push_back(b.id);
    }
  HashMap<BlockId, std::size_t> pos = ir::block_index_map(f);
  // Merged blocks are only marked, so the indexes in pos and the scan position stay valid until
  // the final erase.
  std::vector<bool> removed(n, false);
  const bool with_facts = ctx && ctx->has_value();
  std::size_t merged = 0;
  // There is no step in the loop header: ap moves on only when the block is removed or cannot
  // merge.
  for (std::size_t ap = 0; ap < n && merged < limit;) {
    if (removed[ap]) {
      ++ap;
      continue;
    }
    const IrBlock& a = f.blocks[ap];
    const auto* j = std::get_if<term::Jmp>(&a.term);
    auto pc = j ? preds.find(j->target) : preds.end();
    auto bp = j ? pos.find(j->target) : pos.end();
    if (!j || j->target == a.id || pc == preds.end() || pc->second != 1 ||
        holds_call_or_asm(a) || bp == pos.end() || bp->second == 0 ||
        holds_phi(f.blocks[bp->second]) || holds_call_or_asm(f.blocks[bp->second])) {
      ++ap;
      continue;
    }
    const IrBlock& b = f.blocks[bp->second];
    const bool merge = mode == Mode::DivRem ? has_div_rem_pair(a.insts, b.insts)
                                            : !with_facts || facts_allow(f, **ctx, pos, preds, a, b);
    if (!merge) {
      ++ap;
      continue;
    }
    const BlockId a_id = a.id, b_id = b.id;
    IrBlock& at = f.blocks[ap];
    IrBlock& moved = f.blocks[bp->second];
    removed[bp->second] = true;
    // Later lookups and chain walks must no longer find B, though its emptied entry keeps its
    // place in the list.
    pos.erase(b_id);
    ir::block_append_body(at, ir::insts_with_zero_lines(std::move(moved.insts)));
    moved.insts.clear();
    moved.lines.clear();
    at.term = std::move(moved.term);
    moved.term = term::Unreachable{};
    // Only B's former successors can name B in a phi or predecessor list, so the rest of the
    // function is not searched. If B jumped back to A, A is among them and its own phis are
    // renamed.
    for (BlockId s : ir::unique_successors(at.term)) {
      if (auto sl = pred_lists.find(s); sl != pred_lists.end())
        for (BlockId& q : sl->second)
          if (q == b_id) q = a_id;
      auto sp = pos.find(s);
      if (sp == pos.end()) continue;
      for (auto& i : f.blocks[sp->second].insts)
        if (auto* phi = std::get_if<inst::Phi>(&i))
          for (auto& e : phi->args)
            if (e.block == b_id) e.block = a_id;
    }
    ++merged;
    if (!with_facts) continue;  // ap: A itself may merge again
    // Back to the first block of the straight chain that runs into A.
    BlockId cur = a_id;
    // Chain blocks need not lie in list order, so the lowest position is kept. With A at 4, its
    // predecessor at 2 and that one's predecessor at 5, the scan resumes at 2.
    std::size_t first = ap;
    for (std::size_t step = 0; step < n; ++step) {
      auto pl = pred_lists.find(cur);
      if (pl == pred_lists.end() || pl->second.size() != 1) break;
      auto xp = pos.find(pl->second.front());
      if (xp == pos.end()) break;
      const auto* xj = std::get_if<term::Jmp>(&f.blocks[xp->second].term);
      // Stops where the predecessor branches rather than jumps, or where the chain closes on A.
      if (!xj || xj->target != cur || pl->second.front() == a_id) break;
      first = std::min(first, xp->second);
      cur = pl->second.front();
    }
    ap = first;
  }
  if (merged != 0) {
    std::size_t k = 0;
    // The counter pairs each block with its flag, which relies on the predicate running once per
    // block from front to back.
    std::erase_if(f.blocks, [&](const IrBlock&) { return removed[k++]; });
  }
  return merged;
}

}  // namespace

DeadInitFacts build_dead_init_facts(const IrFunction& f) {
  DeadInitFacts facts;
  HashMap<ValId, const IrInst*> defs;
  std::vector<ValId> order;
  HashSet<ValId> slots;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      if (const auto* x = inst_as<inst::BinOp>(i)) {
        defs[x->dst] = &i;
        order.push_back(x->dst);
      } else if (const auto* a = inst_as<inst::Alloca>(i)) {
        defs[a->dst] = &i;
        order.push_back(a->dst);
        slots.insert(a->dst);
      } else if (const auto* g = inst_as<inst::Gep>(i)) {
        defs[g->dst] = &i;
        order.push_back(g->dst);
      } else if (const auto* l = inst_as<inst::Load>(i)) {
        facts.loaded_values.insert(l->dst);
      } else if (const auto* ga = inst_as<inst::GlobalAddr>(i)) {
        facts.global_names[ga->dst] = ga->name;
      }
    }
  for (ValId s : slots) facts.slot_roots[s] = s;
  // Traces each address back to its Alloca through Gep bases and left operands of Add. For s =
  // Alloca, g = Gep of s, t = Add g, 4, the walk goes t, g, s and records s as the root of t.
  // Offsets are dropped, and an address more than 64 links away gets no root.
  for (ValId v : order) {
    ValId cur = v;
    for (int link = 0; link < 64; ++link) {
      auto d = defs.find(cur);
      if (d == defs.end()) break;
      std::optional<ValId> next;
      if (const auto* g = inst_as<inst::Gep>(*d->second); g && g->base.is_value())
        next = g->base.id();
      else if (const auto* x = inst_as<inst::BinOp>(*d->second);
               x && x->op == IrBinOp::Add && x->lhs.is_value())
        next = x->lhs.id();
      if (!next) break;
      cur = *next;
      if (slots.contains(cur)) {
        facts.slot_roots[v] = cur;
        break;
      }
    }
  }
  // A slot escapes when its address, or one derived from it, is stored as a value or passed to a
  // call. The mark is on the root, so it covers the whole slot.
  auto escape = [&](const IrOperand& op) {
    if (!op.is_value()) return;
    if (auto r = facts.slot_roots.find(op.id()); r != facts.slot_roots.end())
      facts.escaped_slots.insert(r->second);
  };
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      if (const auto* s = inst_as<inst::Store>(i)) escape(s->val);
      if (const auto* c = inst_as<inst::Call>(i))
        for (const auto& a : c->data->args) escape(a);
    }
  return facts;
}

// Gives the slot behind an address, or nothing for a constant, an address with no known root, or
// an escaped slot.
std::optional<ValId> resolve_unless_removed(const DeadInitFacts& facts, const IrOperand& ptr) {
  if (!ptr.is_value()) return std::nullopt;
  auto r = facts.slot_roots.find(ptr.id());
  if (r == facts.slot_roots.end() || facts.escaped_slots.contains(r->second)) return std::nullopt;
  return r->second;
}

// One half must be in each block; a pair inside a single block does not count. Type and both
// operands must agree in order: x / 10 in a and x % 10 in b match, x / 10 and y % 10 do not.
bool has_div_rem_pair(const std::vector<IrInst>& a, const std::vector<IrInst>& b) {
  for (const auto& i : a) {
    const auto* x = inst_as<inst::BinOp>(i);
    if (!x || (x->op != IrBinOp::Div && x->op != IrBinOp::Rem)) continue;
    const IrBinOp partner = x->op == IrBinOp::Div ? IrBinOp::Rem : IrBinOp::Div;
    for (const auto& k : b)
      if (const auto* y = inst_as<inst::BinOp>(k);
          y && y->op == partner && y->ty == x->ty && y->lhs == x->lhs && y->rhs == x->rhs)
        return true;
  }
  return false;
}

// Makes at most one merge and does not renumber, so B's id is simply gone from the list.
bool coalesce_blocks(IrFunction& f) {
  return coalesce_one(f, Mode::DivRem, nullptr);
}

bool coalesce_blocks(IrFunction& f, const DeadInitContext& ctx) {
  return coalesce_one(f, Mode::Context, &ctx);
}

bool coalesce_div_rem_pairs(IrFunction& f) {
  if (coalesce_run(f, Mode::DivRem, nullptr, SIZE_MAX) == 0) return false;
  fold::renumber_blocks(f);
  return true;
}

bool coalesce_dead_init(IrFunction& f, bool with_facts) {
  DeadInitContext ctx;
  // The facts are built once for the whole run. They are keyed by value id and hold no block
  // positions, so moving instructions between blocks does not disturb them.
  if (with_facts) ctx = build_dead_init_facts(f);
  if (coalesce_run(f, Mode::Context, &ctx, SIZE_MAX) == 0) return false;
  fold::renumber_blocks(f);
  return true;
}

}  // namespace cc_core::simplify_cfg
