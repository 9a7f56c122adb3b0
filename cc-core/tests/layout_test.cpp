// Block layout over IR files: each function's order, or "identity" when the
// input order stays.
#include "backend/layout/layout.hpp"
#include "cc-core/ir/reader.hpp"

#include <test_support/golden.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace cc_core::layout {
namespace {

// Each golden line pairs order_blocks, whose result is empty when the input order stays, with
// order_blocks_or_identity, which gives positions either way; the direct tests add functions of no
// block and one block, and the path query.
std::string run_case(const test_support::GoldenCase& c) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "bad IR: " + m.error() + "\n";
  std::string out;
  for (const IrFunction& f : m->functions) {
    auto o = order_blocks(f);
    auto full = order_blocks_or_identity(f);
    out += fmt::format("{}: {} -> [{}]\n", f.name, o ? "reordered" : "identity", fmt::join(full, " "));
  }
  return out;
}

KZ_GOLDEN_SUITE(Layout, KZ_TEST_DATA_DIR "/layout", ".ir", run_case);

TEST(Layout, EmptyAndSingleBlock) {
  IrFunction f;
  EXPECT_FALSE(order_blocks(f));
  EXPECT_TRUE(order_blocks_or_identity(f).empty());
  f.blocks.emplace_back();
  EXPECT_FALSE(order_blocks(f));
  EXPECT_EQ(order_blocks_or_identity(f), std::vector<std::size_t>{0});
}

TEST(Layout, ReachesAvoiding) {
  std::vector<std::vector<std::size_t>> s{{1}, {2}, {0}, {}};
  EXPECT_TRUE(reaches_avoiding(4, s, 0, 2, std::nullopt));
  // The one path from 0 to 2 runs through 1, so barring 1 cuts it, while a start equal to the
  // target counts as reached even when barred.
  EXPECT_FALSE(reaches_avoiding(4, s, 0, 2, 1));
  EXPECT_TRUE(reaches_avoiding(4, s, 3, 3, 3));  // start is the target
  EXPECT_FALSE(reaches_avoiding(4, s, 3, 0, std::nullopt));
}

}  // namespace
}  // namespace cc_core::layout
