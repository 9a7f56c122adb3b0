// Loop unswitching: IR files in, checked by the verifier.
//
// Queries: for every loop of every function (innermost first), the
// invariant branches, the duplication test of each, the branch and value
// candidates the pass would take, and whether the loop can be closed
// (exit phis placed on a copy, then the escape test), followed by the
// closed copy of the function when that changed anything.
// Pass: the changed flag of run_unswitch and the function it leaves.
// The budgeted form and the small probes have no text form: C++ tests.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cc-core/ir/print.hpp"
#include "cc-core/ir/reader.hpp"
#include "cc-core/ir/verify.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "opt/unswitch/unswitch.hpp"
#include "test_support/golden.hpp"

namespace cc_core {
namespace {

using test_support::GoldenCase;
using unswitch::UnswitchLoop;

std::string verify_all(const IrModule& m) {
  std::string errors;
  for (const auto& f : m.functions)
    if (!f.blocks.empty())
      for (const auto& e : ir_verify::verify_ir(f)) errors += fmt::format("; {}: {}\n", f.name, e);
  return errors;
}

std::string operand_text(const IrOperand& o) {
  return o.is_value() ? fmt::format("%{}", o.id()) : fmt::format("{}", o.constant());
}

std::vector<UnswitchLoop> loops_of(const IrFunction& f, const DomTree& t) {
  std::vector<UnswitchLoop> loops;
  for (auto& [h, b] : licm::loops_by_position(f, t)) loops.push_back({h, std::move(b)});
  std::sort(loops.begin(), loops.end(),
            [](const UnswitchLoop& a, const UnswitchLoop& b) { return a.header < b.header; });
  unswitch::order_loops(loops, t);
  return loops;
}

std::string query_case(const GoldenCase& c) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  std::string out;
  for (const auto& f : m->functions) {
    const DomTree t = dom::compute_dominators(f);
    const auto loops = loops_of(f, t);
    for (std::size_t k = 0; k < loops.size(); ++k) {
      const auto& l = loops[k];
      std::vector<std::size_t> blocks(l.blocks.begin(), l.blocks.end());
      std::sort(blocks.begin(), blocks.end());
      out += fmt::format("; {} loop bb{} [", f.name, l.header);
      for (std::size_t b : blocks) out += fmt::format(" bb{}", b);
      out += fmt::format(" ] insts {}\n", unswitch::loop_inst_count(f, l.blocks, 0));
      for (const auto& b : licm::find_invariant_branches(f, l.blocks))
        out += fmt::format(";   branch bb{} %{} bb{} bb{} {} small {}\n", b.block, b.cond, b.then_bb,
                           b.else_bb, b.both_in_loop ? "inside" : "leaves",
                           licm::small_enough_to_duplicate(f, l.blocks, b, 200));
      // Restriction as the pass decides it, from the loops listed before.
      std::size_t inner = 0;
      for (std::size_t j = 0; j < k; ++j) inner += l.blocks.contains(loops[j].header);
      auto br = unswitch::find_invariant_branch(f, k, loops, l.blocks, inner > 1, f.blocks[l.header].id,
                                                {}, t);
      out += br ? fmt::format(";   candidate branch bb{}\n", br->block) : ";   candidate branch none\n";
      auto v = unswitch::find_specializable_value(f, l.header, l.blocks, t);
      out += v ? fmt::format(";   candidate value {{{}, {}, %{}, %{}}}\n", operand_text(v->if_true),
                             operand_text(v->if_false), v->cond, v->value)
               : ";   candidate value none\n";
      IrFunction w = ir::clone_function(f);
      const bool closed = unswitch::insert_loop_exit_phis(w, l.blocks, t);
      const bool escape = unswitch::loop_values_escape(w.blocks, l.blocks);
      out += fmt::format(";   close {} escape {}\n", closed, escape);
      if (closed && !(w == f)) {
        out += ir::dump_function(w);
        for (const auto& e : ir_verify::verify_ir(w)) out += fmt::format("; {}: {}\n", f.name, e);
      }
    }
  }
  return out;
}

std::string pass_case(const GoldenCase& c) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  std::string head;
  for (auto& f : m->functions) head += fmt::format("; {}: {}\n", f.name, unswitch::run_unswitch(f));
  return head + ir::dump_module(*m) + verify_all(*m);
}

KZ_GOLDEN_SUITE(OptUnswitchQueries, KZ_TEST_DATA_DIR "/opt/unswitch_queries", ".ir", query_case);
KZ_GOLDEN_SUITE(OptUnswitch, KZ_TEST_DATA_DIR "/opt/unswitch", ".ir", pass_case);

IrModule parse(const std::string& text) {
  auto m = ir::parse_module(text);
  EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.error());
  return m.ok() ? std::move(*m) : IrModule{};
}

// A loop over %1 iterations testing parameter %2 on each: one candidate.
const char* kFlagLoop = R"(fn @f(i32 %1, i32 %2, ptr %3) -> i32 {
bb0:
  jmp bb1
bb1:
  %4 = phi.i32 [0, bb0], [%8, bb5]
  %5 = phi.i32 [0, bb0], [%9, bb5]
  %6 = clt.i32 %4, %1
  br %6, bb2, bb6
bb2:
  br %2, bb3, bb4
bb3:
  %7 = add.i32 %5, 3
  jmp bb5
bb4:
  %10 = sub.i32 %5, 3
  jmp bb5
bb5:
  %9 = phi.i32 [%7, bb3], [%10, bb4]
  %8 = add.i32 %4, 1
  jmp bb1
bb6:
  ret %5
}
)";

std::string remarks_text(const PassRecords& rec) {
  std::string out;
  for (const auto& r : rec.remarks) out += fmt::format("{} {}\n", r.pass, debug_text(r.outcome));
  for (const auto& r : rec.failures) out += fmt::format("failure {}\n", r.pass);
  return out;
}

// A budget that refuses every copy: each attempt is reported as a copy and
// a refusal, never retried, and the function stays as it was.
TEST(UnswitchBudgeted, RefusedCopiesLeaveTheFunction) {
  IrModule m = parse(kFlagLoop);
  IrFunction& f = m.functions[0];
  const IrFunction before = ir::clone_function(f);
  // Room everywhere but in the loops: any loop copy is refused.
  PassRecords rec;
  GrowthBudgetState budget;
  budget.module_limit = budget.caller_allowance = 1u << 20;
  unswitch::UnswitchBudgetContext ctx{rec, false, true, budget, 0};
  EXPECT_FALSE(unswitch::run_unswitch_budgeted(f, ctx));
  EXPECT_TRUE(f == before);
  EXPECT_FALSE(ctx.stop_requested);
  EXPECT_EQ(remarks_text(rec),
            "unswitch-clone-output Applied\ngrowth-unswitch Declined(GrowthBudget(Loop))\n");
}

// With the budget accepting, the budgeted form matches the plain one.
TEST(UnswitchBudgeted, AcceptedCopyIsInstalled) {
  IrModule a = parse(kFlagLoop), b = parse(kFlagLoop);
  PassRecords rec;
  GrowthBudgetState budget;
  budget.module_limit = budget.caller_allowance = budget.loop_allowance = 1u << 20;
  unswitch::UnswitchBudgetContext ctx{rec, true, true, budget, 0};
  EXPECT_TRUE(unswitch::run_unswitch_budgeted(a.functions[0], ctx));
  EXPECT_TRUE(unswitch::run_unswitch(b.functions[0]));
  EXPECT_EQ(ir::dump_function(a.functions[0]), ir::dump_function(b.functions[0]));
  EXPECT_EQ(remarks_text(rec), "unswitch-clone-output Applied\n");
}

// A hook that asks to stop after the copy (here: the copy does not
// verify, as the function did not) still gets the copy installed, and the
// pass ends at once.
TEST(UnswitchBudgeted, StopAfterCloneOutputKeepsTheCopy) {
  std::string text = kFlagLoop;
  // The return type no longer matches what is returned.
  text.replace(text.find("-> i32"), 6, "-> void");
  IrModule m = parse(text);
  IrFunction& f = m.functions[0];
  ASSERT_FALSE(ir_verify::verify_ir(f).empty());
  const IrFunction before = ir::clone_function(f);
  PassRecords rec;
  GrowthBudgetState budget;
  unswitch::UnswitchBudgetContext ctx{rec, true, false, budget, 0};
  EXPECT_TRUE(unswitch::run_unswitch_budgeted(f, ctx));
  EXPECT_TRUE(ctx.stop_requested);
  EXPECT_FALSE(f == before);
  EXPECT_EQ(remarks_text(rec), "failure unswitch-clone-output\n");
}

// A loop block whose only way out names no block still counts as exiting:
// with two real exits, the third makes the loop fail the duplication test.
TEST(UnswitchQueries, DanglingSuccessorCountsAsExiting) {
  IrModule m = parse(kFlagLoop);
  IrFunction& f = m.functions[0];
  const licm::LoopBlockSet loop{1, 2, 3, 4, 5};
  const auto branches = licm::find_invariant_branches(f, loop);
  ASSERT_EQ(branches.size(), 1u);
  EXPECT_EQ(branches[0], (licm::UnswitchCandidate{2, 2, 3, 4, true}));
  EXPECT_TRUE(licm::small_enough_to_duplicate(f, loop, branches[0], 200));
  f.blocks[3].term = term::Br{IrOperand::v(1), 5, 6};  // a second exit
  EXPECT_TRUE(licm::small_enough_to_duplicate(f, loop, branches[0], 200));
  f.blocks[4].term = term::Br{IrOperand::v(1), 5, 40};  // bb40 names no block
  EXPECT_FALSE(licm::small_enough_to_duplicate(f, loop, branches[0], 200));
}

// The copy's instructions carry no source line; the header kept in place
// keeps its lines (its arm and latch, merged by the clean-up, come out
// with line 0 as every merge gives); every value defined has a type.
TEST(UnswitchVersions, CopiesCarryLineZeroAndTypes) {
  IrModule m = parse(kFlagLoop);
  IrFunction& f = m.functions[0];
  for (auto& b : f.blocks) std::fill(b.lines.begin(), b.lines.end(), 7u);
  ASSERT_TRUE(unswitch::run_unswitch(f));
  std::size_t kept = 0, copied = 0;
  for (const auto& b : f.blocks) {
    ASSERT_EQ(b.lines.size(), b.insts.size());
    for (std::size_t i = 0; i < b.insts.size(); ++i) {
      if (inst_as<inst::Nop>(b.insts[i])) continue;
      ir::for_each_def(b.insts[i], [&](ValId v) { EXPECT_TRUE(f.value_types.contains(v)) << v; });
      (b.lines[i] == 7 ? kept : copied) += 1;
    }
  }
  EXPECT_EQ(kept, 3u);
  EXPECT_EQ(copied, 8u);
}

// The probes of the placement step and the loop measures.
TEST(UnswitchProbes, OperandsByDefiningBlock) {
  IrModule m = parse(kFlagLoop);
  const IrFunction& f = m.functions[0];
  const unswitch::DefinitionMap defs{{4, 1}, {5, 1}, {7, 3}, {9, 5}, {10, 4}};
  // %9 = phi [%7, bb3], [%10, bb4]; %7 = add %5, 3.
  const IrInst& phi = f.blocks[5].insts[0];
  const IrInst& add = f.blocks[3].insts[0];
  HashSet<ValId> found;
  unswitch::probe_inst_operands_clone(phi, defs, 3, found);
  unswitch::probe_inst_operands_clone(add, defs, 3, found);
  EXPECT_EQ(found, (HashSet<ValId>{7}));
  found.clear();
  unswitch::probe_inst_operands_map(add, defs, {3, 4}, found);
  unswitch::probe_inst_operands_map(phi, defs, {3, 4}, found);
  EXPECT_EQ(found, (HashSet<ValId>{5}));
  found.clear();
  std::vector<std::pair<std::size_t, ValId>> uses;
  unswitch::ReaderScan scan{defs, found, uses, 8};
  inst::BinOp twice{11, IrBinOp::Add, IrType::I32, IrOperand::v(5), IrOperand::v(5)};
  unswitch::probe_inst_operands(IrInst{twice}, scan);
  EXPECT_EQ(found, (HashSet<ValId>{5}));
  EXPECT_EQ(uses, (std::vector<std::pair<std::size_t, ValId>>{{8, 5}, {8, 5}}));

  const licm::LoopBlockSet loop{1, 2, 3, 4, 5};
  EXPECT_EQ(unswitch::loop_inst_count(f, loop, 10), 10u + 7u);
  HashSet<BlockId> ids;
  unswitch::loop_block_ids(f, loop, ids);
  EXPECT_EQ(ids, (HashSet<BlockId>{1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace cc_core
