// Emission, limits, alignment, OFFSET blocks and origins; staging of
// fragments; section selection, the flat-image decision and fixups.
#include "asm-core/code_builder.hpp"
#include "asm-core/section.hpp"

#include <gtest/gtest.h>

namespace asm_core {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reserving leaves a pending count instead of writing bytes, and the next emission turns it into
// zeros ahead of its own byte. So bytes holds 101 entries, with the emitted 1 at index 100. The
// reservation is also kept as the pair (0, 100).
TEST(Emission, ReserveThenByte) {
  SectionSet s;
  ASSERT_TRUE(section::reserve_bytes(s, 100));
  section::emit_byte(s, 1);
  EXPECT_EQ(s.text.bytes.size(), 101u);
  EXPECT_EQ(s.text.bytes[99], 0);
  EXPECT_EQ(s.text.bytes[100], 1);
  ASSERT_EQ(s.text.reservations.size(), 1u);
  EXPECT_EQ(s.text.reservations[0], std::make_pair(0u, 100u));
}

TEST(Emission, BigEndianAndFinishedBytes) {
  SectionSet s;
  section::emit_word(s, 0x4E75);
  section::emit_long(s, 0x12345678);
  section::reserve_bytes(s, 2);
  // finished_bytes appends the two reserved zeros to its result but leaves the section as it was,
  // so pending_fill still reads 2 afterwards. Code that reads text.bytes directly at this point
  // would miss that tail.
  EXPECT_EQ(section::finished_bytes(s.text), (Bytes{0x4E, 0x75, 0x12, 0x34, 0x56, 0x78, 0, 0}));
  EXPECT_EQ(s.text.pending_fill, 2u);
}

TEST(Emission, SizeLimit) {
  SectionSet s;
  ASSERT_TRUE(section::reserve_bytes(s, kSectionLimit - 1));
  // A reservation that would pass the limit is refused through the return value and leaves the
  // overflow flag alone. An emission has no return value checked here, so the word that does not
  // fit sets the flag instead.
  EXPECT_FALSE(section::reserve_bytes(s, 2));
  EXPECT_FALSE(s.text.overflowed);
  section::emit_word(s, 1);
  EXPECT_TRUE(s.text.overflowed);
  // This byte alone would fit, since one place is free below the limit. It is still dropped
  // because the section has already overflowed, and the size stays at kSectionLimit - 1.
  section::emit_byte(s, 1);
  EXPECT_EQ(s.text.size(), kSectionLimit - 1);
  EXPECT_EQ(section::overflowed_section_name(s), "text");
}

// The limit is inclusive: a section may hold exactly kSectionLimit bytes without counting as
// overflowed.
TEST(Emission, ByteFitsAtTheLimitEdge) {
  SectionSet s;
  ASSERT_TRUE(section::reserve_bytes(s, kSectionLimit - 1));
  section::emit_byte(s, 7);
  EXPECT_FALSE(s.text.overflowed);
  EXPECT_EQ(s.text.size(), kSectionLimit);
}

TEST(Emission, Alignment) {
  SectionSet s;
  // Alignment is worked out on base plus size, not on the size alone. The empty section already
  // stands at address 2, so reaching a multiple of 4 takes 2 bytes.
  s.text.base = 2;
  ASSERT_TRUE(section::align_to(s, 4));
  EXPECT_EQ(s.text.size(), 2u);
  SectionSet f;
  section::emit_byte(f, 0xAA);
  // Three bytes are needed to get from 1 to 4. The fill word is laid down high byte first from the
  // current position, even an odd one, and is cut off when the boundary is reached: 4E 71 4E.
  ASSERT_TRUE(section::align_with_fill(f, 4, 0x4E71));
  EXPECT_EQ(f.text.bytes, (Bytes{0xAA, 0x4E, 0x71, 0x4E}));
  EXPECT_EQ(f.text.alignment, 4u);
}

TEST(Emission, BssCount) {
  SectionSet s;
  s.current_standard = 2;
  section::emit_word(s, 0);
  EXPECT_EQ(s.bss_nonzero_bytes, 0u);
  // 256 is 0x0100, with one nonzero byte, yet the count rises by 2. The value as a whole is
  // tested, and then the full width of the emission is added.
  section::emit_word(s, 256);
  EXPECT_EQ(s.bss_nonzero_bytes, 2u);
}

TEST(Emission, OffsetBlockMovesOnlyTheCounter) {
  SectionSet s;
  // Setting the optional, even to 0, opens the block. From then on reserving and aligning move
  // this counter (0 to 6, then to 8) and current_address reports it, while the text section gets
  // no bytes.
  s.offset_block = 0;
  section::reserve_bytes(s, 6);
  section::align_to(s, 4);
  EXPECT_EQ(*s.offset_block, 8u);
  EXPECT_EQ(s.offset_mirror, 8u);
  EXPECT_EQ(s.text.size(), 0u);
  EXPECT_EQ(section::current_address(s), 8u);
}

TEST(Emission, OriginWrap) {
  SectionSet s;
  section::set_origin(s, 0xFFFFFFFEu);
  section::emit_byte(s, 1);
  section::emit_byte(s, 2);
  // The two bytes occupy 0xFFFFFFFE and 0xFFFFFFFF, so the next address is already past 32 bits.
  // The flag waits until a byte is really placed there, which lets a section end exactly at the
  // top of the address space.
  EXPECT_FALSE(s.address_wrapped);
  section::emit_byte(s, 3);
  EXPECT_TRUE(s.address_wrapped);
}

TEST(Emission, ResetKeepsNothing) {
  SectionSet s;
  section::emit_long(s, 1);
  section::get_or_create_extra(s, "foo", 0, 0, 0, 0, 0);
  section::reset_for_next_pass(s);
  EXPECT_EQ(s.text.size(), 0u);
  EXPECT_TRUE(s.extras.empty());
  EXPECT_FALSE(s.touched);
}

TEST(Staging, BindingRules) {
  SectionSet s;
  StagedFragment data;
  data.key_kind = 1;
  StagedFragment text;
  section::stage_fragment_symbol(s, data, std::string_view("d"));
  // An unnamed fragment does not push out the named one that is already waiting: state 1 remains
  // and the staged key is still the data fragment's.
  section::stage_fragment_symbol(s, text, std::nullopt);
  EXPECT_EQ(s.stage_state, 1u);
  EXPECT_EQ(s.staged.key_kind, 1);

  SectionSet e;
  StagedFragment x5, x7;
  x5.key_kind = x7.key_kind = 3;
  x5.key_index = 5;
  x7.key_index = 7;
  section::stage_fragment_symbol(e, x5, std::nullopt);
  section::stage_fragment_symbol(e, x7, std::nullopt);
  EXPECT_EQ(e.stage_state, 1u);
  // Until now no bytes have followed the staged fragment. Once the word is out, staging x5 again
  // moves the state to 2, with a bound offset of 2, the size after that word.
  section::emit_word(e, 0);
  x5.tail[12] = 2;
  section::stage_fragment_symbol(e, x5, std::nullopt);
  EXPECT_EQ(e.stage_state, 2u);
  EXPECT_EQ(e.bound_offset, 2u);
  // The bound copy shows 0 here and not the 2 just written to x5.tail, so the later staging with
  // the same key does not refresh what was bound.
  EXPECT_EQ(e.bound.tail[12], 0);
  // When a fragment is bound, an unnamed one with another key index leaves it alone: key_index
  // stays 5.
  section::stage_fragment_symbol(e, x7, std::nullopt);
  EXPECT_EQ(e.stage_state, 2u);
  EXPECT_EQ(e.bound.key_index, 5);

  SectionSet p;
  StagedFragment pair;
  section::stage_fragment_symbol_pair(p, pair, std::nullopt, "second");
  EXPECT_EQ(pair.name_a.present, 0u);
  // The span reads as present flag, start in fragment_pool and length. "second" takes pool bytes 0
  // to 5, so the local name starts at 6, where it is stored with its parent in front, joined by
  // two dots.
  EXPECT_EQ(pair.name_c, (NameSpan{1, 0, 6}));
  section::stage_fragment_local_symbol(p, pair, "loop", "main", false);
  EXPECT_EQ(std::string(p.fragment_pool.begin() + 6, p.fragment_pool.end()), "main..loop");
}

TEST(Selection, ExtraSections) {
  SectionSet s;
  auto a = section::get_or_create_extra(s, "data", 1, 0, 0, 3, 0);
  auto b = section::get_or_create_extra(s, ".data", 1, 0, 0, 3, 4);
  // Blanks and quotes are stripped and the leading dot is supplied before the lookup, so the three
  // spellings reach the same entry, index 0.
  auto c = section::get_or_create_extra(s, "  \"data\"  ", 1, 0, 0, 3, 0);
  EXPECT_TRUE(a.opened && b.opened && c.opened);
  EXPECT_EQ(a.index, 0u);
  EXPECT_EQ(c.index, 0u);
  EXPECT_EQ(s.extras[0].name, ".data");
  section::get_or_create_extra(s, ".foo", 1, 0, 0, 3, 2);
  // The last argument must agree with the one the section was opened with: 2 against 4 is refused.
  // A 0 on either side is accepted, as the .data calls above and the next line show.
  EXPECT_FALSE(section::get_or_create_extra(s, ".foo", 1, 0, 0, 3, 4).opened);
  EXPECT_TRUE(section::get_or_create_extra(s, ".foo", 1, 0, 0, 3, 0).opened);
  EXPECT_EQ(section::get_or_create_extra(s, "", 0, 0, 0, 0, 0).index, 2u);
  EXPECT_EQ(s.extras[2].name, ".text");
  SectionSet full;
  for (int i = 0; i < 252; ++i)
    section::get_or_create_extra(full, "s" + std::to_string(i), 0, 0, 0, 0, 0);
  // A refused call reports 252, the number of sections already there, which is no usable index.
  // Callers have to look at opened first.
  auto refused = section::get_or_create_extra(full, "one-more", 0, 0, 0, 0, 0);
  EXPECT_FALSE(refused.opened);
  EXPECT_EQ(refused.index, 252u);
}

TEST(Selection, FlatLayout) {
  SectionSet s;
  section::select_standard_section(s, 0, "CODE");
  section::select_standard_section(s, 0, "text");
  EXPECT_EQ(s.standard_names, std::vector<std::string>{"text"});
  section::emit_word(s, 1);
  // Choosing data after text has received a word is what ends the flat layout. The block below
  // picks data first, while nothing has been emitted, and stays flat.
  section::select_standard_section(s, 1, "data");
  EXPECT_TRUE(s.layout_not_flat);
  EXPECT_FALSE(section::is_flat_layout(s));

  SectionSet before;
  section::select_standard_section(before, 1, "data");
  section::select_standard_section(before, 0, "text");
  section::emit_word(before, 1);
  EXPECT_FALSE(before.layout_not_flat);
  EXPECT_TRUE(section::is_flat_layout(before));

  SectionSet two;
  section::emit_word(two, 1);
  // The section is switched by hand here, without the selection call, and the layout is still
  // judged not flat once two sections hold bytes.
  two.current_standard = 1;
  section::emit_word(two, 1);
  EXPECT_FALSE(section::is_flat_layout(two));
  EXPECT_EQ(section::sections_with_content(two), (std::vector<std::string_view>{"text", "data"}));
}

TEST(Fixups, TableAndBssRelocation) {
  SectionSet s;
  AsmReloc r;
  r.target = SymbolSection::text();
  r.offset = 4;
  section::push_reloc(s, r);
  section::push_reloc(s, r);
  r.offset = 10;
  section::push_reloc(s, r);
  AsmReloc sym;
  sym.target = std::string("ext");
  sym.offset = 20;
  section::push_reloc(s, sym);
  Bytes out;
  section::write_fixup_table(s, out);
  // Offset 4 was pushed twice but appears once, and the relocation against an external symbol is
  // left out. Entries are big-endian longs closed by 0xFFFFFFFF; with no relocations at all, even
  // that closing long is missing.
  EXPECT_EQ(out, (Bytes{0, 0, 0, 4, 0, 0, 0, 10, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_FALSE(section::has_bss_relocation(s));
  s.current_standard = 2;
  // The same external relocation now counts, because what matters is the section it is pushed into
  // and not its target.
  section::push_reloc(s, sym);
  EXPECT_TRUE(section::has_bss_relocation(s));
  SectionSet empty;
  Bytes none;
  section::write_fixup_table(empty, none);
  EXPECT_TRUE(none.empty());
}

TEST(Fixups, IncludeLineScan) {
  EXPECT_TRUE(section::has_include_line(" nop\r\n include x.s", true));
  EXPECT_FALSE(section::has_include_line(" nop\n* include x.s\n", true));
}


TEST(CodeBuilder, Words) {
  CodeBuilder b;
  EXPECT_FALSE(b.last_instruction.has_value());
  section::code_moveq(b, -1, 3);
  // The register goes in bits 9 to 11 and the value in the low byte: 0x7000 | 3 << 9 | 0xFF gives
  // 0x76FF.
  EXPECT_EQ(b.bytes, (std::vector<std::uint8_t>{0x76, 0xFF}));
  section::code_lea_abs(b, 0x00FF8240, 2);
  EXPECT_EQ(b.last_instruction, 2u);
  section::code_long(b, 0xDEADBEEF);
  section::code_word(b, 0x1234);
  // Raw data does not count as an instruction, so the mark stays at offset 2, where the LEA
  // begins.
  EXPECT_EQ(b.last_instruction, 2u);
  EXPECT_EQ(b.bytes, (std::vector<std::uint8_t>{0x76, 0xFF, 0x45, 0xF9, 0x00, 0xFF, 0x82, 0x40,
                                                0xDE, 0xAD, 0xBE, 0xEF, 0x12, 0x34}));

  CodeBuilder c;
  // The source register comes first and the destination second: 1, 2 encodes ADD.L D1,D2 as
  // 0xD481.
  section::code_add_l(c, 1, 2);
  section::code_sub_l(c, 9, 10);  // registers modulo 8: d1, d2
  section::code_move_l(c, 7, 0);
  section::code_move_w(c, 0, 7);
  section::code_trap(c, 17);  // vector modulo 16
  section::code_jsr_abs(c, 0x12345678);
  section::code_jmp_abs(c, 0x10);
  section::code_nops(c, 0);
  section::code_nops(c, 2);
  // Each NOP of the run is marked as its own instruction, so the mark is on the last one, two
  // bytes before the end. A count of 0 adds no bytes.
  EXPECT_EQ(c.last_instruction, c.bytes.size() - 2);
  section::code_rts(c);
  section::code_rte(c);
  section::code_rtr(c);
  section::code_reset(c);
  section::code_illegal(c);
  EXPECT_EQ(c.bytes,
            (std::vector<std::uint8_t>{0xD4, 0x81, 0x94, 0x81, 0x20, 0x07, 0x3E, 0x00, 0x4E, 0x41,
                                       0x4E, 0xB9, 0x12, 0x34, 0x56, 0x78, 0x4E, 0xF9, 0x00, 0x00,
                                       0x00, 0x10, 0x4E, 0x71, 0x4E, 0x71, 0x4E, 0x75, 0x4E, 0x73,
                                       0x4E, 0x77, 0x4E, 0x70, 0x4A, 0xFC}));
}

}  // namespace
}  // namespace asm_core
