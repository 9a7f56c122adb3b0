// Register and label scans of inline-assembly text and the control flow
// inside one block, over data tables: a ".scans" case is one line a
// statement, asked against the labels {loop, tab, 1}; a ".flow" case is
// blocks of lines separated by "---", each line shown with the address
// registers known to hold block labels on entry and whether it leaves the
// block; a ".labels" case is one block and the labels it defines.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <test_support/golden.hpp>

#include <sstream>

#include "backend/machine/mi_parse.hpp"
#include "backend/sda_globals/sda_globals.hpp"

namespace cc_core::sda_globals {
namespace {

// Turns inline-assembly text into printed reports that are compared with golden files, then pins
// single scans with direct expectations. The three runners take their lines from case_lines, which
// drops lines starting with "##", and print what the scans answer for each line or block. Flow and
// label cases work on string views into a vector of strings, so that vector has to outlive the
// views and the results drawn from them. In the direct tests, register state is a bit mask carried
// from one statement to the next, and an alias table can change what a name means.
std::vector<std::string> case_lines(const std::string& input) {
  std::istringstream in(input);
  std::vector<std::string> out;
  // Empty lines are kept, since they count towards the line numbers that the label report prints.
  for (std::string line; std::getline(in, line);)
    if (!line.starts_with("##")) out.push_back(line);
  return out;
}

std::string run_scans(const test_support::GoldenCase& c) {
  const LabelSet labels{"loop", "tab", "1"};
  std::string out;
  for (const std::string& line : case_lines(c.input)) {
    const auto [label, statement] = split_label_field(line);
    // The first blank ends the mnemonic, so the balance counts label references in the operands
    // alone. A statement without a blank gets an empty view, because substr at npos would throw.
    const std::size_t blank = statement.find_first_of(" \t");
    const LabelBalance b =
        label_reference_balance(blank == std::string_view::npos ? std::string_view{} : statement.substr(blank), labels);
    out += fmt::format("[{}] autoinc {:02x} pc {} balance {}{} keyword {} writes-a6 {} byte-offset {} labels [{}]\n",
                       line, autoincrement_registers(statement), mentions_location_counter(statement) ? 1 : 0,
                       b.count, b.other_symbols ? "+other" : "", block_keyword_class(statement),
                       statement_writes_a6(line) ? 1 : 0, has_byte_offset_pc_target(line) ? 1 : 0,
                       canonical_label_list(label));
  }
  return out;
}
KZ_GOLDEN_SUITE(SdaScans, KZ_TEST_DATA_DIR "/sda_flow", ".scans", run_scans);

std::string show_block(const std::vector<std::string>& block) {
  const std::vector<std::string_view> lines(block.begin(), block.end());
  // The labels have to be collected over the whole block first: a line may refer to a label
  // defined further down.
  const LabelSet known = top_level_labels(lines);
  const BlockStates states = block_line_states(lines, known);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Each line is judged with the state on entry to it, before its own effect on the address
    // registers.
    const auto x = external_transfer(lines[i], known, states.entry[i], {});
    out += fmt::format("{:02x} {} {}\n", states.entry[i], x ? "leaves" : "-     ", lines[i]);
  }
  out += fmt::format("exit {:02x}\n", states.exit);
  return out;
}

std::string run_flow(const test_support::GoldenCase& c) {
  std::string out;
  std::vector<std::string> block;
  for (const std::string& line : case_lines(c.input)) {
    if (line == "---") {
      // A separator prints the block before it even when that block is empty; text after the last
      // separator is printed only if it has lines.
      out += show_block(block) + "---\n";
      block.clear();
    } else {
      block.push_back(line);
    }
  }
  if (!block.empty()) out += show_block(block);
  return out;
}
KZ_GOLDEN_SUITE(SdaBlockFlow, KZ_TEST_DATA_DIR "/sda_flow", ".flow", run_flow);

std::string run_labels(const test_support::GoldenCase& c) {
  const std::vector<std::string> block = case_lines(c.input);
  const std::vector<std::string_view> lines(block.begin(), block.end());
  const LabelSets sets = defined_label_sets(lines);
  std::string out = "top level:";
  for (const std::string& l : sets.top_level) out += " " + l;
  out += "\nnested:";
  for (const std::string& l : sets.nested) out += " " + l;
  out += "\nnumeric:";
  for (const auto& [line, number] : sets.numeric) out += fmt::format(" {}@{}", number, line);
  out += fmt::format("\nblock keyword: {}\n", sets.saw_block_keyword ? "yes" : "no");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Lines that do not split as a transfer get no report, but i still counts them, so the printed
    // numbers are positions in the block.
    const auto t = split_transfer_statement(lines[i], {});
    if (!t) continue;
    std::string_view mnemonic = t->statement.substr(0, t->statement.find_first_of(" \t"));
    // The line index goes along because a numeric reference such as 1b depends on where it stands.
    out += fmt::format("line {} [{}] own label {}\n", i, t->operand,
                       branch_targets_own_label(mnemonic, t->operand, i, sets, {}) ? "yes" : "no");
  }
  return out;
}
KZ_GOLDEN_SUITE(SdaLabelSets, KZ_TEST_DATA_DIR "/sda_flow", ".labels", run_labels);

TEST(SdaScans, CommentCutting) {
  // A star is the hard case: after a complete operand and a blank it starts a comment, so "dc.l 4
  // * 2" keeps just the 4, while in "dc.l *+4" and "bra *" it is the operand itself. A semicolon
  // inside quotes is data, and a trailing word without a comment mark stays.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"move.l d0,d1 ; copy", "move.l d0,d1"},
      {"dc.b ';',0", "dc.b ';',0"},
      {"move.l d0,d1  * copy", "move.l d0,d1"},
      {"dc.l 4 * 2", "dc.l 4"},
      {"dc.l 4+ 2", "dc.l 4+ 2"},
      {"rts * return", "rts"},
      {"dc.l *+4", "dc.l *+4"},
      {"bra * ", "bra *"},
      {"move.l d0,d1 / copy", "move.l d0,d1"},
      {"move.l d0,d1 copy", "move.l d0,d1 copy"},
      {"nop /", "nop"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_asm_comment_plain(c.in), c.out) << c.in;
  EXPECT_TRUE(star_continues_operand("dc.l", "*+4"));
  EXPECT_FALSE(star_continues_operand("rts", "* x"));
  EXPECT_FALSE(star_continues_operand("dc.l", "* two"));
  EXPECT_FALSE(star_continues_operand("loop", "*+4"));
}

TEST(SdaScans, WordClasses) {
  // The lookup wants upper case and matches whole words: "dc" fails, and so do the prefix "AB" and
  // the longer "XREFS". A suffix counts too, as EVEN.W is found and EVEN.X is not.
  for (const char* w : {"DC", "EQU", "XREF", "ABS", "EVEN.W", "MAC_BUFFL", "P2ALIGN"})
    EXPECT_TRUE(directive_lexicon_lookup(w)) << w;
  for (const char* w : {"dc", "EVEN.X", "MOVE", "", "XREFS", "AB"}) EXPECT_FALSE(directive_lexicon_lookup(w)) << w;
  EXPECT_TRUE(is_dot_directive(".dc.l"));
  EXPECT_TRUE(is_dot_directive(".68020"));
  EXPECT_TRUE(is_dot_directive(".cseg"));
  EXPECT_FALSE(is_dot_directive("dc.l"));
  EXPECT_FALSE(is_dot_directive(".loop"));
  EXPECT_TRUE(is_cpu_directive_name("56001"));
  EXPECT_FALSE(is_cpu_directive_name("68000x"));
  EXPECT_TRUE(is_structure_directive("IFMACROND"));
  EXPECT_TRUE(is_structure_directive("SECTION"));
  EXPECT_FALSE(is_structure_directive("LS"));
  EXPECT_FALSE(is_structure_directive("if"));
  // The classes are 0 for an opening keyword, 1 for else, 2 for elseif, 3 for a closing one and
  // 255 for no block keyword. Case, leading blanks and a leading dot do not matter, and a star
  // ends the word.
  EXPECT_EQ(block_keyword_class(".IFNE FOO"), 0);
  EXPECT_EQ(block_keyword_class("  endm"), 3);
  EXPECT_EQ(block_keyword_class("elseif x"), 2);
  EXPECT_EQ(block_keyword_class("else*comment"), 1);
  EXPECT_EQ(block_keyword_class("endrx"), 255);
  EXPECT_EQ(block_keyword_class(""), 255);
  for (const char* w : {"a7.w", "fp", "r3", "r10", "SR", "ccr", "zpc", "fp7", "za3", "D0.L", "usp", "vbr"})
    EXPECT_TRUE(is_register_word(w)) << w;
  for (const char* w : {"a8", "fp8", "loop", "r16", "pcx"}) EXPECT_FALSE(is_register_word(w)) << w;
  // Each label gets a colon unless it already has one; a double colon is kept.
  EXPECT_EQ(canonical_label_list("a b: c::"), "a: b: c::");
  EXPECT_EQ(canonical_label_list(""), "");
}

TEST(SdaScans, TrackLineState) {
  const LabelSet known{"tab", "loop", "1"};
  // Bit n says that An holds the address of a block label. "move.l a0,a3" with 0x01 copies that
  // knowledge to A3 and gives 0x09, while "exg a0,a1" moves it and gives 0x02. Changing the
  // register or loading a label plus an offset loses the bit. A call to an outside name clears A0
  // and A1, so 0x07 becomes 0x04, but a jsr through a register known to hold a block label keeps
  // all three.
  const struct {
    const char* statement;
    std::uint8_t in, out;
  } cases[] = {
      {"lea tab(pc),a0", 0x00, 0x01},     {"lea tab,a1", 0x00, 0x02},       {"lea tab+2(pc),a0", 0x00, 0x00},
      {"lea _far,a0", 0x01, 0x00},        {"move.l #tab,a2", 0x00, 0x04},   {"move.w #tab,a2", 0x00, 0x00},
      {"move.l a0,a3", 0x01, 0x09},       {"movea.l a1,a3", 0x01, 0x01},    {"move.l (a0)+,d0", 0x01, 0x00},
      {"move.l d0,-(a1)", 0x03, 0x01},    {"move.l a0,(a1)", 0x03, 0x03},   {"exg a0,a1", 0x01, 0x02},
      {"exg a0,d0", 0x03, 0x02},          {"cmpa.l a0,a1", 0x03, 0x03},     {"addq.l #2,a0", 0x01, 0x00},
      {"link a1,#-4", 0x03, 0x01},        {"jsr _memcpy", 0x07, 0x04},      {"jsr (a0)", 0x07, 0x07},
      {"bra loop", 0x05, 0x05},           {"lea 1b,a0", 0x00, 0x01},        {"move.l d0,a0 ; a0", 0x01, 0x00},
  };
  for (const auto& c : cases)
    EXPECT_EQ(track_line_state(c.statement, known, c.in), c.out) << c.statement;
  // A label clears the state, since control may arrive there from elsewhere: without it the move
  // would give 0x03. A line holding just a comment changes nothing.
  EXPECT_EQ(track_whole_line_state("here: move.l a0,a1", known, 0x01), 0x00);
  EXPECT_EQ(track_whole_line_state("  ; lea tab,a0", known, 0x04), 0x04);
}

TEST(SdaScans, TargetsAndReferences) {
  // The index is the line number, and each entry lists the labels defined on that line.
  const LineLabels labels{{"1"}, {}, {"loop", "1"}, {}, {"1"}, {"tab"}, {"tab"}};
  EXPECT_EQ(line_target_lines(labels, 3, "1b"), (std::vector<std::size_t>{2}));
  EXPECT_EQ(line_target_lines(labels, 2, "1b"), (std::vector<std::size_t>{2}));
  EXPECT_EQ(line_target_lines(labels, 2, "1f"), (std::vector<std::size_t>{4}));
  EXPECT_EQ(line_target_lines(labels, 4, "1f"), (std::vector<std::size_t>{}));
  EXPECT_EQ(line_target_lines(labels, 0, "tab"), (std::vector<std::size_t>{5, 6}));
  EXPECT_EQ(line_target_lines(labels, 0, "loop.s"), (std::vector<std::size_t>{2}));
  const LabelSet known{"loop", "tab", "1"};
  EXPECT_EQ(operand_target_lines(labels, known, 7, 3, "tab-loop,1b"), (std::vector<std::size_t>{5, 6, 2}));

  const auto ref = transfer_target_reference("bra.s loop", true, {});
  EXPECT_EQ(ref.kind, TargetReference::Kind::Name);
  EXPECT_EQ(ref.name, "loop");
  EXPECT_EQ(transfer_target_reference("jmp (a0)", true, {}).kind, TargetReference::Kind::None);
  EXPECT_EQ(transfer_target_reference("lea tab(pc),a0", false, {}).name, "tab");
  EXPECT_EQ(transfer_target_reference("move.l #tab,a0", false, {}).name, "tab");
  // Loading a label's address with lea or move.l yields a reference to it; adding that address to
  // a register does not.
  EXPECT_EQ(transfer_target_reference("add.l #tab,a0", false, {}).kind, TargetReference::Kind::None);
  EXPECT_EQ(transfer_target_reference("bra tab+", true, {}).kind, TargetReference::Kind::None);

  EXPECT_TRUE(is_register_indirect_call("jmp (a0)", "(a0)"));
  EXPECT_TRUE(is_register_indirect_call("jsr 4(a1)", "4(a1)"));
  EXPECT_FALSE(is_register_indirect_call("jsr _f", "_f"));
  EXPECT_FALSE(is_register_indirect_call("bra (a0)", "(a0)"));

  const LabelSet own{"done"};
  EXPECT_FALSE(call_or_external_transfer("bra done", own, 0).has_value());
  // A bsr is reported even when its target is the block's own label, unlike a bra to the same
  // place.
  EXPECT_TRUE(call_or_external_transfer("bsr done", own, 0).has_value());
  EXPECT_TRUE(call_or_external_transfer("jsr _f", own, 0).has_value());
  EXPECT_FALSE(call_or_external_transfer("move.l d0,d1", own, 0).has_value());
  EXPECT_TRUE(external_transfer("jmp (a0)").has_value());
  EXPECT_FALSE(external_transfer("jsr $fc0030").has_value());
  EXPECT_TRUE(external_transfer("rts").has_value());
}

// The parses behind the scans know the EQUR aliases of the text: an
// alias of an address register reads as that register, not as a symbol.
TEST(SdaScans, AliasesInParsedQueries) {
  // Numbers from 8 up stand for address registers, so 14 is A6. The name ptr is entered twice, as
  // A0 and as A1, and both entries have to be taken into account.
  const AliasTable base{{"base", 14}};
  const AliasTable two{{"ptr", 8}, {"ptr", 9}};
  EXPECT_EQ(transfer_target_reference("jmp (base)", true, base).kind, TargetReference::Kind::None);
  EXPECT_EQ(transfer_target_reference("jmp (ptr)", true, two).kind, TargetReference::Kind::None);
  EXPECT_EQ(transfer_target_reference("lea tab(pc),base", false, base).name, "tab");
  EXPECT_EQ(transfer_target_reference("move.l #tab,ptr", false, two).name, "tab");
  // Without an alias table the same word is an ordinary symbol.
  EXPECT_EQ(transfer_target_reference("bra.s base", true, {}).name, "base");
  LabelSets sets;
  // The label and the alias share the name base; inside the parentheses the alias wins, so the
  // jump does not target the label.
  sets.top_level = {"base", "out"};
  EXPECT_TRUE(branch_targets_own_label("bra", "out", 0, sets, base));
  EXPECT_FALSE(branch_targets_own_label("jmp", "(base)", 0, sets, base));
  // An alias that hides the jump's register: the transfer leaves.
  EXPECT_TRUE(external_transfer("jmp (base)", {"tab"}, 0x40, base).has_value());
  // Bit 1 marks A1 as holding a block label, yet the jump is still reported as leaving, because
  // the register is written as an alias.
  EXPECT_TRUE(external_transfer("jsr 4(ptr)", {"tab"}, 0x02, two).has_value());
  EXPECT_FALSE(external_transfer("bra tab", {"tab"}, 0, base).has_value());
  EXPECT_EQ(strip_asm_comment("jmp *(pc,base.l) comment", base), "jmp *");
  EXPECT_EQ(strip_asm_comment("move.l base,d0 * copy", base), "move.l base,d0");
}

TEST(SdaScans, OperandMasksAndFirstWriter) {
  namespace ea = m680x0::ea;
  // Data registers take bits 0 to 7, address registers 8 to 15 and FPU registers follow from 16,
  // so A6 is 1 << 14 = 0x4000 and FP2 is 1 << 18 = 0x40000. Postincrement and predecrement count
  // their register, plain indirection does not.
  EXPECT_EQ(operand_reg_mask(ea::DataReg{3}), 0x8u);
  EXPECT_EQ(operand_reg_mask(ea::AddrReg{6}), 0x4000u);
  EXPECT_EQ(operand_reg_mask(ea::AddrPostInc{6}), 0x4000u);
  EXPECT_EQ(operand_reg_mask(ea::AddrPreDec{7}), 0x8000u);
  EXPECT_EQ(operand_reg_mask(ea::AddrInd{6}), 0u);
  EXPECT_EQ(operand_reg_mask(ea::RegList{0x4004}), 0x4004u);
  EXPECT_EQ(operand_reg_mask(ea::FpReg{2}), 0x40000u);
  EXPECT_EQ(operand_reg_mask(ea::RegPair{1, 2}), 0x6u);
  std::vector<machine::MiInstr> list;
  for (const char* l : {"move.l d0,(a6)", "move.l (a6)+,d0", "lea 4(a0),a6", "move.l d0,a6"})
    list.push_back(*machine::parse_instruction(l));
  // Index 0 just stores through A6, and the postincrement at index 1 is not counted as a writer
  // here, so the lea at index 2 is the answer.
  EXPECT_EQ(first_writer_of_address_register(list, 6), std::optional<std::size_t>(2));
  EXPECT_EQ(first_writer_of_address_register(list, 5), std::nullopt);
}

}  // namespace
}  // namespace cc_core::sda_globals
