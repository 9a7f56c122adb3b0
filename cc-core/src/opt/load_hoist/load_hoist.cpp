// "load-hoist": loads of one cell (the same base value, constant byte
// offset and type) in several blocks are answered by one load in their
// nearest common dominator X, either a load of the group already there or
// a new one at X's end. A new load runs where the program may not have
// loaded at all, so it is placed only when the cell is loaded anyway
// after X (a load in a block post-dominating X) or X itself touches the
// base's memory. Every path from X to each load must be free of writes
// that may reach the cell.
//
// "phi-load-hoist": in a join B of an arm D and an empty arm Q, a load of
// base[phi(v from D's side, w from Q)] becomes a phi of base[v] and
// base[w] when D already loads both; the load of base[w] moves up into
// the branching block X, where it runs on both arms (on Q's arm B loaded
// it anyway), and nothing on either arm may write memory in between.
#include "opt/load_hoist/load_hoist.hpp"

#include <algorithm>
#include <vector>

#include "cc-core/ir/query.hpp"
#include "cc-core/pdom.hpp"
#include "opt/dce/dce.hpp"
#include "opt/licm/loops.hpp"

namespace cc_core::load_hoist {
namespace {

struct KeyHash {
  std::size_t operator()(const LoadKey& k) const {
    std::uint64_t h = k.base * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(k.offset) + 0x7F4A7C15ull + (h << 6) + (h >> 2);
    h ^= static_cast<std::uint64_t>(k.ty) + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
  }
};

struct GroupLoad {
  std::size_t block = 0;
  std::size_t index = 0;
  ValId value = 0;
};

// The first definition of every value, blocks and instructions in order.
DefMap definitions(const IrFunction& f) {
  DefMap defs;
  for (std::size_t b = 0; b < f.blocks.size(); ++b)
    for (std::size_t k = 0; k < f.blocks[b].insts.size(); ++k)
      ir::for_each_def(f.blocks[b].insts[k], [&](ValId d) { defs.try_emplace(d, b, k); });
  return defs;
}

const IrInst* def_of(const DefMap& defs, const std::vector<IrBlock>& blocks, ValId v) {
  auto it = defs.find(v);
  if (it == defs.end()) return nullptr;
  return &blocks[it->second.first].insts[it->second.second];
}

// The gep of a value base by a constant offset that defines a pointer:
// (base, bytes).
std::optional<std::pair<ValId, std::int64_t>> constant_gep(const DefMap& defs,
                                                          const std::vector<IrBlock>& blocks,
                                                          const IrOperand& ptr) {
  if (!ptr.is_value()) return std::nullopt;
  const IrInst* d = def_of(defs, blocks, ptr.id());
  const auto* g = d ? inst_as<inst::Gep>(*d) : nullptr;
  if (!g || !g->base.is_value() || !g->offset.is_const()) return std::nullopt;
  std::int64_t bytes = 0;
  if (__builtin_mul_overflow(g->offset.constant(), static_cast<std::int64_t>(g->stride), &bytes))
    return std::nullopt;
  return std::pair{g->base.id(), bytes};
}

}  // namespace

std::optional<std::size_t> common_dominator(std::size_t a, std::size_t b, const DomTree& t) {
  if (!t.reachable(a) || !t.reachable(b)) return std::nullopt;
  while (!t.dominates_pos(a, b)) {
    if (!t.idom[a] || *t.idom[a] == a) return std::nullopt;
    a = *t.idom[a];
  }
  return a;
}

bool may_clobber(const IrInst& i, const LoadKey& key, const DefMap& defs,
                 const std::vector<IrBlock>& blocks) {
  if (const auto* l = inst_as<inst::Load>(i)) return l->is_volatile;
  if (inst_as<inst::Call>(i) || inst_as<inst::Asm>(i)) return true;
  const auto* s = inst_as<inst::Store>(i);
  if (!s) return false;
  if (s->is_volatile) return true;
  const auto at = constant_gep(defs, blocks, s->ptr);
  if (!at || at->first != key.base) return true;
  // [k, k + size) against [o, o + size)
  const std::int64_t k = at->second, o = key.offset;
  const std::int64_t ks = ir::type_byte_size(s->ty), os = ir::type_byte_size(key.ty);
  std::int64_t k_end = 0, o_end = 0;
  if (__builtin_add_overflow(k, ks, &k_end) || __builtin_add_overflow(o, os, &o_end)) return true;
  return k < o_end && o < k_end;
}

std::optional<IndexedLoad> match_indexed_load(const inst::Load& load, const DefMap& defs,
                                              const std::vector<IrBlock>& blocks) {
  if (!load.ptr.is_value()) return std::nullopt;
  auto site = [&](ValId v) -> std::optional<std::pair<std::size_t, std::size_t>> {
    auto it = defs.find(v);
    if (it == defs.end()) return std::nullopt;
    return it->second;
  };
  IndexedLoad r;
  r.ty = load.ty;
  r.value = load.dst;
  auto outer_at = site(load.ptr.id());
  if (!outer_at) return std::nullopt;
  const auto* g = inst_as<inst::Gep>(blocks[outer_at->first].insts[outer_at->second]);
  if (!g || !g->base.is_value()) return std::nullopt;
  if (g->offset.is_const()) {
    r.doubled = true;
    r.offset = g->offset.constant();
    r.outer_stride = g->stride;
    r.outer_ty = g->ty;
    const auto inner_at = site(g->base.id());
    if (!inner_at) return std::nullopt;
    g = inst_as<inst::Gep>(blocks[inner_at->first].insts[inner_at->second]);
    if (!g || !g->base.is_value()) return std::nullopt;
    r.address.push_back(*inner_at);
  }
  if (!g->offset.is_value()) return std::nullopt;
  r.base = g->base.id();
  r.index = g->offset.id();
  r.stride = g->stride;
  r.gep_ty = g->ty;
  r.address.push_back(*outer_at);
  return r;
}

bool run_load_hoist(IrFunction& f) {
  const std::size_t n = f.blocks.size();
  if (n < 2) return false;
  for (std::size_t b = 0; b < n; ++b)
    if (f.blocks[b].id != b) return false;
  const DomTree dt = dom::compute_dominators(f);
  const PostDomTree pd = pdom::compute_post_dominators(f);
  const licm::NaturalLoops loops = licm::find_loops(f);
  DefMap defs = definitions(f);
  HashSet<ValId> params;
  for (const auto& p : f.params) params.insert(p.id);

  // Groups in the order of their first load.
  boost::unordered_flat_map<LoadKey, std::size_t, KeyHash> group_of;
  std::vector<std::pair<LoadKey, std::vector<GroupLoad>>> groups;
  for (std::size_t b = 0; b < n; ++b)
    for (std::size_t k = 0; k < f.blocks[b].insts.size(); ++k) {
      const auto* l = inst_as<inst::Load>(f.blocks[b].insts[k]);
      if (!l || l->is_volatile) continue;
      const auto at = constant_gep(defs, f.blocks, l->ptr);
      if (!at) continue;
      const LoadKey key{at->first, at->second, l->ty};
      auto [it, fresh] = group_of.try_emplace(key, groups.size());
      if (fresh) groups.push_back({key, {}});
      groups[it->second].second.push_back({b, k, l->dst});
    }

  HashMap<ValId, IrOperand> replaced;
  bool changed = false;
  for (auto& [key, loads] : groups) {
    if (loads.size() < 2) continue;
    std::optional<std::size_t> x = loads[0].block;
    for (const auto& l : loads)
      if (x) x = common_dominator(*x, l.block, dt);
    if (!x) continue;
    const std::size_t X = *x;
    if (std::all_of(loads.begin(), loads.end(), [&](const GroupLoad& l) { return l.block == X; }))
      continue;
    if (!std::all_of(loads.begin(), loads.end(),
                     [&](const GroupLoad& l) { return dt.dominates_pos(X, l.block); }))
      continue;

    // The value the group reads, and where the stretch to check begins.
    const auto first_in_x =
        std::find_if(loads.begin(), loads.end(), [&](const GroupLoad& l) { return l.block == X; });
    const bool fresh_load = first_in_x == loads.end();
    std::size_t from = fresh_load ? f.blocks[X].insts.size() : first_in_x->index + 1;
    if (fresh_load) {
      // A header crowded with phis takes a new load only for loads inside
      // its loop.
      if (auto lp = loops.find(f.blocks[X].id); lp != loops.end()) {
        const auto phis = std::count_if(f.blocks[X].insts.begin(), f.blocks[X].insts.end(),
                                        [](const IrInst& i) { return inst_as<inst::Phi>(i); });
        const auto inside = std::count_if(loads.begin(), loads.end(), [&](const GroupLoad& l) {
          return lp->second.contains(f.blocks[l.block].id);
        });
        if (phis > 4 && inside < 2) continue;
      }
      if (!params.contains(key.base)) {
        auto d = defs.find(key.base);
        if (d == defs.end() || !dt.dominates_pos(d->second.first, X)) continue;
      }
      // The cell is read anyway after X, or X touches the base's memory.
      bool safe = std::any_of(loads.begin(), loads.end(), [&](const GroupLoad& l) {
        return pd.post_dominates(l.block, X);
      });
      for (const auto& i : f.blocks[X].insts) {
        if (safe) break;
        IrOperand ptr;
        if (const auto* l = inst_as<inst::Load>(i))
          ptr = l->ptr;
        else if (const auto* s = inst_as<inst::Store>(i))
          ptr = s->ptr;
        else
          continue;
        if (!ptr.is_value()) continue;
        if (ptr.id() == key.base && !defs.contains(key.base)) safe = true;
        const IrInst* d = def_of(defs, f.blocks, ptr.id());
        if (const auto* g = d ? inst_as<inst::Gep>(*d) : nullptr; g && g->base.is_value_of(key.base))
          safe = true;
      }
      if (!safe) continue;
    }

    // No write that may reach the cell between X and any load.
    auto clean = [&](std::size_t b, std::size_t begin, std::size_t end) {
      for (std::size_t k = begin; k < end; ++k)
        if (may_clobber(f.blocks[b].insts[k], key, defs, f.blocks)) return false;
      return true;
    };
    bool ok = clean(X, from, f.blocks[X].insts.size());
    for (std::size_t li = 0; ok && li < loads.size(); ++li) {
      const GroupLoad& l = loads[li];
      if (l.block == X) continue;
      std::vector<bool> seen(n, false);
      std::vector<std::size_t> work{l.block};
      bool on_cycle = false, reached = false;
      while (ok && !work.empty()) {
        const std::size_t b = work.back();
        work.pop_back();
        for (std::size_t p : dt.preds[b]) {
          if (p == X) {
            reached = true;
            continue;
          }
          if (!dt.dominates_pos(X, p)) continue;
          if (p == l.block) on_cycle = true;
          if (seen[p] || p == l.block) continue;
          seen[p] = true;
          if (!clean(p, 0, f.blocks[p].insts.size())) ok = false;
          work.push_back(p);
        }
      }
      if (!ok || !reached) {
        ok = false;
        break;
      }
      ok = clean(l.block, 0, on_cycle ? f.blocks[l.block].insts.size() : l.index);
    }
    if (!ok) continue;

    ValId value = 0;
    if (fresh_load) {
      IrBlock& xb = f.blocks[X];
      const ValId addr = ir::fresh_value(f, IrType::Ptr);
      value = ir::fresh_value(f, key.ty);
      ir::block_push_inst(xb, inst::Gep{addr, IrType::Ptr, IrOperand::v(key.base),
                                        IrOperand::c(key.offset), 1});
      ir::block_push_inst(xb, inst::Load{value, key.ty, IrOperand::v(addr), false, false});
      defs.try_emplace(addr, X, xb.insts.size() - 2);
      defs.try_emplace(value, X, xb.insts.size() - 1);
    } else {
      value = first_in_x->value;
    }
    for (const auto& l : loads) {
      if (l.value == value) continue;
      replaced[l.value] = IrOperand::v(value);
      f.blocks[l.block].insts[l.index] = inst::Nop{};
    }
    changed = true;
  }
  if (!changed) return false;
  const HashMap<ValId, std::int64_t> none;
  const dce::Replacements named(f, none, replaced);
  for (auto& b : f.blocks) {
    for (auto& i : b.insts) dce::rewrite_operands(i, named);
    dce::rewrite_operands(b.term, named);
  }
  return true;
}

namespace {

bool stops_scan(const IrInst& i) {
  if (const auto* l = inst_as<inst::Load>(i)) return l->is_volatile;
  return inst_as<inst::Store>(i) || inst_as<inst::Call>(i) || inst_as<inst::Asm>(i);
}

// One rewrite of the function, or false when no join qualifies.
bool hoist_one_phi_load(IrFunction& f, const DomTree& dt, const HashSet<ValId>& params) {
  const std::size_t n = f.blocks.size();
  DefMap defs = definitions(f);
  auto dominates_x = [&](ValId v, std::size_t X) {
    if (params.contains(v)) return true;
    auto d = defs.find(v);
    return d != defs.end() && dt.dominates_pos(d->second.first, X);
  };
  for (std::size_t B = 0; B < n; ++B) {
    if (dt.preds[B].size() != 2 || dt.preds[B][0] == dt.preds[B][1]) continue;
    IrBlock& blk = f.blocks[B];
    // The leading phis of two value entries from two blocks.
    std::size_t lead = 0;
    HashMap<ValId, const inst::Phi*> phis;
    for (; lead < blk.insts.size(); ++lead) {
      const auto* phi = inst_as<inst::Phi>(blk.insts[lead]);
      if (!phi) break;
      if (phi->args.size() == 2 && phi->args[0].value.is_value() &&
          phi->args[1].value.is_value() && phi->args[0].block != phi->args[1].block)
        phis[phi->dst] = phi;
    }
    if (phis.empty()) continue;
    for (std::size_t k = 0; k < blk.insts.size(); ++k) {
      const IrInst& here = blk.insts[k];
      if (stops_scan(here)) break;
      const auto* load = inst_as<inst::Load>(here);
      if (!load) continue;
      const auto m = match_indexed_load(*load, defs, f.blocks);
      if (!m || !phis.contains(m->index)) continue;
      if (!std::all_of(m->address.begin(), m->address.end(),
                       [&](const auto& a) { return a.first == B; }))
        continue;
      const inst::Phi& phi = *phis.at(m->index);
      for (int side = 0; side < 2; ++side) {
        const std::size_t P = phi.args[side].block, Q = phi.args[1 - side].block;
        const ValId v = phi.args[side].value.id(), w = phi.args[1 - side].value.id();
        if (P >= n || Q >= n || v == w) continue;
        auto vd = defs.find(v);
        if (vd == defs.end()) continue;
        const std::size_t D = vd->second.first;
        if (D == B || !(D == P || dt.dominates_pos(D, P))) continue;
        const auto x = common_dominator(D, Q, dt);
        if (!x || *x == D || *x == B) continue;
        const std::size_t X = *x;
        const auto* xbr = std::get_if<term::Br>(&f.blocks[X].term);
        if (!xbr || !((xbr->then_bb == D && xbr->else_bb == Q) ||
                      (xbr->then_bb == Q && xbr->else_bb == D)))
          continue;
        const IrBlock& qb = f.blocks[Q];
        const auto* qj = std::get_if<term::Jmp>(&qb.term);
        if (!qj || qj->target != B ||
            !std::all_of(qb.insts.begin(), qb.insts.end(),
                         [](const IrInst& i) { return inst_as<inst::Nop>(i) != nullptr; }))
          continue;
        if (!dominates_x(m->base, X) || !dominates_x(w, X)) continue;
        // D loads base[v] and base[w] before anything that writes.
        std::optional<IndexedLoad> l1, l2;
        std::size_t l2_at = 0;
        const IrBlock& db = f.blocks[D];
        for (std::size_t j = 0; j < db.insts.size(); ++j) {
          if (stops_scan(db.insts[j])) break;
          const auto* dl = inst_as<inst::Load>(db.insts[j]);
          if (!dl) continue;
          auto c = match_indexed_load(*dl, defs, f.blocks);
          if (!c || !c->same_shape(*m)) continue;
          if (!l1 && c->index == v) l1 = c;
          if (!l2 && c->index == w &&
              std::all_of(c->address.begin(), c->address.end(),
                          [&](const auto& a) { return a.first == D && a.second < j; })) {
            l2 = c;
            l2_at = j;
          }
        }
        if (!l1 || !l2) continue;
        // Nothing on either arm, from X to B, writes memory.
        std::vector<bool> seen(n, false);
        std::vector<std::size_t> work;
        for (std::size_t s0 : {P, Q})
          if (s0 != X && !seen[s0]) seen[s0] = true, work.push_back(s0);
        bool clean = true;
        while (clean && !work.empty()) {
          const std::size_t b = work.back();
          work.pop_back();
          if (std::any_of(f.blocks[b].insts.begin(), f.blocks[b].insts.end(), stops_scan)) {
            clean = false;
            break;
          }
          for (std::size_t p : dt.preds[b])
            if (p != X && !seen[p] && dt.dominates_pos(X, p)) seen[p] = true, work.push_back(p);
        }
        if (!clean) continue;

        // Rewrite: base[w]'s address and load move to X's end; B reads a
        // phi of the two loaded values.
        std::vector<IrInst> moved;
        for (const auto& a : l2->address) moved.push_back(f.blocks[D].insts[a.second]);
        moved.push_back(f.blocks[D].insts[l2_at]);
        for (const auto& a : l2->address) f.blocks[D].insts[a.second] = inst::Nop{};
        f.blocks[D].insts[l2_at] = inst::Nop{};
        ir::block_extend_insts(f.blocks[X], std::move(moved));
        const ValId dst = load->dst;
        const IrType ty = load->ty;
        blk.insts[k] = inst::Nop{};
        ir::block_insert_inst(
            blk, lead,
            inst::Phi{dst, ty,
                      {PhiIncoming{IrOperand::v(l1->value), static_cast<BlockId>(P)},
                       PhiIncoming{IrOperand::v(l2->value), static_cast<BlockId>(Q)}}});
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool hoist_phi_loads(IrFunction& f) {
  const std::size_t n = f.blocks.size();
  if (n < 3) return false;
  for (std::size_t b = 0; b < n; ++b)
    if (f.blocks[b].id != b) return false;
  const DomTree dt = dom::compute_dominators(f);
  HashSet<ValId> params;
  for (const auto& p : f.params) params.insert(p.id);
  int rewrites = 0;
  while (rewrites < 4 && hoist_one_phi_load(f, dt, params)) ++rewrites;
  return rewrites > 0;
}

}  // namespace cc_core::load_hoist
