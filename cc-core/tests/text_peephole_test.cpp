// The assembly-text passes: short immediate forms and self-moves, trimming
// of callee-saved register saves, and the callee-save audit, each as text
// in, text out over tests/data/text_peephole; the line queries they share
// as tables.
#include <test_support/golden.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "backend/peephole/peephole.hpp"
#include "backend/peephole/text_regs.hpp"

namespace cc_core::peephole {
namespace {

std::string run_shorten(const test_support::GoldenCase& c) { return shorten_immediates(c.input); }
KZ_GOLDEN_SUITE(TextShorten, KZ_TEST_DATA_DIR "/text_peephole", ".shorten", run_shorten);

// Trimming runs on what shortening left, as the compile paths run them;
// the two passes over one cut of the text answer the same.
std::string run_trim(const test_support::GoldenCase& c) {
  std::string out = trim_register_saves(shorten_immediates(c.input));
  if (shorten_and_trim(c.input) != out) out += "the passes over one cut differ\n";
  return out;
}
KZ_GOLDEN_SUITE(TextTrimSaves, KZ_TEST_DATA_DIR "/text_peephole", ".trim", run_trim);

// Where the text is cut and joined again matters: the last line feed, lines
// of white space only, empty lines at the end, carriage returns, a last line
// that shortening drops or rewrites.
TEST(TextTrimSaves, OneCutAnswersAsTwo) {
  const char* texts[] = {
      "",
      "\n",
      "_f:\n    move.l #1,d0\n    rts",
      "_f:\n    move.l #1,d0\n    rts\n",
      "_f:\n    rts\n\n\n    move.l d0,d0",
      "_f:\n    rts\n   \n    move.l d0,d0",
      "_f:\r\n    move.l #1,d0  \r\n    rts\r\n",
      "_f:\n    movem.l d3,-(sp)\n    move.l #1,d3\n    movem.l (sp)+,d3\n    rts\n    move.l #2,d1",
      "_f:\n    movem.l d3,-(sp)\n\tadd.l #3,d3  \n    movem.l (sp)+,d3\n    rts\n\n",
      "_f:\n    cmpi.l #0,d2\n    lea 0(a0),a0\n    move.w d1,d1\n    beq .L1\n",
  };
  for (const char* t : texts)
    EXPECT_EQ(shorten_and_trim(t), trim_register_saves(shorten_immediates(t))) << fmt::format("{:?}", t);
}

std::string violation_lines(const std::vector<SaveViolation>& records) {
  std::string out;
  for (const SaveViolation& v : records) out += fmt::format("{}: {}\n", v.function, fmt::join(v.registers, ", "));
  return out;
}

// The records alone answer the same as the full audit.
std::string run_audit(const test_support::GoldenCase& c) {
  const TextAudit a = run_text_peephole(c.input);
  std::string out = violation_lines(a.violations);
  if (violation_lines(callee_save_violations(c.input)) != out) out += "the records alone differ\n";
  out += fmt::format("{} audited, {} violation(s)\n", a.functions_audited, a.violations.size());
  return out;
}
KZ_GOLDEN_SUITE(TextAudit, KZ_TEST_DATA_DIR "/text_peephole", ".audit", run_audit);

std::string run_filtered_audit(const test_support::GoldenCase& c) {
  return violation_lines(audit_callee_saves_filtered(c.input));
}
KZ_GOLDEN_SUITE(TextAuditFiltered, KZ_TEST_DATA_DIR "/text_peephole", ".filtered", run_filtered_audit);

TEST(TextRegs, WrittenDataRegister) {
  const struct {
    const char* line;
    int want;  // -1: none
  } cases[] = {
      {"move.l (a0)+,d3", 3}, {"cmp.l d0,d1", -1},     {"tst.w d2", -1},      {"btst #1,d0", -1},
      {"exg d0,d1", -1},      {"cmpi.l #0,d4", -1},    {"cmpa.l a0,a1", -1},  {"cmpm.b (a0)+,(a1)+", -1},
      {"swap d2", 2},         {"add.l d1,a2", -1},     {"clr.b d7", 7},       {"negx.w d1", 1},
      {"ext.l d0", 0},        {"neg.l (a0)", -1},      {"add.l d0, d5 ", 5},  {"move.l d0,d8", -1},
      {"rts", -1},            {"lsl.l #2,d6", 6},      {"tst.", -1},
  };
  for (const auto& c : cases) {
    const auto got = written_data_register(c.line);
    EXPECT_EQ(got ? int(*got) : -1, c.want) << c.line;
  }
}

TEST(TextRegs, MentionsAndReads) {
  const struct {
    const char* line;
    const char* reg;
    bool mentions;
    bool reads;
  } cases[] = {
      {"movem.l d2-d4/a2,-(sp)", "d3", true, true},
      {"movem.l d2-d4/a2,-(sp)", "a2", true, true},
      {"movem.l (sp)+,d2-d4", "d3", true, true},
      {"movem.l (sp)+,d2-d4", "d5", false, false},
      {"move.l (a0,d2.w),d0", "d2", true, true},
      {"move.l d20,d0", "d2", false, false},
      {"move.l ad2,d0", "d2", false, false},
      {"move.l d0,d3", "d3", true, false},
      {"move.l d3,d3", "d3", true, true},
      {"move.w (a3),d3", "d3", true, false},
      {"move.l (a3,d3.l),d3", "d3", true, true},
      {"add.l d0,d3", "d3", true, true},
      {"moveq #0,d3", "d3", true, false},
      {"clr.l d3", "d3", true, true},
      {"move.l d0,(a3)", "a3", true, true},
      {"jsr _f", "d0", false, true},
      {"jsr _f", "d2", false, true},
      {"jsr _f", "a1", false, true},
      {"jsr _f", "d3", false, false},
      {"jsr _f", "a2", false, false},
      {"jsr ___divdi3", "d3", false, true},
      {"bsr __cmpdf2", "d3", false, true},
      {"jsr (a2)", "a2", true, true},
      {"jsr (a2)", "a3", false, false},
      {"; regcall: d0, d4", "d4", true, true},
      {"; regcall: d0, d4", "d5", false, false},
  };
  for (const auto& c : cases) {
    const char32_t cls = static_cast<char32_t>(c.reg[0]);
    const auto n = static_cast<std::uint8_t>(c.reg[1] - '0');
    EXPECT_EQ(line_mentions_register(c.line, cls, n), c.mentions) << c.line << " " << c.reg;
    EXPECT_EQ(line_reads_register(c.line, cls, n), c.reads) << c.line << " " << c.reg;
  }
}

// The named-register bits of a line agree with the one-register question
// for all sixteen registers; on a line that is no movem, call or regcall
// comment, a register the bits leave out is neither mentioned nor read
// (what the save trimming's quick path relies on).
TEST(TextRegs, NamedRegisterBitsAgreeWithEachQuestion) {
  const char* lines[] = {
      "move.l (a0,d2.w),d0", "move.l d20,d0",        "move.l ad2,d0",     "add.l d0, d5 ",
      "lea 8(a5),a7",        "move.l d7,-(sp)",      "pea (a6)",          "d1",
      "a3,",                 "move.b _d3,d4",        "tst.l d0d1",        "move.l d0,d1 ; d2 too",
      "and.w #$a0,d6",       "move.l (a1)+,(a2)+",   "",                  "move.l 2(a4,a1.l),a0",
      "movem.l d2-d4/a2,-(sp)", "jsr _f",             "; regcall: d0, d4",  "jsr (a2)",
  };
  for (const char* line : lines) {
    const std::uint16_t named = mentioned_register_names(line);
    const std::string_view t = line;
    const bool plain = !t.starts_with("movem.") && !t.starts_with("; regcall:") && !is_call_line(t);
    for (const char32_t cls : {U'd', U'a'})
      for (std::uint8_t n = 0; n < 8; ++n) {
        const bool bit = (named & register_bit(cls, n)) != 0;
        EXPECT_EQ(bit, mentions_register_name(line, cls, n)) << line << " " << char(cls) << int(n);
        if (plain && !bit) {
          EXPECT_FALSE(line_mentions_register(line, cls, n)) << line << " " << char(cls) << int(n);
          EXPECT_FALSE(line_reads_register(line, cls, n)) << line << " " << char(cls) << int(n);
        }
      }
  }
}

TEST(TextRegs, AddressRegistersAndLibcalls) {
  EXPECT_EQ(parse_address_register(" a6 "), 6);
  EXPECT_EQ(parse_address_register("sp"), 7);
  EXPECT_EQ(parse_address_register("a7"), 7);
  EXPECT_EQ(parse_address_register("a8"), std::nullopt);
  EXPECT_EQ(parse_address_register("d0"), std::nullopt);
  EXPECT_TRUE(is_libcall_line("jsr ___udivmoddi4"));
  EXPECT_TRUE(is_libcall_line("bsr  __adddf3 "));
  EXPECT_FALSE(is_libcall_line("jsr ___udivmoddi4x"));
  EXPECT_FALSE(is_libcall_line("jmp ___divdi3"));
}

TEST(TextRegs, RegisterLists) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"d7/d2-d3/a5/a4", "d2-d3/d7/a4-a5"},
      {"d2/d3/d4/d7/a2/a5", "d2-d4/d7/a2/a5"},
      {"sp/fp0/d8/d5-d2/d2-a3", ""},
      {" d3 / /a6", "d3/a6"},
      {"a2-a4", "a2-a4"},
      {"d1-d1/d1", "d1"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(format_register_list(parse_register_list(c.in)), c.out) << c.in;
  EXPECT_EQ(parse_register_list("d4-d5/a0"),
            (std::vector<TextReg>{{U'd', 4}, {U'd', 5}, {U'a', 0}}));
}

}  // namespace
}  // namespace cc_core::peephole
