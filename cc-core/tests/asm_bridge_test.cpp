// The road from generated assembly text to an object: the ".loc " line map,
// the conversion of the assembler's diagnostics to C lines, the severity
// policy of generated text and the far-branch retry decision.
#include "cc-core/lib/asm_bridge.hpp"

#include <gtest/gtest.h>

namespace cc_core::lib {
namespace {

struct LocCase {
  const char* text;
  AsmLineMap expected;
};

class LocScan : public ::testing::TestWithParam<LocCase> {};

TEST_P(LocScan, RecordsMarkersInTextOrder) {
  EXPECT_EQ(scan_loc_lines(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Markers, LocScan,
    ::testing::Values(LocCase{".loc 1 0\n", {}}, LocCase{".loc 1 +7\n", {{1, 7}}},
                      LocCase{".loc 1 7x\n", {}}, LocCase{".loc 1 ++7\n", {}},
                      LocCase{".loc 1 4294967296\n", {}},
                      LocCase{".loc 1 4294967295", {{1, 4294967295u}}},
                      LocCase{"    move.l d0,d1\r\n  .loc 2 12  \r\n\n.loc 1 13 5\n",
                              {{2, 12}, {4, 13}}},
                      LocCase{".loc\n.loc \n.locx 1 2\n.loc 1\n", {}},
                      LocCase{"a\nb\n\t.loc 1 9", {{3, 9}}}));

asm_core::AsmDiagnostic diagnostic_at(std::uint32_t line) {
  asm_core::AsmDiagnostic d;
  d.file = "u.c";
  d.message = "m";
  d.line = line;
  d.severity = 1;
  d.category = asm_core::DiagnosticCategory::BranchRange;
  return d;
}

TEST(AsmDiagnosticConversion, MapsToTheLastMarkerAtOrBeforeTheLine) {
  const AsmLineMap map = {{3, 10}, {7, 20}};
  EXPECT_EQ(convert_asm_diagnostic(diagnostic_at(2), map).line, 0u);
  EXPECT_EQ(convert_asm_diagnostic(diagnostic_at(2), map).column, 0u);
  EXPECT_EQ(convert_asm_diagnostic(diagnostic_at(3), map).line, 10u);
  EXPECT_EQ(convert_asm_diagnostic(diagnostic_at(6), map).line, 10u);
  EXPECT_EQ(convert_asm_diagnostic(diagnostic_at(7), map).line, 20u);
  EXPECT_EQ(convert_asm_diagnostic(diagnostic_at(99), map).line, 20u);
  EXPECT_EQ(convert_asm_diagnostic(diagnostic_at(0), map).line, 0u);
  EXPECT_EQ(convert_asm_diagnostic(diagnostic_at(5), {}).line, 0u);

  const CcDiagnostic c = convert_asm_diagnostic(diagnostic_at(7), map);
  EXPECT_EQ(c.file, "u.c");
  EXPECT_EQ(c.message, "m");
  EXPECT_EQ(c.column, 1u);
  EXPECT_EQ(c.end_column, 0u);
  EXPECT_EQ(c.asm_category, std::optional<std::string>("branch-range"));
  EXPECT_FALSE(c.category.has_value());
  EXPECT_FALSE(c.fix_it.has_value());
  EXPECT_EQ(c.severity, Severity::Warning);
}

TEST(AsmBridgeOptions, GeneratedTextPolicyAndTargetCodes) {
  CompileOptions o;
  asm_core::AsmOptions a = asm_options_from_compile_options(o);
  using asm_core::DiagnosticCategory;
  auto level = [&](DiagnosticCategory c) { return a.policy[static_cast<std::size_t>(c)]; };
  EXPECT_EQ(level(DiagnosticCategory::ExprFallback), 1);
  EXPECT_EQ(level(DiagnosticCategory::ImmediateRange), 2);
  EXPECT_EQ(level(DiagnosticCategory::BranchRange), 2);
  EXPECT_EQ(level(DiagnosticCategory::ImplicitExtern), 1);
  EXPECT_EQ(a.cpu, 0);
  EXPECT_EQ(a.fpu, 0);
  EXPECT_FALSE(a.pic_mode);

  o.cpu = 2;  // 68030
  o.fpu = FpuKind::M68881;
  o.opt_flags.level = 1;  // PC-relative globals follow the level
  a = asm_options_from_compile_options(o);
  EXPECT_EQ(a.cpu, 3);
  EXPECT_EQ(a.fpu, 1);
  EXPECT_TRUE(a.pic_mode);
  o.opt_flags.pcrel_globals = 0;
  EXPECT_FALSE(asm_options_from_compile_options(o).pic_mode);
  o.pcrel_globals_forced = true;
  EXPECT_TRUE(asm_options_from_compile_options(o).pic_mode);
}

CcDiagnostic failure_with(const char* category, Severity severity) {
  CcDiagnostic d;
  d.message = "x";
  d.asm_category = std::string(category);
  d.severity = severity;
  return d;
}

TEST(FarBranchRetry, OnlyForABranchRangeComplaintAndOnlyOnce) {
  CompileOptions o;
  o.include_paths = {"inc"};
  EXPECT_FALSE(far_branch_retry_options(o, {}).has_value());
  EXPECT_FALSE(
      far_branch_retry_options(o, {failure_with("syntax-error", Severity::Error)}).has_value());
  auto retry = far_branch_retry_options(o, {failure_with("syntax-error", Severity::Error),
                                            failure_with("branch-range", Severity::Warning)});
  ASSERT_TRUE(retry.has_value());
  EXPECT_EQ(retry->opt_flags.far_branches, 1);
  EXPECT_EQ(retry->include_paths, o.include_paths);
  EXPECT_FALSE(
      far_branch_retry_options(*retry, {failure_with("branch-range", Severity::Error)})
          .has_value());
}

TEST(AssembleGeneratedText, AssemblesOnItsOwnFileSystemAndMapsErrors) {
  CompileOptions o;
  auto ok = assemble_generated_text("    .text\n_f:\n    moveq #0,d0\n    rts\n", "u.c", o);
  ASSERT_TRUE(ok.ok());
  ASSERT_GE(ok.value().object.size(), 4u);
  EXPECT_EQ(ok.value().object[0], 0x7F);
  EXPECT_EQ(ok.value().object[1], 'E');

  auto bad = assemble_generated_text(
      "    .text\n    .loc 1 42\n_f:\n    nosuchop d0\n    include \"/etc/hostname\"\n", "u.c",
      o);
  ASSERT_FALSE(bad.ok());
  ASSERT_FALSE(bad.error().empty());
  EXPECT_EQ(bad.error().front().line, 42u);
  EXPECT_EQ(bad.error().front().severity, Severity::Error);
  EXPECT_TRUE(bad.error().front().asm_category.has_value());
}

}  // namespace
}  // namespace cc_core::lib
