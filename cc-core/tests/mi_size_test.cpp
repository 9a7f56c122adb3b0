// The 68000 size model: one table of instructions, each read from its text
// where the parser reads that form and built by hand otherwise, with the
// length it encodes to or the reason it has none.
#include "backend/mi_size/mi_size.hpp"

#include "backend/machine/mi_parse.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace cc_core {
namespace {

using machine::MiInstr;
using machine::MiSize;
using m680x0::InstrKind;
using m680x0::OpSize;
namespace ea = m680x0::ea;
using K = InstrKind;
using Opt = std::optional<m680x0::Operand>;

constexpr int kNo = 0;           // not encodable
constexpr int kUnsupported = 1;  // outside the model

struct Case {
  std::string name;
  K kind;
  OpSize size;
  Opt src, dst;
  int length;  // 0: fails with `reason`
  int reason = -1;
};

Case len(std::string name, K k, OpSize s, Opt a, Opt b, int n) { return {std::move(name), k, s, a, b, n}; }
Case fails(std::string name, K k, OpSize s, Opt a, Opt b, int reason) {
  return {std::move(name), k, s, a, b, 0, reason};
}

// A case from a line of the printer's text: kind, size and operand slots as
// the list holds them.
Case text(std::string line, int n, int reason = -1) {
  auto mi = machine::parse_instruction(line);
  EXPECT_TRUE(mi.has_value()) << line;
  if (!mi) return {line, K::Illegal, OpSize::None, {}, {}, 0, -2};
  return {line, mi->kind, mi_size::op_size_of(mi->size), mi->src, mi->dst, n, reason};
}

std::string outcome(const mi_size::Encoding& e) {
  if (e) return fmt::format("length {}", e.value().size());
  return fmt::format("reason {}", static_cast<int>(e.error()));
}

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const auto e = mi_size::encode_instruction(c.kind, c.size, c.src, c.dst, 0);
    const std::string want = c.length ? fmt::format("length {}", c.length) : fmt::format("reason {}", c.reason);
    EXPECT_EQ(outcome(e), want) << c.name;
  }
}

const ea::DataReg d0{0}, d1{1}, d2{2};
const ea::AddrReg a0{0}, a1{1};

TEST(SizeModel, MovesAndAddressing) {
  check({
      text("move.l d1,d0", 2),
      text("move.w 4(a0),d1", 4),
      text("move.b #5,d0", 4),  // a byte immediate takes a whole word
      text("move.l #5,d0", 6),
      text("move.l (a0)+,-(a1)", 2),
      text("move.l 2(a0,d1.l),d0", 4),
      text("move.l 300(a0),-2(a1)", 6),
      len("move.l abs.l,d(an)", K::Move, OpSize::L, ea::AbsLong{0x12345}, ea::AddrDisp{0, 8}, 8),
      len("move.w abs.w,d0", K::Move, OpSize::W, ea::AbsShort{0x100}, d0, 4),
      len("move.w d(pc),d0", K::Move, OpSize::W, ea::PcDisp{0x40}, d0, 4),
      fails("move without size", K::Move, OpSize::None, d1, d0, kNo),
      fails("move to an immediate", K::Move, OpSize::L, d1, ea::Immediate{1}, kNo),
      fails("move to d(pc)", K::Move, OpSize::L, d1, ea::PcDisp{0}, kNo),
      fails("move without destination", K::Move, OpSize::L, d1, std::nullopt, kNo),
      text("move.l _x,d0", 0, kNo),       // symbolic operands have no size here
      text("move.l _x(pc),d0", 0, kNo),
      text("move.l 2(pc,d0.w),d0", 0, kNo),
      fails("pc with index", K::Move, OpSize::L, ea::PcIdx{0, {}}, d0, kUnsupported),
      fails("pc with index as destination of tst", K::Tst, OpSize::L, std::nullopt, ea::PcIdx{0, {}},
            kUnsupported),
      fails("register pair", K::Move, OpSize::L, ea::RegPair{0, 1}, d0, kNo),
      text("movea.w d0,a0", 2),
      text("movea.l #70000,a1", 6),
      fails("movea byte", K::Movea, OpSize::B, d0, a0, kNo),
      fails("movea without size", K::Movea, OpSize::None, d0, a0, kNo),
      text("moveq #-1,d3", 2),
      fails("moveq into memory", K::Moveq, OpSize::None, ea::Immediate{1}, ea::AddrInd{0}, kNo),
      len("movem to -(sp)", K::Movem, OpSize::L, ea::RegList{0x3C0C}, ea::AddrPreDec{7}, 4),
      len("movem from d(an)", K::Movem, OpSize::L, ea::AddrDisp{5, -8}, ea::RegList{0x000C}, 6),
      len("movem to d(an)", K::Movem, OpSize::W, ea::RegList{0x000C}, ea::AddrDisp{5, -8}, 6),
      fails("movem without size", K::Movem, OpSize::None, ea::RegList{1}, ea::AddrPreDec{7}, kNo),
      fails("movem without list", K::Movem, OpSize::L, d0, ea::AddrPreDec{7}, kNo),
      len("movep to register", K::Movep, OpSize::W, ea::AddrDisp{0, 2}, d0, 4),
      len("movep to memory", K::Movep, OpSize::L, d0, ea::AddrDisp{0, 2}, 4),
      fails("movep byte", K::Movep, OpSize::B, ea::AddrDisp{0, 2}, d0, kNo),
      text("lea 8(a0),a1", 4),
      text("lea _x,a1", 0, kNo),
      fails("lea into a data register", K::Lea, OpSize::None, ea::AddrInd{0}, d0, kNo),
      text("pea (a0)", 2),
      len("pea abs.l", K::Pea, OpSize::None, ea::AbsLong{0}, std::nullopt, 6),
      len("exg d0,d1", K::Exg, OpSize::None, d0, d1, 2),
      len("exg a0,a1", K::Exg, OpSize::None, a0, a1, 2),
      len("exg a0,d1", K::Exg, OpSize::None, a0, d1, 2),
      fails("exg with memory", K::Exg, OpSize::None, d0, ea::AddrInd{0}, kNo),
      len("link (list order)", K::Link, OpSize::None, ea::Immediate{static_cast<std::uint32_t>(-8)},
          ea::AddrReg{5}, 4),
      len("link (register first)", K::Link, OpSize::None, ea::AddrReg{5}, ea::Immediate{8}, 4),
      fails("link without displacement", K::Link, OpSize::None, ea::AddrReg{5}, std::nullopt, kNo),
      len("move usp,a0", K::MoveUsp, OpSize::None, ea::Usp{}, a0, 2),
      len("move a0,usp", K::MoveUsp, OpSize::None, a0, ea::Usp{}, 2),
      fails("move usp,d0", K::MoveUsp, OpSize::None, ea::Usp{}, d0, kNo),
  });
}

TEST(SizeModel, OneOperandKindsFromEitherSlot) {
  std::vector<Case> cases;
  struct One {
    K kind;
    OpSize size;
    m680x0::Operand operand;
    int length;
  };
  const One ones[] = {
      {K::Swap, OpSize::None, d2, 2},          {K::Ext, OpSize::W, d2, 2},
      {K::Ext, OpSize::L, d2, 2},              {K::Unlk, OpSize::None, ea::AddrReg{5}, 2},
      {K::Not, OpSize::L, ea::AddrDisp{0, 4}, 4}, {K::Neg, OpSize::W, d1, 2},
      {K::Negx, OpSize::L, ea::AbsLong{0}, 6}, {K::Clr, OpSize::B, ea::AddrPostInc{0}, 2},
      {K::Clr, OpSize::None, d0, 2},           {K::Tst, OpSize::W, ea::AddrDisp{0, 4}, 4},
      {K::Tst, OpSize::None, d0, 2},           {K::Scc, OpSize::None, ea::AddrDisp{0, 4}, 4},
      {K::Nbcd, OpSize::None, d0, 2},          {K::Tas, OpSize::None, ea::AddrInd{1}, 2},
      {K::Jmp, OpSize::None, ea::AddrDisp{0, 4}, 4}, {K::Jsr, OpSize::None, ea::AbsLong{0}, 6},
      {K::Pea, OpSize::None, ea::AddrDisp{0, 4}, 4},
  };
  for (const One& o : ones) {
    const std::string name = fmt::format("{} {}", o.kind, m680x0::operand_debug(o.operand));
    cases.push_back(len(name + " in the source", o.kind, o.size, o.operand, std::nullopt, o.length));
    cases.push_back(len(name + " in the destination", o.kind, o.size, std::nullopt, o.operand, o.length));
  }
  // The printer's own text keeps these in the destination.
  cases.push_back(text("swap d0", 2));
  cases.push_back(text("ext.l d1", 2));
  cases.push_back(text("extb.l d1", 0, kNo));  // byte extension to long is not a 68000 form
  cases.push_back(text("unlk a5", 2));
  cases.push_back(text("neg.l d0", 2));
  cases.push_back(text("clr.w 6(a0)", 4));
  cases.push_back(fails("swap of an address register", K::Swap, OpSize::None, a0, std::nullopt, kNo));
  cases.push_back(fails("ext without size", K::Ext, OpSize::None, std::nullopt, d0, kNo));
  cases.push_back(fails("ext byte", K::Ext, OpSize::B, std::nullopt, d0, kNo));
  cases.push_back(fails("unlk of a data register", K::Unlk, OpSize::None, std::nullopt, d0, kNo));
  cases.push_back(fails("clr of nothing", K::Clr, OpSize::L, std::nullopt, std::nullopt, kNo));
  check(cases);
}

TEST(SizeModel, ArithmeticAndLogic) {
  check({
      text("add.l d1,d0", 2),
      text("add.l 4(a0),d0", 4),
      text("add.w d0,4(a0)", 4),
      text("add.l #1,d3", 6),  // the assembler's own shortening does not count here
      len("add without size", K::Add, OpSize::None, d1, d0, 2),
      len("add byte immediate", K::Add, OpSize::B, ea::Immediate{3}, d0, 4),
      fails("add of two memory operands", K::Add, OpSize::L, ea::AddrInd{0}, ea::AddrInd{1}, kNo),
      text("sub.l d1,d0", 2),
      text("and.l #255,d0", 6),
      text("or.w d1,(a0)", 2),
      text("adda.l d0,a0", 2),
      text("suba.w #4,a7", 4),
      text("cmpa.l 4(a1),a0", 4),
      fails("adda without size", K::Adda, OpSize::None, d0, a0, kNo),
      fails("adda into a data register", K::Adda, OpSize::L, d0, d1, kNo),
      len("addi to ccr", K::Addi, OpSize::L, ea::Immediate{1}, ea::Ccr{}, 4),
      len("andi to sr", K::Andi, OpSize::W, ea::Immediate{0x2700}, ea::Sr{}, 4),
      text("addi.l #5,d0", 6),
      text("subi.w #5,4(a0)", 6),
      text("cmpi.b #10,(a0)", 4),
      text("ori.l #1,8(a1)", 8),
      text("eori.w #1,d0", 4),
      len("cmpi without size", K::Cmpi, OpSize::None, ea::Immediate{1}, d0, 4),
      fails("cmpi from a register", K::Cmpi, OpSize::L, d1, d0, kNo),
      text("addq.l #1,d0", 2),
      text("subq.w #8,4(a0)", 4),
      text("addq.l #4,a7", 2),
      fails("addq from a register", K::Addq, OpSize::L, d1, d0, kNo),
      text("addx.l d1,d0", 2),
      len("subx -(an)", K::Subx, OpSize::B, ea::AddrPreDec{0}, ea::AddrPreDec{1}, 2),
      fails("addx of mixed forms", K::Addx, OpSize::L, d1, ea::AddrPreDec{1}, kNo),
      text("eor.l d1,d0", 2),
      text("eor.w d1,4(a0)", 4),
      fails("eor from memory", K::Eor, OpSize::L, ea::AddrInd{0}, d0, kNo),
      text("cmp.l d1,d0", 2),
      text("cmp.w 4(a0),d0", 4),
      fails("cmp into memory", K::Cmp, OpSize::L, d0, ea::AddrInd{0}, kNo),
      len("cmpm", K::Cmpm, OpSize::B, ea::AddrPostInc{0}, ea::AddrPostInc{1}, 2),
      fails("cmpm of registers", K::Cmpm, OpSize::B, d0, d1, kNo),
      text("mulu.w d1,d0", 2),
      text("muls.w #10,d0", 4),
      text("divu.w 2(a0),d1", 4),
      text("divs.w d2,d1", 2),
      fails("mulu into memory", K::Mulu, OpSize::W, d0, ea::AddrInd{0}, kNo),
      len("chk", K::Chk, OpSize::W, ea::AddrDisp{0, 2}, d0, 4),
      len("abcd", K::Abcd, OpSize::B, d0, d1, 2),
      len("sbcd -(an)", K::Sbcd, OpSize::None, ea::AddrPreDec{0}, ea::AddrPreDec{1}, 2),
      fails("abcd word", K::Abcd, OpSize::W, d0, d1, kNo),
  });
}

TEST(SizeModel, ShiftsAndBits) {
  check({
      text("lsl.l #2,d0", 2),
      text("asr.w d1,d0", 2),
      text("roxl.b #1,d3", 2),
      len("lsl of memory without size", K::Lsl, OpSize::None, std::nullopt, ea::AddrDisp{0, 2}, 4),
      len("ror of memory", K::Ror, OpSize::W, ea::Immediate{1}, ea::AddrInd{0}, 2),
      fails("lsl of a data register without size", K::Lsl, OpSize::None, ea::Immediate{1}, d0, kNo),
      fails("lsl without destination", K::Lsl, OpSize::L, ea::Immediate{1}, std::nullopt, kNo),
      fails("lsl by memory", K::Lsl, OpSize::L, ea::AddrInd{0}, d0, kNo),
      text("btst #3,d0", 4),
      text("bset #3,4(a0)", 6),
      text("bclr d1,d0", 2),
      text("bchg d1,4(a0)", 4),
      fails("btst by memory", K::Btst, OpSize::None, ea::AddrInd{0}, d0, kNo),
  });
}

TEST(SizeModel, BranchesAndControl) {
  auto to = [](std::uint32_t t) { return ea::BranchTarget{t}; };
  check({
      len("bra to address + 2 takes the long form", K::Bra, OpSize::None, to(2), std::nullopt, 4),
      len("bra back 128", K::Bcc, OpSize::None, to(static_cast<std::uint32_t>(2 - 128)), std::nullopt, 2),
      len("bra forward 127", K::Bsr, OpSize::None, to(2 + 127), std::nullopt, 2),
      len("bra forward 128", K::Bra, OpSize::None, to(2 + 128), std::nullopt, 4),
      text("bra .bb3", 0, kNo),  // a label target has no size here
      text("beq .bb3", 0, kNo),
      len("dbra", K::Dbcc, OpSize::None, d0, to(0), 4),
      text("dbra d0,.bb2", 0, kNo),
      fails("dbra without counter", K::Dbcc, OpSize::None, std::nullopt, to(0), kNo),
      text("seq d0", 2),
      text("jsr (a0)", 2),
      text("jmp 4(a0)", 4),
      text("jsr _f", 0, kNo),
      len("rts", K::Rts, OpSize::None, std::nullopt, std::nullopt, 2),
      len("rtr", K::Rtr, OpSize::None, std::nullopt, std::nullopt, 2),
      len("rte", K::Rte, OpSize::None, std::nullopt, std::nullopt, 2),
      len("trapv", K::Trapv, OpSize::None, std::nullopt, std::nullopt, 2),
      len("nop", K::Nop, OpSize::None, std::nullopt, std::nullopt, 2),
      len("reset", K::Reset, OpSize::None, std::nullopt, std::nullopt, 2),
      len("illegal", K::Illegal, OpSize::None, std::nullopt, std::nullopt, 2),
      len("trap #1", K::Trap, OpSize::None, ea::Immediate{1}, std::nullopt, 2),
      fails("trap without number", K::Trap, OpSize::None, std::nullopt, std::nullopt, kNo),
      len("stop", K::Stop, OpSize::None, ea::Immediate{0x2000}, std::nullopt, 4),
      len("move sr,4(a0)", K::MoveSrFrom, OpSize::W, ea::Sr{}, ea::AddrDisp{0, 4}, 4),
      len("move d0,ccr", K::MoveCcr, OpSize::W, d0, ea::Ccr{}, 2),
      len("move #imm,sr", K::MoveSr, OpSize::W, ea::Immediate{0x2700}, ea::Sr{}, 4),
      fails("move ccr,d0", K::MoveCcrFrom, OpSize::W, ea::Ccr{}, d0, kUnsupported),
      fails("bkpt", K::Bkpt, OpSize::None, ea::Immediate{0}, std::nullopt, kUnsupported),
      fails("rtd", K::Rtd, OpSize::None, ea::Immediate{4}, std::nullopt, kUnsupported),
      fails("movec", K::Movec, OpSize::L, d0, ea::CtrlReg{2}, kUnsupported),
      fails("bfextu", K::Bfextu, OpSize::None, d0, d1, kUnsupported),
      fails("muls.l", K::MulDivL, OpSize::L, d0, d1, kUnsupported),
      fails("mov3q", K::Mov3q, OpSize::L, ea::Immediate{1}, d0, kUnsupported),
      fails("fline", K::FLine, OpSize::None, std::nullopt, std::nullopt, kUnsupported),
  });
}

TEST(SizeModel, BytesAreWordsHighByteFirst) {
  auto e = mi_size::encode_instruction(K::Move, OpSize::W, ea::AddrDisp{0, 4}, d1, 0);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.value(), (std::vector<std::uint8_t>{0x32, 0x28, 0x00, 0x04}));
  auto m = mi_size::encode_instruction(K::Movem, OpSize::L, ea::RegList{0x0001}, ea::AddrPreDec{7}, 0);
  ASSERT_TRUE(m);
  EXPECT_EQ(m.value(), (std::vector<std::uint8_t>{0x48, 0xE7, 0x80, 0x00}));  // d0 reversed to bit 15
}

TEST(SizeModel, ACallToANamedTargetHasNoSize) {
  MiInstr call = *machine::parse_instruction("jsr _f");
  EXPECT_FALSE(mi_size::encoded_length(call));
  MiInstr load = *machine::parse_instruction("move.w 4(a0),d1");
  EXPECT_EQ(mi_size::encoded_length(load), std::optional<std::uint32_t>(4));
}

}  // namespace
}  // namespace cc_core
