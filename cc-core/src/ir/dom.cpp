// Dominator tree construction (iterative intersection over reverse
// postorder), tree numbering for constant-time queries, and Kahn's
// acyclicity test in four variants.
//
// Both walks use explicit stacks whose visit order equals that of the
// recursive formulation, so deep CFGs do not consume call-stack depth.
#include "cc-core/dom.hpp"

#include <algorithm>
#include <limits>
#include <variant>

#include "cc-core/ir/query.hpp"

namespace cc_core::dom {
namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

std::vector<std::vector<std::size_t>> ir_successor_lists(const IrFunction& f) {
  std::vector<std::vector<std::size_t>> succs;
  succs.reserve(f.blocks.size());
  for (const auto& b : f.blocks) succs.push_back(collect_block_successors(b));
  return succs;
}

// Empties every list of `lists` and gives it `n` of them, keeping each one's room.
void reset_lists(std::vector<std::vector<std::size_t>>& lists, std::size_t n) {
  lists.resize(n);
  for (auto& l : lists) l.clear();
}

// Kahn's algorithm; `counts(i, s)` tells whether the edge i -> s counts.
template <class Succ, class Counts>
bool kahn(std::size_t n, Succ succ_of, Counts counts) {
  std::vector<std::size_t> indeg(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t s : succ_of(i)) {
      if (s >= n) return false;
      if (counts(i, s)) ++indeg[s];
    }
  }
  std::vector<std::size_t> work;
  for (std::size_t i = 0; i < n; ++i)
    if (indeg[i] == 0) work.push_back(i);
  std::size_t processed = 0;
  while (!work.empty()) {
    std::size_t x = work.back();
    work.pop_back();
    ++processed;
    for (std::size_t s : succ_of(x)) {
      if (!counts(x, s)) continue;
      if (--indeg[s] == 0) work.push_back(s);
    }
  }
  return processed == n;
}

}  // namespace

std::vector<std::size_t> collect_block_successors(const IrBlock& b) {
  std::vector<std::size_t> out;
  for (BlockId s : ir::unique_successors(b.term)) out.push_back(s);
  return out;
}

DomTree compute_dominators(const IrFunction& f) {
  return compute_idoms(ir_successor_lists(f), f.blocks.size());
}

DomTree compute_idoms(const std::vector<std::vector<std::size_t>>& succs, std::size_t n) {
  DomTree t;
  compute_idoms_into(t, succs, n);
  return t;
}

void compute_idoms_into(DomTree& t, const std::vector<std::vector<std::size_t>>& succs,
                        std::size_t n) {
  if (n == 1) {
    // One block: it is the root, reached, and numbered 0 on entry, 1 on
    // leaving. Most functions are one block, so the lists are resized and
    // written rather than refilled.
    t.rpo.resize(1);
    t.rpo[0] = 0;
    t.rpo_index.resize(1);
    t.rpo_index[0] = 0;
    t.idom.resize(1);
    t.idom[0] = 0;
    t.children.resize(1);
    t.children[0].clear();
    t.preds.resize(1);
    t.preds[0].clear();
    for (std::size_t s : succs[0]) {
      if (s >= n) ir::internal_error("dominators: successor is not a block position");
      t.preds[0].push_back(0);
    }
    t.pre.resize(1);
    t.pre[0] = 0;
    t.post.resize(1);
    t.post[0] = 1;
    return;
  }
  t.rpo.clear();
  t.rpo_index.assign(n, kNone);
  t.idom.assign(n, std::nullopt);
  reset_lists(t.children, n);
  reset_lists(t.preds, n);
  t.pre.assign(n, 0);
  t.post.assign(n, 0);
  if (n == 0) return;

  // Depth-first search from position 0; a node is marked when pushed.
  std::vector<char> visited(n, 0);
  std::vector<std::size_t> postorder;
  postorder.reserve(n);
  std::vector<std::pair<std::size_t, std::size_t>> stack;
  stack.emplace_back(0, 0);
  visited[0] = 1;
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    const auto& ss = succs[node];
    if (next < ss.size()) {
      std::size_t s = ss[next++];
      if (s >= n) ir::internal_error("dominators: successor is not a block position");
      if (!visited[s]) {
        visited[s] = 1;
        stack.emplace_back(s, 0);
      }
    } else {
      postorder.push_back(node);
      stack.pop_back();
    }
  }
  t.rpo.assign(postorder.rbegin(), postorder.rend());
  for (std::size_t i = 0; i < t.rpo.size(); ++i) t.rpo_index[t.rpo[i]] = i;

  for (std::size_t b = 0; b < n; ++b) {
    for (std::size_t s : succs[b]) {
      if (s >= n) ir::internal_error("dominators: successor is not a block position");
      t.preds[s].push_back(b);
    }
  }

  t.idom[t.rpo[0]] = t.rpo[0];
  // While one block's predecessors are merged, `seen[x] == stamp` marks a
  // node whose dominator chain is known to hold the merge so far: the walk
  // from a later predecessor stops there, since the answer is then the
  // current one. Without it a block with many predecessors along one deep
  // chain (a long if-chain into one exit) walks the chain once per
  // predecessor. The idoms of other blocks do not change during one merge,
  // so the marks stay true until the next block.
  std::vector<std::size_t> seen(n, 0);
  std::size_t stamp = 0;
  auto intersect = [&](std::size_t p, std::size_t c) {
    while (p != c) {
      while (t.rpo_index[c] > t.rpo_index[p]) c = *t.idom[c];
      while (t.rpo_index[p] > t.rpo_index[c]) {
        if (seen[p] == stamp) return c;
        seen[p] = stamp;
        p = *t.idom[p];
      }
    }
    return c;
  };
  bool changed = true;
  while (changed) {
    changed = false;
    for (std::size_t k = 1; k < t.rpo.size(); ++k) {
      std::size_t b = t.rpo[k];
      ++stamp;
      std::optional<std::size_t> nv;
      for (std::size_t p : t.preds[b]) {
        if (!t.idom[p]) continue;
        nv = nv ? intersect(p, *nv) : p;
      }
      if (nv != t.idom[b]) {
        t.idom[b] = nv;
        changed = true;
      }
    }
  }

  for (std::size_t i = 0; i < n; ++i) {
    if (t.idom[i] && *t.idom[i] != i) t.children[*t.idom[i]].push_back(i);
  }
  for (auto& ch : t.children) {
    if (ch.size() > 1)
      std::stable_sort(ch.begin(), ch.end(), [&](std::size_t a, std::size_t b) {
        return t.rpo_index[a] < t.rpo_index[b];
      });
  }

  // Tree numbering: one counter advances on entering a child and on leaving
  // any node.
  std::uint32_t counter = 1;
  std::size_t root = t.rpo[0];
  t.pre[root] = 0;
  std::vector<std::pair<std::size_t, std::size_t>> ws;
  ws.emplace_back(root, 0);
  while (!ws.empty()) {
    auto& [node, next] = ws.back();
    if (next < t.children[node].size()) {
      std::size_t c = t.children[node][next++];
      t.pre[c] = counter++;
      ws.emplace_back(c, 0);
    } else {
      t.post[node] = counter++;
      ws.pop_back();
    }
  }
}

bool dominates(const DomTree& t, const HashMap<BlockId, std::size_t>& index, BlockId a, BlockId b) {
  if (a == b) return true;
  if (index.empty()) return false;
  auto ia = index.find(a);
  auto ib = index.find(b);
  if (ia == index.end() || ib == index.end()) return false;
  std::size_t pa = ia->second, pb = ib->second;
  if (pa >= t.pre.size() || pb >= t.pre.size()) return false;
  if (pa == pb) return true;
  if (!t.idom[pa] || !t.idom[pb]) return false;
  if (t.pre[pb] < t.pre[pa]) return false;
  return t.post[pa] >= t.post[pb];
}

bool dominates_fresh(const IrFunction& f, const HashMap<BlockId, std::size_t>& index, BlockId a,
                     BlockId b) {
  DomTree t = compute_dominators(f);
  return dominates(t, index, a, b);
}

bool cfg_is_acyclic(std::size_t n, const IrFunction& f) {
  // A lone block has a cycle exactly when it has a successor: every jump,
  // branch and switch leads to some block, and the only one is itself.
  if (n == 1 && f.blocks.size() == 1) {
    const IrTerminator& t = f.blocks[0].term;
    return std::holds_alternative<term::Ret>(t) || std::holds_alternative<term::Unreachable>(t);
  }
  auto succs = ir_successor_lists(f);
  return kahn(
      n, [&](std::size_t i) -> const std::vector<std::size_t>& { return succs[i]; },
      [](std::size_t, std::size_t) { return true; });
}

bool cfg_is_acyclic_policy(std::size_t n, const IrFunction& f, const DomTree& t) {
  auto succs = ir_successor_lists(f);
  return kahn(
      n, [&](std::size_t i) -> const std::vector<std::size_t>& { return succs[i]; },
      [&](std::size_t i, std::size_t d) {
        if (d == i) return false;
        if (i < t.pre.size() && d < t.pre.size() && t.idom[i] && t.idom[d] &&
            t.pre[d] <= t.pre[i] && t.post[i] <= t.post[d])
          return false;
        return true;
      });
}

bool vmir_cfg_is_acyclic(std::size_t n, const std::vector<std::vector<std::size_t>>& succs) {
  static const std::vector<std::size_t> kEmpty;
  return kahn(
      n,
      [&](std::size_t i) -> const std::vector<std::size_t>& {
        return i < succs.size() ? succs[i] : kEmpty;
      },
      [](std::size_t, std::size_t) { return true; });
}

bool cfg_is_acyclic_shared_float(std::size_t n, const IrFunction& f,
                                 const std::vector<std::uint8_t>& mask) {
  auto succs = ir_successor_lists(f);
  return kahn(
      n, [&](std::size_t i) -> const std::vector<std::size_t>& { return succs[i]; },
      [&](std::size_t i, std::size_t s) { return mask[i] == 1 && mask[s] == 1; });
}

}  // namespace cc_core::dom
