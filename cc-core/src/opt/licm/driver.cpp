// The invariant-code-motion pass: every natural loop gets a dedicated
// preheader, then each loop, innermost first, has its invariants hoisted
// and the memory locations it reads and writes once promoted to a header
// phi (loaded or taken from a store before the loop, stored on every exit).
//
// A loop whose header has no predecessor outside the loop (the entry block,
// or an unreachable header) has nowhere to put hoisted code that runs
// before it: such loops are left alone.
#include <algorithm>
#include <utility>

#include "cc-core/gvn.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "opt/licm/licm.hpp"
#include "opt/purity/purity.hpp"

namespace cc_core::licm {
namespace {

// Gives loops a block to hoist into and then moves work out of them, with run_licm as the entry.
// Each inserted block makes the dominators and loops stale, so both are recomputed and the search
// restarts until no loop needs one. The layout then stays fixed while every loop with a preheader
// is hoisted from and has its locations promoted one at a time. RunFacts is shared by both steps
// and across loops, so code that creates or moves a value records its block in def_block. Block
// ids are used as positions throughout, which run_licm checks first.
std::vector<std::size_t> outside_predecessors(std::size_t header, const LoopBlockSet& body,
                                              const std::vector<std::vector<std::size_t>>& preds) {
  std::vector<std::size_t> out;
  if (header >= preds.size()) return out;
  for (std::size_t p : preds[header])
    if (!body.contains(p) && std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  return out;
}

// A sole outside predecessor ending in a conditional branch does not count: code appended to it
// would also run when the branch goes elsewhere. With an unconditional jump the block runs only
// when the loop is about to be entered.
bool has_preheader(const IrFunction& f, std::size_t header, const std::vector<std::size_t>& outside) {
  if (outside.size() != 1) return false;
  const auto* j = std::get_if<term::Jmp>(&f.blocks[outside[0]].term);
  return j && j->target == f.blocks[header].id;
}

// Positions within f.blocks and a block's insts, taken by scan_memory. They hold only until
// something is inserted ahead of them, which is why rewrite corrects them after adding the header
// phi.
struct LoadRecord {
  std::size_t block, index;
  ValId dst;
  IrType ty;
  bool noalias, is_volatile;
};
struct StoreRecord {
  std::size_t block, index;
  bool is_volatile;
};

// A stack slot whose address does not escape may be read early or written late without a call or
// another pointer noticing, so plan waives for it the tests on unsafe_ and on dominating the
// exits.
bool promotable_local(ValId p, const gvn::AliasInfo& info) {
  ValId root = gvn::pointer_root(p, info, {});
  return info.allocas.contains(root) && !info.escaping_allocas.contains(root);
}

// One location chosen for promotion: its single load and store in the
// loop, the stored value, and the store before the loop it may start from.
struct Promotion {
  ValId p = 0;
  LoadRecord load;
  StoreRecord store;
  IrOperand x;
  bool local = false;
  std::optional<std::size_t> initial_store;
};

// What one promotion in a loop reads and decides.
class LoopPromotion {
 public:
  LoopPromotion(IrFunction& f, std::size_t header, const LoopBlockSet& body, std::size_t preheader,
                const DomTree& t, RunFacts& run)
      : f_(f), header_(header), body_(body), preheader_(preheader), t_(t), run_(run) {}

  // Performs at most one promotion. The scan records are stale once rewrite has changed the body,
  // so the next location needs a new LoopPromotion. A location that plan rejects is skipped, while
  // a spent allowance ends the attempt.
  bool run() {
    if (!shape_fits()) return false;
    scan_memory();
    if (all_loads_.empty()) return false;
    for (ValId p : candidates()) {
      bool stop = false;
      auto promotion = plan(p, stop);
      if (stop) return false;
      if (!promotion) continue;
      rewrite(*promotion);
      return true;
    }
    return false;
  }

 private:
  bool dominates(std::size_t a, std::size_t b) const { return a == b || t_.dominates_pos(a, b); }

  // One latch, exits entered only from the loop, no return inside.
  bool shape_fits() {
    // The header phi that rewrite builds has one entry for the preheader and one for the latch, so
    // a second latch would be a predecessor without an entry.
    std::vector<std::size_t> latches;
    for (std::size_t b : body_)
      for (BlockId s : ir::unique_successors(f_.blocks[b].term))
        if (s == header_) {
          latches.push_back(b);
          break;
        }
    if (latches.size() != 1) return false;
    latch_ = latches[0];
    LoopBlockSet exit_set;
    add_successors_outside(exit_set, body_, body_, f_.blocks);
    exits_.assign(exit_set.begin(), exit_set.end());
    // Sorting makes the order in which exits draw fresh value ids independent of the set's
    // iteration order.
    std::sort(exits_.begin(), exits_.end());
    // An exit that can also be entered from elsewhere would run its new store on paths that never
    // passed through the loop, where the header phi has no value.
    for (std::size_t e : exits_)
      for (std::size_t q : t_.preds[e])
        if (!body_.contains(q)) return false;
    // A return inside the body leaves without passing an exit block, so the promoted value would
    // not be written back.
    for (std::size_t b : body_) {
      const auto& term = f_.blocks[b].term;
      if (std::holds_alternative<term::Ret>(term) || std::holds_alternative<term::Unreachable>(term)) return false;
    }
    return true;
  }

  // The loop's loads and stores, by pointer and all together; whether
  // anything in it may touch memory unseen.
  void scan_memory() {
    std::vector<std::size_t> blocks(body_.begin(), body_.end());
    std::sort(blocks.begin(), blocks.end());
    for (std::size_t b : blocks) {
      const auto& insts = f_.blocks[b].insts;
      for (std::size_t k = 0; k < insts.size(); ++k) {
        if (const auto* ld = inst_as<inst::Load>(insts[k])) {
          // Accesses through a constant address enter the all_ lists but not the maps by pointer:
          // they can block a promotion but cannot be promoted.
          all_loads_.emplace_back(ld->ptr, ld->ty);
          if (ld->is_volatile) unsafe_ = true;
          if (ld->ptr.is_value())
            loads_by_ptr_[ld->ptr.id()].push_back({b, k, ld->dst, ld->ty, ld->noalias, ld->is_volatile});
        } else if (const auto* st = inst_as<inst::Store>(insts[k])) {
          all_stores_.emplace_back(st->ptr, st->ty);
          if (st->is_volatile || !st->ptr.is_value()) unsafe_ = true;
          if (st->ptr.is_value()) stores_by_ptr_[st->ptr.id()].push_back({b, k, st->is_volatile});
        } else if (const auto* c = inst_as<inst::Call>(insts[k])) {
          // An indirect call, or one not known to be constant, may touch memory the scan cannot
          // see. That rules out pointers to non-local memory; a local slot stays a candidate.
          if (!c->data->fn_name || !purity::call_is_const(f_, *c->data->fn_name)) unsafe_ = true;
        } else if (inst_as<inst::Asm>(insts[k])) {
          unsafe_ = true;
        }
      }
    }
  }

  // Pointers defined outside the loop that it loads through, in order.
  std::vector<ValId> candidates() const {
    std::vector<ValId> out;
    for (const auto& [p, list] : loads_by_ptr_) {
      // A pointer without an entry in def_block, such as a parameter, counts as defined outside
      // the loop.
      auto d = run_.def_block.find(p);
      if (d != run_.def_block.end() && body_.contains(d->second)) continue;
      if (list[0].ty == IrType::Void) continue;
      out.push_back(p);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // The last store to p in the preheader, if nothing after it may touch p.
  std::optional<std::size_t> initial_store_of(ValId p, IrType ty, std::uint32_t size) const {
    const gvn::AliasInfo& info = run_.info;
    std::optional<std::size_t> initial_store;
    const auto& pre = f_.blocks[preheader_].insts;
    // The scan runs forward and keeps the latest match. A later instruction that may read or
    // overwrite the location discards it, because rewrite may delete this store: after storing 1
    // and then 2 to p the second store is kept, and a following load that may alias p leaves none.
    for (std::size_t k = 0; k < pre.size(); ++k) {
      const IrInst& i = pre[k];
      if (const auto* ld = inst_as<inst::Load>(i)) {
        if (ld->is_volatile ||
            (ld->ptr.is_value() && gvn::pointers_may_alias(ld->ptr.id(), gvn::access_size(ld->ty), p, size, info, {})))
          initial_store.reset();
      } else if (const auto* s = inst_as<inst::Store>(i)) {
        if (s->ptr.is_value_of(p) && s->ty == ty && !s->is_volatile) {
          initial_store = k;
        } else if (!s->ptr.is_value() || s->is_volatile ||
                   gvn::pointers_may_alias(s->ptr.id(), gvn::access_size(s->ty), p, size, info, {})) {
          initial_store.reset();
        }
      } else if (const auto* c = inst_as<inst::Call>(i)) {
        if (!c->data->fn_name || !purity::call_is_const(f_, *c->data->fn_name)) initial_store.reset();
      } else if (inst_as<inst::Asm>(i)) {
        initial_store.reset();
      }
    }
    return initial_store;
  }

  // With no exiting block there is nothing to dominate and the answer is true.
  bool dominates_exits(std::size_t b) const {
    std::vector<std::size_t> exiting = collect_exiting_blocks(body_, f_.blocks);
    return std::all_of(exiting.begin(), exiting.end(), [&](std::size_t e) { return dominates(b, e); });
  }

  // Whether another access of the loop may touch p.
  bool other_access_may_alias(ValId p, std::uint32_t size) const {
    const gvn::AliasInfo& info = run_.info;
    bool overlap = false;
    // Accesses through p itself are skipped because plan has already established that there is one
    // load and one store of it. A constant address is not compared with p and counts as overlap.
    for (const auto& [q, ty] : all_stores_) {
      if (q.is_value_of(p)) continue;
      if (!q.is_value() || gvn::pointers_may_alias(p, size, q.id(), gvn::access_size(ty), info, {})) overlap = true;
    }
    for (const auto& [q, ty] : all_loads_) {
      if (q.is_value_of(p)) continue;
      if (!q.is_value() || gvn::pointers_may_alias(p, size, q.id(), gvn::access_size(ty), info, {})) overlap = true;
    }
    return overlap;
  }

  // The stored value is computed from the loaded one within the loop.
  bool computed_from(ValId x, ValId loaded) const {
    // Walks backwards from x through definitions inside the body. If the load gives 5 and x is 7 =
    // 5 + 1, the list goes from {7} to {5} and matches. `seen` ends cycles through phis.
    std::vector<ValId> work{x};
    HashSet<ValId> seen;
    while (!work.empty()) {
      ValId v = work.back();
      work.pop_back();
      if (v == loaded) return true;
      if (!seen.insert(v).second) continue;
      auto d = run_.def_block.find(v);
      if (d == run_.def_block.end() || !body_.contains(d->second)) continue;
      for (const IrInst& i : f_.blocks[d->second].insts)
        if (ir::inst_defines_value(i, v)) ir::collect_inst_uses(i, work);
    }
    return false;
  }

  // rewrite renames the loaded value within the body only and then drops the load, so a use
  // outside would be left without a definition.
  bool used_outside_loop(ValId v) const {
    bool used_outside = false;
    for (std::size_t b = 0; b < f_.blocks.size() && !used_outside; ++b) {
      if (body_.contains(b)) continue;
      for (const IrInst& i : f_.blocks[b].insts)
        if (ir::inst_uses_value(i, v)) used_outside = true;
      ir::for_each_terminator_operand(f_.blocks[b].term, [&](const IrOperand& op) {
        if (op.is_value_of(v)) used_outside = true;
      });
    }
    return used_outside;
  }

  // Whether the location p can be promoted; sets `stop` when the run's
  // allowance for sweeps is spent.
  std::optional<Promotion> plan(ValId p, bool& stop) {
    const auto& loads = loads_by_ptr_[p];
    auto sit = stores_by_ptr_.find(p);
    if (loads.size() != 1 || sit == stores_by_ptr_.end() || sit->second.size() != 1) return std::nullopt;
    const LoadRecord L = loads[0];
    const StoreRecord S = sit->second[0];
    const auto* st = inst_as<inst::Store>(f_.blocks[S.block].insts[S.index]);
    if (!st || st->ty != L.ty || L.is_volatile || S.is_volatile) return std::nullopt;
    // The load runs before the store in every iteration.
    if (!dominates(L.block, S.block) || (L.block == S.block && L.index > S.index)) return std::nullopt;
    const IrOperand x = st->val;
    const bool local = promotable_local(p, run_.info);
    const std::uint32_t size = gvn::access_size(L.ty);
    const std::optional<std::size_t> initial_store = initial_store_of(p, L.ty, size);
    // The preheader already writes the location and the load and store share a block that every
    // full iteration runs. Storing at the exits then adds no write to a path that had none, so
    // this can replace dominance over the exits.
    const bool s0 = initial_store && L.block == S.block && L.index < S.index && dominates(L.block, latch_);
    // The value may be loaded in the preheader, ahead of the loop. For non-local memory that needs
    // a loop that was going to make the access anyway and holds nothing that touches memory
    // unseen.
    if (!local && !(!unsafe_ && (s0 || dominates_exits(L.block)))) return std::nullopt;
    if (other_access_may_alias(p, size)) return std::nullopt;
    // If an iteration could reach the latch without the store, x would not be what memory holds
    // there, and the phi would carry a wrong value round.
    if (!dominates(S.block, latch_) || !(local || s0 || dominates_exits(S.block))) return std::nullopt;
    if (!x.is_value() || x.id() == L.dst) return std::nullopt;
    if (!computed_from(x.id(), L.dst)) return std::nullopt;
    // The scan outside the loop is what makes a sweep cost the function's
    // size; past the run's allowance, promotion stops.
    if (run_.sweep_allowance < run_.sweep_cost) {
      stop = true;
      return std::nullopt;
    }
    // The charge is made before the scan and whatever it finds. The cheaper tests come first, so a
    // pointer they reject costs no allowance.
    run_.sweep_allowance -= run_.sweep_cost;
    if (used_outside_loop(L.dst)) return std::nullopt;
    return Promotion{p, L, S, x, local, initial_store};
  }

  // Each exit stores the value that reaches it, joined by a phi when the
  // exit has several predecessors.
  void store_on_exit(const Promotion& pr, ValId phi, std::size_t e) {
    const LoadRecord& L = pr.load;
    IrOperand value;
    std::vector<std::size_t> preds;
    for (std::size_t q : t_.preds[e])
      if (std::find(preds.begin(), preds.end(), q) == preds.end()) preds.push_back(q);
    // A loop that tests in its header leaves before this iteration's store, so the exit takes the
    // header phi; one that leaves from a latch after the store takes x. The dominance test also
    // ensures that x is defined on that edge.
    auto reaching = [&](std::size_t q) { return dominates(pr.store.block, q) ? pr.x : IrOperand::v(phi); };
    if (preds.size() == 1) {
      value = reaching(preds[0]);
    } else {
      std::vector<PhiIncoming> args;
      for (std::size_t q : preds) args.push_back({reaching(q), f_.blocks[q].id});
      ValId v = ir::fresh_value(f_, L.ty);
      run_.def_block[v] = e;
      ir::block_insert_inst(f_.blocks[e], 0, inst::Phi{v, L.ty, std::move(args)});
      value = IrOperand::v(v);
    }
    // Phis stay together at the head of the block, so the store goes after the last one, a join
    // phi just added included: with phis at 0 and 1 it lands at 2.
    std::size_t at = 0;
    const auto& insts = f_.blocks[e].insts;
    for (std::size_t k = 0; k < insts.size(); ++k)
      if (inst_as<inst::Phi>(insts[k])) at = k + 1;
    ir::block_insert_inst(f_.blocks[e], at, inst::Store{L.ty, value, IrOperand::v(pr.p), L.noalias, false});
  }

  // The location lives in a header phi: started from the preheader's
  // store or a load there, carried from the latch, stored on every exit.
  void rewrite(const Promotion& pr) {
    const LoadRecord& L = pr.load;
    const StoreRecord& S = pr.store;
    IrOperand init;
    // The value is read out before the store becomes a nop, and the exits then do the writing. A
    // local location keeps its earlier store, and the load appended after it picks the value up.
    if (pr.initial_store && !pr.local) {
      init = std::get<inst::Store>(f_.blocks[preheader_].insts[*pr.initial_store]).val;
      f_.blocks[preheader_].insts[*pr.initial_store] = inst::Nop{};
    } else {
      ValId v = ir::fresh_value(f_, L.ty);
      run_.def_block[v] = preheader_;
      ir::block_push_inst(f_.blocks[preheader_], inst::Load{v, L.ty, IrOperand::v(pr.p), L.noalias, false});
      init = IrOperand::v(v);
    }
    const ValId phi = ir::fresh_value(f_, L.ty);
    run_.def_block[phi] = header_;
    ir::block_insert_inst(
        f_.blocks[header_], 0,
        inst::Phi{phi, L.ty, {PhiIncoming{init, f_.blocks[preheader_].id}, PhiIncoming{pr.x, f_.blocks[latch_].id}}});
    // The phi inserted at position 0 moved the header's other instructions down by one: a load
    // recorded at 2 is now at 3. Other blocks of the body have not shifted.
    const std::size_t load_index = L.index + (L.block == header_ ? 1 : 0);
    const std::size_t store_index = S.index + (S.block == header_ ? 1 : 0);
    for (std::size_t b : body_) {
      for (IrInst& i : f_.blocks[b].insts) replace_value_in_inst(i, L.dst, phi);
      replace_value_in_terminator(f_.blocks[b].term, L.dst, phi);
    }
    f_.blocks[L.block].insts[load_index] = inst::Nop{};
    f_.blocks[S.block].insts[store_index] = inst::Nop{};
    for (std::size_t e : exits_) store_on_exit(pr, phi, e);
  }

  IrFunction& f_;
  const std::size_t header_;
  const LoopBlockSet& body_;
  const std::size_t preheader_;
  const DomTree& t_;
  RunFacts& run_;
  std::size_t latch_ = 0;
  std::vector<std::size_t> exits_;
  HashMap<ValId, std::vector<LoadRecord>> loads_by_ptr_;
  HashMap<ValId, std::vector<StoreRecord>> stores_by_ptr_;
  std::vector<std::pair<IrOperand, IrType>> all_loads_;
  std::vector<std::pair<IrOperand, IrType>> all_stores_;
  bool unsafe_ = false;
};

// One promotion in a loop; false when no location could be promoted.
bool promote_once(IrFunction& f, std::size_t header, const LoopBlockSet& body,
                  std::size_t preheader, const DomTree& t, RunFacts& run) {
  return LoopPromotion(f, header, body, preheader, t, run).run();
}

}  // namespace

// Needs ids equal to positions, since the new block takes n as both. Returns the position of the
// preheader, new or existing; after an insertion the caller's dominators, predecessors and loop
// sets no longer match the function.
std::size_t ensure_preheader(IrFunction& f, std::size_t header, const LoopBlockSet& body,
                             const std::vector<std::vector<std::size_t>>& preds) {
  const std::vector<std::size_t> outside = outside_predecessors(header, body, preds);
  if (has_preheader(f, header, outside)) return outside[0];
  const std::size_t n = f.blocks.size();
  const BlockId hid = f.blocks[header].id;
  const auto nid = static_cast<BlockId>(n);
  for (std::size_t p : outside) cfg_edit::retarget_terminator(f.blocks[p].term, hid, nid);
  HashSet<BlockId> outside_ids;
  for (std::size_t p : outside) outside_ids.insert(f.blocks[p].id);
  std::vector<IrInst> new_phis;
  for (IrInst& i : f.blocks[header].insts) {
    auto* phi = inst_as<inst::Phi>(i);
    if (!phi) continue;
    std::vector<PhiIncoming> from_outside, rest;
    for (const auto& a : phi->args) (outside_ids.contains(a.block) ? from_outside : rest).push_back(a);
    if (from_outside.empty()) continue;
    IrOperand carried = from_outside[0].value;
    // Several outside values must be joined in the new block. With entries 1 from block 0, 2 from
    // block 3 and v from latch 5, new block 7 gets a phi of 1 and 2, and the header phi keeps v
    // from 5 plus the joined value from 7.
    if (from_outside.size() > 1) {
      ValId v = ir::fresh_value(f, phi->ty);
      new_phis.push_back(inst::Phi{v, phi->ty, std::move(from_outside)});
      carried = IrOperand::v(v);
    }
    rest.push_back(PhiIncoming{carried, nid});
    phi->args = std::move(rest);
  }
  IrBlock pre;
  pre.id = nid;
  pre.term = term::Jmp{hid};
  for (auto& i : new_phis) ir::block_push_inst(pre, std::move(i));
  // Appending comes last because growing f.blocks may invalidate references into it, such as those
  // the phi loop above holds.
  f.blocks.push_back(std::move(pre));
  return n;
}

bool run_licm(IrFunction& f, const GlobalNameSets& names) {
  if (f.blocks.size() < 2 || !ids_are_positions(f)) return false;
  bool changed = false;
  for (;;) {
    DomTree t = dom::compute_dominators(f);
    PositionLoops loops = loops_by_position(f, t);
    if (loops.empty()) return changed;
    bool restarted = false;
    for (std::size_t h : loop_order(loops, t)) {
      auto outside = outside_predecessors(h, loops[h], t.preds);
      if (outside.empty() || has_preheader(f, h, outside)) continue;
      ensure_preheader(f, h, loops[h], t.preds);
      changed = true;
      restarted = true;
      break;
    }
    if (!restarted) break;
  }
  DomTree t = dom::compute_dominators(f);
  PositionLoops loops = loops_by_position(f, t);
  // One budget serves all loops. Once it is spent, later loops are still hoisted, but with less
  // known about the memory they are entered with.
  std::size_t budget = 4096;
  RunFacts run = collect_run_facts(f, names);
  // Code hoisted from an inner loop lands in its preheader. Where that block belongs to an
  // enclosing loop, the later visit to that loop can move the code again.
  for (std::size_t h : loop_order(loops, t)) {
    const LoopBlockSet& body = loops[h];
    auto outside = outside_predecessors(h, body, t.preds);
    if (!has_preheader(f, h, outside)) continue;
    const std::size_t pre = outside[0];
    // Hoisting goes first because promotion accepts only pointers defined outside the body, and an
    // address computation that has just moved to the preheader now qualifies.
    if (hoist_loop_invariants(f, h, body, pre, t, names, budget, run)) changed = true;
    while (promote_once(f, h, body, pre, t, run)) changed = true;
  }
  return changed;
}

}  // namespace cc_core::licm
