// The fold answers the spilling driver keeps across its attempts, against
// the fold search asked afresh: random loop-free functions of loads, their
// foldable and unfoldable uses, calls, stores, flag readers and changes of
// the address registers are rewritten round after round the way the driver
// rewrites them (a load folded into its uses over its stretch of the block,
// a register given a frame slot in every block that names it), and every
// answer still kept must be the answer the search gives now.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "backend/vmir/vmir_liveness.hpp"
#include "backend/vmir/vmir_text.hpp"
#include "backend/vmir_memfold/memfold.hpp"
#include "backend/vmir_regalloc/fold_answers.hpp"
#include "backend/vmir_regalloc/rewrite.hpp"

namespace cc_core::vmir_regalloc {
namespace {

using m680x0::InstrKind;
using vmir::Size;

VReg dv(std::uint32_t i) { return VReg::virt(i, RegClass::Data); }
VReg av(std::uint32_t i) { return VReg::virt(i, RegClass::Addr); }
const VReg kSp = VReg::phys(PhysReg::a(7));
const VReg kFp = VReg::phys(PhysReg::a(5));

VmInstr ins(InstrKind k, std::optional<Size> size, std::optional<VmOperand> s, std::optional<VmOperand> d) {
  return vmir::make_instr(k, size, std::move(s), std::move(d));
}

// Loads mostly take a register not used before and the other instructions
// read the registers loaded last, so many loads fold; some loads redefine a
// register, and some reads take any register, so others do not. Calls,
// stores, flag readers, tests and new addresses come between them.
struct Generator {
  std::mt19937& rng;
  std::uint32_t next_data = 10;
  std::vector<VReg> recent;

  std::uint32_t pick(std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); }
  VReg read() {
    if (recent.empty() || pick(6) == 0) return dv(10 + pick(next_data - 9));
    return recent[recent.size() - 1 - pick(std::min<std::uint32_t>(8, static_cast<std::uint32_t>(recent.size())))];
  }
  VReg loaded() {
    if (!recent.empty() && pick(5) == 0) return read();
    const VReg d = dv(next_data++);
    recent.push_back(d);
    return d;
  }

  VmInstr instr() {
    const VReg a = av(100 + pick(3));
    const auto disp = static_cast<std::int16_t>(4 * pick(6));
    const Size size = pick(8) == 0 ? Size::Word : Size::Long;
    switch (pick(20)) {
      case 0:
      case 1:
      case 2:
      case 14:
      case 15:
      case 16: return ins(InstrKind::Move, size, VmOperand::disp(a, disp), VmOperand::reg(loaded()));
      case 3:
      case 12:
      case 19: return ins(InstrKind::Add, size, VmOperand::reg(read()), VmOperand::reg(read()));
      case 4: return ins(InstrKind::Cmp, size, VmOperand::reg(read()), VmOperand::reg(read()));
      case 5:
      case 13:
      case 17:
      case 18: return ins(InstrKind::Tst, size, std::nullopt, VmOperand::reg(read()));
      case 6: return ins(InstrKind::Move, Size::Long, VmOperand::reg(read()), VmOperand::pre_dec(kSp));
      case 7: return ins(InstrKind::Move, Size::Long, VmOperand::reg(read()), VmOperand::disp(a, disp));
      case 8: {
        VmInstr call = ins(InstrKind::Jsr, std::nullopt, std::nullopt, std::nullopt);
        call.target = machine::MachineSymbol::global("_f");
        return call;
      }
      case 9: {
        VmInstr s = ins(InstrKind::Scc, Size::Byte, std::nullopt, VmOperand::reg(read()));
        s.cond = m680x0::CondCode::Ne;
        return s;
      }
      case 10:
        return ins(InstrKind::Lea, std::nullopt, VmOperand::disp(kFp, static_cast<std::int16_t>(-8 - disp)),
                   VmOperand::reg(a));
      default: return ins(InstrKind::Move, Size::Long, VmOperand::reg(read()), VmOperand::reg(read()));
    }
  }
};

VmFunction random_function(std::mt19937& rng) {
  Generator gen{rng};
  VmFunction f;
  const std::size_t blocks = 1 + rng() % 3;
  f.blocks.resize(blocks);
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t n = 6 + rng() % 30;
    for (std::size_t i = 0; i < n; ++i) f.blocks[b].instrs.push_back(gen.instr());
    if (b + 1 < blocks) f.blocks[b].succs = {b + 1};
  }
  return f;
}

std::vector<VReg> all_virtual(const VmFunction& f) {
  return sorted_keys(collect_vregs(f));
}

bool folds_now(const VmFunction& f, const VReg& r) {
  return vmir_memfold::collect_foldable_uses(f, r.index, r.reg_class()).has_value();
}

// Gives v a frame slot in every block that names it, as the driver's last
// rewrite does: a reload into a fresh register before each use, a store
// after each definition.
void frame_slot(VmFunction& f, const VReg& v, std::uint32_t& next, FoldAnswers& answers) {
  vmir::UsesDefs lists;
  for (VmBlock& b : f.blocks) {
    const std::vector<VReg> old_named = named_registers(b.instrs);
    if (std::find(old_named.begin(), old_named.end(), v) == old_named.end()) continue;
    answers.forget(old_named);
    std::vector<VmInstr> out;
    for (VmInstr& in : b.instrs) {
      vmir::instr_uses_defs_into(in, lists);
      const bool def = std::find(lists.defs.begin(), lists.defs.end(), v) != lists.defs.end();
      const bool use = std::find(lists.uses.begin(), lists.uses.end(), v) != lists.uses.end();
      if (!def && !use) {
        out.push_back(std::move(in));
        continue;
      }
      const VReg t{next++, v.cls};
      if (use) out.push_back(ins(InstrKind::Move, Size::Long, VmOperand::disp(kFp, -4), VmOperand::reg(t)));
      replace_instr_register(in, v, t);
      out.push_back(std::move(in));
      if (def) out.push_back(ins(InstrKind::Move, Size::Long, VmOperand::reg(t), VmOperand::disp(kFp, -4)));
    }
    b.instrs = std::move(out);
    answers.forget(named_registers(b.instrs));
  }
}

// A fold changes what lies between the mentions of registers live across
// its stretch: a test of the loaded register becomes a test of memory, an
// access through memory between another load and its use, whose answer
// then changes although no instruction naming it changed.
TEST(FoldAnswers, AFoldInsideAnotherLoadsSpanTakesItsAnswer) {
  const VReg r = dv(10), v = dv(11), x = dv(12), a = av(100);
  VmFunction f;
  f.blocks.resize(1);
  auto& b = f.blocks[0].instrs;
  b.push_back(ins(InstrKind::Lea, std::nullopt, VmOperand::disp(kFp, -16), VmOperand::reg(a)));
  b.push_back(ins(InstrKind::Moveq, Size::Long, VmOperand::imm(0), VmOperand::reg(x)));
  b.push_back(ins(InstrKind::Move, Size::Long, VmOperand::disp(a, 0), VmOperand::reg(r)));
  b.push_back(ins(InstrKind::Move, Size::Long, VmOperand::disp(a, 4), VmOperand::reg(v)));
  b.push_back(ins(InstrKind::Tst, Size::Long, std::nullopt, VmOperand::reg(v)));
  b.push_back(ins(InstrKind::Add, Size::Long, VmOperand::reg(r), VmOperand::reg(x)));
  b.push_back(ins(InstrKind::Move, Size::Long, VmOperand::reg(x), VmOperand::pre_dec(kSp)));
  ASSERT_TRUE(folds_now(f, r));
  const auto site = vmir_memfold::collect_foldable_uses(f, v.index, v.reg_class());
  ASSERT_TRUE(site);
  FoldAnswers answers;
  answers.note(r, FoldAnswers::Answer::Folds);
  answers.note(x, FoldAnswers::Answer::NoFold);
  const std::vector<VReg> old_named = named_registers(std::span<const VmInstr>(b).subspan(3, 2));
  vmir_memfold::substitute_operand_at_uses_in_place(f, *site);
  answers.stretch_changed(f, vmir::compute_liveness(f), 0, 3, 1, old_named);
  EXPECT_FALSE(folds_now(f, r));
  EXPECT_EQ(answers.of(r), FoldAnswers::Answer::Unknown);
}

TEST(FoldAnswers, KeptAnswersMatchAFreshSearchAfterEveryRewrite) {
  std::mt19937 rng(71);
  std::size_t checked = 0, folded = 0, kept = 0;
  for (int trial = 0; trial < 600; ++trial) {
    VmFunction f = random_function(rng);
    std::uint32_t next = 1000;
    FoldAnswers answers;
    for (int round = 0; round < 12; ++round) {
      // Every answer kept from the rounds before must still hold; the
      // others are asked now.
      std::vector<VReg> folding;
      for (const VReg& r : all_virtual(f)) {
        const bool now = folds_now(f, r);
        const FoldAnswers::Answer known = answers.of(r);
        if (known != FoldAnswers::Answer::Unknown) {
          ++kept;
          ASSERT_EQ(known == FoldAnswers::Answer::Folds, now)
              << "trial " << trial << " round " << round << " register " << vmir::reg_text(r);
        }
        ++checked;
        answers.note(r, now ? FoldAnswers::Answer::Folds : FoldAnswers::Answer::NoFold);
        if (now) folding.push_back(r);
      }
      if (!folding.empty() && rng() % 3 != 0) {
        const VReg r = folding[rng() % folding.size()];
        const auto site = vmir_memfold::collect_foldable_uses(f, r.index, r.reg_class());
        ASSERT_TRUE(site);
        const auto& instrs = f.blocks[site->block].instrs;
        const std::size_t last = *std::max_element(site->uses.begin(), site->uses.end());
        const std::size_t first = site->def_index, old_count = last + 1 - first;
        const std::vector<VReg> old_named =
            named_registers(std::span<const VmInstr>(instrs).subspan(first, old_count));
        vmir_memfold::substitute_operand_at_uses_in_place(f, *site);
        const vmir::VmLiveness live = vmir::compute_liveness(f);
        answers.stretch_changed(f, live, site->block, first, old_count - 1, old_named);
        ++folded;
      } else {
        const std::vector<VReg> regs = all_virtual(f);
        std::vector<VReg> olds;
        for (const VReg& r : regs)
          if (r.index < 1000) olds.push_back(r);
        if (olds.empty()) break;
        frame_slot(f, olds[rng() % olds.size()], next, answers);
      }
    }
  }
  // The functions fold often enough, and enough answers are kept, for the
  // comparison to mean something.
  EXPECT_GT(folded, 1500u);
  EXPECT_GT(kept, checked / 5);
}

}  // namespace
}  // namespace cc_core::vmir_regalloc
