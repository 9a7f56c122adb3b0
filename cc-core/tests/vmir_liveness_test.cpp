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
#include <memory>

#include <pthread.h>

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

// Registers live where the function is left: they join the live-out of the
// blocks without successors only, and those blocks' per-instruction sets are
// the ones a walk from the widened live-out makes; the live-in sets, and so
// the predecessors, stay as the plain analysis has them.
TEST(VmirLiveness, ExitRegistersJoinExitBlocksOnly) {
  VmFunction f = one(
      "vmfunction @f\n"
      "block 0 succs=1,2 term=br\n"
      "  moveq #1,v0d\n"
      "  tst.l v0d\n"
      "  bne @.bb2\n"
      "block 1 succs=2 term=jmp\n"
      "  move.l v0d,v1d\n"
      "block 2 label=@.bb2 term=ret\n"
      "  move.l v0d,d0\n"
      "  moveq #2,d1\n"
      "  rts\n"
      "end\n");
  const std::vector<VReg> exit = {VReg::phys(PhysReg::d(0)), VReg::phys(PhysReg::d(1))};
  VmLiveness plain = compute_liveness(f);
  VmLiveness l = compute_liveness_with_exit(f, exit);
  for (std::size_t b = 0; b < f.blocks.size(); ++b) {
    VRegSet out = plain.live_out[b];
    if (f.blocks[b].succs.empty()) out.insert(exit.begin(), exit.end());
    EXPECT_TRUE(same_set(l.live_out[b], out)) << b;
    EXPECT_TRUE(same_set(l.live_in[b], plain.live_in[b])) << b;
    InstrLiveSets fresh = instr_live_sets(f.blocks[b].instrs, out);
    for (std::size_t i = 0; i < f.blocks[b].instrs.size(); ++i) {
      EXPECT_TRUE(same_set(*l.instr_sets[b].before[i], *fresh.before[i])) << b << ":" << i;
      EXPECT_TRUE(same_set(*l.instr_sets[b].after[i], *fresh.after[i])) << b << ":" << i;
    }
  }
  EXPECT_TRUE(l.instr_sets[2].after[2]->contains(VReg::phys(PhysReg::d(0))));
  EXPECT_FALSE(l.live_out[1].contains(VReg::phys(PhysReg::d(0))));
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

// A walk builds a set only when it is first looked at. Built then, every
// set holds its registers in the order of a copy of the set after it with
// the instruction's definitions erased and its uses inserted (the order in
// which readers of the hash sets meet registers follows it), whichever set
// is looked at first; and its members, read without building it, are its
// registers. So it is for the full walk, for the walk back over a rewrite
// of an empty block, and for the walk back over a rewrite in the middle,
// whose sets stand on a set kept from the old records. Forty registers
// live at once, defined and read out of order, give the hash sets an order
// of their own. (One block: the sets of a function's blocks share one
// store, so a set of a later block may be an earlier block's.)
TEST(VmirLiveness, SetsBuiltOnFirstLookKeepTheirOrder) {
  std::string text = "vmfunction @f\nblock 0 term=ret:1\n";
  for (int k = 0; k < 40; ++k) text += fmt::format("  moveq #{},v{}d\n", k, (k * 17) % 40);
  for (int k = 0; k < 40; ++k) text += fmt::format("  add.l v{}d,v{}d\n", (k * 23) % 40, 40 + k % 3);
  text += "  add.l v41d,v40d\n  add.l v42d,v40d\n  move.l v40d,%d0\n  rts\nend\n";
  const VmFunction f = one(text.c_str());
  const auto& instrs = f.blocks.at(0).instrs;
  auto order = [](const VRegSet& s) { return std::vector<VReg>(s.begin(), s.end()); };
  // The set before instruction i as its build makes it from the set after.
  auto stepped = [](const std::vector<VmInstr>& code, const VRegSet& after, std::size_t i) {
    VRegSet next(after);
    const UsesDefs ud = instr_uses_defs(code[i]);
    for (VReg r : ud.defs) next.erase(r);
    for (VReg r : ud.uses) next.insert(r);
    return next;
  };
  // The middle instruction read one register more: the sets from there to
  // the start change, the later ones are kept.
  const std::size_t middle = 60;
  auto changed = instrs;
  changed[middle] = make_instr(InstrKind::Add, Size::Long, VmOperand::reg(VReg::virt(7, RegClass::Data)),
                               VmOperand::reg(VReg::virt(45, RegClass::Data)));
  for (const bool from_start : {false, true}) {
    for (const int walk : {0, 1, 2}) {
      SCOPED_TRACE(fmt::format("{}, walk {}", from_start ? "first look at the block's start" : "first look at its end",
                               walk));
      const VmLiveness l = compute_liveness(f);
      const InstrLiveSets sets =
          walk == 0   ? l.instr_sets[0]
          : walk == 1 ? update_instr_live_sets({}, instrs, {}, l.live_out[0], l.live_out[0])
                      : update_instr_live_sets(instrs, changed, l.instr_sets[0], l.live_out[0], l.live_out[0]);
      const auto& code = walk == 2 ? changed : instrs;
      if (walk == 2) EXPECT_EQ(sets.after[middle + 1], l.instr_sets[0].after[middle + 1]);
      for (std::size_t k = 0; k < code.size(); ++k) {
        const std::size_t i = from_start ? k : code.size() - 1 - k;
        // Members first, while the set may not be built yet.
        const LiveMembers m = sets.before[i].members();
        VRegSet members(m.begin(), m.end());
        EXPECT_EQ(members.size(), m.size()) << i;
        for (int r = 0; r < 50; ++r) {
          const VReg v = VReg::virt(static_cast<std::uint32_t>(r), RegClass::Data);
          EXPECT_EQ(sets.before[i].contains(v), members.contains(v)) << i << " v" << r;
        }
        EXPECT_TRUE(same_set(members, *sets.before[i])) << i;
        if (sets.before[i] != sets.after[i])
          EXPECT_EQ(order(*sets.before[i]), order(stepped(code, *sets.after[i], i))) << i;
      }
    }
  }
}

// A rewritten block's records, brought up to date by either incremental
// update, hold the sets a fresh walk of the new block holds, at every point:
// rewrites at either end, in the middle, growing and shrinking the block,
// registers becoming live across the kept prefix or dying in it, a register
// both read and written, and a live-out that changes.
TEST(VmirLiveness, UpdatesMatchAFreshWalk) {
  struct Case {
    const char* name;
    std::vector<const char*> old_code, new_code;
    bool extra_live_out;  // the new live-out holds v9d as well
  };
  const std::vector<const char*> base = {
      "moveq #1,v0d", "add.l v1d,v0d", "move.l v0d,v2d", "add.l v2d,v1d", "move.l v3d,v4d",
      "add.l v4d,v1d", "moveq #2,v5d", "add.l v5d,v1d", "move.l v1d,v6d", "tst.l v6d"};
  auto with = [&](std::size_t at, std::size_t drop, std::vector<const char*> put) {
    auto v = base;
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(at), v.begin() + static_cast<std::ptrdiff_t>(at + drop));
    v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), put.begin(), put.end());
    return v;
  };
  const std::vector<Case> cases = {
      {"unchanged", base, base, false},
      {"middle replaced", base, with(4, 1, {"move.l v1d,v4d"}), false},
      {"first replaced", base, with(0, 1, {"moveq #3,v0d"}), false},
      {"last replaced", base, with(9, 1, {"tst.l v1d"}), false},
      {"inserted at the start", base, with(0, 0, {"move.l v7d,v8d"}), false},
      {"deleted at the end", base, with(9, 1, {}), false},
      {"stretch grows", base, with(2, 2, {"move.l v0d,v2d", "add.l v7d,v2d", "add.l v2d,v1d"}), false},
      {"stretch shrinks", base, with(2, 4, {"add.l v3d,v1d"}), false},
      {"live across the prefix", base, with(8, 1, {"move.l v3d,v6d"}), false},
      {"dies in the prefix", base, with(1, 1, {"add.l v1d,v1d"}), false},
      {"read and written", base, with(5, 1, {"add.l v4d,v4d", "add.l v4d,v1d"}), false},
      {"live-out grows", base, base, true},
      {"live-out grows, middle replaced", base, with(6, 1, {"moveq #2,v9d", "move.l v9d,v5d"}), true},
      {"empty now", base, {}, false},
      {"empty before", {}, base, false},
  };
  auto block = [](const std::vector<const char*>& code) {
    std::string text = "vmfunction @f\nblock 0 succs=0 term=br\n";
    for (const char* c : code) text += fmt::format("  {}\n", c);
    text += "  bne @.bb0\nend\n";
    return one(text.c_str()).blocks.at(0).instrs;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto old_instrs = block(c.old_code);
    const auto new_instrs = block(c.new_code);
    const VRegSet old_out{VReg::virt(1, RegClass::Data)};
    VRegSet new_out = old_out;
    if (c.extra_live_out) new_out.insert(VReg::virt(9, RegClass::Data));
    const InstrLiveSets old_sets = instr_live_sets(old_instrs, old_out);
    const InstrLiveSets fresh = instr_live_sets(new_instrs, new_out);
    auto expect_fresh = [&](const InstrLiveSets& got, const char* how) {
      ASSERT_EQ(got.before.size(), new_instrs.size()) << how;
      ASSERT_EQ(got.after.size(), new_instrs.size()) << how;
      // The members and the membership test, asked before any set is built.
      for (std::size_t i = 0; i < new_instrs.size(); ++i)
        for (const LiveSet* s : {&got.before[i], &got.after[i]}) {
          const VRegSet& want = s == &got.before[i] ? *fresh.before[i] : *fresh.after[i];
          const LiveMembers m = s->members();
          EXPECT_EQ(m.size(), want.size()) << how << " " << i;
          for (const VReg& r : m) EXPECT_TRUE(want.contains(r)) << how << " " << i;
          for (std::uint32_t r = 0; r < 10; ++r) {
            const VReg v = VReg::virt(r, RegClass::Data);
            EXPECT_EQ(s->contains(v), want.contains(v)) << how << " " << i << " v" << r;
          }
        }
      for (std::size_t i = 0; i < new_instrs.size(); ++i) {
        EXPECT_EQ(set_text(*got.before[i]), set_text(*fresh.before[i])) << how << " before " << i;
        EXPECT_EQ(set_text(*got.after[i]), set_text(*fresh.after[i])) << how << " after " << i;
      }
    };
    expect_fresh(update_instr_live_sets(old_instrs, new_instrs, old_sets, old_out, new_out), "update");
    if (c.extra_live_out) continue;
    // The same rewrite as a replaced stretch, between the common prefix and
    // suffix.
    std::size_t p = 0;
    const std::size_t shorter = std::min(old_instrs.size(), new_instrs.size());
    while (p < shorter && old_instrs[p] == new_instrs[p]) ++p;
    std::size_t q = 0;
    while (q < shorter - p &&
           old_instrs[old_instrs.size() - 1 - q] == new_instrs[new_instrs.size() - 1 - q])
      ++q;
    InstrLiveSets in_place = old_sets;
    const std::size_t from = replace_instr_live_sets(in_place, new_instrs, p, old_instrs.size() - p - q, new_out);
    EXPECT_LE(from, p);
    expect_fresh(in_place, "replace");
    // Records the walk did not reach are the old objects.
    for (std::size_t i = 0; i < from; ++i) EXPECT_EQ(in_place.before[i], old_sets.before[i]) << i;
    // The same stretch replaced at the records' end, those of the common
    // suffix held apart and put back after it.
    InstrLiveSets at_end = old_sets;
    const std::size_t old_end = old_instrs.size() - q;
    const InstrLiveSets held{std::vector<LiveSet>(at_end.before.begin() + static_cast<std::ptrdiff_t>(old_end), at_end.before.end()),
                             std::vector<LiveSet>(at_end.after.begin() + static_cast<std::ptrdiff_t>(old_end), at_end.after.end())};
    at_end.before.resize(old_end);
    at_end.after.resize(old_end);
    const std::size_t from_end = replace_last_instr_live_sets(at_end, new_instrs, p, new_instrs.size() - p - q,
                                                              q > 0 ? &held.before.front() : nullptr, new_out);
    EXPECT_EQ(from_end, from);
    at_end.before.insert(at_end.before.end(), held.before.begin(), held.before.end());
    at_end.after.insert(at_end.after.end(), held.after.begin(), held.after.end());
    expect_fresh(at_end, "replace at the end");
  }
}

// Rewriting a block one instruction at a time from its end makes every walk
// keep a set of the walk before it, a chain as long as the block; dropping
// the records lets the whole chain go without a nested release a walk.
TEST(VmirLiveness, LongChainsOfRewritesAreReleased) {
  constexpr std::size_t kLength = 30000;
  std::string text = "vmfunction @f\nblock 0 term=ret\n";
  for (std::size_t i = 0; i < kLength; ++i) text += i % 2 == 0 ? "  moveq #1,v0d\n" : "  tst.l v0d\n";
  text += "end\n";
  VmFunction f = one(text.c_str());
  const auto& instrs = f.blocks[0].instrs;
  ASSERT_EQ(instrs.size(), kLength);
  const VRegSet out{VReg::virt(0, RegClass::Data)};
  auto sets = std::make_unique<InstrLiveSets>(instr_live_sets(instrs, out));
  for (std::size_t i = kLength; i-- > 0;) replace_instr_live_sets(*sets, instrs, i, 1, out);
  EXPECT_TRUE(sets->before[0]->empty());
  EXPECT_EQ(sets->before[1]->size(), 1u);
  // Once the records are gone the first set alone holds the chain; it is
  // let go on a thread with a small stack, which a release nested a walk
  // deep would overflow.
  LiveSet head = sets->before[0];
  sets.reset();
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 512 * 1024), 0);
  pthread_t thread;
  auto release = [](void* p) -> void* {
    *static_cast<LiveSet*>(p) = LiveSet{};
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, release, &head), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
  EXPECT_FALSE(head);
}

// A walk back over a rewrite hands out one object for contents it has made
// already: a register read and then dead again leaves the set it found.
TEST(VmirLiveness, UpdateSharesRecurringSets) {
  VmFunction f = one(
      "vmfunction @f\n"
      "block 0 succs=0 term=br\n"
      "  moveq #1,v0d\n"
      "  tst.l v0d\n"
      "  bne @.bb0\n"
      "end\n");
  const auto& old_instrs = f.blocks[0].instrs;
  VmFunction g = one(
      "vmfunction @f\n"
      "block 0 succs=0 term=br\n"
      "  moveq #2,v3d\n"
      "  tst.l v3d\n"
      "  moveq #1,v2d\n"
      "  tst.l v2d\n"
      "  bne @.bb0\n"
      "end\n");
  const auto& new_instrs = g.blocks[0].instrs;
  const VRegSet out{VReg::virt(1, RegClass::Data)};
  const InstrLiveSets old_sets = instr_live_sets(old_instrs, out);
  const InstrLiveSets upd = update_instr_live_sets(old_instrs, new_instrs, old_sets, out, out);
  EXPECT_EQ(set_text(*upd.before[0]), "{v1d}");
  EXPECT_EQ(upd.before[0], upd.after[1]);  // {v1d} again, before the second pair
  EXPECT_EQ(upd.before[2], upd.after[3]);
  EXPECT_EQ(upd.before[0], upd.before[2]);
}

// A block whose live-out set only lost registers has its records narrowed:
// each gone register leaves the sets from the point after its last
// reference (from the start when the block does not name it). The records
// hold what a fresh walk from the smaller live-out holds, answer membership,
// members and machine registers alike before anything is built, and, built,
// hold their registers in the order of a copy of the old set with the gone
// ones erased (the order readers of the hash sets meet them in); so too
// over rounds of narrowing, each on the records of the round before, looked
// at from the last round or the first, on the full walk's records and on an
// update's.
TEST(VmirLiveness, DroppedRegistersNarrowTheRecords) {
  struct Case {
    const char* name;
    std::vector<const char*> code;
    std::vector<std::vector<std::uint32_t>> rounds;  // the data registers each round drops
  };
  const std::vector<const char*> base = {
      "moveq #1,v0d",    "add.l v1d,v0d", "move.l v0d,v2d", "add.l v2d,v1d", "move.l v3d,v4d", "add.l v4d,v1d",
      "move.l v5d,%d2", "tst.l v6d",     "add.l v7d,v7d",  "tst.l v1d"};
  const std::vector<Case> cases = {
      {"one unnamed", base, {{9}}},
      {"one named", base, {{6}}},
      {"named and unnamed", base, {{9, 3, 7}}},
      {"read and written", base, {{7}}},
      {"defined last", base, {{0}, {1}}},
      {"rounds", base, {{9}, {6, 3}, {5}, {8, 7}}},
      {"everything", base, {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}},
  };
  auto block = [](const std::vector<const char*>& code) {
    std::string text = "vmfunction @f\nblock 0 succs=0 term=br\n";
    for (const char* c : code) text += fmt::format("  {}\n", c);
    text += "  bne @.bb0\nend\n";
    return one(text.c_str()).blocks.at(0).instrs;
  };
  auto order = [](const VRegSet& s) { return std::vector<VReg>(s.begin(), s.end()); };
  auto d = [](std::uint32_t n) { return VReg::virt(n, RegClass::Data); };
  for (const Case& c : cases)
    for (const int source : {0, 1, 2})
      for (const bool last_first : {false, true}) {
        SCOPED_TRACE(fmt::format("{}, {}, {}", c.name,
                                 source == 0   ? "full walk"
                                 : source == 1 ? "update"
                                               : "update of an update",
                                 last_first ? "last round looked at first" : "each round looked at"));
        const auto instrs = block(c.code);
        VRegSet out{VReg::phys(PhysReg::d(2)), VReg::phys(PhysReg::a(3))};
        for (std::uint32_t n = 0; n < 10; ++n) out.insert(d(n));
        InstrLiveSets sets = instr_live_sets(instrs, out);
        if (source >= 1) {
          // Records made by walks back over rewrites, each walk starting
          // from a set of the one before (for the second source).
          auto other = instrs;
          other[4] = make_instr(InstrKind::Move, Size::Long, VmOperand::reg(d(8)), VmOperand::reg(d(4)));
          InstrLiveSets was = instr_live_sets(other, out);
          if (source == 2) {
            auto third = other;
            third[6] = make_instr(InstrKind::Tst, Size::Long, std::nullopt, VmOperand::reg(d(5)));
            third[8] = make_instr(InstrKind::Tst, Size::Long, std::nullopt, VmOperand::reg(d(9)));
            was = update_instr_live_sets(third, other, instr_live_sets(third, out), out, out);
          }
          sets = update_instr_live_sets(other, instrs, was, out, out);
        }
        const BlockUseDef summary = vmir_regalloc::instr_vreg_lists(instrs);
        // Every round's records and the ones before them, kept.
        std::vector<InstrLiveSets> kept = {sets};
        std::vector<VRegSet> outs = {out};
        for (const auto& round : c.rounds) {
          std::vector<VReg> gone;
          for (std::uint32_t n : round) gone.push_back(d(n));
          std::sort(gone.begin(), gone.end(), [](const VReg& a, const VReg& b) { return a.key() < b.key(); });
          for (const VReg& r : gone) out.erase(r);
          InstrLiveSets next = kept.back();
          drop_instr_live_sets(next, dropped_registers(instrs, summary, gone));
          kept.push_back(std::move(next));
          outs.push_back(out);
        }
        auto check = [&](std::size_t k) {
          SCOPED_TRACE(fmt::format("round {}", k));
          const InstrLiveSets& got = kept[k];
          const InstrLiveSets fresh = instr_live_sets(instrs, outs[k]);
          ASSERT_EQ(got.before.size(), instrs.size());
          for (std::size_t i = 0; i < instrs.size(); ++i)
            for (const bool after : {false, true}) {
              const LiveSet& s = after ? got.after[i] : got.before[i];
              const VRegSet& want = after ? *fresh.after[i] : *fresh.before[i];
              const LiveMembers m = s.members();
              EXPECT_EQ(VRegSet(m.begin(), m.end()).size(), want.size()) << i << after;
              for (const VReg& r : m) EXPECT_TRUE(want.contains(r)) << i << after;
              for (std::uint32_t n = 0; n < 12; ++n) EXPECT_EQ(s.contains(d(n)), want.contains(d(n))) << i << after << n;
              EXPECT_EQ(s.size(), want.size()) << i << after;
              std::uint32_t machine = 0;
              for (const VReg& r : want)
                if (r.is_phys()) machine |= r.phys_reg().mask();
              EXPECT_EQ(s.machine_registers(0xFFFFFFu), machine) << i << after;
            }
          for (std::size_t i = 0; i < instrs.size(); ++i)
            for (const bool after : {false, true}) {
              const LiveSet& s = after ? got.after[i] : got.before[i];
              const LiveSet& was = after ? kept[k - 1].after[i] : kept[k - 1].before[i];
              EXPECT_EQ(set_text(*s), set_text(after ? *fresh.after[i] : *fresh.before[i])) << i << after;
              VRegSet copy(*was);
              for (const VReg& r : *was)
                if (!s.contains(r)) copy.erase(r);
              EXPECT_EQ(order(*s), order(copy)) << i << after;
            }
        };
        if (last_first)
          for (std::size_t k = kept.size() - 1; k > 0; --k) check(k);
        else
          for (std::size_t k = 1; k < kept.size(); ++k) check(k);
      }
}

// Membership asked of sets that are not built answers as the built set
// does, for large sets (scanned when first asked, then through their
// numbers' bits; one register along a block's records and many registers of
// one record) and small ones,
// for machine registers, registers the block never names, numbers past a
// set's highest, and virtual registers past the indices the walks keep in
// tables; asked of the full walk's sets and of rounds of updates of either
// kind, each walk keeping sets of the one before it. The machine registers
// a set holds come out as its register mask.
TEST(VmirLiveness, MembershipWithoutBuildingMatchesTheSets) {
  std::vector<std::string> named;
  for (int k = 0; k < 24; ++k) named.push_back(fmt::format("v{}d", k));
  for (const char* r : {"v2a", "v5a", "v2097152d", "v33554432d", "%d2", "%a3"}) named.push_back(r);
  std::vector<std::string> code;
  for (const std::string& r : named) code.push_back(fmt::format("tst.l {}", r));
  for (std::size_t k = 0; k < named.size(); ++k) code.push_back(fmt::format("add.l {},v40d", named[k]));
  auto block = [](const std::vector<std::string>& lines) {
    std::string text = "vmfunction @f\nblock 0 succs=0 term=br\n";
    for (const std::string& c : lines) text += fmt::format("  {}\n", c);
    text += "  bne @.bb0\nend\n";
    return one(text.c_str()).blocks.at(0).instrs;
  };
  std::vector<VReg> probes;
  {
    const auto instrs = block(code);
    for (const VmInstr& in : instrs)
      for (VReg r : instr_uses_defs(in).uses) probes.push_back(r);
  }
  for (std::uint32_t k : {24u, 41u, 63u, 64u, 200u, 2097153u, 33554433u}) probes.push_back(VReg::virt(k, RegClass::Data));
  for (std::uint8_t n = 0; n < 8; ++n) {
    probes.push_back(VReg::phys(PhysReg::d(n)));
    probes.push_back(VReg::phys(PhysReg::a(n)));
  }
  probes.push_back(VReg::virt(0, RegClass::Addr));
  probes.push_back(VReg::virt(1, RegClass::Float));
  const VRegSet out{VReg::virt(40, RegClass::Data), VReg::virt(7, RegClass::Data)};
  auto expect_members = [&](const InstrLiveSets& got, const std::vector<VmInstr>& instrs, const std::string& how,
                            const VRegSet& live_out) {
    const InstrLiveSets fresh = instr_live_sets(instrs, live_out);
    ASSERT_EQ(got.before.size(), instrs.size()) << how;
    // One register along the records, from the block's start and from its
    // end; a register's walk stops at its first wrong answer.
    for (const VReg& r : probes)
      for (std::size_t k = 0; k < 2 * instrs.size(); ++k) {
        const std::size_t i = r.index % 2 ? k / 2 : instrs.size() - 1 - k / 2;
        const LiveSet& s = k % 2 ? got.after[i] : got.before[i];
        const LiveSet& want = k % 2 ? fresh.after[i] : fresh.before[i];
        if (s.contains(r) == want->contains(r)) continue;
        ADD_FAILURE() << how << ": " << reg_text(r) << (k % 2 ? " after " : " before ") << i << " answers "
                      << !want->contains(r);
        break;
      }
    for (std::size_t i = 0; i < instrs.size(); ++i)
      for (const auto& [s, want] : {std::pair{&got.before[i], &fresh.before[i]}, std::pair{&got.after[i], &fresh.after[i]}})
        {
          std::uint32_t machine = 0;
          for (const VReg& r : **want)
            if (r.is_phys() && r.phys_reg().bank < 3) machine |= r.phys_reg().mask();
          // The same set made elsewhere answers alike.
          const LiveSet own(std::make_shared<const VRegSet>(**want));
          for (const std::uint32_t among : {0xFFFFFFu, 0x0000F0u, 0x00FF00u, 0u}) {
            EXPECT_EQ(s->machine_registers(among), machine & among) << how << " " << i;
            EXPECT_EQ(own.machine_registers(among), machine & among) << how << " " << i;
          }
          // Every register of one record; the first wrong answer stands for the set.
          const auto wrong = std::find_if(probes.begin(), probes.end(),
                                          [&](const VReg& r) { return s->contains(r) != (*want)->contains(r); });
          if (wrong != probes.end())
            ADD_FAILURE() << how << ": " << reg_text(*wrong) << " at record " << i << " answers "
                          << !(*want)->contains(*wrong);
        }
  };
  // Each round rewrites one instruction of the first stretch to read a
  // register the block had not named, or to name nothing.
  auto rewrite = [&](std::vector<std::string> lines, std::size_t round) {
    lines[(round * 7) % named.size()] = round % 2 ? fmt::format("tst.l v{}d", 50 + round) : "moveq #0,v41d";
    return lines;
  };
  for (const bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "replaced stretches" : "updates");
    std::vector<std::string> lines = code;
    auto instrs = block(lines);
    const VmFunction whole_fn = one(("vmfunction @f\nblock 0 term=ret\n  " + fmt::format("{}", fmt::join(lines, "\n  ")) +
                                     "\n  tst.l v40d\n  tst.l v7d\n  rts\nend\n").c_str());
    const VmLiveness whole = compute_liveness(whole_fn);
    expect_members(whole.instr_sets.at(0), whole_fn.blocks[0].instrs, "whole function", whole.live_out[0]);
    InstrLiveSets sets = instr_live_sets(instrs, out);
    expect_members(sets, instrs, "first walk", out);
    for (std::size_t round = 1; round <= 8; ++round) {
      auto next_lines = rewrite(lines, round);
      auto next = block(next_lines);
      if (in_place) {
        const std::size_t at = (round * 7) % named.size();
        replace_instr_live_sets(sets, next, at, 1, out);
      } else {
        sets = update_instr_live_sets(instrs, next, sets, out, out);
      }
      lines = std::move(next_lines);
      instrs = std::move(next);
      expect_members(sets, instrs, fmt::format("round {}", round), out);
    }
    // Built now, the sets answer alike.
    for (const LiveSet& s : sets.before) (void)s.get();
    expect_members(sets, instrs, "built", out);
  }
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
