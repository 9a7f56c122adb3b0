// The smallest-last order made again after changes to the graph, taking over
// the former order where it stands, against a plain order made from nothing,
// over random graphs changed round after round the way spills change them:
// nodes removed with their edges, fresh nodes with a few edges, edges added
// and removed, and nodes leaving or joining the class while their edges stay
// in the graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "edit_checks_on.hpp"
#include "backend/mi_liveness/mi_liveness.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"

namespace cc_core::vmir_regalloc {
namespace {

// A graph as the colouring sees one class: indices with neighbour sets, a
// membership flag and a stamp that changes with the set.
struct Graph {
  std::vector<std::set<std::uint32_t>> adj;
  std::vector<char> node;
  std::vector<std::uint64_t> stamp;
  std::uint64_t next_stamp = 0;

  std::uint32_t add_index() {
    adj.emplace_back();
    node.push_back(1);
    stamp.push_back(++next_stamp);
    return static_cast<std::uint32_t>(adj.size() - 1);
  }
  void touch(std::uint32_t i) { stamp[i] = ++next_stamp; }
  void link(std::uint32_t a, std::uint32_t b) {
    if (a == b || adj[a].contains(b)) return;
    adj[a].insert(b);
    adj[b].insert(a);
    touch(a);
    touch(b);
  }
  void unlink(std::uint32_t a, std::uint32_t b) {
    if (!adj[a].erase(b)) return;
    adj[b].erase(a);
    touch(a);
    touch(b);
  }
  // Removes i with its edges; its index stays, no longer a node.
  void remove(std::uint32_t i) {
    const std::set<std::uint32_t> peers = adj[i];
    for (std::uint32_t j : peers) unlink(i, j);
    node[i] = 0;
  }
};

// The order by its definition: the present node of least degree among the
// present nodes, the smaller index first among equals.
std::vector<std::uint32_t> plain_order(const Graph& g, std::uint32_t m) {
  std::vector<char> present(std::size_t{m} + 1, 0);
  std::vector<std::uint32_t> ids;  // the nodes, ascending
  for (std::uint32_t i = 0; i <= m; ++i)
    if (g.node[i]) present[i] = 1, ids.push_back(i);
  std::size_t left = ids.size();
  std::vector<std::uint32_t> out;
  while (left > 0) {
    std::uint32_t best = 0, best_degree = UINT32_MAX;
    for (std::uint32_t i : ids) {
      if (!present[i]) continue;
      std::uint32_t d = 0;
      for (std::uint32_t j : g.adj[i]) d += j <= m && present[j] ? 1 : 0;
      if (d < best_degree) best = i, best_degree = d;
    }
    present[best] = 0;
    --left;
    out.push_back(best);
  }
  return out;
}

// The order through the memo, from the graph as it stands; `changed`, when
// given, lists the indices that may differ from the memo's last call.
std::vector<std::uint32_t> memo_order(const Graph& g, EliminationMemo& memo,
                                      const std::vector<std::uint32_t>* changed = nullptr) {
  std::uint32_t m = 0;
  for (std::uint32_t i = 0; i < g.node.size(); ++i)
    if (g.node[i]) m = i;
  std::vector<std::vector<std::uint32_t>> lists(std::size_t{m} + 1);
  std::vector<std::span<const std::uint32_t>> peers(std::size_t{m} + 1);
  for (std::uint32_t i = 0; i <= m; ++i) {
    if (!g.node[i]) continue;
    // Any order within a list: the newest neighbours first.
    lists[i].assign(g.adj[i].rbegin(), g.adj[i].rend());
    peers[i] = lists[i];
  }
  EliminationInput in;
  in.m = m;
  in.node = std::span<const char>(g.node).first(std::size_t{m} + 1);
  in.peers = peers;
  in.stamp = std::span<const std::uint64_t>(g.stamp).first(std::size_t{m} + 1);
  in.former_peers = [&](std::uint32_t i, std::vector<std::uint32_t>& out) {
    if (i < g.adj.size()) out.assign(g.adj[i].begin(), g.adj[i].end());
  };
  in.changed = changed;
  smallest_last_order(in, memo);
  return memo.order();
}

struct Shape {
  const char* name;
  std::uint32_t nodes;
  std::uint32_t edges_per_node;
  bool interval;  // neighbours within a window, as in straight-line code
  bool hub;       // one more node next to every other, as a running sum is
  // Node k at index k * spread, the indices between no nodes, as a class
  // whose registers are few among many of other classes has them.
  std::uint32_t spread = 1;
  std::uint32_t seeds = 12;
};

TEST(RegallocElimination, TakingOverTheFormerOrderGivesThePlainOrder) {
  const Shape shapes[] = {
      {"sparse", 60, 2, false, false},
      {"dense", 40, 12, false, false},
      {"window", 200, 0, true, false},
      {"window and hub", 200, 0, true, true},
      {"one node", 1, 0, false, false},
      // Most nodes of more neighbours than the queue's sets cover.
      {"dense over spread indices", 160, 60, false, false, 60, 2},
      // Long enough that a change takes many steps over from the former
      // order after it, which lower the nodes queued through their
      // neighbours' listing.
      {"long window", 500, 0, true, false, 1, 3},
  };
  // With checks on, every call also finds the marks and the queue's words
  // the former call left in the memo clear.
  const mi_liveness::EditChecksOn checks_on;
  mi_liveness::take_edit_check_failures();
  std::size_t kept_total = 0, followed_total = 0, near_total = 0;
  for (const Shape& shape : shapes) {
    for (std::uint32_t seed = 1; seed <= shape.seeds; ++seed) {
      SCOPED_TRACE(std::string(shape.name) + " seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      auto pick = [&](std::size_t n) { return static_cast<std::uint32_t>(rng() % n); };
      Graph g;
      const std::uint32_t spread = shape.spread;
      for (std::uint32_t i = 0; i < shape.nodes * spread; ++i) {
        g.add_index();
        if (i % spread != 0) g.node[i] = 0;
      }
      for (std::uint32_t i = 0; i < shape.nodes; ++i) {
        if (shape.interval) {
          for (std::uint32_t j = i + 1; j < std::min(shape.nodes, i + 8 + pick(6)); ++j) g.link(i * spread, j * spread);
        } else {
          for (std::uint32_t k = 0; k < shape.edges_per_node; ++k) g.link(i * spread, pick(shape.nodes) * spread);
        }
      }
      if (shape.hub) {
        const std::uint32_t hub = g.add_index();
        for (std::uint32_t i = 0; i < hub; ++i) g.link(hub, i);
      }
      EliminationMemo memo;
      // A second memo told which indices changed since its last call, as
      // the colouring tells it: those that differ, with a few that do not
      // and repeats, as a node read again may read the same.
      EliminationMemo told;
      std::vector<char> was_node;
      std::vector<std::uint64_t> was_stamp;
      for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::uint32_t m = 0;
        for (std::uint32_t i = 0; i < g.node.size(); ++i)
          if (g.node[i]) m = i;
        const std::vector<std::uint32_t> got = memo_order(g, memo);
        ASSERT_EQ(got, plain_order(g, m));
        // What the memo keeps for the next round is what a memo made from
        // nothing keeps.
        EliminationMemo fresh;
        memo_order(g, fresh);
        ASSERT_TRUE(memo.keeps_same_as(fresh));
        std::vector<std::uint32_t> changed;
        for (std::uint32_t i = 0; i < std::max(g.node.size(), was_node.size()); ++i) {
          const bool is = i < g.node.size() && g.node[i], was = i < was_node.size() && was_node[i];
          const bool restamped = i < g.stamp.size() && i < was_stamp.size() && g.stamp[i] != was_stamp[i];
          if (is != was || restamped || pick(7) == 0) changed.push_back(i);
          if (!changed.empty() && pick(5) == 0) changed.push_back(changed[pick(changed.size())]);
        }
        std::shuffle(changed.begin(), changed.end(), rng);
        ASSERT_EQ(memo_order(g, told, round > 0 ? &changed : nullptr), got);
        ASSERT_TRUE(told.keeps_same_as(fresh));
        was_node = g.node;
        was_stamp = g.stamp;
        kept_total += memo.kept_steps();
        followed_total += memo.followed_steps();
        near_total += memo.near_steps();
        // One change of the kinds a spill makes, at random places.
        std::vector<std::uint32_t> nodes;
        for (std::uint32_t i = 0; i < g.node.size(); ++i)
          if (g.node[i]) nodes.push_back(i);
        if (nodes.size() < 2) {
          g.add_index();
          continue;
        }
        const std::uint32_t v = nodes[pick(nodes.size())];
        switch (rng() % 5) {
          case 0: {  // spilled: gone, a few fresh nodes near its neighbours
            const std::vector<std::uint32_t> peers(g.adj[v].begin(), g.adj[v].end());
            g.remove(v);
            for (int t = 0; t < 2 && !peers.empty(); ++t) {
              const std::uint32_t fresh = g.add_index();
              for (int e = 0; e < 3; ++e) g.link(fresh, peers[pick(peers.size())]);
            }
            break;
          }
          case 1: g.link(v, nodes[pick(nodes.size())]); break;
          case 2:
            if (!g.adj[v].empty()) g.unlink(v, *g.adj[v].begin());
            break;
          case 3: g.node[v] = 0; break;  // leaves the class, its edges stay
          default:                       // an index that left comes back
            for (std::uint32_t i = 0; i < g.node.size(); ++i)
              if (!g.node[i] && !g.adj[i].empty()) {
                g.node[i] = 1;
                break;
              }
            break;
        }
      }
    }
  }
  // The former order was taken over somewhere, and followed after a
  // change somewhere, or the test shows nothing.
  EXPECT_GT(kept_total, 0u);
  EXPECT_GT(followed_total, 0u);
  EXPECT_GT(near_total, 0u);
  EXPECT_EQ(mi_liveness::take_edit_check_failures(), 0u);
}

// A list of changes that leaves a changed index out is caught with checks
// on, and the order is made from every index instead.
TEST(RegallocElimination, ChangesLeftOutOfTheListAreCaught) {
  const mi_liveness::EditChecksOn checks_on;
  mi_liveness::take_edit_check_failures();
  struct Case {
    const char* name;
    int change;  // 0: an edge added, 1: a node leaves, 2: a node added
  };
  const Case cases[] = {{"edge", 0}, {"leaves", 1}, {"added", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    for (int i = 0; i < 8; ++i) g.add_index();
    for (std::uint32_t i = 0; i < 7; ++i) g.link(i, i + 1);
    g.link(0, 4);
    EliminationMemo memo;
    memo_order(g, memo);
    std::vector<std::uint32_t> told;
    if (c.change == 0) {
      g.link(2, 6);
      told = {2};  // 6 left out
    } else if (c.change == 1) {
      g.node[3] = 0;
      told = {1};
    } else {
      g.link(g.add_index(), 0);
      told = {0};  // the new index 8 left out
    }
    const std::uint32_t m = static_cast<std::uint32_t>(g.node.size() - 1);
    EXPECT_EQ(memo_order(g, memo, &told), plain_order(g, m));
    EXPECT_EQ(mi_liveness::take_edit_check_failures(), 1u);
    EliminationMemo fresh;
    memo_order(g, fresh);
    EXPECT_TRUE(memo.keeps_same_as(fresh));
  }
}

// A list changed under the stamp it had is a change nobody told: with
// checks on, the memo's order is compared with one made from nothing, the
// difference counted and the fresh order taken; without them the order
// taken over is wrong, which is what the check is there to catch.
TEST(RegallocElimination, AListChangedUnderItsStampIsCaught) {
  struct Case {
    const char* name;
    bool add;  // the edges added behind the stamps' back, else removed
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  };
  const Case cases[] = {{"the first node taken gains two", true, {{0, 5}, {0, 6}}},
                        {"the last node taken loses its edges", false, {{6, 7}, {3, 7}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    for (int i = 0; i < 8; ++i) g.add_index();
    for (std::uint32_t i = 0; i < 7; ++i) g.link(i, i + 1);
    g.link(3, 7);
    EliminationMemo memo;
    memo_order(g, memo);
    EliminationMemo unchecked = memo;
    for (const auto& [a, b] : c.edges) {
      if (c.add) {
        g.adj[a].insert(b);
        g.adj[b].insert(a);
      } else {
        g.adj[a].erase(b);
        g.adj[b].erase(a);
      }
    }
    const std::vector<std::uint32_t> want = plain_order(g, 7);
    {
      const bool was = mi_liveness::edit_checks();
      mi_liveness::set_edit_checks(false);
      EXPECT_NE(memo_order(g, unchecked), want);
      mi_liveness::set_edit_checks(was);
    }
    const mi_liveness::EditChecksOn checks_on;
    mi_liveness::take_edit_check_failures();
    EXPECT_EQ(memo_order(g, memo), want);
    EXPECT_EQ(mi_liveness::take_edit_check_failures(), 1u);
    EliminationMemo fresh;
    memo_order(g, fresh);
    EXPECT_TRUE(memo.keeps_same_as(fresh));
  }
}

// An unchanged graph takes over every step; a cleared memo orders from
// nothing.
TEST(RegallocElimination, ClearedMemoOrdersFromNothing) {
  Graph g;
  for (int i = 0; i < 6; ++i) g.add_index();
  g.link(0, 1);
  g.link(1, 2);
  g.link(2, 3);
  g.link(3, 0);
  g.link(4, 5);
  EliminationMemo memo;
  EXPECT_EQ(memo_order(g, memo), plain_order(g, 5));
  EXPECT_EQ(memo.kept_steps(), 0u);
  EXPECT_EQ(memo_order(g, memo), plain_order(g, 5));
  EXPECT_EQ(memo.kept_steps(), 6u);
  memo.clear();
  EXPECT_EQ(memo_order(g, memo), plain_order(g, 5));
  EXPECT_EQ(memo.kept_steps(), 0u);
}

}  // namespace
}  // namespace cc_core::vmir_regalloc
