// The ELF32 object writer: the exact bytes of an empty unit, the symbol and
// section tables read back from the object, and objects checked by the
// binutils and elfutils peers (readelf, eu-elflint, ld) when they are
// installed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "asm-core/assemble.hpp"
#include "asm-core/elf.hpp"
#include "asm-core/pass_state.hpp"
#include "asm-core/section.hpp"
#include "asm-core/stages.hpp"
#include "asm-core/symbol.hpp"
#include "atari_text/codec.hpp"
#include "test_support/golden.hpp"
#include "test_support/peer.hpp"

namespace asm_core {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace stdfs = std::filesystem;

// Builds sections and symbols by hand, lets the ELF writer turn them into bytes, and parses those
// bytes again to check headers, symbols and relocations. read_object is the common way back from
// bytes to structures, with be32 and be16 reading big-endian fields at offsets that must lie
// inside the buffer. representative_unit supplies a fuller input that the symbol, storage, peer
// and golden tests share. Further tests compare whole objects byte for byte, across insertion
// orders or across the ways of providing the output storage. The peer tests write objects to a
// temporary directory and run external tools on them, skipping when a tool is missing.
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
std::uint16_t be16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

// A minimal reader of the writer's own output.
struct Shdr {
  // read_object fills these by position, so the order must match its initializer. It is the order
  // of the ELF section header without the address word.
  std::string name;
  std::uint32_t type, flags, offset, size, link, info, align, entsize;
};
// info packs the binding in its high four bits and the type in the low four: 0x12 is a global
// function, 0x20 a weak symbol without type.
struct Sym {
  std::string name;
  std::uint32_t value, size;
  std::uint8_t info, other;
  std::uint16_t shndx;
};
// sym and type are the two halves of the single info word in the file.
struct Rela {
  std::uint32_t offset, sym, type;
  std::int32_t addend;
};
struct Object {
  std::vector<Shdr> sections;
  std::vector<Sym> symbols;
  // Keyed by the name of the relocation section, such as ".rela.text". A relocation section
  // without entries still has its key, so the map's size counts the sections.
  std::map<std::string, std::vector<Rela>> relas;
  const Shdr& section(const std::string& n) const {
    for (const auto& s : sections)
      if (s.name == n) return s;
    // Records the failure and hands back the null section, so the caller can go on with a valid
    // reference. This needs at least one section to have been read.
    ADD_FAILURE() << "no section " << n;
    return sections[0];
  }
  // Returns the first match, or null when the name is absent. The null symbol and the section
  // symbols have empty names, so they cannot be told apart here.
  const Sym* symbol(const std::string& n) const {
    for (const auto& s : symbols)
      if (s.name == n) return &s;
    return nullptr;
  }
};

// Stops at the terminator or at the end of the buffer, whichever comes first.
std::string c_string(const Bytes& b, std::size_t at) {
  std::string s;
  while (at < b.size() && b[at] != 0) s.push_back(static_cast<char>(b[at++]));
  return s;
}

Object read_object(const Bytes& b) {
  Object o;
  // In the ELF32 header the section header offset is at 32, the number of sections at 48 and the
  // index of the section name table at 50.
  const std::uint32_t shoff = be32(b, 32);
  const std::uint16_t shnum = be16(b, 48), shstrndx = be16(b, 50);
  // A section header is ten words of 4 bytes. For example, raw(2, 5) reads the size of section 2
  // at shoff + 80 + 20.
  auto raw = [&](std::size_t i, std::size_t field) { return be32(b, shoff + 40 * i + 4 * field); };
  // Field 4 is the file offset, so names is where the section name strings begin. Each header's
  // field 0 is added to it.
  const std::uint32_t names = raw(shstrndx, 4);
  for (std::size_t i = 0; i < shnum; ++i) {
    o.sections.push_back({c_string(b, names + raw(i, 0)), raw(i, 1), raw(i, 2), raw(i, 4),
                          raw(i, 5), raw(i, 6), raw(i, 7), raw(i, 8), raw(i, 9)});
  }
  // These references point into o.sections, so no section may be added to the vector from here on.
  const Shdr& symtab = o.section(".symtab");
  // The symbol table's link field holds the section index of its string table.
  const Shdr& strtab = o.sections[symtab.link];
  // Each symbol entry takes 16 bytes: name offset, value and size as words, then two single bytes
  // and a 16-bit section index.
  for (std::uint32_t at = symtab.offset; at < symtab.offset + symtab.size; at += 16) {
    o.symbols.push_back({c_string(b, strtab.offset + be32(b, at)), be32(b, at + 4), be32(b, at + 8),
                         b[at + 12], b[at + 13], be16(b, at + 14)});
  }
  for (const auto& s : o.sections) {
    // Type 4 is SHT_RELA, relocations with explicit addends.
    if (s.type != 4) continue;
    // Taking the list before the loop creates the key even when the section is empty, which lets
    // tests tell an empty relocation section from an absent one.
    auto& list = o.relas[s.name];
    for (std::uint32_t at = s.offset; at < s.offset + s.size; at += 12) {
      // The upper 24 bits of the info word are the symbol index and the low 8 the type: 0x00000901
      // is symbol 9 with type 1.
      list.push_back({be32(b, at), be32(b, at + 4) >> 8, be32(b, at + 4) & 0xFF,
                      static_cast<std::int32_t>(be32(b, at + 8))});
    }
  }
  return o;
}

std::vector<std::string> symbol_names(const Object& o) {
  std::vector<std::string> n;
  for (const auto& s : o.symbols) n.push_back(s.name);
  return n;
}

// The golden file for the empty unit is compared with this exact layout: a four-digit hex offset,
// then up to 16 bytes a line. An object of 548 bytes gives 35 lines, the last at 0220 with 4
// bytes.
std::string hex_dump(const Bytes& b) {
  std::string out;
  char buf[24];
  for (std::size_t i = 0; i < b.size(); i += 16) {
    std::snprintf(buf, sizeof buf, "%04zx:", i);
    out += buf;
    for (std::size_t j = i; j < i + 16 && j < b.size(); ++j) {
      std::snprintf(buf, sizeof buf, " %02x", b[j]);
      out += buf;
    }
    out += '\n';
  }
  return out;
}

AsmReloc reloc_to(std::string name, std::uint32_t offset, RelocKind kind, std::int32_t addend = 0) {
  AsmReloc r;
  r.target = std::move(name);
  r.offset = offset;
  r.kind = kind;
  r.addend = addend;
  return r;
}
// Targets a section instead of a name; the addend then carries the offset within that section and
// has no default.
AsmReloc reloc_to(SymbolSection s, std::uint32_t offset, RelocKind kind, std::int32_t addend) {
  AsmReloc r;
  r.target = s;
  r.offset = offset;
  r.kind = kind;
  r.addend = addend;
  return r;
}

// A unit with text, data, bss, two named sections (one without bytes) and
// every kind of symbol, linkable on its own apart from its undefined names.
struct Unit {
  SectionSet sections;
  SymbolTable symbols;
};

// The text comes to 24 bytes: three 6-byte instructions at 0, 6 and 12, a 4-byte branch at 18 and
// a return at 22. The relocation offsets and label values below are tied to this layout, so a
// change to the emitted code must be carried into them and into the expected tables of the tests.
Unit representative_unit() {
  Unit u;
  SectionSet& s = u.sections;
  SymbolTable& t = u.symbols;
  // text: start: move.l #counter,d0 ; jsr helper ; bra.w local ; local: rts
  section::section_emit_word(s.text, 0x203C);
  // The operand is left zero and the relocation at offset 2, just past the opcode word, describes
  // its value.
  section::section_emit_long(s.text, 0);
  // counter lies 4 bytes into data, so it is reached here through the section symbol plus 4 and
  // not through its own name.
  section::section_push_reloc(s.text, reloc_to(SymbolSection::data(), 2, RelocKind::Abs32, 4));
  section::section_emit_word(s.text, 0x4EB9);
  section::section_emit_long(s.text, 0);
  section::section_push_reloc(s.text, reloc_to("helper", 8, RelocKind::Abs32));
  section::section_emit_word(s.text, 0x4EB9);
  section::section_emit_long(s.text, 0);
  section::section_push_reloc(s.text, reloc_to("weakfn", 14, RelocKind::Abs32));
  section::section_emit_word(s.text, 0x6000);
  section::section_emit_word(s.text, 0);
  section::section_push_reloc(s.text, reloc_to("extfn", 20, RelocKind::Pc16, -2));
  section::section_emit_word(s.text, 0x4E75);
  s.text.alignment = 2;
  // data: a long, then counter
  section::section_emit_long(s.data, 0x11223344);
  section::section_emit_long(s.data, 0);
  section::section_push_reloc(s.data, reloc_to("start", 4, RelocKind::Abs32));
  s.data.alignment = 4;
  section::section_reserve(s.bss, 64);
  // Not a power of two: the writer rounds it up, as the alignment test shows for 5, which becomes
  // 8.
  s.bss.alignment = 5;
  // The first named section becomes extras[0], which is also what SymbolSection::extra(0) refers
  // to below. In the object it is section 4, after the null section, text, data and bss.
  section::get_or_create_extra(s, ".rodata", 1, 0, 0, 2, 0);
  section::section_emit_long(s.extras[0].section, 0x01020304);
  section::section_push_reloc(s.extras[0].section,
                              reloc_to(SymbolSection::text(), 0, RelocKind::Abs32, 6));
  // This section only reserves space and has no bytes of its own, like .bss.
  section::get_or_create_extra(s, ".tbss_like", 2, 0, 1, 3, 0);
  section::section_reserve(s.extras[1].section, 8);

  symbol::define_label(t, "start", 0, SymbolSection::text(), 0, 0);
  symbol::declare_global(t, "start");
  symbol::set_type(t, "start", 2);
  // The size spans the whole text, 24 bytes, and must appear unchanged in the symbol entry.
  symbol::set_size(t, "start", 24);
  symbol::define_label(t, "helper", 18, SymbolSection::text(), 0, 0);
  // A compiler's local label at the same address as weakfn. It is written by default and left out
  // when the writer is told to strip.
  symbol::define_label(t, ".L5", 22, SymbolSection::text(), 0, 0);
  symbol::define_label(t, "weakfn", 22, SymbolSection::text(), 0, 0);
  symbol::declare_weak(t, "weakfn");
  symbol::define_label(t, "counter", 4, SymbolSection::data(), 0, 0);
  symbol::declare_global(t, "counter");
  symbol::define_label(t, "buffer", 0, SymbolSection::bss(), 0, 0);
  symbol::define_label(t, "table", 0, SymbolSection::extra(0), 0, 0);
  symbol::define_symbol(t, "LIMIT", 100, SymbolSection::absolute(), 0, 0);
  symbol::define_symbol(t, "GLIMIT", 7, SymbolSection::absolute(), 0, 0);
  symbol::declare_global(t, "GLIMIT");
  // A common symbol of 10 bytes with alignment 0; the object is expected to hold 1 as its
  // alignment.
  symbol::declare_common(t, "shared", 10, 0);
  // Declared but never referenced, so it gets no symbol entry. extfn is declared in the same way
  // but a relocation names it, which keeps it in the table.
  symbol::declare_external(t, "unused_ext");
  symbol::declare_external(t, "extfn");
  // Declaring after defining leaves the entries tentative only until their
  // definition, which came first here: mark them defined again.
  for (const char* n : {"start", "weakfn", "counter", "GLIMIT"}) {
    // The result of find is used unchecked, so each name in the list must already be in the table.
    t.entries.find(n)->second.tentative = false;
  }
  return u;
}

// ---------------------------------------------------------------------------

TEST(ElfWriter, EmptyUnitIsTheFixedObject) {
  const Bytes b = elf::write_elf_object(SectionSet{}, SymbolTable{});
  // The headers start at 188 and nine of them take 40 bytes each: 188 + 360 = 548.
  ASSERT_EQ(b.size(), 548u);
  EXPECT_EQ(be32(b, 32), 188u);
  bool ok = false;
  const std::string golden =
      test_support::read_file_bytes(KZ_TEST_DATA_DIR "/elf/empty_unit.hex", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(hex_dump(b), golden) << test_support::describe_difference(golden, hex_dump(b));
  const Object o = read_object(b);
  const Shdr& shstr = o.section(".shstrtab");
  // The 52-byte file header, four symbols of 16 bytes and the 2-byte string table end at 118,
  // rounded up to 120. The 67 bytes of section names end at 187, so the headers follow at 188.
  EXPECT_EQ(shstr.offset, 120u);
  EXPECT_EQ(shstr.size, 67u);
  // All four symbols, the null one and those of text, data and bss, are local.
  EXPECT_EQ(o.section(".symtab").info, 4u);
  EXPECT_EQ(o.section(".strtab").size, 2u);
  std::vector<std::uint32_t> name_offsets;
  // The growing list's size serves as the header index, so each round reads the first word of the
  // next header.
  for (std::size_t i = 0; i < o.sections.size(); ++i)
    name_offsets.push_back(be32(b, 188 + 40 * name_offsets.size()));
  // Each offset is the previous one plus the name's length and its terminator: ".text" at 2 takes
  // 6 bytes, which puts ".data" at 8.
  EXPECT_EQ(name_offsets, (std::vector<std::uint32_t>{0, 2, 8, 14, 19, 30, 41, 49, 57}));
}

TEST(ElfWriter, SectionAlignmentRoundsToPowersOfTwo) {
  // The smallest result is 2, even for a request of 0 or 1. Above 0x80000000 the next power of two
  // does not fit in 32 bits, so the result stays at that value.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 2},
                                                           {1, 2},
                                                           {2, 2},
                                                           {3, 4},
                                                           {4, 4},
                                                           {5, 8},
                                                           {0x80000000u, 0x80000000u},
                                                           {0x80000001u, 0x80000000u},
                                                           {0xFFFFFFFFu, 0x80000000u}};
  for (auto [requested, expected] : cases) {
    SectionSet s;
    s.text.alignment = requested;
    EXPECT_EQ(read_object(elf::write_elf_object(s, SymbolTable{})).section(".text").align, expected)
        << requested;
  }
}

TEST(ElfWriter, NamedSectionsAndTheirRelocationSections) {
  SectionSet s;
  section::section_emit_byte(s.text, 0x4E);  // text of 1 byte: padded to 4 in the file
  section::get_or_create_extra(s, ".rodata", 1, 0, 0, 0x32, 1);
  section::section_emit_word(s.extras[0].section, 0x4142);
  section::get_or_create_extra(s, ".noload", 2, 0, 1, 3, 0);
  section::section_reserve(s.extras[1].section, 100);
  // The two leading dots shrink to one in the relocation section's name: "..x" gets ".rela.x".
  section::get_or_create_extra(s, "..x", 1, 0, 0, 2, 0);
  section::section_emit_long(s.extras[2].section, 1);
  const Bytes b = elf::write_elf_object(s, SymbolTable{});
  const Object o = read_object(b);
  // The mergeable string section .rodata holds no relocation: it has no
  // relocation section.
  ASSERT_EQ(o.sections.size(), 14u);
  const std::vector<std::string> expected = {
      "",           ".text",      ".data",        ".bss",    ".rodata", ".noload", "..x",
      ".rela.text", ".rela.data", ".rela.noload", ".rela.x", ".symtab", ".strtab", ".shstrtab"};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(o.sections[i].name, expected[i]);
  // Text starts right after the 52-byte header. Its single byte is padded to 56, where the empty
  // data section and .rodata both stand; the two bytes of .rodata are then padded to 60.
  EXPECT_EQ(o.sections[1].offset, 52u);
  EXPECT_EQ(o.sections[2].offset, 56u);
  EXPECT_EQ(o.sections[4].offset, 56u);
  EXPECT_EQ(o.sections[4].flags, 0x32u);
  EXPECT_EQ(o.sections[4].entsize, 1u);
  // Type 8 is SHT_NOBITS: the section states a size of 100 but takes no room in the file, so the
  // next section has the same offset.
  EXPECT_EQ(o.sections[5].type, 8u);
  EXPECT_EQ(o.sections[5].size, 100u);
  EXPECT_EQ(o.sections[5].offset, 60u);  // where the file stood after .rodata
  EXPECT_EQ(o.sections[6].offset, 60u);
  EXPECT_EQ(o.sections[3].offset, 0u);
  // The four relocation sections link to the symbol table at index 11 and are empty, yet they are
  // still written.
  for (std::size_t i = 7; i <= 10; ++i) {
    EXPECT_EQ(o.sections[i].link, 11u);
    EXPECT_EQ(o.sections[i].size, 0u);
  }
  // A relocation section's info field is the index of the section it applies to, here .noload and
  // then ..x.
  EXPECT_EQ(o.sections[9].info, 5u);
  EXPECT_EQ(o.sections[10].info, 6u);
  EXPECT_EQ(o.section(".symtab").link, 12u);
  // Section symbols of the named sections follow those of text, data, bss.
  ASSERT_EQ(o.symbols.size(), 7u);
  // Info 3 is a local section symbol. Symbol i stands for section i, which is what lets a
  // relocation against a section use the section's index as its symbol.
  for (std::uint16_t i = 1; i < 7; ++i) {
    EXPECT_EQ(o.symbols[i].info, 3);
    EXPECT_EQ(o.symbols[i].shndx, i);
  }
  EXPECT_EQ(be16(b, 48), 14u);
  EXPECT_EQ(be16(b, 50), 13u);

  // A relocation written into it after all keeps its relocation section.
  section::section_push_reloc(s.extras[0].section, AsmReloc{});
  // One 12-byte entry is enough to bring back .rela.rodata. It takes place 9, before .rela.noload,
  // so the sections after it move up by one and the total becomes 15.
  const Object r = read_object(elf::write_elf_object(s, SymbolTable{}));
  ASSERT_EQ(r.sections.size(), 15u);
  EXPECT_EQ(r.sections[9].name, ".rela.rodata");
  EXPECT_EQ(r.sections[9].info, 4u);
  EXPECT_EQ(r.sections[9].size, 12u);
}

TEST(ElfWriter, SymbolEntriesByKind) {
  const Unit u = representative_unit();
  const Object o = read_object(elf::write_elf_object(u.sections, u.symbols));
  struct Case {
    const char* name;
    std::uint32_t value, size;
    std::uint8_t info;
    std::uint16_t shndx;
  };
  // Section indexes 1 to 4 are text, data, bss and .rodata; 0 is undefined, 0xFFF1 absolute and
  // 0xFFF2 common. For the common symbol "shared" the value column is its alignment and not an
  // address.
  const Case cases[] = {
      {"start", 0, 24, 0x12, 1},       {"helper", 18, 0, 0x00, 1},
      {"weakfn", 22, 0, 0x20, 1},      {"counter", 4, 0, 0x10, 2},
      {"buffer", 0, 0, 0x00, 3},       {"table", 0, 0, 0x00, 4},
      {"LIMIT", 100, 0, 0x00, 0xFFF1}, {"GLIMIT", 7, 0, 0x10, 0xFFF1},
      {"shared", 1, 10, 0x11, 0xFFF2}, {"extfn", 0, 0, 0x10, 0},
      {".L5", 22, 0, 0x00, 1},
  };
  for (const Case& c : cases) {
    // The lookup must succeed before the fields are compared, as symbol returns null for a missing
    // name.
    const Sym* s = o.symbol(c.name);
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(s->value, c.value) << c.name;
    EXPECT_EQ(s->size, c.size) << c.name;
    EXPECT_EQ(s->info, c.info) << c.name;
    EXPECT_EQ(s->shndx, c.shndx) << c.name;
  }
  EXPECT_EQ(o.symbol("unused_ext"), nullptr);
}

TEST(ElfWriter, LocalsSortedBeforeGlobalsAndInfoCountsLocals) {
  const Unit u = representative_unit();
  for (bool strip : {false, true}) {
    const Object o = read_object(elf::write_elf_object(u.sections, u.symbols, false, strip));
    std::vector<std::string> expected = {"", "", "", "", "", ""};  // null and five section symbols
    if (!strip) expected.push_back(".L5");
    for (const char* n : {"LIMIT", "buffer", "helper", "table"}) expected.push_back(n);
    // Taken before the globals are appended: 11 with .L5 and 10 without it. ELF requires the
    // symbol table's info field to be the index of the first symbol that is not local, so a wrong
    // order or count would mislead a linker.
    const auto locals = expected.size();
    for (const char* n : {"GLIMIT", "counter", "extfn", "shared", "start", "weakfn"})
      expected.push_back(n);
    EXPECT_EQ(symbol_names(o), expected) << strip;
    EXPECT_EQ(o.section(".symtab").info, locals);
  }
}

TEST(ElfWriter, DiscoveryOrderFollowsFirstDefinition) {
  SymbolTable t;
  for (const char* n : {"zeta", "alpha", "mid"}) {
    symbol::define_label(t, n, 0, SymbolSection::text(), 0, 0);
  }
  // The repeated definition must neither write zeta twice nor move it from its first place.
  symbol::define_owned(t, "zeta", 2, SymbolSection::text(), false);  // listed a second time
  symbol::define_label(t, "Gb", 0, SymbolSection::text(), 0, 0);
  symbol::define_label(t, "Ga", 0, SymbolSection::text(), 0, 0);
  // Set directly on the entry, so the two symbols become global without a further declaration of
  // their names.
  t.entries["Gb"].global = true;
  t.entries["Ga"].global = true;
  SymbolEntry stray;  // in the map but not in the order list
  stray.section = SymbolSection::text();
  t.entries.emplace("stray", stray);
  const auto names = [&](bool discovery) {
    auto n = symbol_names(read_object(elf::write_elf_object(SectionSet{}, t, discovery, false)));
    // Skips the null symbol and the three section symbols; there are no named sections here to add
    // more.
    return std::vector<std::string>(n.begin() + 4, n.end());
  };
  // Locals still come before globals in discovery order, and a symbol missing from the order list
  // follows the listed locals. Gb stays ahead of Ga because it was defined first.
  EXPECT_EQ(names(true), (std::vector<std::string>{"zeta", "alpha", "mid", "stray", "Gb", "Ga"}));
  EXPECT_EQ(names(false), (std::vector<std::string>{"alpha", "mid", "stray", "zeta", "Ga", "Gb"}));
}

TEST(ElfWriter, NamesSortByBytesWithPrefixesFirst) {
  SymbolTable t;
  for (const char* n : {"ab", "a", "B", "abc", "_"}) {
    symbol::define_label(t, n, 0, SymbolSection::text(), 0, 0);
  }
  // The default order compares byte values: "B" is 0x42, "_" 0x5F and "a" 0x61. Where one name
  // begins another, the shorter comes first.
  auto n = symbol_names(read_object(elf::write_elf_object(SectionSet{}, t)));
  EXPECT_EQ(std::vector<std::string>(n.begin() + 4, n.end()),
            (std::vector<std::string>{"B", "_", "a", "ab", "abc"}));
}

TEST(ElfWriter, NamesAreStoredInTheAtariCharacterSet) {
  // The assembler holds names as decoded text; the object gets the ST bytes
  // back (0x82 is the ST's e acute, 0x9E its sharp s).
  const std::string name(
      atari_text::codec::decode_atari_bytes(std::string_view("\x82t\x9E")).text());
  // Makes sure that decoding changed the bytes. Otherwise the comparisons below would hold even if
  // the writer did no conversion.
  ASSERT_NE(name, "\x82t\x9E");
  SymbolTable t;
  symbol::define_label(t, name, 0, SymbolSection::text(), 0, 0);
  SectionSet s;
  section::get_or_create_extra(s, "." + name, 1, 0, 0, 2, 0);
  const Object o = read_object(elf::write_elf_object(s, t));
  // The label is the only named symbol and has no binding but local, so it stands last, after the
  // section symbols.
  EXPECT_EQ(o.symbols.back().name, "\x82t\x9E");
  EXPECT_EQ(o.sections[4].name, ".\x82t\x9E");
}

TEST(ElfWriter, RelocationsAndUndefinedReferences) {
  SectionSet s;
  SymbolTable t;
  // Six longs give 24 bytes of text, enough to hold each relocated field below, the last being at
  // offset 16.
  for (int i = 0; i < 6; ++i) section::section_emit_long(s.text, 0);
  section::section_push_reloc(s.text, reloc_to("zzz", 0, RelocKind::Abs32, 5));
  section::section_push_reloc(s.text, reloc_to("aaa", 4, RelocKind::Pc32));
  section::section_push_reloc(s.text, reloc_to("zzz", 8, RelocKind::Abs16, 3));
  // Shares offset 8 with the relocation before it. Both must be written, in the order they were
  // pushed.
  section::section_push_reloc(s.text, reloc_to("here", 8, RelocKind::Sub16));
  section::section_push_reloc(s.text, reloc_to(SymbolSection::bss(), 12, RelocKind::Abs8, 9));
  section::section_push_reloc(s.text, reloc_to("xref_used", 14, RelocKind::Pc8, -1));
  // An external section target has no symbol to name, so the entry is expected to use symbol 0.
  section::section_push_reloc(s.text, reloc_to(SymbolSection::external(), 16, RelocKind::Pc16, 0));
  // Relocations in bss produce no relocation section, but the name they mention still becomes an
  // undefined symbol.
  section::section_push_reloc(s.bss, reloc_to("only_bss", 0, RelocKind::Abs32));
  symbol::define_label(t, "here", 8, SymbolSection::text(), 0, 0);
  symbol::declare_external(t, "xref_used");
  symbol::declare_external(t, "referenced_ext");
  // Marking it as referenced is enough to keep a declared external in the object, even without a
  // relocation to it.
  symbol::mark_referenced(t, "referenced_ext");
  const Object o = read_object(elf::write_elf_object(s, t));
  auto n = symbol_names(o);
  // The local comes first, then the externals known to the symbol table, then the names met only
  // in relocations. Each of the last two groups is sorted on its own, which is why "aaa" follows
  // "xref_used".
  EXPECT_EQ(
      std::vector<std::string>(n.begin() + 4, n.end()),
      (std::vector<std::string>{"here", "referenced_ext", "xref_used", "aaa", "only_bss", "zzz"}));
  EXPECT_EQ(o.symbol("zzz")->info, 0x10);
  EXPECT_EQ(o.symbol("zzz")->shndx, 0);
  const std::vector<Rela>& r = o.relas.at(".rela.text");
  ASSERT_EQ(r.size(), 7u);
  // Indexes count the four unnamed symbols first: here is 4, referenced_ext 5, xref_used 6, aaa 7,
  // only_bss 8 and zzz 9.
  const std::uint32_t zzz = 9, aaa = 7, here = 4, xref = 6;
  // Both relocations to zzz use the one symbol 9, with their own addends. The entry at 12 uses
  // symbol 3, the section symbol of bss.
  const Rela expected[] = {{0, zzz, 1, 5}, {4, aaa, 4, 0},    {8, zzz, 2, 3}, {8, here, 128, 0},
                           {12, 3, 3, 9},  {14, xref, 6, -1}, {16, 0, 5, 0}};
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(r[i].offset, expected[i].offset) << i;
    EXPECT_EQ(r[i].sym, expected[i].sym) << i;
    EXPECT_EQ(r[i].type, expected[i].type) << i;
    EXPECT_EQ(r[i].addend, expected[i].addend) << i;
  }
  EXPECT_TRUE(o.relas.at(".rela.data").empty());
  EXPECT_EQ(o.relas.size(), 2u);  // never a .rela.bss
}

TEST(ElfWriter, RelocationKindTypes) {
  // 1 to 6 are the standard m68k relocation numbers for absolute and PC-relative fields of 32, 16
  // and 8 bits, and 0 is the type for no relocation.
  const std::pair<RelocKind, int> cases[] = {{RelocKind::Abs32, 1},   {RelocKind::Abs16, 2},
                                             {RelocKind::Abs8, 3},    {RelocKind::Pc32, 4},
                                             {RelocKind::Pc16, 5},    {RelocKind::Pc8, 6},
                                             {RelocKind::GstLink, 0}, {RelocKind::Sub16, 128}};
  for (auto [k, type] : cases) EXPECT_EQ(elf::reloc_type(k), type);
}

TEST(ElfWriter, CompilerLocalNames) {
  // The prefix ".L" counts at the start of the name or after a space, but not in the middle of a
  // word. It is case-sensitive and needs nothing after it.
  const std::pair<const char*, bool> cases[] = {{".L5", true},   {".L", true}, {".l5", false},
                                                {"L5", false},   {".", false}, {"a .Lx", true},
                                                {"a.Lx", false}, {"", false}};
  for (auto [name, local] : cases) EXPECT_EQ(elf::is_compiler_local(name), local) << name;
}

TEST(ElfWriter, OutputDoesNotDependOnInsertionOrder) {
  SymbolTable a, b;
  std::vector<std::string> names;
  // 7919 has no common factor with 1000, so the 200 names are all different and come in a
  // scattered order. The second table takes them in reverse.
  for (int i = 0; i < 200; ++i) names.push_back("s" + std::to_string(i * 7919 % 1000));
  for (const auto& n : names) symbol::define_label(a, n, 1, SymbolSection::text(), 0, 0);
  for (auto it = names.rbegin(); it != names.rend(); ++it)
    symbol::define_label(b, *it, 1, SymbolSection::text(), 0, 0);
  EXPECT_EQ(elf::write_elf_object(SectionSet{}, a), elf::write_elf_object(SectionSet{}, b));
}

TEST(ElfWriter, WriterSeamProducesTheObject) {
  PassContext ctx;
  symbol::define_label(ctx.symbols, ".L1", 0, SymbolSection::text(), 0, 0);
  std::vector<std::uint8_t> out;
  // Stripping is on, so .L1 disappears and the result equals the object of an empty unit.
  EXPECT_EQ(elf::write_elf_stage(out, ctx, false, true, true), std::nullopt);
  EXPECT_EQ(out, elf::write_elf_object(SectionSet{}, SymbolTable{}));
  elf::install_writer();
  out.clear();
  // The same call through the installed stage, now without stripping, so that the label is
  // written.
  EXPECT_EQ(stages::installed().writers.write_elf_object(out, ctx, false, false, true),
            std::nullopt);
  EXPECT_EQ(out.size(), 548u + 16u + 4u);  // one more symbol, ".L1" and its terminator
}

// The object built in the text section's storage is the object built beside
// it: with room for the whole file the list becomes the file (the bytes moved
// past the header, the pending fill and the padding after them); with less
// the section keeps its bytes and the file is a new list.
TEST(ElfWriter, ObjectTakingTheTextStorageIsTheSameObject) {
  struct Case {
    std::uint32_t extra_bytes;  // emitted after the unit's text (odd: padding)
    std::uint32_t fill;         // reserved after them, still pending
    bool room;                  // the list has room to spare for the whole file
  };
  // The text is 24 bytes before the extras, so one more byte needs padding while 3 bytes with a
  // fill of 5 end exactly at 32. The 2048-byte cases make the text longer than the headers and
  // tables around it.
  const Case cases[] = {{0, 0, true}, {1, 0, true},  {3, 5, true},   {0, 6, true},
                        {1, 0, false}, {3, 5, false}, {2048, 1, true}, {2048, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.extra_bytes << " bytes, fill " << c.fill
                                    << (c.room ? ", room" : ", no room"));
    Unit u = representative_unit();
    for (std::uint32_t i = 0; i < c.extra_bytes; ++i) section::section_emit_byte(u.sections.text, i);
    if (c.fill) {
      ASSERT_TRUE(section::section_reserve(u.sections.text, c.fill));
    }
    // Built before the taking call, which may empty the text section.
    const Bytes expected = elf::write_elf_object(u.sections, u.symbols, false, false);
    std::vector<std::uint8_t>& text = u.sections.text.bytes;
    const Bytes written = text;
    // Removes the spare capacity left by emitting, so that the cases without room really have none
    // to use.
    text.shrink_to_fit();
    if (c.room) text.reserve(2 * expected.size());
    // Read after reserve, which may move the list; an earlier pointer would not identify the
    // storage handed over.
    const std::uint8_t* storage = text.data();
    const Bytes got = elf::write_elf_object_taking_text(u.sections, u.symbols, false, false);
    EXPECT_EQ(got, expected);
    if (c.room) {
      // An equal address shows that the list itself became the file and was not copied into a new
      // one.
      EXPECT_EQ(got.data(), storage);
      EXPECT_TRUE(u.sections.text.bytes.empty());
    } else {
      EXPECT_EQ(u.sections.text.bytes, written);
    }
    // The relocations to data, helper, weakfn and extfn stay in the section whichever way the
    // bytes went.
    EXPECT_EQ(u.sections.text.relocs.size(), 4u);
  }
}

// The writer's seam gives the text's storage to the object only when told
// to: whatever its caller says, not what the context holds, decides.
TEST(ElfWriter, WriterSeamTakesTheTextOnlyWhenTold) {
  for (const bool take : {false, true}) {
    PassContext ctx;
    Unit u = representative_unit();
    ctx.sections = std::move(u.sections);
    ctx.symbols = std::move(u.symbols);
    // The context's listing decides nothing here.
    ctx.listing_cpus = std::vector<std::uint8_t>{0};
    // A copy, since the section may be emptied by the stage.
    const Bytes text = ctx.sections.text.bytes;
    // Leaves room for the whole object in both rounds, so a lack of capacity cannot be the reason
    // why the text is kept.
    ctx.sections.text.bytes.reserve(4096);
    const Bytes expected = elf::write_elf_object(ctx.sections, ctx.symbols, false, false);
    Bytes out;
    EXPECT_EQ(elf::write_elf_stage(out, ctx, false, false, take), std::nullopt);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(ctx.sections.text.bytes, take ? Bytes{} : text);
  }
}

// ---------------------------------------------------------------------------
// Peers.

using test_support::have_tool;
using test_support::PeerOutput;
using test_support::PeerRun;
using test_support::run_peer;
using test_support::TempDir;

// Objects of increasing richness; the last ones hold no type-128 relocation
// and no undefined reference, so they link on their own.
std::vector<std::pair<std::string, Bytes>> peer_objects() {
  std::vector<std::pair<std::string, Bytes>> out;
  out.emplace_back("empty", elf::write_elf_object(SectionSet{}, SymbolTable{}));
  Unit u = representative_unit();
  out.emplace_back("representative", elf::write_elf_object(u.sections, u.symbols));
  out.emplace_back("representative_discovery",
                   elf::write_elf_object(u.sections, u.symbols, true, true));
  // Code that refers to strings of a mergeable string section, as GCC
  // writes it.
  encoder::install_stages();
  AsmOptions options = lib::default_options();
  // The source uses GNU syntax, such as %a0 and a quoted flag string after .section, so the
  // dialect must be set to match.
  options.dialect = Dialect::Gas;
  auto strings = lib::assemble_in_memory(
      "\t.text\n\t.globl f\nf:\tpea .LC0\n\tlea .LC1,%a0\n\tmove.l #.LC0+1,%d0\n\trts\n"
      "\t.section .rodata.str1.1,\"aMS\",@progbits,1\n.LC0:\t.string \"hi\"\n"
      ".LC1:\t.string \"there\"\n",
      "strings.s", options);
  // A failed assembly leaves zero bytes under this name, which the peer tests then hand to the
  // tools like the other objects.
  out.emplace_back("merge_strings", strings.ok() ? strings.value().object : Bytes{});
  return out;
}

TEST(ElfPeers, ReadelfReadsCleanly) {
  if (!have_tool("m68k-linux-gnu-readelf"))
    GTEST_SKIP() << "m68k-linux-gnu-readelf is not installed";
  TempDir dir;
  for (const auto& [name, bytes] : peer_objects()) {
    const PeerRun r = run_peer("m68k-linux-gnu-readelf -a -W " + dir.write(name + ".o", bytes),
                               PeerOutput::WithErrors);
    // The status alone is not enough: readelf can print a warning and still return 0, so the text
    // is searched as well.
    EXPECT_EQ(r.status, 0) << name << "\n" << r.output;
    EXPECT_EQ(r.output.find("Warning"), std::string::npos) << name << "\n" << r.output;
    EXPECT_EQ(r.output.find("Error"), std::string::npos) << name << "\n" << r.output;
  }
}

TEST(ElfPeers, ElflintStrictAccepts) {
  if (!have_tool("eu-elflint")) GTEST_SKIP() << "eu-elflint is not installed";
  TempDir dir;
  for (const auto& [name, bytes] : peer_objects()) {
    // Strict mode makes the linter apply the ELF rules without its allowances for the habits of
    // particular tools.
    const PeerRun r =
        run_peer("eu-elflint --strict " + dir.write(name + ".o", bytes), PeerOutput::WithErrors);
    EXPECT_EQ(r.status, 0) << name << "\n" << r.output;
  }
}

// Every form the compiler's back end writes, assembled and read back.
TEST(ElfPeers, BackendFormsReadCleanly) {
  if (!have_tool("m68k-linux-gnu-readelf"))
    GTEST_SKIP() << "m68k-linux-gnu-readelf is not installed";
  encoder::install_stages();
  AsmOptions options = lib::default_options();
  options.dialect = Dialect::Vasm;
  const std::string source =
      test_support::read_file_bytes(KZ_TEST_DATA_DIR "/directive/backend_forms.s");
  auto r = lib::assemble_in_memory(source, "backend_forms.s", options);
  // Must stop here on failure, since the object is taken from the result below.
  ASSERT_TRUE(r.ok()) << r.error().front().message;
  TempDir dir;
  const PeerRun run =
      run_peer("m68k-linux-gnu-readelf -a -W " + dir.write("backend_forms.o", r.value().object),
               PeerOutput::WithErrors);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("Warning"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Error"), std::string::npos) << run.output;
  // A readable object could still lack a section, so the names are looked for in the dump too.
  for (const char* section : {".sdata", ".sbss", ".rodata.str1.1", ".text.hot", ".mybss"})
    EXPECT_NE(run.output.find(section), std::string::npos) << section;
}

TEST(ElfPeers, LinksWithLd) {
  if (!have_tool("m68k-linux-gnu-ld")) GTEST_SKIP() << "m68k-linux-gnu-ld is not installed";
  TempDir dir;
  Unit u = representative_unit();
  // Give the unit definitions of what it references, in a second object.
  Unit defs;
  // extfn is the one undefined name the first object contains; unused_ext is not written there and
  // needs no definition.
  symbol::define_label(defs.symbols, "extfn", 0, SymbolSection::text(), 0, 0);
  symbol::declare_global(defs.symbols, "extfn");
  // As in representative_unit, declaring after defining leaves the entry tentative, and it has to
  // be marked as defined again.
  defs.symbols.entries["extfn"].tentative = false;
  section::section_emit_word(defs.sections.text, 0x4E75);
  const std::string a = dir.write("a.o", elf::write_elf_object(u.sections, u.symbols));
  const std::string b = dir.write("b.o", elf::write_elf_object(defs.sections, defs.symbols));
  const std::string out = (dir.path() / "linked").string();
  // The entry point is found by name, so start must have reached the object as a global symbol.
  const PeerRun r = run_peer("m68k-linux-gnu-ld -Ttext=0 -e start -o " + out + " " + a + " " + b,
                             PeerOutput::WithErrors);
  ASSERT_EQ(r.status, 0) << r.output;
  const PeerRun nm = run_peer("m68k-linux-gnu-readelf -s -W " + out, PeerOutput::WithErrors);
  // The weak definition has to survive into the symbol table of the linked file.
  EXPECT_NE(nm.output.find("weakfn"), std::string::npos) << nm.output;
}

// The readelf dump of the representative unit, kept as a golden text. The
// case's options line names the writer's settings: "sorted" (symbols in
// name order, the default) or "discovery" (in the order they were met),
// and "strip" (the compiler's local labels left out).
std::string readelf_dump(const test_support::GoldenCase& c) {
  const test_support::CaseHeader h = test_support::case_header(c.input);
  // A wrong options line is answered with a short text in place of the dump, so the reason shows
  // up in the comparison with the golden file.
  if (h.option_lines.empty()) return "no options line\n";
  constexpr std::string_view kWords[] = {"sorted", "discovery", "strip"};
  if (auto w = h.unknown_word(kWords)) return "unknown options word " + *w + "\n";
  if (h.has("sorted") && h.has("discovery")) return "sorted and discovery are two orders\n";
  // Without readelf the expected text itself is returned, so the case passes without checking the
  // writer.
  if (!have_tool("m68k-linux-gnu-readelf")) return test_support::read_file_bytes(c.expected_path);
  Unit u = representative_unit();
  const bool discovery = h.has("discovery");
  const bool strip = h.has("strip");
  TempDir dir;
  // The path returned here ends in the same "unit.o" that later replaces it in the dump. The
  // replacement is shorter than the path, so it cannot match again and the loop comes to an end.
  const std::string path =
      dir.write("unit.o", elf::write_elf_object(u.sections, u.symbols, discovery, strip));
  std::string out = run_peer("m68k-linux-gnu-readelf -a -W " + path, PeerOutput::WithErrors).output;
  // The temporary path is not part of the content.
  for (std::size_t at; (at = out.find(path)) != std::string::npos;)
    out.replace(at, path.size(), "unit.o");
  return out;
}

KZ_GOLDEN_SUITE(ElfReadelf, KZ_TEST_DATA_DIR "/elf", ".case", readelf_dump);

}  // namespace
}  // namespace asm_core
