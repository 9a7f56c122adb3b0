// Natural loops, loop depths and the body of one back edge: IR files in,
// the loops of every function out; and the range queries over given facts.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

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
    for (BlockId h : headers) out += fmt::format("  loop bb{}: {}\n", h, sorted(loops.at(h)));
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
