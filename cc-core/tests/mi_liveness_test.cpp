// Register liveness over final machine instructions: branches through
// labels, opaque control flow, raw lines, calls and the data-register widths.
#include <gtest/gtest.h>

#include <tuple>

#include "backend/mi_liveness/mi_liveness.hpp"

namespace cc_core::mi_liveness {
namespace {

using machine::MiInstr;
using machine::MiSize;
namespace ea = m680x0::ea;
using m680x0::InstrKind;

// Data registers take bits 0 to 7 of a register set, so masking with 0xff keeps just them. D(3) is
// 0x08.
constexpr RegSet D(unsigned n) {
  return RegSet{1} << n;
}
// Address registers follow the data registers: A(0) is bit 8 and the stack pointer A(7) is bit 15,
// or 0x8000.
constexpr RegSet A(unsigned n) {
  return RegSet{1} << (8 + n);
}
constexpr RegSet kCcr = m680x0::kRegCcr;

MiInstr move_l(m680x0::Operand s, m680x0::Operand d) {
  return machine::mi_op(InstrKind::Move, MiSize::Long, s, d);
}
MiInstr rts() {
  return machine::mi_op(InstrKind::Rts, std::nullopt, std::nullopt, std::nullopt);
}
// The numbered form of a label. Branches built with MachineSymbol::local and the same number lead
// to it, and so does a raw line that names ".bb" followed by that number.
MiInstr label(std::uint32_t n) {
  return machine::mi_label(machine::MachineSymbol::local(n));
}

// Each entry point must cope with a list that has no last entry to start the backward walk from.
TEST(MiLiveness, EmptyListGivesEmptyVectors) {
  std::vector<MiInstr> none;
  EXPECT_TRUE(live_in_masks(none).empty());
  EXPECT_TRUE(liveness_plain(none).empty());
  auto [in, out] = width_masks_plain(none);
  EXPECT_TRUE(in.empty());
  EXPECT_TRUE(out.empty());
}

TEST(MiLiveness, StraightListReadsBeforeWrites) {
  std::vector<MiInstr> l = {move_l(ea::DataReg{1}, ea::DataReg{2}),
                            move_l(ea::DataReg{2}, ea::DataReg{3})};
  // Going backwards, entry 1 drops D3, which it writes, and adds D2, which it reads. Entry 0 then
  // drops D2 and adds D1. The comparison is with the whole set, so nothing may be counted as live
  // past the end of this list either.
  auto live = live_in_masks(l);
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live[1], D(2));
  EXPECT_EQ(live[0], D(1));
}

TEST(MiLiveness, BranchReachesTheFirstOfTwoEqualLabels) {
  // bra .bb4; .bb4: (uses d1); .bb4: (uses d2); rts
  std::vector<MiInstr> l = {machine::mi_branch(InstrKind::Bra, machine::MachineSymbol::local(4)),
                            label(4),
                            move_l(ea::DataReg{1}, ea::DataReg{7}),
                            label(4),
                            move_l(ea::DataReg{2}, ea::DataReg{7}),
                            rts()};
  // From the first label control falls through the second one, so both D1 and D2 are read. Had the
  // branch gone to the second label, only D2 would be live. The mask leaves out the address
  // registers and condition codes.
  auto live = liveness_plain(l);
  EXPECT_EQ(live[0] & 0xff, D(1) | D(2));
  // The jump does not fall into the next instruction's liveness otherwise.
  std::vector<MiInstr> l2 = {machine::mi_branch(InstrKind::Bra, machine::MachineSymbol::local(9)),
                             move_l(ea::DataReg{1}, ea::DataReg{7}), label(9), rts()};
  // D1 is read only by the entry that is jumped over, so it must be missing. What remains is the
  // stack pointer, which the return reads.
  EXPECT_EQ(liveness_plain(l2)[0], A(7));
}

// A label named as a block label is ".bb<n>" is the same label: the first
// of them is the target, whichever form it has and whichever form the
// branch or raw jump names.
TEST(MiLiveness, BlockLabelTextsMatchNamedLabels) {
  using machine::MachineSymbol;
  const auto named = [](std::string n) { return machine::mi_label(MachineSymbol::local_raw(std::move(n))); };
  // Reads the given register and writes D7. As D7 is not read in these lists, the live data
  // registers tell which uses the branch can reach.
  const auto use = [](std::uint8_t d) { return move_l(ea::DataReg{d}, ea::DataReg{7}); };
  struct Case {
    const char* what;
    std::vector<MiInstr> list;
    RegSet first;  // live before the branch, data registers only
  };
  // Most cases put a use of D3, or a second label with its own use, where a wrong target would
  // lead, so each mistake gives a different set. ".bb04" is a name of its own: the raw jump to
  // ".bb4" passes it by, and a branch to it finds no label here and makes everything live.
  const Case cases[] = {
      {"named first",
       {machine::mi_branch(InstrKind::Bra, MachineSymbol::local(4)), named(".bb4"), use(1), label(4), use(2), rts()},
       D(1) | D(2)},
      {"number first",
       {machine::mi_branch(InstrKind::Bra, MachineSymbol::local(4)), label(4), use(1), named(".bb4"), use(2), rts()},
       D(1) | D(2)},
      {"named target",
       {machine::mi_branch(InstrKind::Bra, MachineSymbol::local_raw(".bb4")), use(3), label(4), use(1), rts()},
       D(1)},
      {"raw jump",
       {machine::mi_raw("bra .bb4"), use(3), named(".bb04"), use(2), label(4), use(1), rts()},
       D(1)},
      {"leading zero is another name",
       {machine::mi_branch(InstrKind::Bra, MachineSymbol::local_raw(".bb04")), use(3), label(4), use(1), rts()},
       kOpaqueLive & 0xff},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(liveness_plain(c.list)[0] & 0xff, c.first) << c.what;
    // The same question is put through an empty set of kept analyses, so label matching is checked
    // on that path too and not just on the plain one.
    KeptAnalyses kept;
    EXPECT_EQ(liveness_plain(c.list, &kept)[0] & 0xff, c.first) << c.what;
  }
}

TEST(MiLiveness, UnfollowableFlowMakesEverythingLive) {
  // Three ways to lose track of control: a branch to a label the list does not have, a jump
  // through an address register, and the same jump as raw text.
  std::vector<std::vector<MiInstr>> cases = {
      {label(1), machine::mi_branch(InstrKind::Bra, machine::MachineSymbol::local(5))},
      {machine::mi_op(InstrKind::Jmp, std::nullopt, ea::AddrInd{0}, std::nullopt)},
      {machine::mi_raw("jmp (a0)")},
  };
  for (const auto& l : cases) {
    auto live = liveness_plain(l);
    // The jump is the last entry in each list, so back() is the set before it. Masking with
    // kOpaqueLive asks that each of its registers be there and lets further bits pass.
    EXPECT_EQ(live.back() & kOpaqueLive, kOpaqueLive);
  }
}

TEST(MiLiveness, RawBranchLines) {
  std::vector<MiInstr> l = {machine::mi_raw("beq .bb4"), move_l(ea::DataReg{1}, ea::DataReg{7}), rts(),
                            label(4), move_l(ea::DataReg{3}, ea::DataReg{7}), rts()};
  auto live = liveness_plain(l);
  // The conditional branch joins the fall-through path, which reads D1, with the target, which
  // reads D3. It also reads the condition codes itself, so that bit is kept in the mask.
  EXPECT_EQ(live[0] & (0xff | kCcr), D(1) | D(3) | kCcr);
  std::vector<MiInstr> j = {machine::mi_raw("bra.s .bb4"), move_l(ea::DataReg{1}, ea::DataReg{7}),
                            label(4), move_l(ea::DataReg{3}, ea::DataReg{7}), rts()};
  // With an unconditional raw jump the next entry is not a successor, so D1 drops out and only the
  // target's D3 is left. The size suffix must not keep the line from being recognised.
  EXPECT_EQ(liveness_plain(j)[0] & 0xff, D(3));
}

TEST(MiLiveness, RawBranchMnemonics) {
  struct Case {
    const char* text;
    RawBranch kind;
  };
  // Having the letters fb in front is not enough: what follows must be a known condition, so fbxx
  // and a bare fb give None, as does fbra. bsr and dbra are not simple branches here either and
  // give None.
  static constexpr Case kCases[] = {
      {"bra .bb1", RawBranch::Jump},         {"jmp .bb1", RawBranch::Jump},
      {"bne.w .bb1", RawBranch::CondJump},   {"bhs .bb1", RawBranch::CondJump},
      {"fbeq .bb1", RawBranch::FpuCondJump}, {"fbne.w .bb1", RawBranch::FpuCondJump},
      {"fbf .bb1", RawBranch::FpuCondJump},  {"fbt.l .bb1", RawBranch::FpuCondJump},
      {"fbnlt .bb1", RawBranch::FpuCondJump}, {"fbogt .bb1", RawBranch::FpuCondJump},
      {"fbngle .bb1", RawBranch::FpuCondJump}, {"fbsne.s .bb1", RawBranch::FpuCondJump},
      {"fbra .bb1", RawBranch::None},        {"fbxx .bb1", RawBranch::None},
      {"fb .bb1", RawBranch::None},          {"bset #1,d0", RawBranch::None},
      {"bsr .bb1", RawBranch::None},         {"dbra d0,.bb1", RawBranch::None},
      {"fmove.x fp0,fp1", RawBranch::None},
  };
  for (const Case& c : kCases) {
    std::string_view target;
    EXPECT_EQ(raw_branch_kind(c.text, &target), c.kind) << c.text;
    // The target is compared only for lines recognised as branches, and must come out without the
    // mnemonic, its suffix or the blank. For the others nothing is asked of it.
    if (c.kind != RawBranch::None) {
      EXPECT_EQ(target, ".bb1") << c.text;
    }
  }
}

TEST(MiLiveness, FpuBranchJoinsItsTargetAndReadsNoCcr) {
  // fbnlt .bb4; (uses d1); rts; .bb4: (uses d3); rts
  std::vector<MiInstr> l = {machine::mi_raw("fbnlt .bb4"), move_l(ea::DataReg{1}, ea::DataReg{7}), rts(),
                            label(4), move_l(ea::DataReg{3}, ea::DataReg{7}), rts()};
  // The mask still lets the condition-code bit through, so the comparison fails if the branch is
  // taken to read it like an integer one.
  EXPECT_EQ(liveness_plain(l)[0] & (0xff | kCcr), D(1) | D(3));
  auto [in, out] = width_masks_plain(l);
  // Lanes hold one byte per data register, D0 lowest, and 3 stands for a whole long. The long
  // moves on the two paths need D1 in full (shift 8) and D3 in full (shift 24), and no other lane
  // is set.
  EXPECT_EQ(in[0], (Lanes{3} << 8) | (Lanes{3} << 24));
}

TEST(MiLiveness, UnrecognisedRawLinesReadEverything) {
  for (const char* text : {"jsr _f", "dbra d0,.bb2"}) {
    // Both lines transfer control in a way the raw branch reader does not take up. The full set is
    // expected, not just the registers named in the text: dbra mentions D0 alone, yet everything
    // is live.
    std::vector<MiInstr> l = {machine::mi_raw(text), rts()};
    EXPECT_EQ(liveness_plain(l)[0], kOpaqueLive) << text;
  }
}

TEST(MiLiveness, RawLoadAddress) {
  // The pair holds the registers written, then those read. Base and index both count as read, so
  // 4(a0,d1.l) gives A0 and D1, while the address register that receives the result is only
  // written.
  auto e = raw_lea_effects("lea 4(a0,d1.l),a2");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->first, A(2));
  EXPECT_EQ(e->second, A(0) | D(1));
  // A plain symbol as the address reads no register, so the second set is empty. That differs from
  // a line that is not a load of an address, which gives no pair at all.
  auto f = raw_lea_effects("lea.l x,a1");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->first, A(1));
  EXPECT_EQ(f->second, 0u);
  EXPECT_FALSE(raw_lea_effects("pea 4(a0)"));
}

TEST(MiLiveness, RegisterSaveLinesOnlyWhenAsked) {
  std::vector<MiInstr> l = {machine::mi_raw("movem.l (sp)+,d2-d4/a2"), rts()};
  // Without asking for it, the raw movem is an unknown line and makes everything live. With movem
  // understood, the pop is a write of D2-D4 and A2, so none of them is live before it.
  EXPECT_EQ(liveness_plain(l)[0], kOpaqueLive);
  RegSet in = liveness_with_movem(l)[0];
  EXPECT_EQ(in & (D(2) | D(3) | D(4) | A(2)), 0u);
  EXPECT_EQ(parse_register_list("d2-d4/a2"), D(2) | D(3) | D(4) | A(2));
  // A range that runs downwards yields the empty set and is not turned round. D5 alone is not
  // returned either.
  EXPECT_EQ(parse_register_list("d5-d2"), 0u);
  auto push = raw_movem_effects("movem.l d3/a4,-(sp)");
  ASSERT_TRUE(push);
  // For a push the listed registers are the ones read. The stack pointer named in the address is
  // not part of this set, as the exact comparison shows.
  EXPECT_EQ(push->second, D(3) | A(4));
}

TEST(MiLiveness, ExitSetsAndReturns) {
  std::vector<MiInstr> l = {rts()};
  // The caller's exit set is what a return is taken to read among the data registers, so it shows
  // up unchanged in the set before the rts.
  EXPECT_EQ(liveness_at_exit(l, D(0) | D(1))[0] & 0xff, D(0) | D(1));
  // A return in the middle does not pass on what the next instruction reads.
  std::vector<MiInstr> m = {rts(), move_l(ea::DataReg{5}, ea::DataReg{6}), rts()};
  // D5 is read only after the first return. It must not leak backwards over it, so the exit set
  // alone decides what is live there.
  EXPECT_EQ(liveness_at_exit(m, D(0))[0] & 0xff, D(0));
}

TEST(MiLiveness, CallArguments) {
  MiInstr call = machine::mi_branch(InstrKind::Jsr, machine::MachineSymbol::global("_f"));
  // Argument registers are bit masks by register number: 0x01 is D0 alone, and 0x00 records that
  // no address register carries an argument.
  call.arg_data_regs = 0x01;
  call.arg_addr_regs = 0x00;
  std::vector<MiInstr> l = {call, rts()};
  // The exit set is empty, so the live data registers come from the call. This analysis trusts the
  // address-register record, leaving out A0 and A1, but still takes D0 to D3 as read although only
  // D0 is recorded.
  RegSet plain = liveness_at_exit(l, 0)[0];
  EXPECT_EQ(plain & (A(0) | A(1)), 0u);
  EXPECT_EQ(plain & 0xf, D(0) | D(1) | D(2) | D(3));
  // The exact form goes by the data-register record as well, so D0 is the single data register
  // left. Using it therefore needs calls whose argument records are complete.
  RegSet exact = liveness_exact_calls(l, 0)[0];
  EXPECT_EQ(exact & 0xff, D(0));
}

// Each case puts one instruction before a return, says how much of the registers is needed after
// it, and checks one register's lane before it. The lane values are 0 for not needed, 1 for the
// low byte, 2 for the low word and 3 for the long.
TEST(MiLiveness, Widths) {
  struct Case {
    MiInstr instr;
    int reg;
    Lanes after;
    std::uint8_t before;
  };
  auto lanes = [](int r, std::uint8_t v) { return Lanes{v} << (8 * r); };
  // An and.l with 255 needs only the low byte even if the whole result is used. A byte move into
  // D0 with a word needed after it leaves bits 8 to 15 in use, so D0 stays at 2, while D1 supplies
  // just a byte. Bit 12 lies in the low word, giving 2. With the bit number in D2 any bit may be
  // tested, so D1 needs 3, and the number itself needs only a byte.
  std::vector<Case> cases = {
      {machine::mi_op(InstrKind::And, MiSize::Long, ea::Immediate{0xff}, ea::DataReg{0}), 0, lanes(0, 3), 1},
      {machine::mi_op(InstrKind::Moveq, std::nullopt, ea::Immediate{0}, ea::DataReg{0}), 0, lanes(0, 3), 0},
      {machine::mi_op(InstrKind::Move, MiSize::Byte, ea::DataReg{1}, ea::DataReg{0}), 0, lanes(0, 2), 2},
      {machine::mi_op(InstrKind::Move, MiSize::Byte, ea::DataReg{1}, ea::DataReg{0}), 1, lanes(0, 2), 1},
      {machine::mi_op(InstrKind::Btst, std::nullopt, ea::Immediate{12}, ea::DataReg{1}), 1, 0, 2},
      {machine::mi_op(InstrKind::Btst, std::nullopt, ea::DataReg{2}, ea::DataReg{1}), 1, 0, 3},
      {machine::mi_op(InstrKind::Btst, std::nullopt, ea::DataReg{2}, ea::DataReg{1}), 2, 0, 1},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    std::vector<MiInstr> l = {c.instr, rts()};
    auto [in, out] = width_masks_at_exit(l, c.after);
    // The shift brings the chosen register's byte down to the bottom, so lanes of other registers
    // cannot affect the result.
    EXPECT_EQ((in[0] >> (8 * c.reg)) & 0xff, c.before) << "case " << i;
  }
  std::vector<MiInstr> opaque = {machine::mi_op(InstrKind::Bra, std::nullopt, std::nullopt, std::nullopt)};
  // A branch without a target cannot be followed, so the state after it has 3 in each of the eight
  // lanes: every data register is needed as a long.
  EXPECT_EQ(width_masks_plain(opaque).second[0], 0x0303030303030303ull);
}

// A conditional branch joins the widths of its two successors lane by lane,
// each lane taking the wider of the two, whichever side it comes from.
TEST(MiLiveness, BranchJoinsWidthsLaneByLane) {
  const auto test = [](MiSize size, std::uint8_t reg) {
    return machine::mi_op(InstrKind::Tst, size, ea::DataReg{reg}, std::nullopt);
  };
  std::vector<MiInstr> l = {machine::mi_branch(InstrKind::Bcc, machine::MachineSymbol::local(1), machine::Cond::Ne),
                            test(MiSize::Word, 0),
                            test(MiSize::Long, 1),
                            test(MiSize::Byte, 2),
                            test(MiSize::Byte, 5),
                            rts(),
                            label(1),
                            test(MiSize::Long, 0),
                            test(MiSize::Byte, 1),
                            test(MiSize::Word, 2),
                            test(MiSize::Byte, 7),
                            rts()};
  const auto [in, out] = width_masks_plain(l);
  // Read from the lowest byte up: D0 is the wider of word and long, 3; D1 of long and byte, 3; D2
  // of byte and word, 2. D5 is tested only on the fall-through path and D7 only at the target, and
  // each still gets 1.
  EXPECT_EQ(out[0], 0x0100010000020303ull);
  // Lanes of the exit widths past a long are taken as given.
  const auto [in_wide, out_wide] = width_masks_at_exit(l, 0x0500000000000000ull);
  // The exit value 5 sits in D7's lane and beats the 1 from the byte test, so the join must
  // compare whole lane values and not clip them at 3. The other lanes stay as they were above.
  EXPECT_EQ(out_wide[0], 0x0500010000020303ull);
}

// A value carried round a loop through three registers reaches the copy
// at the loop's end only on the second pass over the list.
TEST(MiLiveness, LoopCarriedValuesTakeAnotherPass) {
  std::vector<MiInstr> l = {label(1),
                            move_l(ea::DataReg{1}, ea::DataReg{7}),
                            move_l(ea::DataReg{2}, ea::DataReg{1}),
                            move_l(ea::DataReg{3}, ea::DataReg{2}),
                            machine::mi_branch(InstrKind::Bcc, machine::MachineSymbol::local(1), machine::Cond::Ne),
                            rts()};
  const auto live = liveness_plain(l);
  // A single backward walk from empty sets finds only D3 here. D1 is read at the loop's head, so
  // it arrives through the branch once the label's set is known. D2 is written by this entry and
  // so is not live before it.
  EXPECT_EQ(live[3] & 0xff, D(1) | D(3));
  EXPECT_EQ(live[4] & 0xff, D(1) | D(2) | D(3));
  EXPECT_EQ(live[0] & 0xff, D(1) | D(2) | D(3));
  const auto [in, out] = width_masks_plain(l);
  // The same result as widths: the lanes of D1 and D3 are 3, those of D0 and D2 are 0. The mask
  // keeps the lanes of D0 to D3 only.
  EXPECT_EQ(in[3] & 0xffffffffull, 0x03000300ull);
}

// Given kept analyses, an unchanged list gets the answer already computed,
// and a list changed in place, or asked with other arguments, is analysed
// afresh: every answer equals the one computed without them.
TEST(MiLiveness, ReuseAnswersOnlyAnUnchangedList) {
  std::vector<MiInstr> l = {label(1), move_l(ea::DataReg{1}, ea::DataReg{2}),
                            machine::mi_branch(InstrKind::Bcc, machine::MachineSymbol::local(1), machine::Cond::Ne),
                            rts()};
  // Puts four different questions to one new set of kept analyses, twice over, then compares the
  // last answers with ones computed without it. The second round meets an unchanged list, and the
  // mixed order shows that one question's answer is not handed out for another.
  const auto check = [&](const char* what) {
    std::vector<RegSet> plain, at_exit, exact;
    std::pair<std::vector<Lanes>, std::vector<Lanes>> widths;
    {
      KeptAnalyses kept;
      for (int round = 0; round < 2; ++round) {
        plain = liveness_plain(l, &kept);
        at_exit = liveness_at_exit(l, D(0), &kept);
        exact = liveness_exact_calls(l, D(0), &kept);
        widths = width_masks_at_exit(l, 3, &kept);
      }
    }
    EXPECT_EQ(plain, liveness_plain(l)) << what;
    EXPECT_EQ(at_exit, liveness_at_exit(l, D(0))) << what;
    EXPECT_EQ(exact, liveness_exact_calls(l, D(0))) << what;
    EXPECT_EQ(widths, width_masks_at_exit(l, 3)) << what;
  };
  // Unlike the sets inside check, this one lives across the first edits, so its stored answers
  // belong to an older list when it is asked again. It has no journal, so the changes have to be
  // found from the list itself.
  KeptAnalyses outer;
  check("first list");
  const auto before = liveness_plain(l, &outer);
  l[1].src = ea::DataReg{4};
  const auto after = liveness_plain(l, &outer);
  EXPECT_NE(before, after);
  EXPECT_EQ(after[1] & 0xff, D(4));
  check("operand changed");
  // Only the target changes, while the registers the branch names stay the same. Label 9 does not
  // exist in the list, so the answer must turn into the opaque set.
  l[2].target = machine::MachineSymbol::local(9);
  EXPECT_EQ(liveness_plain(l, &outer)[2], kOpaqueLive);
  check("target changed");
  l[2].target = machine::MachineSymbol::local(1);
  l.insert(l.begin() + 1, move_l(ea::DataReg{5}, ea::DataReg{6}));
  // The new entry reads D5 and the move behind it still reads D4, so both are live at index 1. An
  // answer left over from the shorter list would lack D5 and be off by one entry.
  EXPECT_EQ(liveness_plain(l, &outer)[1] & 0xff, D(4) | D(5));
  check("entry inserted");
  l.erase(l.begin() + 1);
  check("entry removed");
  // Changing the first label also takes away the branch's target, and the tail changes too, so
  // neither end of the list matches what it was before.
  l.front() = label(2);
  l.back().src = ea::DataReg{3};
  l.push_back(machine::mi_raw("movem.l (sp)+,d2-d3"));
  check("both ends changed");
  // Putting label 1 back lets the branch be followed again. The two entries dropped at the end
  // include the return, so the list now ends in the branch itself.
  l.insert(l.begin(), {move_l(ea::DataReg{6}, ea::DataReg{1}), label(1)});
  l.erase(l.end() - 2, l.end());
  check("head grown, tail shrunk");
  // Changes that keep the length: entries rewritten where they stand, among
  // them ones that move a label, add or drop a branch or a return, so the
  // flows must follow; then an entry inserted and another deleted.
  l = {label(1), move_l(ea::DataReg{1}, ea::DataReg{2}), move_l(ea::DataReg{2}, ea::DataReg{3}),
       machine::mi_branch(InstrKind::Bcc, machine::MachineSymbol::local(1), machine::Cond::Ne),
       move_l(ea::DataReg{3}, ea::DataReg{4}), rts()};
  check("same length: first list");
  l[2].src = ea::DataReg{5};
  l[4].dst = ea::DataReg{6};
  check("same length: two operands");
  l[4] = machine::mi_branch(InstrKind::Bra, machine::MachineSymbol::local(1));
  check("same length: a move became a jump");
  l[4] = move_l(ea::DataReg{7}, ea::DataReg{4});
  check("same length: the jump became a move");
  // Label 1 goes from index 0 to index 2 with the length unchanged. The loop gets shorter although
  // the branch itself is untouched, so comparing the branch alone would not reveal it.
  l[0] = move_l(ea::DataReg{0}, ea::DataReg{1});
  l[2] = label(1);
  check("same length: the label moved");
  l[3] = rts();
  check("same length: the branch became a return");
  l[1] = machine::mi_raw("bra .bb1");
  check("same length: a raw branch");
  // One entry in and one out leave the length at six while the entries from index 1 on have
  // shifted. An equal length therefore does not mean that entries can be matched index by index.
  l.insert(l.begin() + 1, move_l(ea::DataReg{4}, ea::DataReg{0}));
  l.pop_back();
  check("same length: one entry in, one out");
  // Changes nearer the end than the start: the stored head stays in place.
  l.insert(l.end() - 1, {move_l(ea::DataReg{5}, ea::DataReg{1}), move_l(ea::DataReg{1}, ea::DataReg{6})});
  check("near the end: two entries in");
  l.erase(l.end() - 3);
  check("near the end: one entry out");
  l.insert(l.end() - 1, machine::mi_branch(InstrKind::Bcc, machine::MachineSymbol::local(1), machine::Cond::Eq));
  l.erase(l.end() - 4);
  check("near the end: a branch in, a move out");
  l.clear();
  check("emptied");
}

// Inside a tracked scope the kept analyses take the reported edits instead
// of comparing the list: after each reported change every answer equals the
// one worked out afresh, and with checks on a change nobody reported is
// counted, its answer still right.
TEST(MiLiveness, ReportedEditsRepairKeptAnalyses) {
  using Edit = void (*)(std::vector<MiInstr>&, EditJournal&);
  struct Step {
    const char* what;
    Edit edit;
  };
  // The steps build on each other: each index refers to the list as the steps before it left it,
  // so moving or dropping a step changes what later ones touch. Every edit is reported after it is
  // made, under the entry's index at that moment.
  static const Step kSteps[] = {
      {"nothing", [](std::vector<MiInstr>&, EditJournal&) {}},
      {"an operand",
       [](std::vector<MiInstr>& l, EditJournal& j) {
         l[1].src = ea::DataReg{4};
         j.note_rewritten(1);
       }},
      {"two entries, one reported twice",
       [](std::vector<MiInstr>& l, EditJournal& j) {
         l[2].dst = ea::DataReg{6};
         j.note_rewritten(2);
         l[4].src = ea::DataReg{5};
         j.note_rewritten(4);
         l[2].dst = ea::DataReg{3};
         j.note_rewritten(2);
       }},
      {"a move became a jump",
       [](std::vector<MiInstr>& l, EditJournal& j) {
         l[4] = machine::mi_branch(InstrKind::Bra, machine::MachineSymbol::local(1));
         j.note_rewritten(4);
       }},
      {"the jump became a move",
       [](std::vector<MiInstr>& l, EditJournal& j) {
         l[4] = move_l(ea::DataReg{7}, ea::DataReg{4});
         j.note_rewritten(4);
       }},
      {"the label moved",
       [](std::vector<MiInstr>& l, EditJournal& j) {
         l[0] = move_l(ea::DataReg{0}, ea::DataReg{1});
         j.note_rewritten(0);
         l[2] = label(1);
         j.note_rewritten(2);
       }},
      {"an entry deleted in place",
       [](std::vector<MiInstr>& l, EditJournal& j) {
         // A default-built entry stands for a deleted one. The list keeps its length and the later
         // indices hold, so this counts as a rewrite and not as a removal.
         l[1] = MiInstr{};
         j.note_rewritten(1);
       }},
      {"a raw line",
       [](std::vector<MiInstr>& l, EditJournal& j) {
         l[1] = machine::mi_raw("bra .bb1");
         j.note_rewritten(1);
       }},
      {"rewritten, then reported as reshaped",
       [](std::vector<MiInstr>& l, EditJournal& j) {
         l[1] = move_l(ea::DataReg{2}, ea::DataReg{5});
         j.note_rewritten(1);
         l.insert(l.begin() + 1, move_l(ea::DataReg{5}, ea::DataReg{2}));
         // After a reshape report no index from before can be relied on. The step first reports a
         // rewrite on purpose, to see that it does no harm once the shape has changed.
         j.note_reshaped();
       }},
      {"a rewrite after the reshape",
       [](std::vector<MiInstr>& l, EditJournal& j) {
         l[3] = machine::mi_branch(InstrKind::Bcc, machine::MachineSymbol::local(1), machine::Cond::Eq);
         j.note_rewritten(3);
       }},
      {"two entries removed",
       [](std::vector<MiInstr>& l, EditJournal& j) {
         l.erase(l.begin() + 1, l.begin() + 3);
         // Removed entries are named by their indices before the removal: 1 and 2 are the two
         // erased together, not 1 twice.
         j.note_removed({1, 2});
       }},
      {"rewrites before and after a removal ahead of them",
       [](std::vector<MiInstr>& l, EditJournal& j) {
         l.insert(l.begin() + 1, {move_l(ea::DataReg{1}, ea::DataReg{5}), MiInstr{},
                                  move_l(ea::DataReg{5}, ea::DataReg{6}), MiInstr{}});
         j.note_reshaped();
         l[3].src = ea::DataReg{2};
         j.note_rewritten(3);
         l[4] = machine::mi_branch(InstrKind::Bcc, machine::MachineSymbol::local(1), machine::Cond::Ne);
         j.note_rewritten(4);
         l.erase(l.begin() + 2);
         // The rewrites reported at 3 and 4 now stand at 2 and 3, so the journal has to shift what
         // it holds. The next report names the first of them again, as 2, and the last removal
         // takes out the second.
         j.note_removed({2});
         l[2].dst = ea::DataReg{7};
         j.note_rewritten(2);
         l.erase(l.begin() + 3);
         j.note_removed({3});
       }},
      {"a rewritten entry removed",
       [](std::vector<MiInstr>& l, EditJournal& j) {
         l[1] = MiInstr{};
         j.note_rewritten(1);
         l.erase(l.begin() + 1);
         j.note_removed({1});
       }},
      {"entries inserted at the start and further on",
       [](std::vector<MiInstr>& l, EditJournal& j) {
         l.insert(l.begin() + 2, move_l(ea::DataReg{6}, ea::DataReg{1}));
         l.insert(l.begin(), move_l(ea::DataReg{7}, ea::DataReg{6}));
         // Inserted entries are named by their indices in the finished list. The first one went in
         // at 2 and was pushed to 3 by the later insertion at the start, hence 0 and 3.
         j.note_inserted({0, 3});
       }},
      {"a rewrite carried past an insertion and a removal, an inserted entry rewritten",
       [](std::vector<MiInstr>& l, EditJournal& j) {
         l[2].src = ea::DataReg{5};
         j.note_rewritten(2);
         l.insert(l.begin() + 1, {machine::mi_branch(InstrKind::Bcc, machine::MachineSymbol::local(1),
                                                     machine::Cond::Eq),
                                  move_l(ea::DataReg{2}, ea::DataReg{7})});
         // The entry rewritten at 2 has moved to 4, and index 2 now names an inserted entry, which
         // is rewritten next. Mixing up the two would repair the wrong one. Removing the first
         // entry then shifts both down by one.
         j.note_inserted({1, 2});
         l[2].dst = ea::DataReg{3};
         j.note_rewritten(2);
         l.erase(l.begin());
         j.note_removed({0});
       }},
      {"an inserted entry removed, one inserted at the end",
       [](std::vector<MiInstr>& l, EditJournal& j) {
         l.insert(l.begin() + 1, move_l(ea::DataReg{4}, ea::DataReg{1}));
         j.note_inserted({1});
         l.erase(l.begin() + 1);
         // The entry comes and goes between two questions, so the kept analyses have no answer for
         // it and must end up with the list as if it had not been there.
         j.note_removed({1});
         l.push_back(rts());
         j.note_inserted({l.size() - 1});
       }},
  };
  std::vector<MiInstr> l = {label(1), move_l(ea::DataReg{1}, ea::DataReg{2}), move_l(ea::DataReg{2}, ea::DataReg{3}),
                            machine::mi_branch(InstrKind::Bcc, machine::MachineSymbol::local(1), machine::Cond::Ne),
                            move_l(ea::DataReg{3}, ea::DataReg{4}), rts()};
  EditJournal journal;
  KeptAnalyses outer(&journal);
  const TrackedEdits tracked(journal);
  // The setting is shared by the whole program, so it is remembered here and put back at the end
  // of the test.
  const bool checks = edit_checks();
  set_edit_checks(true);
  // Counts are compared with this starting value and not with zero, so failures counted earlier do
  // not upset the test.
  const std::size_t failures = edit_check_failures();
  // A new set of kept analyses starts without any stored answer, so it has to work on the list as
  // it stands, even though it shares the journal.
  const auto fresh = [&] {
    KeptAnalyses inner(&journal);
    return std::tuple(liveness_plain(l, &inner), liveness_at_exit(l, D(0), &inner),
                      liveness_exact_calls(l, D(0), &inner), width_masks_at_exit(l, 3, &inner));
  };
  const auto kept = [&] {
    return std::tuple(liveness_plain(l, &outer), liveness_at_exit(l, D(0), &outer),
                      liveness_exact_calls(l, D(0), &outer), width_masks_at_exit(l, 3, &outer));
  };
  // Fills the stored answers before the first edit. Without it the first step would have nothing
  // to repair.
  kept();
  for (const Step& step : kSteps) {
    step.edit(l, journal);
    EXPECT_EQ(kept(), fresh()) << step.what;
    // The second question comes without new reports in between. It shows that the repaired answers
    // were stored and that the same edits are not applied again.
    EXPECT_EQ(kept(), fresh()) << step.what << ", asked again";
  }
  EXPECT_EQ(edit_check_failures(), failures);
  // Edits nobody reported: one an entry's registers show, one only where
  // control goes shows (the branch now leaves the loop).
  static const Step kUnreported[] = {
      {"a source", [](std::vector<MiInstr>& l, EditJournal& j) { l[1].src = ea::DataReg{6}; }},
      {"a branch's target",
       [](std::vector<MiInstr>& l, EditJournal& j) {
         for (MiInstr& mi : l)
           if (mi.kind == InstrKind::Bcc) mi.target = machine::MachineSymbol::local(9);
       }},
  };
  // A label the branch is retargeted at below.
  l.insert(l.end() - 1, label(9));
  // The list has already grown, so the new label just before the last entry is at size minus 2.
  // With it present the retargeted branches can be followed, and the edit changes real flow
  // instead of making it opaque.
  journal.note_inserted({l.size() - 2});
  EXPECT_EQ(kept(), fresh()) << "a label inserted";
  // If no conditional branch were left after the steps, the second unreported edit would change
  // nothing and the expected count below could not be reached.
  ASSERT_TRUE(std::any_of(l.begin(), l.end(), [](const MiInstr& mi) { return mi.kind == InstrKind::Bcc; }));
  for (const Step& step : kUnreported) {
    // Brings the stored answers up to date first, so the edit that follows is the only difference
    // and adds exactly one to the count.
    kept();
    step.edit(l, journal);
    EXPECT_EQ(kept(), fresh()) << "unreported: " << step.what;
  }
  // The planted failures are taken out of the count the program checks at
  // its end.
  EXPECT_EQ(take_edit_check_failures(), failures + std::size(kUnreported));
  set_edit_checks(checks);
}

// The kind effects of every entry: worked out afresh until the kept
// analysis has looked at the list, then copied from it as the reported
// edits leave it; each time equal to the entries' own, and an edit nobody
// reported is counted, the table still right.
TEST(MiLiveness, EntryEffectsFollowTheKeptAnalysis) {
  MiInstr call = machine::mi_op(InstrKind::Jsr, std::nullopt, ea::Sym{"_f", 0}, std::nullopt);
  // The call gets its own argument and clobber records, so its effects depend on more than its
  // kind and operands. A later edit changes only these.
  call.arg_addr_regs = 1;
  call.call_clobbers = D(0) | A(0) | kCcr;
  std::vector<MiInstr> l = {label(1), move_l(ea::DataReg{1}, ea::AddrPostInc{2}), call,
                            machine::mi_raw("movem.l (sp)+,d2-d3"),
                            machine::mi_branch(InstrKind::Bcc, machine::MachineSymbol::local(1), machine::Cond::Ne),
                            rts()};
  const auto matches = [&](const EntryEffects& t, const char* what) {
    // The size is asserted before indexing, since a table of another length could not be compared
    // entry by entry. Inside a lambda a failed assertion leaves only the lambda, and the test goes
    // on.
    ASSERT_EQ(t.size(), l.size()) << what;
    for (std::size_t i = 0; i < l.size(); ++i) {
      const KindEffects k = kind_effects(l[i]);
      EXPECT_EQ(t[i].written, k.written) << what << ", entry " << i;
      EXPECT_EQ(t[i].read, k.read) << what << ", entry " << i;
    }
  };
  EXPECT_FALSE(EntryEffects(l).kept()) << "without kept analyses";
  EditJournal journal;
  KeptAnalyses kept(&journal);
  const TrackedEdits tracked(journal);
  const bool checks = edit_checks();
  set_edit_checks(true);
  const std::size_t failures = edit_check_failures();
  {
    const EntryEffects before(l, &kept);
    // Handing over kept analyses is not enough: until one has run there is nothing to copy, so the
    // table is computed from the entries, and it must still be right.
    EXPECT_FALSE(before.kept()) << "nothing analysed yet";
    matches(before, "before any analysis");
  }
  // The answer itself is not used. The call is made so that the kept analysis has seen the list,
  // which lets the tables built below be copied from it.
  liveness_at_exit(l, D(0), &kept);
  using Edit = void (*)(std::vector<MiInstr>&, EditJournal&);
  // The edits add up on one list. The insertion at 1 moves the raw movem line from 3 to 4, which
  // is why the last edit removes index 4.
  static const std::pair<const char*, Edit> kEdits[] = {
      {"unchanged", [](std::vector<MiInstr>&, EditJournal&) {}},
      {"a source rewritten",
       [](std::vector<MiInstr>& l, EditJournal& j) {
         l[1].src = ea::DataReg{5};
         j.note_rewritten(1);
       }},
      {"the call's records changed",
       [](std::vector<MiInstr>& l, EditJournal& j) {
         l[2].arg_addr_regs = 3;
         l[2].call_clobbers = D(1);
         j.note_rewritten(2);
       }},
      {"an entry inserted",
       [](std::vector<MiInstr>& l, EditJournal& j) {
         l.insert(l.begin() + 1, move_l(ea::AddrReg{3}, ea::DataReg{7}));
         j.note_inserted({1});
       }},
      {"an entry removed",
       [](std::vector<MiInstr>& l, EditJournal& j) {
         l.erase(l.begin() + 4);
         j.note_removed({4});
       }},
  };
  for (const auto& [what, edit] : kEdits) {
    edit(l, journal);
    // A new table is built after each edit and no liveness question is asked in between, so
    // building the table must itself take in the reported edits. kept() confirms that it was
    // copied and not worked out afresh.
    const EntryEffects t(l, &kept);
    EXPECT_TRUE(t.kept()) << what;
    matches(t, what);
  }
  EXPECT_EQ(edit_check_failures(), failures);
  l[1].dst = ea::DataReg{4};
  matches(EntryEffects(l, &kept), "an edit nobody reported");
  // One unreported change to a destination register must add exactly one to the count, and taking
  // the count keeps this planted failure out of the check at the program's end.
  EXPECT_EQ(take_edit_check_failures(), failures + 1);
  set_edit_checks(checks);
}

}  // namespace
}  // namespace cc_core::mi_liveness
