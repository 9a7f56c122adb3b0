// Loop unrolling, IR files in: what the counted-loop matcher answers for
// every block, the IR after each route tried at every header in turn, after
// the increment-block merge, and after the whole pass; tables for the trip
// count arithmetic and the one-instruction constant evaluator.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "cc-core/ir/print.hpp"
#include "cc-core/ir/reader.hpp"
#include "cc-core/ir/verify.hpp"
#include "opt/unroll/unroll.hpp"
#include "test_support/golden.hpp"

namespace cc_core::unroll {
namespace {

using test_support::GoldenCase;

// Runs the loop unroller on textual IR and turns what it did into text or checks. Most golden
// suites send a case through one shared helper, which parses the module, applies a single route to
// every function and prints the answers, the resulting IR and the verifier's complaints. The
// counted-loop suite only queries the matcher and leaves the IR as it is. The remaining tests
// build their input in code: a long chain of loops for the growth limit, and small tables for trip
// counts, constant folding and the instruction helpers.
std::string verify_text(const IrFunction& f) {
  std::string out;
  for (const auto& e : ir_verify::verify_ir(f)) out += fmt::format("; {}: {}\n", f.name, e);
  return out;
}

// Runs `pass` on every function; the head line per function says what it
// answered, the IR and any verifier complaint follow.
template <class Pass>
std::string pass_case(const GoldenCase& c, Pass pass) {
  // A parse failure is returned as text, so it shows up as a difference from the expected file.
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  std::string head, tail;
  for (auto& f : m->functions) {
    // The pass has to run before the verifier and the dump, because both are meant to see the
    // changed function. Its answer may be a bool or a string, as long as fmt can print it.
    head += fmt::format("; {}: {}\n", f.name, pass(f));
    tail += verify_text(f);
  }
  return head + ir::dump_module(*m) + tail;
}

// The first header position at which the route succeeds, or "false".
template <class Route>
std::string first_success(IrFunction& f, Route route) {
  // Stops at the first success, since the route has then rewritten the blocks. The number printed
  // is the position in f.blocks at which the route was tried.
  for (std::size_t h = 0; h < f.blocks.size(); ++h)
    if (route(f, h)) return fmt::format("unrolled at bb{}", h);
  return "false";
}

// A route that reads predecessors through an index, run without one.
template <bool (*Route)(IrFunction&, std::size_t, const PredecessorIndex*)>
bool without_index(IrFunction& f, std::size_t h) {
  // Fixing the index to null leaves the two-parameter form that first_success calls. The route is
  // a template argument, so each instantiation is a plain function.
  return Route(f, h, nullptr);
}

// Nothing is modified here, so every matching header can be listed. A line reads like "fn f:
// header bb1 latch bb2 trips 10;", or "fn f: none" without a match.
std::string counted_case(const GoldenCase& c) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  std::string out;
  for (const auto& f : m->functions) {
    out += fmt::format("fn {}:", f.name);
    bool any = false;
    for (std::size_t h = 0; h < f.blocks.size(); ++h)
      if (auto l = match_counted_loop(f.blocks, h, nullptr)) {
        out += fmt::format(" header bb{} latch bb{} trips {};", l->header, l->latch, l->trip_count);
        any = true;
      }
    out += any ? "\n" : " none\n";
  }
  return out;
}

// unroll_loop_body is callable with just the function and the header, so it needs no wrapper.
std::string full_case(const GoldenCase& c) {
  return pass_case(c, [](IrFunction& f) { return first_success(f, unroll_loop_body); });
}

// Unlike the routes that stop at the first success, this goes through all headers. The match is
// made again at each position on the current blocks, so a loop description from before an earlier
// unroll is never reused. A function with two counted loops may give "bb1 unrolled bb4 refused ".
std::string in_place_case(const GoldenCase& c) {
  return pass_case(c, [](IrFunction& f) {
    std::string out;
    for (std::size_t h = 0; h < f.blocks.size(); ++h)
      if (auto l = match_counted_loop(f.blocks, h, nullptr))
        out += fmt::format("bb{} {} ", h, unroll_latch_in_place(f, *l) ? "unrolled" : "refused");
    return out.empty() ? std::string("no counted loop") : out;
  });
}

std::string branching_case(const GoldenCase& c) {
  return pass_case(c, [](IrFunction& f) { return first_success(f, without_index<full_unroll_branching_loop>); });
}

std::string alternating_case(const GoldenCase& c) {
  return pass_case(c, [](IrFunction& f) { return first_success(f, without_index<unroll_alternating_by_two>); });
}

std::string chain_merge_case(const GoldenCase& c) {
  return pass_case(c, [](IrFunction& f) { return first_success(f, without_index<try_chain_merge>); });
}

// The merge works on the whole function, so it is called once with no header position, and its
// return value becomes the head line.
std::string merge_case(const GoldenCase& c) {
  return pass_case(c, [](IrFunction& f) { return merge_increment_blocks(f); });
}

std::string driver_case(const GoldenCase& c) {
  return pass_case(c, [](IrFunction& f) { return run_unroll(f); });
}

// Every suite has its own directory, so a case file is tied to one route, and a loop meant for
// several routes needs a copy in each.
KZ_GOLDEN_SUITE(UnrollCounted, KZ_TEST_DATA_DIR "/opt/unroll/counted", ".ir", counted_case);
KZ_GOLDEN_SUITE(UnrollFull, KZ_TEST_DATA_DIR "/opt/unroll/full", ".ir", full_case);
KZ_GOLDEN_SUITE(UnrollInPlace, KZ_TEST_DATA_DIR "/opt/unroll/in_place", ".ir", in_place_case);
KZ_GOLDEN_SUITE(UnrollBranching, KZ_TEST_DATA_DIR "/opt/unroll/branching", ".ir", branching_case);
KZ_GOLDEN_SUITE(UnrollAlternating, KZ_TEST_DATA_DIR "/opt/unroll/alternating", ".ir", alternating_case);
KZ_GOLDEN_SUITE(UnrollChainMerge, KZ_TEST_DATA_DIR "/opt/unroll/chain_merge", ".ir", chain_merge_case);
KZ_GOLDEN_SUITE(UnrollMerge, KZ_TEST_DATA_DIR "/opt/unroll/merge", ".ir", merge_case);
KZ_GOLDEN_SUITE(UnrollDriver, KZ_TEST_DATA_DIR "/opt/unroll/driver", ".ir", driver_case);

// A function too large for the volatile-read analysis (over 4,096
// instructions): the scan goes on after each full unroll instead of
// starting again. Loops of ten one after the other, each adding to a sum
// the next one starts from: they go in order until the growth limit, and
// the function stays valid.
TEST(UnrollDriverLarge, LoopsInOrderUpToTheLimit) {
  // Each loop has six instructions besides its terminators: two phis, a compare, two adds and a
  // load. 700 loops make 4,200, just over the 4,096 threshold; fewer than 683 would not pass it.
  constexpr int kLoops = 700;
  std::string text = "fn @many(ptr %1) -> i32 {\nbb0:\n";
  text += "  jmp bb1\n";
  std::string sum = "0";
  for (int k = 0; k < kLoops; ++k) {
    // Loop k takes header h and body h + 1, and its exit h + 2 is the next loop's header. Value
    // numbers go up in tens with six used, so loops never share one. For k = 1, h is 3 and v is
    // 20.
    const int h = 1 + 2 * k, v = 10 + 10 * k;
    // A loop leaves from its header, so the predecessor of the next header is the previous header,
    // two blocks back, and not the previous body.
    const std::string pre = k == 0 ? "bb0" : fmt::format("bb{}", h - 2);
    text += fmt::format(
        "bb{0}:\n  %{2} = phi.i32 [0, {1}], [%{4}, bb{3}]\n  %{5} = phi.i32 [{6}, {1}], [%{7}, bb{3}]\n"
        "  %{8} = clt.i32 %{2}, 10\n  br %{8}, bb{3}, bb{9}\nbb{3}:\n  %{4} = add.i32 %{2}, 1\n"
        "  %{10} = load.i32 %1\n  %{7} = add.i32 %{5}, %{10}\n  jmp bb{0}\n",
        h, pre, v, h + 1, v + 1, v + 2, sum, v + 3, v + 4, h + 2, v + 5);
    // The running sum at the exit is the header phi, %12 for the first loop. The add in the body
    // does not dominate the exit.
    sum = fmt::format("%{}", v + 2);
  }
  // The last loop has header bb1399 and exits to bb1401, which is 1 + 2 * 700.
  text += fmt::format("bb{}:\n  ret {}\n}}\n", 1 + 2 * kLoops, sum);
  auto m = ir::parse_module(text);
  ASSERT_TRUE(m.ok()) << m.error();
  IrFunction& f = m->functions[0];
  std::uint64_t before = 0;
  for (const auto& b : f.blocks) before += b.insts.size();
  // Guards the setup: with a smaller function the rest of the test would not reach the
  // large-function path.
  ASSERT_GT(before, 4096u);
  EXPECT_TRUE(run_unroll(f));
  EXPECT_EQ(verify_text(f), "");
  std::uint64_t after = 0;
  for (const auto& b : f.blocks) after += b.insts.size();
  // Growth of 35 percent in integer arithmetic: 4,200 * 135 / 100 is 5,670.
  const std::uint64_t limit = before * 135 / 100;
  // The pass stops once past the limit, after the unroll that passed it.
  EXPECT_GE(after, limit);
  // Ten copies of the three body instructions come to 30, so a margin of 40 has room for the one
  // unroll that crosses the limit.
  EXPECT_LT(after, limit + 40);
  // The loops that stay are the last ones, each whole: loop k's counter
  // is %(10 + 10k).
  std::vector<int> left;
  // In the generated text only loop headers end in a conditional branch, so each one found marks a
  // loop that is still there. The first instruction must be the counter phi: %520 gives (520 - 10)
  // / 10 = 51.
  for (const auto& b : f.blocks)
    if (std::holds_alternative<term::Br>(b.term))
      left.push_back((static_cast<int>(inst_as<inst::Phi>(b.insts[0])->dst) - 10) / 10);
  ASSERT_FALSE(left.empty());
  // Sorting makes the range checks independent of block order.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left.back(), kLoops - 1);
  // Shows that the remaining loops have no gap: if 51 to 699 are left, 699 - 51 + 1 = 649 must
  // equal the number found.
  EXPECT_EQ(left.back() - left.front() + 1, static_cast<int>(left.size()));
  // At least loops 0 to 50 must be gone, so a pass that gave up early would fail here.
  EXPECT_GT(left.front(), 50);
}

constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

TEST(UnrollTripCount, Table) {
  struct Row {
    IrType ty;
    std::int64_t start, step;
    TripPredicate pred;
    std::int64_t bound;
    // Empty means that no count is given. That includes a loop that would not run at all: start 5
    // with "less than 5" expects an empty result, not 0.
    std::optional<std::int64_t> count;
  };
  using P = TripPredicate;
  // Counts follow the values the counter takes: 0, 3, 6, 9 for "at most 10" in steps of 3 is 4.
  // With "not equal", steps of 3 reach 9 but jump over 10, so only 9 has a count. "At most 127" in
  // i8 has none, because the counter would have to reach 128 to stop, while "less than 127" gives
  // 127. A zero step, or one that leads away from the bound, has none either.
  const Row rows[] = {
      {IrType::I32, 0, 1, P::Lt, 10, 10},
      {IrType::I32, 0, 3, P::Le, 10, 4},
      {IrType::I32, 10, -3, P::Gt, 0, 4},
      {IrType::I32, 0, 3, P::Ne, 10, std::nullopt},
      {IrType::I32, 0, 3, P::Ne, 9, 3},
      {IrType::I32, 5, 1, P::Lt, 5, std::nullopt},
      {IrType::I32, 5, 1, P::Lt, 6, 1},
      {IrType::I8, 0, 1, P::Le, 127, std::nullopt},
      {IrType::I8, 0, 1, P::Lt, 127, 127},
      {IrType::U8, 0, 1, P::Lt, 255, 255},
      {IrType::U8, 0, 1, P::Le, 255, std::nullopt},
      {IrType::I32, 0, 1, P::Lt, std::int64_t{1} << 31, std::nullopt},
      {IrType::I32, 0, 0, P::Lt, 10, std::nullopt},
      {IrType::I32, 0, -1, P::Lt, 10, std::nullopt},
      {IrType::I32, 0, 1, P::Gt, -10, std::nullopt},
      {IrType::I32, 10, -1, P::Ge, 0, 11},
      {IrType::I32, 0, 1, P::Ne, 0, std::nullopt},
      {IrType::I32, 0, 2, P::Lt, kMax64, std::nullopt},
      {IrType::U32, -4, 1, P::Lt, 4, std::nullopt},
      {IrType::U16, 65500, 1, P::Lt, 65535, 35},
  };
  for (const auto& r : rows)
    EXPECT_EQ(constant_trip_count(r.ty, r.start, r.step, r.pred, r.bound), r.count)
        << ir::type_name(r.ty) << " " << r.start << " step " << r.step << " pred "
        << static_cast<int>(r.pred) << " bound " << r.bound;
}

// The result is always %100, the number the folding checks look for later.
IrInst bin(IrBinOp op, IrType ty, IrOperand a, IrOperand b) {
  return inst::BinOp{100, op, ty, a, b};
}

TEST(UnrollFoldInst, Table) {
  const auto c = IrOperand::c;
  const auto v = IrOperand::v;
  // %1 is known to be 4, %2 is only renamed to another value, and %9 has no entry. Of the three
  // only %1 can be folded.
  ValueMap known{{1, c(4)}, {2, v(3)}};
  struct Row {
    const char* what;
    IrInst inst;
    // Empty for instructions the evaluator must decline even with constant operands, such as
    // 64-bit arithmetic, division, remainder, loads and shifts by a negative amount or by the full
    // width.
    std::optional<std::int64_t> value;
  };
  // Results wrap to the instruction's type and are then read with its sign: 127 + 1 is -128 in i8,
  // and 255 + 1 is 0 in u8. Operands are read the same way before use, so 255 < 1 holds in i8,
  // where 255 means -1, but not in u8. For casts the kind decides and not the source's sign:
  // sign-extending 255 from u8 gives -1, and zero-extending -1 from i8 gives 255.
  const Row rows[] = {
      {"i8 127 + 1", bin(IrBinOp::Add, IrType::I8, c(127), c(1)), -128},
      {"u8 255 + 1", bin(IrBinOp::Add, IrType::U8, c(255), c(1)), 0},
      {"known + 1", bin(IrBinOp::Add, IrType::I32, v(1), c(1)), 5},
      {"mapped to a value", bin(IrBinOp::Add, IrType::I32, v(2), c(1)), std::nullopt},
      {"unknown", bin(IrBinOp::Add, IrType::I32, v(9), c(1)), std::nullopt},
      {"i32 shl 32", bin(IrBinOp::Shl, IrType::I32, c(1), c(32)), std::nullopt},
      {"i32 shl -1", bin(IrBinOp::Shl, IrType::I32, c(1), c(-1)), std::nullopt},
      {"i8 shl 7", bin(IrBinOp::Shl, IrType::I8, c(1), c(7)), -128},
      {"u8 shl 7", bin(IrBinOp::Shl, IrType::U8, c(1), c(7)), 128},
      {"i8 -128 shr 1", bin(IrBinOp::Shr, IrType::I8, c(-128), c(1)), -64},
      {"u8 128 shr 1", bin(IrBinOp::Shr, IrType::U8, c(128), c(1)), 64},
      {"i8 255 < 1", bin(IrBinOp::CmpLt, IrType::I8, c(255), c(1)), 1},
      {"u8 255 < 1", bin(IrBinOp::CmpLt, IrType::U8, c(255), c(1)), 0},
      {"i64 add", bin(IrBinOp::Add, IrType::I64, c(1), c(1)), std::nullopt},
      {"u64 add", bin(IrBinOp::Add, IrType::U64, c(1), c(1)), std::nullopt},
      {"div", bin(IrBinOp::Div, IrType::I32, c(8), c(2)), std::nullopt},
      {"rem", bin(IrBinOp::Rem, IrType::I32, c(8), c(3)), std::nullopt},
      {"ptr add wraps at 32 bits", bin(IrBinOp::Add, IrType::Ptr, c(0xffffffff), c(2)), 1},
      {"neg u8 1", inst::Neg{100, IrType::U8, c(1)}, 255},
      {"neg i8 1", inst::Neg{100, IrType::I8, c(1)}, -1},
      {"neg u32 1", inst::Neg{100, IrType::U32, c(1)}, 4294967295LL},
      {"not u16 0", inst::Not{100, IrType::U16, c(0)}, 65535},
      {"not i16 0", inst::Not{100, IrType::I16, c(0)}, -1},
      {"sext i8 -1 to i32", inst::Cast{100, IrCastKind::Sext, IrType::I8, IrType::I32, c(255)}, -1},
      {"sext u8 255 to i32", inst::Cast{100, IrCastKind::Sext, IrType::U8, IrType::I32, c(255)}, -1},
      {"zext i8 -1 to i32", inst::Cast{100, IrCastKind::Zext, IrType::I8, IrType::I32, c(-1)}, 255},
      {"trunc to u8", inst::Cast{100, IrCastKind::Trunc, IrType::I32, IrType::U8, c(0x1ff)}, 255},
      {"cast from i64", inst::Cast{100, IrCastKind::Trunc, IrType::I64, IrType::I32, c(1)}, std::nullopt},
      {"cast to f32", inst::Cast{100, IrCastKind::IntToFloat, IrType::I32, IrType::F32, c(1)}, std::nullopt},
      {"load", inst::Load{100, IrType::I32, c(16)}, std::nullopt},
  };
  for (const auto& r : rows) {
    auto got = fold_inst_constant(r.inst, known);
    if (!r.value) {
      EXPECT_FALSE(got.has_value()) << r.what;
      continue;
    }
    // An ASSERT, because got is dereferenced next. A failure here ends the whole test, including
    // the rows that follow.
    ASSERT_TRUE(got.has_value()) << r.what;
    EXPECT_EQ(got->first, 100u) << r.what;
    EXPECT_EQ(got->second, *r.value) << r.what;
  }
  // A result already settled as a constant is not evaluated again.
  known[100] = c(7);
  // %100 is the result of this add and both operands are constants, so only the entry for %100 can
  // stop the evaluation.
  EXPECT_FALSE(fold_inst_constant(bin(IrBinOp::Add, IrType::I32, c(1), c(2)), known).has_value());
  // A result mapped to a value is evaluated.
  known[100] = v(5);
  EXPECT_TRUE(fold_inst_constant(bin(IrBinOp::Add, IrType::I32, c(1), c(2)), known).has_value());
}

TEST(UnrollOperations, RemapCloneAndCounts) {
  const auto c = IrOperand::c;
  const auto v = IrOperand::v;
  IrInst add = bin(IrBinOp::Add, IrType::I32, v(1), v(2));
  // An empty map must change nothing; with the map below, %1 becomes 4 while %2, which has no
  // entry, stays.
  remap_inst_operands(add, {});
  EXPECT_EQ(add, bin(IrBinOp::Add, IrType::I32, v(1), v(2)));
  remap_inst_operands(add, {{1, c(4)}});
  EXPECT_EQ(add, bin(IrBinOp::Add, IrType::I32, c(4), v(2)));
  // A direct call keeps its callee; its arguments are remapped, and the
  // instruction it was cloned from keeps its own.
  CallData cd;
  cd.fn_name = "f";
  cd.args = {v(1), v(2)};
  const IrInst call = inst::Call{cd};
  // A call reaches its arguments through data. If the clone shared that data, remapping it would
  // also rewrite the original, which the check on call below would show.
  IrInst copy = clone_inst(call);
  remap_inst_operands(copy, {{1, c(9)}, {2, v(7)}});
  EXPECT_EQ(inst_as<inst::Call>(copy)->data->args, (std::vector<IrOperand>{c(9), v(7)}));
  EXPECT_EQ(inst_as<inst::Call>(call)->data->args, (std::vector<IrOperand>{v(1), v(2)}));
  EXPECT_EQ(*inst_as<inst::Call>(copy)->data->fn_name, "f");
  // No result slot: a store, a call without a result.
  IrInst store = inst::Store{IrType::I32, v(1), v(2)};
  // Setting a result on an instruction without a slot for one must leave it unchanged and must not
  // fail.
  set_inst_dst(store, 5);
  EXPECT_EQ(store, (IrInst{inst::Store{IrType::I32, v(1), v(2)}}));
  EXPECT_FALSE(inst_dst(store).has_value());
  // copy comes from a call whose data was never given a result, so setting one must not create it.
  set_inst_dst(copy, 5);
  EXPECT_FALSE(inst_dst(copy).has_value());
  std::vector<IrBlock> blocks(1);
  blocks[0].insts = {bin(IrBinOp::Add, IrType::I32, v(1), v(2)), inst::Nop{},
                     bin(IrBinOp::Sub, IrType::I32, v(1), v(2))};
  // Three instructions are in the block, but the Nop is not counted.
  EXPECT_EQ(count_block_insts({0}, blocks), 2u);
  // Position 3 lies outside the one-block list and must count as 0.
  EXPECT_EQ(count_block_insts({3}, blocks), 0u);
}

}  // namespace
}  // namespace cc_core::unroll
