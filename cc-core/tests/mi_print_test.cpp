// The machine-instruction printer: the text of each form, and the malformed
// records that are internal failures.
#include "backend/machine/mi_instr.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace cc_core::machine {
namespace {

namespace ea = m680x0::ea;
using K = InstrKind;
constexpr auto B = MiSize::Byte;
constexpr auto W = MiSize::Word;
constexpr auto L = MiSize::Long;

// The casts in these helpers are needed because braced initialisation rejects a narrowing
// conversion from a run-time int. No range is checked here, so a caller must pass a real register
// number.
Operand d(int n) { return ea::DataReg{static_cast<std::uint8_t>(n)}; }
Operand a(int n) { return ea::AddrReg{static_cast<std::uint8_t>(n)}; }
Operand fp(int n) { return ea::FpReg{static_cast<std::uint8_t>(n)}; }
// Stores the two's complement bits of v: -8 is held as 0xFFFFFFF8, and the table below expects the
// printer to read it back as signed, "#-8".
Operand imm(std::int32_t v) { return ea::Immediate{static_cast<std::uint32_t>(v)}; }
// Scale is the literal factor, not a shift count: 2 prints as "*2" and 4 as "*4", while 1 prints
// no suffix, as in "6(pc,d0.w)".
m680x0::IndexReg idx(m680x0::IndexKind k, int r, m680x0::IndexSize s, int scale) {
  return {k, static_cast<std::uint8_t>(r), s, static_cast<std::uint8_t>(scale), false};
}

// Takes the record by value and returns the changed copy, so a condition can be added inside a
// table row to an instruction built by mi_op.
MiInstr with_cond(MiInstr mi, Cond c) {
  mi.cond = c;
  return mi;
}

struct Case {
  MiInstr mi;
  const char* text;
};

// Pins the exact text of single records, spacing included: an empty data list still gives "dc.w "
// with its trailing space. Register 7 is written sp in a movem address but a7 elsewhere, as the
// "(sp)+" and "-(a7)" rows show.
TEST(MiPrint, Forms) {
  // A label takes precedence over the rest of the record: this complete move prints as ".bb4:" and
  // nothing else.
  MiInstr labelled = mi_op(K::Move, L, d(0), d(1));
  labelled.label = MachineSymbol::local(4);
  // Condition F has its own spelling, dbra, whereas T below goes through the ordinary condition
  // suffix and gives dbt. The counter register travels in dst, separate from the branch target.
  MiInstr dbra = mi_branch(K::Dbcc, MachineSymbol::local(2), Cond::F);
  dbra.dst = d(0);
  MiInstr dbt = dbra;
  dbt.cond = Cond::T;
  // With a symbol set, the displacement becomes a signed offset after the name: -2 gives
  // ".bb7-2(pc,...)". The 0 and 4 variants cover a zero that disappears and a positive value that
  // needs its own "+". Without a symbol, the number stands alone.
  MiInstr pcsym = mi_op(K::Move, W, ea::PcIdxEnc{-2, idx(m680x0::IndexKind::Data, 0, m680x0::IndexSize::Word, 2)}, d(1));
  pcsym.symbol = ".bb7";
  MiInstr pcsym0 = pcsym;
  // std::get returns a reference into the copy's own operand, so pcsym keeps -2. It would throw if
  // the source held another operand type.
  std::get<ea::PcIdxEnc>(*pcsym0.src).disp = 0;
  MiInstr pcsym4 = pcsym;
  std::get<ea::PcIdxEnc>(*pcsym4.src).disp = 4;

  // The printed size often differs from the record's. Movem with B or no size prints .l, and Ext
  // with B prints extb.l. Once an fp register is involved, register-to-register forms print .x
  // whatever the size, a memory operand with no size prints .d and with B prints .x, and a long
  // data register gives .l on a move but .s on an add. Addresses differ in sign: the short 0xFFF8
  // prints as -8, the long 0xFFFF8240 as unsigned 4294935104.
  const Case cases[] = {
      {labelled, ".bb4:"},
      {mi_data(L, {item::Int{5}, item::SymbolOffset{MachineSymbol::global("_tab"), -2},
                   item::Difference{MachineSymbol::local(3), MachineSymbol::local(1)}}),
       "dc.l 5,_tab-2,.bb3-(.bb1)"},
      {mi_data(B, {item::SelfRelative{MachineSymbol::string_lit(3)}, item::SymbolOffset{MachineSymbol::float_const(1), 7}}),
       "dc.b __str3-*,__fp1+7"},
      {mi_data(W, {}), "dc.w "},
      {dbra, "dbra d0,.bb2"},
      {dbt, "dbt d0,.bb2"},
      {mi_branch(K::Jsr, MachineSymbol::global("_f")), "jsr _f"},
      {mi_branch(K::Bra, MachineSymbol::local_raw(".L1")), "bra .L1"},
      {mi_branch(K::Bsr, MachineSymbol::fastcall("@f")), "bsr @f"},
      {mi_branch(K::Jmp, MachineSymbol::local(0)), "jmp .bb0"},
      {mi_branch(K::Bcc, MachineSymbol::local(9), Cond::Ne), "bne .bb9"},
      {mi_branch(K::Bcc, MachineSymbol::local(9), Cond::T), "bt .bb9"},
      {mi_op(K::Movem, B, ea::RegList{0x040C}, ea::AddrPreDec{7}), "movem.l d2-d3/a2-a2,-(sp)"},
      {mi_op(K::Movem, W, ea::AddrPostInc{7}, ea::RegList{0x0C0F}), "movem.w (sp)+,d0-d3/a2-a3"},
      {mi_op(K::Movem, std::nullopt, ea::RegList{0x20}, ea::AddrPreDec{3}), "movem.l d5-d5,-(a3)"},
      {mi_op(K::Link, std::nullopt, imm(-8), a(6)), "link a6,#-8"},
      {with_cond(mi_op(K::Scc, B, d(7), d(1)), Cond::Eq), "seq d1"},
      {mi_op(K::Move, L, ea::AddrDisp{6, 0}, d(0)), "move.l 0(a6),d0"},
      {mi_op(K::Move, W, ea::AbsShort{0xFFF8}, ea::AbsLong{0xFFFF8240}), "move.w -8,4294935104"},
      {mi_op(K::Moveq, L, imm(-1), d(3)), "moveq.l #-1,d3"},
      {mi_op(K::Lea, L, ea::Sym{"_x", -4}, a(0)), "lea.l _x-4,a0"},
      {mi_op(K::Move, L, ea::SymBase{"_x", 0, 6}, d(0)), "move.l _x-__sda_base(a6),d0"},
      {mi_op(K::Move, L, ea::SymPc{"_t", 8}, d(0)), "move.l _t+8(pc),d0"},
      {mi_op(K::Ext, B, std::nullopt, d(1)), "extb.l d1"},
      {mi_op(K::Ext, B, d(2), std::nullopt), "extb.l d2"},
      {mi_op(K::Ext, W, std::nullopt, d(1)), "ext.w d1"},
      {mi_op(K::Move, L, d(0), fp(0)), "fmove.l d0,fp0"},
      {mi_op(K::Add, L, d(0), fp(0)), "fadd.s d0,fp0"},
      {mi_op(K::Tst, std::nullopt, fp(1), std::nullopt), "ftst.x fp1"},
      {mi_op(K::Move, std::nullopt, ea::AddrInd{0}, fp(0)), "fmove.d (a0),fp0"},
      {mi_op(K::Move, B, ea::AddrInd{0}, fp(0)), "fmove.x (a0),fp0"},
      {mi_op(K::Move, W, fp(2), ea::AddrDisp{5, -6}), "fmove.w fp2,-6(a5)"},
      {mi_op(K::Divs, L, fp(1), fp(0)), "fdiv.x fp1,fp0"},
      {mi_op(K::Ext, L, fp(1), fp(0)), "fintrz.x fp1,fp0"},
      {mi_op(K::Divs, L, d(2), ea::RegPair{1, 0}), "divsl.l d2,d1:d0"},
      {mi_op(K::Divu, L, imm(10), ea::RegPair{3, 2}), "divul.l #10,d3:d2"},
      {mi_op(K::Move, L, ea::AddrIdx{0, idx(m680x0::IndexKind::Addr, 1, m680x0::IndexSize::Long, 4), -3, std::nullopt, false}, ea::AddrPostInc{1}),
       "move.l -3(a0,a1.l*4),(a1)+"},
      {pcsym, "move.w .bb7-2(pc,d0.w*2),d1"},
      {pcsym0, "move.w .bb7(pc,d0.w*2),d1"},
      {pcsym4, "move.w .bb7+4(pc,d0.w*2),d1"},
      {mi_op(K::Move, W, ea::PcIdxEnc{6, idx(m680x0::IndexKind::Data, 0, m680x0::IndexSize::Word, 1)}, d(1)),
       "move.w 6(pc,d0.w),d1"},
      {mi_op(K::Rts, std::nullopt, std::nullopt, std::nullopt), "rts"},
      {mi_op(K::Trap, std::nullopt, imm(1), std::nullopt), "trap #1"},
      {mi_op(K::MoveSr, W, d(0), ea::Sr{}), "move.w d0,sr"},
      {mi_op(K::MoveCcrFrom, W, ea::Ccr{}, d(0)), "move.w ccr,d0"},
      {mi_op(K::MoveUsp, L, ea::Usp{}, a(0)), "move.l usp,a0"},
      {mi_op(K::Addi, L, imm(2147483647), ea::AddrPreDec{7}), "add.l #2147483647,-(a7)"},
      {mi_op(K::Swap, std::nullopt, std::nullopt, d(4)), "swap d4"},
      {mi_op(K::Clr, W, std::nullopt, ea::BranchTarget{4000000000u}), "clr.w 4000000000"},
  };
  // The expected text is streamed as well, so a failing row can be found in the table; EXPECT lets
  // the remaining rows run.
  for (const Case& c : cases) EXPECT_EQ(instr_to_string(c.mi), c.text) << c.text;
}

TEST(MiPrint, LongCallsAreAnOptionOfThePrintingCall) {
  const MiInstr call = mi_branch(K::Jsr, MachineSymbol::global("_f"));
  const PrintOptions long_calls{.long_calls = true};
  EXPECT_EQ(instr_to_string(call, long_calls), "jsr (_f).L");
  EXPECT_EQ(instr_to_string(call), "jsr _f");
  // Only a call changes: a branch to a subroutine and a jump keep their text.
  const std::vector<MiInstr> list = {mi_label(MachineSymbol::local(3)), call,
                                     mi_branch(K::Bsr, MachineSymbol::global("_g")),
                                     mi_branch(K::Jmp, MachineSymbol::local(3))};
  std::string text;
  append_instruction_lines(text, list, long_calls);
  EXPECT_EQ(text, ".bb3:\n    jsr (_f).L\n    bsr _g\n    jmp .bb3\n");
  // The append function adds to what is there, so without this clear the second comparison would
  // see both listings.
  text.clear();
  append_instruction_lines(text, list);
  EXPECT_EQ(text, ".bb3:\n    jsr _f\n    bsr _g\n    jmp .bb3\n");
}

// Unlike instr_to_string, vasm_text accepts records that carry their text as a string. Surrounding
// blanks and the newline are gone from the result, and a default-constructed record yields empty
// text instead of a failure.
TEST(MiPrint, TextOnlyLines) {
  EXPECT_EQ(vasm_text(mi_raw("\t  rts \n")), "rts");
  EXPECT_EQ(vasm_text(mi_directive("  section text")), "section text");
  MiInstr bare;
  EXPECT_EQ(vasm_text(bare), "");
  EXPECT_EQ(vasm_text(mi_label(MachineSymbol::local(1))), ".bb1:");
}

// A list's lines after text already written: a label unindented, a
// directive as it stands, a kept line and every instruction indented, each
// ended by a newline. Long enough to outgrow the text's storage many times,
// and with a symbol longer than one step of growth.
TEST(MiPrint, ListLinesAfterExistingText) {
  MiInstr pcsym = mi_op(K::Move, W, ea::PcIdxEnc{-2, idx(m680x0::IndexKind::Data, 0, m680x0::IndexSize::Word, 2)}, d(1));
  pcsym.symbol = ".bb7";
  const std::string long_name(9000, 'x');
  const MiInstr unit[] = {
      mi_label(MachineSymbol::local(12)),
      mi_directive("    xdef _f"),
      mi_raw("; regcall:d3"),
      mi_op(K::Move, L, ea::AddrDisp{5, -6}, ea::AddrPostInc{1}),
      mi_branch(K::Bcc, MachineSymbol::local(3), Cond::Gt),
      mi_data(W, {item::Int{-1}, item::SymbolOffset{MachineSymbol::string_lit(2), 3}}),
      pcsym,
      mi_op(K::Movem, L, ea::RegList{0x7C0C}, ea::AddrPreDec{7}),
  };
  std::vector<MiInstr> list;
  // The expected text is built record by record and starts with the same line as the output, so
  // the test checks both that earlier text survives and that list printing agrees with single
  // printing.
  std::string want = "    TEXT\n";
  for (int round = 0; round < 3000; ++round)
    for (const MiInstr& mi : unit) {
      list.push_back(mi);
      // The order of these tests matters. A data record must not reach the branch that reads raw,
      // hence the check on data, and a kept line (Illegal) must be read from raw because
      // instr_to_string throws for it.
      if (mi.label) want += instr_to_string(mi);
      else if (mi.kind == K::Nop && !mi.data) want += *mi.raw;
      else if (mi.kind == K::Illegal) want += "    " + *mi.raw;
      else want += "    " + instr_to_string(mi);
      want += '\n';
    }
  list.push_back(mi_op(K::Lea, L, ea::Sym{long_name, 4}, a(0)));
  want += "    lea.l " + long_name + "+4,a0\n";
  std::string out = "    TEXT\n";
  append_instruction_lines(out, list);
  // The first difference, shown with what follows it.
  std::size_t at = 0;
  while (at < out.size() && at < want.size() && out[at] == want[at]) ++at;
  // Comparing a 60-byte window keeps a failure message short. When the texts match, at equals both
  // sizes and substr returns an empty string, which is allowed at exactly the end. If one text is
  // a prefix of the other, one window is empty and the other is not.
  EXPECT_EQ(out.substr(at, 60), want.substr(at, 60)) << "at byte " << at;
  EXPECT_EQ(out.size(), want.size());
}

// Bits 0 to 7 stand for d0 to d7 and bits 8 to 15 for a0 to a7. A run of set bits becomes a range,
// a lone bit a range onto itself, and a run stops at the bank boundary: 0xFFFF gives two ranges
// although bits 7 and 8 are adjacent. 0x8155 has bits 0, 2, 4, 6, 8 and 15 set, hence six ranges.
TEST(MiPrint, RegisterLists) {
  EXPECT_EQ(reglist_to_string(0), "");
  EXPECT_EQ(reglist_to_string(0x0C0F), "d0-d3/a2-a3");
  EXPECT_EQ(reglist_to_string(0x0020), "d5-d5");
  EXPECT_EQ(reglist_to_string(0xFFFF), "d0-d7/a0-a7");
  EXPECT_EQ(reglist_to_string(0x8155), "d0-d0/d2-d2/d4-d4/d6-d6/a0-a0/a7-a7");
}

// The message is matched in full, so rewording one in the printer means changing its row here.
TEST(MiPrint, MalformedRecordsAreInternalFailures) {
  MiInstr scc_target = mi_branch(K::Scc, MachineSymbol::local(1), Cond::Eq);
  MiInstr dbcc_nodst = mi_branch(K::Dbcc, MachineSymbol::local(1), Cond::Ne);
  MiInstr bcc_nocond = mi_branch(K::Bcc, MachineSymbol::local(1));
  // The 4 is the outer displacement. The printable AddrIdx row in the Forms test passes nullopt in
  // that place.
  MiInstr outer = mi_op(K::Move, L, ea::AddrIdx{0, {}, 0, 4, false}, d(0));
  const std::pair<MiInstr, const char*> cases[] = {
      {mi_op(K::Cmpm, B, ea::AddrPostInc{0}, ea::AddrPostInc{1}), "mi_mnemonic: unhandled InstrKind Cmpm"},
      {mi_op(K::Move, L, ea::PcDisp{4}, d(0)), "fmt_ea: unsupported operand PcDisp(4)"},
      {scc_target, "vasm_text_one: unexpected target on Scc"},
      {dbcc_nodst, "Dbcc requires a counter register"},
      {bcc_nocond, "Bcc requires a condition"},
      {mi_op(K::Scc, B, std::nullopt, d(0)), "Scc requires a condition"},
      {mi_op(K::Movem, L, std::nullopt, ea::AddrPreDec{7}), "Movem requires a source"},
      {mi_op(K::Link, std::nullopt, std::nullopt, a(6)), "Link requires #disp in src"},
      {mi_op(K::Ext, B, std::nullopt, std::nullopt), "Ext requires dst"},
      {mi_op(K::Divs, L, std::nullopt, ea::RegPair{1, 0}), "Div requires src"},
      {mi_raw("rts"), "vasm_text_one: Ik::Illegal carries its text on mi.raw; call vasm_text() instead"},
      {outer, "fmt_ea: AddrIdx with outer displacement or memory-indirect not supported"},
  };
  for (const auto& [mi, msg] : cases) {
    try {
      (void)instr_to_string(mi);
      // Reached when printing returns normally; without it, a malformed record that printed some
      // text would pass unnoticed.
      ADD_FAILURE() << "no failure for " << msg;
    } catch (const std::logic_error& e) {
      // Wrapping what() in a string makes this compare characters; two plain char pointers would
      // be compared by address.
      EXPECT_EQ(std::string(e.what()), msg);
    }
  }
}

// Copying must duplicate the aux record and equality must look at its contents. Were it shared
// between copies, the write to copy.aux->c would also change mi: the two would still compare equal
// and the last check would read 3 instead of 2.
TEST(MiPrint, CopiesCarryTheOutOfLineRecord) {
  MiInstr mi = mi_branch(K::Jsr, MachineSymbol::global("_f"));
  mi.aux = MiAux{MachineSymbol::global("a"), MachineSymbol::local(1), MachineSymbol::float_const(2), std::nullopt};
  mi.known_leaf_call = true;
  MiInstr copy = mi;
  EXPECT_EQ(copy, mi);
  copy.aux->c = MachineSymbol::float_const(3);
  EXPECT_NE(copy, mi);
  EXPECT_EQ(mi.aux->c.number, 2u);
}

}  // namespace
}  // namespace cc_core::machine
