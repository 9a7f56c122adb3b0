// The after-pass hooks: remarks, verification after steps that ran, the
// report into the diagnostics sink, and the joining of logs.
#include <gtest/gtest.h>

#include "cc-core/ir/reader.hpp"
#include "cc-core/ir/verify.hpp"

namespace cc_core {
namespace {

// Builds small modules from text, runs the after-pass hooks on them and compares the records left
// in a sink or a log. The reader accepts a use of undefined %9, so three_functions can hand over a
// module whose function b, at index 1, fails only once it is verified. The hooks take two
// switches, verification first and remarks second. They either write straight to a sink, or
// collect into a PassAuditLog that report_pass_failures or push_pass_remark then consumes.
IrModule three_functions(bool second_broken) {
  std::string text =
      "fn @a() -> void {\nbb0:\n  ret void\n}\n"
      "fn @b() -> i32 {\nbb0:\n  ret " +
      std::string(second_broken ? "%9" : "0") +
      "\n}\n"
      "fn @c() -> void {\nbb0:\n  ret void\n}\n";
  auto m = ir::parse_module(text);
  EXPECT_TRUE(m.ok());
  return std::move(*m);
}

// Flattens each record to "severity: message" in sink order. File and line are left out, so a test
// that cares about them reads the records itself.
std::vector<std::string> messages(const DiagnosticSink& s) {
  std::vector<std::string> out;
  for (const auto& d : s.records) out.push_back(std::string(name(d.severity)) + ": " + d.message);
  return out;
}

TEST(IrHooks, SwitchesOffRecordNothing) {
  IrModule m = three_functions(true);
  DiagnosticSink sink;
  // Function b is broken here, so a true result shows that the hook did not verify at all with the
  // first switch off.
  EXPECT_TRUE(
      ir_verify::after_pass_module(m, "step", PassOutcome::applied(), false, false, sink, "u.c"));
  EXPECT_TRUE(sink.records.empty());
}

TEST(IrHooks, RemarksPerFunctionInOrder) {
  IrModule m = three_functions(false);
  DiagnosticSink sink;
  EXPECT_TRUE(
      ir_verify::after_pass_module(m, "sccp", PassOutcome::missed(), false, true, sink, "u.c"));
  EXPECT_EQ(messages(sink), (std::vector<std::string>{"trace: IR pass sccp in fn a: Missed",
                                                      "trace: IR pass sccp in fn b: Missed",
                                                      "trace: IR pass sccp in fn c: Missed"}));
  EXPECT_EQ(sink.error_count, 0u);
}

TEST(IrHooks, DeclinedStepsAreNotVerified) {
  IrModule m = three_functions(true);
  PassAuditLog log;
  const IrFunction& bad = m.functions[1];
  // The outcome decides whether the verifier runs: a declined step returns true even on the broken
  // function. Missed and executed both count as having run, so three calls leave two failures.
  EXPECT_TRUE(ir_verify::after_pass_function(
      log, bad, "licm", PassOutcome::declined(DeclineReason::disabled()), true, false));
  EXPECT_FALSE(
      ir_verify::after_pass_function(log, bad, "licm", PassOutcome::missed(), true, false));
  EXPECT_FALSE(
      ir_verify::after_pass_function(log, bad, "dce-post-x", PassOutcome::executed(), true, false));
  EXPECT_EQ(log.failures.size(), 2u);
}

TEST(IrHooks, FailureStopsAtTheBrokenFunction) {
  IrModule m = three_functions(true);
  // The load defines %3 and also reads it as its address, so the use comes before the definition.
  // With the terminator's %9, function b now has two separate errors.
  m.functions[1].blocks[0].insts.push_back(inst::Load{3, IrType::I32, IrOperand::v(3)});
  PassAuditLog log;
  // The walk records b's remark, finds b broken and stops before c. That leaves two remarks, and
  // one failure entry holding both errors.
  EXPECT_FALSE(
      ir_verify::after_pass_module_into(log, m, "gvn", PassOutcome::applied(), true, true));
  ASSERT_EQ(log.remarks.size(), 2u);
  EXPECT_EQ(log.remarks[1].function, "b");
  EXPECT_TRUE(log.remarks[1].changed);
  ASSERT_EQ(log.failures.size(), 1u);
  EXPECT_EQ(log.failures[0].errors.size(), 2u);
  DiagnosticSink sink;
  // Failures are reported before remarks, although b's remark was logged as well. Each error
  // becomes its own record, and traces do not raise error_count, which stays at 2 of 4 records.
  ir_verify::report_pass_failures(std::move(log), sink, "u.c");
  EXPECT_EQ(messages(sink),
            (std::vector<std::string>{
                "error: IR verification after gvn in fn b: fn b: load uses %3 before its "
                "definition (block bb0, instruction 0)",
                "error: IR verification after gvn in fn b: fn b: terminator uses undefined value "
                "%9 (block bb0)",
                "trace: IR pass gvn in fn a: Applied", "trace: IR pass gvn in fn b: Applied"}));
  EXPECT_EQ(sink.error_count, 2u);
  EXPECT_EQ(sink.records[0].file, "u.c");
  EXPECT_EQ(sink.records[0].line, 0u);
}

TEST(IrHooks, OutcomeTextsAndJoin) {
  EXPECT_EQ(debug_text(PassOutcome::declined(DeclineReason::work_budget(3, 12))),
            "Declined(WorkBudget { visits: 3, limit: 12 })");
  EXPECT_EQ(debug_text(PassOutcome::declined(DeclineReason::growth_budget(GrowthScope::Caller))),
            "Declined(GrowthBudget(Caller))");
  EXPECT_EQ(PassOutcome::from_changed(true).code(), 3);
  EXPECT_EQ(PassOutcome::from_changed(false).code(), 4);
  EXPECT_EQ(PassOutcome::executed().code(), 6);
  EXPECT_FALSE(PassOutcome::missed().changed());
  PassAuditLog target, source;
  target.remarks.push_back({"t", PassOutcome::missed(), "p", false});
  source.remarks.push_back({"s1", PassOutcome::missed(), "p", false});
  source.remarks.push_back({"s2", PassOutcome::missed(), "p", false});
  source.failures.push_back({"s1", {"x"}, "p"});
  // The source's entries go behind the target's: 1 + 2 gives three remarks with "t" still first,
  // and the source's failure comes along.
  ir_verify::push_pass_remark(target, std::move(source));
  ASSERT_EQ(target.remarks.size(), 3u);
  EXPECT_EQ(target.remarks[0].function, "t");
  EXPECT_EQ(target.failures.size(), 1u);
}

TEST(IrHooks, VerifyModulePushesErrors) {
  IrModule m = three_functions(true);
  DiagnosticSink sink;
  // Called outside a pass, the verifier's message has no "IR verification after" prefix.
  ir_verify::verify_module(m, sink, "u.c");
  EXPECT_EQ(
      messages(sink),
      (std::vector<std::string>{"error: fn b: terminator uses undefined value %9 (block bb0)"}));
  EXPECT_EQ(sink.error_count, 1u);
}

}  // namespace
}  // namespace cc_core
