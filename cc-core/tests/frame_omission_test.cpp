// Frame omission after emission: the zero-size frame tests over small
// instruction lists, and the late elimination over assembly files, each
// section a function whose rewritten text (or "unchanged") is compared.
#include "backend/codegen/frame_omission.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <test_support/golden.hpp>

#include "backend/codegen/backend.hpp"
#include "backend/machine/mi_parse.hpp"
#include "edit_checks_on.hpp"

namespace cc_core::codegen {
namespace {

namespace ea = m680x0::ea;
using K = m680x0::InstrKind;

// The tests below name instructions by index, which works because each of their lines gives one
// list entry; a label such as "_f:" takes an index too.
std::vector<MiInstr> parse(const std::vector<std::string>& lines) {
  std::vector<MiInstr> out;
  for (const std::string& l : lines) {
    // Lines without operands are no parse; they are made directly.
    if (l == "rts") out.push_back(machine::mi_op(K::Rts, std::nullopt, std::nullopt, std::nullopt));
    else if (l == "rte") out.push_back(machine::mi_op(K::Rte, std::nullopt, std::nullopt, std::nullopt));
    else codegen::parse_asm_line(out, l);
  }
  return out;
}

std::string text(const std::vector<MiInstr>& list) {
  std::string out;
  for (const MiInstr& mi : list) out += machine::vasm_text(mi) + "\n";
  return out;
}

// Sections "=== name" or "=== name size"; each is eliminated with the frame
// size its link names.
std::string run_case(const test_support::GoldenCase& c) {
  std::istringstream in(c.input);
  std::string line, out;
  std::vector<std::pair<std::string, std::vector<std::string>>> sections;
  while (std::getline(in, line)) {
    // A header opens a section and keeps its whole tail, a " size" suffix included, as the name.
    // Blank lines and text before the first header are dropped.
    if (line.starts_with("=== ")) sections.push_back({line.substr(4), {}});
    else if (!sections.empty() && !line.empty()) sections.back().second.push_back(line);
  }
  for (auto& [head, lines] : sections) {
    bool opt_size = head.ends_with(" size");
    auto list = parse(lines);
    // Stays 0 for a section without a link. The displacement of a link is negative, so "link
    // a5,#-12" gives a frame size of 12; with several links the last one counts.
    std::int32_t n = 0;
    for (const MiInstr& mi : list)
      if (mi.kind == K::Link && mi.src)
        if (const auto* i = std::get_if<ea::Immediate>(&*mi.src)) n = -static_cast<std::int32_t>(i->value);
    // The elimination edits the list in place, so this copy serves both the mask comparison and
    // the test for "unchanged".
    auto before = list;
    eliminate_frame_pointer(list, n, opt_size);
    // The clobber mask taken before the elimination holds after it.
    EXPECT_EQ(scratch_regs_written(list, IrType::I32, 0),
              scratch_regs_written(before, IrType::I32, 0))
        << head;
    out += "=== " + head + "\n";
    out += list == before ? std::string("unchanged\n") : text(list);
  }
  return out;
}

KZ_GOLDEN_SUITE(FrameElimination, KZ_TEST_DATA_DIR "/frame_omission", ".s", run_case);

// The places of link and unlk in the lists built by zero_frame. Both instructions name a5
// themselves, so the tests mark them to keep them from counting as uses of the frame.
const std::vector<std::size_t> kLinkUnlk{1, 4};

// The body lands at index 3 and has to be a single instruction, or the unlk would no longer be at
// index 4.
std::vector<MiInstr> zero_frame(const std::string& body) {
  auto l = parse({"_f:", "link a5,#0", "tst.l d1", body, "unlk a5", "rts"});
  return l;
}

// The answer is 0 for no use of a5, 1 for a plain displacement from it, and 2 for any other use
// tried here. In a register list the data registers are bits 0 to 7 and the address registers bits
// 8 to 15, so 0x2004 is d2 and a5, and 0x8000 is a7.
TEST(ZeroFrame, OperandUses) {
  EXPECT_EQ(a5_use(ea::AddrDisp{5, 8}), 1);
  EXPECT_EQ(a5_use(ea::AddrReg{5}), 2);
  EXPECT_EQ(a5_use(ea::RegList{0x2004}), 2);
  EXPECT_EQ(a5_use(ea::AddrIdx{0, {m680x0::IndexKind::Addr, 5}, 0, std::nullopt, false}), 2);
  EXPECT_EQ(a5_use(ea::AddrIdx{0, {m680x0::IndexKind::Data, 5}, 0, std::nullopt, false}), 0);
  EXPECT_EQ(a5_use(ea::DataReg{5}), 0);
  EXPECT_TRUE(operand_uses_sp(ea::AddrPreDec{7}));
  EXPECT_TRUE(operand_uses_sp(ea::RegList{0x8000}));
  EXPECT_FALSE(operand_uses_sp(ea::AddrDisp{6, 4}));
}

// A displacement from a5 can be expressed from the stack pointer instead, so it does not stand in
// the way. Copying or saving a5 itself does, and so does a call, which needs the second test.
TEST(ZeroFrame, FirstTest) {
  EXPECT_TRUE(zero_frame_omissible({}, {}));
  EXPECT_TRUE(zero_frame_omissible(zero_frame("move.l 8(a5),d0"), kLinkUnlk));
  EXPECT_FALSE(zero_frame_omissible(zero_frame("move.l a5,d0"), kLinkUnlk));
  EXPECT_TRUE(zero_frame_omissible(zero_frame("lea 4(a5),a0"), kLinkUnlk));
  EXPECT_FALSE(zero_frame_omissible(zero_frame("movem.l d2-d2/a5-a5,-(sp)"), kLinkUnlk));
  EXPECT_FALSE(zero_frame_omissible(zero_frame("jsr _g"), kLinkUnlk));
  // Puts unparsed text in the body's place. Such an instruction has no operands to look at, so the
  // answer rests on its text: the upper-case A5 is still found, and a comment line is refused.
  auto raw = [](const char* t) {
    auto l = zero_frame("tst.l d1");
    l[3] = machine::mi_raw(t);
    return l;
  };
  EXPECT_FALSE(zero_frame_omissible(raw("MOVE.L A5,D0"), kLinkUnlk));
  EXPECT_TRUE(zero_frame_omissible(raw("dbra d0,loop"), kLinkUnlk));
  EXPECT_FALSE(zero_frame_omissible(raw("; spill"), kLinkUnlk));
}

// The call is always at index 3, with the instruction under test before it at index 2. The clobber
// and argument masks are set by hand because the parsed text does not carry them.
std::vector<MiInstr> with_call(const std::string& before, std::uint8_t addr_args = 0) {
  auto l = parse({"_f:", "link a5,#0", before, "jsr ___divsi3", "unlk a5", "rts"});
  MiInstr& c = l[3];
  c.call_clobbers = m680x0::reg_d(0) | m680x0::reg_d(1) | m680x0::reg_a(0) | m680x0::reg_a(1);
  c.arg_data_regs = 3;
  c.arg_addr_regs = addr_args;
  return l;
}

// The call passes only if its index is among the accepted ones, so an empty list or {2} refuses
// it, as does a call with address register arguments. This test is stricter than the first one:
// "lea 4(a5),a0" passes there but not here, and a push is refused.
TEST(ZeroFrame, SecondTest) {
  const std::vector<std::size_t> frame{1, 4};
  EXPECT_FALSE(zero_frame_omissible(with_call("move.l 8(a5),d0"), frame));
  EXPECT_TRUE(zero_frame_omissible_with_calls(with_call("move.l 8(a5),d0"), 2, frame, {3}));
  EXPECT_FALSE(zero_frame_omissible_with_calls(with_call("move.l 8(a5),d0"), 2, frame, {}));
  EXPECT_FALSE(zero_frame_omissible_with_calls(with_call("move.l 8(a5),d0"), 2, frame, {2}));
  EXPECT_FALSE(zero_frame_omissible_with_calls(with_call("move.l 8(a5),d0", 1), 2, frame, {3}));
  EXPECT_FALSE(zero_frame_omissible_with_calls(with_call("move.l d0,-(a7)"), 2, frame, {3}));
  EXPECT_FALSE(zero_frame_omissible_with_calls(with_call("lea 4(a5),a0"), 2, frame, {3}));
  EXPECT_FALSE(zero_frame_omissible_with_calls(with_call("move.l a5,d0"), 2, frame, {3}));
  // No accepted call: false even though every instruction passes.
  auto no_call = parse({"_f:", "link a5,#0", "move.l 8(a5),d0", "tst.l d1", "unlk a5", "rts"});
  EXPECT_FALSE(zero_frame_omissible_with_calls(no_call, 2, frame, {3}));
}

// With the frame, 8(a5) skips the saved a5 and the return address, 4 bytes each. Once the link is
// gone nothing is saved, so the same argument is at 4(a7).
TEST(ZeroFrame, RemoveMarkedAndRebase) {
  auto l = zero_frame("move.l 8(a5),d0");
  std::size_t counter = 0;
  remove_marked_positions(l, {1, 4}, counter);
  EXPECT_EQ(counter, 6u);
  rebase_frame_to_sp(l);
  EXPECT_EQ(text(l), "_f:\ntst.l d1\nmove.l 4(a7),d0\nrts\n");
  // The counter runs on across calls, and marks are counted from its starting value. Here mark 10
  // is the first of the four remaining entries, which leaves three entries and the counter at 14.
  std::size_t from = 10;
  remove_marked_positions(l, {10}, from);
  EXPECT_EQ(from, 14u);
  EXPECT_EQ(l.size(), 3u);
}

// A save is a long push of one register or of a register list, but a push of a5 alone is no match,
// nor is a word push. The unlk search starts at index 1 and so passes over the one at index 0.
TEST(FrameElimination, SaveAndRestoreMatch) {
  auto l = parse({"movem.l d2-d3/a2-a2,-(sp)", "move.l d4,-(a7)", "move.l a5,-(a7)", "movem.l (sp)+,d2-d3",
                  "move.l (a7)+,d5", "move.w d2,-(a7)"});
  EXPECT_EQ(match_register_save(l[0]), m680x0::reg_d(2) | m680x0::reg_d(3) | m680x0::reg_a(2));
  EXPECT_EQ(match_register_save(l[1]), m680x0::reg_d(4));
  EXPECT_EQ(match_register_save(l[2]), std::nullopt);
  EXPECT_EQ(match_register_restore(l[3]), m680x0::reg_d(2) | m680x0::reg_d(3));
  EXPECT_EQ(match_register_restore(l[4]), m680x0::reg_d(5));
  EXPECT_EQ(match_register_save(l[5]), std::nullopt);
  EXPECT_EQ(unlk_positions(parse({"unlk a5", "tst.l d1", "unlk a5"}), 1), std::vector<std::size_t>{2});
  EXPECT_TRUE(is_jump_table_label(machine::MachineSymbol::local_raw(".Ljt3")));
  EXPECT_FALSE(is_jump_table_label(machine::MachineSymbol::local_raw(".L3")));
}

// The clobber mask taken before the late passes is answered again as it was;
// with the edit checks on a stale one is found, counted and answered fresh.
TEST(ScratchRegisters, AnEarlierMaskStandsAndAStaleOneIsCaught) {
  const auto list = parse({"move.l #1,d1", "move.l d1,(a1)+", "rts"});
  // The mask holds d0 although none of the three instructions writes it. The store through (a1)+
  // writes a1 by stepping it, and that is the bit the stale mask lacks.
  const RegSet fresh = m680x0::reg_d(0) | m680x0::reg_d(1) | m680x0::reg_a(1);
  ASSERT_EQ(scratch_regs_written(list, IrType::I32, 0), fresh);
  const RegSet stale = m680x0::reg_d(0) | m680x0::reg_d(1);
  {
    const mi_liveness::EditChecksOn checks_on;
    // Reading the count also resets it, so this call discards failures left by earlier work and
    // the two counts below start from zero.
    mi_liveness::take_edit_check_failures();
    EXPECT_EQ(scratch_regs_written_since(list, IrType::I32, 0, fresh), fresh);
    EXPECT_EQ(mi_liveness::take_edit_check_failures(), 0u);
    EXPECT_EQ(scratch_regs_written_since(list, IrType::I32, 0, stale), fresh);
    EXPECT_EQ(mi_liveness::take_edit_check_failures(), 1u);
  }
  // Saved and restored by hand, since the scope guard can only switch the checks on.
  const bool was = mi_liveness::edit_checks();
  mi_liveness::set_edit_checks(false);
  EXPECT_EQ(scratch_regs_written_since(list, IrType::I32, 0, stale), stale);  // no second walk
  mi_liveness::set_edit_checks(was);
}

}  // namespace
}  // namespace cc_core::codegen
