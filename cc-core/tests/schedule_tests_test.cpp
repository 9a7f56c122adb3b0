// The scheduler's independence test over pairs of final machine instructions,
// and the operand displacement by a signed byte.
#include <gtest/gtest.h>

#include "backend/mi_liveness/schedule_tests.hpp"

namespace cc_core {
namespace {

using machine::MiInstr;
using machine::MiSize;
namespace ea = m680x0::ea;
using m680x0::InstrKind;

// Checks two helpers the scheduler relies on: a yes-or-no test of whether a second instruction may
// follow a first one independently, and a function that moves an operand by a small byte offset.
// The instructions come from op, which sizes them Long unless told otherwise, so a test spells out
// just the operands that matter. Each pair is built so that one property decides the answer. The
// offset tests expect an operand back, or nullopt where the move cannot be expressed.
MiInstr op(InstrKind k, std::optional<m680x0::Operand> s, std::optional<m680x0::Operand> d,
           std::optional<MiSize> size = MiSize::Long) {
  return machine::mi_op(k, size, std::move(s), std::move(d));
}

TEST(SimpleIndependentFollower, UnrelatedRegistersPass) {
  EXPECT_TRUE(mi::simple_independent_follower(op(InstrKind::Moveq, ea::Immediate{0}, ea::DataReg{0}),
                                              op(InstrKind::Add, ea::DataReg{1}, ea::DataReg{2})));
}

TEST(SimpleIndependentFollower, ReadOfAWrittenRegisterFails) {
  EXPECT_FALSE(mi::simple_independent_follower(op(InstrKind::Move, ea::DataReg{1}, ea::DataReg{0}),
                                               op(InstrKind::Add, ea::DataReg{0}, ea::DataReg{2})));
}

TEST(SimpleIndependentFollower, OnlyShiftsByOneQualify) {
  // The first instruction touches D0 alone and the followers stay on register 3, so no register is
  // shared; the count of 2 and the address register destination are what decide.
  MiInstr a = op(InstrKind::Moveq, ea::Immediate{0}, ea::DataReg{0});
  EXPECT_FALSE(mi::simple_independent_follower(a, op(InstrKind::Lsl, ea::Immediate{2}, ea::DataReg{3})));
  EXPECT_TRUE(mi::simple_independent_follower(a, op(InstrKind::Lsl, ea::Immediate{1}, ea::DataReg{3})));
  EXPECT_FALSE(mi::simple_independent_follower(a, op(InstrKind::Lsl, ea::Immediate{1}, ea::AddrReg{3})));
}

TEST(SimpleIndependentFollower, MemoryOperandFails) {
  // D0 is written while the follower uses A0 and D1, so the refusal comes from the memory read and
  // not from a register conflict.
  EXPECT_FALSE(mi::simple_independent_follower(op(InstrKind::Moveq, ea::Immediate{0}, ea::DataReg{0}),
                                               op(InstrKind::Move, ea::AddrInd{0}, ea::DataReg{1})));
}

TEST(SimpleIndependentFollower, LeaLeavesTheFlagsAlone) {
  MiInstr lea = op(InstrKind::Lea, ea::Sym{"x", 0}, ea::AddrReg{1}, std::nullopt);
  EXPECT_TRUE(mi::simple_independent_follower(lea, op(InstrKind::Addq, ea::Immediate{1}, ea::DataReg{0})));
  // Here the follower reads A1, which the lea has just written.
  EXPECT_FALSE(mi::simple_independent_follower(lea, op(InstrKind::Move, ea::AddrReg{1}, ea::DataReg{0})));
}

TEST(SimpleIndependentFollower, FlagReadersWaitForAFlagSetter) {
  MiInstr cmp = op(InstrKind::Cmp, ea::DataReg{1}, ea::DataReg{2});
  // Addx shares no register with the cmp, so a register check alone would let this pair through.
  EXPECT_FALSE(mi::simple_independent_follower(cmp, op(InstrKind::Addx, ea::DataReg{3}, ea::DataReg{4})));
  // A move to an address register leaves the condition codes unchanged.
  MiInstr move_to_a = op(InstrKind::Move, ea::DataReg{1}, ea::AddrReg{2});
  EXPECT_TRUE(mi::simple_independent_follower(move_to_a, op(InstrKind::Tst, std::nullopt, ea::DataReg{4})));
}

TEST(SimpleIndependentFollower, ALabelWritesNothing) {
  MiInstr l = machine::mi_label(machine::MachineSymbol::local(3));
  EXPECT_TRUE(mi::simple_independent_follower(l, op(InstrKind::Clr, std::nullopt, ea::DataReg{0})));
}

TEST(OffsetOperand, ZeroIsACopyAndIndirectGainsADisplacement) {
  EXPECT_EQ(mi_peephole::offset_operand(ea::DataReg{3}, 0), m680x0::Operand{ea::DataReg{3}});
  EXPECT_EQ(mi_peephole::offset_operand(ea::AddrInd{2}, 3), (m680x0::Operand{ea::AddrDisp{2, 3}}));
  // A register has no address to move, so any offset but zero has no answer.
  EXPECT_EQ(mi_peephole::offset_operand(ea::DataReg{3}, 1), std::nullopt);
}

TEST(OffsetOperand, DisplacementsStopAtTheirRange) {
  // The displacement is a signed 16-bit value: 32767 + 1 and -32768 - 1 both fall outside it.
  EXPECT_EQ(mi_peephole::offset_operand(ea::AddrDisp{5, 32767}, 1), std::nullopt);
  EXPECT_EQ(mi_peephole::offset_operand(ea::AddrDisp{5, -32768}, -1), std::nullopt);
  EXPECT_EQ(mi_peephole::offset_operand(ea::AddrDisp{5, -4}, 3), (m680x0::Operand{ea::AddrDisp{5, -1}}));
  ea::AddrIdx x{0, m680x0::IndexReg{}, INT32_MAX, std::nullopt, false};
  EXPECT_EQ(mi_peephole::offset_operand(x, 1), std::nullopt);
  x.disp = 8;
  ea::AddrIdx y = x;
  y.disp = 10;
  EXPECT_EQ(mi_peephole::offset_operand(x, 2), m680x0::Operand{y});
  // With an outer displacement, disp helps locate a pointer in memory, so adding to it would fetch
  // another pointer instead of moving the final address.
  x.outer = 4;
  EXPECT_EQ(mi_peephole::offset_operand(x, 2), std::nullopt);
}

TEST(OffsetOperand, AbsoluteAddressesDoNotWrap) {
  // 0xffffffff + 1 would wrap round to address 0, and 0 - 1 to the top of memory.
  EXPECT_EQ(mi_peephole::offset_operand(ea::AbsLong{0xffffffffu}, 1), std::nullopt);
  EXPECT_EQ(mi_peephole::offset_operand(ea::AbsShort{0}, -1), std::nullopt);
  EXPECT_EQ(mi_peephole::offset_operand(ea::AbsLong{0x1000}, -2), m680x0::Operand{ea::AbsLong{0xffe}});
  EXPECT_EQ(mi_peephole::offset_operand(ea::Sym{"t", 4}, -1), (m680x0::Operand{ea::Sym{"t", 3}}));
  EXPECT_EQ(mi_peephole::offset_operand(ea::Sym{"t", INT32_MIN}, -1), std::nullopt);
}

}  // namespace
}  // namespace cc_core
