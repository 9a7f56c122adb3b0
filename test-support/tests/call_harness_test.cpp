#include "test_support/call_harness.hpp"

#include <gtest/gtest.h>

namespace test_support {
namespace {

// A routine that adds its arguments, changes d5 and a3 on the way and, for
// an argument of 7, leaves SP four bytes lower: the harness reports the
// sum and exactly those registers.
TEST(CallHarness, ReportsResultsAndChangedRegisters) {
  if (!rig_available()) GTEST_SKIP() << "qemu-m68k or the m68k binutils are not installed";
  CallHarness h;
  h.routine = "adder";
  h.arguments = 2;
  h.libraries.push_back(RigInput::gas(R"(
	.globl	adder
adder:	add.l	%d1,%d0
	addq.l	#1,%d5
	addq.l	#1,%a3
	cmp.l	#7,%d1
	bne	0f
	move.l	(%sp),-(%sp)
0:	rts
)"));
  const HarnessRun r = run_call_harness(h, {1, 2, 0xfffffff0u, 0x20, 0, 7});
  ASSERT_EQ(r.run.outcome, RigRun::Outcome::Exited) << r.run.log;
  ASSERT_EQ(r.results.size(), 3u);
  EXPECT_EQ(r.results[0].d[0], 3u);
  EXPECT_EQ(r.results[0].d[1], 2u);
  EXPECT_EQ(r.results[1].d[0], 0x10u);
  const std::uint16_t d0_d5_a3 = static_cast<std::uint16_t>(kRegD0 | d_regs(5, 5) | a_regs(3, 3));
  EXPECT_EQ(r.results[0].changed, d0_d5_a3);
  EXPECT_EQ(register_names(r.results[2].changed), "d0 d5 a3 sp");
}

}  // namespace
}  // namespace test_support
