// The inline trial of one call site: the trial module's caller verifies,
// the callee's blocks come right behind the call's block, the given module
// is left alone, and a static callee called only there is pruned.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "cc-core/ir/print.hpp"
#include "cc-core/ir/reader.hpp"
#include "cc-core/ir/verify.hpp"
#include "opt/inline_cost/inline_trial.hpp"

namespace cc_core {
namespace {

constexpr const char* kTrialModule =
    "fn @callee(i32 %1, i32 %2) -> i32 {\nbb0:\n  br %1, bb1, bb2\nbb1:\n  %3 = add.i32 %2, 1\n"
    "  ret %3\nbb2:\n  ret %2\n}\n"
    "fn @caller(i32 %1) -> i32 {\nbb0:\n  %2 = call.fc.i32 @callee(0, %1)\n  jmp bb1\nbb1:\n"
    "  ret %2\n}\n";

TEST(InlineCostTrial, InlinesOnACopy) {
  auto parsed = ir::parse_module(kTrialModule);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  IrModule m = std::move(*parsed);
  m.functions[0].external = false;
  const IrModule before = m;
  CompileOptions o;
  o.opt_flags.level = 2;
  auto r = inline_cost::evaluate_site_inline(m, 1, 0, 0, o, 4096, 3, false);
  ASSERT_TRUE(std::holds_alternative<inline_cost::InlineTrial>(r));
  const auto& t = std::get<inline_cost::InlineTrial>(r);
  EXPECT_EQ(m, before);
  EXPECT_TRUE(ir_verify::verify_ir(t.trial_caller).empty());
  for (std::size_t k = 0; k < t.trial_caller.blocks.size(); ++k)
    EXPECT_EQ(t.trial_caller.blocks[k].id, k);
  // The call is gone; the bound first argument folds the callee's branch.
  EXPECT_EQ(ir::dump_function(t.trial_caller).find("call."), std::string::npos);
  EXPECT_EQ(t.callee_specialized.calls, 0u);
  EXPECT_LE(t.callee_specialized.instructions, t.callee_before.instructions);
  EXPECT_FALSE(t.callee_survives);
  ASSERT_EQ(t.trial_module.functions.size(), 1u);
  // Refusals come back as values.
  auto refused = inline_cost::evaluate_site_inline(m, 1, 0, 0, o, 4096, 0, false);
  ASSERT_TRUE(std::holds_alternative<inline_cost::TrialRefusal>(refused));
  EXPECT_EQ(std::get<inline_cost::TrialRefusal>(refused), inline_cost::TrialRefusal::TooLarge);
}

// Blocks appended by the inline move behind the call's block; the others
// keep their order and every target follows its block.
TEST(InlineCostTrial, PlaceBlocks) {
  auto parsed = ir::parse_module(
      "fn @f(i32 %1) -> i32 {\nbb0:\n  jmp bb2\nbb1:\n  %2 = phi.i32 [%1, bb2]\n  ret %2\n"
      "bb2:\n  jmp bb1\n}\n");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  IrFunction f = parsed->functions[0];
  inline_cost::place_blocks({0, 2, 1}, f, 0);
  EXPECT_EQ(ir::dump_function(f),
            "fn @f(i32 %1) -> i32 {\nbb0:\n  jmp bb1\nbb1:\n  jmp bb2\nbb2:\n  %2 = phi.i32 [%1, bb1]\n"
            "  ret %2\n}\n");
}

}  // namespace
}  // namespace cc_core
