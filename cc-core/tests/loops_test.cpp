// Natural loops, loop depths, the body of one back edge and the loop set
// operations: IR files in, the loops of every function with their exiting
// and exit blocks out; and the range queries over given facts.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cc-core/dom.hpp"
#include "cc-core/ir/reader.hpp"
#include "opt/licm/loops.hpp"
#include "opt/range/range_facts.hpp"
#include "test_support/golden.hpp"

namespace cc_core {
namespace {

template <class Set>
std::string sorted(const Set& s) {
  std::vector<std::uint64_t> v(s.begin(), s.end());
  std::sort(v.begin(), v.end());
  std::string out;
  for (auto x : v) out += fmt::format("{}{}", out.empty() ? "" : " ", x);
  return out;
}

std::string loops_case(const test_support::GoldenCase& c) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  std::string out;
  for (const auto& f : m->functions) {
    out += fmt::format("fn {}:\n", f.name);
    auto loops = licm::find_loops(f);
    std::vector<BlockId> headers;
    for (const auto& [h, s] : loops) headers.push_back(h);
    std::sort(headers.begin(), headers.end());
    for (BlockId h : headers) {
      out += fmt::format("  loop bb{}: {}\n", h, sorted(loops.at(h)));
      licm::LoopBlockSet set(loops.at(h).begin(), loops.at(h).end());
      out += fmt::format("    exiting: {}\n", sorted(licm::collect_exiting_blocks(set, f.blocks)));
      licm::LoopBlockSet exits;
      licm::add_successors_outside(exits, set, set, f.blocks);
      out += fmt::format("    exits: {}\n", sorted(exits));
    }
    auto depths = licm::loop_depths(f);
    std::vector<std::pair<BlockId, std::uint32_t>> d(depths.begin(), depths.end());
    std::sort(d.begin(), d.end());
    for (auto [b, n] : d) out += fmt::format("  depth bb{}: {}\n", b, n);
  }
  return out;
}
KZ_GOLDEN_SUITE(Loops, KZ_TEST_DATA_DIR "/loops", ".ir", loops_case);

TEST(LoopBody, SelfEdgeAndUnreachablePredecessor) {
  auto m = ir::parse_module(
      "fn @f(i32 %1) -> void {\nbb0:\n  jmp bb1\nbb1:\n  br %1, bb1, bb2\nbb2:\n  br %1, bb1, bb3\n"
      "bb3:\n  ret void\nbb4:\n  jmp bb2\n}\n");
  ASSERT_TRUE(m.ok()) << m.error();
  DomTree t = dom::compute_dominators(m->functions[0]);
  EXPECT_EQ(sorted(licm::collect_loop_body(1, 1, t)), "1");
  // bb4 jumps to the latch but is unreachable: not part of the body.
  EXPECT_EQ(sorted(licm::collect_loop_body(1, 2, t)), "1 2");
}

TEST(LoopSets, IdsOfPositionsAndLoopsById) {
  // Ids differ from positions here to show which side each operation reads.
  std::vector<IrBlock> blocks(3);
  blocks[0].id = 10, blocks[1].id = 11, blocks[2].id = 12;
  HashSet<BlockId> ids{7};
  licm::positions_to_block_ids({0, 2}, blocks, ids);
  EXPECT_EQ(sorted(ids), "7 10 12");
  licm::PositionLoops loops{{1, {1, 2}}, {0, {0}}};
  auto by_id = licm::loops_by_block_id(std::move(loops), blocks);
  ASSERT_EQ(by_id.size(), 2u);
  EXPECT_EQ(sorted(by_id.at(11)), "11 12");
  EXPECT_EQ(sorted(by_id.at(10)), "10");
  // An exclusion set apart from the sources: the target keeps what it had.
  licm::LoopBlockSet target{5};
  blocks[0].term = term::Br{IrOperand::v(1), 1, 2};
  blocks[1].term = term::Jmp{0};
  licm::add_successors_outside(target, {0, 1}, {1}, blocks);
  EXPECT_EQ(sorted(target), "0 2 5");
}

TEST(LoopSets, PhiEntriesFollowDominance) {
  // bb0 -> bb1 | bb2, both -> bb3 -> bb3 | bb4.
  auto m = ir::parse_module(
      "fn @f(i32 %1) -> void {\nbb0:\n  br %1, bb1, bb2\nbb1:\n  jmp bb3\nbb2:\n  jmp bb3\n"
      "bb3:\n  br %1, bb3, bb4\nbb4:\n  ret void\n}\n");
  ASSERT_TRUE(m.ok()) << m.error();
  DomTree t = dom::compute_dominators(m->functions[0]);
  auto text = [](const std::vector<PhiIncoming>& es) {
    std::string out;
    for (const auto& e : es)
      out += fmt::format("{}{}{}:bb{}", out.empty() ? "" : " ", e.value.is_value() ? "%" : "",
                         e.value.constant(), e.block);
    return out;
  };
  const std::vector<std::size_t> preds{1, 2, 3};
  EXPECT_EQ(text(licm::phi_entries_for_preds(preds, t, 0, IrOperand::c(4), 9)), "4:bb1 4:bb2 4:bb3");
  EXPECT_EQ(text(licm::phi_entries_for_preds(preds, t, 1, IrOperand::v(5), 9)),
            "%5:bb1 %9:bb2 %9:bb3");
  // bb4 dominates none of them: fallback only.
  EXPECT_EQ(text(licm::phi_entries_for_preds(preds, t, 4, IrOperand::v(5), 9)),
            "%9:bb1 %9:bb2 %9:bb3");
  EXPECT_EQ(text(licm::phi_entries_for_preds({3}, t, 3, IrOperand::v(5), 9)), "%5:bb3");
}

// Immediate dominators by plain set dataflow: dom(b) = {b} + the meet of
// dom(p) over b's reachable predecessors; the idom is the strict dominator
// with the largest set of its own.
std::vector<std::optional<std::size_t>> dataflow_idoms(
    const std::vector<std::vector<std::size_t>>& succs) {
  const std::size_t n = succs.size();
  std::vector<char> reached(n, 0);
  std::vector<std::size_t> work{0};
  reached[0] = 1;
  while (!work.empty()) {
    std::size_t x = work.back();
    work.pop_back();
    for (std::size_t s : succs[x])
      if (!reached[s]) reached[s] = 1, work.push_back(s);
  }
  std::vector<std::vector<char>> dom(n, std::vector<char>(n, 1));
  dom[0].assign(n, 0);
  dom[0][0] = 1;
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t b = 1; b < n; ++b) {
      if (!reached[b]) continue;
      std::vector<char> d(n, 1);
      for (std::size_t p = 0; p < n; ++p) {
        if (!reached[p] || std::find(succs[p].begin(), succs[p].end(), b) == succs[p].end())
          continue;
        for (std::size_t i = 0; i < n; ++i) d[i] = d[i] && dom[p][i];
      }
      d[b] = 1;
      if (d != dom[b]) dom[b] = d, changed = true;
    }
  }
  std::vector<std::optional<std::size_t>> idom(n);
  idom[0] = 0;
  for (std::size_t b = 1; b < n; ++b) {
    if (!reached[b]) continue;
    std::size_t best = 0, best_size = 0;
    for (std::size_t a = 0; a < n; ++a) {
      if (a == b || !dom[b][a]) continue;
      auto size = static_cast<std::size_t>(std::count(dom[a].begin(), dom[a].end(), 1));
      if (size > best_size) best = a, best_size = size;
    }
    idom[b] = best;
  }
  return idom;
}

// Shapes where many predecessors meet in one block along deep dominator
// chains (the merge walks stop early there), loops back into such chains,
// an irreducible pair and seeded random graphs.
TEST(DominatorTree, AgreesWithSetDataflow) {
  std::vector<std::pair<std::string, std::vector<std::vector<std::size_t>>>> shapes;
  {
    // bb0..bb29 each branch to the next and to the exit bb30; the exit
    // loops back into the middle of the chain.
    std::vector<std::vector<std::size_t>> g(32);
    for (std::size_t i = 0; i < 30; ++i) g[i] = {i + 1, 30};
    g[30] = {15, 31};
    shapes.emplace_back("if-chain with a loop", g);
  }
  {
    // Two chains that fan into one block from both sides, listed so the
    // first predecessor merged lies deep in one chain.
    std::vector<std::vector<std::size_t>> g(24);
    g[0] = {1, 12};
    for (std::size_t i = 1; i < 11; ++i) g[i] = {i + 1, 23};
    for (std::size_t i = 12; i < 22; ++i) g[i] = {i + 1, 23};
    g[11] = {23};
    g[22] = {23, 5};
    g[23] = {};
    shapes.emplace_back("two chains", g);
  }
  shapes.emplace_back("irreducible", std::vector<std::vector<std::size_t>>{{1, 2}, {2}, {1, 3}, {}});
  std::uint64_t seed = 12345;
  auto next = [&seed](std::size_t bound) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>((seed >> 33) % bound);
  };
  for (int k = 0; k < 40; ++k) {
    const std::size_t n = 8 + next(40);
    std::vector<std::vector<std::size_t>> g(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t m = next(4);
      for (std::size_t j = 0; j < m; ++j) {
        std::size_t s = next(4) == 0 ? n - 1 : next(n);
        if (std::find(g[i].begin(), g[i].end(), s) == g[i].end()) g[i].push_back(s);
      }
      if (i + 1 < n && next(3) != 0 && std::find(g[i].begin(), g[i].end(), i + 1) == g[i].end())
        g[i].push_back(i + 1);
    }
    shapes.emplace_back(fmt::format("random {}", k), g);
  }
  for (const auto& [name, g] : shapes) {
    DomTree t = dom::compute_idoms(g, g.size());
    EXPECT_EQ(t.idom, dataflow_idoms(g)) << name;
  }
}

TEST(RangeQueries, BlockFactsNarrowTheFunctionRange) {
  range::RangeFacts f;
  f.block_facts.resize(2);
  f.value_ranges[1] = {0, 100};
  f.block_facts[1][1] = {50, 200};
  f.block_facts[1][2] = {-5, 5};
  f.block_facts[0][3] = {300, 400};
  f.value_ranges[3] = {0, 10};
  auto v = [](ValId id) { return IrOperand::v(id); };
  EXPECT_EQ(range::operand_range(f, v(1), 1), (ValueRange{50, 100}));
  EXPECT_EQ(range::operand_range(f, v(1), 0), (ValueRange{0, 100}));
  EXPECT_EQ(range::operand_range(f, v(2), 1), (ValueRange{-5, 5}));
  EXPECT_EQ(range::operand_range(f, v(2), 0), range::kFullRange);
  EXPECT_EQ(range::operand_range(f, IrOperand::c(7), 1), (ValueRange{7, 7}));
  EXPECT_EQ(range::operand_bounds(f, v(2)), range::kFullRange);
  EXPECT_FALSE(range::fits_u16_at(f, v(3), 0));  // disjoint: empty
  EXPECT_TRUE(range::fits_u16_at(f, v(3), 1));
  range::RangeFacts g;
  g.block_facts.resize(1);
  g.value_ranges[1] = {-32768, 32767};
  g.value_ranges[2] = {-32769, 0};
  g.value_ranges[3] = {0, 65536};
  g.value_ranges[4] = {-1, 10};
  EXPECT_TRUE(range::fits_i16_at(g, v(1), 0));
  EXPECT_FALSE(range::fits_i16_at(g, v(2), 0));
  EXPECT_FALSE(range::fits_u16_at(g, v(3), 0));
  EXPECT_FALSE(range::fits_u16_at(g, v(4), 0));
  EXPECT_TRUE(range::fits_u16_at(g, IrOperand::c(65535), 0));
}

TEST(RangeQueries, AnalysisHasOneMapPerBlockAndBoundsParameters) {
  auto m = ir::parse_module("fn @f(i32 %1) -> i32 {\nbb0:\n  jmp bb1\nbb1:\n  ret %1\n}\n");
  ASSERT_TRUE(m.ok());
  auto r = range::analyze_ranges(m->functions[0], {});
  EXPECT_EQ(r.block_facts.size(), 2u);
  EXPECT_TRUE(r.block_facts[1].empty());
  EXPECT_EQ(r.value_ranges.size(), 1u);
  EXPECT_EQ(range::operand_range(r, IrOperand::v(1), 1), (ValueRange{-2147483648LL, 2147483647LL}));
}

}  // namespace
}  // namespace cc_core
