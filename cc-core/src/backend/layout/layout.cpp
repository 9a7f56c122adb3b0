// Block layout: chains keep the fall-throughs that already agree with each
// block's preferred successor; whole chains are then placed greedily, each
// followed where possible by the chain its last block prefers. The result is
// kept only when it has strictly more fall-through edges than the input.
#include "backend/layout/layout.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "cc-core/ir/query.hpp"
#include "cc-core/pdom.hpp"

namespace cc_core::layout {
namespace {

std::optional<std::size_t> lookup(const BlockIndexMap& map, BlockId id) {
  auto it = map.find(id);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Block numbers by id through a map.
struct MapIndex {
  const BlockIndexMap& map;
  std::optional<std::size_t> operator()(BlockId id) const { return lookup(map, id); }
};

bool ends_unreachable(const IrBlock& b) { return std::holds_alternative<term::Unreachable>(b.term); }

template <class Index>
std::optional<std::size_t> jmp_target(const IrBlock& b, const Index& index) {
  if (const auto* j = std::get_if<term::Jmp>(&b.term)) return index(j->target);
  return std::nullopt;
}

// Every block's successors in one array: those of block b at
// to[start[b]] .. to[start[b + 1]].
struct Successors {
  std::vector<std::size_t> start, to;
  std::size_t size() const { return start.size() - 1; }
  std::span<const std::size_t> operator[](std::size_t b) const {
    return std::span<const std::size_t>(to).subspan(start[b], start[b + 1] - start[b]);
  }
};

// The successors of `t` that `index` knows, in order, added to `out`.
template <class Index>
void add_successors(const IrTerminator& t, const Index& index, std::vector<std::size_t>& out) {
  auto add = [&](BlockId id) {
    if (auto i = index(id)) out.push_back(*i);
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
}

// A block's preferred successors: at most two.
struct Preferred {
  std::array<std::size_t, 2> to{};
  std::uint8_t n = 0;
  const std::size_t* begin() const { return to.data(); }
  const std::size_t* end() const { return to.data() + n; }
  bool empty() const { return n == 0; }
  std::size_t front() const { return to[0]; }
  void add(std::optional<std::size_t> i) {
    if (i) to[n++] = *i;
  }
};

template <class Index>
Preferred preferred_of(const IrTerminator& t, const Index& index, std::optional<std::size_t> hint) {
  Preferred out;
  if (const auto* j = std::get_if<term::Jmp>(&t))
    out.add(index(j->target));
  else if (const auto* s = std::get_if<term::Switch>(&t))
    out.add(index(s->default_bb));
  else if (const auto* b = std::get_if<term::Br>(&t)) {
    auto then_i = index(b->then_bb);
    if (hint && then_i && *hint == *then_i) {
      out.add(then_i);
      out.add(index(b->else_bb));
    } else {
      out.add(index(b->else_bb));
      out.add(then_i);
    }
  }
  return out;
}

// How many of `order`'s consecutive pairs are a preferred edge, and how many
// the first preferred one.
template <class P, class At>
std::pair<std::size_t, std::size_t> score_of(const P& preferred, std::size_t count, At at) {
  std::size_t falls = 0, firsts = 0;
  for (std::size_t k = 0; k + 1 < count; ++k) {
    const auto& p = preferred[at(k)];
    if (p.empty()) continue;
    std::size_t b = at(k + 1);
    if (std::find(p.begin(), p.end(), b) != p.end()) ++falls;
    if (p.front() == b) ++firsts;
  }
  return {falls, firsts};
}

// The strongly connected components of the block graph, numbered as they
// complete: an edge never leads to a higher number, so a block can only
// reach blocks whose component number is at most its own.
std::vector<std::size_t> components(const Successors& succs) {
  const std::size_t n = succs.size();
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
bool reaches_avoiding_within(const Successors& succs, const std::vector<std::size_t>& comp,
                             std::size_t start, std::size_t target, std::size_t avoided,
                             std::vector<bool>& seen, std::vector<std::size_t>& stack,
                             std::vector<std::size_t>& touched) {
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
template <class Index>
bool region_acyclic(const IrFunction& f, std::size_t h, std::size_t p, const Index& index, bool& ok,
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
      auto s = index(id);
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
  add_successors(t, MapIndex{map}, out);
  return out;
}

std::vector<std::size_t> preferred_successors(const IrTerminator& t, const BlockIndexMap& map,
                                              std::optional<std::size_t> hint) {
  const Preferred p = preferred_of(t, MapIndex{map}, hint);
  return std::vector<std::size_t>(p.begin(), p.end());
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

template <class Index>
std::optional<std::size_t> loop_switch_join_in(const IrFunction& f, std::size_t s, const Index& map,
                                               SwitchJoinState& st) {
  std::size_t n = f.blocks.size();
  std::vector<std::size_t> succ;
  succ.reserve(successor_room(f.blocks[s].term));
  add_successors(f.blocks[s].term, map, succ);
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
        auto nx = map(j->target);
        if (!nx) break;
        h = *nx;
        continue;
      }
      const auto* br = std::get_if<term::Br>(&t);
      if (!br) break;
      auto ti = map(br->then_bb), ei = map(br->else_bb);
      if ((ti && *ti == s) || (ei && *ei == s)) {
        result = true;
        break;
      }
      if (!st.consistent) {
        bool consistent = true;
        for (std::size_t i = 0; i < n && consistent; ++i) {
          if (f.blocks[i].id != i) consistent = false;
          for (BlockId id : ir::successors(f.blocks[i].term))
            if (!map(id)) consistent = false;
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
  return loop_switch_join_in(f, s, MapIndex{map}, st);
}

std::pair<std::size_t, std::size_t> fallthrough_score(const std::vector<std::vector<std::size_t>>& preferred,
                                                      const std::vector<std::size_t>& order) {
  return score_of(preferred, order.size(), [&](std::size_t k) { return order[k]; });
}

std::optional<std::vector<std::size_t>> order_blocks(const IrFunction& f) {
  std::size_t n = f.blocks.size();
  if (n < 2) return std::nullopt;
  // A repeated id answers its last block.
  const ir::BlockPositions index(f, ir::RepeatedId::Last);
  Successors succs;
  succs.start.reserve(n + 1);
  succs.to.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    succs.start.push_back(succs.to.size());
    add_successors(f.blocks[i].term, index, succs.to);
  }
  succs.start.push_back(succs.to.size());
  // A successor reaches its own branch exactly when the two share a
  // component; the walks avoiding the branch skip components that cannot
  // reach their target.
  const std::vector<std::size_t> comp = components(succs);
  std::vector<bool> seen(n, false);
  std::vector<std::size_t> walk_stack, touched;
  auto reaches_past = [&](std::size_t from, std::size_t to, std::size_t avoided) {
    return reaches_avoiding_within(succs, comp, from, to, avoided, seen, walk_stack, touched);
  };
  std::vector<Preferred> preferred(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::optional<std::size_t> hint;
    if (const auto* br = std::get_if<term::Br>(&f.blocks[i].term)) {
      auto t = index(br->then_bb), e = index(br->else_bb);
      if (t && e) {
        if (comp[*t] == comp[i] && comp[*e] != comp[i])
          hint = *t;
        else if (reaches_past(*t, *e, i) && !reaches_past(*e, *t, i))
          hint = *t;
        else if (ends_unreachable(f.blocks[*t]) != ends_unreachable(f.blocks[*e]))
          hint = ends_unreachable(f.blocks[*t]) ? *e : *t;
      }
    }
    preferred[i] = preferred_of(f.blocks[i].term, index, hint);
  }
  // A block's fallback candidates are its preferred successors, and for a
  // switch of a loop with a join also its arms until the join is placed:
  // only those switches keep a list of their own, found by block number.
  std::vector<FallbackCandidates> fallbacks;
  std::vector<std::pair<std::size_t, std::size_t>>
      fallback_of;  // (block, entry), blocks increasing
  SwitchJoinState join_state;
  for (std::size_t i = 0; i < n; ++i) {
    if (const auto* sw = std::get_if<term::Switch>(&f.blocks[i].term)) {
      if (auto w = loop_switch_join_in(f, i, index, join_state)) {
        FallbackCandidates fb;
        fb.candidates.assign(preferred[i].begin(), preferred[i].end());
        for (const SwitchArm& a : sw->arms)
          if (auto t = index(a.target);
              t && std::find(fb.candidates.begin(), fb.candidates.end(), *t) == fb.candidates.end())
            fb.candidates.push_back(*t);
        fb.join = *w;
        fallback_of.emplace_back(i, fallbacks.size());
        fallbacks.push_back(std::move(fb));
      }
    }
  }
  auto fallback = [&](std::size_t b) -> const FallbackCandidates* {
    if (fallback_of.empty()) return nullptr;
    auto it = std::lower_bound(fallback_of.begin(), fallback_of.end(),
                               std::pair<std::size_t, std::size_t>{b, 0});
    return it != fallback_of.end() && it->first == b ? &fallbacks[it->second] : nullptr;
  };
  // A chain is a run of consecutive blocks: its first and last.
  std::vector<std::pair<std::size_t, std::size_t>> chains;
  std::vector<std::size_t> chain_of(n);
  for (std::size_t b = 0; b < n;) {
    const std::size_t first = b;
    while (b + 1 < n && !preferred[b].empty() && preferred[b].front() == b + 1) ++b;
    for (std::size_t x = first; x <= b; ++x) chain_of[x] = chains.size();
    chains.emplace_back(first, b);
    ++b;
  }
  std::vector<bool> placed(chains.size(), false);
  std::vector<std::size_t> order_chains{0};
  order_chains.reserve(chains.size());
  placed[0] = true;
  auto heads_unplaced = [&](std::size_t b) {
    return chains[chain_of[b]].first == b && !placed[chain_of[b]];
  };
  // The placed blocks, latest last, that may still lead to an unplaced
  // chain: a block's candidates only shrink and chains are only placed, so
  // a block that leads nowhere never will again and is dropped for good.
  std::vector<std::size_t> leads;
  leads.reserve(n);
  for (std::size_t x = chains[0].first; x <= chains[0].second; ++x) leads.push_back(x);
  std::size_t first_unplaced = 1;
  while (order_chains.size() < chains.size()) {
    std::optional<std::size_t> next;
    for (std::size_t p : preferred[chains[order_chains.back()].second])
      if (heads_unplaced(p)) {
        next = chain_of[p];
        break;
      }
    while (!next && !leads.empty()) {
      std::size_t b = leads.back();
      const FallbackCandidates* fb = fallback(b);
      auto pick = [&](const auto& cands) {
        for (std::size_t x : cands)
          if (heads_unplaced(x)) {
            next = chain_of[x];
            return;
          }
      };
      if (!fb || !fb->join || placed[chain_of[*fb->join]])
        pick(preferred[b]);
      else
        pick(fb->candidates);
      if (!next) leads.pop_back();
    }
    if (!next) {
      while (placed[first_unplaced]) ++first_unplaced;
      next = first_unplaced;
    }
    placed[*next] = true;
    order_chains.push_back(*next);
    for (std::size_t x = chains[*next].first; x <= chains[*next].second; ++x) leads.push_back(x);
  }
  std::vector<std::size_t> order;
  order.reserve(n);
  for (std::size_t c : order_chains)
    for (std::size_t x = chains[c].first; x <= chains[c].second; ++x) order.push_back(x);
  if (score_of(preferred, n, [&](std::size_t k) { return order[k]; }) >
      score_of(preferred, n, [](std::size_t k) { return k; }))
    return order;
  return std::nullopt;
}

std::vector<std::size_t> order_blocks_or_identity(const IrFunction& f) {
  if (auto o = order_blocks(f)) return std::move(*o);
  std::vector<std::size_t> identity(f.blocks.size());
  for (std::size_t i = 0; i < identity.size(); ++i) identity[i] = i;
  return identity;
}

}  // namespace cc_core::layout
