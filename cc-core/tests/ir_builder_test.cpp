// The function builder's edge cases as IR text (one golden case per
// scenario, named by its file), plus the records' copy, equality and debug
// forms, the shared queries and edge splitting.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>

#include "cc-core/ir/builder.hpp"
#include "cc-core/ir/print.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/reader.hpp"
#include "cc-core/ir/verify.hpp"
#include "test_support/golden.hpp"

namespace cc_core {
namespace {

using namespace ir;

// Takes the builder by value, so a scenario hands it over with std::move and is done with it. The
// result is the function's dump, a trailer with the frame size and the next free value number,
// then a line for each finding of the verifier. A scenario's own remarks come last through extra.
std::string finish(FunctionBuilder b, std::string extra = {}) {
  // The frame size is read before the move below, because the builder is given up there and the
  // trailer still needs the number.
  std::uint32_t frame = b.frame_size;
  IrFunction f = finish_function(std::move(b));
  std::string out = dump_function(f);
  out += fmt::format("; frame {} next_value {}\n", frame, f.next_value);
  for (const auto& e : ir_verify::verify_ir(f)) out += "; " + e + "\n";
  return out + extra;
}

// The table is a static local, built on the first call and shared by later ones. Its entries are
// functions and not finished texts, so a scenario builds its IR only when its own case runs. The
// keys must match the names of the case files, since builder_case looks them up by that name.
const std::map<std::string, std::function<std::string()>>& scenarios() {
  static const std::map<std::string, std::function<std::string()>> m = {
      {"empty_return",
       [] {
         auto b = new_function_builder("f", IrType::Void);
         set_ret(b, std::nullopt);
         return finish(std::move(b));
       }},
      {"large_array",
       [] {
         auto b = new_function_builder("big", IrType::I32);
         ValId a = emit_alloca(b, 40000, 1);
         ValId p = emit_gep(b, IrType::I8, IrOperand::v(a), IrOperand::c(0));
         emit_plain_store(b, IrType::I8, IrOperand::c(1), IrOperand::v(p));
         BlockId other = new_block(b);
         // The parameter is added after the alloca, the gep and the store have been made, so the
         // text shows a parameter that did not come first.
         ValId c = add_param(b, IrType::I32);
         // Both arms go to the same block, so the terminator carries one target twice.
         set_br(b, IrOperand::v(c), other, other);
         switch_to_block(b, other);
         set_ret(b, IrOperand::c(0));
         return finish(std::move(b));
       }},
      {"two_large_arrays",
       [] {
         auto b = new_function_builder("two", IrType::Void);
         // Both arrays are larger than 32768 bytes and a small scalar slot follows each of them,
         // so the frame number in the trailer shows how large and small requests mix.
         emit_alloca(b, 40000, 2);
         emit_scalar_slot(b, IrType::I32, 4);
         emit_alloca(b, 50000, 2);
         emit_scalar_slot(b, IrType::I16, 2);
         set_ret(b, std::nullopt);
         return finish(std::move(b));
       }},
      {"frame_limit",
       [] {
         auto b = new_function_builder("slots", IrType::Void);
         // 8192 slots of 4 bytes come to 32768 bytes, exactly the 32 KB at which the next slots
         // are tried.
         for (int i = 0; i < 8192; ++i) emit_scalar_slot(b, IrType::I32, 4);
         std::uint32_t full = b.frame_size;
         emit_scalar_slot(b, IrType::I32, 4);  // past 32 KB: still a frame slot
         emit_scalar_slot(b, IrType::F64, 8);
         // Like the count before it, this must be taken while the builder still exists;
         // finish_function consumes it two lines further down.
         std::uint32_t past = b.frame_size;
         set_ret(b, std::nullopt);
         IrFunction f = finish_function(std::move(b));
         const IrBlock& e = f.blocks[0];
         std::string out = fmt::format("; frame after 8192 slots: {}, after two more: {}\n", full, past);
         // The first two and the last three instructions stand for a block of thousands. The start
         // of the second loop is an unsigned subtraction, so the block must hold at least three
         // instructions.
         for (std::size_t i = 0; i < 2; ++i) out += inst_text(e.insts[i]) + "\n";
         out += "  ...\n";
         for (std::size_t i = e.insts.size() - 3; i < e.insts.size(); ++i)
           out += inst_text(e.insts[i]) + "\n";
         out += fmt::format("; {} instructions\n", e.insts.size());
         return out;
       }},
      {"alloca_sizes",
       [] {
         auto b = new_function_builder("sizes", IrType::Void);
         emit_alloca(b, 32768, 2);  // never static
         emit_alloca(b, 3, 1);      // reserves 4, records 3
         emit_scalar_slot(b, IrType::F80, 1);
         emit_scalar_slot(b, IrType::I8, 1);
         set_ret(b, std::nullopt);
         return finish(std::move(b));
       }},
      {"closed_block",
       [] {
         auto b = new_function_builder("closed", IrType::I32);
         set_line(b, 7);
         set_ret(b, IrOperand::c(1));
         // The block has already been given its return, so this add has no open block to go into.
         // The call still hands back a value number, which is printed below with its recorded
         // type, or with "-" if the finished function has none.
         ValId lost = emit_binop(b, IrBinOp::Add, IrType::I32, IrOperand::c(1), IrOperand::c(2));
         // A second return for the same block: the constants 1 and 2 differ so that the dump shows
         // which of the two was kept.
         set_ret(b, IrOperand::c(2));
         // This block is neither switched to nor given a terminator, which leaves it to
         // finish_function to deal with.
         BlockId open = new_block(b);
         (void)open;
         // The terminator lines are read from the builder and not from the function. A copy is
         // kept because b itself is moved away on the next line.
         FunctionBuilder copy = b;
         IrFunction f = finish_function(std::move(b));
         std::string out = dump_function(f);
         out += fmt::format("; lost value %{} typed {}\n", lost,
                            f.value_types.contains(lost) ? type_name(f.value_types.at(lost)) : "-");
         out += fmt::format("; term line of bb0: {}\n", copy.term_lines.at(0));
         return out;
       }},
      {"casts",
       [] {
         auto b = new_function_builder("casts", IrType::Void);
         ValId p = add_param(b, IrType::I32);
         // Source and target type are equal here. The operand that comes back is kept and printed
         // after the function, since the dump alone would not show what the caller receives.
         IrOperand same = emit_cast(b, IrCastKind::Sext, IrType::I32, IrType::I32, IrOperand::v(p));
         emit_cast(b, IrCastKind::Sext, IrType::I32, IrType::I32, IrOperand::c(5));
         // The source type matters for this constant: the low 32 bits of -1 are 4294967295 when
         // read as U32.
         emit_cast(b, IrCastKind::IntToFloat, IrType::U32, IrType::F64, IrOperand::c(-1));
         emit_cast(b, IrCastKind::IntToFloat, IrType::I32, IrType::F32, IrOperand::c(1));
         emit_cast(b, IrCastKind::IntToFloat, IrType::I32, IrType::F80, IrOperand::c(-2));
         // The source type is an argument of the call and is not taken from the operand: p was
         // added as I32 and is named as I16 here.
         emit_cast(b, IrCastKind::Sext, IrType::I16, IrType::I32, IrOperand::v(p));
         // A value is numbered and typed first and defined by a separate call after that, which is
         // why the type is known before any instruction for it exists.
         ValId c = new_value(b, IrType::F64);
         define_f64_const(b, c, 1.0);
         ValId k = new_value(b, IrType::I16);
         define_int_const(b, k, IrType::I16, -7);
         set_ret(b, std::nullopt);
         return finish(std::move(b),
                       fmt::format("; same-type cast of a value: {}\n", operand_text(same)));
       }},
      {"calls",
       [] {
         auto b = new_function_builder("calls", IrType::Void);
         ValId p = add_param(b, IrType::Ptr);
         CallResult r = emit_call(b, IrType::Void, IrCallConv::Stdargs, "g", {IrOperand::v(p)});
         // The register list does not name a call, so it depends on where the builder stands. It
         // has to follow directly after the call it is meant for.
         attach_call_param_regs(b, {"d0"});
         CallResult s = emit_call(b, IrType::I32, IrCallConv::Fastcall, "h", {}, {});
         emit_call_indirect(b, IrType::Void, IrCallConv::PureC, IrOperand::v(p),
                            {IrOperand::v(s.value), IrOperand::c(3)});
         // The asm writes to a value that must exist beforehand, so its number and type are made
         // here and passed in with the output constraint.
         ValId out = new_value(b, IrType::I32);
         emit_asm(b, "move.l d0,d1\n\trts", {AsmOutput{"=d", out, IrType::I32}},
                  {AsmInput{"d", IrOperand::v(s.value)}}, {"d0"}, true);
         // The saved stack pointer is itself a value. It is taken before the dynamic allocation so
         // that the restore after it can name it.
         ValId sv = emit_save_sp(b);
         emit_dynalloca(b, IrOperand::c(8));
         emit_restore_sp(b, IrOperand::v(sv));
         emit_stdarg_base(b, 8);
         emit_global_addr(b, "tab");
         // With an empty case list the switch has just its default target, block 0, which is the
         // block it ends.
         set_switch(b, IrOperand::v(s.value), {}, 0);
         // The steps of finish are written out here, because the result of the void call and the
         // debug form of the first instruction are printed between the dump and the verifier's
         // findings.
         IrFunction f = finish_function(std::move(b));
         std::string text = dump_function(f);
         text += fmt::format("; void call has a result: {} (value {})\n", r.has_value, r.value);
         text += "; " + debug_inst(f.blocks[0].insts[0]) + "\n";
         for (const auto& e : ir_verify::verify_ir(f)) text += "; " + e + "\n";
         return text;
       }},
      {"checking",
       [] {
         // Everything the calls above make, in a builder that keeps no
         // instruction: the values, their types and the terminators stay.
         auto b = new_function_builder("check", IrType::I32);
         // The flag is set before anything is added, so that the whole function is built in this
         // mode.
         b.checking = true;
         set_line(b, 3);
         ValId p = add_param(b, IrType::Ptr);
         name_param(b, "p", 3);
         set_param_reg(b, p, "a0");
         ValId slot = emit_scalar_slot(b, IrType::I32, 4);
         set_param_slot(b, p, slot);
         add_local_var(b, LocalVar{"x", slot, 3, IrType::I32});
         note_block_line(b, 3);
         emit_alloca(b, 40000, 1);
         ValId v = emit_load(b, IrType::I16, IrOperand::v(p), false, false);
         CallResult r = emit_call(b, IrType::I32, IrCallConv::Fastcall, "g", {IrOperand::v(v)});
         attach_call_param_regs(b, {"d0"});
         emit_global_addr(b, "tab");
         emit_entry_inst(b, inst::GlobalAddr{new_value(b, IrType::Ptr), "late"});
         ValId out = new_value(b, IrType::I32);
         emit_asm(b, "moveq #1,%0", {AsmOutput{"=d", out, IrType::I32}}, {}, {}, false);
         BlockId next = new_block(b);
         set_br(b, IrOperand::v(r.value), next, next);
         // This add comes after the branch and before the switch to the next block, so it is asked
         // for while no block is open, as in the closed_block scenario.
         emit_binop(b, IrBinOp::Add, IrType::I32, IrOperand::c(1), IrOperand::c(2));
         switch_to_block(b, next);
         ValId c = emit_binop(b, IrBinOp::CmpLt, IrType::I8, IrOperand::v(v), IrOperand::c(0));
         set_ret(b, IrOperand::v(c));
         // The count is taken before the move since the terminator lines belong to the builder;
         // the other counts printed below are read from the finished function.
         const std::size_t term_lines = b.term_lines.size();
         IrFunction f = finish_function(std::move(b));
         std::string text = dump_function(f);
         text += "; value types:";
         // The walk covers the numbers from 1 up to, but not including, next_value. A number
         // without a recorded type prints as "-", so gaps show up instead of being skipped.
         for (ValId i = 1; i < f.next_value; ++i)
           text += fmt::format(" %{} {}", i,
                               f.value_types.contains(i) ? type_name(f.value_types.at(i)) : "-");
         text += fmt::format(
             "\n; kept: {} parameter names, {} slots, {} locals, {} block lines, {} term lines, "
             "{} register\n",
             f.param_names.size(), f.param_slots.size(), f.local_vars.size(), f.block_lines.size(),
             term_lines, f.param_regs.size());
         return text;
       }},
  };
  return m;
}

// A case name without a scenario gives a line of text and does not throw, so the mistake appears
// as an ordinary difference from the expected output.
std::string builder_case(const test_support::GoldenCase& c) {
  auto it = scenarios().find(c.name);
  if (it == scenarios().end()) return "no scenario named " + c.name + "\n";
  return it->second();
}

KZ_GOLDEN_SUITE(IrBuilder, KZ_TEST_DATA_DIR "/ir/builder", ".case", builder_case);

// The check is an EXPECT because gtest's ASSERT macros can't be used in a function that returns a
// value. After a failed parse the caller gets a function without blocks, so tests that index
// blocks depend on their text being valid.
IrFunction parse(const char* text) {
  auto f = parse_function(text);
  EXPECT_TRUE(f.ok()) << (f.ok() ? "" : f.error());
  return f.ok() ? std::move(*f) : IrFunction{};
}

TEST(IrRecords, DeepCopyAndEquality) {
  // The text holds a call and an asm because both keep their details behind a data pointer, the
  // part that a shallow copy would share.
  IrFunction f = parse(R"(fn @f(ptr %1) -> void {
bb0:
  %2 = call.fc.i32 @g(%1)
  asm "nop" : "=d"(%3) : "d"(%2) : d0
  ret void
})");
  IrFunction g = clone_function(f);
  EXPECT_EQ(f, g);
  // Both edits go through the data pointers of the clone. If the clone shared them, f would now
  // show two arguments and no clobbers instead of one of each.
  inst_as<inst::Call>(g.blocks[0].insts[0])->data->args.push_back(IrOperand::c(1));
  inst_as<inst::Asm>(g.blocks[0].insts[1])->data->clobbers.clear();
  EXPECT_EQ(inst_as<inst::Call>(f.blocks[0].insts[0])->data->args.size(), 1u);
  EXPECT_EQ(inst_as<inst::Asm>(f.blocks[0].insts[1])->data->clobbers.size(), 1u);
  IrBlock a = f.blocks[0], b = f.blocks[0];
  // Just one line number differs between the two copies, so the comparison must take lines into
  // account as well as instructions.
  b.lines[1] = 9;
  EXPECT_FALSE(blocks_eq(a, b));
}

// An operand keeps its number in bytes of its own: every bit pattern of a
// constant reads back, prints and compares as the number, and a value is
// never equal to the constant of the same number.
TEST(IrRecords, OperandsKeepEveryBitPattern) {
  // 255 and -256 are bitwise complements, so together they set every bit once. The eight bytes of
  // 0x0123456789ABCDEF all differ, so a byte that is lost or misplaced changes the number.
  const std::int64_t cases[] = {0,
                                1,
                                -1,
                                255,
                                -256,
                                std::numeric_limits<std::int64_t>::min(),
                                std::numeric_limits<std::int64_t>::max(),
                                0x0123456789ABCDEF,
                                f64_bits(-0.0),
                                f32_bits_shifted(1.5f)};
  for (std::int64_t x : cases) {
    SCOPED_TRACE(x);
    IrOperand c = IrOperand::c(x);
    EXPECT_TRUE(c.is_const());
    EXPECT_EQ(c.constant(), x);
    EXPECT_EQ(operand_text(c), std::to_string(x));
    IrOperand copy = c;
    EXPECT_EQ(copy, c);
    // Flipping the lowest bit always gives a neighbouring number, for example 1 becomes 0 and -1
    // becomes -2. Flipping it again must restore x, which shows that bits holds the plain number.
    copy.bits = x ^ 1;
    EXPECT_NE(copy, c);
    EXPECT_EQ(copy.bits ^ 1, x);
  }
  for (ValId id : {ValId{0}, ValId{1}, ValId{0x7FFFFFFF}, ValId{0xFFFFFFFF}}) {
    SCOPED_TRACE(id);
    IrOperand v = IrOperand::v(id);
    EXPECT_TRUE(v.is_value_of(id));
    EXPECT_EQ(v.id(), id);
    EXPECT_EQ(operand_text(v), "%" + std::to_string(id));
    // The widening is unsigned: 0xFFFFFFFF becomes the constant 4294967295 and not -1, so both
    // operands carry the same number and differ in kind alone.
    EXPECT_NE(v, IrOperand::c(static_cast<std::int64_t>(id)));
  }
}

TEST(IrRecords, DebugForms) {
  IrInst add = inst::BinOp{3, IrBinOp::Add, IrType::I32, IrOperand::v(1), IrOperand::c(2)};
  EXPECT_EQ(debug_inst(add),
            "BinOp { dst: ValId(3), op: Add, ty: I32, lhs: V(ValId(1)), rhs: Const(2) }");
  EXPECT_EQ(debug_terminator(term::Ret{}), "Ret(None)");
  EXPECT_EQ(debug_terminator(term::Jmp{4}), "Jmp(BlockId(4))");
  EXPECT_EQ(debug_inst(inst::Nop{}), "Nop");
}

TEST(IrQueries, Successors) {
  // For a branch with equal targets unique_successors still returns both entries. Code that counts
  // on distinct blocks can't rely on it here, unlike for the switch below.
  term::Br br{IrOperand::v(1), 2, 2};
  EXPECT_EQ(successors(br), (std::vector<BlockId>{2, 2}));
  EXPECT_EQ(unique_successors(br), (std::vector<BlockId>{2, 2}));
  // The default target comes first and the cases follow in their order, which gives 3, 5, 3, 5.
  // For a switch the repeats are dropped and the first appearance sets the order, leaving 3, 5.
  term::Switch sw{IrOperand::v(1), 3, {{0, 5}, {1, 3}, {2, 5}}};
  EXPECT_EQ(successors(sw), (std::vector<BlockId>{3, 5, 3, 5}));
  EXPECT_EQ(unique_successors(sw), (std::vector<BlockId>{3, 5}));
  EXPECT_TRUE(successors(term::Ret{}).empty());
}

TEST(IrQueries, UsedValues) {
  // An operand used on both sides is reported twice, so the list counts uses and not distinct
  // values.
  IrInst twice = inst::BinOp{3, IrBinOp::Add, IrType::I32, IrOperand::v(1), IrOperand::v(1)};
  EXPECT_EQ(inst_used_values(twice), (std::vector<ValId>{1, 1}));
  // The call has a function value, %9, besides its arguments. inst_used_values leaves it out,
  // while collect_inst_uses puts it ahead of the arguments; the constant argument appears in
  // neither list.
  IrInst call = make_call_inst(std::nullopt, IrType::Void, IrCallConv::Fastcall, IrOperand::v(9),
                               std::string("f"), {IrOperand::v(2), IrOperand::c(1)}, {});
  EXPECT_EQ(inst_used_values(call), (std::vector<ValId>{2}));
  std::vector<ValId> all;
  collect_inst_uses(call, all);
  EXPECT_EQ(all, (std::vector<ValId>{9, 2}));
}

TEST(IrQueries, ResolveReplaced) {
  HashMap<ValId, std::int64_t> none;
  // The two entries point at each other. Resolving must still end, and from %1 it stops at %2.
  HashMap<ValId, IrOperand> cyc{{1, IrOperand::v(2)}, {2, IrOperand::v(1)}};
  EXPECT_EQ(resolve_replaced_operand(IrOperand::v(1), none, cyc), IrOperand::v(2));
  HashMap<ValId, IrOperand> one{{1, IrOperand::v(2)}};
  // The two maps are followed together: %1 leads to %2 in the value map, and %2 leads to 7 in the
  // constant map.
  HashMap<ValId, std::int64_t> consts{{2, 7}};
  EXPECT_EQ(resolve_replaced_operand(IrOperand::v(1), consts, one), IrOperand::c(7));
  HashMap<ValId, IrOperand> chain{{1, IrOperand::v(2)}, {2, IrOperand::v(3)}};
  EXPECT_EQ(resolve_replaced_operand(IrOperand::v(1), none, chain), IrOperand::v(3));
}

// The marked maps resolve every operand as the maps themselves do: keys
// below the width, past the ids marked so far, just past the width (after
// the marks below it have grown past it) and far past it (as IR text may
// number values), marked at once or noted one by one as the maps take them.
TEST(IrQueries, MarkedReplacementsResolveAsTheMaps) {
  // The width comes to min(40, 68) = 40, so 39 is the last id below it and 40 the first one past
  // it.
  IrFunction f;
  f.next_value = 40;
  f.blocks.emplace_back();  // width: min(40, 4 * 1 + 64)
  // The order matters, since every step is checked. %3 first resolves to %5 and then, once the
  // second entry is in, to 9. %7 points at %100001 before that value has an entry of its own and
  // turns into -2 only when it gets one. The longest chain runs from %100000 over %39, %3 and %5
  // to 9.
  const std::vector<std::pair<ValId, IrOperand>> entries = {
      {3, IrOperand::v(5)},   {5, IrOperand::c(9)},       {12, IrOperand::v(3)},       {30, IrOperand::c(1)},
      {39, IrOperand::v(3)},  {45, IrOperand::c(6)},      {100000, IrOperand::v(39)}, {7, IrOperand::v(100001)},
      {100001, IrOperand::c(-2)}, {0, IrOperand::v(8)}};
  HashMap<ValId, std::int64_t> consts;
  HashMap<ValId, IrOperand> values;
  // This one is set up while both maps are still empty and lives through the whole loop, whereas
  // marked is built anew from the filled maps at each step.
  dce::Replacements noted(consts, values, ir::dense_value_width(f));
  for (const auto& [v, r] : entries) {
    if (r.is_const())
      consts[v] = r.constant();
    else
      values[v] = r;
    // note receives only the key, so the entry is written to its map first.
    noted.note(v);
    const dce::Replacements marked(f, consts, values);
    for (ValId id : {0u, 1u, 3u, 5u, 7u, 8u, 12u, 30u, 38u, 39u, 40u, 45u, 99999u, 100000u, 100001u}) {
      SCOPED_TRACE(fmt::format("after %{} the operand %{}", v, id));
      const IrOperand want = resolve_replaced_operand(IrOperand::v(id), consts, values);
      EXPECT_EQ(marked.resolve(IrOperand::v(id)), want);
      EXPECT_EQ(noted.resolve(IrOperand::v(id)), want);
      // The rewrite changes the instruction in place, so each id gets a fresh one.
      IrInst add = inst::BinOp{60, IrBinOp::Add, IrType::I32, IrOperand::v(id), IrOperand::c(1)};
      dce::rewrite_operands(add, noted);
      EXPECT_EQ(std::get<inst::BinOp>(add).lhs, want);
    }
    EXPECT_EQ(marked.resolve(IrOperand::c(4)), IrOperand::c(4));
  }
}

TEST(IrQueries, FreshValueAndElements) {
  IrFunction f;
  f.next_value = 12;
  // A value numbered 40 is typed although next_value is only 12. A fresh value must pass both, so
  // it becomes 41 and next_value moves on to 42; handing out 12 upwards would in time reach 40
  // again.
  f.value_types[40] = IrType::I32;
  EXPECT_EQ(fresh_value(f, IrType::I8), 41u);
  EXPECT_EQ(f.next_value, 42u);
  // Read as big-endian 4-byte elements these are FFFFFFFE and 00000001. One matching element is
  // enough, as both -2 and 1 are found as I32. The type decides how the first is read: as U32 it
  // is 4294967294, and -2 no longer matches.
  std::vector<std::uint8_t> bytes{0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 1};
  EXPECT_TRUE(be_elements_match(bytes, 4, IrType::I32, -2));
  EXPECT_TRUE(be_elements_match(bytes, 4, IrType::I32, 1));
  EXPECT_TRUE(be_elements_match(bytes, 4, IrType::U32, 4294967294));
  EXPECT_FALSE(be_elements_match(bytes, 4, IrType::U32, -2));
}

// Every defined value gets its block; only phis enter the phi map, with
// the block's id and their entries; a later record of a value wins.
TEST(IrQueries, RecordDefinitionAndPhi) {
  auto m = parse_module(
      "fn @f(i32 %1) -> i32 {\nbb0:\n  %2 = add.i32 %1, 1\n  jmp bb1\nbb1:\n"
      "  %3 = phi.i32 [%2, bb0], [7, bb1]\n  br %1, bb1, bb2\nbb2:\n  ret %3\n}\n");
  ASSERT_TRUE(m.ok()) << m.error();
  const IrFunction& f = m->functions[0];
  HashMap<ValId, std::size_t> defs;
  PhiEntriesMap phis;
  for (std::size_t b = 0; b < f.blocks.size(); ++b)
    for (const auto& i : f.blocks[b].insts)
      for_each_def(i, [&](ValId v) { record_definition_and_phi(defs, phis, b, 9 + b, i, v); });
  EXPECT_EQ(defs, (HashMap<ValId, std::size_t>{{2, 0}, {3, 1}}));
  ASSERT_EQ(phis.size(), 1u);
  EXPECT_EQ(phis.at(3).first, 10u);
  EXPECT_EQ(phis.at(3).second,
            (std::vector<PhiIncoming>{{IrOperand::v(2), 0}, {IrOperand::c(7), 1}}));
  // The add that defines %2 is recorded again, now for index 2. The entry in defs changes from 0
  // to 2, and the phi map stays as it was because an add is not a phi.
  record_definition_and_phi(defs, phis, 2, 11, f.blocks[0].insts[0], 2);
  EXPECT_EQ(defs.at(2), 2u);
  EXPECT_EQ(phis.size(), 1u);
}

TEST(IrQueries, FoldCastConstants) {
  // The constant is first cut to the source width: 255 as I8 is the byte FF, which is -1 with its
  // sign extended. Zero extension of the same byte gives 255 on the next line.
  EXPECT_EQ(fold_int_cast_const(IrCastKind::Sext, IrType::I8, IrType::I32, 255), -1);
  EXPECT_EQ(fold_int_cast_const(IrCastKind::Zext, IrType::I8, IrType::U16, -1), 255);
  // A widening to I64 is left unfolded even for a constant as small as 1, and so is the bitcast to
  // a float type below.
  EXPECT_EQ(fold_int_cast_const(IrCastKind::Sext, IrType::I32, IrType::I64, 1), std::nullopt);
  // 511 is 1FF in hexadecimal, and the truncation keeps the low byte FF, which is 255.
  EXPECT_EQ(fold_int_cast_const(IrCastKind::Trunc, IrType::I32, IrType::U8, 511), 255);
  EXPECT_EQ(fold_int_cast_const(IrCastKind::Bitcast, IrType::I32, IrType::F32, 1), std::nullopt);
}

TEST(IrQueries, BodyEditsKeepLines) {
  IrBlock b;
  block_push_inst_at_line(b, inst::Nop{}, 5);
  block_insert_inst(b, 0, inst::SaveSP{1});
  EXPECT_EQ(b.lines, (std::vector<std::uint32_t>{0, 5}));
  block_swap_insts(b, 0, 1);
  EXPECT_EQ(b.lines, (std::vector<std::uint32_t>{5, 0}));
  splice_insts(b, 0, 1, {inst::Nop{}, inst::Nop{}});
  EXPECT_EQ(b.lines, (std::vector<std::uint32_t>{0, 0, 0}));
  retain_insts_where(b, [](const IrInst& i) { return !inst_as<inst::SaveSP>(i); });
  EXPECT_EQ(b.insts.size(), 2u);
  EXPECT_EQ(b.lines.size(), 2u);
}

TEST(IrQueries, SplitEdge) {
  IrFunction f = parse(R"(fn @f(i32 %1) -> i32 {
bb0:
  br %1, bb2, bb7
bb2:
  %2 = phi.i32 [1, bb0], [2, bb7]
  ret %2
bb7:
  jmp bb2
})");
  // The arguments are positions in the block list and not block ids: position 1 is bb2. The new
  // block takes the id after the highest one in use, 7, and is appended at the end. In the phi
  // only the entry for bb0 is renamed to bb8; the one for bb7 stays.
  auto [ok, id] = cfg_edit::split_edge(f, 0, 1);
  ASSERT_TRUE(ok);
  EXPECT_EQ(id, 8u);
  EXPECT_EQ(dump_function(f), R"(fn @f(i32 %1) -> i32 {
bb0:
  br %1, bb8, bb7
bb2:
  %2 = phi.i32 [1, bb8], [2, bb7]
  ret %2
bb7:
  jmp bb2
bb8:
  jmp bb2
}
)");
  // Both arms of the branch reach bb1, so the pair of blocks does not name a single edge. The
  // split is refused and must leave the function exactly as it was.
  IrFunction g = parse(R"(fn @g(i32 %1) -> i32 {
bb0:
  br %1, bb1, bb1
bb1:
  %2 = phi.i32 [1, bb0], [1, bb0]
  ret %2
})");
  IrFunction before = g;
  EXPECT_FALSE(cfg_edit::split_edge(g, 0, 1).first);
  EXPECT_EQ(g, before);
}

TEST(IrVerify, DirectCallWithFuncValue) {
  IrFunction f = parse(
      "fn @f(ptr %1) -> void {\nbb0:\n  call.fc.void @g()\n  ret void\nbb1:\n  call.fc.void @h()\n "
      " ret void\n}\n");
  // The function values are set on the records after parsing. A direct call has to carry the
  // constant 0 there, so a value and a constant other than 0 are both reported. No branch leads to
  // bb1, which shows that blocks that can't be reached are checked too.
  inst_as<inst::Call>(f.blocks[0].insts[0])->data->func = IrOperand::v(1);
  inst_as<inst::Call>(f.blocks[1].insts[0])->data->func = IrOperand::c(4);
  EXPECT_EQ(
      ir_verify::verify_ir(f),
      (std::vector<std::string>{"fn f: direct call @g has non-Const(0) func value (block bb0)",
                                "fn f: direct call @h has non-Const(0) func value (block bb1)"}));
}

}  // namespace
}  // namespace cc_core
