// Liveness, memory objects and the boolean-select matcher over small IR
// functions read from text.
#include <gtest/gtest.h>

#include <algorithm>

#include "cc-core/bool_select_fold.hpp"
#include "cc-core/dom.hpp"
#include "cc-core/ir/reader.hpp"
#include "cc-core/liveness.hpp"
#include "cc-core/memory_objects.hpp"

namespace cc_core {
namespace {

// A text that does not parse is recorded as a non-fatal failure with the reader's message, and an
// empty function goes back to the test, which carries on.
IrFunction parse(const std::string& text) {
  auto f = ir::parse_function(text);
  EXPECT_TRUE(f.ok()) << (f.ok() ? "" : f.error());
  return f.ok() ? std::move(*f) : IrFunction{};
}

// A hash set has no fixed iteration order, so the values are put in ascending order before they
// are compared with a literal list.
std::vector<ValId> sorted(const HashSet<ValId>& s) {
  std::vector<ValId> v(s.begin(), s.end());
  std::sort(v.begin(), v.end());
  return v;
}

// The loop is bb1 and bb2. %2 and %3 must stay live all the way round it: %2 is the bound tested
// on each trip, and %3 is read only after the loop, in bb3.
TEST(IrLiveness, LoopsPhisAndAsm) {
  IrFunction f = parse(R"(fn @f(i32 %1, i32 %2) -> i32 {
bb0:
  %3 = add.i32 %1, 1
  jmp bb1
bb1:
  %4 = phi.i32 [0, bb0], [%5, bb2]
  %6 = clt.i32 %4, %2
  br %6, bb2, bb3
bb2:
  %5 = add.i32 %4, 1
  asm "x" : "=d"(%7), "=d"(%8) :  : 
  %9 = add.i32 %8, %7
  jmp bb1
bb3:
  %10 = add.i32 %3, %4
  ret %10
})");
  Liveness l = liveness::compute_liveness(f);
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(sorted(l[0].live_in), (std::vector<ValId>{1, 2}));
  // %1 has its last use in the add that defines %3, so it drops out here.
  EXPECT_EQ(sorted(l[0].live_out), (std::vector<ValId>{2, 3}));
  EXPECT_EQ(sorted(l[1].live_in), (std::vector<ValId>{2, 3}));      // the phi's own operand is not
  EXPECT_EQ(sorted(l[2].live_out), (std::vector<ValId>{2, 3, 5}));  // %5 feeds the phi on the edge
  // The add reads %8 and %7 after the asm. If only the first output counted as a definition, %8
  // would show up as live on entry.
  EXPECT_EQ(sorted(l[2].live_in), (std::vector<ValId>{2, 3, 4}));   // every asm output is defined
  EXPECT_TRUE(l[3].live_out.empty());
  EXPECT_TRUE(liveness::compute_liveness(IrFunction{}).empty());
}

struct MemFixture {
  IrFunction f;
  GlobalTable globals{{"listed", false}, {"flagged", true}, {"other", false}};
  DefSiteMap defs;
};

// The values derive from two stack slots, two globals and an unknown pointer, so each query has to
// walk back through casts, geps, an addition or a phi to find the object.
TEST(IrMemoryObjects, ClassifyAndDistinct) {
  IrFunction f = parse(R"(fn @f(ptr %1, i32 %2) -> void {
bb0:
  %3 = alloca i8 [8] align 4
  %4 = alloca i8 [8] align 4
  %5 = bitcast.ptr.ptr %3
  %6 = gep.i32 %5, 1
  %7 = gep.i32 %4, 1
  %8 = global_addr @listed
  %9 = add.ptr %1, %8
  %10 = gep.i8 %8, 2
  %11 = gep.i8 %8, 4
  %12 = global_addr @other
  br %2, bb1, bb2
bb1:
  jmp bb2
bb2:
  %13 = phi.ptr [%10, bb0], [%11, bb1]
  %14 = phi.ptr [%10, bb0], [%12, bb1]
  ret void
})");
  GlobalTable globals{{"listed", false}, {"other", false}};
  MemoryObjects ctx = memory_objects::new_context(f, globals);
  std::size_t budget = 1000;
  auto obj = [&](ValId v) {
    return memory_objects::object_of_operand(ctx, IrOperand::v(v), budget);
  };
  ASSERT_TRUE(obj(6));
  EXPECT_EQ(obj(6)->kind, MemoryObject::Kind::StackSlot);
  // The slot is named by the value of its alloca: %6 goes back through the bitcast %5 to %3.
  EXPECT_EQ(obj(6)->slot, 3u);
  EXPECT_TRUE(memory_objects::distinct_objects(ctx, IrOperand::v(6), IrOperand::v(7), budget));
  // Distinctness is about whole objects, not bytes: %6 lies one element past %5, but both point
  // into slot %3.
  EXPECT_FALSE(memory_objects::distinct_objects(ctx, IrOperand::v(6), IrOperand::v(5), budget));
  // Traced, the addition tries its other side; classified, it gives up.
  auto traced = memory_objects::trace_object(IrOperand::v(9), ctx.defs, f, budget, globals);
  ASSERT_TRUE(traced);
  EXPECT_EQ(traced->kind, MemoryObject::Kind::ListedGlobal);
  EXPECT_EQ(obj(9)->kind, MemoryObject::Kind::AnyObject);
  // The two arms point 2 and 4 elements into the same global, so the phi still has one object. For
  // %14 the arms name two different globals, and no single object is left.
  EXPECT_EQ(obj(13)->name, "listed");
  EXPECT_EQ(obj(14)->kind, MemoryObject::Kind::AnyObject);
  std::size_t none = 0;
  EXPECT_FALSE(memory_objects::classify_pointer(ctx, IrOperand::v(4), none));
  // Running out of budget must not be stored as an answer, or a later query with enough budget
  // would be given it.
  EXPECT_FALSE(ctx.cache.contains(4));
}

TEST(IrMemoryObjects, CastChainsAndLoops) {
  std::string text = "fn @f() -> void {\nbb0:\n  %1 = alloca i32\n";
  // Each cast takes the value before it, so %2 is one cast away from the alloca %1 and %17 is
  // sixteen away.
  for (int i = 0; i < 16; ++i)
    text += "  %" + std::to_string(i + 2) + " = bitcast.ptr.ptr %" + std::to_string(i + 1) + "\n";
  text +=
      "  jmp bb1\nbb1:\n  %20 = phi.ptr [%1, bb0], [%21, bb1]\n  %21 = gep.i8 %20, 1\n"
      "  jmp bb1\n}\n";
  IrFunction f = parse(text);
  GlobalTable g;
  DefSiteMap defs = memory_objects::definition_sites(f);
  std::size_t budget = 100000;
  // Tracing stops at a fixed depth, and these two queries pin its edge. Past it the answer is the
  // unknown object, not an absent one. Classifying the same %17 below still reaches the slot.
  EXPECT_EQ(memory_objects::trace_object(IrOperand::v(16), defs, f, budget, g)->kind,
            MemoryObject::Kind::StackSlot);  // 15 casts
  EXPECT_EQ(memory_objects::trace_object(IrOperand::v(17), defs, f, budget, g)->kind,
            MemoryObject::Kind::AnyObject);  // 16 casts
  EXPECT_EQ(memory_objects::classify_value(17, defs, f, budget, g)->kind,
            MemoryObject::Kind::StackSlot);
  // %21 and the phi %20 depend on each other. The back edge brings in no other object, so the slot
  // from the entry edge decides.
  auto loop = memory_objects::classify_value(21, defs, f, budget, g);
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->kind, MemoryObject::Kind::StackSlot);
  EXPECT_EQ(loop->slot, 1u);
}

TEST(IrMemoryObjects, DistinctnessTable) {
  using K = MemoryObject::Kind;
  auto g = [](K k, const char* n) { return MemoryObject{k, 0, n}; };
  MemoryObject s1{K::StackSlot, 1, ""}, s2{K::StackSlot, 2, ""}, any{};
  // Different names alone do not prove two globals distinct: it takes a listed one on one side, or
  // flagged ones on both.
  EXPECT_TRUE(memory_objects::objects_distinct(g(K::ListedGlobal, "a"), g(K::UnlistedGlobal, "b")));
  EXPECT_FALSE(
      memory_objects::objects_distinct(g(K::UnlistedGlobal, "a"), g(K::UnlistedGlobal, "b")));
  EXPECT_FALSE(
      memory_objects::objects_distinct(g(K::UnlistedGlobal, "a"), g(K::FlaggedGlobal, "b")));
  EXPECT_TRUE(memory_objects::objects_distinct(g(K::FlaggedGlobal, "a"), g(K::FlaggedGlobal, "b")));
  EXPECT_FALSE(memory_objects::objects_distinct(g(K::ListedGlobal, "a"), g(K::ListedGlobal, "a")));
  EXPECT_TRUE(memory_objects::objects_distinct(s1, s2));
  EXPECT_FALSE(memory_objects::objects_distinct(s1, s1));
  EXPECT_TRUE(memory_objects::objects_distinct(s1, g(K::UnlistedGlobal, "a")));
  // A default-constructed object may be anything, so it is not distinct even from a stack slot.
  EXPECT_FALSE(memory_objects::objects_distinct(any, s1));
}

TEST(IrMemoryObjects, UnchangedLocation) {
  IrFunction f = parse(R"(fn @f(ptr %1) -> void {
bb0:
  %2 = load.i32 %1
  call.fc.void @g()
  %3 = load.volatile.i32 %1
  ret void
})");
  GlobalTable g;
  DefSiteMap defs = memory_objects::definition_sites(f);
  DomTree t = dom::compute_dominators(f);
  std::size_t budget = 1000;
  const IrInst& load = f.blocks[0].insts[0];
  memory_objects::LoadSite site{0, 0, 0};
  EXPECT_EQ(memory_objects::location_unchanged_to_block(site, load, f, t.preds, defs, budget, g),
            1);
  // Going through the block takes in the call after the load, which may write to the location.
  EXPECT_EQ(
      memory_objects::location_unchanged_through_block(site, load, f, t.preds, defs, budget, g), 0);
  // Only the return follows this load, yet being volatile it is refused as well.
  memory_objects::LoadSite vol{0, 2, 0};
  EXPECT_EQ(memory_objects::location_unchanged_through_block(vol, f.blocks[0].insts[2], f, t.preds,
                                                             defs, budget, g),
            0);
}

// A diamond around bb3 with a phi; the pieces vary per case.
std::string diamond(const char* br, const char* phi, const char* cond_ty = "i32",
                    const char* fwd_body = "") {
  // The phi text must define %9, which bb3 returns, and a body for bb2 must end in a newline
  // because the jump follows it directly.
  return std::string("fn @f(") + cond_ty + " %1) -> i32 {\nbb0:\n  jmp bb1\nbb1:\n  " + br +
         "\nbb2:\n" + fwd_body + "  jmp bb3\nbb3:\n  " + phi + "\n  ret %9\n}\n";
}

TEST(IrBoolSelect, Matcher) {
  struct Case {
    std::string text;
    std::optional<IrBinOp> op;
  };
  // A nonzero condition takes the first target. In the first case that leads through bb2 and
  // yields 1, so %9 is %1 != 0; in the third it goes straight to bb3 and yields 0, so %9 is %1 ==
  // 0. The cases without an operator each break one condition: a 64-bit, pointer or constant
  // condition, equal arms, an arm other than 0 or 1, an unsigned phi, real work in bb2, or a
  // second phi.
  const Case cases[] = {
      {diamond("br %1, bb2, bb3", "%9 = phi.i32 [1, bb2], [0, bb1]"), IrBinOp::CmpNe},
      {diamond("br %1, bb3, bb2", "%9 = phi.i32 [1, bb1], [0, bb2]"), IrBinOp::CmpNe},
      {diamond("br %1, bb3, bb2", "%9 = phi.i32 [0, bb1], [1, bb2]"), IrBinOp::CmpEq},
      {diamond("br %1, bb3, bb2", "%9 = phi.i32 [0, bb1], [1, bb2]", "u8"), IrBinOp::CmpEq},
      {diamond("br %1, bb3, bb2", "%9 = phi.i32 [0, bb1], [1, bb2]", "i64"), std::nullopt},
      {diamond("br %1, bb3, bb2", "%9 = phi.i32 [0, bb1], [1, bb2]", "ptr"), std::nullopt},
      {diamond("br 1, bb3, bb2", "%9 = phi.i32 [0, bb1], [1, bb2]"), std::nullopt},
      {diamond("br %1, bb3, bb2", "%9 = phi.i32 [1, bb1], [1, bb2]"), std::nullopt},
      {diamond("br %1, bb3, bb2", "%9 = phi.i32 [0, bb1], [2, bb2]"), std::nullopt},
      {diamond("br %1, bb3, bb2", "%9 = phi.u32 [0, bb1], [1, bb2]"), std::nullopt},
      {diamond("br %1, bb3, bb2", "%9 = phi.i32 [0, bb1], [1, bb2]", "i32", "  nop\n"),
       IrBinOp::CmpEq},
      {diamond("br %1, bb3, bb2", "%9 = phi.i32 [0, bb1], [1, bb2]", "i32",
               "  %5 = add.i32 1, 1\n"),
       std::nullopt},
      {diamond("br %1, bb3, bb2",
               "%8 = phi.i32 [0, bb1], [1, bb2]\n  %9 = phi.i32 [0, bb1], [1, bb2]"),
       std::nullopt},
  };
  for (const auto& c : cases) {
    IrFunction f = parse(c.text);
    auto view = bool_select_fold::index_blocks(f);
    EXPECT_TRUE(view.dense);
    auto m = bool_select_fold::match_bool_select(view, 3);
    ASSERT_EQ(m.has_value(), c.op.has_value()) << c.text;
    if (m) {
      EXPECT_EQ(m->op, *c.op) << c.text;
      // The branch block is the one that tests the condition, not bb2, which only forwards to the
      // phi.
      EXPECT_EQ(m->branch_block, 1u);
      EXPECT_EQ(m->cond, IrOperand::v(1));
      EXPECT_EQ(m->dst, 9u);
    }
  }
}

// Block ids here have gaps and differ from positions: bb5 is at position 1 and bb7 at 3. The
// matcher takes an id, while f.blocks is indexed by position.
TEST(IrBoolSelect, SparseViewAndPreTest) {
  IrFunction f = parse(R"(fn @f(i32 %1) -> i32 {
bb0:
  jmp bb7
bb5:
  %9 = phi.i32 [0, bb7], [1, bb6]
  ret %9
bb6:
  jmp bb5
bb7:
  br %1, bb5, bb6
})");
  auto view = bool_select_fold::index_blocks(f);
  EXPECT_FALSE(view.dense);
  auto m = bool_select_fold::match_bool_select(view, 5);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->op, IrBinOp::CmpEq);
  EXPECT_TRUE(bool_select_fold::is_bool_phi_block(f.blocks[1]));
  EXPECT_FALSE(bool_select_fold::is_bool_phi_block(f.blocks[2]));
  IrBlock minus;
  // Arms of -1 and 0 are two different constants but not a 0/1 pair.
  minus.insts.push_back(inst::Phi{1, IrType::I32, {{IrOperand::c(-1), 0}, {IrOperand::c(0), 1}}});
  EXPECT_FALSE(bool_select_fold::is_bool_phi_block(minus));
  EXPECT_TRUE(bool_select_fold::block_predecessors(view, 99).empty());
}

}  // namespace
}  // namespace cc_core
