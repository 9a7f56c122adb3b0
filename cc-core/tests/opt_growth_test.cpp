// The code-growth budget: the size measure, the per-function limits (the
// caller allowance as a floor, excused growth, Loop tested after Caller),
// the module limit, the whole-module test and the raise after inlining.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cc-core/ir/reader.hpp"
#include "opt/growth/growth.hpp"

namespace cc_core {
namespace {

// A function of `straight` instructions before a loop of `in_loop` (at
// least 3: its phi, step and test); no loop when `in_loop` is 0.
std::string function_text(const std::string& name, int straight, int in_loop) {
  std::string t = fmt::format("fn @{}(i32 %1) -> i32 {{\nbb0:\n", name);
  int v = 2;
  for (int i = 0; i < straight; ++i, ++v) t += fmt::format("  %{} = add.i32 %1, {}\n", v, i + 1);
  if (in_loop == 0) return t + "  ret %1\n}\n";
  const int phi = v++, step = v++, test = v++;
  t += fmt::format("  jmp bb1\nbb1:\n  %{} = phi.i32 [0, bb0], [%{}, bb1]\n", phi, step);
  t += fmt::format("  %{} = add.i32 %{}, 1\n", step, phi);
  for (int i = 3; i < in_loop; ++i, ++v) t += fmt::format("  %{} = xor.i32 %{}, {}\n", v, step, i);
  t += fmt::format("  %{} = clt.i32 %{}, %1\n  br %{}, bb1, bb2\nbb2:\n  ret %{}\n}}\n", test,
                   step, test, step);
  return t;
}

IrModule parse_growth_module(const std::string& text) {
  auto m = ir::parse_module(text);
  EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.error());
  return m.ok() ? std::move(*m) : IrModule{};
}

IrFunction growth_function(const std::string& name, int straight, int in_loop) {
  IrModule m = parse_growth_module(function_text(name, straight, in_loop));
  return m.functions.empty() ? IrFunction{} : std::move(m.functions[0]);
}

TEST(GrowthSize, CountsEveryInstructionButNopAndLoopBlocksApart) {
  EXPECT_EQ(growth::function_size(IrFunction{}), (FunctionSize{0, 0}));
  EXPECT_EQ(growth::function_size(growth_function("f", 4, 0)), (FunctionSize{4, 0}));
  EXPECT_EQ(growth::function_size(growth_function("f", 2, 5)), (FunctionSize{7, 5}));
  IrModule m = parse_growth_module("fn @n() -> void {\nbb0:\n  nop\n  nop\n  ret void\n}\n");
  EXPECT_EQ(growth::function_size(m.functions[0]), (FunctionSize{0, 0}));
}

TEST(GrowthBudget, MadeFromTheModuleSizes) {
  IrModule m = parse_growth_module(function_text("b", 4, 0) + function_text("a", 1, 3));
  GrowthBudgetState b = growth::new_growth_budget(m, 100, 20, 7);
  EXPECT_EQ(b.module_limit, 108u);
  EXPECT_EQ(b.caller_allowance, 20u);
  EXPECT_EQ(b.loop_allowance, 7u);
  ASSERT_EQ(b.baselines.size(), 2u);
  EXPECT_EQ(b.baselines.begin()->first, "a");
  EXPECT_EQ(b.baselines.at("a"), (FunctionSize{4, 3}));
  EXPECT_EQ(b.baselines.at("b"), (FunctionSize{4, 0}));
  EXPECT_TRUE(b.excused.empty());
}

// One function against its limits: caller allowance 10, loop allowance 2,
// module limit 100 unless the case says otherwise.
TEST(GrowthBudget, LimitsOfOneFunction) {
  struct Case {
    const char* what;
    std::optional<FunctionSize> baseline;
    FunctionSize excused;
    int straight, in_loop;
    std::uint64_t rest;
    std::optional<GrowthScope> want;
  };
  const Case cases[] = {
      {"small grows to the floor", FunctionSize{3, 0}, {}, 10, 0, 0, std::nullopt},
      {"small past the floor", FunctionSize{3, 0}, {}, 11, 0, 0, GrowthScope::Caller},
      {"large may not grow", FunctionSize{20, 0}, {}, 21, 0, 0, GrowthScope::Caller},
      {"large stays", FunctionSize{20, 0}, {}, 20, 0, 0, std::nullopt},
      {"large within its excuse", FunctionSize{20, 0}, {5, 0}, 25, 0, 0, std::nullopt},
      {"floor plus excuse", FunctionSize{3, 0}, {2, 0}, 12, 0, 0, std::nullopt},
      {"new function at the floor", std::nullopt, {}, 10, 0, 0, std::nullopt},
      {"new function past the floor", std::nullopt, {}, 11, 0, 0, GrowthScope::Caller},
      {"new function's loop allowance", std::nullopt, {}, 0, 3, 0, GrowthScope::Loop},
      {"loop within baseline plus allowance", FunctionSize{5, 4}, {}, 0, 6, 0, std::nullopt},
      {"loop past it", FunctionSize{5, 4}, {}, 0, 7, 0, GrowthScope::Loop},
      {"loop excused", FunctionSize{5, 4}, {0, 1}, 0, 7, 0, std::nullopt},
      {"caller tested before loop", FunctionSize{5, 3}, {}, 6, 6, 0, GrowthScope::Caller},
      {"module exactly full", FunctionSize{20, 0}, {}, 20, 0, 80, std::nullopt},
      {"module one over", FunctionSize{20, 0}, {}, 20, 0, 81, GrowthScope::Module},
  };
  for (const auto& c : cases) {
    GrowthBudgetState b;
    b.module_limit = 100;
    b.caller_allowance = 10;
    b.loop_allowance = 2;
    if (c.baseline) b.baselines["f"] = *c.baseline;
    if (c.excused.size || c.excused.loop_size) b.excused["f"] = c.excused;
    EXPECT_EQ(growth::fits_function_growth(b, growth_function("f", c.straight, c.in_loop), c.rest), c.want)
        << c.what;
  }
}

// A function without loops never answers Loop, even with no loop allowance.
TEST(GrowthBudget, NoLoopsNoLoopAnswer) {
  GrowthBudgetState b;
  b.module_limit = b.caller_allowance = 1000;
  EXPECT_EQ(growth::fits_function_growth(b, growth_function("f", 50, 0), 0), std::nullopt);
  EXPECT_EQ(growth::fits_function_growth(b, growth_function("f", 0, 3), 0), GrowthScope::Loop);
}

TEST(GrowthBudget, WholeModule) {
  IrModule m = parse_growth_module(function_text("a", 2, 0) + function_text("b", 0, 3) +
                     function_text("c", 12, 0));
  GrowthBudgetState b;
  b.caller_allowance = 10;
  b.loop_allowance = 2;
  b.module_limit = 16;
  // The total decides first.
  EXPECT_EQ(growth::module_size_within_budget(b, m), GrowthScope::Module);
  // Then the first function that fails, in module order: b's loop before
  // c's size.
  b.module_limit = 17;
  EXPECT_EQ(growth::module_size_within_budget(b, m), GrowthScope::Loop);
  b.baselines["b"] = {3, 3};
  EXPECT_EQ(growth::module_size_within_budget(b, m), GrowthScope::Caller);
  b.excused["c"] = {2, 0};
  EXPECT_EQ(growth::module_size_within_budget(b, m), std::nullopt);
}

TEST(GrowthBudget, RemeasureExcusesOnlyGrowth) {
  IrModule before = parse_growth_module(function_text("a", 5, 0) + function_text("b", 1, 4));
  IrModule after = parse_growth_module(function_text("a", 2, 0) + function_text("b", 3, 6) +
                         function_text("a.clone", 1, 3));
  GrowthBudgetState b = growth::new_growth_budget(before, 50, 10, 2);
  b.excused["a"] = {4, 1};
  growth::remeasure_module(b, before, after);
  // a shrank: its entry stays; b grew by (4, 2); the new function counts whole.
  EXPECT_EQ(b.excused.at("a"), (FunctionSize{4, 1}));
  EXPECT_EQ(b.excused.at("b"), (FunctionSize{4, 2}));
  EXPECT_EQ(b.excused.at("a.clone"), (FunctionSize{4, 3}));
  EXPECT_EQ(b.module_limit, 50u + 10u + (15u - 10u));
  // A shrinking module leaves the limit alone and adds no growth.
  growth::remeasure_module(b, after, before);
  EXPECT_EQ(b.module_limit, 65u);
  EXPECT_EQ(b.excused.at("b"), (FunctionSize{4, 2}));
}

}  // namespace
}  // namespace cc_core
