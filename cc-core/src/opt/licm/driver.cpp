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

std::vector<std::size_t> outside_predecessors(std::size_t header, const LoopBlockSet& body,
                                              const std::vector<std::vector<std::size_t>>& preds) {
  std::vector<std::size_t> out;
  if (header >= preds.size()) return out;
  for (std::size_t p : preds[header])
    if (!body.contains(p) && std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  return out;
}

bool has_preheader(const IrFunction& f, std::size_t header, const std::vector<std::size_t>& outside) {
  if (outside.size() != 1) return false;
  const auto* j = std::get_if<term::Jmp>(&f.blocks[outside[0]].term);
  return j && j->target == f.blocks[header].id;
}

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

bool promotable_local(ValId p, const gvn::AliasInfo& info) {
  ValId root = gvn::pointer_root(p, info, {});
  return info.allocas.contains(root) && !info.escaping_allocas.contains(root);
}

// One promotion in a loop; false when no location could be promoted.
bool promote_once(IrFunction& f, std::size_t header, const LoopBlockSet& body,
                  std::size_t preheader, const DomTree& t, RunFacts& run) {
  auto dominates = [&](std::size_t a, std::size_t b) { return a == b || t.dominates_pos(a, b); };
  std::vector<std::size_t> latches;
  for (std::size_t b : body)
    for (BlockId s : ir::unique_successors(f.blocks[b].term))
      if (s == header) {
        latches.push_back(b);
        break;
      }
  if (latches.size() != 1) return false;
  const std::size_t latch = latches[0];
  LoopBlockSet exit_set;
  add_successors_outside(exit_set, body, body, f.blocks);
  std::vector<std::size_t> exits(exit_set.begin(), exit_set.end());
  std::sort(exits.begin(), exits.end());
  for (std::size_t e : exits)
    for (std::size_t q : t.preds[e])
      if (!body.contains(q)) return false;
  for (std::size_t b : body) {
    const auto& term = f.blocks[b].term;
    if (std::holds_alternative<term::Ret>(term) || std::holds_alternative<term::Unreachable>(term))
      return false;
  }
  const HashMap<ValId, std::size_t>& def_block = run.def_block;
  const gvn::AliasInfo& info = run.info;
  HashMap<ValId, std::vector<LoadRecord>> loads_by_ptr;
  HashMap<ValId, std::vector<StoreRecord>> stores_by_ptr;
  std::vector<std::pair<IrOperand, IrType>> all_loads;
  std::vector<std::pair<IrOperand, IrType>> all_stores;
  bool unsafe = false;
  std::vector<std::size_t> blocks(body.begin(), body.end());
  std::sort(blocks.begin(), blocks.end());
  for (std::size_t b : blocks) {
    const auto& insts = f.blocks[b].insts;
    for (std::size_t k = 0; k < insts.size(); ++k) {
      if (const auto* ld = inst_as<inst::Load>(insts[k])) {
        all_loads.emplace_back(ld->ptr, ld->ty);
        if (ld->is_volatile) unsafe = true;
        if (ld->ptr.is_value())
          loads_by_ptr[ld->ptr.id()].push_back({b, k, ld->dst, ld->ty, ld->noalias, ld->is_volatile});
      } else if (const auto* st = inst_as<inst::Store>(insts[k])) {
        all_stores.emplace_back(st->ptr, st->ty);
        if (st->is_volatile || !st->ptr.is_value()) unsafe = true;
        if (st->ptr.is_value()) stores_by_ptr[st->ptr.id()].push_back({b, k, st->is_volatile});
      } else if (const auto* c = inst_as<inst::Call>(insts[k])) {
        if (!c->data->fn_name || !purity::call_is_const(f, *c->data->fn_name)) unsafe = true;
      } else if (inst_as<inst::Asm>(insts[k])) {
        unsafe = true;
      }
    }
  }
  if (all_loads.empty()) return false;
  std::vector<ValId> candidates;
  for (const auto& [p, list] : loads_by_ptr) {
    auto d = def_block.find(p);
    if (d != def_block.end() && body.contains(d->second)) continue;
    if (list[0].ty == IrType::Void) continue;
    candidates.push_back(p);
  }
  std::sort(candidates.begin(), candidates.end());
  for (ValId p : candidates) {
    const auto& loads = loads_by_ptr[p];
    auto sit = stores_by_ptr.find(p);
    if (loads.size() != 1 || sit == stores_by_ptr.end() || sit->second.size() != 1) continue;
    const LoadRecord L = loads[0];
    const StoreRecord S = sit->second[0];
    const auto* st = inst_as<inst::Store>(f.blocks[S.block].insts[S.index]);
    if (!st || st->ty != L.ty || L.is_volatile || S.is_volatile) continue;
    // The load runs before the store in every iteration.
    if (!dominates(L.block, S.block) || (L.block == S.block && L.index > S.index)) continue;
    const IrOperand x = st->val;
    const bool local = promotable_local(p, info);
    const std::uint32_t size = gvn::access_size(L.ty);
    // The last store to P in the preheader, if nothing after it may touch P.
    std::optional<std::size_t> initial_store;
    const auto& pre = f.blocks[preheader].insts;
    for (std::size_t k = 0; k < pre.size(); ++k) {
      const IrInst& i = pre[k];
      if (const auto* ld = inst_as<inst::Load>(i)) {
        if (ld->is_volatile ||
            (ld->ptr.is_value() &&
             gvn::pointers_may_alias(ld->ptr.id(), gvn::access_size(ld->ty), p, size, info, {})))
          initial_store.reset();
      } else if (const auto* s = inst_as<inst::Store>(i)) {
        if (s->ptr.is_value_of(p) && s->ty == L.ty && !s->is_volatile) {
          initial_store = k;
        } else if (!s->ptr.is_value() || s->is_volatile ||
                   gvn::pointers_may_alias(s->ptr.id(), gvn::access_size(s->ty), p, size, info, {})) {
          initial_store.reset();
        }
      } else if (const auto* c = inst_as<inst::Call>(i)) {
        if (!c->data->fn_name || !purity::call_is_const(f, *c->data->fn_name)) initial_store.reset();
      } else if (inst_as<inst::Asm>(i)) {
        initial_store.reset();
      }
    }
    const bool s0 = initial_store && L.block == S.block && L.index < S.index &&
                    dominates(L.block, latch);
    auto dominates_exits = [&](std::size_t b) {
      std::vector<std::size_t> exiting = collect_exiting_blocks(body, f.blocks);
      return std::all_of(exiting.begin(), exiting.end(),
                         [&](std::size_t e) { return dominates(b, e); });
    };
    if (!local && !(!unsafe && (s0 || dominates_exits(L.block)))) continue;
    bool overlap = false;
    for (const auto& [q, ty] : all_stores) {
      if (q.is_value_of(p)) continue;
      if (!q.is_value() || gvn::pointers_may_alias(p, size, q.id(), gvn::access_size(ty), info, {}))
        overlap = true;
    }
    for (const auto& [q, ty] : all_loads) {
      if (q.is_value_of(p)) continue;
      if (!q.is_value() || gvn::pointers_may_alias(p, size, q.id(), gvn::access_size(ty), info, {}))
        overlap = true;
    }
    if (overlap) continue;
    if (!dominates(S.block, latch) || !(local || s0 || dominates_exits(S.block))) continue;
    if (!x.is_value() || x.id() == L.dst) continue;
    // The stored value is computed from the loaded one within the loop.
    bool depends = false;
    {
      std::vector<ValId> work{x.id()};
      HashSet<ValId> seen;
      while (!work.empty() && !depends) {
        ValId v = work.back();
        work.pop_back();
        if (v == L.dst) depends = true;
        if (!seen.insert(v).second) continue;
        auto d = def_block.find(v);
        if (d == def_block.end() || !body.contains(d->second)) continue;
        for (const IrInst& i : f.blocks[d->second].insts)
          if (ir::inst_defines_value(i, v)) ir::collect_inst_uses(i, work);
      }
    }
    if (!depends) continue;
    // The scan outside the loop is what makes a sweep cost the function's
    // size; past the run's allowance, promotion stops.
    if (run.sweep_allowance < run.sweep_cost) return false;
    run.sweep_allowance -= run.sweep_cost;
    bool used_outside = false;
    for (std::size_t b = 0; b < f.blocks.size() && !used_outside; ++b) {
      if (body.contains(b)) continue;
      for (const IrInst& i : f.blocks[b].insts)
        if (ir::inst_uses_value(i, L.dst)) used_outside = true;
      ir::for_each_terminator_operand(f.blocks[b].term, [&](const IrOperand& op) {
        if (op.is_value_of(L.dst)) used_outside = true;
      });
    }
    if (used_outside) continue;

    // Rewrite.
    IrOperand init;
    if (initial_store && !local) {
      init = std::get<inst::Store>(f.blocks[preheader].insts[*initial_store]).val;
      f.blocks[preheader].insts[*initial_store] = inst::Nop{};
    } else {
      ValId v = ir::fresh_value(f, L.ty);
      run.def_block[v] = preheader;
      ir::block_push_inst(f.blocks[preheader],
                          inst::Load{v, L.ty, IrOperand::v(p), L.noalias, false});
      init = IrOperand::v(v);
    }
    const ValId phi = ir::fresh_value(f, L.ty);
    run.def_block[phi] = header;
    ir::block_insert_inst(
        f.blocks[header], 0,
        inst::Phi{phi, L.ty,
                  {PhiIncoming{init, f.blocks[preheader].id}, PhiIncoming{x, f.blocks[latch].id}}});
    const std::size_t load_index = L.index + (L.block == header ? 1 : 0);
    const std::size_t store_index = S.index + (S.block == header ? 1 : 0);
    for (std::size_t b : body) {
      for (IrInst& i : f.blocks[b].insts) replace_value_in_inst(i, L.dst, phi);
      replace_value_in_terminator(f.blocks[b].term, L.dst, phi);
    }
    f.blocks[L.block].insts[load_index] = inst::Nop{};
    f.blocks[S.block].insts[store_index] = inst::Nop{};
    for (std::size_t e : exits) {
      IrOperand value;
      std::vector<std::size_t> preds;
      for (std::size_t q : t.preds[e])
        if (std::find(preds.begin(), preds.end(), q) == preds.end()) preds.push_back(q);
      auto reaching = [&](std::size_t q) {
        return dominates(S.block, q) ? x : IrOperand::v(phi);
      };
      if (preds.size() == 1) {
        value = reaching(preds[0]);
      } else {
        std::vector<PhiIncoming> args;
        for (std::size_t q : preds) args.push_back({reaching(q), f.blocks[q].id});
        ValId v = ir::fresh_value(f, L.ty);
        run.def_block[v] = e;
        ir::block_insert_inst(f.blocks[e], 0, inst::Phi{v, L.ty, std::move(args)});
        value = IrOperand::v(v);
      }
      std::size_t at = 0;
      const auto& insts = f.blocks[e].insts;
      for (std::size_t k = 0; k < insts.size(); ++k)
        if (inst_as<inst::Phi>(insts[k])) at = k + 1;
      ir::block_insert_inst(f.blocks[e], at,
                            inst::Store{L.ty, value, IrOperand::v(p), L.noalias, false});
    }
    return true;
  }
  return false;
}

}  // namespace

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
  std::size_t budget = 4096;
  RunFacts run = collect_run_facts(f, names);
  for (std::size_t h : loop_order(loops, t)) {
    const LoopBlockSet& body = loops[h];
    auto outside = outside_predecessors(h, body, t.preds);
    if (!has_preheader(f, h, outside)) continue;
    const std::size_t pre = outside[0];
    if (hoist_loop_invariants(f, h, body, pre, t, names, budget, run)) changed = true;
    while (promote_once(f, h, body, pre, t, run)) changed = true;
  }
  return changed;
}

}  // namespace cc_core::licm
