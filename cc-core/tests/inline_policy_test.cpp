// The cost-model policy and the inline pass's cost mode: modules planned and
// run through the policy, printed as the plan's outcomes and decisions and
// the functions left (data files); the call-target check, the straight-line
// shape, the block-correspondence and flow-simulation proofs, the candidate
// order, the steering parameters and the cost mode's forced step (C++).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "cc-core/ir/reader.hpp"
#include "fs/mem_fs.hpp"
#include "opt/inline/inline.hpp"
#include "opt/inline_policy/checks.hpp"
#include "opt/inline_policy/flow.hpp"
#include "opt/inline_policy/policy.hpp"
#include "test_support/golden.hpp"

namespace cc_core {
namespace {

using inline_cost::CostRecord;
using namespace inline_policy;

std::string summary_text(const DecisionSummary& d) {
  std::string out = fmt::format("{} <- {} at bb{}:{} kind {} verdict {} flagged {}", d.changed,
                                d.callee, d.block, d.inst_index, d.kind, d.verdict, d.flagged);
  for (const auto& s : d.sites) out += fmt::format(" site bb{}:{} {}", s.block, s.inst_index, s.callee);
  return out + (d.slack > 0 ? " smaller" : d.text_growth > 0 ? " larger" : " same size") +
         (d.benefit > 0 ? " faster\n" : "\n");
}

// An IR module: the first plan (outside policy mode), then the policy's
// decisions and the functions left.
std::string run_policy_case(const test_support::GoldenCase& c) {
  auto parsed = ir::parse_module(c.input);
  if (!parsed.ok()) return "parse error: " + parsed.error() + "\n";
  const CcContext ctx = context::new_cc_context(fs::shared_posix_mem_fs());
  CompileOptions o;
  o.opt_flags.level = 2;
  const PolicyLimits limits;
  InliningPlan plan = plan_inlining(*parsed, o, ctx, limits, false, nullptr, nullptr, nullptr);
  std::string out = fmt::format("plan candidates {} status {}\n", plan.candidates, plan.status);
  for (const auto& p : plan.outcomes)
    out += fmt::format("refused {} <- {} at bb{}:{} route {} code {} detail {}\n", p.caller,
                       p.callee, p.block, p.inst_index, p.route, p.code, p.detail);
  for (const auto& d : plan.decisions) out += "decision " + summary_text(d.summary);
  IrModule m = std::move(*parsed);
  for (const auto& d : run_policy(m, o, ctx, limits, nullptr)) out += "applied " + summary_text(d);
  out += "functions";
  for (const auto& f : m.functions) out += " " + f.name;
  return out + "\n";
}

KZ_GOLDEN_SUITE(InlinePolicyPlan, KZ_TEST_DATA_DIR "/inline_policy", ".ir", run_policy_case);

// A callee that survives, called in a loop: inlining it grows the text and
// saves the call's cycles on every trip. The speed rule takes it; with the
// caller optimised for size nothing pays for the growth.
TEST(InlinePolicyVerdict, SizeOptimisedCallerTakesNoGrowth) {
  auto parsed = ir::parse_module(
      "fn @scale(i32 %1) -> i32 {\nbb0:\n  %2 = mul.i32 %1, 3\n  %3 = add.i32 %2, 5\n"
      "  %4 = xor.i32 %3, %1\n  ret %4\n}\n"
      "fn @sum(i32 %1) -> i32 {\nbb0:\n  jmp bb1\nbb1:\n  %2 = phi.i32 [0, bb0], [%5, bb1]\n"
      "  %3 = phi.i32 [0, bb0], [%6, bb1]\n  %4 = call.fc.i32 @scale(%2)\n  %5 = add.i32 %2, 1\n"
      "  %6 = add.i32 %3, %4\n  %7 = clt.i32 %5, %1\n  br %7, bb1, bb2\nbb2:\n  ret %6\n}\n");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const CcContext ctx = context::new_cc_context(fs::shared_posix_mem_fs());
  const PolicyLimits limits;
  for (const std::uint8_t size : {0, 1}) {
    CompileOptions o;
    o.opt_flags.level = 2;
    o.opt_flags.opt_size = size;
    const InliningPlan plan = plan_inlining(*parsed, o, ctx, limits, false, nullptr, nullptr, nullptr);
    if (size == 0) {
      ASSERT_EQ(plan.decisions.size(), 1u);
      EXPECT_GT(plan.decisions[0].summary.text_growth, 0u);
      EXPECT_GT(plan.decisions[0].summary.benefit, 0u);
    } else {
      EXPECT_TRUE(plan.decisions.empty());
      ASSERT_FALSE(plan.outcomes.empty());
      EXPECT_EQ(plan.outcomes[0].code, 7);
    }
  }
}

CostRecord calls_record(std::vector<std::pair<std::string, std::vector<std::string>>> rows) {
  CostRecord r;
  for (auto& [sym, targets] : rows) {
    auto& list = r.call_targets[sym];
    for (auto& t : targets) {
      if (t == "?") list.push_back(std::nullopt);
      else list.push_back(t);
    }
  }
  return r;
}

// The result may make the calls of the caller and of the replaced callee,
// less the replaced call itself, and no more.
TEST(InlinePolicyChecks, CallTargets) {
  const CostRecord before = calls_record({{"_c", {"_e", "_f"}}, {"_e", {"_f"}}, {"_g", {}}});
  struct Case {
    std::vector<std::string> after;
    std::vector<std::string> replaced;
    std::uint8_t code;
  } cases[] = {
      {{"_f", "_f"}, {"_e"}, 255},       // caller's f and callee's f
      {{"_f", "_f", "_f"}, {"_e"}, 12},  // one f too many
      {{}, {"_e"}, 255},                 // fewer calls are allowed
      {{"_e"}, {"_e"}, 12},              // the replaced call is gone
      {{"?"}, {"_e"}, 12},               // an indirect call
      {{}, {"_g"}, 12},                  // g is never called
      {{}, {"_h"}, 5},                   // h was not measured
  };
  for (const auto& k : cases) {
    const CostRecord after = calls_record({{"_c", k.after}});
    EXPECT_EQ(check_call_targets(before, after, "_c", k.replaced).code, k.code)
        << fmt::format("{} / {}", fmt::join(k.after, ","), fmt::join(k.replaced, ","));
  }
  EXPECT_EQ(check_call_targets(before, CostRecord{}, "_c", {"_e"}).code, 5);
  EXPECT_EQ(check_call_targets(CostRecord{}, before, "_c", {"_e"}).code, 5);
}

IrFunction parse_function(const std::string& text) {
  auto m = ir::parse_module(text);
  EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.error());
  return m.ok() && !m->functions.empty() ? m->functions[0] : IrFunction{};
}

TEST(InlinePolicyChecks, StraightLine) {
  struct Case {
    const char* text;
    bool straight;
  } cases[] = {
      {"fn @f() -> void {\nbb0:\n  ret void\n}\n", true},
      {"fn @f(i32 %1) -> void {\nbb0:\n  br %1, bb0, bb0\n}\n", false},
      {"fn @f() -> void {\nbb0:\n  unreachable\n}\n", false},
      {"fn @f() -> void {\nbb0:\n  jmp bb1\nbb1:\n  ret void\n}\n", true},
      {"fn @f() -> void {\nbb0:\n  ret void\nbb1:\n  ret void\n}\n", false},        // bb1 never reached
      {"fn @f() -> void {\nbb0:\n  jmp bb1\nbb1:\n  jmp bb0\n}\n", false},  // back to bb0
  };
  for (const auto& k : cases) EXPECT_EQ(is_straight_line(parse_function(k.text)), k.straight) << k.text;
  EXPECT_FALSE(is_straight_line(IrFunction{}));
}

codegen::AllocatedBlockWork work(std::uint64_t cycles, std::vector<std::string> calls = {}) {
  codegen::AllocatedBlockWork w;
  w.serial_cycles = codegen::CostValue::known(cycles);
  for (auto& c : calls) w.calls.push_back({c});
  return w;
}

// Old blocks find their new blocks by the values their phis define; a new
// block serves one old block and may cost no more.
TEST(InlinePolicyChecks, BlockCorrespondence) {
  const IrFunction old_fn = parse_function(
      "fn @f(i32 %1) -> i32 {\nbb0:\n  br %1, bb1, bb2\nbb1:\n  jmp bb2\n"
      "bb2:\n  %2 = phi.i32 [1, bb0], [2, bb1]\n  ret %2\n}\n");
  const IrFunction new_fn = parse_function(
      "fn @f(i32 %1) -> i32 {\nbb0:\n  br %1, bb1, bb2\nbb1:\n  jmp bb2\n"
      "bb2:\n  %2 = phi.i32 [1, bb0], [2, bb1]\n  ret %2\n}\n");
  const IrFunction twin = parse_function(
      "fn @f(i32 %1) -> i32 {\nbb0:\n  br %1, bb1, bb2\nbb1:\n  %2 = phi.i32 [1, bb0]\n  jmp bb2\n"
      "bb2:\n  %3 = phi.i32 [1, bb0], [2, bb1]\n  %2 = phi.i32 [1, bb0], [2, bb1]\n  ret %2\n}\n");
  struct Case {
    const IrFunction* new_fn;
    codegen::BlockWorks old_works, new_works;
    std::uint8_t code;
  } cases[] = {
      {&new_fn, {}, {}, 255},                                       // nothing to match
      {&new_fn, {{2, work(10, {"_g"})}}, {{2, work(10, {"_g"})}}, 255},
      {&new_fn, {{2, work(10)}}, {{2, work(11)}}, 9},               // one cycle more
      {&new_fn, {{2, work(10, {"_g"})}}, {{2, work(8)}}, 12},       // one call fewer
      {&new_fn, {{0, work(10)}}, {{0, work(10)}}, 7},               // no phi to match by
      {&twin, {{2, work(10)}}, {{1, work(5)}, {2, work(5)}}, 7},    // ambiguous
  };
  for (const auto& k : cases) {
    ClaimedBlocks claimed;
    EXPECT_EQ(match_block_works(old_fn.blocks, nullptr, k.new_fn->blocks, k.old_works, k.new_works,
                                claimed)
                  .code,
              k.code);
  }
  // One new block never serves two old blocks.
  ClaimedBlocks claimed{2};
  EXPECT_EQ(match_block_works(old_fn.blocks, nullptr, new_fn.blocks, {{2, work(1)}},
                              {{2, work(1)}}, claimed)
                .code,
            7);
}

codegen::AllocatedFlowWork flow_of(std::vector<std::pair<IrTerminator, std::uint64_t>> blocks) {
  codegen::AllocatedFlowWork f;
  f.entry = work(4);
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    f.blocks[static_cast<BlockId>(k)] = work(blocks[k].second);
    f.control.push_back({static_cast<BlockId>(k), blocks[k].first});
  }
  return f;
}

// The new flow walks in step with the old one; chains of jumps merge.
TEST(InlinePolicyChecks, FlowSimulation) {
  const IrTerminator br = term::Br{IrOperand::v(1), 1, 2};
  const IrTerminator ret = term::Ret{IrOperand::c(0)};
  const auto old_flow = flow_of({{br, 10}, {term::Jmp{2}, 5}, {ret, 3}});
  struct Case {
    codegen::AllocatedFlowWork new_flow;
    std::uint64_t budget;
    bool holds;
  } cases[] = {
      {old_flow, 64, true},
      // bb1 and bb2 joined into one block with the summed count.
      {flow_of({{term::Br{IrOperand::v(1), 1, 2}, 10}, {ret, 8}, {ret, 3}}), 64, true},
      {flow_of({{br, 11}, {term::Jmp{2}, 5}, {ret, 3}}), 64, false},  // one cycle more
      {flow_of({{br, 9}, {term::Jmp{2}, 5}, {ret, 3}}), 64, true},    // one fewer
      {flow_of({{term::Br{IrOperand::v(2), 1, 2}, 10}, {term::Jmp{2}, 5}, {ret, 3}}), 64, false},
      {flow_of({{br, 10}, {term::Jmp{2}, 5}, {term::Ret{IrOperand::c(1)}, 3}}), 64, false},
      {old_flow, 2, false},  // the budget runs out
  };
  for (const auto& k : cases) EXPECT_EQ(simulates_flow(old_flow, k.new_flow, k.budget), k.holds);
  // A chain of jumps back on itself ends with the budget.
  const auto loop = flow_of({{term::Jmp{1}, 1}, {term::Jmp{0}, 1}});
  EXPECT_FALSE(simulates_flow(loop, loop, 100));
}

TEST(InlinePolicyOrder, CandidateKeys) {
  CandidateKey a, b;
  a.position = 0;
  b.position = 1;
  b.callee_text_bytes = 10;
  EXPECT_TRUE(compare_candidate_keys(b, a));  // an absent size sorts last
  a.callee_text_bytes = 9;
  EXPECT_TRUE(compare_candidate_keys(a, b));
  a.callee_noinline = 1;  // noinline last, whatever else
  a.provable_leaf = 1;
  EXPECT_TRUE(compare_candidate_keys(b, a));
  a.callee_noinline = 0;
  a.seen = 1;  // seen sites after unseen ones
  EXPECT_TRUE(compare_candidate_keys(b, a));
  a.seen = 0;
  EXPECT_TRUE(compare_candidate_keys(a, b));  // a provable leaf first
}

// A parameter that feeds a store whose location a branch reads through a
// load steers; one passed to a call whose result is unused does not.
TEST(InlinePolicyOrder, SteeringParameters) {
  const IrFunction g = parse_function(
      "fn @g(i32 %1, i32 %2) -> void {\nbb0:\n  %3 = alloca i8[4] align 2\n  store.i32 %1, %3\n"
      "  %4 = load.i32 %3\n  call.fc.void @h(%2)\n  br %4, bb1, bb1\nbb1:\n  ret void\n}\n");
  EXPECT_EQ(steering_parameters(g), (std::vector<std::uint8_t>{1, 0}));
}

// The constant walk follows the branch its constant decides: a call only
// on the other side does not count; an unknown argument or a loop fails;
// the walk's size check passes at exactly its limit.
TEST(InlinePolicyOrder, ConstantSimulation) {
  const IrFunction c = parse_function(
      "fn @c(i32 %1) -> i32 {\nbb0:\n  br %1, bb1, bb2\nbb1:\n  %2 = call.fc.i32 @x(%1)\n"
      "  ret %2\nbb2:\n  ret 0\n}\n");
  const IrFunction loop = parse_function(
      "fn @l(i32 %1) -> i32 {\nbb0:\n  jmp bb1\nbb1:\n  br %1, bb1, bb2\nbb2:\n  ret 0\n}\n");
  const IrFunction folded = parse_function(
      "fn @f(i32 %1) -> i32 {\nbb0:\n  %2 = sub.i32 %1, 3\n  %3 = trunc.i32.i16 %2\n"
      "  br %3, bb1, bb2\nbb1:\n  %4 = call.fc.i32 @x(%1)\n  jmp bb2\n"
      "bb2:\n  %5 = phi.i32 [0, bb0], [%4, bb1]\n  ret %5\n}\n");
  struct Case {
    const IrFunction* f;
    std::vector<IrOperand> args;
    std::uint64_t limit;
    bool answer;
  } cases[] = {
      {&c, {IrOperand::c(0)}, 4096, true},
      {&c, {IrOperand::c(1)}, 4096, false},
      {&c, {IrOperand::v(9)}, 4096, false},
      {&c, {IrOperand::c(0)}, 7, true},  // 1 parameter + 3 + 2 + 1 for the blocks
      {&c, {IrOperand::c(0)}, 6, false},
      {&loop, {IrOperand::c(0)}, 4096, false},
      {&folded, {IrOperand::c(3)}, 4096, true},  // 3 - 3 folds through the cast
      {&folded, {IrOperand::c(4)}, 4096, false},
  };
  for (const auto& k : cases)
    EXPECT_EQ(simulate_constant_arguments(*k.f, k.args, k.limit), k.answer)
        << k.f->name << " " << k.limit << " " << k.args[0].constant();
}

// The caller compares the call's result with 0: only a callee that may
// return two different constants steers it.
TEST(InlinePolicyOrder, ResultSteering) {
  const std::string caller_text =
      "fn @k(i32 %1) -> i32 {\nbb0:\n  %2 = call.fc.i32 @c(%1)\n  %3 = ceq.i32 %2, 0\n"
      "  br %3, bb1, bb2\nbb1:\n  ret 1\nbb2:\n  ret 2\n}\n";
  const IrFunction caller = parse_function(caller_text);
  const IrFunction unused = parse_function(
      "fn @k(i32 %1) -> i32 {\nbb0:\n  %2 = call.fc.i32 @c(%1)\n  ret %1\n}\n");
  const auto* call = inst_as<inst::Call>(caller.blocks.at(0).insts.at(0));
  ASSERT_NE(call, nullptr);
  struct Case {
    const char* callee;
    bool answer;
  } cases[] = {
      {"fn @c(i32 %1) -> i32 {\nbb0:\n  call.fc.void @x()\n  br %1, bb1, bb2\nbb1:\n  ret 0\n"
       "bb2:\n  ret 0\n}\n", false},  // one value only
      {"fn @c(i32 %1) -> i32 {\nbb0:\n  call.fc.void @x()\n  br %1, bb1, bb2\nbb1:\n  ret 0\n"
       "bb2:\n  ret 1\n}\n", true},
      {"fn @c(i32 %1) -> i32 {\nbb0:\n  call.fc.void @x()\n  br %1, bb1, bb2\nbb1:\n"
       "  %2 = add.i32 %1, 1\n  ret %2\nbb2:\n  ret 1\n}\n", false},  // a sum
      {"fn @c(i32 %1) -> i32 {\nbb0:\n  call.fc.void @x()\n  br %1, bb1, bb2\nbb1:\n  jmp bb2\n"
       "bb2:\n  %2 = phi.i32 [0, bb0], [-1, bb1]\n  %3 = trunc.i32.i8 %2\n  %4 = sext.i8.i32 %3\n"
       "  ret %4\n}\n", true},
      {"fn @c(i32 %1) -> i32 {\nbb0:\n  %2 = clt.i32 %1, 5\n  ret %2\n}\n", true},  // {0, 1}
      {"fn @c(i32 %1) -> i32 {\nbb0:\n  jmp bb1\nbb1:\n  br %1, bb1, bb2\nbb2:\n  ret 0\n}\n",
       false},  // a loop
  };
  for (const auto& k : cases) {
    const IrFunction callee = parse_function(k.callee);
    EXPECT_EQ(result_steers_branch(caller, callee, *call->data, 4096), k.answer) << k.callee;
  }
  const IrFunction two = parse_function(cases[1].callee);
  EXPECT_FALSE(result_steers_branch(unused, two, *call->data, 4096));  // no branch on it
}

// Level 2 with the cost model on.
CompileOptions cost_mode_options() {
  CompileOptions o;
  o.opt_flags.level = 2;
  o.opt_flags.cost_inlining = 1;
  return o;
}

// The cost mode of the inline pass: the forced callee is inlined by the
// heuristic inliner even with the inlining flag on, the policy inlines the
// small static leaf, and the names set receives the caller it changed.
TEST(InlinePolicyCostMode, ForcedThenPolicy) {
  auto parsed = ir::parse_module(
      "attrs @forced static always_inline\n"
      "fn @forced(i32 %1) -> i32 {\nbb0:\n  %2 = add.i32 %1, 1\n  ret %2\n}\n\n"
      "attrs @leaf static\n"
      "fn @leaf(i32 %1) -> i32 {\nbb0:\n  %2 = add.i32 %1, 2\n  ret %2\n}\n\n"
      "fn @top(i32 %1) -> i32 {\nbb0:\n  %2 = call.fc.i32 @forced(%1)\n"
      "  %3 = call.fc.i32 @leaf(%2)\n  ret %3\n}\n");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  IrModule m = std::move(*parsed);
  const CcContext ctx = context::new_cc_context(fs::shared_posix_mem_fs());
  CompileOptions o = cost_mode_options();
  o.opt_flags.inlining = 1;
  InliningState created;
  EXPECT_TRUE(inline_::run_inline(m, o, ctx, nullptr, &created));
  EXPECT_TRUE(created.contains("top"));
  const IrFunction* top = find_function(m.functions, "top");
  ASSERT_NE(top, nullptr);
  EXPECT_FALSE(holds_kind(*top, IrInstKind::Call));
  // An empty module: nothing to scan and no decision, so no change.
  IrModule empty;
  EXPECT_FALSE(inline_::run_inline(empty, o, ctx, nullptr, nullptr));
}

// A static that nothing reaches any more, and the leaf only it calls, are
// gone before the policy plans: no trial is credited with removing them and
// no decision names the dead caller.
TEST(InlinePolicyCostMode, UnreachableStaticsGoFirst) {
  auto parsed = ir::parse_module(
      "attrs @leaf static\n"
      "fn @leaf(i32 %1) -> i32 {\nbb0:\n  %2 = add.i32 %1, 2\n  ret %2\n}\n\n"
      "attrs @dead static\n"
      "fn @dead(i32 %1) -> i32 {\nbb0:\n  %2 = call.fc.i32 @leaf(%1)\n  ret %2\n}\n\n"
      "fn @top(i32 %1) -> i32 {\nbb0:\n  %2 = add.i32 %1, 3\n  ret %2\n}\n");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  IrModule m = std::move(*parsed);
  const CcContext ctx = context::new_cc_context(fs::shared_posix_mem_fs());
  const CompileOptions o = cost_mode_options();
  InliningState created;
  EXPECT_TRUE(inline_::run_inline(m, o, ctx, nullptr, &created));
  EXPECT_TRUE(created.empty());
  ASSERT_EQ(m.functions.size(), 1u);
  EXPECT_EQ(m.functions[0].name, "top");
}

// The entry with a budget of its own inlines the same way, and answers
// false when nothing changes.
TEST(InlinePolicyCostMode, OwnBudget) {
  auto parsed = ir::parse_module(
      "attrs @leaf static\n"
      "fn @leaf(i32 %1) -> i32 {\nbb0:\n  %2 = add.i32 %1, 2\n  ret %2\n}\n\n"
      "fn @top(i32 %1) -> i32 {\nbb0:\n  %2 = call.fc.i32 @leaf(%1)\n  ret %2\n}\n");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const CcContext ctx = context::new_cc_context(fs::shared_posix_mem_fs());
  const CompileOptions o = cost_mode_options();
  IrModule m = *parsed;
  EXPECT_TRUE(inline_::run_inline_with_own_budget(m, o, ctx));
  ASSERT_EQ(m.functions.size(), 1u);
  EXPECT_FALSE(holds_kind(m.functions[0], IrInstKind::Call));
  EXPECT_FALSE(inline_::run_inline_with_own_budget(m, o, ctx));
}

}  // namespace
}  // namespace cc_core
