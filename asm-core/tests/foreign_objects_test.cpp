// The a.out, DRI, Amiga hunk, Seka and l.out writers: the fixed header
// bytes of each format, objects read back by small readers (sizes,
// relocations, symbols), the refusals each format names, and the writers
// reached through the assembler's output stage.
#include "asm-core/foreign_objects.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "asm-core/assemble.hpp"
#include "asm-core/gst.hpp"
#include "asm-core/options.hpp"
#include "asm-core/pass_state.hpp"
#include "asm-core/purec.hpp"
#include "asm-core/section.hpp"
#include "asm-core/symbol.hpp"

namespace asm_core {
namespace {

using Bytes = std::vector<std::uint8_t>;

// at() throws on an offset past the end, so an object that comes out too short fails the test
// instead of being read past its end. The shifted bytes are widened to 32 unsigned bits first; as
// a plain int, a top byte of 0x80 or more would be shifted into the sign bit.
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b.at(at)} << 24 | std::uint32_t{b.at(at + 1)} << 16 |
         std::uint32_t{b.at(at + 2)} << 8 | b.at(at + 3);
}
std::uint16_t be16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b.at(at) << 8 | b.at(at + 1));
}
// Unlike be32 this does not check its range: at + n must not exceed b.size().
Bytes slice(const Bytes& b, std::size_t at, std::size_t n) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
               b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// The target decides what a relocation refers to: a string names a symbol, while the overload
// below stores a section, so that the addend counts from the start of that section. A literal such
// as "ext" picks this one.
AsmReloc reloc_to(std::string name, std::uint32_t offset, RelocKind kind, std::int32_t addend = 0) {
  AsmReloc r;
  r.target = std::move(name);
  r.offset = offset;
  r.kind = kind;
  r.addend = addend;
  return r;
}
AsmReloc reloc_to(SymbolSection section, std::uint32_t offset, RelocKind kind,
                  std::int32_t addend = 0) {
  AsmReloc r;
  r.target = section;
  r.offset = offset;
  r.kind = kind;
  r.addend = addend;
  return r;
}

// A defined symbol made global (as XDEF before its definition leaves it).
void set_global(SymbolTable& y, const std::string& name) {
  // at() throws for a name that is not in the table, so the symbol has to be defined before this
  // call.
  y.entries.at(name).global = true;
}

// ---------------------------------------------------------------------------
// a.out

struct AoutSymbol {
  std::string name;
  std::uint8_t type;
  std::uint32_t value;
};
struct AoutReloc {
  std::uint32_t address, symbolnum;
  bool pcrel, external;
  std::uint32_t length;
};
struct AoutObject {
  std::uint32_t text = 0, data = 0, bss = 0, entry = 0;
  Bytes text_image, data_image;
  std::vector<AoutReloc> text_relocs, data_relocs;
  std::vector<AoutSymbol> symbols;
  std::uint32_t string_table_size = 0;
};

// Reads an object in file order: a 32-byte header, the text and data images, the text and data
// relocations, the symbols and the string table. The header gives sizes and no offsets, so each
// position is the sum of the sizes before it.
AoutObject read_aout(const Bytes& b) {
  AoutObject o;
  EXPECT_EQ(be32(b, 0), 0x00010107u);
  o.text = be32(b, 4);
  o.data = be32(b, 8);
  o.bss = be32(b, 12);
  const std::uint32_t syms = be32(b, 16);
  o.entry = be32(b, 20);
  const std::uint32_t tr = be32(b, 24), dr = be32(b, 28);
  o.text_image = slice(b, 32, o.text);
  o.data_image = slice(b, 32 + o.text, o.data);
  std::size_t at = 32 + o.text + o.data;
  // Advances the shared cursor at by 8 bytes per record, so the calls have to run in file order,
  // text before data; afterwards at stands on the first symbol.
  auto relocs = [&](std::uint32_t bytes, std::vector<AoutReloc>& out) {
    for (std::uint32_t i = 0; i < bytes / 8; ++i, at += 8) {
      // The second word packs the symbol number in its upper 24 bits, then the PC-relative flag, a
      // two-bit length code (0 byte, 1 word, 2 long) and the external flag, with four zero bits
      // below. 0x00000350 is symbol 3, external, long.
      const std::uint32_t info = be32(b, at + 4);
      out.push_back(
          {be32(b, at), info >> 8, (info >> 7 & 1) != 0, (info >> 4 & 1) != 0, info >> 5 & 3});
      EXPECT_EQ(info & 0xF, 0u);
    }
  };
  relocs(tr, o.text_relocs);
  relocs(dr, o.data_relocs);
  const std::size_t strings = at + syms;
  o.string_table_size = be32(b, strings);
  // The table size counts its own four bytes, and the table has to end exactly at the end of the
  // file. Name offsets are counted from the size field too, so the lowest offset of a name is 4.
  EXPECT_EQ(strings + o.string_table_size, b.size());
  for (std::uint32_t i = 0; i < syms / 12; ++i, at += 12) {
    std::string name;
    for (std::size_t p = strings + be32(b, at); b.at(p) != 0; ++p) name += static_cast<char>(b[p]);
    EXPECT_EQ(b.at(at + 5), 0);
    EXPECT_EQ(be16(b, at + 6), 0);
    o.symbols.push_back({name, b.at(at + 4), be32(b, at + 8)});
  }
  return o;
}

TEST(AoutWriter, EmptyObjectIsHeaderAndEmptyStringTable) {
  const Bytes b = aout::write_aout_object(SectionSet{}, SymbolTable{}, 0);
  Bytes expected(32, 0);
  expected[1] = 1, expected[2] = 1, expected[3] = 7;
  expected.insert(expected.end(), {0, 0, 0, 4});
  EXPECT_EQ(b, expected);
}

TEST(AoutWriter, SizesSymbolsAndRelocationsReadBack) {
  SectionSet s;
  // Filled with a recognisable byte, so the test can tell a field the writer stored into from one
  // it left alone, as the Sub16 field at 40 is.
  s.text.bytes.assign(0x100, 0x4E);
  s.text.pending_fill = 0;
  s.data.bytes.assign(12, 0);
  // Pending fill counts toward the size: 12 bytes and 4 more make the data size of 16 checked
  // below, and bss consists of nothing else.
  s.data.pending_fill = 4;
  s.bss.pending_fill = 0x20;
  s.text.relocs.push_back(reloc_to(SymbolSection::data(), 4, RelocKind::Abs32, 8));
  s.text.relocs.push_back(reloc_to("ext", 10, RelocKind::Abs32, 6));
  s.text.relocs.push_back(reloc_to("ext", 20, RelocKind::Pc16, -2));
  s.text.relocs.push_back(reloc_to("start", 30, RelocKind::Abs16));
  // Sub16 gets no relocation record, yet its target still enters the symbol table as undefined,
  // which is why linked is among the expected symbols.
  s.text.relocs.push_back(reloc_to("linked", 40, RelocKind::Sub16, 5));
  s.data.relocs.push_back(reloc_to(SymbolSection::bss(), 0, RelocKind::Abs32, 4));
  s.data.relocs.push_back(reloc_to(SymbolSection::absolute(), 8, RelocKind::Abs8, 0x7F));
  SymbolTable y;
  symbol::define_label(y, "start", 0x10, SymbolSection::text(), 0, 0);
  set_global(y, "start");
  symbol::define_label(y, "buf", 8, SymbolSection::bss(), 0, 0);
  symbol::define_label(y, "table", 4, SymbolSection::data(), 0, 0);
  symbol::define_symbol(y, "EQU", 99, SymbolSection::absolute(), 0, 0);

  const AoutObject o = read_aout(aout::write_aout_object(s, y, 0x1234));
  EXPECT_EQ(o.text, 0x100u);
  EXPECT_EQ(o.data, 16u);
  EXPECT_EQ(o.bss, 0x20u);
  EXPECT_EQ(o.entry, 0x1234u);

  // Defined symbols sorted by name, then the undefined relocation targets.
  const std::vector<std::tuple<std::string, int, std::uint32_t>> symbols = {
      {"buf", 8, 0x100 + 16 + 8},
      {"start", 5, 0x10},
      {"table", 6, 0x104},
      {"ext", 1, 0},
      {"linked", 1, 0}};
  // Values run on across the sections: data starts at 0x100 and bss at 0x110, so buf is 0x118 and
  // table 0x104. Types are 4, 6 and 8 for text, data and bss, plus 1 for a global symbol, which
  // makes start 5; an undefined one is 1. The equate EQU has no entry.
  ASSERT_EQ(o.symbols.size(), symbols.size());
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    EXPECT_EQ(o.symbols[i].name, std::get<0>(symbols[i]));
    EXPECT_EQ(o.symbols[i].type, std::get<1>(symbols[i])) << o.symbols[i].name;
    EXPECT_EQ(o.symbols[i].value, std::get<2>(symbols[i])) << o.symbols[i].name;
  }

  struct Case {
    std::uint32_t address, symbolnum;
    bool pcrel, external;
    std::uint32_t length, stored;
  };
  // An external record holds the index of its symbol in the list above, ext being 3; a record
  // against a section holds the section's type, 6 for data. The field in the image then holds the
  // addend, to which a section reference adds its start: 0x100 + 8 is 0x108.
  const std::vector<Case> text_cases = {
      {4, 6, false, false, 2, 0x108},  // data + 8, counted from text start
      {10, 3, false, true, 2, 6},      // the addend alone
      {20, 3, true, true, 1, 0xFFFE},  // shares the record of "ext"
      {30, 1, false, true, 1, 0},      // the defined record of "start"
  };
  ASSERT_EQ(o.text_relocs.size(), text_cases.size());  // Sub16 has no record
  for (std::size_t i = 0; i < text_cases.size(); ++i) {
    const auto& c = text_cases[i];
    const auto& r = o.text_relocs[i];
    EXPECT_EQ(r.address, c.address);
    EXPECT_EQ(r.symbolnum, c.symbolnum) << i;
    EXPECT_EQ(r.pcrel, c.pcrel) << i;
    EXPECT_EQ(r.external, c.external) << i;
    EXPECT_EQ(r.length, c.length) << i;
    const std::uint32_t stored =
        c.length == 2 ? be32(o.text_image, c.address) : be16(o.text_image, c.address);
    EXPECT_EQ(stored, c.stored) << i;
  }
  EXPECT_EQ(be16(o.text_image, 40), 0x4E4E);  // the Sub16 field is left as it was
  ASSERT_EQ(o.data_relocs.size(), 2u);
  EXPECT_EQ(o.data_relocs[0].symbolnum, 8u);
  EXPECT_EQ(be32(o.data_image, 0), 0x100u + 16 + 4);
  EXPECT_EQ(o.data_relocs[1].symbolnum, 0u);
  EXPECT_EQ(o.data_relocs[1].length, 0u);
  EXPECT_EQ(o.data_image[8], 0x7F);
}

TEST(AoutWriter, ExternalsAndCommonsOnlyWhenReferenced) {
  SectionSet s;
  s.text.bytes.assign(8, 0);
  SymbolTable y;
  symbol::declare_external(y, "unused");
  symbol::declare_common(y, "pool", 64, 2);
  symbol::declare_common(y, "quiet", 16, 2);
  s.text.relocs.push_back(reloc_to("pool", 0, RelocKind::Abs32));
  const AoutObject o = read_aout(aout::write_aout_object(s, y, 0));
  // Of the three declared names just pool is referenced, so it alone is written, as an undefined
  // symbol. Its value is 0: the size 64 is not carried over.
  ASSERT_EQ(o.symbols.size(), 1u);
  EXPECT_EQ(o.symbols[0].name, "pool");
  EXPECT_EQ(o.symbols[0].type, 1);
  EXPECT_EQ(o.symbols[0].value, 0u);
}

// ---------------------------------------------------------------------------
// DRI

struct DriRecord {
  std::string name;
  std::uint16_t type;
  std::uint32_t value;
};
struct DriObject {
  std::uint32_t text = 0, data = 0, bss = 0;
  Bytes image;
  std::vector<DriRecord> symbols;
  std::vector<std::uint16_t> words;
};

// Reads a 28-byte header, the text and data image, symbols of 14 bytes each (eight of name, two of
// type, four of value), and then one fixup word for each word of the image.
DriObject read_dri(const Bytes& b) {
  DriObject o;
  EXPECT_EQ(be16(b, 0), 0x601A);
  o.text = be32(b, 2);
  o.data = be32(b, 6);
  o.bss = be32(b, 10);
  const std::uint32_t syms = be32(b, 14);
  EXPECT_EQ(be32(b, 18), 0u);
  EXPECT_EQ(be32(b, 22), 0u);
  EXPECT_EQ(be16(b, 26), 0u);
  o.image = slice(b, 28, o.text + o.data);
  std::size_t at = 28 + o.text + o.data;
  for (std::uint32_t i = 0; i < syms / 14; ++i, at += 14) {
    std::string name;
    for (std::size_t k = 0; k < 8 && b.at(at + k) != 0; ++k) name += static_cast<char>(b[at + k]);
    o.symbols.push_back({name, be16(b, at + 8), be32(b, at + 10)});
  }
  // An odd image still needs a fixup word for its last byte, hence the rounding up; the file has
  // to end right after these words.
  const std::size_t w = (o.text + o.data + 1) / 2;
  EXPECT_EQ(b.size(), at + 2 * w);
  for (std::size_t i = 0; i < w; ++i) o.words.push_back(be16(b, at + 2 * i));
  return o;
}

// Returns an empty object when the writer fails, after the failure is recorded, so a caller with
// several checks goes on without touching a missing value.
DriObject dri_ok(const SectionSet& s, const SymbolTable& y, dri::DriFlavor f) {
  auto r = dri::write_dri_object(s, y, f);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
  return r.ok() ? read_dri(r.value()) : DriObject{};
}

TEST(DriWriter, EmptyObjectIsHeaderAlone) {
  auto r = dri::write_dri_object(SectionSet{}, SymbolTable{}, dri::DriFlavor::Plain);
  ASSERT_TRUE(r.ok());
  Bytes expected(28, 0);
  expected[0] = 0x60, expected[1] = 0x1A;
  EXPECT_EQ(r.value(), expected);
}

// A unit with a local label, a global label, an equate, an external and a
// reference to an undeclared name.
struct DriUnit {
  SectionSet s;
  SymbolTable y;
};
DriUnit dri_unit() {
  DriUnit u;
  u.s.text.bytes.assign(0x100, 0);
  u.s.data.bytes.assign(8, 0);
  u.s.bss.pending_fill = 6;
  symbol::define_label(u.y, "local", 2, SymbolSection::text(), 0, 0);
  // This name is longer than the eight characters a symbol record holds and comes back as
  // main_ent. undeclared, further down, is in no table and has to enter the symbols through its
  // relocation alone.
  symbol::define_label(u.y, "main_entry_point", 0, SymbolSection::text(), 0, 0);
  set_global(u.y, "main_entry_point");
  symbol::define_label(u.y, "tab", 4, SymbolSection::data(), 0, 0);
  set_global(u.y, "tab");
  symbol::define_symbol(u.y, "LIMIT", 77, SymbolSection::absolute(), 0, 0);
  set_global(u.y, "LIMIT");
  symbol::declare_external(u.y, "printf");
  u.s.text.relocs.push_back(reloc_to("printf", 2, RelocKind::Abs32, 4));
  u.s.text.relocs.push_back(reloc_to("undeclared", 8, RelocKind::Abs32));
  // The addend is wider than the 16-bit field it goes to and is cut to 0x2345 there.
  u.s.text.relocs.push_back(reloc_to("printf", 14, RelocKind::Abs16, 0x12345));
  u.s.data.relocs.push_back(reloc_to(SymbolSection::data(), 4, RelocKind::Abs32, 0));
  return u;
}

TEST(DriWriter, FlavoursChooseSymbolsOrderAndCodes) {
  struct Case {
    dri::DriFlavor flavor;
    std::vector<std::tuple<std::string, std::uint16_t, std::uint32_t>> symbols;
    std::uint16_t printf_code, undeclared_code, section_code;
  };
  // A fixup to a symbol is its index times 8 plus 4. printf is symbol 0 for Plain and Alcyon and
  // gives 4, undeclared is 1 and gives 12. Madmac puts the undefined names last, at 4 and 5, which
  // gives 36 and 44. Plain leaves the local label out, and the section code for data is 1 there
  // and 2 in the other two.
  const std::vector<Case> cases = {
      {dri::DriFlavor::Plain,
       {{"printf", 0x8800, 0},
        {"undeclar", 0x8800, 0},
        {"main_ent", 0xA200, 0},
        {"tab", 0xA400, 4},
        {"LIMIT", 0xE000, 77}},
       4,
       12,
       1},
      {dri::DriFlavor::Alcyon,
       {{"printf", 0xA800, 0},
        {"undeclar", 0xA800, 0},
        {"local", 0x8200, 2},
        {"main_ent", 0xA200, 0},
        {"tab", 0xA400, 4},
        {"LIMIT", 0xC000, 77}},
       4,
       12,
       2},
      {dri::DriFlavor::Madmac,
       {{"local", 0x8200, 2},
        {"main_ent", 0xA200, 0},
        {"tab", 0xA400, 4},
        {"LIMIT", 0xE000, 77},
        {"printf", 0x8800, 0},
        {"undeclar", 0x8800, 0}},
       4 + 8 * 4,
       4 + 8 * 5,
       2},
  };
  for (const Case& c : cases) {
    DriUnit u = dri_unit();
    const DriObject o = dri_ok(u.s, u.y, c.flavor);
    SCOPED_TRACE(static_cast<int>(c.flavor));
    EXPECT_EQ(o.text, 0x100u);
    EXPECT_EQ(o.data, 8u);
    EXPECT_EQ(o.bss, 6u);
    ASSERT_EQ(o.symbols.size(), c.symbols.size());
    for (std::size_t i = 0; i < c.symbols.size(); ++i) {
      EXPECT_EQ(o.symbols[i].name, std::get<0>(c.symbols[i]));
      EXPECT_EQ(o.symbols[i].type, std::get<1>(c.symbols[i])) << o.symbols[i].name;
      EXPECT_EQ(o.symbols[i].value, std::get<2>(c.symbols[i])) << o.symbols[i].name;
    }
    // 0x108 bytes of image make 0x84 fixup words, and word k stands for the bytes at 2k. The long
    // at 2 therefore owns words 1 and 2: the first is 5, marking a long, and the second tells the
    // target.
    ASSERT_EQ(o.words.size(), 0x84u);
    EXPECT_EQ(o.words[1], 5);
    EXPECT_EQ(o.words[2], c.printf_code);
    EXPECT_EQ(be32(o.image, 2), 4u);
    EXPECT_EQ(o.words[4], 5);
    EXPECT_EQ(o.words[5], c.undeclared_code);
    EXPECT_EQ(o.words[7], 0);  // a 16-bit reference leaves no word, only its addend
    EXPECT_EQ(be16(o.image, 14), 0x2345);
    // Data follows text, so offset 4 in data is 0x104 in the image and word 0x82 in the fixups.
    // Its field holds 0x100, the start of data, plus the addend 0.
    EXPECT_EQ(o.words[0x82], 5);
    EXPECT_EQ(o.words[0x83], c.section_code);
    EXPECT_EQ(be32(o.image, 0x104), 0x100u);
  }
}

TEST(DriWriter, MadmacWritesTheLocalPartOfQualifiedNames) {
  SectionSet s;
  s.text.bytes.assign(4, 0);
  SymbolTable y;
  symbol::define_label(y, "outer .loop", 2, SymbolSection::text(), 0, 0);
  // Madmac starts the name at its dot, so the full local part survives; Alcyon takes the qualified
  // name from its beginning and cuts it after eight characters, the blank included.
  EXPECT_EQ(dri_ok(s, y, dri::DriFlavor::Madmac).symbols.at(0).name, ".loop");
  EXPECT_EQ(dri_ok(s, y, dri::DriFlavor::Alcyon).symbols.at(0).name, "outer .l");
}

TEST(DriWriter, AlcyonMarksInstructionsAndLongSites) {
  SectionSet s;
  s.text.bytes.assign(12, 0);
  s.text.word_sites = {0, 6};
  s.text.abs32_sites = {2, 8};
  s.text.relocs.push_back(reloc_to(SymbolSection::text(), 8, RelocKind::Abs32, 0));
  const DriObject o = dri_ok(s, SymbolTable{}, dri::DriFlavor::Alcyon);
  // Word 0 and word 3 are the instruction sites at 0 and 6, marked 7. The long sites at 2 and 8
  // begin with 5; the second word is 0 where no relocation lies and 2 for the reference to text.
  EXPECT_EQ(o.words, (std::vector<std::uint16_t>{7, 5, 0, 7, 5, 2}));
}

TEST(DriWriter, RefusesWhatTheFormatCannotCarry) {
  struct Case {
    AsmReloc reloc;
    bool in_data;
    std::string message;
  };
  // Text and data hold 8 + 4 bytes, so a long at 10 would run past the image. The last case lies
  // in data, and the message counts it from the start of text: 8 + 3 is 11.
  const std::vector<Case> cases = {
      {reloc_to("x", 0, RelocKind::Abs8), false, "relocation Abs8 has no Pure C object encoding"},
      {reloc_to("x", 0, RelocKind::Pc8), false, "relocation Pc8 has no Pure C object encoding"},
      {reloc_to("x", 0, RelocKind::Sub16), false, "relocation Sub16 has no Pure C object encoding"},
      {reloc_to("x", 10, RelocKind::Abs32), false, "Pure C relocation offset 10 out of range"},
      {reloc_to("x", 3, RelocKind::Abs32), true, "Pure C relocation offset 11 out of range"},
  };
  for (const Case& c : cases) {
    SectionSet s;
    s.text.bytes.assign(8, 0);
    s.data.bytes.assign(4, 0);
    (c.in_data ? s.data : s.text).relocs.push_back(c.reloc);
    auto r = dri::write_dri_object(s, SymbolTable{}, dri::DriFlavor::Plain);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error().text(), c.message);
  }
}

// ---------------------------------------------------------------------------
// Amiga hunk

struct Hunk {
  std::string name;
  std::uint32_t type = 0;
  Bytes body;
  std::uint32_t bss_longs = 0;
  struct Common {
    std::string name;
    std::uint32_t size_longs;
    std::vector<std::uint32_t> refs;
  };
  std::vector<Common> commons;
};
struct HunkUnit {
  std::string unit;
  std::vector<Hunk> hunks;
};

// Names are counted in longs and filled up with zeros, which are stripped here. The cursor moves
// over the padded length, not the trimmed one, or the next field would be read from the wrong
// place.
std::string read_name(const Bytes& b, std::size_t& at, std::uint32_t longs) {
  std::string s(reinterpret_cast<const char*>(b.data() + at), 4 * longs);
  at += 4 * longs;
  while (!s.empty() && s.back() == 0) s.pop_back();
  return s;
}

// A file is the unit header 0x3E7 with its name, then hunks until the input ends. Each hunk is a
// name block 0x3E8, a type with its size, an optional block 0x3EF of external references, and the
// end mark 0x3F2. Sizes are in longs.
HunkUnit read_hunk(const Bytes& b) {
  HunkUnit u;
  std::size_t at = 0;
  EXPECT_EQ(be32(b, at), 0x3E7u);
  at += 4;
  const std::uint32_t n = be32(b, at);
  at += 4;
  u.unit = read_name(b, at, n);
  while (at < b.size()) {
    Hunk h;
    EXPECT_EQ(be32(b, at), 0x3E8u);
    const std::uint32_t nl = be32(b, at + 4);
    at += 8;
    h.name = read_name(b, at, nl);
    h.type = be32(b, at);
    at += 4;
    // A bss hunk gives its size alone, with no bytes behind it; skipping a body here would lose
    // the position of the next block.
    if (h.type == 0x3EB) {
      h.bss_longs = be32(b, at);
      at += 4;
    } else {
      const std::uint32_t longs = be32(b, at);
      h.body = slice(b, at + 4, 4 * longs);
      at += 4 + 4 * longs;
    }
    if (be32(b, at) == 0x3EF) {
      at += 4;
      // A zero word ends the list. Otherwise the top byte is the kind, 0x82 for a common symbol,
      // and the lower 24 bits are the length of its name in longs; the size, a count and that many
      // offsets follow.
      while (const std::uint32_t head = be32(b, at)) {
        at += 4;
        EXPECT_EQ(head >> 24, 0x82u);
        Hunk::Common c;
        c.name = read_name(b, at, head & 0xFFFFFF);
        c.size_longs = be32(b, at);
        const std::uint32_t count = be32(b, at + 4);
        at += 8;
        for (std::uint32_t i = 0; i < count; ++i, at += 4) c.refs.push_back(be32(b, at));
        h.commons.push_back(c);
      }
      at += 4;
    }
    EXPECT_EQ(be32(b, at), 0x3F2u);
    at += 4;
    u.hunks.push_back(h);
  }
  return u;
}

TEST(HunkWriter, EmptyAssemblyIsUnitAndEmptyTextHunk) {
  auto r = hunk::write_hunk_object(SectionSet{}, SymbolTable{}, "IN");
  ASSERT_TRUE(r.ok());
  // The unit name takes one long, filled up with two zeros. An assembly with no content still gets
  // a text hunk, with the size 0.
  const Bytes expected = {0, 0, 3,   0xE7, 0,   0,   0, 1, 'I', 'N',  0, 0, 0, 0, 3, 0xE8, 0, 0,
                          0, 1, 'T', 'E',  'X', 'T', 0, 0, 3,   0xE9, 0, 0, 0, 0, 0, 0,    3, 0xF2};
  EXPECT_EQ(r.value(), expected);
  auto bare = hunk::write_hunk_object_without_symbols(SectionSet{}, "");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(slice(bare.value(), 0, 8), (Bytes{0, 0, 3, 0xE7, 0, 0, 0, 0}));
}

TEST(HunkWriter, HunksAndCommonsReadBack) {
  struct Case {
    std::string what;
    std::uint32_t text, data, bss;
    std::vector<std::pair<std::string, std::uint32_t>> hunks;  // name, type
  };
  // Empty sections get no hunk here as long as another one has content. Sizes round up to whole
  // longs: five text bytes become 8 with three zeros added, and nine bss bytes become 3 longs.
  const std::vector<Case> cases = {
      {"text only", 5, 0, 0, {{"TEXT", 0x3E9}}},
      {"data only", 0, 4, 0, {{"DATA", 0x3EA}}},
      {"bss only", 0, 0, 9, {{"UDATA", 0x3EB}}},
      {"all", 2, 3, 4, {{"TEXT", 0x3E9}, {"DATA", 0x3EA}, {"UDATA", 0x3EB}}},
  };
  for (const Case& c : cases) {
    SectionSet s;
    s.text.bytes.assign(c.text, 0xAB);
    s.data.bytes.assign(c.data, 0xCD);
    s.bss.pending_fill = c.bss;
    auto r = hunk::write_hunk_object(s, SymbolTable{}, "unit");
    ASSERT_TRUE(r.ok()) << c.what;
    const HunkUnit u = read_hunk(r.value());
    EXPECT_EQ(u.unit, "unit");
    ASSERT_EQ(u.hunks.size(), c.hunks.size()) << c.what;
    for (std::size_t i = 0; i < c.hunks.size(); ++i) {
      EXPECT_EQ(u.hunks[i].name, c.hunks[i].first) << c.what;
      EXPECT_EQ(u.hunks[i].type, c.hunks[i].second) << c.what;
    }
    if (c.what == "text only") {
      EXPECT_EQ(u.hunks[0].body, (Bytes{0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0, 0, 0}));
    }
    if (c.what == "bss only") {
      EXPECT_EQ(u.hunks[0].bss_longs, 3u);
    }
  }

  SectionSet s;
  s.data.bytes.assign(16, 0);
  SymbolTable y;
  symbol::declare_common(y, "shared", 10, 2);
  symbol::declare_common(y, "both", 8, 2);
  // Has no reference, but is still declared: it appears in the first hunk with no offsets. Its 10
  // bytes round up to 3 longs.
  symbol::declare_common(y, "idle", 10, 2);
  s.data.relocs.push_back(reloc_to("shared", 4, RelocKind::Abs32));
  s.data.relocs.push_back(reloc_to("shared", 12, RelocKind::Abs32));
  s.data.relocs.push_back(reloc_to("shared", 8, RelocKind::Abs16));  // not listed
  s.data.relocs.push_back(reloc_to("both", 0, RelocKind::Abs32));
  s.text.relocs.push_back(reloc_to("both", 0, RelocKind::Abs32));
  auto r = hunk::write_hunk_object(s, y, "m");
  ASSERT_TRUE(r.ok());
  // Each hunk lists the offsets of its own references, so both appears in the two hunks and shared
  // in the data hunk alone. The lists follow neither the names nor the offsets: shared comes
  // before both in data although both is used at 0.
  const HunkUnit u = read_hunk(r.value());
  ASSERT_EQ(u.hunks.size(), 2u);
  EXPECT_TRUE(u.hunks[0].body.empty());  // commons keep an empty text hunk
  ASSERT_EQ(u.hunks[0].commons.size(), 2u);
  EXPECT_EQ(u.hunks[0].commons[0].name, "both");
  EXPECT_EQ(u.hunks[0].commons[0].refs, (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(u.hunks[0].commons[1].name, "idle");
  EXPECT_EQ(u.hunks[0].commons[1].size_longs, 3u);
  EXPECT_TRUE(u.hunks[0].commons[1].refs.empty());
  ASSERT_EQ(u.hunks[1].commons.size(), 2u);
  EXPECT_EQ(u.hunks[1].commons[0].name, "shared");
  EXPECT_EQ(u.hunks[1].commons[0].refs, (std::vector<std::uint32_t>{4, 12}));
  EXPECT_EQ(u.hunks[1].commons[1].name, "both");
}

TEST(HunkWriter, UnitNameFromTheSourceFile) {
  // The directory ends at the last separator of either kind, and just the last extension is
  // dropped, so a.b.asm keeps a.b. The Lattice case gets IN, although its file is called prog.s as
  // well.
  const std::vector<std::tuple<std::string, Dialect, std::string>> cases = {
      {"dir/sub\\prog.s", Dialect::Vasm, "prog"},
      {"a.b.asm", Dialect::Devpac3, "a.b"},
      {"plain", Dialect::Vasm, "plain"},
      {"x/prog.s", Dialect::Lattice, "IN"},
  };
  for (const auto& [file, dialect, unit] : cases) {
    EXPECT_EQ(hunk::unit_name_for(file, dialect), unit) << file;
  }
}

// ---------------------------------------------------------------------------
// Seka

TEST(SekaWriter, StreamsReadBack) {
  struct Case {
    std::string what;
    Bytes text, data;
    std::vector<AsmReloc> relocs;
    Bytes expected;
  };
  // 0xA0 introduces a control pair: 0xA0 1 opens the text and closes the stream, 0xA0 2 opens the
  // data, and 0xA0 0 goes before a byte pair that would itself look like control, such as 0xA5
  // 0x00. Bytes are taken in pairs, counted anew after each relocated field; a single byte at the
  // end is written as it is.
  const std::vector<Case> cases = {
      {"empty", {}, {}, {}, {0xA0, 1, 0xA0, 1}},
      {"escape",
       {0x12, 0x34, 0xA5, 0x00, 0x56},
       {},
       {},
       {0xA0, 1, 0x12, 0x34, 0xA0, 0, 0xA5, 0, 0x56, 0xA0, 1}},
      {"odd last byte", {0xA5}, {}, {}, {0xA0, 1, 0xA5, 0xA0, 1}},
      {"word field",
       {0x4E, 0x71, 0x00, 0x10},
       {},
       {reloc_to("x", 2, RelocKind::Abs16)},
       {0xA0, 1, 0x4E, 0x71, 0xA1, 2, 0, 0, 0, 0, 0xA0, 1}},
      {"pairing follows the field",
       {0x00, 0, 0, 0xA2, 0x01},
       {},
       {reloc_to("x", 1, RelocKind::Abs16)},
       {0xA0, 1, 0x00, 0xA1, 2, 0, 0, 0, 0, 0xA0, 0, 0xA2, 0x01, 0xA0, 1}},
      {"pc and data relocations leave no trace",
       {0xA1, 0},
       {0xAA, 1},
       {reloc_to("x", 0, RelocKind::Pc16)},
       {0xA0, 1, 0xA0, 0, 0xA1, 0, 0xA0, 2, 0xA0, 0, 0xAA, 1, 0xA0, 1}},
  };
  for (const Case& c : cases) {
    SectionSet s;
    s.text.bytes = c.text;
    s.data.bytes = c.data;
    s.text.relocs = c.relocs;
    // The data relocation has to leave no trace in the stream. It is removed again for cases
    // without data, where offset 0 would have no byte to stand on.
    s.data.relocs.push_back(reloc_to("y", 0, RelocKind::Abs16));
    if (c.data.empty()) s.data.relocs.clear();
    auto r = seka::write_seka_object(s, SymbolTable{});
    ASSERT_TRUE(r.ok()) << c.what;
    EXPECT_EQ(r.value(), c.expected) << c.what;
  }
}

TEST(SekaWriter, ExportsUpperCasedGlobals) {
  SectionSet s;
  SymbolTable y;
  symbol::define_label(y, "start", 0, SymbolSection::text(), 0, 0);
  set_global(y, "start");
  symbol::define_label(y, "hidden", 0, SymbolSection::text(), 0, 0);
  symbol::declare_external(y, "imported");
  // The UTF-8 letters are upper-cased as characters, not bytes: the u with diaeresis changes its
  // second byte from 0xBC to 0x9C, and the sharp s grows into two letters, SS. No length is stored
  // for a name; its last byte has the high bit set.
  symbol::define_label(y, "gr\xC3\xBC\xC3\x9F", 0, SymbolSection::text(), 0, 0);
  set_global(y, "gr\xC3\xBC\xC3\x9F");
  auto r = seka::write_seka_object(s, y);
  ASSERT_TRUE(r.ok());
  const Bytes expected = {0xA3, 'S', 'T',  'A', 'R', 'T' | 0x80, 0,    1,    0,          0,
                          0,    0,   0xA3, 'G', 'R', 0xC3,       0x9C, 'S',  'S' | 0x80, 0,
                          1,    0,   0,    0,   0,   0xA0,       1,    0xA0, 1};
  EXPECT_EQ(r.value(), expected);
}

TEST(SekaWriter, Refusals) {
  struct Case {
    std::vector<AsmReloc> relocs;
    std::uint32_t bss;
    std::string message;
  };
  // The section has 8 bytes. The first long moves the cursor to 4, so a second relocation at 0
  // falls behind it. Offset 9 lies past the end, while a long at 6 starts inside and would end at
  // 10.
  const std::vector<Case> cases = {
      {{reloc_to("a", 0, RelocKind::Abs32), reloc_to("b", 0, RelocKind::Abs16)},
       0,
       "overlapping abs reloc at 0 (cursor 4)"},
      {{reloc_to("a", 9, RelocKind::Abs16)}, 0, "reloc offset 9 past section end"},
      {{reloc_to("a", 6, RelocKind::Abs32)}, 0, "reloc field at 6 overflows section"},
  };
  for (const Case& c : cases) {
    SectionSet s;
    s.text.bytes.assign(8, 0);
    s.text.relocs = c.relocs;
    auto r = seka::write_seka_object(s, SymbolTable{});
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error(), c.message);
  }
  SectionSet s;
  s.bss.pending_fill = 2;
  auto r = seka::write_seka_object(s, SymbolTable{});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("BSS section is not supported"), std::string::npos);
}

// ---------------------------------------------------------------------------
// l.out

TEST(LoutWriter, HeaderAndImages) {
  struct Case {
    std::uint32_t text, data;
    std::uint8_t flag;
  };
  // The sizes are stored as 16-bit words, low byte first: 0x1234 becomes 34 12. 0xFFFF is the
  // largest size that fits, and the last case sets the flag, which moves the text size from offset
  // 10 to 14.
  for (const Case& c : std::vector<Case>{{0, 0, 0}, {0x1234, 3, 0}, {0xFFFF, 0, 0}, {6, 2, 1}}) {
    SectionSet s;
    s.text.bytes.assign(c.text, 0x11);
    s.data.bytes.assign(c.data, 0x22);
    auto r = lout::write_lout_object(s, c.flag);
    ASSERT_TRUE(r.ok());
    const Bytes& b = r.value();
    ASSERT_EQ(b.size(), 48u + c.text + c.data);
    Bytes header(48, 0);
    header[0] = 7, header[1] = 1, header[2] = 0x10, header[4] = 0x0A, header[6] = 0x30;
    const std::size_t at = c.flag ? 14 : 10;
    header[at] = static_cast<std::uint8_t>(c.text),
    header[at + 1] = static_cast<std::uint8_t>(c.text >> 8);
    header[18] = static_cast<std::uint8_t>(c.data),
    header[19] = static_cast<std::uint8_t>(c.data >> 8);
    EXPECT_EQ(slice(b, 0, 48), header);
    if (c.text) {
      EXPECT_EQ(b[48], 0x11);
    }
    if (c.data) {
      EXPECT_EQ(b[48 + c.text], 0x22);
    }
  }
  SectionSet big;
  // One more than 16 bits can hold. Both sections are too large at first and text is the one
  // reported; with text emptied the data error shows.
  big.text.pending_fill = 0x10000;
  big.data.pending_fill = 0x10000;
  EXPECT_EQ(lout::write_lout_object(big).error(), "l.out text section too large");
  big.text.pending_fill = 0;
  EXPECT_EQ(lout::write_lout_object(big).error(), "l.out data section too large");
}

// ---------------------------------------------------------------------------
// A small ELF32 reader for the objects the converters write.

struct ElfReloc {
  std::uint32_t offset;
  std::uint8_t type;
  std::string symbol;  // a section symbol reads as its section's name
  std::int32_t addend;
  friend bool operator==(const ElfReloc&, const ElfReloc&) = default;
};
struct ElfSymbol {
  std::string name, section;
  std::uint32_t value;
  bool global;
  friend bool operator==(const ElfSymbol&, const ElfSymbol&) = default;
};
struct ElfObject {
  std::map<std::string, Bytes> contents;                // progbits sections
  std::map<std::string, std::uint32_t> sizes;           // every section
  std::map<std::string, std::vector<ElfReloc>> relocs;  // by relocated section
  std::vector<ElfSymbol> symbols;                       // named, non-section symbols
};

// Runs over the sections twice. Relocations refer to symbols by index, and their section may stand
// before the symbol table, so the table is collected in full on the first pass.
ElfObject read_elf(const Bytes& b) {
  ElfObject o;
  EXPECT_TRUE(gst::is_elf_image(b));
  const std::uint32_t shoff = be32(b, 32);
  const std::uint16_t shnum = be16(b, 48), shstrndx = be16(b, 50);
  struct Sh {
    std::uint32_t name, type, offset, size, link, info;
  };
  std::vector<Sh> sh;
  for (std::uint16_t i = 0; i < shnum; ++i) {
    const std::size_t at = shoff + 40u * i;
    // From each 40-byte header: name, type, file offset, size, link and info. The type numbers
    // tested below are 1 for contents, 2 for a symbol table and 4 for relocations with addends.
    sh.push_back({be32(b, at), be32(b, at + 4), be32(b, at + 16), be32(b, at + 20),
                  be32(b, at + 24), be32(b, at + 28)});
  }
  auto str = [&](std::uint32_t table, std::uint32_t at) {
    std::string s;
    for (std::size_t p = sh[table].offset + at; b.at(p) != 0; ++p) s += static_cast<char>(b[p]);
    return s;
  };
  auto section_name = [&](std::uint32_t i) { return str(shstrndx, sh[i].name); };
  std::vector<std::pair<std::string, std::string>> symtab;  // name, section
  for (std::uint16_t i = 0; i < shnum; ++i) {
    const std::string name = section_name(i);
    o.sizes[name] = sh[i].size;
    if (sh[i].type == 1) o.contents[name] = slice(b, sh[i].offset, sh[i].size);
    if (sh[i].type != 2) continue;
    for (std::uint32_t k = 0; k < sh[i].size / 16; ++k) {
      const std::size_t at = sh[i].offset + 16u * k;
      const std::uint16_t shndx = be16(b, at + 14);
      // Index 0 means undefined, and reserved indices such as the one for absolute symbols are
      // above the section count; both give an empty section name.
      const std::string sec = shndx != 0 && shndx < shnum ? section_name(shndx) : "";
      const std::uint8_t info = b.at(at + 12);
      std::string n = str(sh[i].link, be32(b, at));
      if ((info & 0xF) == 3) n = sec;
      // Each entry is kept, the null one at 0 too, so that the position in this list equals the
      // index a relocation carries. The filter for named symbols applies to o.symbols alone.
      symtab.emplace_back(n, sec);
      if ((info & 0xF) != 3 && !n.empty()) {
        o.symbols.push_back({n, sec, be32(b, at + 4), (info >> 4) == 1});
      }
    }
  }
  for (std::uint16_t i = 0; i < shnum; ++i) {
    if (sh[i].type != 4) continue;
    // info of a relocation section gives the section it applies to, whose name becomes the key;
    // the upper 24 bits of a record's own info are the symbol index and the low byte is the type.
    auto& list = o.relocs[section_name(sh[i].info)];
    for (std::uint32_t k = 0; k < sh[i].size / 12; ++k) {
      const std::size_t at = sh[i].offset + 12u * k;
      const std::uint32_t info = be32(b, at + 4);
      list.push_back({be32(b, at), static_cast<std::uint8_t>(info & 0xFF),
                      symtab.at(info >> 8).first, static_cast<std::int32_t>(be32(b, at + 8))});
    }
  }
  return o;
}

// ---------------------------------------------------------------------------
// GST

Bytes gst_of(const SectionSet& s, const SymbolTable& y, gst::GstFlavor flavor,
             const gst::GstUnit& unit = {}, std::optional<gst::GstAsmExtras> extras = {}) {
  auto r = gst::write_gst_object(s, y, unit, flavor, extras);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? r.value() : Bytes{};
}

// Finds the bytes at any position, without regard to where records begin, so a needle should be
// long enough not to turn up by chance inside content.
bool contains(const Bytes& hay, const Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

TEST(GstWriter, FixedRecords) {
  gst::GstUnit unit;
  unit.base_name = "prog.s";
  // An empty plain object with a file name: SOURCE, then END.
  Bytes expected = {0xFB, 0x01, 6};
  for (char c : std::string("prog.s")) expected.push_back(static_cast<std::uint8_t>(c));
  expected.insert(expected.end(), {0xFB, 0x13});
  EXPECT_EQ(gst_of(SectionSet{}, SymbolTable{}, gst::GstFlavor::Plain, unit), expected);
  // Plain ignores a module name; Devpac names an anonymous module.
  unit.module_name = "MINE";
  EXPECT_EQ(gst_of(SectionSet{}, SymbolTable{}, gst::GstFlavor::Plain, unit), expected);
  gst::GstUnit anon;
  anon.base_name = "prog.s";
  Bytes devpac = {0xFB, 0x01, 11};
  for (char c : std::string("ANON_MODULE")) devpac.push_back(static_cast<std::uint8_t>(c));
  devpac.insert(devpac.end(), {0xFB, 0x13});
  EXPECT_EQ(gst_of(SectionSet{}, SymbolTable{}, gst::GstFlavor::Devpac, anon), devpac);

  // Content 0xFB is doubled; a relocated field leaves no trace of its bytes.
  SectionSet s;
  s.text.bytes = {0x4E, 0xFB, 0x4E, 0xB9, 0xFB, 0xFB, 0xFB, 0xFB};
  s.text.relocs.push_back(reloc_to("foo", 4, RelocKind::Abs32, 8));
  // Added after the relocation at 4 though it lies at 2: the expected body has them in order of
  // offset, so the order of this list must not matter.
  s.text.relocs.push_back(reloc_to(SymbolSection::text(), 2, RelocKind::Abs16, 6));
  SymbolTable y;
  symbol::define_label(y, "entry", 2, SymbolSection::text(), 0, 0);
  set_global(y, "entry");
  symbol::define_symbol(y, "CONST", 5, SymbolSection::absolute(), 0, 0);
  set_global(y, "CONST");
  const Bytes plain = gst_of(s, y, gst::GstFlavor::Plain);
  const Bytes body = {0xFB, 0x04, 0xFF, 0xFF, 0x4E, 0xFB, 0xFB,
                      // text+6 as a 16-bit field, then foo+8 as a 32-bit field
                      0xFB, 0x07, 0, 0, 0, 6, 0x52, '+', 0xFF, 0xFF, 0xFB, 0xFB, 0x07, 0, 0, 0, 8,
                      0x54, '+', 0, 1, 0xFB,
                      // the exported label after the body; no record for the equate
                      0xFB, 0x06, 5, 'e', 'n', 't', 'r', 'y', 0, 0, 0, 2, 0xFF, 0xFF, 0xFB, 0x13};
  const Bytes defines = {0xFB, 0x10, 0xFF, 0xFF, 4, 't', 'e', 'x', 't',
                         0xFB, 0x10, 0,    1,    3, 'f', 'o', 'o'};
  EXPECT_EQ(plain, [&] {
    Bytes all = defines;
    all.insert(all.end(), body.begin(), body.end());
    return all;
  }());
  // GST ASM upper-cases names: one DEFINE for both references to foo.
  s.text.relocs = {reloc_to("foo", 0, RelocKind::Abs16), reloc_to("foo", 4, RelocKind::Abs32)};
  gst::GstUnit order;
  // Sections are given by number, 0 for text, 1 for data and 2 for bss, in the order in which they
  // were named.
  order.section_order = {0};
  const Bytes upper = gst_of(s, y, gst::GstFlavor::GstAsm, order);
  EXPECT_TRUE(contains(upper, {0xFB, 0x10, 0, 1, 3, 'F', 'O', 'O'}));
  EXPECT_FALSE(contains(upper, {0xFB, 0x10, 0, 2}));
  EXPECT_TRUE(contains(upper, {0xFB, 0x06, 5, 'E', 'N', 'T', 'R', 'Y'}));
}

TEST(GstWriter, FlavoursNumberSectionsTheirWay) {
  SectionSet s;
  s.text.bytes = {0x4E, 0x75};
  s.data.bytes = {1, 2, 3};
  s.bss.pending_fill = 5;
  // Metacomco with an OFFSET block that reached 6.
  gst::GstUnit meta;
  meta.offset_counter = 6;
  // Metacomco numbers the sections downwards from -1, with OFFSET first, so text is -2, data -3
  // and bss -4. Contents are filled up to a multiple of four bytes: the OFFSET block from 6 to 8,
  // text from 2 to 4, data from 3 to 4 and bss from 5 to 8.
  const Bytes m = gst_of(s, SymbolTable{}, gst::GstFlavor::Metacomco, meta);
  Bytes head = {0xFB, 0x10, 0xFF, 0xFF, 6,    'O', 'F',  'F',  'S',  'E',  'T',  0xFB, 0x10, 0xFF,
                0xFE, 4,    'T',  'E',  'X',  'T', 0xFB, 0x10, 0xFF, 0xFD, 4,    'D',  'A',  'T',
                'A',  0xFB, 0x10, 0xFF, 0xFC, 3,   'B',  'S',  'S',  0xFB, 0x04, 0xFF, 0xFF, 0,
                0,    0,    0,    0,    0,    0,   0,    0xFB, 0x04, 0xFF, 0xFE, 0x4E, 0x75, 0,
                0,    0xFB, 0x04, 0xFF, 0xFD, 1,   2,    3,    0,    0xFB, 0x04, 0xFF, 0xFC, 0,
                0,    0,    0,    0,    0,    0,   0,    0xFB, 0x13};
  EXPECT_EQ(m, head);
  // GST ASM with sections named data first: DATA is -1 and comes first.
  gst::GstUnit order;
  order.section_order = {1, 0, 1};
  // The repeated 1 in the order has no effect. Text is -2 although its name record still comes
  // first, and bss has a name record but no body here. The comment hi is written with a blank
  // behind it and the length 3.
  const Bytes g = gst_of(s, SymbolTable{}, gst::GstFlavor::GstAsm, order,
                         gst::GstAsmExtras{std::string("hi"), 0x1000u});
  const Bytes expected = {0xFB, 0x10, 0xFF, 0xFE, 4,    'T',  'E',  'X',  'T',  0xFB, 0x10,
                          0xFF, 0xFF, 4,    'D',  'A',  'T',  'A',  0xFB, 0x10, 0xFF, 0xFD,
                          3,    'B',  'S',  'S',  0xFB, 0x03, 0,    0,    0x10, 0,    0xFB,
                          0x02, 3,    'h',  'i',  ' ',  0xFB, 0x04, 0xFF, 0xFF, 1,    2,
                          3,    0xFB, 0x04, 0xFF, 0xFE, 0x4E, 0x75, 0xFB, 0x13};
  EXPECT_EQ(g, expected);
}

TEST(GstWriter, ReservedSpansBecomeOffsetRecordsInGstAsm) {
  // Two adjacent reservations merge into one span of 100 bytes at 2.
  for (std::uint32_t next_reloc : {110u, 50u}) {
    SectionSet s;
    s.text.bytes = {0x4E, 0x71};
    // resize adds the 100 zero bytes that the two reservations cover, 60 from offset 2 and 40 from
    // 62; the ten 0x11 bytes then start at 102.
    s.text.bytes.resize(102);
    s.text.bytes.insert(s.text.bytes.end(), 10, 0x11);
    s.text.reservations.emplace_back(2, 60);
    s.text.reservations.emplace_back(62, 40);
    s.text.relocs.push_back(reloc_to("x", next_reloc, RelocKind::Abs16));
    gst::GstUnit order;
    order.section_order = {0};
    const Bytes g = gst_of(s, SymbolTable{}, gst::GstFlavor::GstAsm, order);
    const bool one_record = contains(g, {0xFB, 0x05, 0, 0, 0, 100});
    // A relocation at 50 falls into the reserved span, which then does not go out as one record;
    // one at 110 lies behind it.
    EXPECT_EQ(one_record, next_reloc >= 102) << next_reloc;
  }
}

TEST(GstWriter, Refusals) {
  SectionSet s;
  s.text.bytes = {0, 0};
  s.text.relocs.push_back(reloc_to(SymbolSection::text(), 0, RelocKind::GstLink));
  auto plain = gst::write_gst_object(s, SymbolTable{}, {}, gst::GstFlavor::Plain, std::nullopt);
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error(),
            "GstLink relocation requires GST ASM (-LINK) output; use --dialect=gstasm");
  s.text.relocs.front().kind = RelocKind::Sub16;
  gst::GstUnit order;
  order.section_order = {0};
  auto gstasm =
      gst::write_gst_object(s, SymbolTable{}, order, gst::GstFlavor::GstAsm, std::nullopt);
  ASSERT_FALSE(gstasm.ok());
  EXPECT_EQ(gstasm.error(), "unsupported relocation type in GST ASM emit");
}

// A unit with text, data and bss content, symbols and relocations of each kind.
struct Unit {
  SectionSet sections;
  SymbolTable symbols;
};
Unit convertible_unit() {
  Unit u;
  // The relocated fields hold zeros, so whatever a format stores in them shows up after the trip.
  // They are the longs at 2 in text and at 0 in data, and the word at 8 in text.
  u.sections.text.bytes = {0x4E, 0xB9, 0, 0, 0, 0, 0x41, 0xFA, 0, 0, 0x4E, 0x75};
  u.sections.text.relocs.push_back(reloc_to("ext", 2, RelocKind::Abs32));
  u.sections.text.relocs.push_back(reloc_to(SymbolSection::data(), 8, RelocKind::Pc16, 2));
  u.sections.data.bytes = {0, 0, 0, 0, 9, 9, 9, 9};
  u.sections.data.relocs.push_back(reloc_to(SymbolSection::text(), 0, RelocKind::Abs32, 10));
  u.sections.bss.pending_fill = 8;
  symbol::define_label(u.symbols, "main", 0, SymbolSection::text(), 0, 0);
  set_global(u.symbols, "main");
  symbol::define_label(u.symbols, "table", 4, SymbolSection::data(), 0, 0);
  set_global(u.symbols, "table");
  symbol::define_label(u.symbols, "buf", 4, SymbolSection::bss(), 0, 0);
  set_global(u.symbols, "buf");
  symbol::define_label(u.symbols, "local", 10, SymbolSection::text(), 0, 0);
  symbol::declare_external(u.symbols, "ext");
  return u;
}

// The fields as the format leaves them: the PC-relative one to data and
// the absolute one to text.
struct ConvertedFields {
  std::uint8_t pc_to_data = 0, abs_to_text = 0;
};

void expect_converted(const ElfObject& o, ConvertedFields fields) {
  const Unit u = convertible_unit();
  Bytes text = u.sections.text.bytes, data = u.sections.data.bytes;
  // The low byte is enough, since the stored values stay below 256: the word at 8 ends in text[9]
  // and the long at 0 ends in data[3].
  text[9] = fields.pc_to_data;
  data[3] = fields.abs_to_text;
  EXPECT_EQ(o.contents.at(".text"), text);
  EXPECT_EQ(o.contents.at(".data"), data);
  EXPECT_EQ(o.sizes.at(".bss"), 8u);
  // Types 1 and 5 are the ELF codes of the 68000 family for a 32-bit absolute and a 16-bit
  // PC-relative field. The addends have to be the same for each format, whatever the format left
  // in the field.
  const std::vector<ElfReloc> text_relocs = {{2, 1, "ext", 0}, {8, 5, ".data", 2}};
  EXPECT_EQ(o.relocs.at(".text"), text_relocs);
  const std::vector<ElfReloc> data_relocs = {{0, 1, ".text", 10}};
  EXPECT_EQ(o.relocs.at(".data"), data_relocs);
  std::vector<ElfSymbol> globals;
  for (const auto& s : o.symbols) {
    // ext is undefined, so its section is empty and it is passed over. Locals are skipped as well,
    // so a format need not carry them for this check.
    if (s.global && s.section != "") globals.push_back(s);
  }
  const std::vector<ElfSymbol> expected = {
      {"buf", ".bss", 4, true}, {"main", ".text", 0, true}, {"table", ".data", 4, true}};
  EXPECT_EQ(globals, expected);
}

TEST(GstReadBack, ConvertsToElf) {
  const Unit u = convertible_unit();
  for (auto flavor : {gst::GstFlavor::Plain, gst::GstFlavor::Devpac, gst::GstFlavor::GstAsm,
                      gst::GstFlavor::Metacomco}) {
    gst::GstUnit unit;
    unit.section_order = {1, 2, 0};  // GST ASM numbers data first
    unit.offset_counter = 4;         // Metacomco puts an OFFSET section first
    const Bytes g = gst_of(u.sections, u.symbols, flavor, unit);
    auto elf = objconv::gst_to_elf(g);
    ASSERT_TRUE(elf.ok()) << elf.error().text();
    ElfObject o = read_elf(elf.value());
    if (flavor == gst::GstFlavor::GstAsm) {
      // GST ASM writes names in upper case.
      for (auto& s : o.symbols) {
        for (char& c : s.name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      // Section names come from the ELF reader in lower case, so ext is the one symbol name in
      // these relocations that needs changing back.
      for (auto& r : o.relocs[".text"]) {
        if (r.symbol == "EXT") r.symbol = "ext";
      }
    }
    // No flavour leaves anything in the fields, because a GST relocation carries its addend in the
    // record; both bytes are expected to be 0.
    expect_converted(o, {});
  }
  // An id no section name explains is refused with that id.
  const Bytes odd = {0xFB, 0x04, 0xFF, 0xFC, 1, 0xFB, 0x13};
  auto bad = objconv::gst_to_elf(odd);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind, gst_reader::GstError::Kind::SectionId);
  EXPECT_EQ(bad.error().id, 0xFFFC);
  EXPECT_FALSE(objconv::gst_to_elf({0xFB, 0x04, 0xFF}).ok());
  EXPECT_FALSE(gst::is_elf_image({0x7F, 'E', 'L'}));
}

// ---------------------------------------------------------------------------
// Pure C

Bytes purec_of(const SectionSet& s, const SymbolTable& y) {
  auto r = purec::write_purec_object(s, y);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : purec::describe_error(r.error()));
  return r.ok() ? r.value() : Bytes{};
}

TEST(PureCWriter, FixedLayout) {
  // After the magic come the sizes of the image, the record stream and the name table, and zeros
  // fill the header up to 32 bytes. Even an empty object has three records, for the text start,
  // its name and the end, and a name table of two zero bytes.
  Bytes empty = {0x4E, 0xFA, 0x00, 0x1C, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 2};
  empty.insert(empty.end(), 16, 0);
  empty.insert(empty.end(), {3, 0, 0xFF, 0xFF, 9, 0, 0, 0, 1, 0, 0xFF, 0xFF, 0, 0});
  EXPECT_EQ(purec_of(SectionSet{}, SymbolTable{}), empty);

  // A data symbol at 4 behind ten text bytes stands at position 14; a
  // name with a dot is left out; 300 bytes apart takes a long step.
  SectionSet s;
  s.text.bytes.assign(10, 0x4E);
  s.data.bytes.assign(300, 0);
  SymbolTable y;
  symbol::define_label(y, "d", 4, SymbolSection::data(), 0, 0);
  set_global(y, "d");
  symbol::define_label(y, "a.b", 0, SymbolSection::text(), 0, 0);
  const Bytes b = purec_of(s, y);
  const std::uint32_t image = be32(b, 4), stream = be32(b, 8);
  EXPECT_EQ(image, 310u);
  const Bytes records = slice(b, 32 + image, stream);
  // Records are four bytes each, and the second byte is the distance from the position before.
  // From 14 to the end at 310 are 296 bytes, more than a byte can hold, so a record of type 2
  // takes one step of 256 and the end record, type 1, the other 40.
  const Bytes expected = {3, 0,  0xFF, 0xFF, 9, 0,    0,    1,      // text start, its name
                          4, 10, 0xFF, 0xFF, 9, 0,    0,    2,      // data start at 10, its name
                          8, 4,  0,    0,                           // d at 14
                          2, 0,  0,    1,    1, 0x28, 0xFF, 0xFF};  // end at 310: step 296
  EXPECT_EQ(records, expected);
  const Bytes table = slice(b, 32 + image + stream, be32(b, 12));
  EXPECT_EQ(table, (Bytes{1, 'd', 0, 0}));

  SectionSet bad;
  bad.text.bytes = {0, 0};
  bad.text.relocs.push_back(reloc_to("x", 1, RelocKind::Abs8));
  auto r = purec::write_purec_object(bad, SymbolTable{});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(purec::describe_error(r.error()), "relocation Abs8 has no Pure C object encoding");
}

// Builds a file whose sizes agree with its parts; a test that needs a wrong size patches the bytes
// afterwards, as cut[15] does below.
Bytes purec_file(const Bytes& image, const Bytes& stream, const Bytes& table) {
  Bytes b = {0x4E, 0xFA, 0x00, 0x1C};
  for (std::uint32_t v :
       {static_cast<std::uint32_t>(image.size()), static_cast<std::uint32_t>(stream.size()),
        static_cast<std::uint32_t>(table.size())}) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  b.insert(b.end(), 16, 0);
  b.insert(b.end(), image.begin(), image.end());
  b.insert(b.end(), stream.begin(), stream.end());
  b.insert(b.end(), table.begin(), table.end());
  return b;
}

TEST(PureCReader, EdgeCases) {
  // A data symbol at 14 with the data starting at 10 is data + 4; a
  // stream whose length is not a multiple of 4 drops the remainder; a
  // fixup at the image's end reads a zero addend.
  const Bytes image(16, 0xAA);
  // The records give the data start at 10, a symbol 4 further on at 14, and a fixup 2 further on
  // at 16, where the image of 16 bytes ends. Within data the fixup is at 16 - 10 = 6. The last two
  // bytes are the remainder.
  const Bytes stream = {3, 0,  0xFF, 0xFF, 4, 10, 0xFF, 0xFF, 8,    4, 0,
                        0, 11, 2,    0,    0, 1,  0,    0xFF, 0xFF, 7, 7};
  auto r = purec::read_purec_object(purec_file(image, stream, {1, 'd'}));
  ASSERT_TRUE(r.ok()) << purec::describe_error(r.error());
  ASSERT_EQ(r.value().symbols.size(), 1u);
  EXPECT_EQ(r.value().symbols[0].section, 1);
  EXPECT_EQ(r.value().symbols[0].value, 4u);
  ASSERT_EQ(r.value().data_relocs.size(), 1u);
  EXPECT_EQ(r.value().data_relocs[0].offset, 6u);
  EXPECT_EQ(r.value().data_relocs[0].addend, 4);  // the symbol's place, the field read as 0
  // A name table past the input's end leaves no names.
  Bytes cut = purec_file(image, {3, 0, 0xFF, 0xFF, 8, 0, 0, 0}, {});
  // The low byte of the name table size, which now promises nine bytes where the file has none.
  cut[15] = 9;
  auto noname = purec::read_purec_object(cut);
  ASSERT_FALSE(noname.ok());
  EXPECT_EQ(purec::describe_error(noname.error()), "Pure C fixup references bad name index 0");
  EXPECT_EQ(purec::describe_error(purec::read_purec_object({0x4E}).error()),
            "not a Pure C object (bad magic)");
  EXPECT_EQ(purec::describe_error(purec::read_purec_object({0x4E, 0xFA, 0, 0x1C, 0}).error()),
            "truncated Pure C object");
  auto far = purec::read_purec_object(purec_file({0, 0}, {3, 0, 0xFF, 0xFF, 11, 3, 0x80, 0}, {}));
  ASSERT_FALSE(far.ok());
  EXPECT_EQ(purec::describe_error(far.error()), "Pure C relocation offset 3 out of range");
}

TEST(PureCReadBack, ConvertsToElf) {
  const Unit u = convertible_unit();
  auto elf = objconv::purec_to_elf(purec_of(u.sections, u.symbols));
  ASSERT_TRUE(elf.ok()) << purec::describe_error(elf.error());
  // the fields hold their addends
  expect_converted(read_elf(elf.value()), {2, 10});
}

// ---------------------------------------------------------------------------
// a.out read back

TEST(AoutReadBack, ConvertsToElf) {
  const Unit u = convertible_unit();
  auto elf = objconv::aout_to_elf(aout::write_aout_object(u.sections, u.symbols, 0));
  ASSERT_TRUE(elf.ok()) << elf.error().text();
  // The PC-relative field to data holds its addend on the a.out base of
  // data, 2 + 12; the relocation has the addend 2 again.
  expect_converted(read_elf(elf.value()), {14, 10});
}

// A header with the given sizes and relocation and symbol byte counts.
Bytes aout_header(std::uint32_t text, std::uint32_t data, std::uint32_t bss, std::uint32_t syms,
                  std::uint32_t trsize, std::uint32_t drsize) {
  Bytes b;
  for (std::uint32_t v : {0x00010107u, text, data, bss, syms, 0u, trsize, drsize})
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}

TEST(AoutReadBack, Refusals) {
  using Kind = aout::AoutError::Kind;
  struct Case {
    const char* what;
    Bytes bytes;
    Kind kind;
    const char* message;
  };
  // One byte over 256 MiB. No image follows the header, so the refusal has to come from the
  // declared size before any image is looked for.
  Bytes over_text = aout_header(0x10000001, 0, 0, 0, 0, 0);
  Bytes over_bss = aout_header(0, 0, 0x20000000, 0, 0, 0);
  // A text relocation with the length code 3, and one naming symbol 1 of one.
  Bytes bad_length = aout_header(4, 0, 0, 0, 8, 0);
  // Four text bytes, then one record at address 0. The last byte 0x60 sets both length bits, which
  // gives the code 3.
  for (std::uint8_t v : {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0x60}) bad_length.push_back(v);
  Bytes bad_symbol = aout_header(4, 0, 0, 12, 8, 0);
  // The last bytes 1 and 0x50 make an external long against symbol 1. The table added next has one
  // entry, so index 0 is the highest valid one.
  for (std::uint8_t v : {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x50}) bad_symbol.push_back(v);
  for (std::uint8_t v : {0, 0, 0, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0x78, 0})
    bad_symbol.push_back(v);
  Bytes short_text = aout_header(8, 0, 0, 0, 0, 0);
  short_text.resize(36);
  const Case cases[] = {
      {"three bytes", {0x00, 0x01, 0x01}, Kind::BadMagic, "not an a.out object (bad magic)"},
      {"other magic",
       {0x00, 0x01, 0x01, 0x08, 0, 0, 0, 0},
       Kind::BadMagic,
       "not an a.out object (bad magic)"},
      {"header cut before the data size", Bytes{0, 1, 1, 7, 0, 0, 0, 0, 0}, Kind::Truncated,
       "truncated a.out object"},
      {"text over the limit", over_text, Kind::SizeOverLimit,
       "a.out header declares a text size of 268435457 bytes, over the 256 MiB limit — the "
       "object is corrupt or truncated"},
      {"bss over the limit", over_bss, Kind::SizeOverLimit,
       "a.out header declares a bss size of 536870912 bytes, over the 256 MiB limit — the object "
       "is corrupt or truncated"},
      {"text image cut", short_text, Kind::Truncated, "truncated a.out object"},
      {"length code 3", bad_length, Kind::UnknownLengthCode, "unknown a.out reloc length-code 3"},
      {"symbol past the table", bad_symbol, Kind::BadSymbol, "a.out reloc references bad symbol 1"},
  };
  for (const Case& c : cases) {
    auto r = objconv::aout_to_elf(c.bytes);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().kind, c.kind) << c.what;
    EXPECT_EQ(r.error().text(), c.message) << c.what;
  }
  // A text size of exactly 256 MiB is no size error: the image is missing.
  auto at_limit = objconv::aout_to_elf(aout_header(0x10000000, 0, 0, 0, 0, 0));
  ASSERT_FALSE(at_limit.ok());
  EXPECT_EQ(at_limit.error().kind, Kind::Truncated);
}

TEST(AoutReadBack, LocalSegmentsAndShortFields) {
  // Text: a long field to data (segment 6), a word field to bss (segment
  // 8), a byte PC-relative field and a long field with the absolute
  // segment 2, which reads as text with the field's value.
  Bytes b = aout_header(12, 4, 4, 0, 32, 0);
  const Bytes text = {0, 0, 0, 0x14, 0x00, 0x12, 0xFE, 0, 0, 0, 0, 0x30};
  b.insert(b.end(), text.begin(), text.end());
  for (std::uint8_t v : {1, 2, 3, 4}) b.push_back(v);
  const Bytes relocs = {0, 0, 0, 0, 0, 0, 6, 0x40,   // long, data
                        0, 0, 0, 4, 0, 0, 8, 0x20,   // word, bss
                        0, 0, 0, 6, 0, 0, 4, 0x80,   // byte, PC-relative, text
                        0, 0, 0, 8, 0, 0, 2, 0x40};  // long, absolute
  b.insert(b.end(), relocs.begin(), relocs.end());
  for (std::uint8_t v : {0, 0, 0, 4}) b.push_back(v);  // the empty string table
  auto elf = objconv::aout_to_elf(b);
  ASSERT_TRUE(elf.ok()) << elf.error().text();
  const ElfObject o = read_elf(elf.value());
  // The image stays as it was written; the section starts are taken out of the addends, not out of
  // the fields.
  EXPECT_EQ(o.contents.at(".text"), text);
  EXPECT_EQ(o.contents.at(".data"), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(o.sizes.at(".bss"), 4u);
  // 0x14 less the 12 bytes of text; 0x12 less text and data; the byte
  // 0xFE sign-extends.
  const std::vector<ElfReloc> expected = {
      {0, 1, ".data", 8}, {4, 2, ".bss", 2}, {6, 6, ".text", -2}, {8, 1, ".text", 0x30}};
  EXPECT_EQ(o.relocs.at(".text"), expected);
}

// Damaged objects: every truncation and every byte changed to a few
// values is read without a fault (the sanitizers watch), and whatever the
// converters accept comes out as an ELF image.
TEST(ForeignReadBack, DamagedObjectsAreRefusedOrConverted) {
  const Unit u = convertible_unit();
  const Bytes aout = aout::write_aout_object(u.sections, u.symbols, 0);
  const Bytes gst = gst_of(u.sections, u.symbols, gst::GstFlavor::Devpac);
  const Bytes purec = purec_of(u.sections, u.symbols);
  using Convert = bool (*)(const Bytes&);
  const std::pair<const Bytes*, Convert> readers[] = {
      {&aout,
       [](const Bytes& b) {
         auto r = objconv::aout_to_elf(b);
         return !r.ok() || gst::is_elf_image(r.value());
       }},
      {&gst,
       [](const Bytes& b) {
         auto r = objconv::gst_to_elf(b);
         return !r.ok() || gst::is_elf_image(r.value());
       }},
      {&purec,
       [](const Bytes& b) {
         auto r = objconv::purec_to_elf(b);
         return !r.ok() || gst::is_elf_image(r.value());
       }},
  };
  for (const auto& [object, convert] : readers) {
    // An empty object would run neither loop and pass without testing anything.
    ASSERT_FALSE(object->empty());
    for (std::size_t n = 0; n < object->size(); ++n)
      EXPECT_TRUE(
          convert(Bytes(object->begin(), object->begin() + static_cast<std::ptrdiff_t>(n))));
    for (std::size_t at = 0; at < object->size(); ++at)
      for (std::uint8_t v : {0x00, 0x01, 0x7F, 0x80, 0xFB, 0xFF}) {
        // A fresh copy for each value, so at most one byte differs from the good object.
        Bytes b = *object;
        b[at] = v;
        EXPECT_TRUE(convert(b)) << at;
      }
  }
}

// ---------------------------------------------------------------------------
// Through the assembler

AssembleOutcome assemble(const std::string& source, OutputKind kind, Dialect dialect,
                         const std::string& file = "dir/prog.s") {
  // The static is initialised on the first call, so the stages are installed once and before
  // anything is assembled; the comma expression merely turns the call into a value to keep.
  static const bool installed = (encoder::install_stages(), true);
  (void)installed;
  AsmOptions options = lib::default_options();
  options.dialect = dialect;
  options.output = kind;
  return lib::assemble_in_memory(source, file, options);
}

TEST(ForeignThroughAssembler, EachKindGivesItsObject) {
  const std::string source = " move.l d0,d1\n";
  struct Case {
    OutputKind kind;
    Bytes leading;
  };
  // The source is one two-byte instruction, 0x22 0x00 in the Seka row, which accounts for the 2 in
  // the size fields. The hunk row takes its unit name prog from dir/prog.s, and the GST row starts
  // an anonymous module because the source names none.
  const std::vector<Case> cases = {
      {OutputKind::Aout, {0, 1, 1, 7, 0, 0, 0, 2}},
      {OutputKind::Dri, {0x60, 0x1A, 0, 0, 0, 2}},
      {OutputKind::Lout, {7, 1, 0x10, 0, 0x0A, 0, 0x30, 0}},
      {OutputKind::Seka, {0xA0, 1, 0x22, 0x00, 0xA0, 1}},
      {OutputKind::Hunk, {0, 0, 3, 0xE7, 0, 0, 0, 1, 'p', 'r', 'o', 'g'}},
      {OutputKind::Gst, {0xFB, 0x01, 11, 'A', 'N', 'O', 'N', '_'}},
      {OutputKind::PureC, {0x4E, 0xFA, 0x00, 0x1C, 0, 0, 0, 2}},
  };
  for (const Case& c : cases) {
    auto r = assemble(source, c.kind, Dialect::Devpac3);
    ASSERT_TRUE(r.ok()) << static_cast<int>(c.kind) << ": "
                        << (r.ok() ? "" : r.error().at(0).message);
    ASSERT_GE(r.value().object.size(), c.leading.size());
    EXPECT_EQ(slice(r.value().object, 0, c.leading.size()), c.leading) << static_cast<int>(c.kind);
  }
}

TEST(ForeignThroughAssembler, GstAsmCarriesModuleCommentAndOrigin) {
  auto r = assemble(" module demo\n comment built here\n org $1000\n section text\n nop\n",
                    OutputKind::Gst, Dialect::Gstasm);
  ASSERT_TRUE(r.ok()) << r.error().at(0).message;
  const Bytes& b = r.value().object;
  // The module name stands where a Devpac object without one has ANON_MODULE. The comment text has
  // ten characters and is written with a blank behind it, hence the length 11 further down.
  EXPECT_EQ(slice(b, 0, 7), (Bytes{0xFB, 0x01, 4, 'd', 'e', 'm', 'o'}));
  EXPECT_TRUE(contains(b, {0xFB, 0x03, 0, 0, 0x10, 0}));
  EXPECT_TRUE(contains(b, {0xFB, 0x02, 11, 'b', 'u', 'i', 'l', 't', ' ', 'h', 'e', 'r', 'e', ' '}));
  EXPECT_TRUE(contains(b, {0xFB, 0x04, 0xFF, 0xFF, 0x4E, 0x71, 0xFB, 0x13}));
  auto elf = objconv::gst_to_elf(b);
  ASSERT_TRUE(elf.ok()) << elf.error().text();
  EXPECT_EQ(read_elf(elf.value()).contents.at(".text"), (Bytes{0x4E, 0x71}));
}

TEST(ForeignThroughAssembler, RefusalsAreLedByTheFormat) {
  auto r = assemble(" section bss\n ds.b 4\n", OutputKind::Seka, Dialect::Devpac3);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().at(0).message.rfind("seka object: ", 0), 0u) << r.error().at(0).message;
  // A byte the linker would place, as data or as an immediate (MOVEQ's,
  // a byte-sized one): DRI objects relocate words and longs only.
  for (const char* source :
       {" dc.b x\n xref x\n", " xref x\n moveq #x,d0\n", " xref x\n ori #x,ccr\n"}) {
    auto d = assemble(source, OutputKind::Dri, Dialect::Devpac3);
    ASSERT_FALSE(d.ok()) << source;
    EXPECT_EQ(d.error().at(0).message, "DRI object: relocation Abs8 has no Pure C object encoding");
  }
}

}  // namespace
}  // namespace asm_core
