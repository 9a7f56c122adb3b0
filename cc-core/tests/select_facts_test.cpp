// The function-wide facts selection computes before any block: edge
// splitting, division pairs, hot multiplies, stack-slot offsets, the block
// selection order, constant extensions and switch bit tests. IR files in,
// the facts out.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "backend/vmir_select/select.hpp"
#include "cc-core/ir/print.hpp"
#include "cc-core/ir/reader.hpp"
#include "test_support/golden.hpp"

namespace cc_core::vmir_select {
namespace {

std::string split_case(const test_support::GoldenCase& c) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  std::string out;
  for (const auto& f : m->functions) {
    bool declined = false;
    auto split = split_copy_edges(f, &declined);
    out += fmt::format("; {}: {}{}\n", f.name, split ? "split" : "unchanged", declined ? ", declined" : "");
    if (split) out += ir::dump_function(*split);
  }
  return out;
}
KZ_GOLDEN_SUITE(SplitEdges, KZ_TEST_DATA_DIR "/split_edges", ".ir", split_case);

std::string pairs_text(const char* name, const DivRemPairs& p) {
  std::vector<std::pair<ValId, ValId>> v(p.begin(), p.end());
  std::sort(v.begin(), v.end());
  std::string s = fmt::format("  {}:", name);
  for (auto [a, b] : v) s += fmt::format(" %{}->%{}", a, b);
  return s + "\n";
}

std::string facts_case(const test_support::GoldenCase& c) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  std::string out;
  for (const auto& f : m->functions) {
    out += fmt::format("fn {}:\n", f.name);
    auto r = range::analyze_ranges(f, {});
    out += pairs_text("long_div (68000)", long_div_pairs(f, r, 0));
    out += pairs_text("long_div (68020)", long_div_pairs(f, r, 1));
    out += pairs_text("udiv_const", udiv_const_pairs(f));
    out += pairs_text("short_div", pair_div_rem_short(f, r));
    out += pairs_text("divl (68030)", divl_pairs(f, 2));
    out += pairs_text("divl (68060)", divl_pairs(f, 4));
    out += pairs_text("i64_div", pair_div_rem_i64(f));
    auto hot = hot_i64_multiplies(f, 2);
    std::vector<ValId> h(hot.begin(), hot.end());
    std::sort(h.begin(), h.end());
    out += "  hot_i64_muls:";
    for (ValId v : h) out += fmt::format(" %{}", v);
    out += fmt::format("\n  hot at -O0: {}\n", hot_i64_multiplies(f, 0).size());
    BlockOrder o = block_selection_order(f);
    out += "  order:";
    for (auto p : o.order) out += fmt::format(" {}", p);
    out += o.fell_back ? " (fell back)\n" : "\n";
    auto slots = stack_slot_offsets(f);
    if (!slots) {
      out += "  slots: too large\n";
    } else {
      std::vector<std::pair<ValId, std::int32_t>> s(slots->begin(), slots->end());
      std::sort(s.begin(), s.end());
      out += "  slots:";
      for (auto [v, off] : s) out += fmt::format(" %{}@{}", v, off);
      out += "\n";
    }
    auto ce = const_extensions(f);
    std::vector<std::pair<ValId, std::int64_t>> e(ce.begin(), ce.end());
    std::sort(e.begin(), e.end());
    out += "  const_extensions:";
    for (auto [v, k] : e) out += fmt::format(" %{}={}", v, k);
    out += "\n";
  }
  return out;
}
KZ_GOLDEN_SUITE(SelectFacts, KZ_TEST_DATA_DIR "/arith_facts", ".ir", facts_case);

TEST(SwitchBitTest, Shapes) {
  auto shape = switch_bit_test(3, {{1, 2}, {3, 2}, {5, 3}});
  ASSERT_TRUE(shape);
  EXPECT_EQ(*shape, (BitTestShape{1, 5, 0b00101, 2, 3}));
  EXPECT_FALSE(switch_bit_test(3, {{1, 2}, {3, 4}, {5, 3}}));     // two other targets
  EXPECT_FALSE(switch_bit_test(3, {{0, 2}, {16, 2}, {32, 2}}));   // span 33
  EXPECT_FALSE(switch_bit_test(3, {{0, 2}, {1, 2}}));             // fewer than 3
  EXPECT_FALSE(switch_bit_test(3, {{0, 3}, {1, 3}, {2, 3}}));     // all to the default
  EXPECT_FALSE(switch_bit_test(3, {{INT64_MIN, 2}, {0, 2}, {INT64_MAX, 2}}));
}

}  // namespace
}  // namespace cc_core::vmir_select
