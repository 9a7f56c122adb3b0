// Post-dominator tree: reversed graph with a virtual exit, iterative
// bounded intersection, tree numbering and control dependences.
//
// The search and the numbering are written with explicit stacks that visit
// nodes exactly as the recursive walks would, so deep functions cannot
// overflow a worker's stack.
#include "cc-core/pdom.hpp"

#include <algorithm>
#include <limits>

#include "cc-core/ir/query.hpp"

namespace cc_core::pdom {
namespace {
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
}

// Each stack entry holds a node and the index of its next edge, so a node is emitted only after
// all its edges are done. Nodes the root cannot reach are missing from the result.
std::vector<std::size_t> reverse_graph_postorder(const std::vector<std::vector<std::size_t>>& rsucc,
                                                 std::size_t root) {
  std::vector<std::size_t> out;
  std::vector<char> visited(rsucc.size(), 0);
  std::vector<std::pair<std::size_t, std::size_t>> stack;
  visited[root] = 1;
  stack.emplace_back(root, 0);
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    if (next < rsucc[node].size()) {
      // The index must advance before the push, because emplace_back may move the stack and leave
      // both references dangling.
      std::size_t s = rsucc[node][next++];
      if (!visited[s]) {
        visited[s] = 1;
        stack.emplace_back(s, 0);
      }
    } else {
      out.push_back(node);
      stack.pop_back();
    }
  }
  return out;
}

// A node's subtree holds the pre numbers from pre[node] up to but not including post[node]. A root
// with leaves a and b gets 0 and 3, a gets 1 and 2, b gets 2 and 3. Nodes outside the tree keep 0
// for both.
void number_subtree(PostDomTree& t, std::size_t root) {
  std::uint32_t counter = 0;
  std::vector<std::pair<std::size_t, std::size_t>> stack;
  t.pre[root] = counter++;
  stack.emplace_back(root, 0);
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    if (next < t.children[node].size()) {
      std::size_t c = t.children[node][next++];
      t.pre[c] = counter++;
      stack.emplace_back(c, 0);
    } else {
      t.post[node] = counter;
      stack.pop_back();
    }
  }
}

PostDomTree compute_post_dominators(const IrFunction& f) {
  const std::size_t n = f.blocks.size();
  const std::size_t N = n + 1;
  PostDomTree t;
  t.exit = n;
  t.num_blocks = n;
  t.ipdom.assign(N, std::nullopt);
  t.children.assign(N, {});
  t.control_deps.assign(n, {});
  t.pre.assign(N, 0);
  t.post.assign(N, 0);

  std::vector<std::vector<std::size_t>> succs(n);
  for (std::size_t b = 0; b < n; ++b) {
    for (BlockId s : ir::unique_successors(f.blocks[b].term)) {
      if (s >= N) ir::internal_error("post-dominators: successor is not a block position");
      succs[b].push_back(s);
    }
  }
  std::vector<std::vector<std::size_t>> rsucc(N), rpred(N);
  for (std::size_t b = 0; b < n; ++b) {
    // Blocks without successors are tied to the virtual exit n. A block that can never reach one
    // of them, as in an endless loop, stays out of the order and keeps an empty ipdom.
    if (succs[b].empty()) {
      rsucc[n].push_back(b);
      rpred[b].push_back(n);
    }
  }
  for (std::size_t b = 0; b < n; ++b) {
    for (std::size_t s : succs[b]) {
      rsucc[s].push_back(b);
      rpred[b].push_back(s);
    }
  }

  std::vector<std::size_t> po = reverse_graph_postorder(rsucc, n);
  std::vector<std::size_t> rpo(po.rbegin(), po.rend());
  std::vector<std::size_t> rpo_index(N, kNone);
  for (std::size_t i = 0; i < rpo.size(); ++i) rpo_index[rpo[i]] = i;

  // The exit is its own parent, which gives the iteration a fixed starting point and stops the
  // climbs in intersect.
  t.ipdom[n] = n;
  const std::size_t rounds = 2 * N;
  // The node with the larger index lies further from the exit, so it climbs until both meet. In a
  // diamond 0 to 1 and 2 to 3, intersecting 1 and 2 gives 3 as the parent of 0.
  auto intersect = [&](std::size_t m, std::size_t p) {
    for (std::size_t r = 0; r < rounds && m != p; ++r) {
      while (rpo_index[m] > rpo_index[p] && t.ipdom[m] && *t.ipdom[m] != m) m = *t.ipdom[m];
      while (rpo_index[p] > rpo_index[m] && t.ipdom[p] && *t.ipdom[p] != p) p = *t.ipdom[p];
    }
    return m;
  };
  bool changed = true;
  while (changed) {
    changed = false;
    for (std::size_t k = 1; k < rpo.size(); ++k) {
      std::size_t b = rpo[k];
      std::optional<std::size_t> nv;
      for (std::size_t p : rpred[b]) {
        // Successors with no parent yet are left out, and a later round takes them in once they
        // have one.
        if (!t.ipdom[p]) continue;
        nv = nv ? intersect(*nv, p) : p;
      }
      if (nv != t.ipdom[b]) {
        t.ipdom[b] = nv;
        changed = true;
      }
    }
  }

  for (std::size_t j = 0; j < N; ++j) {
    // The exit must not become its own child, or number_subtree would never finish.
    if (t.ipdom[j] && *t.ipdom[j] != j) t.children[*t.ipdom[j]].push_back(j);
  }
  for (auto& ch : t.children) {
    if (ch.size() > 1)
      std::stable_sort(ch.begin(), ch.end(),
                       [&](std::size_t a, std::size_t b) { return rpo_index[a] < rpo_index[b]; });
  }
  number_subtree(t, n);

  for (std::size_t k = 0; k < n; ++k) {
    if (succs[k].size() <= 1) continue;
    for (std::size_t s : succs[k]) {
      std::size_t r = s;
      // Climbs from each successor to the branch's own post-dominator, marking every block passed.
      // In the diamond, 1 and 2 depend on 0 and 3 does not. The exit ends the climb because
      // control_deps has no entry for it.
      for (std::size_t step = 0; step < N; ++step) {
        if ((t.ipdom[k] && r == *t.ipdom[k]) || r == n) break;
        auto& deps = t.control_deps[r];
        if (std::find(deps.begin(), deps.end(), k) == deps.end()) deps.push_back(k);
        if (!t.ipdom[r]) break;
        r = *t.ipdom[r];
      }
    }
  }
  for (auto& d : t.control_deps) std::sort(d.begin(), d.end());
  return t;
}

}  // namespace cc_core::pdom
