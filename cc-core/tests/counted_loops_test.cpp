// Counted loops and the passes built on them, IR files in: the loop
// records of every function (with the dead-code pass's answer for every
// back edge beside them, which must agree), the IR after the exit-value
// pass, after loop deletion, after both, and after the two load-merging
// passes.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cc-core/ir/print.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/reader.hpp"
#include "cc-core/ir/verify.hpp"
#include "opt/adce/counted_loop.hpp"
#include "opt/load_hoist/load_hoist.hpp"
#include "opt/loop_del/loop_del.hpp"
#include "opt/purity/purity.hpp"
#include "opt/scev_final_value/counted_loops.hpp"
#include "test_support/golden.hpp"

namespace cc_core::counted_loops_test {
namespace {

std::string operand(const IrOperand& op) {
  return op.is_const() ? fmt::format("{}", op.constant()) : fmt::format("%{}", op.id());
}

std::string record_text(const scev_final_value::LoopEvolution& r) {
  std::vector<BlockId> blocks(r.blocks.begin(), r.blocks.end());
  std::sort(blocks.begin(), blocks.end());
  std::string b;
  for (BlockId x : blocks) b += fmt::format(" bb{}", x);
  return fmt::format("  loop bb{} latch bb{}: iv %{} start {} step {} trips {} final {} entry bb{} "
                     "blocks{}\n",
                     r.header, r.latch, r.iv, operand(r.start), r.step, operand(r.trip_count),
                     operand(r.final_value), r.entry_block, b);
}

std::string verify_text(const IrFunction& f) {
  std::string out;
  for (const auto& e : ir_verify::verify_ir(f)) out += fmt::format("; {}: {}\n", f.name, e);
  return out;
}

std::string records_case(const test_support::GoldenCase& c) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  std::string out;
  for (const auto& f : m->functions) {
    out += fmt::format("fn {}:\n", f.name);
    const auto records = scev_final_value::find_counted_loops(f);
    for (const auto& r : records) out += record_text(r);
    // Every back edge by position, asked of the analysis alone and of
    // the dead-code pass's counted loops.
    const adce::CountedLoops counted(f);
    for (std::size_t i = 0; i < f.blocks.size(); ++i)
      for (BlockId s : ir::unique_successors(f.blocks[i].term)) {
        if (s > i) continue;
        const bool has = scev_final_value::analyze_loop(f, s, i).has_value();
        const bool found = std::any_of(records.begin(), records.end(), [&](const auto& r) {
          return r.header == s && r.latch == f.blocks[i].id;
        });
        if (has != counted.is_counted(s, i) || has != found)
          out += fmt::format("  edge bb{} -> bb{}: the answers differ\n", i, s);
      }
  }
  return out;
}

template <class Pass>
std::string pass_case(const test_support::GoldenCase& c, Pass pass) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  purity::store_purity_facts(*m, purity::compute_purity(*m));
  std::string head, body;
  for (auto& f : m->functions) {
    head += fmt::format("; {}: {}\n", f.name, pass(f));
    body += verify_text(f);
  }
  return head + ir::dump_module(*m) + body;
}

std::string exit_values_case(const test_support::GoldenCase& c) {
  return pass_case(c, [](IrFunction& f) { return scev_final_value::run_scev_final_value(f); });
}

std::string loop_delete_case(const test_support::GoldenCase& c) {
  return pass_case(c, [](IrFunction& f) { return loop_del::delete_dead_loops(f); });
}

// Exit values and then deletion, as the pipeline runs them.
std::string exit_then_delete_case(const test_support::GoldenCase& c) {
  return pass_case(c, [](IrFunction& f) {
    const bool a = scev_final_value::run_scev_final_value(f);
    const bool b = loop_del::delete_dead_loops(f);
    return fmt::format("{} {}", a, b);
  });
}

std::string load_hoist_case(const test_support::GoldenCase& c) {
  return pass_case(c, [](IrFunction& f) { return load_hoist::run_load_hoist(f); });
}

std::string phi_load_hoist_case(const test_support::GoldenCase& c) {
  return pass_case(c, [](IrFunction& f) { return load_hoist::hoist_phi_loads(f); });
}

KZ_GOLDEN_SUITE(CountedLoops, KZ_TEST_DATA_DIR "/opt/counted_loops", ".ir", records_case);
KZ_GOLDEN_SUITE(ExitValues, KZ_TEST_DATA_DIR "/opt/scev_final_value", ".ir", exit_values_case);
KZ_GOLDEN_SUITE(LoopDelete, KZ_TEST_DATA_DIR "/opt/loop_del", ".ir", loop_delete_case);
KZ_GOLDEN_SUITE(ExitThenDelete, KZ_TEST_DATA_DIR "/opt/exit_then_delete", ".ir",
                exit_then_delete_case);
KZ_GOLDEN_SUITE(LoadHoist, KZ_TEST_DATA_DIR "/opt/load_hoist", ".ir", load_hoist_case);
KZ_GOLDEN_SUITE(PhiLoadHoist, KZ_TEST_DATA_DIR "/opt/phi_load_hoist", ".ir", phi_load_hoist_case);

// The body walk of one back edge, by position, and its refusal to cross
// the entry block.
TEST(LoopBodies, WalkStopsAtTheHeader) {
  auto m = ir::parse_module(
      "fn @f(i32 %1) -> void {\nbb0:\n  jmp bb1\nbb1:\n  br %1, bb2, bb4\nbb2:\n  br %1, bb3, "
      "bb1\nbb3:\n  jmp bb1\nbb4:\n  ret void\n}\n");
  ASSERT_TRUE(m.ok()) << m.error();
  const auto& blocks = m->functions[0].blocks;
  EXPECT_EQ(loop_del::compute_loop_bodies(blocks, 1, 3), (std::vector<std::size_t>{1, 2, 3}));
  EXPECT_EQ(loop_del::compute_loop_bodies(blocks, 1, 1), (std::vector<std::size_t>{1}));
  // bb0 -> bb1 read as a back edge from bb1 to bb0: the walk takes in the
  // entry block.
  EXPECT_EQ(loop_del::compute_loop_bodies(blocks, 0, 3), (std::vector<std::size_t>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace cc_core::counted_loops_test
