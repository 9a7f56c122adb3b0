// Every form the machine-instruction printer writes assembles to the same
// bytes with da-zo's assembler and with GNU as for the 68020 and 68881.
#include "backend/machine/mi_instr.hpp"

#include <test_support/peer.hpp>

#include <gtest/gtest.h>

#include <filesystem>

namespace cc_core::machine {
namespace {

namespace ea = m680x0::ea;
using K = InstrKind;
constexpr auto B = MiSize::Byte;
constexpr auto W = MiSize::Word;
constexpr auto L = MiSize::Long;

// The register helpers narrow their number to eight bits without a range check, so callers must
// pass 0 to 7.
Operand d(int n) { return ea::DataReg{static_cast<std::uint8_t>(n)}; }
Operand a(int n) { return ea::AddrReg{static_cast<std::uint8_t>(n)}; }
Operand fp(int n) { return ea::FpReg{static_cast<std::uint8_t>(n)}; }
// Negative values keep their two's complement bits: imm(-1) holds 0xFFFFFFFF.
Operand imm(std::int32_t v) { return ea::Immediate{static_cast<std::uint32_t>(v)}; }

// Builds one program, not separate samples: the two labels it defines are referenced by other
// entries, and the test assembles the whole list as a single source. Only _ext stays undefined
// here, to be given a value at link time. A new entry must be accepted by both assemblers, since
// one rejected line fails the whole test.
std::vector<MiInstr> printed_forms() {
  // As scaled indexes these are a1.l*4, d0.w*1 and d0.w*2, so both register kinds, both index
  // sizes and three scales are used.
  m680x0::IndexReg xl{m680x0::IndexKind::Addr, 1, m680x0::IndexSize::Long, 4, false};
  m680x0::IndexReg xw{m680x0::IndexKind::Data, 0, m680x0::IndexSize::Word, 1, false};
  m680x0::IndexReg xw2{m680x0::IndexKind::Data, 0, m680x0::IndexSize::Word, 2, false};
  // Values sit at the edges where encodings change: 32767 is the largest signed 16-bit
  // displacement, displacement 0 could be shortened to plain indirect, and 0xFFF8 as a short
  // address sign-extends to 0xFFFFFFF8.
  const Operand sources[] = {d(3), a(2), ea::AddrInd{0}, ea::AddrPostInc{1}, ea::AddrPreDec{2},
                             ea::AddrDisp{5, -8}, ea::AddrDisp{6, 0}, ea::AddrDisp{4, 32767},
                             ea::AddrIdx{0, xl, -3, std::nullopt, false}, ea::AddrIdx{3, xw, 100, std::nullopt, false},
                             ea::AbsShort{0xFFF8}, ea::AbsLong{0x00FF8240}, ea::Sym{"_ext", 0}, ea::Sym{"_ext", -4},
                             ea::Sym{"_ext", 8}, ea::SymPc{"lbl", 0}, ea::SymPc{"lbl", 2}, ea::PcIdxEnc{6, xw2},
                             imm(-1), imm(1000)};
  std::vector<MiInstr> out;
  // Comes first so that lbl is at offset 0, which the link at address 0 turns into absolute
  // address 0.
  out.push_back(mi_label(MachineSymbol::global("lbl")));
  for (const Operand& s : sources) {
    out.push_back(mi_op(K::Move, L, s, d(1)));
    // The memory destination needs an extension word of its own, which must follow those of the
    // source.
    out.push_back(mi_op(K::Move, W, s, ea::AddrDisp{5, -2}));
    // GNU as turns add, cmp and and with an immediate into their immediate
    // forms; the built-in assembler encodes what is written. Both are right,
    // and only the register and memory sources are compared here.
    if (std::holds_alternative<ea::Immediate>(s)) continue;
    out.push_back(mi_op(K::Add, L, s, d(0)));
    out.push_back(mi_op(K::Cmp, W, s, d(7)));
  }
  // The same nine forms at each size. Byte predecrement on a7 moves it by 2, not 1, and addq
  // stores the count 8 as 0 in its three-bit field.
  for (auto sz : {B, W, L}) {
    out.push_back(mi_op(K::Clr, sz, std::nullopt, ea::AddrPreDec{7}));
    out.push_back(mi_op(K::Tst, sz, ea::AddrInd{0}, std::nullopt));
    out.push_back(mi_op(K::Neg, sz, std::nullopt, d(2)));
    out.push_back(mi_op(K::And, sz, d(3), d(2)));
    out.push_back(mi_op(K::Or, sz, d(1), ea::AddrInd{1}));
    out.push_back(mi_op(K::Eor, sz, d(1), d(2)));
    out.push_back(mi_op(K::Lsl, sz, imm(3), d(4)));
    out.push_back(mi_op(K::Asr, sz, d(1), d(4)));
    out.push_back(mi_op(K::Addq, sz, imm(8), d(5)));
  }
  out.push_back(mi_op(K::Movea, L, d(0), a(1)));
  // -40000 does not fit in a signed word, so the immediate needs its full 32 bits.
  out.push_back(mi_op(K::Adda, L, imm(-40000), a(7)));
  out.push_back(mi_op(K::Suba, W, d(1), a(7)));
  out.push_back(mi_op(K::Lea, L, ea::Sym{"_ext", 4}, a(0)));
  out.push_back(mi_op(K::Pea, L, ea::AddrDisp{5, 8}, std::nullopt));
  // The lowest value moveq's signed byte can hold.
  out.push_back(mi_op(K::Moveq, L, imm(-128), d(3)));
  out.push_back(mi_op(K::Swap, std::nullopt, std::nullopt, d(4)));
  out.push_back(mi_op(K::Ext, W, std::nullopt, d(1)));
  out.push_back(mi_op(K::Ext, L, std::nullopt, d(1)));
  out.push_back(mi_op(K::Ext, B, std::nullopt, d(1)));
  out.push_back(mi_op(K::Mulu, W, d(1), d(2)));
  out.push_back(mi_op(K::Muls, L, ea::AddrInd{0}, d(2)));
  out.push_back(mi_op(K::Divs, W, imm(7), d(2)));
  // The long divides name a register pair as destination, unlike the word divide above with its
  // single register.
  out.push_back(mi_op(K::Divs, L, d(2), ea::RegPair{1, 0}));
  out.push_back(mi_op(K::Divu, L, imm(10), ea::RegPair{3, 2}));
  out.push_back(mi_op(K::Btst, B, imm(3), ea::AddrInd{0}));
  out.push_back(mi_op(K::Bset, L, d(1), d(0)));
  // Save and restore share the list 0x0C3C, but the predecrement form stores its mask in reverse
  // bit order, so one encoded mask is 0x0C3C and the other 0x3C30.
  out.push_back(mi_op(K::Movem, L, ea::RegList{0x0C3C}, ea::AddrPreDec{7}));
  out.push_back(mi_op(K::Movem, L, ea::AddrPostInc{7}, ea::RegList{0x0C3C}));
  out.push_back(mi_op(K::Movem, W, ea::RegList{0x0001}, ea::AddrDisp{5, -20}));
  out.push_back(mi_op(K::Link, std::nullopt, imm(-8), a(5)));
  // The lowest displacement that still fits link's 16-bit form.
  out.push_back(mi_op(K::Link, std::nullopt, imm(-32768), a(5)));
  out.push_back(mi_op(K::Unlk, std::nullopt, std::nullopt, a(5)));
  // Covers condition numbers 0 to 15; the mask keeps the register within d0 to d7, so conditions 0
  // and 8 both write d0.
  for (int c = 0; c < 16; ++c) {
    MiInstr s = mi_op(K::Scc, std::nullopt, std::nullopt, d(c & 7));
    s.cond = static_cast<Cond>(c);
    out.push_back(s);
  }
  // From here an FpReg operand selects the floating-point form of kinds also used for integers
  // above.
  out.push_back(mi_op(K::Move, L, d(0), fp(0)));
  out.push_back(mi_op(K::Move, W, d(0), fp(0)));
  out.push_back(mi_op(K::Add, L, d(0), fp(0)));
  out.push_back(mi_op(K::Sub, std::nullopt, ea::AddrInd{0}, fp(1)));
  out.push_back(mi_op(K::Mulu, B, ea::AddrDisp{5, -12}, fp(2)));
  out.push_back(mi_op(K::Divs, W, ea::AddrInd{1}, fp(3)));
  out.push_back(mi_op(K::Cmp, L, ea::AddrInd{1}, fp(3)));
  out.push_back(mi_op(K::Tst, std::nullopt, fp(1), std::nullopt));
  out.push_back(mi_op(K::Neg, std::nullopt, fp(1), fp(2)));
  out.push_back(mi_op(K::Ext, L, fp(1), fp(0)));
  out.push_back(mi_op(K::Move, std::nullopt, fp(0), ea::AddrPreDec{7}));
  out.push_back(mi_op(K::MoveSr, W, d(0), ea::Sr{}));
  out.push_back(mi_op(K::MoveCcr, W, d(0), ea::Ccr{}));
  out.push_back(mi_op(K::Trap, std::nullopt, imm(1), std::nullopt));
  out.push_back(mi_op(K::Jsr, std::nullopt, ea::AddrInd{2}, std::nullopt));
  out.push_back(mi_op(K::Jmp, std::nullopt, ea::AddrIdx{0, xl, 0, std::nullopt, false}, std::nullopt));
  out.push_back(mi_branch(K::Jsr, MachineSymbol::global("_ext")));
  out.push_back(mi_branch(K::Jmp, MachineSymbol::global("_ext")));
  out.push_back(mi_op(K::Rts, std::nullopt, std::nullopt, std::nullopt));
  out.push_back(mi_op(K::Rte, std::nullopt, std::nullopt, std::nullopt));
  out.push_back(mi_op(K::Rtr, std::nullopt, std::nullopt, std::nullopt));
  // Two bytes, so the words that follow stay on an even address.
  out.push_back(mi_data(B, {item::Int{1}, item::Int{255}}));
  // The difference refers forward to local label 1, defined by the last entry. With lbl at 0 it
  // equals the length of everything before that label.
  out.push_back(mi_data(W, {item::Int{-2}, item::Difference{MachineSymbol::local(1), MachineSymbol::global("lbl")}}));
  // With _ext linked at 0x1000 the first item becomes 0xFFE; 70000 needs more than 16 bits.
  out.push_back(mi_data(L, {item::SymbolOffset{MachineSymbol::global("_ext"), -2}, item::Int{70000}}));
  out.push_back(mi_label(MachineSymbol::local(1)));
  return out;
}

TEST(MiAssemble, GnuAsAndDaZoAgreeOnEveryPrintedForm) {
  const std::string dazo = std::string(KZ_BINARY_DIR) + "/da-zo";
  // Without either tool there is nothing to compare, so the test skips instead of failing.
  if (!test_support::have_tool("m68k-linux-gnu-as") || !std::filesystem::exists(dazo))
    GTEST_SKIP() << "needs m68k-linux-gnu-as and the da-zo binary";
  std::string body;
  for (const MiInstr& mi : printed_forms()) {
    // Labels start in the first column and instructions are indented.
    body += mi.label ? "" : "    ";
    body += instr_to_string(mi);
    body += '\n';
  }
  test_support::TempDir dir("kz_mi_asm");
  // GNU as names the section .text; the built-in assembler takes TEXT.
  std::string gnu = dir.write("g.s", "    .text\n" + body);
  // The xref declares _ext as external; GNU as treats undefined symbols that way by itself.
  std::string ours = dir.write("z.s", "    xref _ext\n    TEXT\n" + body);
  std::string g = dir.file("g.o").string(), z = dir.file("z.o").string();
  // The printed text writes registers without a % prefix, which GNU as accepts here only through
  // the prefix option.
  auto rg = test_support::run_peer("m68k-linux-gnu-as -m68020 -m68881 --register-prefix-optional " + gnu + " -o " + g,
                                   test_support::PeerOutput::WithErrors);
  ASSERT_EQ(rg.status, 0) << rg.output;
  auto rz = test_support::run_peer(dazo + " -c --mcpu 68020 --hard-float " + ours + " -o " + z,
                                   test_support::PeerOutput::WithErrors);
  ASSERT_EQ(rz.status, 0) << rz.output;
  // Linked at 0 with _ext at 0x1000, so both objects' relocations are
  // applied the same way; then the section's bytes, one instruction a line.
  auto bytes = [&](const std::string& obj) {
    std::string x = obj + ".x";
    auto l = test_support::run_peer("m68k-linux-gnu-ld -Ttext=0 -e 0 --defsym _ext=0x1000 " + obj + " -o " + x,
                                    test_support::PeerOutput::WithErrors);
    // EXPECT, because ASSERT cannot be used in a lambda that returns a value. It also fails the
    // test when both links fail and the two listings come out equally empty.
    EXPECT_EQ(l.status, 0) << l.output;
    // The -z option stops objdump from eliding runs of zeros. The first six lines, which name the
    // file, are dropped as they would differ, and cut keeps only address and bytes, leaving out
    // the disassembled text.
    return test_support::run_peer("m68k-linux-gnu-objdump -d -z " + x + " | tail -n +7 | cut -f1,2").output;
  };
  EXPECT_EQ(bytes(z), bytes(g)) << body;
}

}  // namespace
}  // namespace cc_core::machine
