// Decision diagrams for path conditions. Nodes are unique by (low, var,
// high) and never have equal children, so equal conditions are equal
// references and a diamond's two sides join to true. Because the graphs
// are acyclic and walked in reverse postorder, one pass gives a block the
// exact disjunction over every path to it. The path-sum proof splits cases
// on the smallest variable until each list holds constants only; lists met
// again through another split order are decided once.
#include "opt/inline_policy/bdd.hpp"

#include <algorithm>
#include <limits>
#include <set>

namespace cc_core::inline_policy {

std::optional<BddRef> bdd_make_node(BddManager& m, ValId var, BddRef low, BddRef high) {
  if (low == high) return low;
  if (auto it = m.unique.find({low, var, high}); it != m.unique.end()) return it->second;
  if (m.budget == 0) return std::nullopt;
  --m.budget;
  const BddRef ref = m.nodes.size() + 2;
  m.nodes.push_back({low, var, high});
  m.unique.emplace(std::make_tuple(low, var, high), ref);
  return ref;
}

std::optional<BddRef> bdd_apply(BddManager& m, bool is_and, BddRef a, BddRef b) {
  struct Frame {
    BddRef lo, hi;
    ValId top;
    BddRef low_half;
    bool high_next;
  };
  std::vector<Frame> stack;
  BddRef ret = 0;
  bool failed = false;
  // Answers at once (into `ret`, or failing) or opens a frame.
  auto open = [&](BddRef x, BddRef y) {
    if (x == y) {
      ret = x;
      return true;
    }
    const BddRef lo = std::min(x, y), hi = std::max(x, y);
    if (lo <= 1) {
      ret = is_and ? (lo == 0 ? 0 : hi) : (lo == 0 ? hi : 1);
      return true;
    }
    if (auto it = m.memo.find({lo, is_and, hi}); it != m.memo.end()) {
      ret = it->second;
      return true;
    }
    if (m.budget == 0 || lo - 2 >= m.nodes.size() || hi - 2 >= m.nodes.size()) {
      failed = true;
      return true;
    }
    --m.budget;
    stack.push_back({lo, hi, std::min(m.nodes[lo - 2].var, m.nodes[hi - 2].var), 0, false});
    return false;
  };
  auto half = [&](const Frame& f, bool high) {
    const BddNode& n = m.nodes[f.lo - 2];
    const BddNode& k = m.nodes[f.hi - 2];
    return std::make_pair(n.var == f.top ? (high ? n.high : n.low) : f.lo,
                          k.var == f.top ? (high ? k.high : k.low) : f.hi);
  };
  if (open(a, b)) return failed ? std::nullopt : std::optional<BddRef>(ret);
  bool have = false;  // `ret` is the answer the top frame waits for
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (!have) {
      auto [x, y] = half(f, f.high_next);
      if (open(x, y)) {
        if (failed) return std::nullopt;
        have = true;
      }
      continue;
    }
    have = false;
    if (!f.high_next) {
      f.low_half = ret;
      f.high_next = true;
      continue;
    }
    auto r = bdd_make_node(m, f.top, f.low_half, ret);
    if (!r) return std::nullopt;
    m.memo[{f.lo, is_and, f.hi}] = *r;
    stack.pop_back();
    ret = *r;
    have = true;
  }
  return ret;
}

std::variant<ReachContext, PolicyRefusal> check_dense_block_ids(const IrFunction& f) {
  if (!dom::cfg_is_acyclic(f.blocks.size(), f)) return refuse(7);
  for (std::size_t k = 0; k < f.blocks.size(); ++k)
    if (f.blocks[k].id != k) return refuse(7);
  return ReachContext{&f, dom::compute_dominators(f)};
}

std::optional<BddRef> block_reach_condition(const ReachContext& c, std::uint32_t target,
                                            const ValueMap* map, BddManager& m) {
  const DomTree& t = c.tree;
  const auto& blocks = c.function->blocks;
  if (target >= t.rpo_index.size() || target >= blocks.size() ||
      t.rpo_index[target] == std::numeric_limits<std::size_t>::max())
    return std::nullopt;
  std::vector<bool> marked(blocks.size(), false);
  std::vector<std::size_t> work{target};
  marked[target] = true;
  while (!work.empty()) {
    const std::size_t b = work.back();
    work.pop_back();
    for (std::size_t p : t.preds[b])
      if (!marked[p]) {
        marked[p] = true;
        work.push_back(p);
      }
  }
  std::vector<BddRef> cond(blocks.size(), 0);
  cond[0] = 1;
  auto join = [&](BlockId s, BddRef with) -> bool {
    if (s >= blocks.size()) return false;
    auto r = bdd_apply(m, false, cond[s], with);
    if (!r) return false;
    cond[s] = *r;
    return true;
  };
  for (std::size_t b : t.rpo) {
    if (b == target || !marked[b] || cond[b] == 0) continue;
    if (m.budget == 0) return std::nullopt;
    --m.budget;
    const IrTerminator& term = blocks[b].term;
    if (const auto* j = std::get_if<term::Jmp>(&term)) {
      if (!join(j->target, cond[b])) return std::nullopt;
      continue;
    }
    const auto* br = std::get_if<term::Br>(&term);
    if (!br) return std::nullopt;
    IrOperand test = br->cond;
    if (map && test.is_value()) {
      auto it = map->find(test.id());
      if (it == map->end()) return std::nullopt;
      test = it->second;
    }
    for (const bool taken : {true, false}) {
      const BlockId s = taken ? br->then_bb : br->else_bb;
      if (s >= blocks.size() || !marked[s]) continue;
      std::optional<BddRef> literal;
      if (test.is_const())
        literal = (test.constant() != 0) == taken ? 1 : 0;
      else
        literal = bdd_make_node(m, test.id(), taken ? 0 : 1, taken ? 1 : 0);
      if (!literal) return std::nullopt;
      auto both = bdd_apply(m, true, cond[b], *literal);
      if (!both || !join(s, *both)) return std::nullopt;
    }
  }
  return cond[target];
}

PolicyRefusal prove_path_sum(BddManager& m, std::vector<WeightedTerm> terms) {
  using Key = std::vector<std::pair<BddRef, __int128>>;
  std::vector<std::vector<WeightedTerm>> work;
  work.push_back(std::move(terms));
  std::set<Key> seen;
  auto step = [&]() {
    if (m.budget == 0) return false;
    --m.budget;
    return true;
  };
  constexpr __int128 kMax = static_cast<__int128>(~static_cast<unsigned __int128>(0) >> 1);
  constexpr __int128 kMin = -kMax - 1;
  while (!work.empty()) {
    std::vector<WeightedTerm> list = std::move(work.back());
    work.pop_back();
    if (!step()) return refuse(7);
    std::stable_sort(list.begin(), list.end(),
                     [](const WeightedTerm& x, const WeightedTerm& y) { return x.cond < y.cond; });
    std::vector<WeightedTerm> kept;
    for (const auto& term : list) {
      if (!step()) return refuse(7);
      if (term.cond == 0 || term.weight == 0) continue;
      if (!kept.empty() && kept.back().cond == term.cond) {
        __int128& w = kept.back().weight;
        if ((term.weight > 0 && w > kMax - term.weight) || (term.weight < 0 && w < kMin - term.weight))
          return refuse(8);
        w += term.weight;
      } else {
        kept.push_back(term);
      }
    }
    std::erase_if(kept, [](const WeightedTerm& x) { return x.weight == 0; });
    Key key;
    for (const auto& x : kept) key.emplace_back(x.cond, x.weight);
    if (!seen.insert(std::move(key)).second) continue;
    std::optional<ValId> split;
    for (const auto& x : kept) {
      if (!step()) return refuse(7);
      if (x.cond < 2) continue;
      if (x.cond - 2 >= m.nodes.size()) return refuse(7);
      const ValId v = m.nodes[x.cond - 2].var;
      if (!split || v < *split) split = v;
    }
    if (!split) {
      // Only the constant true is left, at most once after merging.
      if (!kept.empty() && kept.front().weight > 0) return refuse(255, 0);
      continue;
    }
    std::vector<WeightedTerm> low, high;
    for (const auto& x : kept) {
      if (!step()) return refuse(7);
      if (x.cond >= 2 && m.nodes[x.cond - 2].var == *split) {
        low.push_back({m.nodes[x.cond - 2].low, x.weight});
        high.push_back({m.nodes[x.cond - 2].high, x.weight});
      } else {
        low.push_back(x);
        high.push_back(x);
      }
    }
    work.push_back(std::move(high));
    work.push_back(std::move(low));
  }
  return refuse(255, 1);
}

}  // namespace cc_core::inline_policy
