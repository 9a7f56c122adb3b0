// The machine-level text forms over machine functions read from files: for
// each instruction its kind, target symbol, register constraints and the
// cost-model work of a runtime call, beside the edge cases of the forms.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "backend/vmir/vmir_debug.hpp"
#include "backend/vmir/vmir_text.hpp"
#include "backend/vmir/vmir_usedefs.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"
#include "test_support/golden.hpp"

namespace cc_core::vmir {
namespace {

std::string run_case(const test_support::GoldenCase& c) {
  auto functions = parse_functions(c.input);
  if (!functions.ok()) return "error: " + functions.error() + "\n";
  std::string out;
  for (const auto& f : functions.value()) {
    out += fmt::format("function {}\n", f.name);
    for (const auto& block : f.fn.blocks)
      for (const auto& i : block.instrs) {
        out += fmt::format("  {}\n    kind: {}, target: {}, constraints: {}, work: {}\n", instr_text(i), i.kind,
                           i.target ? "Some(" + symbol_debug(*i.target) + ")" : "None",
                           constraints_debug(i.constraints),
                           i.soft_float ? "Some(" + cost_work_debug(*i.soft_float) + ")" : "None");
      }
  }
  return out;
}

KZ_GOLDEN_SUITE(VmirDebug, KZ_TEST_DATA_DIR "/vmir_debug", ".vm", run_case);

TEST(VmirDebug, FormsAtTheirEdges) {
  SoftFloat mul;
  mul.origin = SoftFloat::Origin::Mul32;
  mul.lhs = IrOperand::v(3);
  mul.rhs = IrOperand::c(-5);
  const std::pair<std::string, std::string> cases[] = {
      // A negative constant keeps its sign inside the parentheses.
      {cost_work_debug(mul), "Mul32 { lhs: V(ValId(3)), rhs: Const(-5) }"},
      {cost_work_debug(mul, true), "Mul32 {\n    lhs: V(ValId(3)),\n    rhs: Const(-5),\n}"},
      {constraints_debug({}), "[]"},
      {constraint_debug(RegConstraint::pair(PhysReg::d(1), PhysReg::d(0))), "Pair(D(1), D(0))"},
      {std::string(reg_bank_debug(RegClass::Float)), "Float"},
      {std::string(operand_role_debug(OperandSlot::Dst)), "Dst"},
      {symbol_debug(MachineSymbol::local_raw("a\tb")), "LocalRaw(\"a\\tb\")"},
      {fmt::format("{}", InstrKind::FLine), "FLine"},
  };
  for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

// Every machine register of the three banks, in bank order, as the
// binding errors, the constraint forms and the allocator's consistency
// messages name it; a bank byte outside the three is not shown as one.
TEST(VmirDebug, MachineRegisterTexts) {
  std::string printed, allocator;
  for (std::uint8_t bank = 0; bank < 3; ++bank)
    for (std::uint8_t n = 0; n < 8; ++n) {
      const PhysReg p{bank, n};
      printed += (printed.empty() ? "" : " ") + phys_reg_debug(p);
      allocator += (allocator.empty() ? "" : " ") + vmir_regalloc::phys_text(p);
    }
  EXPECT_EQ(printed,
            "D(0) D(1) D(2) D(3) D(4) D(5) D(6) D(7) A(0) A(1) A(2) A(3) A(4) A(5) A(6) A(7) "
            "F(0) F(1) F(2) F(3) F(4) F(5) F(6) F(7)");
  EXPECT_EQ(allocator, printed);
  EXPECT_EQ(phys_reg_debug(PhysReg::a(6)), "A(6)");
  EXPECT_EQ(phys_reg_debug(PhysReg::fp(7)), "F(7)");
  EXPECT_EQ(phys_reg_debug(PhysReg{3, 1}), "PhysReg(3, 1)");
  EXPECT_EQ(vmir_regalloc::phys_text(PhysReg{0xFF, 0}), "PhysReg(255, 0)");
}

}  // namespace
}  // namespace cc_core::vmir
