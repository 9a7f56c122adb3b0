// Jump threading and switch splitting, IR files in, IR out: each jump
// threading file names the step it runs on every function with a
// "; step NAME" line (the whole pass when it has none); the output gives
// each function's result, the IR after the step and whatever the verifier
// finds in it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

#include "cc-core/fold.hpp"
#include "cc-core/ir/print.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/reader.hpp"
#include "cc-core/ir/verify.hpp"
#include "opt/jump_thread/jump_thread.hpp"
#include "opt/jump_thread/switch_thread.hpp"
#include "opt/licm/loops.hpp"
#include "opt/switch_split/switch_split.hpp"
#include "test_support/golden.hpp"

namespace cc_core {
namespace {

using test_support::GoldenCase;

std::optional<bool> run_step(const std::string& step, IrFunction& f) {
  using namespace jump_thread;
  if (step == "run_jump_threading") return run_jump_threading(f);
  if (step == "thread_join_rebranch") return thread_join_rebranch(f);
  if (step == "thread_implied_comparisons") return thread_implied_comparisons(f);
  if (step == "retarget_empty_chains") return retarget_empty_chains(f);
  if (step == "thread_edges") return thread_edges(f);
  if (step == "thread_switch_phi_jumps") return thread_switch_phi_jumps(f);
  if (step == "thread_phi_constants") return thread_phi_constants(f);
  if (step == "thread_phi_constants_with_copies") {
    fold::renumber_blocks(f);  // the loop finder reads blocks by position
    return thread_phi_constants_with_copies(f, licm::find_loops(f));
  }
  if (step == "find_thread_paths") return find_thread_paths(f);
  if (step == "cleanup_constant_branches") {
    cleanup_constant_branches(f);
    return true;
  }
  return std::nullopt;
}

std::string jump_thread_case(const GoldenCase& c) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  const std::string step = test_support::case_header(c.input).step.value_or("run_jump_threading");
  std::string head = "; " + step + "\n", tail;
  for (auto& f : m->functions) {
    std::optional<bool> r = run_step(step, f);
    if (!r) return "unknown step " + step + "\n";
    head += fmt::format("; {}: {}\n", f.name, *r);
    if (!f.blocks.empty())
      for (const auto& e : ir_verify::verify_ir(f)) tail += fmt::format("; {}: {}\n", f.name, e);
  }
  return head + ir::dump_module(*m) + tail;
}

KZ_GOLDEN_SUITE(OptJumpThread, KZ_TEST_DATA_DIR "/opt/jump_thread", ".ir", jump_thread_case);

std::string switch_split_case(const GoldenCase& c) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  std::string head, tail;
  for (auto& f : m->functions) {
    head += fmt::format("; {}: {}\n", f.name, switch_split::split_switches(f));
    for (const auto& e : ir_verify::verify_ir(f)) tail += fmt::format("; {}: {}\n", f.name, e);
  }
  return head + ir::dump_module(*m) + tail;
}

KZ_GOLDEN_SUITE(OptSwitchSplit, KZ_TEST_DATA_DIR "/opt/switch_split", ".ir", switch_split_case);

// Reaching avoided blocks: the start counts even when it is avoided.
TEST(JumpThreadShared, ReachesAvoidingTable) {
  auto f = ir::parse_function(
      "fn @g(i32 %1) -> i32 {\n"
      "bb0:\n  br %1, bb1, bb2\n"
      "bb1:\n  jmp bb3\n"
      "bb2:\n  jmp bb3\n"
      "bb3:\n  ret %1\n"
      "}\n");
  ASSERT_TRUE(f.ok()) << f.error();
  const auto index = jump_thread::build_block_index(*f);
  struct Row {
    BlockId from, to, a, b;
    bool want;
  };
  const Row rows[] = {
      {0, 0, 0, 0, true},  // from == to, itself avoided
      {0, 3, 1, 1, true},  // the other arm is open
      {0, 3, 1, 2, false}, // both arms closed
      {3, 0, 9, 9, false}, // no edge back
      {1, 1, 1, 2, true},
  };
  for (const auto& r : rows)
    EXPECT_EQ(jump_thread::reaches_avoiding(f->blocks, index, r.from, r.to, r.a, r.b), r.want)
        << r.from << " -> " << r.to;
}

// The one-walk query over a use index answers as the block-by-block query
// does, for every start, pair of avoided blocks and value.
TEST(JumpThreadShared, UsesPastMatchBlockByBlockQuery) {
  auto f = ir::parse_function(
      "fn @g(i32 %1) -> i32 {\n"
      "bb0:\n  %2 = add.i32 %1, 1\n  br %1, bb1, bb2\n"
      "bb1:\n  %3 = add.i32 %2, 1\n  jmp bb3\n"
      "bb2:\n  jmp bb4\n"
      "bb3:\n  %4 = phi.i32 [%3, bb1], [%2, bb4]\n  br %4, bb4, bb5\n"
      "bb4:\n  br %2, bb3, bb5\n"
      "bb5:\n  %5 = phi.i32 [%2, bb3], [%3, bb4]\n  ret %5\n"
      "}\n");
  ASSERT_TRUE(f.ok()) << f.error();
  const auto index = jump_thread::build_block_index(*f);
  const auto uses = jump_thread::build_use_index(*f);
  for (BlockId from = 0; from < 6; ++from)
    for (BlockId a = 0; a < 6; ++a)
      for (BlockId b = a; b < 6; ++b)
        for (ValId v = 1; v <= 5; ++v)
          for (bool body : {false, true}) {
            bool want = false;
            for (const auto& z : f->blocks) {
              if (z.id == a || z.id == b) continue;
              want |= jump_thread::value_use_reachable(f->blocks, index, from, a, b, z, v);
              want |= body && z.id == from && jump_thread::block_uses_value_outside_phis(z, v);
            }
            EXPECT_EQ(jump_thread::values_used_past(f->blocks, index, uses, from, a, b, {v}, body),
                      want)
                << "from bb" << from << " avoiding bb" << a << ", bb" << b << " value %" << v;
          }
}

// An attempt put back leaves the function as it was, counters included:
// the latch reads a value of a bypassed route block whose phi has no entry
// for the route's source, so the merge for it cannot be made (the copies
// and the fresh ids already taken by then are undone).
TEST(JumpThreadSwitch, RolledBackAttemptRestoresEverything) {
  auto f = ir::parse_function(
      "fn @g(i32 %1) -> i32 {\n"
      "bb0:\n  jmp bb1\n"
      "bb1:\n  %2 = phi.i32 [0, bb0], [%3, bb5]\n  %7 = phi.i32 [0, bb0], [%9, bb5]\n"
      "  jmp bb2\n"
      "bb2:\n  switch %2, bb6 [1: bb3, 2: bb4]\n"
      "bb3:\n  jmp bb7\n"
      "bb7:\n  %8 = phi.i32 [%1, bb3]\n  %10 = phi.i32 [1, bb3]\n  jmp bb5\n"
      "bb4:\n  jmp bb5\n"
      "bb5:\n  %3 = phi.i32 [%10, bb7], [2, bb4]\n  %11 = phi.i32 [%8, bb7], [%7, bb4]\n"
      "  %9 = add.i32 %11, %8\n  jmp bb1\n"
      "bb6:\n  ret %7\n"
      "}\n");
  ASSERT_TRUE(f.ok()) << f.error();
  const std::string before = ir::dump_function(*f);
  const ValId next_value = f->next_value;
  const std::size_t types = f->value_types.size();
  auto index = jump_thread::build_block_index(*f);
  jump_thread::EdgePredMap preds;
  for (const auto& b : f->blocks)
    for (BlockId s : ir::successors(b.term)) preds[s].push_back(b.id);
  jump_thread::ThreadCounters counters{12, 40};
  const jump_thread::SwitchChain chain{{1, 2}};
  // The route from bb4 through bb7: bb7's phis have no entry from bb4.
  const std::vector<jump_thread::KnownSource> sources{{{7}, 1, 4}};
  jump_thread::KnownGroup g;
  g.chain = &chain;
  g.clone_count = 1;
  g.exit = 3;
  g.exit_is_arm = true;
  g.arms = {{1, 3}, {2, 4}};
  g.default_bb = 6;
  g.latch = 5;
  g.latch_insts = f->blocks[index.at(5)].insts;
  g.phi = 2;
  g.fed = 3;
  g.value = 1;
  g.sources = &sources;
  jump_thread::ValueMap map{{2, IrOperand::c(1)}, {3, IrOperand::c(1)}};
  EXPECT_FALSE(jump_thread::thread_known_group(*f, index, preds, counters, g, map));
  EXPECT_EQ(ir::dump_function(*f), before);
  EXPECT_EQ(f->next_value, next_value);
  EXPECT_EQ(f->value_types.size(), types);
  EXPECT_EQ(counters.next_block, 12u);
  EXPECT_EQ(counters.next_value, 40u);
  EXPECT_EQ(index, jump_thread::build_block_index(*f));
}

}  // namespace
}  // namespace cc_core
