// Strength allocation's comparison of two allocations of a module: which
// suspects (more spills, a larger frame, more saved float registers) its
// block works confirm, and which list pairs it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cc-core/ir/reader.hpp"
#include "fs/mem_fs.hpp"
#include "opt/inline_cost/strength.hpp"

namespace cc_core {
namespace {

using codegen::AllocatedBlockWork;
using codegen::CostValue;
using inline_cost::FunctionAllocation;

AllocatedBlockWork block_of(std::uint64_t cycles, bool known = true) {
  AllocatedBlockWork w;
  w.serial_cycles = known ? CostValue::known(cycles) : CostValue::unknown();
  return w;
}

FunctionAllocation alloc_of(const std::string& name, std::uint64_t spilled,
                            std::vector<AllocatedBlockWork> blocks) {
  FunctionAllocation f;
  f.name = name;
  f.allocation.spilled_values = spilled;
  codegen::BlockWorks works;
  for (std::size_t i = 0; i < blocks.size(); ++i) works[static_cast<BlockId>(i)] = blocks[i];
  f.block_works = std::move(works);
  return f;
}

TEST(StrengthAllocation, Confirmation) {
  struct Case {
    const char* what;
    FunctionAllocation before, after;
    bool worse;
  };
  FunctionAllocation saved_int = alloc_of("f", 0, {block_of(10), block_of(20)});
  saved_int.allocation.saved_integer_registers = 1;
  FunctionAllocation bigger_frame = alloc_of("f", 0, {block_of(10), block_of(21)});
  bigger_frame.allocation.frame_bytes = 4;
  FunctionAllocation extra_call = alloc_of("f", 1, {block_of(10), block_of(22)});
  extra_call.block_works->at(1).calls.push_back({std::string("g")});
  FunctionAllocation floor = alloc_of("f", 1, {block_of(10), block_of(22)});
  floor.block_works->at(0).extension_floor = true;
  const FunctionAllocation base = alloc_of("f", 0, {block_of(10), block_of(20)});
  const Case cases[] = {
      {"a spill and a slower block", base, alloc_of("f", 1, {block_of(10), block_of(24)}), true},
      {"a spill, but another block faster", base, alloc_of("f", 1, {block_of(8), block_of(24)}),
       false},
      {"a spill and no block slower", base, alloc_of("f", 1, {block_of(10), block_of(20)}), false},
      {"only a saved integer register more", base, saved_int, false},
      {"a larger frame and a slower block", base, bigger_frame, true},
      {"blocks not matching", base, alloc_of("f", 1, {block_of(10), block_of(24), block_of(1)}),
       false},
      {"an unknown block", base, alloc_of("f", 1, {block_of(10), block_of(0, false)}), false},
      {"a call more", base, extra_call, false},
      {"an extension floor", base, floor, false},
  };
  for (const auto& c : cases) {
    auto r = inline_cost::compare_strength_allocations({c.before}, {c.after});
    ASSERT_TRUE(r.ok()) << c.what;
    EXPECT_EQ(r->size(), c.worse ? 1u : 0u) << c.what;
  }
}

TEST(StrengthAllocation, RefusedLists) {
  const FunctionAllocation f = alloc_of("f", 0, {block_of(1)});
  const FunctionAllocation g = alloc_of("g", 0, {block_of(1)});
  FunctionAllocation all = f;
  all.allocation.spill_all = true;
  EXPECT_FALSE(inline_cost::compare_strength_allocations({f}, {f, g}).ok());
  EXPECT_FALSE(inline_cost::compare_strength_allocations({f, f}, {f, g}).ok());
  EXPECT_FALSE(inline_cost::compare_strength_allocations({f, g}, {g, g}).ok());
  EXPECT_FALSE(inline_cost::compare_strength_allocations({f}, {g}).ok());
  EXPECT_FALSE(inline_cost::compare_strength_allocations({all}, {f}).ok());
  EXPECT_FALSE(inline_cost::compare_strength_allocations({f}, {all}).ok());
  // Order of the answer: the after list's.
  const FunctionAllocation fw = alloc_of("f", 1, {block_of(2)});
  const FunctionAllocation gw = alloc_of("g", 1, {block_of(2)});
  auto r = inline_cost::compare_strength_allocations({f, g}, {gw, fw});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, (std::vector<std::string>{"g", "f"}));
}

}  // namespace
}  // namespace cc_core

namespace cc_core {
namespace {

IrModule strength_module(int f_adds, int g_adds) {
  std::string t;
  for (const char* name : {"f", "g"}) {
    const int n = std::string(name) == "f" ? f_adds : g_adds;
    t += std::string("fn @") + name + "(i32 %1) -> i32 {\nbb0:\n";
    std::string prev = "%1";
    for (int i = 0; i < n; ++i) {
      t += "  %" + std::to_string(i + 2) + " = add.i32 " + prev + ", 3\n";
      prev = "%" + std::to_string(i + 2);
    }
    t += "  ret " + prev + "\n}\n";
  }
  auto m = ir::parse_module(t);
  EXPECT_TRUE(m.ok());
  return m.ok() ? std::move(*m) : IrModule{};
}

// A measurement that cannot be made takes the value part back from every
// policy function and from no other; one that finds nothing worse keeps it.
TEST(StrengthAllocation, SettleFallsBackOnlyForPolicyFunctions) {
  const CcContext ctx = context::new_cc_context(fs::shared_posix_mem_fs());
  const HashSet<std::string> policy{"f"};
  const IrModule input = strength_module(1, 1), reduced = strength_module(2, 2);
  CompileOptions unmeasurable;
  unmeasurable.opt_flags.level = 2;
  unmeasurable.opt_size_names.insert("f");
  IrModule m = reduced;
  inline_cost::settle_strength_allocation(m, input, policy, unmeasurable, ctx);
  EXPECT_EQ(m.functions[0], input.functions[0]);
  EXPECT_EQ(m.functions[1], reduced.functions[1]);
  CompileOptions o;
  o.opt_flags.level = 2;
  m = reduced;
  inline_cost::settle_strength_allocation(m, input, policy, o, ctx);
  EXPECT_EQ(m, reduced);
}

}  // namespace
}  // namespace cc_core
