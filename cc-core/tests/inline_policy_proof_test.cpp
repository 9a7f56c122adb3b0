// The policy's proof machinery: decision diagrams and block reach
// conditions, the weighted path-sum proof, the inline-assembly preservation
// check of an inlined site, and the call-site proof over measured flows.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "cc-core/ir/reader.hpp"
#include "opt/inline_policy/asm_check.hpp"
#include "opt/inline_policy/bdd.hpp"
#include "opt/inline_policy/call_proof.hpp"

namespace cc_core {
namespace {

using namespace inline_policy;
using inline_cost::CostRecord;

IrFunction proof_function(const std::string& text) {
  auto m = ir::parse_module(text);
  EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.error());
  return m.ok() && !m->functions.empty() ? m->functions[0] : IrFunction{};
}

ReachContext reach_of(const IrFunction& f) {
  auto c = check_dense_block_ids(f);
  EXPECT_TRUE(std::holds_alternative<ReachContext>(c)) << f.name;
  return std::holds_alternative<ReachContext>(c) ? std::get<ReachContext>(c) : ReachContext{};
}

TEST(InlinePolicyBdd, ApplyAndNodes) {
  BddManager m;
  m.budget = 16;
  const BddRef x = *bdd_make_node(m, 5, 0, 1);
  const BddRef y = *bdd_make_node(m, 3, 0, 1);
  EXPECT_EQ(*bdd_make_node(m, 5, 0, 1), x);  // shared, no budget
  EXPECT_EQ(*bdd_make_node(m, 7, x, x), x);  // equal children: no node
  EXPECT_EQ(m.budget, 14u);
  const std::uint64_t left = m.budget;
  m.budget = 0;
  EXPECT_EQ(*bdd_apply(m, true, x, x), x);  // same operand, terminal rules: no budget
  EXPECT_EQ(*bdd_apply(m, false, x, 0), x);
  EXPECT_EQ(*bdd_apply(m, true, x, 1), x);
  EXPECT_FALSE(bdd_apply(m, true, x, y));
  m.budget = left;
  const BddRef both = *bdd_apply(m, true, x, y);
  EXPECT_EQ(m.nodes[both - 2].var, 3u);  // the smaller value on top
  const BddRef not_x = *bdd_make_node(m, 5, 1, 0);
  EXPECT_EQ(*bdd_apply(m, false, x, not_x), 1u);
  EXPECT_EQ(*bdd_apply(m, true, x, not_x), 0u);
}

TEST(InlinePolicyBdd, ReachConditions) {
  const IrFunction diamond = proof_function(
      "fn @d(i32 %1) -> void {\nbb0:\n  br %1, bb1, bb2\nbb1:\n  jmp bb3\nbb2:\n  jmp bb3\n"
      "bb3:\n  ret void\n}\n");
  const IrFunction constant = proof_function(
      "fn @k(i32 %1) -> void {\nbb0:\n  br 0, bb1, bb2\nbb1:\n  ret void\nbb2:\n  ret void\n}\n");
  const IrFunction switched = proof_function(
      "fn @s(i32 %1) -> void {\nbb0:\n  br %1, bb1, bb2\nbb1:\n  switch %1, bb3 [1: bb3]\n"
      "bb2:\n  ret void\nbb3:\n  ret void\n}\n");
  BddManager m;
  m.budget = 64;
  const ReachContext d = reach_of(diamond);
  EXPECT_EQ(*block_reach_condition(d, 3, nullptr, m), 1u);  // v or not v
  const BddRef v = *block_reach_condition(d, 1, nullptr, m);
  EXPECT_EQ(m.nodes.at(v - 2).var, 1u);
  const ReachContext k = reach_of(constant);
  EXPECT_EQ(*block_reach_condition(k, 1, nullptr, m), 0u);
  EXPECT_EQ(*block_reach_condition(k, 2, nullptr, m), 1u);
  // Through a value map the tested value is the caller's.
  const ValueMap map{{1, IrOperand::v(9)}};
  const BddRef w = *block_reach_condition(d, 1, &map, m);
  EXPECT_EQ(m.nodes.at(w - 2).var, 9u);
  const ValueMap to_const{{1, IrOperand::c(1)}};
  EXPECT_EQ(*block_reach_condition(d, 2, &to_const, m), 0u);
  const ValueMap empty;
  EXPECT_FALSE(block_reach_condition(d, 1, &empty, m));
  // A switch off the paths is ignored; one on a path refuses.
  const ReachContext s = reach_of(switched);
  EXPECT_TRUE(block_reach_condition(s, 2, nullptr, m));
  EXPECT_FALSE(block_reach_condition(s, 3, nullptr, m));
  // No budget: the entry itself is reached, its successor is not proved.
  BddManager none;
  EXPECT_EQ(*block_reach_condition(d, 0, nullptr, none), 1u);
  EXPECT_FALSE(block_reach_condition(d, 1, nullptr, none));
  // Cycles and ids out of place are refused.
  EXPECT_TRUE(std::holds_alternative<PolicyRefusal>(check_dense_block_ids(proof_function(
      "fn @l(i32 %1) -> void {\nbb0:\n  jmp bb1\nbb1:\n  br %1, bb1, bb2\nbb2:\n  ret void\n}\n"))));
  IrFunction moved = diamond;
  moved.blocks[3].id = 7;
  EXPECT_TRUE(std::holds_alternative<PolicyRefusal>(check_dense_block_ids(moved)));
}

TEST(InlinePolicyBdd, PathSum) {
  BddManager m;
  m.budget = 8;
  const BddRef v = *bdd_make_node(m, 4, 0, 1);
  const __int128 big = static_cast<__int128>(~static_cast<unsigned __int128>(0) >> 1);
  struct Case {
    std::vector<WeightedTerm> terms;
    std::uint64_t budget;
    PolicyRefusal answer;
  } cases[] = {
      {{}, 10, {255, 1}},
      {{{1, 0}, {0, 5}}, 10, {255, 1}},
      {{{1, 1}}, 10, {255, 0}},
      {{{1, -5}}, 10, {255, 1}},
      {{{v, 3}, {v, -3}}, 10, {255, 1}},
      {{{v, 2}, {1, -1}}, 20, {255, 0}},   // true case: +1
      {{{v, 1}, {1, -1}}, 20, {255, 1}},
      {{{1, big}, {1, 1}}, 10, {8, 0}},
      {{{1, 1}, {1, -1}, {v, 1}}, 3, {7, 0}},  // fewer steps than terms and one
  };
  for (const auto& k : cases) {
    m.budget = k.budget;
    EXPECT_EQ(prove_path_sum(m, k.terms), k.answer) << k.terms.size() << " terms";
  }
}

// Old caller c calls e, whose statement runs when its parameter is set.
constexpr const char* kAsmCallee =
    "fn @e(i32 %1) -> void {\nbb0:\n  br %1, bb1, bb2\nbb1:\n  asm volatile \"nop\" : : :\n"
    "  jmp bb2\nbb2:\n  ret void\n}\n";

TEST(InlinePolicyBdd, AsmPreserved) {
  const IrFunction caller =
      proof_function("fn @c(i32 %1) -> void {\nbb0:\n  call.fc.void @e(%1)\n  ret void\n}\n");
  const IrFunction callee = proof_function(kAsmCallee);
  const IrFunction same = proof_function(
      "fn @c(i32 %1) -> void {\nbb0:\n  br %1, bb1, bb2\nbb1:\n  asm volatile \"nop\" : : :\n"
      "  jmp bb2\nbb2:\n  ret void\n}\n");
  const IrFunction flipped = proof_function(
      "fn @c(i32 %1) -> void {\nbb0:\n  br %1, bb2, bb1\nbb1:\n  asm volatile \"nop\" : : :\n"
      "  jmp bb2\nbb2:\n  ret void\n}\n");
  const IrFunction twice = proof_function(
      "fn @c(i32 %1) -> void {\nbb0:\n  br %1, bb1, bb2\nbb1:\n  asm volatile \"nop\" : : :\n"
      "  jmp bb2\nbb2:\n  asm volatile \"nop\" : : :\n  ret void\n}\n");
  const IrFunction output_callee = proof_function(
      "fn @e(i32 %1) -> void {\nbb0:\n  asm volatile \"moveq #1,%0\" : \"=d\"(%2) : :\n  ret void\n}\n");
  const ValueMap map{{1, IrOperand::v(1)}};
  const ValueMap to_const{{1, IrOperand::v(1)}, {2, IrOperand::c(0)}};
  inline_cost::CostRecord before, after, other_order, other_mask;
  before.inline_asm["_c"] = {};
  before.inline_asm["_e"] = {{"nop", 1, 2}, {"nop2", 0, 0}};
  after.inline_asm["_c"] = {{"nop", 1, 2}, {"nop2", 0, 0}};
  other_order.inline_asm["_c"] = {{"nop2", 0, 0}, {"nop", 1, 2}};
  other_mask.inline_asm["_c"] = {{"nop", 1, 3}, {"nop2", 0, 0}};
  struct Case {
    const IrFunction* callee;
    const IrFunction* inlined;
    const ValueMap* map;
    const inline_cost::CostRecord* after;
    std::uint8_t code;
  } cases[] = {
      {&callee, &same, &map, &after, 255},
      {&callee, &same, &map, &other_order, 255},
      {&callee, &same, &map, &other_mask, 8},
      {&callee, &flipped, &map, &after, 7},  // runs under the other condition
      {&callee, &twice, &map, &after, 7},    // one copy too many
      {&output_callee, &same, &to_const, &after, 7},  // an output made a constant
  };
  for (const auto& k : cases)
    EXPECT_EQ(check_asm_preserved(caller, *k.callee, *k.inlined, *k.map, before, *k.after, false, 0)
                  .code,
              k.code)
        << k.inlined->blocks.size() << " blocks, code " << int(k.code);
}

codegen::AllocatedBlockWork block_cost(std::uint64_t cycles, std::vector<std::string> calls = {}) {
  codegen::AllocatedBlockWork w;
  w.serial_cycles = codegen::CostValue::known(cycles);
  for (auto& c : calls) w.calls.push_back({c});
  return w;
}

// A flow of the given control (block ids in order with their terminators)
// and per-block work; the entry costs 4.
codegen::AllocatedFlowWork flow_of(const IrFunction& f,
                                   std::vector<std::pair<BlockId, codegen::AllocatedBlockWork>> works) {
  codegen::AllocatedFlowWork w;
  w.entry = block_cost(4);
  for (const auto& b : f.blocks) w.control.push_back({b.id, b.term});
  for (auto& [id, work] : works) w.blocks[id] = std::move(work);
  return w;
}

// Caller c calls e in bb0; e branches on its parameter to a dear and a
// cheap side. The inlined caller costs what its blocks are given.
TEST(InlinePolicyBdd, CallSiteProof) {
  const IrFunction caller = proof_function(
      "fn @c(i32 %1) -> void {\nbb0:\n  call.fc.void @e(%1)\n  jmp bb1\nbb1:\n  ret void\n}\n");
  const IrFunction callee = proof_function(
      "fn @e(i32 %1) -> void {\nbb0:\n  br %1, bb1, bb2\nbb1:\n  jmp bb2\nbb2:\n  ret void\n}\n");
  const IrFunction inlined = proof_function(
      "fn @c(i32 %1) -> void {\nbb0:\n  br %1, bb1, bb2\nbb1:\n  jmp bb2\nbb2:\n  ret void\n}\n");
  const ValueMap map{{1, IrOperand::v(1)}};
  const ValueMap folded{{1, IrOperand::c(0)}};
  CostRecord before;
  before.flows["_c"] = flow_of(caller, {{0, block_cost(20, {"_e", "_f"})}, {1, block_cost(2)}});
  before.flows["_e"] = flow_of(callee, {{0, block_cost(6)}, {1, block_cost(30)}, {2, block_cost(3)}});
  auto result = [&](std::uint64_t dear, std::vector<std::string> calls) {
    CostRecord r;
    r.flows["_c"] = flow_of(inlined, {{0, block_cost(10, calls)}, {1, block_cost(dear)}, {2, block_cost(8)}});
    return r;
  };
  CompileOptions o;
  struct Case {
    CostRecord after;
    const ValueMap* map;
    std::uint64_t budget;
    std::uint8_t code;
  } cases[] = {
      {result(47, {"_f"}), &map, 4096, 255},  // the dear side's margin spent exactly
      {result(48, {"_f"}), &map, 4096, 9},    // one cycle more
      {result(30, {"_f", "_f"}), &map, 4096, 12},  // a call the old code did not make
      {result(30, {}), &map, 4096, 12},
      {result(30, {"_f"}), &map, 0, 7},
      {CostRecord{}, &map, 4096, 8},
      // The callee's test folded to 0: the dear side never ran, so the
      // inlined caller may not spend more than the cheap side's cost.
      {result(30, {"_f"}), &folded, 4096, 9},
  };
  for (const auto& k : cases)
    EXPECT_EQ(prove_call_site(caller, callee, inlined, *k.map, before, k.after, o, 0, k.budget).code,
              k.code)
        << int(k.code);
  // The proved case answers detail 1.
  EXPECT_EQ(prove_call_site(caller, callee, inlined, map, before, result(30, {"_f"}), o, 0, 4096),
            (PolicyRefusal{255, 1}));
}

TEST(InlinePolicyBdd, NativeWordShape) {
  const IrFunction plain = proof_function(
      "fn @p(i32 %1) -> i32 {\nbb0:\n  %2 = mul.i32 %1, 3\n  %3 = call.fc.i32 @q(%2)\n  ret %3\n}\n");
  struct Case {
    const char* text;
    bool soft, answer;
  } cases[] = {
      {"fn @f(i32 %1) -> i32 {\nbb0:\n  %2 = add.i32 %1, 1\n  ret %2\n}\n", false, true},
      {"fn @f(i32 %1) -> i32 {\nbb0:\n  %2 = shl.i32 %1, 1\n  ret %2\n}\n", false, false},
      {"fn @f(f32 %1) -> void {\nbb0:\n  %2 = add.f32 %1, %1\n  ret void\n}\n", false, false},
      {"fn @f(f32 %1) -> void {\nbb0:\n  %2 = add.f32 %1, %1\n  ret void\n}\n", true, true},
      {"fn @f(ptr %1) -> void {\nbb0:\n  call.fc.void %1()\n  ret void\n}\n", false, false},
      {"fn @f(i32 %1) -> void {\nbb0:\n  switch %1, bb1 [1: bb1]\nbb1:\n  ret void\n}\n", false, false},
      {"fn @f(i32 %1) -> void {\nbb0:\n  jmp bb1\nbb1:\n  br %1, bb1, bb2\nbb2:\n  ret void\n}\n", false,
       false},
  };
  for (const auto& k : cases)
    EXPECT_EQ(is_native_word_shape(plain, proof_function(k.text), plain, k.soft), k.answer) << k.text;
}

}  // namespace
}  // namespace cc_core
