// The back-end driver's allocation stage on machine-IR text: folding, the
// allocator, validation, and the failure tags it reports.
#include <gtest/gtest.h>

#include "backend/codegen/allocation_memo.hpp"
#include "backend/codegen/stages.hpp"
#include "backend/vmir/vmir_text.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"

namespace cc_core::codegen {
namespace {

vmir::VmFunction parse(std::string_view text) {
  auto fns = vmir::parse_functions(text);
  EXPECT_TRUE(fns.ok());
  return fns.ok() ? (*fns)[0].fn : vmir::VmFunction{};
}

TEST(AllocateStage, FoldsAllocatesAndValidates) {
  // Folding puts the second load into the add (the operands of the add
  // trade places) before allocation.
  const auto fn = parse(
      "vmfunction @f\n"
      "block 0 term=ret:1\n"
      "  move.l 8(%a5),v1d\n"
      "  move.l 12(%a5),v2d\n"
      "  add.l v1d,v2d\n"
      "  move.l v2d,%d0\n"
      "  rts\n"
      "end\n");
  IrFunction f;
  BackendSwitches sw;
  sw.level = 2;
  auto a = stages::allocate(fn, f, sw, false, false);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(a->rewritten.has_value());
  EXPECT_EQ(vmir::function_text(*a->rewritten, "f"),
            "vmfunction @f\nblock 0 term=ret:1\n  move.l 8(%a5),v1d\n  move.l v1d,v2d\n  add.l 12(%a5),v2d\n"
            "  move.l v2d,%d0\n  rts\nend\n");
  EXPECT_FALSE(vmir_regalloc::validate_allocation(*a->rewritten, vmir::compute_liveness(*a->rewritten),
                                                  a->assignment));
  EXPECT_FALSE(a->region);
}

TEST(AllocateStage, FailureTags) {
  EXPECT_STREQ(alloc_failure_reason(AllocFailure::FrameTooLarge), "frame-too-large");
  EXPECT_STREQ(alloc_failure_reason(AllocFailure::ValidateFail), "validate-fail");
  EXPECT_STREQ(alloc_failure_reason(AllocFailure::Other), "regalloc-spill");
}

TEST(AllocateStage, ConflictingFixedRegistersFail) {
  // One register demanded in D0 and in D1 by two constraints.
  const auto fn = parse(
      "vmfunction @f\n"
      "block 0 term=ret:1\n"
      "  moveq #1,v1d {constraint=dst:fixed:%d0}\n"
      "  move.l v1d,v2d {constraint=src:fixed:%d1}\n"
      "  rts\n"
      "end\n");
  IrFunction f;
  BackendSwitches sw;
  auto a = stages::allocate(fn, f, sw, false, false);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().kind, AllocFailure::Other);
  EXPECT_FALSE(a.error().detail);
}


// A function of the word-branch attempt with more live values than data
// registers (so the allocator spills), a call, a selector label and a
// conditional branch; `tail` is its far-branch attempt's block end, `label`
// its selector label, `clobbers` the call's mask.
std::string memo_function(std::string_view tail, std::string_view label, std::string_view clobbers) {
  std::string s = "vmfunction @f\nblock 0 label=@.bb0 succs=1,2 term=br:1\n  move.l 8(%a5),v1d\n";
  for (int v = 2; v <= 12; ++v) s += "  move.l #" + std::to_string(v * 7) + ",v" + std::to_string(v) + "d\n";
  s += "  jsr @fastcall:g {clobbers=" + std::string(clobbers) + "}\n";
  s += "  tst.l v1d\n  raw \"bne " + std::string(label) + "\"\n  addq.l #1,v1d\n  raw \"" + std::string(label) +
       ":\"\n  cmp.l v1d,v2d\n" + std::string(tail);
  for (int b = 1; b <= 2; ++b) {
    s += "block " + std::to_string(b) + " label=@.bb" + std::to_string(b) + " term=ret:" + std::to_string(b + 1) + "\n";
    for (int v = 2; v <= 12; ++v) s += "  add.l v" + std::to_string(v) + "d,v1d\n";
    s += "  move.l v1d,%d0\n  rts\n";
  }
  return s + "end\n";
}

// The far-branch attempt takes the word attempt's allocation when its
// allocator input is that attempt's with far branch lines and renumbered
// selector labels, and then gets what the allocator would have made of its
// own input; anything else sends it to the allocator.
TEST(AllocateStage, FarAttemptTakesOnlyWhatTheFarFormsChange) {
  constexpr const char* kNearTail = "  raw \"bgt .bb2\" {block_branch}\n  raw \"bra .bb1\" {block_branch}\n";
  constexpr const char* kFarTail =
      "  raw \"ble .Ltm9\" {block_branch}\n  raw \"jmp .bb2\" {block_branch}\n  raw \".Ltm9:\" {block_branch}\n"
      "  raw \"jmp .bb1\" {block_branch}\n";
  const std::string near = memo_function(kNearTail, ".Lne3", "0x3");
  struct Case {
    const char* what;
    std::string far;
    bool taken;
  };
  const Case cases[] = {
      {"far forms, renumbered label", memo_function(kFarTail, ".Lne5", "0x3"), true},
      {"word forms", memo_function(kNearTail, ".Lne5", "0x3"), false},
      {"the inverted branch misses its label",
       memo_function("  raw \"ble .Ltm9\" {block_branch}\n  raw \"jmp .bb2\" {block_branch}\n"
                     "  raw \".Ltm8:\" {block_branch}\n  raw \"jmp .bb1\" {block_branch}\n",
                     ".Lne5", "0x3"),
       false},
      {"a callee that writes more", memo_function(kFarTail, ".Lne5", "0x303"), false},
      {"another kind of label", memo_function(kFarTail, ".Lfc5", "0x3"), false},
  };
  IrFunction f;
  f.name = "f";
  BackendSwitches word;
  BackendSwitches far;
  far.far_branches = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AllocationMemo memo;
    memo.recording = true;
    word.allocation_memo = &memo;
    ASSERT_TRUE(stages::allocate(parse(near), f, word, false, false).ok());
    ASSERT_EQ(memo.entries["f"].size(), 1u);
    EXPECT_TRUE(memo.entries["f"][0].rewritten.has_value());  // the allocator spilled
    memo.recording = false;
    far.allocation_memo = &memo;
    auto taken = stages::allocate(parse(c.far), f, far, false, false);
    far.allocation_memo = nullptr;
    auto fresh = stages::allocate(parse(c.far), f, far, false, false);
    ASSERT_TRUE(taken.ok() && fresh.ok());
    EXPECT_EQ(memo.reused, c.taken ? 1u : 0u);
    EXPECT_EQ(vmir::function_text(*taken->rewritten, "f", &taken->assignment),
              vmir::function_text(*fresh->rewritten, "f", &fresh->assignment));
    EXPECT_EQ(taken->spill_slots, fresh->spill_slots);
  }
  // An allocation of other settings is not taken.
  AllocationMemo memo;
  memo.recording = true;
  word.allocation_memo = &memo;
  ASSERT_TRUE(stages::allocate(parse(near), f, word, false, false).ok());
  memo.recording = false;
  far.allocation_memo = &memo;
  ASSERT_TRUE(stages::allocate(parse(cases[0].far), f, far, true, false).ok());
  EXPECT_EQ(memo.reused, 0u);
}

// The far form is accepted only when every instruction field but the
// branch and label names is the same: one field changed on an ordinary
// line or on a far branch line refuses the word attempt's allocation.
TEST(AllocateStage, FarFormRefusesAnyOtherField) {
  constexpr const char* kNearTail = "  raw \"bgt .bb2\" {block_branch}\n  raw \"bra .bb1\" {block_branch}\n";
  constexpr const char* kFarTail =
      "  raw \"ble .Ltm9\" {block_branch}\n  raw \"jmp .bb2\" {block_branch}\n  raw \".Ltm9:\" {block_branch}\n"
      "  raw \"jmp .bb1\" {block_branch}\n";
  AllocationMemo::Entry entry;
  entry.folded = parse(memo_function(kNearTail, ".Lne3", "0x3"));
  const vmir::VmFunction far = parse(memo_function(kFarTail, ".Lne5", "0x3"));
  std::optional<vmir::VmFunction> rewritten;
  ASSERT_TRUE(far_form_of_allocation(entry, far, rewritten));
  // Block 0: a load, eleven constants, the call, then "tst.l v1d" (13), the
  // selector branch and label, the compare (17) and the far branch lines.
  constexpr std::size_t kTst = 13, kFarJmp = 19;
  ASSERT_EQ(far.blocks[0].instrs[kTst].kind, m680x0::InstrKind::Tst);
  ASSERT_TRUE(far.blocks[0].instrs[kFarJmp].text && *far.blocks[0].instrs[kFarJmp].text == "jmp .bb2");
  struct Case {
    const char* what;
    std::size_t at;
    void (*change)(vmir::VmInstr&, const vmir::VmInstr& load);
  };
  const Case cases[] = {
      {"kind", kTst, [](vmir::VmInstr& in, const vmir::VmInstr&) { in.kind = m680x0::InstrKind::Neg; }},
      {"size", kTst, [](vmir::VmInstr& in, const vmir::VmInstr&) { in.size = vmir::Size::Word; }},
      {"condition", kTst, [](vmir::VmInstr& in, const vmir::VmInstr&) { in.cond = vmir::CondCode::Eq; }},
      {"source", kTst, [](vmir::VmInstr& in, const vmir::VmInstr& load) { in.src = load.src; }},
      {"destination", kTst, [](vmir::VmInstr& in, const vmir::VmInstr& load) { in.dst = load.src; }},
      {"constraint", kTst,
       [](vmir::VmInstr& in, const vmir::VmInstr&) {
         in.constraints.push_back({vmir::OperandSlot::Dst, vmir::RegConstraint{}});
       }},
      {"soft float", kTst, [](vmir::VmInstr& in, const vmir::VmInstr&) { in.soft_float = vmir::SoftFloat{}; }},
      {"compare", kTst, [](vmir::VmInstr& in, const vmir::VmInstr&) { in.compare = vmir::CompareDescriptor{}; }},
      {"marked", kTst, [](vmir::VmInstr& in, const vmir::VmInstr&) { in.marked = vmir::MarkedLine{1, 2}; }},
      {"clobbers", kTst, [](vmir::VmInstr& in, const vmir::VmInstr&) { in.clobbers = 0x4; }},
      {"uses", kTst, [](vmir::VmInstr& in, const vmir::VmInstr&) { in.uses = 0x4; }},
      {"line", kTst, [](vmir::VmInstr& in, const vmir::VmInstr&) { in.line = 77; }},
      {"reads the destination", kTst, [](vmir::VmInstr& in, const vmir::VmInstr&) { in.reads_dst = true; }},
      {"opaque", kTst, [](vmir::VmInstr& in, const vmir::VmInstr&) { in.opaque = true; }},
      {"volatile", kTst, [](vmir::VmInstr& in, const vmir::VmInstr&) { in.volatile_access = true; }},
      {"a label target", kTst,
       [](vmir::VmInstr& in, const vmir::VmInstr&) { in.target = machine::MachineSymbol{}; }},
      {"volatile far jmp", kFarJmp, [](vmir::VmInstr& in, const vmir::VmInstr&) { in.volatile_access = true; }},
      {"opaque far jmp", kFarJmp, [](vmir::VmInstr& in, const vmir::VmInstr&) { in.opaque = true; }},
      {"far jmp line", kFarJmp, [](vmir::VmInstr& in, const vmir::VmInstr&) { in.line = 77; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vmir::VmFunction changed = far;
    c.change(changed.blocks[0].instrs[c.at], far.blocks[0].instrs[0]);
    ASSERT_FALSE(changed == far);
    EXPECT_FALSE(far_form_of_allocation(entry, changed, rewritten));
  }
}

}  // namespace
}  // namespace cc_core::codegen
