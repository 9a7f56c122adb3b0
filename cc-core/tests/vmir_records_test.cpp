// The machine-IR records: register identity, deep copies and equality, the
// names operands carry, and moving an operand's address by a displacement.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "backend/machine/machine_symbol.hpp"
#include "backend/vmir/vmir.hpp"

namespace cc_core::vmir {
namespace {

namespace ea = m680x0::ea;

// Checks the machine-IR value types directly, without running a selector. The tests build
// registers, instructions, symbols and operands by hand, then compare them, print them or pass
// them to operand_with_offset, and match the outcome with a value written beside the input. The
// tests that loop over case tables print the row number, counted from 0, or the operand itself on
// a failure. One test starts threads that write into separate rows and are joined before the
// results are read.
TEST(VmirRegs, PhysicalRegistersCompareByBankAndNumber) {
  VReg a6 = VReg::phys(PhysReg::a(6));
  // The register number sits above the low byte and the bank inside it: 6 << 8 plus bank 1 gives
  // 0x601, and fp0 gives 0x002.
  EXPECT_EQ(a6.index, 0x601u);
  // Same low sixteen bits with extra bits above them. Equality and hash must both ignore the extra
  // bits, or the set lookup below would miss.
  VReg a6_noisy{0xAB0601u, kPhysClass};
  EXPECT_EQ(a6, a6_noisy);
  EXPECT_EQ(hash_value(a6), hash_value(a6_noisy));
  VRegSet set{a6};
  EXPECT_TRUE(set.contains(a6_noisy));
  EXPECT_NE(VReg::virt(3, RegClass::Data), VReg::virt(3, RegClass::Addr));
  // Address registers start at mask bit 8 and float registers at bit 16, so a5 is bit 13 and fp1
  // is bit 17.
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
  // If the copy shared its soft_float with i, this write would change both and they would still
  // compare equal.
  copy.soft_float->rhs = IrOperand::c(1);
  EXPECT_NE(copy, i);
  // Resetting the copy leaves one difference for the next check, so an earlier change cannot hide
  // a field that equality skips.
  copy = i;
  copy.volatile_access = true;
  EXPECT_NE(copy, i);
  copy = i;
  // A default descriptor differs from none at all: presence alone counts.
  copy.compare = CompareDescriptor{};
  EXPECT_NE(copy, i);
  EXPECT_FALSE(i.is_opaque());
}

TEST(VmirRecords, RawLinesAreOpaqueUnlessTheyBranchToABlock) {
  // The text is the same in both calls; the second argument decides, not the spelling.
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

// Operands name their symbols through kept spellings: equal spellings give
// equal operands however the text was made, and the machine operand reads
// back exactly as it was given.
TEST(VmirNames, SymbolsCompareBySpellingAndReadBack) {
  auto mach = [](m680x0::Operand o) { return VmOperand::machine(std::move(o)); };
  // Joined at run time, so its characters do not share storage with the literal "_g" and equality
  // cannot rest on the caller's pointer.
  const std::string g = std::string("_") + "g";
  const VReg d = VReg::virt(3, RegClass::Data);
  struct Case {
    VmOperand a, b;
    bool equal;
  };
  // Each unequal row changes one thing: the name, the offset, the operand form, the base register,
  // or whether a name is there.
  const Case cases[] = {
      {mach(ea::Sym{"_g", 4}), mach(ea::Sym{g, 4}), true},
      {mach(ea::Sym{"_g", 4}), mach(ea::Sym{"_h", 4}), false},
      {mach(ea::Sym{"_g", 4}), mach(ea::Sym{"_g", 2}), false},
      {mach(ea::Sym{"_g", 4}), mach(ea::SymPc{"_g", 4}), false},
      {mach(ea::SymBase{"_g", 4, 6}), mach(ea::SymBase{g, 4, 6}), true},
      {mach(ea::SymBase{"_g", 4, 6}), mach(ea::SymBase{"_g", 4, 5}), false},
      {VmOperand(op::PcIndexed{std::string(".Ljt4"), d, 0, 1}), VmOperand(op::PcIndexed{".Ljt4", d, 0, 1}), true},
      {VmOperand(op::PcIndexed{std::string(".Ljt4"), d, 0, 1}), VmOperand(op::PcIndexed{std::nullopt, d, 0, 1}), false},
      {VmOperand(op::PcIndexed{std::nullopt, d, 0, 1}), VmOperand(op::PcIndexed{std::nullopt, d, 0, 1}), true},
  };
  int n = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << "case " << n;
    ++n;
  }
  const m680x0::Operand given[] = {ea::Sym{"_counter", -8}, ea::SymPc{"__str3", 0}, ea::SymBase{"_small", 12, 6},
                                   ea::AddrIdx{2, {}, 6, 40, true}, ea::Immediate{0xFFFFFFFFu}};
  for (const m680x0::Operand& o : given) {
    const VmOperand v = VmOperand::machine(o);
    EXPECT_EQ(v.as<op::Machine>()->operand(), o) << m680x0::operand_debug(o);
    // The kept form must number its alternatives in the same order as m680x0::Operand.
    EXPECT_EQ(v.as<op::Machine>()->op.index(), o.index()) << m680x0::operand_debug(o);
  }
}

// Units compile on several threads at once: each spelling is kept once,
// whichever thread asks first.
TEST(VmirNames, ThreadsShareEachSpelling) {
  constexpr int kThreads = 4, kNames = 300;
  // Sized before the threads start. Each thread writes only its own row, so the table needs no
  // lock.
  std::vector<std::vector<const std::string*>> seen(kThreads, std::vector<const std::string*>(kNames));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < kNames; ++k) {
        // 7 and 300 share no factor, so each thread reaches every index once, and t * 101 gives
        // each a different start (0, 101, 202, 303 % 300 = 3). A skipped index would leave a null
        // pointer for the checks below.
        const int i = (k * 7 + t * 101) % kNames;
        // The pointer outlives the temporary OperandName, so it stays valid only because the
        // spelling itself is kept.
        seen[t][i] = &*OperandName("_shared_" + std::to_string(i));
      }
    });
  for (auto& th : threads) th.join();
  for (int i = 0; i < kNames; ++i) {
    EXPECT_EQ(*seen[0][i], "_shared_" + std::to_string(i));
    // Compares addresses, not text: equal text in two places would fail.
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t][i], seen[0][i]) << i;
  }
}

// A missing out means that the operand cannot be moved by that amount.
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
  // A zero amount returns even a plain register unchanged. Displacements must stay within sixteen
  // bits, so 32767 + 1 is refused. An index with scale 1 must stay within eight bits (120 + 10 is
  // refused), while scale 2 accepts 130; the brief form takes 110 but not 100 + 28 = 128. On a5,
  // -8 moves to -4, but moving it by 200 is refused although 192 fits sixteen bits.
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
