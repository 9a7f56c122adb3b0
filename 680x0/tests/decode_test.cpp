// CPU sets, opcode classification and the disassembler's records, on the
// cases where the rules are easiest to get wrong.
#include "680x0/decode.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "680x0/cond_code.hpp"
#include "680x0/disasm.hpp"
#include "680x0/isa.hpp"

namespace m680x0 {
namespace {

using K = InstrKind;
using isa::CpuSet;

// The loops that claim something for every CPU walk this array, so a Cpu value has to be listed
// here to be covered by them.
constexpr Cpu kAllCpus[] = {Cpu::M68000, Cpu::M68010, Cpu::M68020,  Cpu::M68030,
                            Cpu::M68040, Cpu::M68060, Cpu::ColdFire};

TEST(CpuSets, AvailabilityEdges) {
  struct Case {
    K kind;
    Cpu cpu;
    bool available;
  };
  // Each pair sits on an edge of a kind's CPU set, where a neighbouring CPU gives the opposite
  // answer: Movep is present on the 68040 and gone on the 68060, while MmuLpa is the reverse.
  const Case cases[] = {
      {K::Movep, Cpu::M68060, false},     {K::Movep, Cpu::M68040, true},
      {K::Tas, Cpu::ColdFire, true},      {K::MoveCcrFrom, Cpu::M68000, false},
      {K::MoveSrFrom, Cpu::M68000, true}, {K::Bitrev, Cpu::ColdFire, true},
      {K::Callm, Cpu::M68020, true},      {K::Callm, Cpu::M68030, false},
      {K::Rtm, Cpu::M68020, true},        {K::Pmove, Cpu::M68030, true},
      {K::Pmove, Cpu::M68040, false},     {K::MmuLpa, Cpu::M68060, true},
      {K::MmuLpa, Cpu::M68040, false},    {K::Chk, Cpu::ColdFire, false},
      {K::MulDivL, Cpu::ColdFire, true},  {K::MulDivL, Cpu::M68010, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isa::mnemonic_available(c.kind, c.cpu), c.available)
        << instr_kind_name(c.kind) << " on cpu " << int(c.cpu);
  }
  // ALine and FLine stand for whole opcode ranges rather than one instruction, so no CPU may lack
  // them.
  for (Cpu cpu : kAllCpus) {
    EXPECT_TRUE(isa::mnemonic_available(K::ALine, cpu));
    EXPECT_TRUE(isa::mnemonic_available(K::FLine, cpu));
  }
  for (Cpu cpu : {Cpu::M68000, Cpu::M68010, Cpu::M68020, Cpu::M68030, Cpu::M68040, Cpu::M68060}) {
    EXPECT_FALSE(isa::mnemonic_available(K::Bitrev, cpu));
  }
}

TEST(CpuSets, EveryColdFireSetHoldsIsaC) {
  for (int k = 0; k < kInstrKindCount; ++k) {
    CpuSet s = isa::mnemonic_cpu_set(static_cast<K>(k));
    // 0x3C0 is bits 6 to 9, the ColdFire part of the set, just above the six 680x0 bits of 0x03F.
    // A set with one of these bits must also have kCfC, and Cpu::ColdFire counts as available
    // exactly when at least one of them is set.
    if (s.bits & 0x3C0) {
      EXPECT_TRUE(s.bits & CpuSet::kCfC) << k;
    }
    EXPECT_EQ(isa::mnemonic_available(static_cast<K>(k), Cpu::ColdFire), (s.bits & 0x3C0) != 0);
  }
}

TEST(CpuSets, Text) {
  EXPECT_EQ(isa::cpu_set_text(CpuSet{0x03F}), "CpuSet{68000|68010|68020|68030|68040|68060}");
  EXPECT_EQ(isa::cpu_set_text(CpuSet{0x300}), "CpuSet{CF_B|CF_C}");
  EXPECT_EQ(isa::cpu_set_text(CpuSet{0}), "CpuSet{}");
  // Bits 10 to 15 name no CPU, so 0xFC00 prints the same text as an empty set.
  EXPECT_EQ(isa::cpu_set_text(CpuSet{0xFC00}), "CpuSet{}");
  EXPECT_EQ(isa::cpu_set_text(isa::mnemonic_cpu_set(K::Tas)),
            "CpuSet{68000|68010|68020|68030|68040|68060|CF_A+|CF_B|CF_C}");
}

TEST(SharedEnums, DebugTexts) {
  EXPECT_EQ(instr_kind_name(K::Move), "Move");
  EXPECT_EQ(instr_kind_name(K::Illegal), "Illegal");
  EXPECT_EQ(kind_code(K::Illegal), 74);
  EXPECT_EQ(kind_code(K::Movec), 82);
  EXPECT_EQ(kind_code(K::Sbcd), 65);
  EXPECT_EQ(instr_kind_name(K::FLine), "FLine");
  EXPECT_EQ(kind_code(K::FLine), 128);
  EXPECT_EQ(fmt::format("{}", K::PtestPflush), "PtestPflush");
  // A value past the last kind, 128, still has to format: it prints its number instead of a name.
  EXPECT_EQ(fmt::format("{}", static_cast<K>(200)), "InstrKind(200)");
  EXPECT_EQ(fmt::format("{}", CondCode::Vc), "Vc");
  EXPECT_EQ(cond_code_name(CondCode::Le), "Le");
  EXPECT_EQ(cond_code_name(CondCode::T), "T");
}

// Every kind and every condition by its code, as listings, dumps and
// messages print them: the whole lists, so a renamed or reordered entry
// shows here.
TEST(SharedEnums, WholeDebugLists) {
  constexpr std::string_view kinds =
      "Move Movea Moveq Movem Movep Lea Pea Swap Exg Ext "
      "Link Unlk MoveUsp Add Adda Addi Addq Addx Sub Suba "
      "Subi Subq Subx And Andi Or Ori Eor Eori Not "
      "Neg Negx Clr Mulu Muls Divu Divs Cmp Cmpa Cmpi "
      "Cmpm Tst Lsl Lsr Asl Asr Rol Ror Roxl Roxr "
      "Btst Bset Bclr Bchg Bra Bsr Bcc Dbcc Scc Jmp "
      "Jsr Rts Rtr Rte Abcd Sbcd Nbcd Chk Tas Trapv "
      "Trap Nop Stop Reset Illegal MoveSrFrom MoveCcrFrom MoveCcr MoveSr Moves "
      "Bkpt Rtd Movec Bfextu Bfexts Bfchg Bfclr Bfins Bfset Bftst "
      "Bfffo Chk2Cmp2 MulDivL Trapcc Cas Cas2 Pack Unpk Callm Rtm "
      "Pmove PtestPflush MmuBuiltin MmuLpa CacheOp Move16 Mvs Mvz Mov3q Byterev "
      "Bitrev Ff1 Sats Intouch Stldsr Tpf Wdebug Wddata Halt Pulse "
      "Mac Msac Maac MoveAcc MoveMacsr MoveMask Movclr ALine FLine";
  std::string printed;
  // The separator goes before each name but the first, so the result matches the joined literal
  // with no trailing space. Formatting goes through the fmt formatter, so this checks that path as
  // well as the names.
  for (int k = 0; k < kInstrKindCount; ++k) printed += fmt::format("{}{}", k ? " " : "", static_cast<K>(k));
  EXPECT_EQ(printed, kinds);
  // Codes run from 0 to FLine's 128 without gaps, hence 129. Inserting a kind in the middle shifts
  // each later code and breaks the numbers pinned here.
  EXPECT_EQ(kInstrKindCount, 129);
  EXPECT_EQ(kind_code(K::Jmp), 59);
  EXPECT_EQ(kind_code(K::Nop), 71);
  EXPECT_EQ(kind_code(K::ALine), 127);

  constexpr std::string_view conditions = "T F Hi Ls Cc Cs Ne Eq Vc Vs Pl Mi Ge Lt Gt Le";
  printed.clear();
  for (std::uint8_t c = 0; c < 16; ++c) printed += fmt::format("{}{}", c ? " " : "", static_cast<CondCode>(c));
  EXPECT_EQ(printed, conditions);
  // The code is the 4-bit condition field of the instruction.
  EXPECT_EQ(static_cast<int>(CondCode::Eq), 7);
  EXPECT_EQ(static_cast<int>(CondCode::Le), 15);
}

TEST(Classify, EdgeCases) {
  struct Case {
    std::uint16_t op;
    Cpu cpu;
    K kind;
  };
  // Classification sees only the first word and the CPU, so one word can mean different things:
  // 0x49C0 is Ext on the 68020 and ColdFire, but on the 68000 it falls through to the Lea pattern.
  // A kind does not promise a valid operand either: 0x4808 is Nbcd on the 68000 although its mode
  // bits select an address register.
  const Case cases[] = {
      {0x4AFC, Cpu::M68000, K::Illegal},
      {0x4AC0, Cpu::M68000, K::Tas},
      {0x4AFB, Cpu::M68000, K::Tas},
      {0x4AC8, Cpu::ColdFire, K::Halt},
      {0x4ACC, Cpu::ColdFire, K::Pulse},
      {0x4AC8, Cpu::M68000, K::Tas},
      {0x0108, Cpu::M68040, K::Movep},
      {0x0108, Cpu::M68060, K::Illegal},
      {0x4E7A, Cpu::M68010, K::Movec},
      {0x4E7A, Cpu::M68000, K::Illegal},
      {0x49C0, Cpu::M68020, K::Ext},
      {0x49C0, Cpu::ColdFire, K::Ext},
      {0x49C0, Cpu::M68000, K::Lea},
      {0x5AFC, Cpu::M68020, K::Trapcc},
      {0x5AFC, Cpu::M68000, K::Scc},
      {0x4C80, Cpu::ColdFire, K::Sats},
      {0x4C80, Cpu::M68000, K::Movem},
      {0x0EFC, Cpu::M68020, K::Cas2},
      {0x0EFC, Cpu::M68010, K::Moves},
      {0xF548, Cpu::M68040, K::PtestPflush},
      {0xF548, Cpu::M68060, K::FLine},
      {0xF588, Cpu::M68060, K::MmuLpa},
      {0xF588, Cpu::M68040, K::FLine},
      {0xF600, Cpu::M68040, K::Move16},
      {0xF600, Cpu::M68030, K::FLine},
      {0xA000, Cpu::M68000, K::ALine},
      {0xA000, Cpu::ColdFire, K::Mac},
      {0x4E71, Cpu::ColdFire, K::Nop},
      {0xF000, Cpu::M68030, K::Pmove},
      {0x06C0, Cpu::M68020, K::Illegal},  // RTM
      // CHK.L (size field 0) came with the 68020; CHK.W is everywhere.
      {0x4100, Cpu::M68000, K::Illegal},
      {0x4100, Cpu::M68010, K::Illegal},
      {0x4100, Cpu::M68020, K::Chk},
      {0x4100, Cpu::M68060, K::Chk},
      {0x4100, Cpu::ColdFire, K::Illegal},
      {0x4180, Cpu::M68000, K::Chk},
      {0x4808, Cpu::M68020, K::Link},
      {0x4808, Cpu::M68000, K::Nbcd},
      {0x0E10, Cpu::M68000, K::Illegal},
      {0x0CFC, Cpu::M68020, K::Cas2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode::classify_opcode_for_cpu(c.op, c.cpu), c.kind)
        << std::hex << c.op << " cpu " << int(c.cpu);
  }
  // These eight words have 5 in mode bits 5 to 3 (0xF628 & 0x38 = 0x28). They lie close to 0xF600,
  // which is Move16 on the 68040, and must not be taken for it. ColdFire is left out of the check.
  for (std::uint16_t op = 0xF628; op < 0xF630; ++op) {
    for (Cpu cpu : kAllCpus) {
      if (cpu != Cpu::ColdFire) {
        EXPECT_EQ(decode::classify_opcode_for_cpu(op, cpu), K::FLine);
      }
    }
  }
}

TEST(Classify, TablesMatchClassification) {
  for (Cpu cpu : kAllCpus) {
    auto table = decode::build_opcode_table(cpu);
    // ASSERT rather than EXPECT, because the lines below index the table with words up to 65535
    // and must not run on a shorter one.
    ASSERT_EQ(table.size(), 65536u);
    EXPECT_EQ(table[0x4E71], K::Nop);
    auto f = decode::cpu_features(cpu);
    // The stride of 97 takes 676 samples per CPU. As it is odd, the samples still run through all
    // 256 values of the low byte, where the addressing mode and register sit.
    for (std::uint32_t w = 0; w < 65536; w += 97) {
      EXPECT_EQ(table[w], decode::classify_opcode(static_cast<std::uint16_t>(w), f));
    }
  }
  // No rule produces these kinds.
  for (Cpu cpu : kAllCpus) {
    // The counter is 32 bits wide because a 16-bit one would wrap from 65535 to 0 and never end
    // the loop. This sweep is complete, since a claim that a kind never appears cannot rest on
    // samples.
    for (std::uint32_t w = 0; w < 65536; ++w) {
      K k = decode::classify_opcode_for_cpu(static_cast<std::uint16_t>(w), cpu);
      // Msac can still come out of the disassembler, which also reads the extension word; the
      // first word alone does not tell it from Mac. ASSERT ends the test at the first bad word
      // instead of reporting thousands.
      ASSERT_TRUE(k != K::Callm && k != K::Rtm && k != K::Maac && k != K::Msac) << w;
    }
  }
}

// The two negative answers differ. Illegal means the word has the CAS pattern but an operand CAS
// cannot take; nullopt means it is not a CAS word at all, as with 0x06D0, where bit 11 is clear.
TEST(Classify, Cas) {
  EXPECT_EQ(decode::classify_cas(0x0AD0), K::Cas);
  EXPECT_EQ(decode::classify_cas(0x0EC0), K::Illegal);  // data register EA
  EXPECT_EQ(decode::classify_cas(0x0CFA), K::Illegal);  // PC-relative EA
  EXPECT_EQ(decode::classify_cas(0x06D0), std::nullopt);
}

// The vector is gone once the call ends, yet the tests read bytes and operands from the record
// afterwards, so the record may not refer back to its input.
DecodedInstr dis(std::vector<std::uint8_t> bytes, Cpu cpu = Cpu::M68000, std::uint32_t at = 0,
                 bool fpu = false) {
  return disasm::decode_instruction(bytes, at, cpu, fpu);
}

// Naming the type is itself a check: std::get throws if the slot holds another alternative. The
// reference points into d, so it may be kept only while d lives; results of a temporary record are
// used within the same expression.
template <class T>
const T& slot(const DecodedInstr& d, int i) {
  EXPECT_TRUE(d.operands[i].has_value()) << "slot " << i;
  return std::get<T>(*d.operands[i]);
}

TEST(Disasm, NopAndTruncation) {
  auto nop = dis({0x4E, 0x71}, Cpu::M68000, 0x1000);
  EXPECT_EQ(nop.kind, K::Nop);
  EXPECT_EQ(nop.mnemonic, "NOP");
  EXPECT_FALSE(nop.operands[0]);
  EXPECT_FALSE(nop.size);
  EXPECT_EQ(nop.length, 2);
  EXPECT_EQ(nop.status, kDecoded);
  EXPECT_EQ(nop.address, 0x1000u);
  EXPECT_EQ(dis({0x4E, 0x71}, Cpu::ColdFire, 0x1000).mnemonic, "NOP");

  // 0x203C is MOVE.L #imm,D0 with its four immediate bytes cut off. The missing bytes read as zero
  // and the length is still the full 2 + 4 = 6; only the status tells that the input ran out.
  auto cut = dis({0x20, 0x3C});
  EXPECT_EQ(cut.kind, K::Move);
  EXPECT_EQ(slot<ea::Immediate>(cut, 0).value, 0u);
  EXPECT_EQ(cut.length, 6);
  EXPECT_EQ(cut.status, kNotDecoded);
  EXPECT_EQ(cut.bytes[0], 0x20);
  EXPECT_EQ(cut.bytes[2], 0);

  // A single byte makes no opcode word, so the raw word is 0 while the byte itself is kept in
  // bytes[0]. The length follows the input: 1 here, and 0 for empty input.
  auto one = dis({0x4E});
  EXPECT_EQ(one.length, 1);
  EXPECT_EQ(slot<ea::RawWord>(one, 0).word, 0);
  EXPECT_EQ(one.mnemonic, "dc.w");
  EXPECT_EQ(one.bytes[0], 0x4E);
  EXPECT_EQ(dis({}).length, 0);
}

TEST(Disasm, UndecodedAndFpuWords) {
  // The 68060 has no MOVEP, so only the opcode word is taken as data. The length of 2 leaves the
  // following word to be decoded by itself.
  auto movep = dis({0x01, 0x08, 0x00, 0x00}, Cpu::M68060);
  EXPECT_EQ(movep.mnemonic, "dc.w");
  EXPECT_EQ(movep.kind, K::Illegal);
  EXPECT_EQ(slot<ea::RawWord>(movep, 0).word, 0x0108);
  EXPECT_EQ(movep.length, 2);
  EXPECT_EQ(movep.status, kNotDecoded);

  auto f = dis({0xF2, 0x00}, Cpu::M68020);
  EXPECT_EQ(f.mnemonic, "dc.w");
  // The same word as above, now with the fpu flag set: it gets its own mnemonic and status, but
  // the length still covers the opcode word alone.
  auto fpu = dis({0xF2, 0x00}, Cpu::M68020, 0, true);
  EXPECT_EQ(fpu.mnemonic, "fpu");
  EXPECT_EQ(fpu.kind, K::FLine);
  EXPECT_EQ(fpu.status, kFpuWord);
  EXPECT_EQ(fpu.length, 2);
  // MAC with a reserved extension field: refused after reading it.
  auto mac = dis({0xA0, 0x00, 0x04, 0x00}, Cpu::ColdFire);
  EXPECT_EQ(mac.mnemonic, "dc.w");
  // The refused extension word counts towards the length: 2 + 2 = 4, unlike a word refused on its
  // opcode alone, which gives 2.
  EXPECT_EQ(mac.length, 4);
}

TEST(Disasm, Branches) {
  // Displacement byte 0xFF announces a 32-bit displacement on the 68020. Branches count from the
  // opcode address plus 2, so the target is 0x100 + 2 + 0x10 = 0x112.
  auto l = dis({0x60, 0xFF, 0x00, 0x00, 0x00, 0x10}, Cpu::M68020, 0x100);
  EXPECT_EQ(l.kind, K::Bra);
  EXPECT_EQ(slot<ea::BranchTarget>(l, 0).addr, 0x112u);
  EXPECT_EQ(l.length, 6);
  // On the 68000 the same 0xFF is an ordinary 8-bit displacement of -1: 0x100 + 2 - 1 = 0x101, and
  // the remaining bytes are not part of the instruction.
  auto s = dis({0x60, 0xFF, 0x00, 0x00, 0x00, 0x10}, Cpu::M68000, 0x100);
  EXPECT_EQ(slot<ea::BranchTarget>(s, 0).addr, 0x101u);
  EXPECT_EQ(s.length, 2);
  // A zero displacement byte selects the 16-bit form: 0x10 + 2 - 2 = 0x10, a branch to itself.
  auto w = dis({0x67, 0x00, 0xFF, 0xFE}, Cpu::M68000, 0x10);
  EXPECT_EQ(w.mnemonic, "BEQ");
  EXPECT_EQ(slot<ea::BranchTarget>(w, 0).addr, 0x10u);
  // DBcc with condition F prints as DBRA. The displacement counts from its own word: 0x20 + 2 - 4
  // = 0x1E.
  auto db = dis({0x51, 0xC9, 0xFF, 0xFC}, Cpu::M68000, 0x20);
  EXPECT_EQ(db.mnemonic, "DBRA");
  EXPECT_EQ(slot<ea::DataReg>(db, 0).reg, 1);
  EXPECT_EQ(slot<ea::BranchTarget>(db, 1).addr, 0x1Eu);
}

TEST(Disasm, OperandForms) {
  // MOVEM to -(An) stores its mask reversed, with D0 in bit 15. The record always holds D0 in bit
  // 0, so 0xC0C0 becomes 0x0303: D0, D1, A0 and A1.
  auto mm = dis({0x48, 0xE7, 0xC0, 0xC0});
  EXPECT_EQ(slot<ea::RegList>(mm, 0).mask, 0x0303);
  EXPECT_EQ(slot<ea::AddrPreDec>(mm, 1).reg, 7);
  EXPECT_EQ(mm.size, OpSize::L);

  // The immediate comes before the displacement, which therefore sits at address 4. PC-relative
  // operands count from that word, not from the opcode plus 2: 4 - 2 = 2. The 68000 refuses this
  // operand for CMPI.
  auto cmpi = dis({0x0C, 0x3A, 0x00, 0x01, 0xFF, 0xFE}, Cpu::M68020);
  EXPECT_EQ(cmpi.kind, K::Cmpi);
  EXPECT_EQ(slot<ea::Immediate>(cmpi, 0).value, 1u);
  EXPECT_EQ(slot<ea::PcDisp>(cmpi, 1).addr, 2u);
  EXPECT_EQ(dis({0x0C, 0x3A, 0x00, 0x01, 0xFF, 0xFE}, Cpu::M68000).mnemonic, "dc.w");

  auto m16 = dis({0xF6, 0x00, 0x00, 0x00, 0x10, 0x00}, Cpu::M68040);
  EXPECT_EQ(m16.kind, K::Move16);
  EXPECT_EQ(slot<ea::AddrPostInc>(m16, 0).reg, 0);
  EXPECT_EQ(slot<ea::AbsLong>(m16, 1).addr, 0x1000u);
  EXPECT_EQ(m16.length, 6);

  // Extension 0x1800 has register 1 in bits 14 to 12, the signed bit 11 set and bit 10 clear. Bit
  // 10 clear means a 32-bit product, so the destination is one register and not a pair.
  auto muls = dis({0x4C, 0x01, 0x18, 0x00}, Cpu::M68020);
  EXPECT_EQ(muls.kind, K::MulDivL);
  EXPECT_EQ(muls.mnemonic, "MULS.L");
  EXPECT_EQ(slot<ea::DataReg>(muls, 0).reg, 1);
  EXPECT_EQ(slot<ea::DataReg>(muls, 1).reg, 1);
  EXPECT_EQ(muls.size, OpSize::L);

  auto divl = dis({0x4C, 0x41, 0x28, 0x03}, Cpu::M68020);  // DIVSL.L D1,D3:D2
  EXPECT_EQ(divl.mnemonic, "DIVSL.L");
  // The pair is remainder first, then quotient: extension 0x2803 has 3 in its low bits and 2 in
  // bits 14 to 12. Different registers with bit 10 clear are what make this DIVSL.
  EXPECT_EQ(slot<ea::RegPair>(divl, 1), (ea::RegPair{3, 2}));

  auto lea = dis({0x41, 0xFA, 0x00, 0x10}, Cpu::M68000, 0x200);
  EXPECT_EQ(slot<ea::PcDisp>(lea, 0).addr, 0x212u);
  EXPECT_EQ(slot<ea::AddrReg>(lea, 1).reg, 0);

  auto chk_l = dis({0x41, 0x00}, Cpu::M68020);  // CHK.L D0,D0
  EXPECT_EQ(chk_l.kind, K::Chk);
  EXPECT_EQ(chk_l.size, OpSize::L);
  EXPECT_EQ(chk_l.status, kDecoded);
  auto chk_imm = dis({0x41, 0x3C, 0x00, 0x01, 0x00, 0x00}, Cpu::M68020);  // CHK.L #$10000,D0
  EXPECT_EQ(chk_imm.length, 6);
  EXPECT_EQ(slot<ea::Immediate>(chk_imm, 0).value, 0x10000u);
  EXPECT_EQ(dis({0x41, 0x00}, Cpu::M68000).mnemonic, "dc.w");
}

TEST(Disasm, IndexedForms) {
  // Extension 0x0993 is the full format: long index D0, base suppressed, null base displacement
  // and a long outer displacement. The length is opcode 2 + extension 2 + outer 4 = 8.
  auto full = dis({0x30, 0x30, 0x09, 0x93, 0x00, 0x00, 0x12, 0x34}, Cpu::M68020);
  EXPECT_EQ(full.kind, K::Move);
  const auto& x = slot<ea::AddrIdx>(full, 0);
  EXPECT_EQ(x.an, ea::kNoBase);
  EXPECT_EQ(x.idx, (IndexReg{IndexKind::Data, 0, IndexSize::Long, 1, false}));
  EXPECT_EQ(x.disp, 0);
  EXPECT_EQ(x.outer, 0x1234);
  EXPECT_TRUE(x.indirect);
  EXPECT_EQ(full.length, 8);

  // I/IS = 1: memory indirect with a null outer displacement reads as not indirect.
  auto null_outer = dis({0x30, 0x30, 0x01, 0x11}, Cpu::M68020);
  EXPECT_FALSE(slot<ea::AddrIdx>(null_outer, 0).indirect);
  // The absent outer displacement is nullopt, not 0; operand equality keeps the two apart.
  EXPECT_FALSE(slot<ea::AddrIdx>(null_outer, 0).outer);

  // ColdFire has no word-sized index, which extension 0x0000 asks for. The source slot then holds
  // that word raw, while the destination and the status are those of a decoded instruction.
  auto cf = dis({0x30, 0x30, 0x00, 0x00}, Cpu::ColdFire);
  EXPECT_EQ(cf.kind, K::Move);
  EXPECT_EQ(slot<ea::RawWord>(cf, 0).word, 0);
  EXPECT_EQ(slot<ea::DataReg>(cf, 1).reg, 0);
  EXPECT_EQ(cf.status, kDecoded);
  auto m0 = dis({0x30, 0x30, 0x00, 0x00}, Cpu::M68000);
  EXPECT_EQ(slot<ea::AddrIdx>(m0, 0),
            (ea::AddrIdx{0, IndexReg{IndexKind::Data, 0, IndexSize::Word, 1, false}, 0,
                         std::nullopt, false}));
  // The 68000 has no index scale; the 68020 does.
  EXPECT_EQ(slot<ea::AddrIdx>(dis({0x30, 0x30, 0x06, 0x00}), 0).idx.scale, 1);
  // The scale is a power of two: extension 0x0600 has 3 in bits 10 to 9, and 1 << 3 = 8.
  EXPECT_EQ(slot<ea::AddrIdx>(dis({0x30, 0x30, 0x06, 0x00}, Cpu::M68020), 0).idx.scale, 8);

  // The base is the address of the extension word, 0x26, and its low byte adds 6, giving 0x2C. The
  // index register is not part of addr, as its value is unknown here.
  auto pc = dis({0x30, 0x3B, 0x10, 0x06}, Cpu::M68000, 0x24);
  EXPECT_EQ(slot<ea::PcIdx>(pc, 0).addr, 0x2Cu);
  EXPECT_EQ(slot<ea::PcIdx>(pc, 0).idx.reg, 1);
}

TEST(Disasm, ColdFireForms) {
  const Cpu cf = Cpu::ColdFire;
  // Each operand takes its half from its own extension bit: 0x0080 sets only the one for D2, so D1
  // stays lower. Bit 11 clear makes it a word operation.
  auto mac = dis({0xA4, 0x01, 0x00, 0x80}, cf);  // MAC.W D1.L,D2.U
  EXPECT_EQ(mac.kind, K::Mac);
  EXPECT_EQ(mac.mnemonic, "MAC");
  EXPECT_EQ(slot<ea::MacRegHalf>(mac, 0), (ea::MacRegHalf{1, false, false}));
  EXPECT_EQ(slot<ea::MacRegHalf>(mac, 1), (ea::MacRegHalf{2, false, true}));
  EXPECT_EQ(mac.size, OpSize::W);
  EXPECT_EQ(mac.length, 4);
  // With bit 11 set the operation is long, so whole registers replace the halves.
  auto mac_l = dis({0xA4, 0x01, 0x08, 0x00}, cf);  // MAC.L D1,D2
  EXPECT_EQ(mac_l.mnemonic, "MAC");
  EXPECT_EQ(mac_l.size, OpSize::L);
  EXPECT_EQ(slot<ea::DataReg>(mac_l, 1).reg, 2);
  // The opcode word is that of the MACs above; bit 8 of the extension turns it into Msac.
  EXPECT_EQ(dis({0xA4, 0x01, 0x01, 0x00}, cf).kind, K::Msac);
  EXPECT_EQ(dis({0xA4, 0x01, 0x10, 0x00}, cf).mnemonic,
            "dc.w");  // register form, E bits 15..12 set

  // The 3-bit field holds 1 to 7 as they are, and 0 stands for -1, sign-extended to 0xFFFFFFFF.
  auto m3q = dis({0xA1, 0x40}, cf);
  EXPECT_EQ(m3q.kind, K::Mov3q);
  EXPECT_EQ(slot<ea::Immediate>(m3q, 0).value, 0xFFFFFFFFu);
  EXPECT_EQ(slot<ea::DataReg>(m3q, 1).reg, 0);
  auto mvs = dis({0x75, 0x01}, cf);
  EXPECT_EQ(mvs.mnemonic, "MVS");
  EXPECT_EQ(mvs.size, OpSize::B);
  EXPECT_EQ(dis({0x75, 0x01}, Cpu::M68000).mnemonic, "dc.w");
  EXPECT_EQ(dis({0x51, 0xFC}, cf).mnemonic, "TPF");
  auto tpf = dis({0x51, 0xFA, 0x12, 0x34}, cf);
  EXPECT_EQ(slot<ea::Immediate>(tpf, 0).value, 0x1234u);
  EXPECT_EQ(tpf.size, OpSize::W);
  // STLDSR is two fixed words, 0x40E7 and 0x46FC, followed by the immediate. The first alone does
  // not settle it, so with a wrong second word the record becomes data covering both words read,
  // length 4.
  auto stldsr = dis({0x40, 0xE7, 0x46, 0xFC, 0x27, 0x00}, cf);
  EXPECT_EQ(stldsr.mnemonic, "STLDSR");
  EXPECT_EQ(slot<ea::Immediate>(stldsr, 0).value, 0x2700u);
  EXPECT_EQ(stldsr.length, 6);
  auto bad = dis({0x40, 0xE7, 0x46, 0xFD, 0x27, 0x00}, cf);
  EXPECT_EQ(bad.mnemonic, "dc.w");
  EXPECT_EQ(bad.length, 4);
  EXPECT_EQ(dis({0x4C, 0x83}, cf).mnemonic, "SATS");
  EXPECT_EQ(dis({0x50, 0xD0}, cf).mnemonic, "dc.w");  // Scc to memory
  auto acc = dis({0xA1, 0x83}, cf);
  EXPECT_EQ(acc.kind, K::MoveAcc);
  EXPECT_EQ(slot<ea::Acc>(acc, 0).acc, 0);
  EXPECT_EQ(slot<ea::DataReg>(acc, 1).reg, 3);
}

TEST(Disasm, MmuAndCacheForms) {
  auto pmove = dis({0xF0, 0x10, 0x42, 0x00}, Cpu::M68030);  // PMOVE TC,(A0)
  EXPECT_EQ(pmove.kind, K::Pmove);
  EXPECT_EQ(pmove.mnemonic, "PMOVE");
  // The number keeps the upper bits of the extension word, not just a 3-bit field: 0x4200 >> 10 =
  // 16. The direction bit is set, so the register comes first as the source.
  EXPECT_EQ(slot<ea::MmuReg>(pmove, 0).reg, 16);
  EXPECT_EQ(slot<ea::AddrInd>(pmove, 1).reg, 0);
  EXPECT_EQ(pmove.length, 4);
  auto pflusha = dis({0xF0, 0x00, 0x24, 0x00}, Cpu::M68030);
  EXPECT_EQ(pflusha.kind, K::PtestPflush);
  EXPECT_EQ(pflusha.mnemonic, "PFLUSHA");
  EXPECT_FALSE(pflusha.operands[0]);
  auto ptest = dis({0xF0, 0x10, 0x9E, 0x11}, Cpu::M68030);  // PTESTR #1,(A0),#7
  EXPECT_EQ(ptest.mnemonic, "PTESTR");
  // The function code stays as the raw 5-bit field: 0x11 is binary 10001, the immediate form with
  // value 1.
  EXPECT_EQ(slot<ea::MmuFc>(ptest, 0).fc, 0x11);
  EXPECT_EQ(slot<ea::AddrInd>(ptest, 1).reg, 0);
  EXPECT_EQ(slot<ea::Immediate>(ptest, 2).value, 7u);
  EXPECT_FALSE(ptest.operands[3]);
  // The opcode word is valid on the 68030 and the refusal comes from the extension's top bits, so
  // both words count in the length.
  auto high = dis({0xF0, 0x10, 0xA0, 0x00}, Cpu::M68030);
  EXPECT_EQ(high.mnemonic, "dc.w");
  EXPECT_EQ(high.length, 4);
  EXPECT_EQ(dis({0xF0, 0x10, 0x42, 0x00}, Cpu::M68040).mnemonic, "dc.w");

  auto pflushn = dis({0xF5, 0x01}, Cpu::M68040);
  EXPECT_EQ(pflushn.kind, K::MmuBuiltin);
  EXPECT_EQ(pflushn.mnemonic, "PFLUSHN");
  EXPECT_EQ(slot<ea::AddrInd>(pflushn, 0).reg, 1);
  // The cache number is bits 7 to 6 of the opcode, 3 in 0xF4D8 for both caches. Scope "all" needs
  // no address, so slot 1 stays empty, whereas CPUSHL below works on a line and names its address
  // register.
  auto cinva = dis({0xF4, 0xD8}, Cpu::M68040);
  EXPECT_EQ(cinva.mnemonic, "CINVA");
  EXPECT_EQ(slot<ea::CacheSpec>(cinva, 0).cache, 3);
  EXPECT_FALSE(cinva.operands[1]);
  auto cpushl = dis({0xF4, 0x6A}, Cpu::M68060);
  EXPECT_EQ(cpushl.mnemonic, "CPUSHL");
  EXPECT_EQ(slot<ea::CacheSpec>(cpushl, 0).cache, 1);
  EXPECT_EQ(slot<ea::AddrInd>(cpushl, 1).reg, 2);
  EXPECT_EQ(dis({0xF4, 0xC0}, Cpu::M68040).mnemonic, "dc.w");  // no scope

  auto bf = dis({0xE9, 0xD0, 0x10, 0x08}, Cpu::M68020);  // BFEXTU (A0){0:8},D1
  EXPECT_EQ(bf.kind, K::Bfextu);
  EXPECT_EQ(slot<ea::AddrInd>(bf, 0).reg, 0);
  EXPECT_EQ(slot<ea::DataReg>(bf, 1).reg, 1);
  EXPECT_EQ(bf.length, 4);
}

TEST(Disasm, Summary) {
  // A summary is built from the opcode word alone, so only values packed into that word, such as
  // MOVEQ's 5, can appear in it.
  auto s = disasm::summarise_opcode(0x7005);  // MOVEQ #5,D0
  EXPECT_EQ(s.kind, K::Moveq);
  EXPECT_TRUE(s.quick_imm);
  EXPECT_EQ(s.quick_value, 5);
  EXPECT_TRUE(s.dst_is_reg);
  EXPECT_EQ(s.dst_reg, 0);
  EXPECT_EQ(s.src_kind, static_cast<std::uint8_t>(OperandTag::Immediate));
  // The condition is bits 11 to 8 of 0x6702, which is 7, the code of CondCode::Eq. With no
  // destination operand, dst_kind is 255.
  auto b = disasm::summarise_opcode(0x6702);
  EXPECT_TRUE(b.conditional);
  EXPECT_EQ(b.condition, 7);
  EXPECT_EQ(b.dst_kind, 255);
  auto cf = disasm::summarise_opcode(0xA140, Cpu::ColdFire, false);  // MOV3Q #-1,D0
  EXPECT_EQ(cf.kind, K::Mov3q);
  EXPECT_FALSE(cf.has_size);
  auto f = disasm::summarise_opcode(0xF200, Cpu::M68020, true);
  EXPECT_EQ(f.status, kFpuWord);
}

TEST(Operands, EqualityAndDebugText) {
  ea::AddrIdx a{0, {}, 4, std::nullopt, false};
  ea::AddrIdx b = a;
  // An outer displacement of 0 is not the same as none, so this one change must make the operands
  // unequal.
  b.outer = 0;
  EXPECT_NE(Operand{a}, Operand{b});
  EXPECT_EQ(Operand{a}, Operand{a});
  // The operand type takes part in equality: the fields here match, but Sym and SymPc are
  // different operands.
  EXPECT_NE((Operand{ea::Sym{"x", 2}}), (Operand{ea::SymPc{"x", 2}}));
  EXPECT_EQ(Operand{ea::Immediate{5}}, Operand{ea::Immediate{5}});
  EXPECT_NE(Operand{ea::AbsShort{5}}, Operand{ea::AbsLong{5}});
  Operand sb = ea::SymBase{"data", 4, 5};
  // Copying an operand must copy its name too; changing the copy may not reach the original.
  Operand copy = sb;
  std::get<ea::SymBase>(copy).name = "other";
  EXPECT_EQ(std::get<ea::SymBase>(sb).name, "data");

  EXPECT_EQ(operand_debug(Operand{ea::DataReg{3}}), "DataReg(3)");
  EXPECT_EQ(operand_debug(Operand{ea::AddrDisp{5, -4}}), "AddrDisp { an: 5, disp: -4 }");
  EXPECT_EQ(operand_debug(Operand{ea::Sr{}}), "Sr");
  EXPECT_EQ(operand_debug(Operand{ea::Sym{"x", 2}}), "Sym { name: \"x\", disp: 2 }");
  // The index was built from empty braces, so this text also pins its defaults: data register 0,
  // word size, scale 1, not suppressed.
  EXPECT_EQ(operand_debug(Operand{b}),
            "AddrIdx { an: 0, idx: IndexReg { kind: Data, reg: 0, size: Word, scale: 1, "
            "suppressed: false }, disp: 4, outer: Some(0), indirect: false }");
  EXPECT_EQ(operand_debug(std::optional<Operand>{}), "None");
  EXPECT_EQ(operand_debug(std::optional<Operand>{ea::Usp{}}), "Some(Usp)");
  EXPECT_EQ(operand_debug(Operand{ea::MacRegHalf{2, true, false}}),
            "MacRegHalf { reg: 2, is_an: true, upper: false }");
  EXPECT_EQ(operand_tag(std::optional<Operand>{}), OperandTag::None);
  EXPECT_EQ(operand_tag(Operand{ea::MacRegHalf{}}), OperandTag::MacRegHalf);
  // Summaries store these tags as plain bytes, so moving an entry in the enum changes the numbers
  // they hold.
  EXPECT_EQ(static_cast<int>(OperandTag::MacRegHalf), 33);
}

}  // namespace
}  // namespace m680x0
