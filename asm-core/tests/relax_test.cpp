// Relaxation over recorded tapes: the families and their acceptance test,
// the forms chosen at the edges of each range, growth that forces other
// candidates to grow, alignment and ORG items in between, the pass limit,
// targets that must stay external, and generated tapes against a search
// that measures everything afresh.
#include "asm-core/relax.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tape_builder.hpp"

namespace asm_core {
namespace {

using testing::TapeBuilder;

TEST(RelaxFamilies, AllOrderedWithTheirForms) {
  ASSERT_EQ(relax::all_families().size(), 15u);
  for (const relax::RelaxFamily* f : relax::all_families()) {
    EXPECT_TRUE(relax::family_is_ordered(*f)) << f->name;
    EXPECT_EQ(relax::family_by_name(f->name), f);
  }
  struct Row {
    const relax::RelaxFamily* family;
    std::vector<std::uint16_t> sizes;
  };
  const Row rows[] = {
      {&relax::kBranch68000, {2, 4}},     {&relax::kBranch68020, {2, 4, 6}},
      {&relax::kJsrToBsr, {2, 4, 6}},     {&relax::kJmpToBranch, {2, 4, 6}},
      {&relax::kFpuBranch, {4, 6}},       {&relax::kD16AnToAn, {2, 4}},
      {&relax::kAbsToPcrel, {4, 6}},      {&relax::kAddaImmLea, {2, 4, 6}},
      {&relax::kPcidxBriefLong, {2, 6}},  {&relax::kPcidxBriefWordLong, {2, 4, 6}},
      {&relax::kAddsubImmQuickL, {2, 6}}, {&relax::kAddsubImmQuickW, {2, 4}},
      {&relax::kMovelImmToMoveq, {2, 6}}, {&relax::kMovemPostincSplit, {2, 4}},
      {&relax::kJccToJump, {2, 4, 8}},
  };
  for (const Row& r : rows) {
    ASSERT_EQ(r.family->forms.size(), r.sizes.size()) << r.family->name;
    for (std::uint32_t i = 0; i < r.sizes.size(); ++i)
      EXPECT_EQ(relax::form_size(*r.family, i), r.sizes[i]) << r.family->name << " " << i;
    EXPECT_EQ(relax::form_size(*r.family, 9), r.sizes.back());
  }
}

TEST(RelaxFamilies, AcceptanceAndFirstFit) {
  using relax::form_accepts;
  EXPECT_TRUE(form_accepts(relax::kBranch68000, 0, 127, false));
  EXPECT_FALSE(form_accepts(relax::kBranch68000, 0, 128, false));
  EXPECT_TRUE(form_accepts(relax::kBranch68000, 0, -128, false));
  EXPECT_FALSE(form_accepts(relax::kBranch68000, 0, -129, false));
  // A zero short displacement would read as the word form.
  EXPECT_FALSE(form_accepts(relax::kBranch68000, 0, 0, false));
  EXPECT_TRUE(form_accepts(relax::kBranch68000, 0, 0, true));
  EXPECT_FALSE(form_accepts(relax::kJsrToBsr, 0, 0, true));
  EXPECT_TRUE(form_accepts(relax::kJsrToBsr, 2, 1 << 30, false));
  EXPECT_FALSE(form_accepts(relax::kBranch68000, 2, 0, false));  // past the end
  EXPECT_TRUE(form_accepts(relax::kAddaImmLea, 0, 0, false) == false);

  EXPECT_EQ(relax::first_fitting_form(relax::kMovelImmToMoveq, -1), std::pair(true, 0u));
  EXPECT_EQ(relax::first_fitting_form(relax::kMovelImmToMoveq, 200), std::pair(true, 1u));
  EXPECT_EQ(relax::first_fitting_form(relax::kBranch68000, 40000), std::pair(false, 2u));
  EXPECT_EQ(relax::first_fitting_form(relax::kBranch68000, 0), std::pair(true, 0u));
  EXPECT_EQ(relax::widest_bounded_form(relax::kJsrToBsr), 1u);
  EXPECT_EQ(relax::widest_bounded_form(relax::kBranch68020), 2u);
}

// bra target, `gap` filler bytes, target: displacement gap.
std::vector<std::uint32_t> forward(std::uint32_t gap, const relax::RelaxFamily& fam) {
  TapeBuilder b;
  b.branch(fam, "L");
  b.bytes(gap);
  b.label("L");
  b.resolve();
  auto out = relax::relax_layout(b.tape, relax::default_pass_limit(b.tape));
  EXPECT_TRUE(out.converged);
  return out.forms;
}

TEST(Relax, ForwardBranchEdges) {
  EXPECT_EQ(forward(126, relax::kBranch68000)[0], 0u);
  EXPECT_EQ(forward(127, relax::kBranch68000)[0], 0u);
  EXPECT_EQ(forward(128, relax::kBranch68000)[0], 1u);
  EXPECT_EQ(forward(40000, relax::kBranch68020)[0], 2u);
  // The word form is 2 bytes longer: a gap of 32764 is a word displacement
  // of 32766, one of 32766 would be 32768.
  EXPECT_EQ(forward(32764, relax::kBranch68020)[0], 1u);
  EXPECT_EQ(forward(32766, relax::kBranch68020)[0], 2u);
}

TEST(Relax, BackwardBranchEdges) {
  for (auto [gap, form] : {std::pair{126u, 0u}, std::pair{128u, 1u}}) {
    TapeBuilder b;
    b.label("L");
    b.bytes(gap);
    const std::size_t i = b.branch(relax::kBranch68000, "L");
    b.resolve();
    auto out = relax::relax_layout(b.tape, relax::default_pass_limit(b.tape));
    EXPECT_TRUE(out.converged);
    EXPECT_EQ(out.forms[i], form) << gap;
  }
}

TEST(Relax, ZeroDisplacement) {
  for (auto [fam, ok, form] :
       {std::tuple{&relax::kBranch68000, false, 1u}, std::tuple{&relax::kBranch68000, true, 0u},
        std::tuple{&relax::kJsrToBsr, true, 1u}}) {
    TapeBuilder b;
    StagedFragment f = b.fragment(*fam, 0);
    f.zero_displacement_ok = ok;
    const std::size_t i = b.instruction(f, "L");
    b.label("L");
    b.resolve();
    auto out = relax::relax_layout(b.tape, 10);
    EXPECT_EQ(out.forms[i], form) << fam->name << " " << ok;
  }
}

TEST(Relax, GrowthReexaminesSpanningBranch) {
  TapeBuilder b;
  const std::size_t a = b.branch(relax::kBranch68000, "L");
  b.bytes(124);
  const std::size_t c = b.branch(relax::kBranch68000, "M");
  b.label("L");
  b.bytes(200);
  b.label("M");
  b.resolve();
  EXPECT_EQ(relax::default_pass_limit(b.tape), 3u);
  auto out = relax::relax_layout(b.tape, relax::default_pass_limit(b.tape));
  EXPECT_TRUE(out.converged);
  EXPECT_EQ(out.forms[a], 1u);
  EXPECT_EQ(out.forms[c], 1u);
  EXPECT_FALSE(tape::check_sizing_law(b.tape, out.forms, tape::item_sizes(b.tape, out.forms)));

  // The second pass grows the first branch: one pass is not enough.
  auto once = relax::relax_layout(b.tape, 1);
  EXPECT_FALSE(once.converged);
  auto none = relax::relax_layout(b.tape, 0);
  EXPECT_FALSE(none.converged);
  EXPECT_EQ(none.forms[a], 0u);
  EXPECT_EQ(none.forms[c], 0u);
  EXPECT_EQ(relax::non_convergence_message(0),
            "internal: branch relaxation did not converge within 0 iterations (if a large value "
            "is needed, please report the input)");
}

TEST(Relax, AlignmentPaddingGrowthReexamines) {
  TapeBuilder b;
  const std::size_t far = b.branch(relax::kBranch68000, "M");
  const std::size_t a = b.branch(relax::kBranch68000, "L");
  b.align(4);
  b.bytes(126);
  b.label("L");
  b.bytes(300);
  b.label("M");
  b.resolve();
  auto out = relax::relax_layout(b.tape, relax::default_pass_limit(b.tape));
  EXPECT_TRUE(out.converged);
  EXPECT_EQ(out.forms[far], 1u);
  EXPECT_EQ(out.forms[a], 1u);
  EXPECT_FALSE(tape::check_sizing_law(b.tape, out.forms, tape::item_sizes(b.tape, out.forms)));
}

// A branch whose target lies in a later run of its section reads the base
// of that run: growth after the branch but before the section switch moves
// its target, growth in another section does not.
TEST(Relax, GrowthMovesLaterRunOfTheSection) {
  TapeBuilder b;
  const std::size_t edge = b.branch(relax::kBranch68000, "L");
  const std::size_t grows = b.branch(relax::kBranch68000, "FAR");
  b.bytes(124);
  b.switch_to(1);
  const std::size_t data = b.branch(relax::kBranch68000, "D");
  b.bytes(100);
  b.label("D");
  b.switch_to(0);
  b.label("L");
  b.bytes(300);
  b.label("FAR");
  b.resolve();
  auto out = relax::relax_layout(b.tape, relax::default_pass_limit(b.tape));
  EXPECT_TRUE(out.converged);
  EXPECT_EQ(out.forms[grows], 1u);
  // L lies 126 bytes on while the other branch is short, 128 once it grew.
  EXPECT_EQ(out.forms[edge], 1u);
  EXPECT_EQ(out.forms[data], 0u);
  EXPECT_FALSE(tape::check_sizing_law(b.tape, out.forms, tape::item_sizes(b.tape, out.forms)));
}

// Forward branches that each reach just past the next one: the last one
// grows first, and every growth pushes the branch before it out of the
// short range, one pass after another.
TEST(Relax, GrowthCascadesBackThroughForwardBranches) {
  TapeBuilder b;
  constexpr int kCount = 20;
  std::vector<std::size_t> branches;
  for (int k = 0; k < kCount; ++k) {
    branches.push_back(b.branch(relax::kBranch68000, "T" + std::to_string(k)));
    if (k > 0) b.label("T" + std::to_string(k - 1));
    b.bytes(124);
  }
  branches.push_back(b.branch(relax::kBranch68000, "FAR"));
  b.label("T" + std::to_string(kCount - 1));
  b.bytes(300);
  b.label("FAR");
  b.resolve();
  const std::uint64_t limit = relax::default_pass_limit(b.tape);
  auto out = relax::relax_layout(b.tape, limit);
  EXPECT_TRUE(out.converged);
  // 126 bytes to the label while the next branch is short, 128 once it grew.
  for (std::size_t k = 0; k < branches.size(); ++k) EXPECT_EQ(out.forms[branches[k]], 1u) << k;
  EXPECT_FALSE(tape::check_sizing_law(b.tape, out.forms, tape::item_sizes(b.tape, out.forms)));
  // One pass per link of the chain.
  EXPECT_FALSE(relax::relax_layout(b.tape, kCount + 1).converged);
  EXPECT_TRUE(relax::relax_layout(b.tape, kCount + 2).converged);
}

// A branch to a plain address reads everything before it. Here it is
// measured first while nothing has grown; a later growth moves a branch
// before it in the second pass, and it must be measured again then.
TEST(Relax, PlainAddressBranchMovedInALaterPass) {
  TapeBuilder b;
  b.bytes(2);
  const std::size_t spanning = b.branch(relax::kBranch68000, "L");  // 126 bytes to L
  b.bytes(122);
  StagedFragment f = b.fragment(relax::kBranch68000, 0);
  f.plain_number = true;
  f.operand_tag = 2;
  f.fixed_target = 0;  // -128 from here: short until something before it grows
  const std::size_t plain = b.instruction(f, "");
  const std::size_t grows = b.branch(relax::kBranch68000, "FAR");
  b.label("L");
  b.bytes(300);
  b.label("FAR");
  b.resolve();
  auto out = relax::relax_layout(b.tape, relax::default_pass_limit(b.tape));
  EXPECT_TRUE(out.converged);
  EXPECT_EQ(out.forms[grows], 1u);
  EXPECT_EQ(out.forms[spanning], 1u);
  EXPECT_EQ(out.forms[plain], 1u);
  EXPECT_FALSE(tape::check_sizing_law(b.tape, out.forms, tape::item_sizes(b.tape, out.forms)));
}

TEST(Relax, OrgAbsorbsGrowth) {
  TapeBuilder b;
  b.branch(relax::kBranch68000, "M");
  b.bytes(10);
  const std::size_t org = b.org(100);
  const std::size_t after = b.bytes(300);
  b.label("M");
  b.resolve();
  auto out = relax::relax_layout(b.tape, relax::default_pass_limit(b.tape));
  EXPECT_EQ(out.forms[0], 1u);
  const auto sizes = tape::item_sizes(b.tape, out.forms);
  std::uint32_t start = 0;
  for (std::size_t i = 0; i < after; ++i) start += sizes[i];
  EXPECT_EQ(start, 100u);
  EXPECT_EQ(sizes[org], 100u - 12u - 2u);  // 12 bytes before it now, 2 of them new
  EXPECT_FALSE(tape::first_org_below_code(b.tape, out.forms));
}

TEST(Relax, OrgBelowCodeAfterGrowth) {
  TapeBuilder b;
  b.branch(relax::kBranch68000, "M");
  const std::size_t org = b.org(3);
  b.bytes(300);
  b.label("M");
  b.resolve();
  auto out = relax::relax_layout(b.tape, relax::default_pass_limit(b.tape));
  ASSERT_EQ(out.forms[0], 1u);
  EXPECT_EQ(tape::first_org_below_code(b.tape, out.forms), org);
  EXPECT_EQ(b.tape.items[org].source_start, 7u);
}

TEST(Relax, FixedOriginRunDoesNotMove) {
  TapeBuilder b;
  b.branch(relax::kBranch68000, "M");
  b.bytes(10);
  tape::push_anchored_run(b.tape, SectionKey::text(), 0x400);
  b.sections.text.base = 0x400 - b.sections.text.size();
  const std::size_t after = b.bytes(300);
  b.label("M");
  b.resolve();
  auto out = relax::relax_layout(b.tape, relax::default_pass_limit(b.tape));
  EXPECT_TRUE(out.converged);
  const auto bases = tape::run_bases(b.tape, tape::item_sizes(b.tape, out.forms));
  EXPECT_EQ(bases[b.tape.items[after].run], 0x400u);
  // M lies in the anchored run and the branch sees it 0x400 + 300 away.
  EXPECT_EQ(out.forms[0], 1u);
}

TEST(Relax, WeakTargetStaysExternal) {
  TapeBuilder b;
  StagedFragment f = b.fragment(relax::kBranch68000, 1);
  f.encoder_form = 1;
  const std::size_t i = b.instruction(f, "W");
  b.label("W");
  symbol::declare_weak(b.symbols, "W");
  b.resolve();
  EXPECT_EQ(tape::fragment_of(b.tape, b.tape.items[i]).candidate_kind, 0);
  auto out = relax::relax_layout(b.tape, relax::default_pass_limit(b.tape));
  EXPECT_TRUE(out.converged);
  EXPECT_EQ(out.forms[i], 1u);  // the encoder's form, never shortened locally
  EXPECT_TRUE(tape::word_branch_sites(b.tape, out.forms).size() == 1);
}

TEST(Relax, EmptyTapeConvergesAtOnce) {
  LayoutTape t;
  EXPECT_EQ(relax::default_pass_limit(t), 1u);
  auto out = relax::relax_layout(t, 1);
  EXPECT_TRUE(out.converged);
  EXPECT_TRUE(out.forms.empty());
}

// The search the slow way: every pass measures every candidate in tape
// order, in a layout computed afresh from the forms after each growth.
std::vector<std::uint32_t> forms_measured_afresh(const LayoutTape& t) {
  std::vector<std::uint32_t> forms(t.items.size(), 0);
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < t.items.size(); ++i) {
    if (!t.items[i].is_candidate()) continue;
    const StagedFragment& f = tape::fragment_of(t, t.items[i]);
    if (f.family && (f.candidate_kind == 1 || (f.candidate_kind == 0 && f.plain_number))) {
      forms[i] = f.lowest_form;
      candidates.push_back(i);
    } else {
      forms[i] = f.derived_form;
    }
  }
  auto value = [&](std::size_t i) {
    const auto sizes = tape::item_sizes(t, forms);
    const auto bases = tape::run_bases(t, sizes);
    auto start = [&](std::size_t k) {
      std::uint32_t a = bases[t.items[k].run];
      for (std::size_t j = 0; j < k; ++j)
        if (t.items[j].run == t.items[k].run) a += sizes[j];
      return a;
    };
    const StagedFragment& f = tape::fragment_of(t, t.items[i]);
    std::uint32_t target = f.fixed_target;
    if (f.candidate_kind == 1) {
      if (f.target_item != kRunEnd) {
        target = start(f.target_item);
      } else {
        target = bases[f.target_run];
        for (std::size_t j = 0; j < t.items.size(); ++j)
          if (t.items[j].run == f.target_run) target += sizes[j];
      }
    }
    target += static_cast<std::uint32_t>(f.addend);
    return std::int64_t{static_cast<std::int32_t>(target - (start(i) + f.pc_bias))};
  };
  for (bool grew = true; grew;) {
    grew = false;
    for (const std::size_t i : candidates) {
      const StagedFragment& f = tape::fragment_of(t, t.items[i]);
      while (forms[i] < f.highest_form &&
             !relax::form_accepts(*f.family, forms[i], value(i), f.zero_displacement_ok)) {
        ++forms[i];
        grew = true;
      }
    }
  }
  return forms;
}

// Generated tapes of branches of several families to labels before and
// after them, odd-sized data, alignment, branches to plain addresses, and
// section switches that leave later runs floating: the incremental search
// chooses the forms the slow one does, they keep the sizing law, and the
// sizes it hands over are the tape's sizes of those forms.
TEST(Relax, GeneratedTapesMatchMeasuringAfresh) {
  const relax::RelaxFamily* families[] = {&relax::kBranch68000, &relax::kBranch68020,
                                          &relax::kJccToJump, &relax::kFpuBranch};
  for (std::uint32_t seed = 1; seed <= 4000; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    TapeBuilder b;
    constexpr std::uint32_t kLabels = 10;
    std::uint32_t defined = 0;
    std::uint8_t section = 0;
    const std::uint32_t statements = 30 + pick(40);
    for (std::uint32_t k = 0; k < statements; ++k) {
      switch (pick(12)) {
        case 0:
        case 1:
          if (defined < kLabels) b.label("L" + std::to_string(defined++));
          break;
        case 2:
          // Half the tapes align, the other half hand their sizes over.
          if (seed % 2) b.align(pick(2) ? 4 : 2);
          break;
        case 3:
          if (pick(3) == 0) {
            section = section == 0 ? 1 : 0;
            b.switch_to(section);
          }
          break;
        case 4: {
          StagedFragment f = b.fragment(relax::kBranch68000, 0);
          f.plain_number = true;
          f.operand_tag = 2;
          f.fixed_target = pick(600);
          b.instruction(f, "");
          break;
        }
        case 5:
        case 6:
          b.bytes(1 + pick(24));
          break;
        case 7:
          b.bytes(60 + pick(60));
          break;
        default:
          b.branch(*families[pick(4)], "L" + std::to_string(pick(kLabels)));
      }
    }
    while (defined < kLabels) {
      b.bytes(pick(100));
      b.label("L" + std::to_string(defined++));
    }
    b.resolve();
    const auto out = relax::relax_layout(b.tape, relax::default_pass_limit(b.tape));
    ASSERT_TRUE(out.converged) << seed;
    EXPECT_EQ(out.forms, forms_measured_afresh(b.tape)) << seed;
    if (!out.sizes.empty()) {
      EXPECT_EQ(out.sizes, tape::item_sizes(b.tape, out.forms)) << seed;
    }
    EXPECT_FALSE(tape::check_sizing_law(b.tape, out.forms, tape::item_sizes(b.tape, out.forms)))
        << seed;
  }
}

TEST(SizingLaw, ReportsUnacceptedAndNonMinimalForms) {
  TapeBuilder b;
  b.branch(relax::kBranch68000, "L");
  b.bytes(198);
  b.label("L");
  b.resolve();
  std::vector<std::uint32_t> forms{0, 0};
  auto v = tape::check_sizing_law(b.tape, forms, tape::item_sizes(b.tape, forms));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->message,
            "item 0 (BRANCH_68000, floor 0, ceil 1) is at rung 0 which does not accept its "
            "displacement 198 (emitted 2 bytes at 0x0)");

  TapeBuilder w;
  w.branch(relax::kBranch68000, "L", 1);
  w.bytes(124);
  w.label("L");
  w.resolve();
  std::vector<std::uint32_t> word{1, 0};
  auto m = tape::check_sizing_law(w.tape, word, tape::item_sizes(w.tape, word));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->message,
            "item 0 (BRANCH_68000, floor 0, ceil 1) is at rung 1 but rung 0 accepts its "
            "displacement 124 at the lowered layout — the layout is not locally minimal "
            "(emitted 4 bytes at 0x0)");
}

}  // namespace
}  // namespace asm_core
