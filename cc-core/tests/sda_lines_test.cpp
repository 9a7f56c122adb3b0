// Inline-assembly line scans over a data table: each input line is one
// assembler line, its result the register mask, the label field, the
// transfer split and the branch tests; a block between "{" and "}" lines
// asks whether its lines name A6.
#include "backend/sda_globals/sda_globals.hpp"

#include <test_support/golden.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

#include "asm-core/diagnostic.hpp"
#include "asm-core/frontend.hpp"
#include "asm-core/statement.hpp"
#include "backend/sda_globals/fragment_parse.hpp"
#include "support/text_escapes.hpp"

namespace cc_core::sda_globals {
namespace {

std::string run_lines(const test_support::GoldenCase& c) {
  std::istringstream in(c.input);
  std::string line, out;
  std::vector<std::string> block;
  bool in_block = false;
  while (std::getline(in, line)) {
    if (line.starts_with("##")) continue;
    if (line == "{") {
      in_block = true;
      block.clear();
      continue;
    }
    if (line == "}") {
      std::vector<std::string_view> views(block.begin(), block.end());
      out += fmt::format("block of {} lines: a6 {}\n", block.size(), lines_mention_a6(views) ? "yes" : "no");
      in_block = false;
      continue;
    }
    if (in_block) {
      block.push_back(line);
      continue;
    }
    auto [label, stmt] = split_label_field(line);
    out += fmt::format("[{}] mask {:04x} label [{}] stmt [{}]", line, text_register_mask(stmt, {}), label, stmt);
    if (auto t = split_transfer_statement(line, {})) out += fmt::format(" transfer [{}]", t->operand);
    if (is_branch_or_jump(line)) out += " branch-or-jump";
    if (is_conditional_branch(stmt)) out += " conditional";
    out += "\n";
  }
  return out;
}

KZ_GOLDEN_SUITE(SdaLines, KZ_TEST_DATA_DIR "/sda_lines", ".lines", run_lines);

// One template line a case; the result shows the line after normalising,
// after the rewrite alone, and after normalising with far branches.
std::string run_normalize(const test_support::GoldenCase& c) {
  std::istringstream in(c.input);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.starts_with("##")) continue;
    std::string t = test_tables::unescape(line);
    out += "[" + test_tables::escape(normalize_template_line(t)) + "] [" +
           test_tables::escape(rewrite_branch_mnemonics(t)) + "] [" +
           test_tables::escape(normalize_template_line(t, true)) + "]\n";
  }
  return out;
}

KZ_GOLDEN_SUITE(TemplateLines, KZ_TEST_DATA_DIR "/sda_lines", ".normalize", run_normalize);

// One mnemonic word a case: whether it is an instruction with an allowed
// size suffix, and its mnemonic.
std::string run_mnemonic_fields(const test_support::GoldenCase& c) {
  std::istringstream in(c.input);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.starts_with("##")) continue;
    auto [ok, base] = split_mnemonic_field(line);
    out += fmt::format("[{}] {} [{}]\n", line, ok ? "instruction" : "rejected", base);
  }
  return out;
}

KZ_GOLDEN_SUITE(MnemonicFields, KZ_TEST_DATA_DIR "/sda_lines", ".mnemonics", run_mnemonic_fields);

// One line a case, escaped: the label field and the statement it splits
// into, labels written with and without a colon.
std::string run_label_fields(const test_support::GoldenCase& c) {
  std::istringstream in(c.input);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.starts_with("##")) continue;
    const std::string t = test_tables::unescape(line);
    auto [label, stmt] = split_label_field(t);
    out += "[" + test_tables::escape(t) + "] [" + std::string(label) + "] [" + std::string(stmt) + "]\n";
  }
  return out;
}

KZ_GOLDEN_SUITE(LabelFields, KZ_TEST_DATA_DIR "/sda_lines", ".fields", run_label_fields);

// Instruction, known and operandless words: suffixes, condition spellings,
// FPU words and directives with or without their dot.
TEST(SdaLines, MnemonicWordClasses) {
  const struct {
    const char* word;
    bool instruction, known, operandless;
  } cases[] = {
      {"move.l", true, true, false},    {"MOVE.Q", true, true, false},    {"move.z", false, false, false},
      {"move.l.w", false, false, false}, {".move", false, false, false},  {"dbra", true, true, false},
      {"bhis", true, true, false},      {"jbhi", true, true, false},      {"jra", true, true, false},
      {"fmove.x", true, true, false},   {"fsqrtx", true, true, false},    {"lpstop", true, true, false},
      {"line_a", true, true, false},    {"rts", true, true, true},        {"RTS", true, true, true},
      {"rts.w", true, true, false},     {"trapeq", true, true, true},     {"ftrapngle", true, true, true},
      {"fnop", true, true, true},       {"pflushan", true, true, true}, {"dc.l", false, true, false},
      {"dc.z", false, false, false},    {".dc.l", false, true, false},    {"even", false, true, false},
      {"cseg", false, true, false},     {"loop", false, false, false},    {"", false, false, false},
      {".68000", false, true, false},   {"equr", false, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_instruction_word(c.word), c.instruction) << c.word;
    EXPECT_EQ(is_known_word(c.word), c.known) << c.word;
    EXPECT_EQ(is_operandless_mnemonic(c.word), c.operandless) << c.word;
  }
}

// One text a case: its logical lines, each with the offset where it begins.
std::string run_logical_lines(const test_support::GoldenCase& c) {
  std::istringstream in(c.input);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.starts_with("##")) continue;
    const std::string t = test_tables::unescape(line);
    out += "[" + test_tables::escape(t) + "]";
    for (const LogicalLine& l : join_continued_lines(t)) out += fmt::format(" {}:[{}]", l.start, test_tables::escape(l.text));
    out += "\n";
  }
  return out;
}

KZ_GOLDEN_SUITE(LogicalLines, KZ_TEST_DATA_DIR "/sda_lines", ".joins", run_logical_lines);

// Carriage returns before line feeds are no part of a line's content, so a
// backslash before CR LF still continues the line.
TEST(LogicalLines, CarriageReturnsBeforeLineFeeds) {
  EXPECT_EQ(join_continued_lines("x \\\r\ny\r\nz"), (std::vector<LogicalLine>{{0, "x y"}, {8, "z"}}));
  EXPECT_EQ(join_continued_lines("x\r\ny"), (std::vector<LogicalLine>{{0, "x"}, {3, "y"}}));
  EXPECT_EQ(join_continued_lines("x\r"), (std::vector<LogicalLine>{{0, "x\r"}}));
}

// The body of the first block statement of each text, as the assembler
// parses it: from the line after its header to the end of its last body
// line, without the closing line and the empty lines before it.
TEST(LogicalLines, BlockBodySpans) {
  const struct {
    const char* text;
    const char* body;
  } cases[] = {
      {" rept 3\n nop\n endr\n", " nop\n"},
      {" rept 2\n nop\n moveq #1,d0\n\n ; last\n endr\n nop\n", " nop\n moveq #1,d0\n\n ; last\n"},
      {" rept 2\n nop\n\n\n endr\n", " nop\n\n\n"},
      {" rept 2\n nop\n endr ; done\n", " nop\n"},
      {"x: rept 2\n nop\n x: endr\n", " nop\n"},
      {" irp r,d0,d1\n clr.l \\r\n .endr\n", " clr.l \\r\n"},
      {" rept 2\n rept 3\n nop\n endr\n endr\n", " rept 3\n nop\n endr\n"},
      {"m macro\n moveq #\\1,d0\n endm\n", " moveq #\\1,d0\n"},
  };
  for (const auto& c : cases) {
    asm_core::AsmDiagnosticSink sink;
    sink.policy = asm_core::error::default_policy();
    const auto list = asm_core::frontend::lex_and_parse_into(fragment_profile(), c.text, "<test>", sink);
    ASSERT_FALSE(list.empty()) << c.text;
    const asm_core::AsmStatement& s = list.front();
    const auto [a, b] = statement_line_span(s.span_start, s.span_end, s.extra().body, std::nullopt, c.text);
    EXPECT_EQ(std::string_view(c.text).substr(a, b - a), c.body) << c.text;
  }
  EXPECT_EQ(statement_line_span(0, 5, {}, LineSpan{2, 3}, "abcdef"), (LineSpan{2, 3}));
  EXPECT_EQ(statement_line_span(4, 2, {}, std::nullopt, "abcdef"), (LineSpan{4, 4}));
  EXPECT_EQ(statement_line_span(0, 6, {}, std::nullopt, "abcdef"), (LineSpan{6, 6}));
}

}  // namespace
}  // namespace cc_core::sda_globals
