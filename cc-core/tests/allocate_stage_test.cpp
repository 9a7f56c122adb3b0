// The back-end driver's allocation stage on machine-IR text: folding, the
// allocator, validation, and the failure tags it reports.
#include <gtest/gtest.h>

#include "backend/codegen/stages.hpp"
#include "backend/vmir/vmir_text.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"

namespace cc_core::codegen {
namespace {

vmir::VmFunction parse(std::string_view text) {
  auto fns = vmir::parse_functions(text);
  EXPECT_TRUE(fns.ok());
  return fns.ok() ? (*fns)[0].fn : vmir::VmFunction{};
}

TEST(AllocateStage, FoldsAllocatesAndValidates) {
  // Folding puts the second load into the add (the operands of the add
  // trade places) before allocation.
  const auto fn = parse(
      "vmfunction @f\n"
      "block 0 term=ret:1\n"
      "  move.l 8(%a5),v1d\n"
      "  move.l 12(%a5),v2d\n"
      "  add.l v1d,v2d\n"
      "  move.l v2d,%d0\n"
      "  rts\n"
      "end\n");
  IrFunction f;
  BackendSwitches sw;
  sw.level = 2;
  auto a = stages::allocate(fn, f, sw, false, false);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(a->rewritten.has_value());
  EXPECT_EQ(vmir::function_text(*a->rewritten, "f"),
            "vmfunction @f\nblock 0 term=ret:1\n  move.l 8(%a5),v1d\n  move.l v1d,v2d\n  add.l 12(%a5),v2d\n"
            "  move.l v2d,%d0\n  rts\nend\n");
  EXPECT_FALSE(vmir_regalloc::validate_allocation(*a->rewritten, vmir::compute_liveness(*a->rewritten),
                                                  a->assignment));
  EXPECT_FALSE(a->region);
  EXPECT_FALSE(take_alloc_failure_detail());
}

TEST(AllocateStage, FailureTags) {
  EXPECT_STREQ(alloc_failure_reason(AllocFailure::FrameTooLarge), "frame-too-large");
  EXPECT_STREQ(alloc_failure_reason(AllocFailure::ValidateFail), "validate-fail");
  EXPECT_STREQ(alloc_failure_reason(AllocFailure::Other), "regalloc-spill");
}

TEST(AllocateStage, ConflictingFixedRegistersFail) {
  // One register demanded in D0 and in D1 by two constraints.
  const auto fn = parse(
      "vmfunction @f\n"
      "block 0 term=ret:1\n"
      "  moveq #1,v1d {constraint=dst:fixed:%d0}\n"
      "  move.l v1d,v2d {constraint=src:fixed:%d1}\n"
      "  rts\n"
      "end\n");
  IrFunction f;
  BackendSwitches sw;
  auto a = stages::allocate(fn, f, sw, false, false);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error(), AllocFailure::Other);
}

}  // namespace
}  // namespace cc_core::codegen
