// Register uses and definitions, flag effects and liveness of machine-IR
// functions: machine-IR files dumped with every instruction's effects and
// live sets, and the sharing and update rules of the per-instruction sets.
#include "backend/vmir/vmir_liveness.hpp"
#include "backend/vmir/vmir_text.hpp"
#include "backend/vmir/vmir_usedefs.hpp"

#include <test_support/golden.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace cc_core::vmir {
namespace {

std::string list_text(const std::vector<VReg>& regs) {
  std::vector<std::string> t;
  for (VReg r : regs) t.push_back(reg_text(r));
  return fmt::format("[{}]", fmt::join(t, " "));
}

std::string set_text(const VRegSet& s) {
  std::vector<std::string> t;
  for (VReg r : s) t.push_back(reg_text(r));
  std::sort(t.begin(), t.end());
  return fmt::format("{{{}}}", fmt::join(t, " "));
}

std::string flags_text(std::uint16_t f) {
  std::string out;
  if (f & kFlagN) out += 'N';
  if (f & kFlagZ) out += 'Z';
  if (f & kFlagV) out += 'V';
  if (f & kFlagC) out += 'C';
  return out.empty() ? "-" : out;
}

std::vector<VmFunctionText> read_functions(const std::string& text) {
  auto parsed = parse_functions(text);
  if (!parsed) ADD_FAILURE() << parsed.error();
  return parsed ? std::move(*parsed) : std::vector<VmFunctionText>{};
}

std::string run_case(const test_support::GoldenCase& c) {
  std::string out;
  for (const VmFunctionText& ft : read_functions(c.input)) {
    const VmFunction& f = ft.fn;
    VmLiveness l = compute_liveness(f);
    Pressure p = max_register_pressure(l);
    out += fmt::format("function {}: pressure d={} a={} f={} frame={}\n", ft.name, p.data, p.addr, p.fp,
                       lowest_frame_offset(f));
    for (std::size_t b = 0; b < f.blocks.size(); ++b) {
      out += fmt::format("block {} in={} out={}\n", b, set_text(l.live_in[b]), set_text(l.live_out[b]));
      const auto& instrs = f.blocks[b].instrs;
      for (std::size_t i = 0; i < instrs.size(); ++i) {
        UsesDefs ud = instr_uses_defs(instrs[i]);
        FlagEffects fe = instr_flag_effects(instrs[i]);
        out += fmt::format("  {}\n    defs={} uses={} flags w={} r={} before={}\n", instr_text(instrs[i]),
                           list_text(ud.defs), list_text(ud.uses), flags_text(fe.written), flags_text(fe.read),
                           set_text(*l.instr_sets[b].before[i]));
      }
    }
  }
  return out;
}

KZ_GOLDEN_SUITE(VmirLiveness, KZ_TEST_DATA_DIR "/vmir_liveness", ".vm", run_case);

VmFunction one(const char* text) {
  auto fs = read_functions(text);
  return fs.empty() ? VmFunction{} : fs[0].fn;
}

TEST(VmirLiveness, QuietInstructionsShareOneSet) {
  VmFunction f = one(
      "vmfunction @f\n"
      "block 0 term=ret\n"
      "  tst.l v0d\n"
      "  tst.w v1d\n"
      "  cmp.l v1d,v0d\n"
      "  rts\n"
      "end\n");
  VmLiveness l = compute_liveness(f);
  const InstrLiveSets& s = l.instr_sets[0];
  // The two tests read what is already live below them.
  EXPECT_EQ(s.before[0], s.after[0]);
  EXPECT_EQ(s.before[1], s.after[1]);
  EXPECT_EQ(s.before[0], s.before[2]);
  EXPECT_NE(s.before[2], s.after[2]);
}

TEST(VmirLiveness, UpdateReusesUnchangedSets) {
  const char* text =
      "vmfunction @f\n"
      "block 0 succs=0 term=br\n"
      "  moveq #1,v0d\n"
      "  add.l v1d,v0d\n"
      "  move.l v0d,v2d\n"
      "  add.l v2d,v1d\n"
      "  bne @.bb0\n"
      "end\n";
  VmFunction f = one(text);
  VmLiveness l = compute_liveness(f);
  const auto& instrs = f.blocks[0].instrs;
  InstrLiveSets same = update_instr_live_sets(instrs, instrs, l.instr_sets[0], l.live_out[0], l.live_out[0]);
  for (std::size_t i = 0; i < instrs.size(); ++i) {
    EXPECT_EQ(same.before[i], l.instr_sets[0].before[i]) << i;
    EXPECT_EQ(same.after[i], l.instr_sets[0].after[i]) << i;
  }
  // Change the middle instruction: the result equals a fresh computation.
  auto changed = instrs;
  changed[2] = make_instr(InstrKind::Move, Size::Long, VmOperand::reg(VReg::virt(1, RegClass::Data)),
                          VmOperand::reg(VReg::virt(2, RegClass::Data)));
  InstrLiveSets upd = update_instr_live_sets(instrs, changed, l.instr_sets[0], l.live_out[0], l.live_out[0]);
  InstrLiveSets fresh = instr_live_sets(changed, l.live_out[0]);
  for (std::size_t i = 0; i < changed.size(); ++i) {
    EXPECT_TRUE(same_set(*upd.before[i], *fresh.before[i])) << i;
    EXPECT_TRUE(same_set(*upd.after[i], *fresh.after[i])) << i;
  }
  EXPECT_EQ(upd.after[4], l.instr_sets[0].after[4]);  // the unchanged suffix is the old object
}

TEST(VmirLiveness, LiveOutChangeFilter) {
  VRegSet a{VReg::virt(1, RegClass::Data)};
  VRegSet b{VReg::virt(2, RegClass::Data)};
  std::vector<VRegSet> current{a, a};
  EXPECT_FALSE(block_live_out_changed(0, {false, false}, {std::nullopt, std::nullopt}, current));
  EXPECT_TRUE(block_live_out_changed(0, {true, false}, {std::nullopt, std::nullopt}, current));
  EXPECT_FALSE(block_live_out_changed(1, {false, false}, {std::nullopt, a}, current));
  EXPECT_TRUE(block_live_out_changed(1, {false, false}, {std::nullopt, b}, current));
}

TEST(VmirFlags, SummariesCompose) {
  VmInstr tst = make_instr(InstrKind::Tst, Size::Long, std::nullopt, VmOperand::reg(VReg::virt(0, RegClass::Data)));
  VmInstr lea = make_instr(InstrKind::Lea, Size::Long, VmOperand::disp(VReg::virt(1, RegClass::Addr), 4),
                           VmOperand::reg(VReg::virt(2, RegClass::Addr)));
  VmInstr addx = make_instr(InstrKind::Addx, Size::Long, VmOperand::reg(VReg::virt(3, RegClass::Data)),
                            VmOperand::reg(VReg::virt(4, RegClass::Data)));
  FlagSummary kill = instr_flag_summary(tst);
  FlagSummary through = instr_flag_summary(lea);
  FlagSummary carry = instr_flag_summary(addx);
  EXPECT_EQ(kill, FlagSummary::make(0, 0, 0, 0, 0));
  EXPECT_EQ(instr_flag_summary(lea), FlagSummary::identity());
  EXPECT_EQ(instr_flag_summary(addx), FlagSummary::make(0, kFlagZ, 0, 0, 0));
  // Whatever comes before a flag-writing, flag-blind instruction is dead.
  FlagSummary run = compose_flag_summaries({carry, through, kill});
  EXPECT_EQ(run, FlagSummary::make(0, 0, 0, 0, 0));
  EXPECT_EQ(compose_flag_summaries({}), FlagSummary::identity());
  FlagSummary z_through = compose_flag_summaries({through, carry});
  EXPECT_EQ(apply_reg_summary(z_through, kFlagZ | kFlagC), kFlagZ);
}

TEST(VmirFlags, InlineAssemblyTouchingTheFrame) {
  auto asm_line = [](const char* text) {
    VmInstr in = make_raw(text, false);
    in.opaque = true;
    return in;
  };
  EXPECT_FALSE(instr_uses_phys_reg(asm_line("move.l d0,d1 ; keeps a5")));
  EXPECT_TRUE(instr_uses_phys_reg(asm_line("LINK a6,#0")));
  EXPECT_TRUE(instr_uses_phys_reg(asm_line("move.l (sp),d0")));
  EXPECT_TRUE(instr_uses_phys_reg(asm_line("nop\r\n jsr _f")));
  EXPECT_FALSE(instr_uses_phys_reg(asm_line("move.l a55,d0")));
  VmInstr masked = asm_line("nop");
  masked.clobbers = m680x0::reg_a(7);
  EXPECT_TRUE(instr_uses_phys_reg(masked));
  VmInstr plain = make_raw("link a5,#0", false);
  EXPECT_FALSE(instr_uses_phys_reg(plain));  // not inline assembly
}

TEST(VmirRegs, DebugTexts) {
  EXPECT_EQ(phys_reg_debug(PhysReg::d(3)), "D(3)");
  EXPECT_EQ(phys_reg_debug(PhysReg::a(7)), "A(7)");
  EXPECT_EQ(phys_reg_debug(PhysReg::fp(0)), "F(0)");
  EXPECT_EQ(phys_reg_name(PhysReg::fp(1)), "F1");
}

}  // namespace
}  // namespace cc_core::vmir
