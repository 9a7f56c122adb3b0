// Dialect table, profiles and the options that select them.
#include "asm-core/dialect.hpp"
#include "asm-core/dialect_detect.hpp"

#include <gtest/gtest.h>

#include "asm-core/options.hpp"

namespace asm_core {
namespace {

// The cast is unchecked, so i must stay below kDialectCount, as the loops here keep it. They rely
// on the dialect values running from 0 without gaps.
Dialect all(std::size_t i) {
  return static_cast<Dialect>(i);
}

TEST(Dialect, NamesRoundTrip) {
  for (std::size_t i = 0; i < kDialectCount; ++i) {
    EXPECT_EQ(dialect::from_name(dialect::name(all(i))), all(i));
  }
  EXPECT_EQ(dialect::name(Dialect::Easyrider), "easyrider");
  // Names are matched in lower case, so an upper-case spelling finds no dialect.
  EXPECT_FALSE(dialect::from_name("VASM").has_value());
}

TEST(Dialect, InvariantsOverAllRows) {
  // These values hold for every dialect, so a new table row must keep them too. Star comments and
  // percent binary differ just for Gas, where "%" introduces registers.
  for (std::size_t i = 0; i < kDialectCount; ++i) {
    const SyntaxFlags f = dialect::syntax_flags_for(all(i));
    EXPECT_EQ(f.label_heuristics, 1);
    EXPECT_EQ(f.numeric_locals, 2);
    EXPECT_EQ(f.strict, 0);
    const TokenizerOptions o = dialect::tokenizer_options_for(all(i));
    const bool gas = all(i) == Dialect::Gas;
    EXPECT_EQ(o.star_comments, gas ? 0 : 1);
    EXPECT_EQ(o.percent_binary, gas ? 0 : 1);
    EXPECT_EQ(o.strict, 0);
  }
}

TEST(Dialect, SelectedRows) {
  const SyntaxFlags gas = dialect::syntax_flags_for(Dialect::Gas);
  EXPECT_EQ(gas.gas, 1);
  EXPECT_EQ(gas.gas_tokens, 1);
  EXPECT_EQ(gas.suffix_sizes, 1);
  EXPECT_EQ(gas.precedence, 2);
  EXPECT_EQ(dialect::tokenizer_options_for(Dialect::Gas).octal_syntax, 2);
  EXPECT_EQ(dialect::syntax_flags_for(Dialect::Metacomco).precedence, 1);
  EXPECT_EQ(dialect::syntax_flags_for(Dialect::Mri).precedence, 3);
  EXPECT_EQ(dialect::syntax_flags_for(Dialect::Brainstorm).genst_level, 2);
  const SyntaxFlags josy = dialect::syntax_flags_for(Dialect::Josy);
  // Adding the four flags checks them in one go: the sum is 4 when each of them is 1.
  EXPECT_EQ(josy.josy + josy.sozobon_family + josy.no_macros + josy.column1_labels, 4);
  // Byte index 6 is the switch set in every dialect.
  EXPECT_EQ(dialect::syntax_flags_for(Dialect::Vasm).byte(6), 1);
  // byte(n) reads a flag by its position, so these checks also pin the order of the fields in
  // SyntaxFlags; moving a field breaks them.
  EXPECT_EQ(dialect::syntax_flags_for(Dialect::Genpc).byte(24), 1);
  EXPECT_EQ(dialect::syntax_flags_for(Dialect::Devpac2).byte(26), 1);
}

TEST(Dialect, DevpacVersionsDifferOnlyInLevelAndBarComments) {
  SyntaxFlags d1 = dialect::syntax_flags_for(Dialect::Devpac1);
  SyntaxFlags d3 = dialect::syntax_flags_for(Dialect::Devpac3);
  EXPECT_EQ(d1.genst_level, 0);
  EXPECT_EQ(d3.genst_level, 2);
  // Once the known difference is levelled out, comparing the whole structures catches a difference
  // in any other field. The tokenizer options below are treated the same way with bar_comments.
  d1.genst_level = d3.genst_level;
  EXPECT_EQ(d1, d3);
  TokenizerOptions o1 = dialect::tokenizer_options_for(Dialect::Devpac1);
  const TokenizerOptions o2 = dialect::tokenizer_options_for(Dialect::Devpac2);
  EXPECT_EQ(o1.bar_comments, 1);
  o1.bar_comments = 0;
  EXPECT_EQ(o1, o2);
}

TEST(Dialect, ProfileWithSyntaxFollowsTheFlags) {
  SyntaxFlags f = dialect::syntax_flags_for(Dialect::Gas);
  f.numeric_locals = 0;
  EXPECT_EQ(dialect::profile_with_syntax(Dialect::Gas, f).options.numeric_locals, 0);
  f = dialect::syntax_flags_for(Dialect::Vasm);
  f.numeric_locals = 1;
  f.strict = 1;
  f.gas_tokens = 1;
  // The profile starts from the dialect's row and then follows the flags passed in. For Vasm,
  // gas_tokens also turns on percent_registers and sets hex_0x to 2, while numeric_locals and
  // strict are carried over.
  const DialectProfile p = dialect::profile_with_syntax(Dialect::Vasm, f);
  EXPECT_EQ(p.options.numeric_locals, 1);
  EXPECT_EQ(p.options.strict, 1);
  EXPECT_EQ(p.options.percent_registers, 1);
  EXPECT_EQ(p.options.hex_0x, 2);
  EXPECT_EQ(dialect::profile_for(Dialect::Gas).options.hex_0x, 1);
  // The lambda builds options with nothing but the dialect set, so this takes the path from
  // options to profile rather than the table lookup above.
  EXPECT_EQ(dialect::profile_from_options([] {
              AsmOptions o;
              o.dialect = Dialect::Gas;
              return o;
            }())
                .options.binary_0b,
            2);
}

TEST(Dialect, CanonicalArguments) {
  EXPECT_EQ(dialect::canonical_arguments(Dialect::Assempro),
            std::vector<std::string>{"--dialect=assempro"});
  // The order of the arguments is part of the result, as whole vectors are compared: the dialect
  // comes first, then the settings that go with it.
  EXPECT_EQ(dialect::canonical_arguments(Dialect::Rmac),
            (std::vector<std::string>{"--dialect=rmac", "--obj=elf", "--sym-order=discovery"}));
  EXPECT_EQ(dialect::canonical_arguments(Dialect::Vasm),
            (std::vector<std::string>{"--dialect=vasm", "--raw", "--no-opt-size"}));
  EXPECT_EQ(dialect::canonical_arguments(Dialect::Alcyon),
            (std::vector<std::string>{"--dialect=alcyon", "--obj=dri", "--long-addresses"}));
}

TEST(Options, Defaults) {
  const AsmOptions o = lib::default_options();
  EXPECT_EQ(o.switch_mask, 0x73FEFu);
  EXPECT_EQ(o.output, OutputKind::Elf);
  EXPECT_EQ(o.dialect, Dialect::Vasm);
  EXPECT_EQ(o.cpu, 0);
  EXPECT_EQ(o.fpu, 0);
  EXPECT_EQ(o.policy, error::default_policy());
  // Options that set nothing but the dialect must give exactly its table row; an adjustment that
  // leaks into the defaults fails here.
  for (std::size_t i = 0; i < kDialectCount; ++i) {
    AsmOptions d;
    d.dialect = all(i);
    EXPECT_EQ(lib::dialect_syntax_defaults(d), dialect::syntax_flags_for(all(i)));
  }
}

TEST(Options, DosStamps) {
  // A DOS date packs (year - 1980) << 9 | month << 5 | day: 46, 7 and 8 give 0x5CE8. A DOS time
  // packs hours << 11 | minutes << 5 | seconds / 2, so 59 seconds are stored as 29.
  EXPECT_EQ(lib::dos_date_of({2026, 7, 8, 0, 0, 0}), 0x5CE8);
  EXPECT_EQ(lib::dos_time_of({2026, 7, 8, 13, 45, 59}), 0x6DBD);
  // The year has seven bits, counted from 1980. Years outside are held at the ends, 0 and 127,
  // rather than wrapping.
  EXPECT_EQ(lib::dos_date_of({1975, 1, 1, 0, 0, 0}) >> 9, 0);
  EXPECT_EQ(lib::dos_date_of({2150, 1, 1, 0, 0, 0}) >> 9, 127);
  AsmOptions o;
  o.fixed_date = 0x1234;
  o.fixed_time = 0x4321;
  // Stamps set in the options reach the pass settings unchanged; fill_dos_timestamp below supplies
  // both when neither is set.
  const PassSettings s = lib::pass_settings(o);
  EXPECT_EQ(s.dos_date, 0x1234);
  EXPECT_EQ(s.dos_time, 0x4321);
  AsmOptions f;
  lib::fill_dos_timestamp(f);
  EXPECT_TRUE(f.fixed_date && f.fixed_time);
}

TEST(Options, PassSettings) {
  struct Case {
    Dialect d;
    std::uint8_t auto_even, expect;
  };
  // auto_even 2 leaves the choice to the dialect: off for Lattice and Gas, on for Devpac3. An
  // explicit 1 wins over the dialect, as the last Gas case shows.
  for (const Case c : {Case{Dialect::Lattice, 2, 0}, Case{Dialect::Gas, 2, 0},
                       Case{Dialect::Devpac3, 2, 1}, Case{Dialect::Gas, 1, 1}}) {
    AsmOptions o;
    o.dialect = c.d;
    o.auto_even = c.auto_even;
    EXPECT_EQ(lib::pass_settings(o).auto_even, c.expect);
  }
  AsmOptions cf;
  cf.cpu = 6;
  // The core byte yields fpu 5 with cpu 6. With cpu 5 the same byte has no effect and fpu stays 0.
  cf.coldfire_core[4] = 1;
  EXPECT_EQ(lib::pass_settings(cf).fpu, 5);
  cf.cpu = 5;
  EXPECT_EQ(lib::pass_settings(cf).fpu, 0);
  AsmOptions prg;
  prg.output = OutputKind::Program;
  // elf_output[0] is true for Program output too, so it must not be read as meaning the Elf kind
  // alone.
  EXPECT_TRUE(lib::pass_settings(prg).elf_output[0]);
  AsmOptions gst;
  gst.dialect = Dialect::Gstasm;
  gst.output = OutputKind::Gst;
  EXPECT_TRUE(lib::pass_settings(gst).gst_historical);
  EXPECT_TRUE(lib::pass_settings(gst).classic_dialect);
  AsmOptions dp;
  dp.dialect = Dialect::Devpac1;
  EXPECT_TRUE(lib::pass_settings(dp).devpac_compat);
}

TEST(Options, SyntaxAdjustments) {
  AsmOptions o;
  o.dialect = Dialect::Rmac;
  o.strict_dialect = true;
  o.rmac_plain_precedence = true;
  // The options are laid over the dialect's row: strict_dialect sets strict and
  // rmac_plain_precedence brings precedence to 0, while column1_labels stays on.
  const SyntaxFlags f = lib::dialect_syntax_defaults(o);
  EXPECT_EQ(f.column1_labels, 1);
  EXPECT_EQ(f.strict, 1);
  EXPECT_EQ(f.precedence, 0);
  AsmOptions g;
  g.dialect = Dialect::Gas;
  // 0 switches the Gas tokens off although the dialect has them on; 2 leaves the dialect's own
  // value, 1 for Gas.
  g.gas_tokens = 0;
  EXPECT_EQ(lib::dialect_syntax_defaults(g).gas_tokens, 0);
  g.gas_tokens = 2;
  EXPECT_EQ(lib::dialect_syntax_defaults(g).gas_tokens, 1);
}


// Each source and the dialect its cues give; the first matching test in
// the fixed order decides.
TEST(DetectDialect, Table) {
  struct Case {
    std::string_view text;
    Dialect expected;
  };
  // Some cues depend on context. After "end" a 0x number no longer counts, but %d0 does, and
  // "endm" is not "end". "$0b1" is read as a hexadecimal number, so it gives no binary cue. A star
  // comment ahead of a C comment cancels that cue.
  const Case cases[] = {
      {"", Dialect::Vasm},
      {" move.l d0,d1\n rts\n", Dialect::Vasm},
      {"\t.bssd\n move.l %d0,%d1\n", Dialect::Mwc},
      {" .shri;x\n", Dialect::Mwc},
      {" .prvix\n", Dialect::Vasm},
      {" move.l #0x10,d0\n", Dialect::Gas},
      {" move.l #abc0x10,d0\n", Dialect::Vasm},
      {" dc.b \"0x10\"\n", Dialect::Vasm},
      {" nop ; 0x10\n", Dialect::Vasm},
      {" end\n move.l #0x10,d0\n", Dialect::Vasm},
      {" end ; done\n move.l #0x10,d0\n", Dialect::Vasm},
      {" endm\n move.l #0x10,d0\n", Dialect::Gas},
      {" end\n move.l %d0,%d1\n", Dialect::Gas},
      {" moveq #0b1,d0\n", Dialect::Gas},
      {" moveq #$0b1,d0\n", Dialect::Vasm},
      {" moveq #0b2,d0\n", Dialect::Vasm},
      {" moveq #$0x1,d0\n", Dialect::Gas},
      {" moveq #$0b1,d0 ; 0x1\n", Dialect::Vasm},
      {" nop\n end\n moveq #0b1,d0\n", Dialect::Vasm},
      {"| comment\n nop\n", Dialect::Gas},
      {"|| not a comment\n nop\n", Dialect::Vasm},
      {" .text\n nop\n", Dialect::Gas},
      {" nop\n .text", Dialect::Vasm},
      {" .text\r\n nop\r\n", Dialect::Vasm},
      {"#NO_APP\n", Dialect::Gas},
      {"/* c comment */\n nop\n", Dialect::Gas},
      {"* star comment\n/* c comment */\n", Dialect::Vasm},
      {"*/ tail\n/* c comment */\n", Dialect::Gas},
      {" .68020\n .iif 1, nop\n", Dialect::Rmac},
      {" .opt \"+o\"\n", Dialect::Rmac},
      {" .opt +o1\n", Dialect::Rmac},
      {" .opt -o1\n", Dialect::Vasm},
      {" .iif 1, nop\n", Dialect::Madmac},
      {" dc.l ^^defined foo\n", Dialect::Madmac},
      {" cseg\n", Dialect::Aztec},
      {" dseg_x\n", Dialect::Aztec},
      {" cseg1\n", Dialect::Vasm},
      {"@@1: nop\n csect code\n", Dialect::Turboasm},
      {" csect code\n", Dialect::Lattice},
      {" csect_x\n", Dialect::Vasm},
      {"; ER68_ASS Quelltext\n", Dialect::Easyrider},
      {"; er68_ass only\n", Dialect::Vasm},
      {"er68_ass = 1\n", Dialect::Easyrider},
      {"er68_ass: set 2 ; comment\n", Dialect::Easyrider},
      {"er68_assx = 1\n", Dialect::Vasm},
      {"label: er68_ass\n", Dialect::Easyrider},
      {" mac_buffl $10\n", Dialect::Easyrider},
      {" mac_buffl x\n", Dialect::Vasm},
      {"buf: mac_buffl 10\n", Dialect::Easyrider},
      {"name setstr \"abc\"\n", Dialect::Easyrider},
      {"name setstr\n", Dialect::Vasm},
      // A later line's cue of an earlier-ranked dialect still decides.
      {" .68020\n move.l #0x10,d0\n", Dialect::Gas},
      {" move.l %d0,%d1\n .bssd\n", Dialect::Mwc},
      {" cseg\n .iif 1, nop\n", Dialect::Madmac},
      {" mac_buffl $10\n csect code\n", Dialect::Lattice},
      {" csect code\n dc.l ^^date\n", Dialect::Madmac},
      {" csect code\n@@1: nop\n", Dialect::Turboasm},
      {" cseg\n/* c comment */\n", Dialect::Gas},
      {" cseg\n* star comment\n/* c comment */\n", Dialect::Aztec},
      {"NAME SETSTR \"abc\"\n", Dialect::Easyrider},
      {" MAC_BUFFL $10\n", Dialect::Easyrider},
      {"\t.text\n .PRVD\n", Dialect::Mwc},
      {"\t.text\n .prvdx\n", Dialect::Gas},
  };
  for (const Case& c : cases) {
    // The text is printed with a failure because the cases have no names.
    EXPECT_EQ(dialect::detect_dialect(c.text), c.expected) << '"' << c.text << '"';
  }
}

// The text-wide searches read the text eight bytes at a time: a cue is
// seen wherever it falls, at every offset from the start and across the
// end of a block, and a near miss is still no cue.
TEST(DetectDialect, CuesAtEveryOffset) {
  struct Case {
    std::string_view line;
    Dialect expected;
  };
  // Each near miss differs from a real cue in a small way: one letter, one extra letter, or a
  // comment sign ahead of it. The cues themselves are also tried in mixed case.
  const Case cases[] = {
      {"er68_ass = 1\n", Dialect::Easyrider},   {"x: MAC_BUFFL 10\n", Dialect::Easyrider},
      {"NAME SetStr \"abc\"\n", Dialect::Easyrider}, {"er68_asx = 1\n", Dialect::Vasm},
      {"moveq #0x1,d0\n", Dialect::Gas},         {"moveq #0B1,d0\n", Dialect::Gas},
      {"moveq #0c1,d0\n", Dialect::Vasm},        {"moveq #1,d0 ;0x1\n", Dialect::Vasm},
      {".bssd\n", Dialect::Mwc},                 {".prvi x\n", Dialect::Mwc},
      {".text\n", Dialect::Gas},                 {".DATA\n", Dialect::Gas},
      {".macro m\n", Dialect::Gas},              {".textx\n", Dialect::Vasm},
  };
  for (const Case& c : cases) {
    // Pads 0 to 17 move the cue through two whole eight-byte blocks and beyond, so it starts at
    // each position in a block and straddles each boundary.
    for (std::size_t pad = 0; pad <= 17; ++pad) {
      // The fillers are 0, 5 and 14 bytes long. They put the cue on the first or on a later line,
      // and shift it against the blocks once more.
      for (const std::string_view filler : {"", " nop\n", " move.l d0,d1\n"}) {
        const std::string text = std::string(filler) + std::string(pad, ' ') + std::string(c.line);
        EXPECT_EQ(dialect::detect_dialect(text), c.expected) << '"' << text << '"';
      }
    }
  }
}

}  // namespace
}  // namespace asm_core
