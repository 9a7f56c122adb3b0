// The machine-IR records: register identity, deep copies and equality, and
// moving an operand's address by a displacement.
#include <gtest/gtest.h>

#include "backend/machine/machine_symbol.hpp"
#include "backend/vmir/vmir.hpp"

namespace cc_core::vmir {
namespace {

namespace ea = m680x0::ea;

TEST(VmirRegs, PhysicalRegistersCompareByBankAndNumber) {
  VReg a6 = VReg::phys(PhysReg::a(6));
  EXPECT_EQ(a6.index, 0x601u);
  VReg a6_noisy{0xAB0601u, kPhysClass};
  EXPECT_EQ(a6, a6_noisy);
  EXPECT_EQ(hash_value(a6), hash_value(a6_noisy));
  VRegSet set{a6};
  EXPECT_TRUE(set.contains(a6_noisy));
  EXPECT_NE(VReg::virt(3, RegClass::Data), VReg::virt(3, RegClass::Addr));
  EXPECT_EQ(PhysReg::a(5).mask(), 0x2000u);
  EXPECT_EQ(PhysReg::fp(1).mask(), 0x20000u);
  EXPECT_EQ(VReg::phys(PhysReg::fp(0)).index, 0x002u);
}

TEST(VmirRecords, CopiesAreDeepAndEqualityCoversEveryField) {
  VmInstr i = make_instr(InstrKind::Jsr, std::nullopt, std::nullopt, std::nullopt);
  i.target = MachineSymbol::global("__addsf3");
  i.soft_float = SoftFloat{SoftFloat::Origin::SoftFloat, SoftFloat::Op::Add, IrType::F32, IrOperand::v(1), IrOperand::c(0)};
  i.clobbers = 0x303;
  i.uses = 0x3;
  i.constraints.push_back({OperandSlot::Dst, RegConstraint::fixed(PhysReg::d(0))});
  VmInstr copy = i;
  EXPECT_EQ(copy, i);
  copy.soft_float->rhs = IrOperand::c(1);
  EXPECT_NE(copy, i);
  copy = i;
  copy.volatile_access = true;
  EXPECT_NE(copy, i);
  copy = i;
  copy.compare = CompareDescriptor{};
  EXPECT_NE(copy, i);
  EXPECT_FALSE(i.is_opaque());
}

TEST(VmirRecords, RawLinesAreOpaqueUnlessTheyBranchToABlock) {
  EXPECT_FALSE(make_raw("bra .bb7", true).is_opaque());
  EXPECT_TRUE(make_raw("bra .bb7", false).is_opaque());
  EXPECT_TRUE(make_label(MachineSymbol::local_raw(".Lsw3")).is_label());
}

TEST(VmirSymbols, Text) {
  EXPECT_EQ(machine::fmt_symbol(MachineSymbol::local(7)), ".bb7");
  EXPECT_EQ(machine::fmt_symbol(MachineSymbol::float_const(2)), "__fp2");
  EXPECT_EQ(machine::fmt_symbol(MachineSymbol::string_lit(0)), "__str0");
  EXPECT_EQ(machine::fmt_symbol(MachineSymbol::fastcall("_f")), "_f");
}

struct OffsetCase {
  VmOperand in;
  std::int16_t amount;
  std::optional<VmOperand> out;
};

TEST(VmirOffset, Forms) {
  VReg a = VReg::virt(1, RegClass::Addr), x = VReg::virt(2, RegClass::Data);
  auto idx = [&](std::int32_t d, std::uint8_t scale) {
    return VmOperand(op::Indexed{a, x, d, scale, 1});
  };
  auto mach = [](m680x0::Operand o) { return VmOperand::machine(std::move(o)); };
  ea::AddrIdx brief{1, {}, 100, std::nullopt, false};
  ea::AddrIdx brief_moved = brief;
  brief_moved.disp = 110;
  const OffsetCase cases[] = {
      {VmOperand::reg(x), 0, VmOperand::reg(x)},
      {VmOperand::reg(x), 4, std::nullopt},
      {VmOperand::ind(a), -1, VmOperand::disp(a, -1)},
      {VmOperand::disp(a, 32767), 1, std::nullopt},
      {VmOperand::disp(a, -32768), -1, std::nullopt},
      {VmOperand::disp(a, 10), 6, VmOperand::disp(a, 16)},
      {VmOperand::post_inc(a), 2, std::nullopt},
      {idx(120, 1), 10, std::nullopt},
      {idx(120, 2), 10, idx(130, 2)},
      {idx(-100, 1), 10, idx(-90, 1)},
      {mach(ea::AddrInd{5}), 4, mach(ea::AddrDisp{5, 4})},
      {mach(ea::AddrDisp{5, -8}), 200, std::nullopt},
      {mach(ea::AddrDisp{5, -8}), 4, mach(ea::AddrDisp{5, -4})},
      {mach(brief), 10, mach(brief_moved)},
      {mach(brief), 28, std::nullopt},
      {mach(ea::Sym{"_g", 2}), 2, mach(ea::Sym{"_g", 4})},
      {mach(ea::AbsLong{0x1000}), -4, mach(ea::AbsLong{0xFFC})},
      {mach(ea::Immediate{1}), 2, std::nullopt},
      {mach(ea::DataReg{0}), 2, std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(operand_with_offset(c.in, c.amount), c.out) << "case " << n;
    ++n;
  }
}

}  // namespace
}  // namespace cc_core::vmir
