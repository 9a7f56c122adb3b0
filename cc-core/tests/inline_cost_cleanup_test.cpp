// The post-inline clean-up: what runs with no repeats, at level 0 and at
// level 2.
#include <gtest/gtest.h>

#include <string>

#include "cc-core/ir/print.hpp"
#include "cc-core/ir/reader.hpp"
#include "cc-core/ir/verify.hpp"
#include "opt/inline_cost/cleanup.hpp"

namespace cc_core {
namespace {

constexpr const char* kCleanupInput =
    "fn @f(i32 %1) -> i32 {\nbb0:\n  %2 = alloca i32\n  store.i32 %1, %2\n  %3 = load.i32 %2\n"
    "  %4 = add.i32 2, 3\n  %5 = add.i32 %3, %4\n  %6 = xor.i32 %1, 7\n  ret %5\n}\n";

TEST(InlineCostCleanup, SequenceByFlagsAndRepeats) {
  struct Case {
    const char* what;
    int level;
    std::uint64_t repeats;
    bool promoted, folded, dead_removed;
  };
  const Case cases[] = {
      {"no repeats: promotion only", 2, 0, true, false, false},
      {"level 0: the fold without dead-code elimination", 0, 3, true, true, false},
      {"level 2: everything", 2, 3, true, true, true},
  };
  for (const auto& c : cases) {
    auto m = ir::parse_module(kCleanupInput);
    ASSERT_TRUE(m.ok());
    IrFunction& f = m->functions[0];
    OptFlags o;
    o.level = static_cast<std::uint8_t>(c.level);
    inline_cost::cleanup_after_inline(f, c.repeats, o, {}, *m, 4096, GlobalNameSets{}, false);
    EXPECT_TRUE(ir_verify::verify_ir(f).empty()) << c.what;
    const std::string text = ir::dump_function(f);
    EXPECT_EQ(text.find("load.i32") == std::string::npos, c.promoted) << c.what << "\n" << text;
    EXPECT_EQ(text.find("add.i32 2, 3") == std::string::npos, c.folded) << c.what << "\n" << text;
    EXPECT_EQ(text.find("xor.i32") == std::string::npos, c.dead_removed) << c.what << "\n" << text;
  }
}

}  // namespace
}  // namespace cc_core
