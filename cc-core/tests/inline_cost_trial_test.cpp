// The inline trial of one call site: the trial module's caller verifies,
// the callee's blocks come right behind the call's block, the given module
// is left alone, and a static callee called only there is pruned. The
// specialisation trial: what it binds, the clone's name, the reuse of an
// identical clone, and its refusals.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "cc-core/ir/print.hpp"
#include "cc-core/ir/reader.hpp"
#include "cc-core/ir/verify.hpp"
#include "opt/inline_cost/inline_trial.hpp"
#include "opt/inline_cost/spec_trial.hpp"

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
  ASSERT_EQ(inline_cost::materialize_trial(m, t.changes).functions.size(), 1u);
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

// A callee of three parameters: a function to call, a pointer, a count.
constexpr const char* kSpecCallee =
    "signature @ext(i32)\n"
    "global @obj size=4 align=2 static\n"
    "fn @apply(ptr %1, ptr %2, i32 %3) -> i32 {\nbb0:\n  %4 = call.fc.i32 %1(%3)\n"
    "  %5 = load.i32 %2\n  %6 = add.i32 %4, %5\n  ret %6\n}\n";

std::string spec_outcome(const std::string& text, std::size_t caller, std::size_t block,
                         std::size_t inst) {
  auto parsed = ir::parse_module(std::string(kSpecCallee) + text);
  if (!parsed.ok()) return "parse error: " + parsed.error();
  const IrModule before = *parsed;
  CompileOptions o;
  o.opt_flags.level = 2;
  auto r = inline_cost::evaluate_site_specialization(*parsed, caller, block, inst, o, 4096, 3);
  if (!(*parsed == before)) return "the module changed";
  if (auto* refused = std::get_if<inline_cost::TrialRefusal>(&r))
    return fmt::format("refused {}", static_cast<int>(*refused));
  const auto& t = std::get<inline_cost::SpecializationTrial>(r);
  if (!ir_verify::verify_ir(t.trial_caller).empty()) return "caller does not verify";
  std::string call;
  for (const auto& b : t.trial_caller.blocks)
    for (const auto& i : b.insts)
      if (const auto* c = inst_as<inst::Call>(i); c && c->data->fn_name)
        call = fmt::format("{}/{}", *c->data->fn_name, c->data->args.size());
  return fmt::format("{} bound {} calls {} functions {} direct {}", t.clone.name,
                     fmt::join(t.bound_arguments, ","), call,
                     inline_cost::materialize_trial(*parsed, t.changes).functions.size(),
                     ir::dump_function(t.clone).find("call.fc.i32 @ext") != std::string::npos);
}

TEST(InlineCostTrial, Specialization) {
  struct Case {
    const char* text;
    std::size_t block, inst;
    const char* outcome;
  } cases[] = {
      // The address of a declared function and a constant are built in; the
      // indirect call of the clone becomes direct.
      {"fn @g(ptr %1) -> i32 {\nbb0:\n  %2 = global_addr @ext\n"
       "  %3 = call.fc.i32 @apply(%2, %1, 5)\n  ret %3\n}\n",
       0, 1, "__kz_spec_apply__g_0_1 bound 0,2 calls __kz_spec_apply__g_0_1/1 functions 3 direct true"},
      // The address of a global object is no function: only the constant.
      {"fn @g(ptr %1) -> i32 {\nbb0:\n  %2 = global_addr @obj\n"
       "  %3 = call.fc.i32 @apply(%1, %2, 5)\n  ret %3\n}\n",
       0, 1, "__kz_spec_apply__g_0_1 bound 2 calls __kz_spec_apply__g_0_1/2 functions 3 direct false"},
      // Nothing constant, no function address.
      {"fn @g(ptr %1, i32 %2) -> i32 {\nbb0:\n  %3 = call.fc.i32 @apply(%1, %1, %2)\n  ret %3\n}\n",
       0, 0, "refused 9"},
      // The name and its first counted form are taken: the second is chosen.
      {"global @__kz_spec_apply__g_2_0 size=4 align=2\nsignature @__kz_spec_apply__g_2_0_0(i32)\n"
       "fn @g(ptr %1) -> i32 {\nbb0:\n  jmp bb1\nbb1:\n  jmp bb2\nbb2:\n"
       "  %3 = call.fc.i32 @apply(%1, %1, 7)\n  ret %3\n}\n",
       2, 0, "__kz_spec_apply__g_2_0_1 bound 2 calls __kz_spec_apply__g_2_0_1/2 functions 3 direct false"},
  };
  for (const auto& k : cases) EXPECT_EQ(spec_outcome(k.text, 1, k.block, k.inst), k.outcome) << k.text;
}

// The second of two equal sites reuses the clone the first one made,
// unless some function holds inline assembly.
TEST(InlineCostTrial, SpecializationReuse) {
  for (const bool with_asm : {false, true}) {
    auto parsed = ir::parse_module(
        std::string(kSpecCallee) +
        "fn @g1(ptr %1, ptr %2) -> i32 {\nbb0:\n  %3 = call.fc.i32 @apply(%1, %2, 5)\n  ret %3\n}\n"
        "fn @g2(ptr %1, ptr %2) -> i32 {\nbb0:\n  %3 = call.fc.i32 @apply(%1, %2, 5)\n  ret %3\n}\n" +
        (with_asm ? "fn @h() -> void {\nbb0:\n  asm volatile \"nop\" : : :\n  ret void\n}\n" : ""));
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    CompileOptions o;
    o.opt_flags.level = 2;
    auto first = inline_cost::evaluate_site_specialization(*parsed, 1, 0, 0, o, 4096, 3);
    ASSERT_TRUE(std::holds_alternative<inline_cost::SpecializationTrial>(first));
    IrModule m1 =
        inline_cost::materialize_trial(*parsed, std::get<inline_cost::SpecializationTrial>(first).changes);
    auto second = inline_cost::evaluate_site_specialization(m1, 2, 0, 0, o, 4096, 3);
    ASSERT_TRUE(std::holds_alternative<inline_cost::SpecializationTrial>(second));
    const auto& t = std::get<inline_cost::SpecializationTrial>(second);
    EXPECT_EQ(t.clone.name, with_asm ? "__kz_spec_apply__g2_0_0" : "__kz_spec_apply__g1_0_0");
    EXPECT_EQ(inline_cost::materialize_trial(m1, t.changes).functions.size(),
              m1.functions.size() + (with_asm ? 1 : 0));
    EXPECT_TRUE(t.callee_survives);
  }
}

// A call naming its arguments' registers keeps each register with its
// argument once the bound ones are built into the clone.
TEST(InlineCostTrial, SpecializationArgumentRegisters) {
  auto parsed = ir::parse_module(std::string(kSpecCallee) +
                                 "fn @g(ptr %1, ptr %2) -> i32 {\nbb0:\n"
                                 "  %3 = call.fc.i32 @apply(%1, %2, 5)\n  ret %3\n}\n");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  auto* call = inst_as<inst::Call>(parsed->functions[1].blocks[0].insts[0]);
  ASSERT_NE(call, nullptr);
  call->data->regcall_regs = {"a0", "a1", "d1"};
  CompileOptions o;
  o.opt_flags.level = 2;
  auto r = inline_cost::evaluate_site_specialization(*parsed, 1, 0, 0, o, 4096, 3);
  ASSERT_TRUE(std::holds_alternative<inline_cost::SpecializationTrial>(r));
  const auto& t = std::get<inline_cost::SpecializationTrial>(r);
  const inst::Call* redirected = nullptr;
  const IrModule tm = inline_cost::materialize_trial(*parsed, t.changes);
  for (const auto& i : tm.functions[1].blocks[0].insts)
    if (const auto* c = inst_as<inst::Call>(i)) redirected = c;
  ASSERT_NE(redirected, nullptr);
  EXPECT_EQ(redirected->data->args.size(), 2u);
  EXPECT_EQ(redirected->data->regcall_regs, (std::vector<std::string>{"a0", "a1"}));
}

}  // namespace
}  // namespace cc_core
