// Block layout: chains keep the fall-throughs that already agree with each
// block's preferred successor; whole chains are then placed greedily, each
// followed where possible by the chain its last block prefers. The result is
// kept only when it has strictly more fall-through edges than the input.
#include "backend/layout/layout.hpp"

#include "cc-core/ir/query.hpp"
#include "cc-core/pdom.hpp"

#include <algorithm>

namespace cc_core::layout {
namespace {

std::optional<std::size_t> lookup(const BlockIndexMap& map, BlockId id) {
  auto it = map.find(id);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

BlockIndexMap index_map(const IrFunction& f) {
  BlockIndexMap map;
  map.reserve(f.blocks.size());
  for (std::size_t i = 0; i < f.blocks.size(); ++i) map[f.blocks[i].id] = i;
  return map;
}

bool ends_unreachable(const IrBlock& b) { return std::holds_alternative<term::Unreachable>(b.term); }

std::optional<std::size_t> jmp_target(const IrBlock& b, const BlockIndexMap& map) {
  if (const auto* j = std::get_if<term::Jmp>(&b.term)) return lookup(map, j->target);
  return std::nullopt;
}

// The strongly connected components of the block graph, numbered as they
// complete: an edge never leads to a higher number, so a block can only
// reach blocks whose component number is at most its own.
std::vector<std::size_t> components(const std::vector<std::vector<std::size_t>>& succs) {
  const std::size_t n = succs.size();
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> comp(n, kNone), index(n, kNone), low(n, 0), open;
  std::vector<bool> on_open(n, false);
  std::vector<std::pair<std::size_t, std::size_t>> walk;  // (block, next successor)
  std::size_t counter = 0, comps = 0;
  for (std::size_t root = 0; root < n; ++root) {
    if (index[root] != kNone) continue;
    walk.push_back({root, 0});
    index[root] = low[root] = counter++;
    open.push_back(root);
    on_open[root] = true;
    while (!walk.empty()) {
      auto& [b, k] = walk.back();
      if (k < succs[b].size()) {
        std::size_t s = succs[b][k++];
        if (s >= n) continue;
        if (index[s] == kNone) {
          index[s] = low[s] = counter++;
          open.push_back(s);
          on_open[s] = true;
          walk.push_back({s, 0});
        } else if (on_open[s]) {
          low[b] = std::min(low[b], index[s]);
        }
        continue;
      }
      const std::size_t done = b;
      walk.pop_back();
      if (!walk.empty()) low[walk.back().first] = std::min(low[walk.back().first], low[done]);
      if (low[done] != index[done]) continue;
      for (;;) {
        std::size_t x = open.back();
        open.pop_back();
        on_open[x] = false;
        comp[x] = comps;
        if (x == done) break;
      }
      ++comps;
    }
  }
  return comp;
}

// reaches_avoiding, skipping blocks whose component cannot reach the target.
// `seen` is all false on entry and on return.
bool reaches_avoiding_within(const std::vector<std::vector<std::size_t>>& succs, const std::vector<std::size_t>& comp,
                             std::size_t start, std::size_t target, std::size_t avoided, std::vector<bool>& seen,
                             std::vector<std::size_t>& stack, std::vector<std::size_t>& touched) {
  if (start == target) return true;
  if (comp[start] < comp[target]) return false;
  const std::size_t n = succs.size();
  bool found = false;
  stack.assign(1, start);
  touched.clear();
  seen[avoided] = true;
  touched.push_back(avoided);
  while (!stack.empty()) {
    std::size_t b = stack.back();
    stack.pop_back();
    if (b == target) {
      found = true;
      break;
    }
    if (seen[b]) continue;
    seen[b] = true;
    touched.push_back(b);
    for (std::size_t s : succs[b])
      if (s < n && !seen[s] && comp[s] >= comp[target]) stack.push_back(s);
  }
  for (std::size_t b : touched) seen[b] = false;
  return found;
}

// What the switch joins of one function share: whether the block table is
// consistent and its post-dominator tree, each made once when first asked.
struct SwitchJoinState {
  std::optional<bool> consistent;
  std::optional<PostDomTree> pdt;
  std::vector<bool> in_region;
  std::vector<std::size_t> indeg;
};

// The region of h up to its post-dominator p is acyclic. The marks of
// `st` are sized once per function and cleared again over the region only.
bool region_acyclic(const IrFunction& f, std::size_t h, std::size_t p, const BlockIndexMap& map, bool& ok,
                    SwitchJoinState& st) {
  std::size_t n = f.blocks.size();
  std::vector<bool>& in_region = st.in_region;
  std::vector<std::size_t>& indeg = st.indeg;
  if (in_region.size() != n) {
    in_region.assign(n, false);
    indeg.assign(n, 0);
  }
  std::vector<std::size_t> region, stack{h};
  auto succ_of = [&](std::size_t b, std::vector<std::size_t>& out) {
    out.clear();
    for (BlockId id : ir::successors(f.blocks[b].term)) {
      auto s = lookup(map, id);
      if (!s) return false;
      out.push_back(*s);
    }
    return true;
  };
  auto finish = [&](bool result) {
    for (std::size_t b : region) {
      in_region[b] = false;
      indeg[b] = 0;
    }
    return result;
  };
  std::vector<std::size_t> tmp;
  while (!stack.empty()) {
    std::size_t b = stack.back();
    stack.pop_back();
    if (b == p || in_region[b]) continue;
    in_region[b] = true;
    region.push_back(b);
    if (!succ_of(b, tmp)) return finish(ok = false);
    for (std::size_t s : tmp)
      if (s != p && !in_region[s]) stack.push_back(s);
  }
  for (std::size_t b : region) {
    if (!succ_of(b, tmp)) return finish(ok = false);
    for (std::size_t s : tmp)
      if (s != p && in_region[s]) ++indeg[s];
  }
  std::vector<std::size_t> work;
  for (std::size_t b : region)
    if (indeg[b] == 0) work.push_back(b);
  std::size_t taken = 0;
  while (!work.empty()) {
    std::size_t b = work.back();
    work.pop_back();
    ++taken;
    succ_of(b, tmp);
    for (std::size_t s : tmp)
      if (s != p && in_region[s] && --indeg[s] == 0) work.push_back(s);
  }
  return finish(taken == region.size());
}

// Room for every successor of `t` at once, so a list is allocated once.
std::size_t successor_room(const IrTerminator& t) {
  if (const auto* s = std::get_if<term::Switch>(&t)) return s->arms.size() + 1;
  if (std::holds_alternative<term::Br>(t)) return 2;
  return std::holds_alternative<term::Jmp>(t) ? 1 : 0;
}

}  // namespace

std::vector<std::size_t> block_successors(const IrTerminator& t, const BlockIndexMap& map) {
  std::vector<std::size_t> out;
  out.reserve(successor_room(t));
  auto add = [&](BlockId id) {
    if (auto i = lookup(map, id)) out.push_back(*i);
  };
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, term::Br>) {
          add(x.then_bb);
          add(x.else_bb);
        } else if constexpr (std::is_same_v<T, term::Jmp>) {
          add(x.target);
        } else if constexpr (std::is_same_v<T, term::Switch>) {
          add(x.default_bb);
          for (const SwitchArm& a : x.arms) add(a.target);
        }
      },
      t);
  return out;
}

std::vector<std::size_t> preferred_successors(const IrTerminator& t, const BlockIndexMap& map,
                                              std::optional<std::size_t> hint) {
  std::vector<std::size_t> out;
  out.reserve(std::min<std::size_t>(successor_room(t), 2));
  auto add = [&](BlockId id) {
    if (auto i = lookup(map, id)) out.push_back(*i);
  };
  if (const auto* j = std::get_if<term::Jmp>(&t)) add(j->target);
  else if (const auto* s = std::get_if<term::Switch>(&t)) add(s->default_bb);
  else if (const auto* b = std::get_if<term::Br>(&t)) {
    auto then_i = lookup(map, b->then_bb);
    if (hint && then_i && *hint == *then_i) {
      add(b->then_bb);
      add(b->else_bb);
    } else {
      add(b->else_bb);
      add(b->then_bb);
    }
  }
  return out;
}

bool reaches_avoiding(std::size_t n, const std::vector<std::vector<std::size_t>>& succs, std::size_t start,
                      std::size_t target, std::optional<std::size_t> avoided) {
  if (start == target) return true;
  std::vector<bool> visited(n, false);
  if (avoided && *avoided < n) visited[*avoided] = true;
  std::vector<std::size_t> stack{start};
  while (!stack.empty()) {
    std::size_t b = stack.back();
    stack.pop_back();
    if (b == target) return true;
    if (b >= n || visited[b]) continue;
    visited[b] = true;
    for (std::size_t s : succs[b])
      if (s < n && !visited[s]) stack.push_back(s);
  }
  return false;
}

namespace {

std::optional<std::size_t> loop_switch_join_in(const IrFunction& f, std::size_t s, const BlockIndexMap& map,
                                               SwitchJoinState& st) {
  std::size_t n = f.blocks.size();
  std::vector<std::size_t> succ = block_successors(f.blocks[s].term, map);
  if (succ.empty()) return std::nullopt;
  std::vector<std::size_t> cands{succ[0]};
  if (auto t = jmp_target(f.blocks[succ[0]], map)) cands.push_back(*t);
  for (std::size_t w : cands) {
    bool arms_ok = std::all_of(succ.begin(), succ.end(), [&](std::size_t x) {
      if (x == w) return true;
      auto t = jmp_target(f.blocks[x], map);
      return t && *t == w;
    });
    if (!arms_ok) continue;
    HashSet<std::size_t> seen;
    std::size_t h = w;
    bool result = false;
    for (;;) {
      if (seen.contains(h)) break;
      seen.insert(h);
      if (h == s && h != w) {
        result = true;
        break;
      }
      const IrTerminator& t = f.blocks[h].term;
      if (const auto* j = std::get_if<term::Jmp>(&t)) {
        auto nx = lookup(map, j->target);
        if (!nx) break;
        h = *nx;
        continue;
      }
      const auto* br = std::get_if<term::Br>(&t);
      if (!br) break;
      auto ti = lookup(map, br->then_bb), ei = lookup(map, br->else_bb);
      if ((ti && *ti == s) || (ei && *ei == s)) {
        result = true;
        break;
      }
      if (!st.consistent) {
        bool consistent = true;
        for (std::size_t i = 0; i < n && consistent; ++i) {
          if (f.blocks[i].id != i) consistent = false;
          for (BlockId id : ir::successors(f.blocks[i].term))
            if (!map.contains(id)) consistent = false;
        }
        st.consistent = consistent;
      }
      if (!*st.consistent) break;
      if (!st.pdt) st.pdt = pdom::compute_post_dominators(f);
      const PostDomTree& pdt = *st.pdt;
      auto p = h < pdt.ipdom.size() ? pdt.ipdom[h] : std::nullopt;
      if (!p || *p >= n) break;
      bool ok = true;
      if (!region_acyclic(f, h, *p, map, ok, st) || !ok) break;
      h = *p;
    }
    if (result) return w;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> loop_switch_join(const IrFunction& f, std::size_t s, const BlockIndexMap& map) {
  SwitchJoinState st;
  return loop_switch_join_in(f, s, map, st);
}

std::pair<std::size_t, std::size_t> fallthrough_score(const std::vector<std::vector<std::size_t>>& preferred,
                                                      const std::vector<std::size_t>& order) {
  std::size_t falls = 0, firsts = 0;
  for (std::size_t k = 0; k + 1 < order.size(); ++k) {
    const auto& p = preferred[order[k]];
    if (p.empty()) continue;
    std::size_t b = order[k + 1];
    if (std::find(p.begin(), p.end(), b) != p.end()) ++falls;
    if (p.front() == b) ++firsts;
  }
  return {falls, firsts};
}

std::optional<std::vector<std::size_t>> order_blocks(const IrFunction& f) {
  std::size_t n = f.blocks.size();
  if (n < 2) return std::nullopt;
  BlockIndexMap map = index_map(f);
  std::vector<std::vector<std::size_t>> succs(n), preferred(n);
  for (std::size_t i = 0; i < n; ++i) succs[i] = block_successors(f.blocks[i].term, map);
  // A successor reaches its own branch exactly when the two share a
  // component; the walks avoiding the branch skip components that cannot
  // reach their target.
  const std::vector<std::size_t> comp = components(succs);
  std::vector<bool> seen(n, false);
  std::vector<std::size_t> walk_stack, touched;
  auto reaches_past = [&](std::size_t from, std::size_t to, std::size_t avoided) {
    return reaches_avoiding_within(succs, comp, from, to, avoided, seen, walk_stack, touched);
  };
  for (std::size_t i = 0; i < n; ++i) {
    std::optional<std::size_t> hint;
    if (const auto* br = std::get_if<term::Br>(&f.blocks[i].term)) {
      auto t = lookup(map, br->then_bb), e = lookup(map, br->else_bb);
      if (t && e) {
        if (comp[*t] == comp[i] && comp[*e] != comp[i])
          hint = *t;
        else if (reaches_past(*t, *e, i) && !reaches_past(*e, *t, i))
          hint = *t;
        else if (ends_unreachable(f.blocks[*t]) != ends_unreachable(f.blocks[*e]))
          hint = ends_unreachable(f.blocks[*t]) ? *e : *t;
      }
    }
    preferred[i] = preferred_successors(f.blocks[i].term, map, hint);
  }
  // A block's fallback candidates are its preferred successors, and for a
  // switch of a loop with a join also its arms until the join is placed:
  // only those switches keep a list of their own.
  std::vector<FallbackCandidates> fallback(n);
  SwitchJoinState join_state;
  for (std::size_t i = 0; i < n; ++i) {
    if (const auto* sw = std::get_if<term::Switch>(&f.blocks[i].term)) {
      if (auto w = loop_switch_join_in(f, i, map, join_state)) {
        fallback[i].candidates = preferred[i];
        for (const SwitchArm& a : sw->arms)
          if (auto t = lookup(map, a.target);
              t && std::find(fallback[i].candidates.begin(), fallback[i].candidates.end(), *t) ==
                       fallback[i].candidates.end())
            fallback[i].candidates.push_back(*t);
        fallback[i].join = *w;
      }
    }
  }
  std::vector<std::vector<std::size_t>> chains;
  std::vector<std::size_t> chain_of(n);
  for (std::size_t b = 0; b < n;) {
    std::vector<std::size_t> c{b};
    while (b + 1 < n && !preferred[b].empty() && preferred[b].front() == b + 1) c.push_back(++b);
    for (std::size_t x : c) chain_of[x] = chains.size();
    chains.push_back(std::move(c));
    ++b;
  }
  std::vector<bool> placed(chains.size(), false);
  std::vector<std::size_t> order_chains{0};
  placed[0] = true;
  auto heads_unplaced = [&](std::size_t b) { return chains[chain_of[b]].front() == b && !placed[chain_of[b]]; };
  // The placed blocks, latest last, that may still lead to an unplaced
  // chain: a block's candidates only shrink and chains are only placed, so
  // a block that leads nowhere never will again and is dropped for good.
  std::vector<std::size_t> leads(chains[0].begin(), chains[0].end());
  std::size_t first_unplaced = 1;
  while (order_chains.size() < chains.size()) {
    std::optional<std::size_t> next;
    for (std::size_t p : preferred[chains[order_chains.back()].back()])
      if (heads_unplaced(p)) {
        next = chain_of[p];
        break;
      }
    while (!next && !leads.empty()) {
      std::size_t b = leads.back();
      const auto& fb = fallback[b];
      const auto& cands = !fb.join || placed[chain_of[*fb.join]] ? preferred[b] : fb.candidates;
      for (std::size_t x : cands)
        if (heads_unplaced(x)) {
          next = chain_of[x];
          break;
        }
      if (!next) leads.pop_back();
    }
    if (!next) {
      while (placed[first_unplaced]) ++first_unplaced;
      next = first_unplaced;
    }
    placed[*next] = true;
    order_chains.push_back(*next);
    leads.insert(leads.end(), chains[*next].begin(), chains[*next].end());
  }
  std::vector<std::size_t> order;
  for (std::size_t c : order_chains) order.insert(order.end(), chains[c].begin(), chains[c].end());
  std::vector<std::size_t> identity(n);
  for (std::size_t i = 0; i < n; ++i) identity[i] = i;
  if (fallthrough_score(preferred, order) > fallthrough_score(preferred, identity)) return order;
  return std::nullopt;
}

std::vector<std::size_t> order_blocks_or_identity(const IrFunction& f) {
  if (auto o = order_blocks(f)) return std::move(*o);
  std::vector<std::size_t> identity(f.blocks.size());
  for (std::size_t i = 0; i < identity.size(); ++i) identity[i] = i;
  return identity;
}

}  // namespace cc_core::layout
