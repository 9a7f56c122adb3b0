// Loop-invariant code motion, guarded rotation and the late edge splits:
// IR files in, the changed flag of every function and the IR out, checked
// by the verifier; and the single-instruction value substitution.
//
// Purity facts are computed from the module, so a call of a module
// function is as pure as its body.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "cc-core/ir/print.hpp"
#include "cc-core/ir/reader.hpp"
#include "cc-core/ir/verify.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "opt/licm/licm.hpp"
#include "opt/purity/purity.hpp"
#include "test_support/golden.hpp"

namespace cc_core {
namespace {

using test_support::GoldenCase;

// Parses the case, runs `fn` once on each function in module order and returns the answers, the IR
// and the verifier's findings in that order. The steps edit the functions in place, so the module
// is dumped only after the loop. A parse error becomes the output text and so shows up as a golden
// mismatch.
template <class Fn>
std::string run_each(const GoldenCase& c, Fn fn) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  // Stored before the loop so that the facts are in the module when the first step runs.
  purity::store_purity_facts(*m, purity::compute_purity(*m));
  const GlobalNameSets names = pipeline::collect_global_name_sets(*m, 4096);
  std::string head;
  for (auto& f : m->functions) head += fmt::format("; {}: {}\n", f.name, fn(f, names));
  std::string errors;
  // A function without blocks still gets an answer line above but is not verified.
  for (const auto& f : m->functions)
    if (!f.blocks.empty())
      for (const auto& e : ir_verify::verify_ir(f)) errors += fmt::format("; {}: {}\n", f.name, e);
  return head + ir::dump_module(*m) + errors;
}

std::string licm_case(const GoldenCase& c) {
  return run_each(c, [](IrFunction& f, const GlobalNameSets& n) { return licm::run_licm(f, n); });
}
std::string rotate_case(const GoldenCase& c) {
  return run_each(c, [](IrFunction& f, const GlobalNameSets&) { return licm::rotate_guarded_loops(f); });
}
std::string split_case(const GoldenCase& c) {
  return run_each(c, [](IrFunction& f, const GlobalNameSets&) {
    // Two statements fix the order: exit edges are split first, and the switch step sees the
    // result. As arguments of one format call their order would be unspecified.
    bool a = licm::split_loop_exit_edges(f);
    bool b = licm::split_switch_phi_edges(f);
    return fmt::format("exit-edges {} switch-edges {}", a, b);
  });
}
std::string split_values_case(const GoldenCase& c) {
  return run_each(c, [](IrFunction& f, const GlobalNameSets&) { return licm::split_loop_exit_edges(f, true); });
}
KZ_GOLDEN_SUITE(OptLicm, KZ_TEST_DATA_DIR "/opt/licm", ".ir", licm_case);
KZ_GOLDEN_SUITE(OptLicmRotate, KZ_TEST_DATA_DIR "/opt/licm_rotate", ".ir", rotate_case);
KZ_GOLDEN_SUITE(OptLicmSplit, KZ_TEST_DATA_DIR "/opt/licm_split", ".ir", split_case);
KZ_GOLDEN_SUITE(OptLicmSplitValues, KZ_TEST_DATA_DIR "/opt/licm_split_values", ".ir", split_values_case);

// Value id 1 is also the constant in "%3, 1" and the number of block bb1, so a replacement that
// confused these kinds would print 9 in the wrong place.
TEST(LicmSubstitution, EveryOperandButResultsBlocksAndConstants) {
  auto m = ir::parse_module(
      "fn @f(i32 %1, ptr %2) -> i32 {\nbb0:\n  %3 = add.i32 %1, %1\n  store.i32 %2, %2\n"
      "  %4 = add.i32 %3, 1\n  jmp bb1\nbb1:\n  %5 = phi.i32 [%1, bb0], [%1, bb1]\n"
      "  br %1, bb1, bb2\nbb2:\n  ret %1\n}\n");
  ASSERT_TRUE(m.ok()) << m.error();
  IrFunction& f = m->functions[0];
  for (auto& b : f.blocks) {
    for (auto& i : b.insts) {
      // The new ids 9 and 8 are never searched for afterwards, so one replacement cannot feed the
      // next.
      licm::replace_value_in_inst(i, 1, 9);
      licm::replace_value_in_inst(i, 2, 8);
      // A constant 3 and the result %3 stay.
      licm::replace_value_in_inst(i, 4, 7);
    }
    licm::replace_value_in_terminator(b.term, 1, 9);
  }
  EXPECT_EQ(ir::dump_function(f),
            "fn @f(i32 %1, ptr %2) -> i32 {\nbb0:\n  %3 = add.i32 %9, %9\n  store.i32 %8, %8\n"
            "  %4 = add.i32 %3, 1\n  jmp bb1\nbb1:\n  %5 = phi.i32 [%9, bb0], [%9, bb1]\n"
            "  br %9, bb1, bb2\nbb2:\n  ret %9\n}\n");
  // The jump target equals the searched id on purpose: it must stay 1, not become 9.
  IrTerminator j = term::Jmp{1};
  licm::replace_value_in_terminator(j, 1, 9);
  EXPECT_EQ(std::get<term::Jmp>(j).target, 1u);
  // A return without a value must stay empty and not gain an operand.
  IrTerminator r = term::Ret{};
  licm::replace_value_in_terminator(r, 1, 9);
  EXPECT_FALSE(std::get<term::Ret>(r).value.has_value());
}

}  // namespace
}  // namespace cc_core
