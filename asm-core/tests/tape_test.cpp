// The layout tape: section keys, what the recording makes of a statement,
// the probe-pass consistency check, the layout queries, target resolution
// and the definition records.
#include "asm-core/tape.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "tape_builder.hpp"

namespace asm_core {
namespace {

using testing::TapeBuilder;

// A byte key is 0, 1 or 2 for text, data and bss, and 3 plus the index for an extra section. Index
// 251 gives 254, the largest allowed; 252 would give 255 and throws. dense_index has no such
// limit.
TEST(SectionKeys, ByteKeysAndEquality) {
  EXPECT_EQ(dest_key(SectionKey::text()), 0);
  EXPECT_EQ(dest_key(SectionKey::data()), 1);
  EXPECT_EQ(dest_key(SectionKey::bss()), 2);
  EXPECT_EQ(dest_key(SectionKey::extra(0)), 3);
  EXPECT_EQ(dest_key(SectionKey::extra(251)), 254);
  EXPECT_THROW(dest_key(SectionKey::extra(252)), std::logic_error);
  EXPECT_EQ(dense_index(SectionKey::extra(300)), 303u);
  // For a standard section the second field plays no part in equality; for extra sections it is
  // what tells them apart.
  EXPECT_EQ((SectionKey{0, 5}), (SectionKey{0, 9}));
  EXPECT_NE(SectionKey::extra(1), SectionKey::extra(2));
}

TEST(TapeRecording, ItemsPerStatement) {
  TapeBuilder b;
  b.begin();
  b.end();
  EXPECT_TRUE(b.tape.items.empty());  // nothing emitted, nothing recorded
  b.begin();
  b.end(tape_item_kind::kData, true);
  ASSERT_EQ(b.tape.items.size(), 1u);  // the marker
  EXPECT_EQ(b.tape.items[0].recorded_size, 0u);
  ASSERT_EQ(b.tape.runs.size(), 1u);
  EXPECT_TRUE(b.tape.runs[0].fixed_origin);  // first content of the section

  // One statement writing into text and bss: one item each, text first.
  b.bytes(4);
  b.begin();
  // bss is written before text here, so the item order checked below cannot come from the order of
  // writing.
  b.sections.current_standard = 2;
  section::reserve_bytes(b.sections, 8);
  b.sections.current_standard = 0;
  section::emit_word(b.sections, 0);
  b.end();
  ASSERT_EQ(b.tape.items.size(), 4u);
  EXPECT_EQ(b.tape.items[2].key, SectionKey::text());
  EXPECT_EQ(b.tape.items[2].start, 4u);
  EXPECT_EQ(b.tape.items[3].key, SectionKey::bss());
  EXPECT_EQ(b.tape.items[3].recorded_size, 8u);

  // A section switch opens a floating run even when the section has one.
  b.switch_to(0);
  const std::size_t i = b.bytes(2);
  EXPECT_EQ(b.tape.items[i].run, b.tape.runs.size() - 1);
  EXPECT_FALSE(b.tape.runs.back().fixed_origin);
  EXPECT_FALSE(tape::check_after_pass1(b.tape, b.sections));
}

// An instruction with two fragments becomes two items, cut where the second one is staged: opcode
// word and first long make 2 + 4 = 6 bytes, the other long 4. Each fragment is staged just before
// its long, so moving a stage call would move the cut.
TEST(TapeRecording, BoundFragmentSplits) {
  TapeBuilder b;
  StagedFragment first = b.fragment(relax::kAbsToPcrel, 0);
  StagedFragment second = b.fragment(relax::kAbsToPcrel, 0);
  second.addend = 9;
  b.begin();
  section::emit_word(b.sections, 0x2039);
  section::stage_fragment_symbol(b.sections, first, std::nullopt);
  section::emit_long(b.sections, 0);
  section::stage_fragment_symbol(b.sections, second, std::nullopt);
  section::emit_long(b.sections, 0);
  b.end(tape_item_kind::kInstruction);
  ASSERT_EQ(b.tape.items.size(), 2u);
  EXPECT_EQ(b.tape.items[0].recorded_size, 6u);
  EXPECT_EQ(b.tape.items[1].start, 6u);
  EXPECT_EQ(b.tape.items[1].recorded_size, 4u);
  EXPECT_EQ(tape::fragment_of(b.tape, b.tape.items[1]).addend, 9);
  EXPECT_EQ(b.sections.stage_state, 0u);
}

// Faults of several kinds at once: a section that does not add up is
// reported first, then a broken run index (an internal failure), then the
// first label that is off; nothing after a label fault is looked at.
TEST(TapeCheck, FaultsAreReportedInOrder) {
  struct Case {
    bool short_section, broken_item_run, broken_label_run, label_off;
    std::string_view expected;  // empty: an internal failure
  };
  // Each row plants faults in the same tape: 6 bytes, a label, 2 bytes. Cutting the first item to
  // 5 gives 5 + 2 = 7 against the 8 in the section.
  const Case kCases[] = {
      {true, true, true, true, "text section holds 8 bytes but its items sum to 7"},
      {true, false, false, true, "text section holds 8 bytes but its items sum to 7"},
      {true, true, false, false, "text section holds 8 bytes but its items sum to 7"},
      {false, true, false, false, ""},
      {false, false, true, false, ""},
      {false, true, false, true,
       "label 'here' resolves to 0x6 on the tape but the symbol table holds 0x7"},
      {false, false, false, true,
       "label 'here' resolves to 0x6 on the tape but the symbol table holds 0x7"},
  };
  for (const Case& c : kCases) {
    TapeBuilder b;
    b.bytes(6);
    b.label("here");
    b.bytes(2);
    if (c.short_section) b.tape.items[0].recorded_size = 5;
    // This item lies after the label. With a good label the check gets as far as the bad run and
    // throws; with a wrong label it returns that message first.
    if (c.broken_item_run) b.tape.items[1].run = 99;
    if (c.broken_label_run) b.tape.labels[0].run = 99;
    if (c.label_off) b.tape.labels[0].value = 7;
    if (c.expected.empty()) {
      EXPECT_THROW(tape::check_after_pass1(b.tape, b.sections), std::logic_error);
    } else {
      EXPECT_EQ(tape::check_after_pass1(b.tape, b.sections), std::string(c.expected));
    }
  }
}

TEST(TapeCheck, SectionAndLabelMismatches) {
  TapeBuilder b;
  b.bytes(6);
  b.label("here");
  EXPECT_FALSE(tape::check_after_pass1(b.tape, b.sections));
  b.tape.items[0].recorded_size = 5;
  EXPECT_EQ(tape::check_after_pass1(b.tape, b.sections),
            "text section holds 6 bytes but its items sum to 5");
  // The size is put back because a section mismatch is reported before the labels are looked at.
  b.tape.items[0].recorded_size = 6;
  b.tape.labels[0].value = 7;
  EXPECT_EQ(tape::check_after_pass1(b.tape, b.sections),
            "label 'here' resolves to 0x6 on the tape but the symbol table holds 0x7");
  // The byte 0xFF cannot occur in UTF-8, so the name is shown as a question mark.
  b.tape.pool[b.tape.labels[0].name_pos] = '\xff';
  EXPECT_EQ(tape::check_after_pass1(b.tape, b.sections),
            "label '?' resolves to 0x6 on the tape but the symbol table holds 0x7");
}

TEST(TapeQueries, SizesAtForms) {
  LayoutTape one;
  TapeItem item;
  item.fragment = 0;
  one.fragments.emplace_back();
  one.fragments[0].candidate_kind = 1;
  one.fragments[0].family = &relax::kBranch68000;
  one.fragments[0].recorded_form = 1;
  // The size follows from the recorded one by the difference between the forms: 4 bytes recorded
  // at form 1 give 2 at form 0. Form 5 is out of range and gives 4 as well.
  item.recorded_size = 4;
  EXPECT_EQ(tape::item_size_at_form(one, item, 0), 2u);
  EXPECT_EQ(tape::item_size_at_form(one, item, 1), 4u);
  EXPECT_EQ(tape::item_size_at_form(one, item, 5), 4u);
  // With 1 byte recorded the same sum would be 1 - 4 + 2 = -1, and the answer stops at 0 instead
  // of wrapping.
  item.recorded_size = 1;  // part of a split instruction
  EXPECT_EQ(tape::item_size_at_form(one, item, 0), 0u);
  item.fragment = kNoFragment;
  EXPECT_EQ(tape::item_size_at_form(one, item, 0), 1u);

  TapeBuilder b;
  b.bytes(6);
  const std::size_t a = b.align(4);
  ASSERT_TRUE(b.tape.items[a].fitted);
  ASSERT_EQ(b.tape.fits.back().item, a);
  // An offset of 1 asks for an address one past a multiple of 4. From 6 that is 9, so 3 bytes;
  // once the first item has 8 bytes, 9 is 1 byte away.
  b.tape.fits.back().alignment_offset = 1;
  EXPECT_EQ(tape::item_sizes(b.tape, {})[a], 3u);
  b.tape.items[0].recorded_size = 8;
  EXPECT_EQ(tape::item_sizes(b.tape, {})[a], 1u);
}

TEST(TapeQueries, WordBranchSites) {
  TapeBuilder b;
  StagedFragment bra = b.fragment(relax::kBranch68000, 1);
  bra.zero_displacement_ok = true;
  b.instruction(bra, "L");
  StagedFragment bsr = b.fragment(relax::kJsrToBsr, 1);
  bsr.zero_displacement_ok = true;
  b.instruction(bsr, "L");
  b.bytes(2);
  b.label("L");
  b.resolve();
  // One form per item, in tape order. At form 1 the bra fills 4 bytes, so offset 4 is the start of
  // the bsr, and the bra is not listed. Without forms no site is given.
  const std::vector<std::uint32_t> forms{1, 1, 0};
  const auto sites = tape::word_branch_sites(b.tape, forms);
  ASSERT_EQ(sites.size(), 1u);
  EXPECT_EQ(sites[0].offset, 4u);
  EXPECT_TRUE(tape::word_branch_sites(b.tape, {}).empty());
}

// A label resolves to the item that begins at it. E closes its run with no item behind it, so that
// branch gets kRunEnd.
TEST(TargetResolution, LabelsRunEndsAndNumericLabels) {
  TapeBuilder b;
  const std::size_t fwd = b.branch(relax::kBranch68000, "L");
  b.bytes(4);
  b.label("L");
  const std::size_t l_item = b.bytes(2);
  const std::size_t end = b.branch(relax::kBranch68000, "E");
  b.label("E");
  b.resolve();
  const auto& f = tape::fragment_of(b.tape, b.tape.items[fwd]);
  EXPECT_EQ(f.candidate_kind, 1);
  EXPECT_EQ(f.target_item, l_item);
  EXPECT_EQ(tape::fragment_of(b.tape, b.tape.items[end]).target_item, kRunEnd);

  TapeBuilder n;
  n.bytes(2);
  StagedFragment back = n.fragment(relax::kBranch68000, 0);
  // A numeric reference has no name, which is why the target passed below is empty; operand_tag 0
  // looks back and 1 looks ahead. From 2 the first finds the label at 0, and from 4 the second
  // finds the one at 6.
  back.numeric_label = 1;
  back.operand_tag = 0;
  StagedFragment ahead = back;
  ahead.operand_tag = 1;
  const std::size_t bi = n.instruction(back, "");
  const std::size_t ai = n.instruction(ahead, "");
  const std::size_t target = n.bytes(2);
  std::vector<NumericLabelRecord> labels{{SectionKey::text(), false, 0, 1, 0, 0},
                                         {SectionKey::text(), false, 0, 1, 6, 4}};
  tape::resolve_targets(n.tape, {}, n.symbols, labels, false, false);
  EXPECT_EQ(tape::fragment_of(n.tape, n.tape.items[bi]).target_item, 0u);
  EXPECT_EQ(tape::fragment_of(n.tape, n.tape.items[ai]).target_item, target);
}

// A numeric label reference takes, among the labels of its number in its
// section (none of the fifth kind), the first above the instruction going
// forward and the last at or below it going back, in definition order,
// whether or not the addresses rise along the list (an ORG back).
TEST(TargetResolution, NumericLabelsInDefinitionOrder) {
  struct Label {
    std::uint32_t number, address;
    SectionKey key = SectionKey::text();
    bool fifth = false;
  };
  struct Row {
    std::vector<Label> labels;
    std::uint32_t back, ahead;  // the address found, kNotFound for none
  };
  // Put into fixed_target beforehand, so a reference that finds no label shows by the value being
  // unchanged; no label address in the rows may equal it.
  constexpr std::uint32_t kNotFound = 0xDEAD;
  // Both references stand at 10. In the first row the label at 10 itself counts as behind, so back
  // is 10 and ahead 12. In the fourth, 20 wins over the nearer 14 because it comes first in the
  // list, and 6 wins over 2 because it comes last.
  const Row rows[] = {
      {{{1, 4}, {1, 8}, {1, 10}, {1, 12}, {1, 20}}, 10, 12},
      {{{1, 4}, {2, 9}, {1, 10, SectionKey::data()}, {1, 10, SectionKey::text(), true}, {1, 16}},
       4,
       16},
      {{{1, 12}, {1, 4}, {1, 20}, {1, 8}}, 8, 12},
      {{{1, 20}, {1, 14}, {1, 2}, {1, 6}}, 6, 20},
      {{{1, 12}, {2, 4}}, kNotFound, 12},
      {{{1, 4}, {2, 14}}, 4, kNotFound},
      {{}, kNotFound, kNotFound},
  };
  for (std::size_t r = 0; r < std::size(rows); ++r) {
    TapeBuilder n;
    n.bytes(10);
    StagedFragment back = n.fragment(relax::kBranch68000, 0);
    back.numeric_label = 1;
    back.operand_tag = 0;
    back.fixed_target = kNotFound;
    StagedFragment ahead = back;
    ahead.operand_tag = 1;
    const std::size_t bi = n.instruction(back, "");
    n.bytes(2);
    // Both instructions stand at 10: the second is moved there.
    const std::size_t ai = n.instruction(ahead, "");
    n.tape.items[ai].start = n.tape.items[bi].start;
    n.bytes(20);
    std::vector<NumericLabelRecord> labels;
    for (const Label& l : rows[r].labels)
      labels.push_back({l.key, l.fifth, 0, l.number, l.address, kRunEnd});
    tape::resolve_targets(n.tape, {}, n.symbols, labels, false, false);
    EXPECT_EQ(n.tape.items[bi].start, 10u);
    EXPECT_EQ(tape::fragment_of(n.tape, n.tape.items[bi]).fixed_target, rows[r].back)
        << "row " << r;
    EXPECT_EQ(tape::fragment_of(n.tape, n.tape.items[ai]).fixed_target, rows[r].ahead)
        << "row " << r;
  }
}

TEST(TargetResolution, DefinitionsInSourceOrder) {
  // X SET L1 / BRA X / X SET L2: the branch follows the first.
  TapeBuilder b;
  b.label("L1");
  const std::size_t l1 = b.bytes(2);
  EquateTermInput pos{EquateTermInput::Position, 0, 1, SectionKey::text(), {}, 1};
  tape::record_equate_now(b.tape, "X", 1, pos, 1, EquateTermInput{}, 0);
  const std::size_t bra = b.branch(relax::kBranch68000, "X");
  EquateTermInput later{EquateTermInput::Position, 50, 9, SectionKey::text(), {}, 1};
  tape::record_equate_now(b.tape, "X", 2, later, 1, EquateTermInput{}, 0);
  // Y EQU L1+4, Z EQU Y: a chain with an addend.
  tape::record_equate_now(b.tape, "Y", 2, EquateTermInput{EquateTermInput::Name, 0, 0, {}, "L1", 1},
                          1, EquateTermInput{}, 4);
  tape::record_equate_now(b.tape, "Z", 2, EquateTermInput{EquateTermInput::Name, 0, 0, {}, "Y", 1},
                          1, EquateTermInput{}, 0);
  const std::size_t z = b.branch(relax::kBranch68000, "Z");
  // The symbol table ends up with the last X, 50, which is no guide for a branch between the two
  // definitions; the tape's records in source order lead it to L1.
  symbol::define_label(b.symbols, "X", 50, SymbolSection::text(), 0, 0);
  symbol::define_label(b.symbols, "Y", 4, SymbolSection::text(), 0, 0);
  symbol::define_label(b.symbols, "Z", 4, SymbolSection::text(), 0, 0);
  b.resolve();
  EXPECT_EQ(tape::fragment_of(b.tape, b.tape.items[bra]).candidate_kind, 1);
  EXPECT_EQ(tape::fragment_of(b.tape, b.tape.items[bra]).target_item, l1);
  const auto& fz = tape::fragment_of(b.tape, b.tape.items[z]);
  EXPECT_EQ(fz.candidate_kind, 1);
  EXPECT_EQ(fz.target_item, l1);
  // The chain Z, Y, L1+4 ends at the item of L1, and the 4 moves into the fragment's addend.
  EXPECT_EQ(fz.addend, 4);
}

TEST(TargetResolution, ConstantForms) {
  SymbolTable t;
  symbol::define_symbol(t, "MASK", 0x0300, SymbolSection::absolute(), 0, 0);
  symbol::define_symbol(t, "ONE", 0x0100, SymbolSection::absolute(), 0, 0);
  symbol::define_symbol(t, "DREG", 0x0001, SymbolSection::absolute(), 0, 0);
  // In a postincrement movem mask bit 0 is D0 and bit 8 is A0. MASK names two registers and gets
  // form 1; ONE is A0 alone and gets form 0. DREG is D0 alone, and a move into a data register
  // changes the condition codes, which movem does not.
  StagedFragment f;
  f.family = &relax::kMovemPostincSplit;
  f.recorded_form = 1;
  tape::derive_constant_form(f, "MASK", {}, t);
  EXPECT_EQ(f.derived_form, 1u);
  tape::derive_constant_form(f, "ONE", {}, t);
  EXPECT_EQ(f.derived_form, 0u);
  tape::derive_constant_form(f, "DREG", {}, t);
  EXPECT_EQ(f.derived_form, 1u);  // the recorded form

  StagedFragment q;
  q.family = &relax::kMovelImmToMoveq;
  q.recorded_form = 1;
  tape::derive_constant_form(q, "DREG", {}, t);
  EXPECT_EQ(q.derived_form, 0u);
  // The value 1 fits the signed byte of a moveq, so form 0 was chosen above; this flag overrides
  // that.
  q.take_last_form = true;
  tape::derive_constant_form(q, "DREG", {}, t);
  EXPECT_EQ(q.derived_form, 1u);
}

TEST(TapeEquates, FoldingOrderAndForgetting) {
  LayoutTape t;
  EquateTermInput pos{EquateTermInput::Position, 16, 0, SectionKey::text(), {}, 1};
  tape::record_equate(t, "Y", 0, pos, 1, {}, 0, 10, 0);
  EquateTermInput y{EquateTermInput::Name, 0, 0, {}, "Y", 1};
  // Y is a bare position with no addend when X names it, so the record can store the position
  // itself and no longer depends on the name.
  tape::record_equate(t, "X", 0, y, 1, {}, 0, 20, 0);
  EXPECT_TRUE(t.equates[1].a.is_position());  // folded into Y's position
  EXPECT_EQ(t.equates[1].a.value_or_len, 16u);
  ASSERT_EQ(t.runs.size(), 1u);  // opened by the position term
  EXPECT_TRUE(t.runs[0].fixed_origin);

  tape::record_equate(t, "W", 0, {EquateTermInput::Position, 8, 0, SectionKey::text(), {}, 1}, 1,
                      {}, 2, 30, 0);
  tape::record_equate(t, "V", 0, {EquateTermInput::Name, 0, 0, {}, "W", 1}, 1, {}, 0, 40, 0);
  EXPECT_TRUE(t.equates[3].a.is_name());  // W has an addend: no folding

  // Z names itself, so there is nothing to fold into. Its order key 5 is below the 10 of Y, which
  // puts it at the front although it is recorded later.
  tape::record_equate(t, "Z", 0, {EquateTermInput::Name, 0, 0, {}, "Z", 1}, 1, {}, 0, 5, 0);
  EXPECT_EQ(tape::equate_name(t, t.equates[0]), "Z");  // sorted by its order keys
  EXPECT_TRUE(t.equates[0].a.is_name());

  // Y now has two records. Forgetting the name drops both, so six records go down to four.
  tape::record_equate(t, "Y", 0, pos, 1, {}, 0, 50, 0);
  tape::forget_equates(t.equates, t.pool, "Y");
  ASSERT_EQ(t.equates.size(), 4u);
  for (const auto& v : tape::equate_views(t)) EXPECT_NE(v.name, "Y");
}

// An alias of a name that a label took over after its last definition
// keeps the name; definitions with equal keys stay in recording order;
// forgetting a set of names keeps the others in order.
TEST(TapeEquates, ShadowedAliasesEqualKeysAndForgottenSets) {
  LayoutTape t;
  const EquateTermInput pos{EquateTermInput::Position, 16, 0, SectionKey::text(), {}, 1};
  // pool_mark serves as the order key, and label names go into the same pool, so the label falls
  // between Y and its alias X. Taking mark before record_label would make the alias look older
  // than the label.
  tape::record_equate(t, "Y", 0, pos, 1, {}, 0, tape::pool_mark(t), 0);
  tape::record_label(t, "Y", SectionKey::text(), 32);
  const std::uint32_t mark = tape::pool_mark(t);
  tape::record_equate(t, "X", 0, {EquateTermInput::Name, 0, 0, {}, "Y", 1}, 1, {}, 0, mark, 0);
  EXPECT_TRUE(t.equates[1].a.is_name());
  // B, A and C share both keys, and their second key of 1 puts them after X, which has the same
  // mark with 0.
  for (std::string_view n : {"B", "A", "C"}) tape::record_equate(t, n, 0, pos, 1, {}, 0, mark, 1);
  auto names = [&] {
    std::string out;
    for (const auto& v : tape::equate_views(t)) out += v.name;
    return out;
  };
  EXPECT_EQ(names(), "YXBAC");
  tape::forget_equates_of(t, NameSet{"X", "A", "Q"});
  EXPECT_EQ(names(), "YBC");
}

}  // namespace
}  // namespace asm_core
