// The road from generated assembly text to an object: the ".loc " line map,
// the conversion of the assembler's diagnostics to C lines, the severity
// policy of generated text and the far-branch retry decision.
#include "cc-core/lib/asm_bridge.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace cc_core::lib {
namespace {

// Checks the bridge by feeding it small hand-written texts and made-up diagnostics, and by running
// the real assembler where its verdict matters. Line maps, option translation and the retry
// decision are tested as plain values first. The later tests join them: assembler errors come back
// as C diagnostics, and those same diagnostics decide whether a second attempt with far branches
// is offered. The reach tests tie a text scan made before assembly to what the assembler then
// reports. No state is shared between tests; each builds its own options.
struct LocCase {
  const char* text;
  // Pairs of assembly line, counted from 1, and the C line that the marker names.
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

// Everything but the line is fixed, so differences between converted results come from the map
// lookup alone.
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
  // The assembler's column is not carried over: a mapped diagnostic points at column 1 of its C
  // line, with no end column.
  EXPECT_EQ(c.column, 1u);
  EXPECT_EQ(c.end_column, 0u);
  // The assembler's category travels as text in a field of its own, leaving the compiler's
  // category empty. The retry decision depends on this spelling.
  EXPECT_EQ(c.asm_category, std::optional<std::string>("branch-range"));
  EXPECT_FALSE(c.category.has_value());
  EXPECT_FALSE(c.fix_it.has_value());
  EXPECT_EQ(c.severity, Severity::Warning);
}

TEST(AsmBridgeOptions, GeneratedTextPolicyAndTargetCodes) {
  CompileOptions o;
  asm_core::AsmOptions a = asm_options_from_compile_options(o);
  using asm_core::DiagnosticCategory;
  // Captures the options by reference, so it reads whatever was last assigned to them.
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
  o.opt_flags.level = 1;
  a = asm_options_from_compile_options(o);
  // The two processor numberings differ: compiler index 2 becomes assembler index 3, though 0
  // stays 0. Copying the number across would select the wrong processor.
  EXPECT_EQ(a.cpu, 3);
  EXPECT_EQ(a.fpu, 1);
  // PC-relative globals at -O1 and above leave the assembler's
  // position-independent mode off: pointers in data need absolute
  // relocations.
  EXPECT_FALSE(a.pic_mode);
  o.opt_flags.pcrel_globals = 1;
  EXPECT_FALSE(asm_options_from_compile_options(o).pic_mode);
  // The optimisation flag alone was not enough just above; the explicit request is what turns the
  // mode on.
  o.pcrel_globals_forced = true;
  EXPECT_TRUE(asm_options_from_compile_options(o).pic_mode);
}

// The category must not be null, since a string is built from it.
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
  // The complaint need not come first, nor be an error: a warning in second place still triggers
  // the retry.
  auto retry = far_branch_retry_options(o, {failure_with("syntax-error", Severity::Error),
                                            failure_with("branch-range", Severity::Warning)});
  ASSERT_TRUE(retry.has_value());
  // The retry is a copy of the caller's options with this flag set. Finding the flag already set,
  // the next call returns nothing, which keeps a caller from retrying forever.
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
  // Guards the indexing below, which reads the first bytes of the ELF signature.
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

// Text that is sure not to assemble for a branch out of word reach, and
// text whose branches may reach. Every text the scan calls sure fails in
// the assembler with a branch-range error, on the 68000 and the 68020; a
// text it leaves unsure may still fail (its floor counts immediates and
// jumps as nothing).
struct ReachCase {
  const char* name;
  std::string text;
  // True when the scan must call the text sure to fail; false means unsure, not that it assembles.
  bool beyond;
};

// `count` copies of `line`, indented.
std::string lines_of(std::string_view line, int count) {
  std::string body;
  for (int i = 0; i < count; ++i) body += fmt::format("    {}\n", line);
  return body;
}

// `count` copies of `line`, then the label `.bb1`.
std::string body_then_target(std::string_view line, int count) { return lines_of(line, count) + ".bb1:\n    rts\n"; }

// A function `_f` with `count` copies of `line` between a branch and its
// target; `back` puts the target first.
std::string branch_over(std::string_view line, int count, bool back = false, std::string_view branch = "bne") {
  // The mnemonic is pasted in as given, so a size suffix such as ".w" or ".s" reaches the scan
  // unchanged.
  const std::string jump = fmt::format("    {} .bb1\n", branch);
  if (!back) return "    TEXT\n_f:\n" + jump + body_then_target(line, count);
  return "    TEXT\n_f:\n.bb1:\n" + lines_of(line, count) + jump + "    rts\n";
}

std::vector<ReachCase> reach_cases() {
  // 16384 two-byte instructions make 32768 bytes. It has no section or function header, so the
  // cases using it supply their own and can put something between branch and target.
  const std::string regs = body_then_target("move.l d0,d1", 16384);
  // The first form takes 4 bytes, an opcode and a displacement word; the second takes 2 and serves
  // to adjust a distance by one word.
  const std::string disp = "move.l -4(a5),d0", reg = "move.l d0,d1";
  const std::string fwd = "    TEXT\n_f:\n    bne .bb1\n", back = "    TEXT\n_f:\n.bb1:\n";
  // 8191 times 4 is 32764 bytes, so one register move gives 32766 and two give 32768. Backward, a
  // branch measures from 2 bytes past its own start: 32766 gives -32768, the lowest value a signed
  // word holds, and 32768 gives -32770, which does not fit.
  const std::string target = ".bb1:\n    rts\n", disps = lines_of(disp, 8191);
  return {
      {"displacements_just_beyond", branch_over("move.l -4(a5),d0", 8192), true},
      {"displacements_just_within", branch_over("move.l -4(a5),d0", 8191), false},
      {"backward", branch_over("move.l d1,-8(a5)", 8192, true), true},
      {"unconditional", branch_over("move.l d1,-8(a5)", 8192, false, "bra"), true},
      {"word_sized", branch_over("add.l 12(a0),d1", 8192, false, "beq.w"), true},
      {"short_sized_is_not_a_candidate", branch_over("add.l 12(a0),d1", 8192, false, "beq.s"), false},
      {"registers", branch_over("move.l d0,d1", 16384), true},
      {"two_displacements", branch_over("move.l -4(a5),-8(a5)", 5462), true},
      {"indexed", branch_over("move.l (a0,d0.l),d1", 8192), true},
      {"symbols", branch_over("move.l _g,d1", 8192), true},
      {"immediates_count_nothing", branch_over("move.l #100000,d0", 6000), false},
      {"zero_displacement_counts_nothing", branch_over("move.l 0(a0),d0", 16383), false},
      {"lea_counts_its_word_only", branch_over("lea -4(a5),a0", 16383), false},
      {"jumps_count_nothing", branch_over("jsr _g", 12000), false},
      {"another_function_between", "    TEXT\n_f:\n    bne .bb1\n_g:\n" + regs, false},
      {"section_between", "    TEXT\n_f:\n    bne .bb1\n    DATA\n" + regs, false},
      {"label_twice", "    TEXT\n_f:\n.bb1:\n    bne .bb1\n" + regs, false},
      // 32766 and 32768 bytes between a branch and its target.
      {"forward_a_word_within", fwd + disps + lines_of(reg, 1) + target, false},
      {"forward_a_word_beyond", fwd + disps + lines_of(reg, 2) + target, true},
      {"backward_a_word_within", back + disps + lines_of(reg, 1) + "    bra .bb1\n    rts\n", false},
      {"backward_a_word_beyond", back + disps + lines_of(reg, 2) + "    bra .bb1\n    rts\n", true},
      {"one_word_instructions_beyond", branch_over("lea -4(a5),a0", 16384), true},
      {"upper_case_word_size", branch_over("move.l -4(a5),d0", 8192, false, "bne.W"), true},
      {"long_sized_is_not_a_candidate", branch_over("move.l -4(a5),d0", 8192, false, "bne.l"), false},
      {"target_with_an_offset", "    TEXT\n_f:\n    bne .bb1+2\n" + lines_of(disp, 8192) + target, false},
      {"upper_case_mnemonics_count_nothing", branch_over("MOVE.L -4(a5),d0", 8192), false},
      {"indented_comments_and_blanks_keep_the_scope",
       fwd + lines_of(disp, 4096) + "\n    ; between\n\n" + lines_of(disp, 4096) + target, true},
      {"target_in_the_next_scope", fwd + lines_of(disp, 8192) + "_g:\n" + target, false},
      {"target_nowhere", "    TEXT\n_f:\n    bne .bb2\n" + lines_of(disp, 8192) + target, false},
      {"alias_between", "    TEXT\n_f:\n    bne .bb1\n_g = _f\n" + lines_of(disp, 8192) + target, false},
      {"lower_case_section_between", "    TEXT\n_f:\n    bne .bb1\n    .data\n" + lines_of(disp, 8192) + target, false},
      {"sized_section_name_counts_nothing", branch_over("text.w -4(a5),d0", 8192), false},
      {"predecrement_counts_its_word_only", branch_over("move.l -(a0),d0", 16383), false},
      {"predecrements_beyond", branch_over("move.l -(a0),d0", 16384), true},
      {"indexed_displacement", branch_over("move.l 4(a0,d0.l),d1", 8192), true},
  };
}

TEST(BranchReach, SureOnlyWhereTheAssemblerRefuses) {
  for (const ReachCase& c : reach_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(branch_beyond_word_reach(c.text), c.beyond);
    // Unsure texts stop here, as the assembler may rightly accept or refuse them.
    if (!c.beyond) continue;
    for (std::uint8_t cpu : {0, 1}) {
      CompileOptions o;
      o.cpu = cpu;
      auto r = assemble_generated_text(c.text, "u.c", o);
      // Must come before the error list is read; the cast prints the processor as a number, since
      // a byte would be streamed as a character.
      ASSERT_FALSE(r.ok()) << "cpu " << int(cpu);
      // Failing is not enough: the errors must include a branch-range complaint, or the far-branch
      // retry would not be offered.
      EXPECT_TRUE(far_branch_retry_options(o, r.error()).has_value()) << "cpu " << int(cpu);
    }
  }
}

}  // namespace
}  // namespace cc_core::lib
