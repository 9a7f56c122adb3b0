// Timing of final machine instructions, their cost records and the pairing
// test, over parsed lines.
#include "backend/codegen/instr_cost.hpp"
#include "backend/machine/mi_parse.hpp"
#include "backend/mi_liveness/schedule_tests.hpp"
#include "backend/mi_timing/mi_timing.hpp"

#include <680x0/disasm.hpp>

#include <gtest/gtest.h>

namespace cc_core {
namespace {

using machine::MiInstr;
using machine::MiSize;
using m680x0::InstrKind;
namespace ea = m680x0::ea;
using codegen::CostValue;

MiInstr line(const char* t) {
  if (std::string_view(t) == "rts") return machine::mi_op(InstrKind::Rts, std::nullopt, std::nullopt, std::nullopt);
  auto mi = machine::parse_instruction(t);
  EXPECT_TRUE(mi.has_value()) << t;
  return mi ? *mi : machine::mi_raw(t);
}

TEST(TimingAdapter, OperandsGoWhereTheDecoderPutsThem) {
  struct Slots {
    const char* text;
    std::optional<m680x0::Operand> first, second;
  };
  const Slots cases[] = {
      {"clr.l d0", ea::DataReg{0}, std::nullopt},
      {"move.l d1,d0", ea::DataReg{1}, ea::DataReg{0}},
      {"seq d2", ea::DataReg{2}, std::nullopt},
      {"swap d3", ea::DataReg{3}, std::nullopt},
      {"tst.w 4(a0)", ea::AddrDisp{0, 4}, std::nullopt},
      {"link a5,#-8", ea::Immediate{static_cast<std::uint32_t>(-8)}, ea::AddrReg{5}},
  };
  for (const Slots& c : cases) {
    const m680x0::DecodedInstr d = mi::to_timing_instruction(line(c.text));
    EXPECT_EQ(d.operands[0], c.first) << c.text;
    EXPECT_EQ(d.operands[1], c.second) << c.text;
    EXPECT_FALSE(d.operands[2] || d.operands[3]) << c.text;
    EXPECT_EQ(d.status, m680x0::kDecoded) << c.text;
    EXPECT_EQ(d.address, 0u) << c.text;
  }
  const auto unsized = mi::to_timing_instruction(line("swap d3"));
  EXPECT_FALSE(unsized.size.has_value());
  EXPECT_EQ(mi::to_timing_instruction(line("move.w d1,d0")).size, m680x0::OpSize::W);
}

TEST(TimingAdapter, CyclesOnThe68000And68030) {
  struct Cycles {
    const char* text;
    std::uint32_t m68000, m68030;
  };
  const Cycles cases[] = {
      {"move.l d1,d0", 4, 2},      {"move.w 4(a0),d1", 12, 7}, {"tst.w 4(a0)", 12, 7},
      {"move.l (a0)+,(a1)+", 20, 8}, {"clr.l d0", 6, 2},       {"lsl.l #2,d0", 12, 4},
      {"jsr _f", 20, 16},          {"jsr (a0)", 16, 12},       {"rts", 16, 4},
      {"and.l #-13,4(a0)", 30, 15},  // written as andi
      {"cmp.l #5,(a0)", 20, 11},     // written as cmpi
  };
  for (const Cycles& c : cases) {
    const MiInstr mi = line(c.text);
    EXPECT_EQ(mi::instruction_cycles(mi, 0), c.m68000) << c.text;
    EXPECT_EQ(mi::instruction_cycles(mi, 2), c.m68030) << c.text;
    // The 68020 is timed with the 68030's tables.
    EXPECT_EQ(mi::instruction_timing(mi, 1), mi::instruction_timing(mi, 2)) << c.text;
    EXPECT_EQ(mi::parts_cycles(mi.kind, mi.size, mi.src, mi.dst, 0),
              mi.target ? 16u : c.m68000) << c.text;  // parts carry no call target
  }
}

TEST(TimingAdapter, LinesThatAreNotInstructions) {
  EXPECT_EQ(mi::instruction_cycles(machine::mi_label(machine::MachineSymbol::local(1)), 0), 0u);
  EXPECT_EQ(mi::instruction_cycles(machine::mi_raw("move.l d0,d1"), 0), 0u);
  EXPECT_EQ(mi::instruction_timing(machine::mi_directive(".even"), 0),
            (m680x0::timing::InstrTiming{4, 0, 0, 4}));
  EXPECT_EQ(mi::instruction_cycles(machine::mi_data(MiSize::Long, {machine::item::Int{1}}), 0), 0u);
  EXPECT_EQ(mi::parts_cycles(InstrKind::Nop, std::nullopt, std::nullopt, std::nullopt, 3), 4u);
  EXPECT_EQ(mi::parts_cycles(InstrKind::Illegal, std::nullopt, std::nullopt, std::nullopt, 0), 0u);
  EXPECT_EQ(mi::sequence_cycles({}, 0), 0u);
  const std::vector<MiInstr> run = {line("move.l d1,d0"), machine::mi_label(machine::MachineSymbol::local(2)),
                                    line("clr.l d0")};
  EXPECT_EQ(mi::sequence_cycles(run, 0), 10u);
}

TEST(TimingAdapter, PairsUnderThe68000Table) {
  EXPECT_EQ(mi::pairs_with(line("lsl.l #1,d0"), line("move.w 2(a0,d1.w),d2")), 4u);
  EXPECT_EQ(mi::pairs_with(line("lsl.l #1,d0"), line("move.l d1,d2")), 0u);
  EXPECT_EQ(mi::pairs_with(line("move.l d1,d2"), line("lsl.l #1,d0")), 0u);
}

TEST(CostValues, Addition) {
  const CostValue k3 = CostValue::known(3), d4 = CostValue::dynamic(4), u = CostValue::unknown();
  EXPECT_EQ(k3 + k3, CostValue::known(6));
  EXPECT_EQ(k3 + d4, CostValue::dynamic(7));
  EXPECT_EQ(d4 + k3, CostValue::dynamic(7));
  EXPECT_EQ(k3 + u, u);
  EXPECT_EQ(u + d4, u);
  EXPECT_EQ(CostValue::known(~std::uint64_t{0}) + CostValue::known(1), u);
}

TEST(InstructionCost, LinesThatAreNotInstructions) {
  const auto label = codegen::instruction_cost(machine::mi_label(machine::MachineSymbol::local(1)), 0);
  EXPECT_EQ(label.size, CostValue::known(0));
  EXPECT_EQ(label.cycles, CostValue::known(0));
  ASSERT_TRUE(label.regs && label.memory);
  EXPECT_EQ(*label.regs, m680x0::timing::OperandAccess{});
  EXPECT_FALSE(label.call);
  std::vector<machine::DataItem> five(5, machine::item::Int{0});
  const auto data = codegen::instruction_cost(machine::mi_data(MiSize::Word, five), 0);
  EXPECT_EQ(data.size, CostValue::known(10));
  EXPECT_EQ(data.cycles, CostValue::known(0));
  for (const MiInstr& text : {machine::mi_raw("move.l d0,d1"), machine::mi_directive(".even")}) {
    const auto c = codegen::instruction_cost(text, 0);
    EXPECT_EQ(c.size, CostValue::unknown());
    EXPECT_EQ(c.cycles, CostValue::unknown());
    EXPECT_FALSE(c.regs || c.memory || c.call);
  }
}

TEST(InstructionCost, TimingClasses) {
  struct Class {
    const char* text;
    CostValue cycles;
  };
  const Class cases[] = {
      {"move.w 4(a0),d1", CostValue::known(12)}, {"tst.w 4(a0)", CostValue::known(12)},
      {"mulu.w d1,d0", CostValue::dynamic(70)},  {"lsl.l #2,d0", CostValue::dynamic(12)},
      {"beq .bb1", CostValue::dynamic(10)},      {"dbra d0,.bb1", CostValue::dynamic(10)},
      {"seq d0", CostValue::dynamic(6)},          {"bra .bb1", CostValue::known(10)},
  };
  for (const Class& c : cases) {
    const auto cost = codegen::instruction_cost(line(c.text), 0);
    EXPECT_EQ(cost.cycles, c.cycles) << c.text;
    EXPECT_EQ(cost.size, CostValue::unknown()) << c.text;
  }
  const auto load = codegen::instruction_cost(line("move.w 4(a0),d1"), 0);
  ASSERT_TRUE(load.regs && load.memory);
  EXPECT_TRUE(load.memory->reads_memory);
  EXPECT_FALSE(load.memory->writes_memory);
  EXPECT_EQ(load.regs->written, m680x0::reg_d(1) | m680x0::kRegCcr);
  EXPECT_EQ(load.regs->read, m680x0::reg_a(0));
}

TEST(InstructionCost, CallsAndTheExtensionMark) {
  MiInstr call = line("jsr _f");
  call.call_clobbers = m680x0::reg_d(0) | m680x0::reg_d(1);
  call.arg_addr_regs = 1;  // A0 carries an argument, A1 does not
  call.arg_data_regs = 0;
  const auto c = codegen::instruction_cost(call, 0);
  ASSERT_TRUE(c.regs && c.call);
  EXPECT_EQ(c.regs->written, m680x0::reg_d(0) | m680x0::reg_d(1));
  EXPECT_TRUE(c.regs->read & m680x0::reg_a(0));
  EXPECT_FALSE(c.regs->read & m680x0::reg_a(1));
  EXPECT_TRUE(c.call->clobbers_known);
  EXPECT_EQ(c.call->clobbers, m680x0::reg_d(0) | m680x0::reg_d(1));
  EXPECT_EQ(c.call->arg_addr_regs, std::optional<std::uint8_t>(1));
  EXPECT_EQ(c.call->arg_data_regs, std::optional<std::uint8_t>(0));
  EXPECT_FALSE(c.extension);
  EXPECT_TRUE(codegen::instruction_cost(call, 3).extension);
  EXPECT_FALSE(codegen::instruction_cost(line("move.l d1,d0"), 3).extension);
  const auto plain = codegen::instruction_cost(line("jsr _g"), 0);
  ASSERT_TRUE(plain.call);
  EXPECT_FALSE(plain.call->clobbers_known);
}

TEST(InstructionCost, DecodedInstructionsReadTheirOperandsInListOrder) {
  const std::uint8_t clr[] = {0x42, 0x80};  // clr.l d0
  const auto d = m680x0::disasm::decode_instruction(clr, 0, m680x0::Cpu{});
  const auto c = codegen::timing_record(d, 0, CostValue::known(2), false);
  ASSERT_TRUE(c.regs);
  EXPECT_EQ(c.regs->written, m680x0::reg_d(0) | m680x0::kRegCcr);
  EXPECT_EQ(c.cycles, CostValue::known(6));
  EXPECT_EQ(c.size, CostValue::known(2));
  m680x0::DecodedInstr bad;
  bad.status = m680x0::kNotDecoded;
  EXPECT_EQ(codegen::timing_record(bad, 0, CostValue::known(2), false).cycles, CostValue::unknown());
}

}  // namespace
}  // namespace cc_core
