// The archive writer's exact layout, the reader's warnings and errors, and
// the symbol lister on hand-made objects.
#include "ar-core/archive.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ar-core/member.hpp"

namespace ar_core::archive {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps embedded NULs, since the length comes from the view; a plain string literal passed here
// still stops at its first NUL.
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Overwrites four bytes that must already exist, since `b` is never grown. The high byte goes
// first: 0x52 is stored as 00 00 00 52.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

// A minimal ELF32 big-endian object with one symbol table: entries are
// (name, binding, section index).
Bytes elf_object(const std::vector<std::tuple<std::string, int, int>>& syms) {
  // ELF string tables begin with a NUL, so name offset 0 means no name. The first symbol added
  // therefore gets offset 1, and one following "main" gets offset 6.
  std::string strtab(1, '\0');
  Bytes symtab(16, 0);  // the null entry
  for (const auto& [name, bind, shndx] : syms) {
    Bytes e(16, 0);
    put32(e, 0, static_cast<std::uint32_t>(strtab.size()));
    // The binding fills the upper four bits of the info byte and the symbol type stays 0: global
    // (1) gives 0x10, weak (2) gives 0x20.
    e[12] = static_cast<std::uint8_t>(bind << 4);
    put16(e, 14, static_cast<std::uint16_t>(shndx));
    symtab.insert(symtab.end(), e.begin(), e.end());
    strtab += name;
    strtab += '\0';
  }
  Bytes out(52, 0);
  // The ELF magic, then class 1 for 32-bit and data encoding 2 for big-endian.
  out[0] = 0x7F; out[1] = 'E'; out[2] = 'L'; out[3] = 'F'; out[4] = 1; out[5] = 2;
  // The symbol table follows the 52-byte file header, then come the strings, padding to a multiple
  // of four, and the section headers. With the one symbol "main" that is 52 + 32 + 6 = 90, padded
  // to 92, plus 120 bytes of headers: 212 in all.
  const std::size_t symoff = out.size();
  out.insert(out.end(), symtab.begin(), symtab.end());
  const std::size_t stroff = out.size();
  out.insert(out.end(), strtab.begin(), strtab.end());
  while (out.size() % 4) out.push_back(0);
  const std::size_t shoff = out.size();
  // Three headers of 40 bytes: the null section, which stays zero, the symbol table and the string
  // table.
  out.resize(shoff + 3 * 40, 0);
  // The file header's section table offset, entry size and entry count; a reader reaches the
  // symbols through these fields.
  put32(out, 32, static_cast<std::uint32_t>(shoff));
  put16(out, 46, 40);
  put16(out, 48, 3);
  std::size_t sym = shoff + 40, str = shoff + 80;
  // Type 2 marks a symbol table and type 3 a string table. The link field at +24 names section 2
  // as the table holding the symbol names, so the order of the two headers must not change.
  put32(out, sym + 4, 2);
  put32(out, sym + 16, static_cast<std::uint32_t>(symoff));
  put32(out, sym + 20, static_cast<std::uint32_t>(symtab.size()));
  put32(out, sym + 24, 2);
  put32(out, str + 4, 3);
  put32(out, str + 16, static_cast<std::uint32_t>(stroff));
  put32(out, str + 20, static_cast<std::uint32_t>(strtab.size()));
  return out;
}

Bytes write(const std::vector<std::pair<std::string, Bytes>>& members) {
  std::vector<MemberInput> in;
  for (const auto& [n, d] : members) in.push_back({n, d});
  Bytes out;
  write_ar_archive(in, out);
  return out;
}

TEST(ArWriter, OneMemberDefiningMain) {
  Bytes obj = elf_object({{"main", 1, 1}});
  obj.resize(obj.size());  // the member's own bytes, whatever their length
  Bytes ar = write({{"a.o", obj}});
  ASSERT_GE(ar.size(), 8u + 60 + 14 + 60);
  EXPECT_EQ(text(ar).substr(0, 8), "!<arch>\n");
  EXPECT_EQ(text(ar).substr(8, 60), std::string("/               0           0     0     100644  13        `\n"));
  // One entry: the count, the offset of the member header (0x52 = 82 = 8 + 60 + 14), then the
  // name. The header's size says 13, while the newline that makes the length even is a 14th byte
  // outside it.
  EXPECT_EQ(text(Bytes(ar.begin() + 68, ar.begin() + 82)), std::string("\0\0\0\1\0\0\0\x52main\0\n", 14));
  EXPECT_EQ(text(ar).substr(82, 16), "a.o/            ");
  EXPECT_EQ(ar.size(), 82 + 60 + obj.size() + obj.size() % 2);
}

TEST(ArWriter, TenByteMemberGivesTheDocumentedLayout) {
  // Ten bytes that are no object define nothing; with a hand-made index the
  // sizes are those of an object defining main.
  Bytes ar = write({{"a.o", bytes("0123456789")}});
  // The index is still written without symbols, as a bare four-byte count of zero.
  EXPECT_EQ(ar.size(), 8u + 60 + 4 + 60 + 10);
  EXPECT_EQ(text(ar).substr(8 + 60 + 4 + 48, 10), "10        ");
}

TEST(ArWriter, EmptyListIsHeaderAndEmptyIndex) {
  Bytes ar = write({});
  // The explicit length 72 = 8 + 60 + 4 is needed because the literal ends in NUL bytes, at which
  // a conversion without a length would stop.
  EXPECT_EQ(text(ar), std::string("!<arch>\n/               0           0     0     100644  4         `\n\0\0\0\0", 72));
}

TEST(ArWriter, LongNamesGoToTheTable) {
  Bytes ar = write({{"abcdefghijklmno", bytes("x")},         // 15 bytes: stays in the header
                    {"abcdefghijklmnopqrst", bytes("yy")},   // 20
                    {"abcdefghijklmnopq", bytes("zzz")}});   // 17
  std::string s = text(ar);
  // With no symbols defined, the table follows the magic and an index member of 60 + 4 bytes.
  std::size_t table = 8 + 60 + 4;
  EXPECT_EQ(s.substr(table, 16), "//              ");
  // Each entry is the name plus a slash and a newline: 20 + 2 and 17 + 2 make 41. The second one
  // therefore starts at offset 22, which its member header gives as "/22".
  EXPECT_EQ(s.substr(table + 48, 10), "41        ");
  EXPECT_EQ(s.substr(table + 60, 41), "abcdefghijklmnopqrst/\nabcdefghijklmnopq/\n");
  EXPECT_EQ(s[table + 101], '\n');  // odd table padded
  std::size_t m1 = table + 102;
  EXPECT_EQ(s.substr(m1, 16), "abcdefghijklmno/");
  EXPECT_EQ(s.substr(m1 + 61, 1), "\n");  // odd member padded
  std::size_t m2 = m1 + 62;
  EXPECT_EQ(s.substr(m2, 16), "/0              ");
  EXPECT_EQ(s.substr(m2 + 60 + 2, 16), "/22             ");

  auto read = read_ar_archive(ar);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->members.size(), 3u);
  // The reader hands names over as stored: the closing slash stays and "/0" is not looked up, so a
  // caller needs `long_names` to resolve it.
  EXPECT_EQ(read->members[0].name, "abcdefghijklmno/");
  EXPECT_EQ(read->members[1].name, "/0");
  EXPECT_EQ(read->members[1].header_offset, m2);
  EXPECT_EQ(read->long_names, "abcdefghijklmnopqrst/\nabcdefghijklmnopq/\n");
  EXPECT_EQ(text(Bytes(read->member_data(read->members[2]).begin(), read->member_data(read->members[2]).end())), "zzz");
  EXPECT_TRUE(read->warnings.empty());
}

TEST(ArWriter, SymbolsMemberByMemberWithTheirOffsets) {
  Bytes a = elf_object({{"main", 1, 1}, {"_start", 1, 1}});
  // Section index 0xFFF1 marks an absolute symbol, which belongs to no section but still counts as
  // a definition.
  Bytes b = elf_object({{"helper", 1, 0xFFF1}});
  Bytes ar = write({{"a.o", a}, {"b.o", b}});
  auto read = read_ar_archive(ar);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->members.size(), 2u);
  EXPECT_EQ(read->symbol_index.size(), 3u);
  EXPECT_EQ(read->symbol_index.at("main"), read->members[0].header_offset);
  EXPECT_EQ(read->symbol_index.at("_start"), read->members[0].header_offset);
  EXPECT_EQ(read->symbol_index.at("helper"), read->members[1].header_offset);
  // Nothing is derived from the members when the archive's own index was readable;
  // IndexTruncatedOrRepeated covers the other case.
  EXPECT_TRUE(read->derived_index.empty());
  // The same members give the same bytes.
  EXPECT_EQ(write({{"a.o", a}, {"b.o", b}}), ar);
}

TEST(ArSymbols, ElfListsGlobalDefinitionsOnly) {
  Bytes obj = elf_object({{"local", 0, 1}, {"func", 1, 1}, {"weak", 2, 1}, {"undef", 1, 0},
                          {"abs", 1, 0xFFF1}, {"common", 1, 0xFFF2}});
  auto names = object_defined_symbols(obj);
  // Local, weak and undefined (section 0) symbols drop out, while absolute and common ones stay,
  // in symbol table order.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
            (std::vector<std::string>{"func", "abs", "common"}));
}

TEST(ArSymbols, DriListsAllButExternalReferences) {
  // A 28-byte header, four bytes of text and three symbols of 14 bytes. The text size at 2 and the
  // symbol table size at 14 let the reader find the entries at byte 32.
  Bytes obj(28 + 4 + 3 * 14, 0);
  put16(obj, 0, 0x601A);
  put32(obj, 2, 4);
  put32(obj, 14, 3 * 14);
  auto entry = [&](int i, std::string_view name, std::uint16_t type) {
    std::size_t at = 32 + 14 * i;
    std::copy(name.begin(), name.end(), obj.begin() + at);
    put16(obj, at + 8, type);
  };
  entry(0, "_local", 0x0200);
  entry(1, "_ext", 0x0800 | 0x8000);
  // This name fills all eight bytes of its field, so it has no terminating NUL and must be cut by
  // length.
  entry(2, "_global8", 0xA200);
  auto names = object_defined_symbols(obj);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
            (std::vector<std::string>{"_local", "_global8"}));
}

TEST(ArSymbols, AoutListsTextDataAndBss) {
  Bytes obj(32 + 3 * 12, 0);
  put32(obj, 0, 0x01070107);
  put32(obj, 16, 3 * 12);
  // The first four bytes are the table's length field, so the names start at offsets 4, 7 and 10,
  // the values passed to `entry` below.
  std::string strings = std::string("\0\0\0\0_t\0_u\0_b\0", 14);
  obj.insert(obj.end(), strings.begin(), strings.end());
  auto entry = [&](int i, std::uint32_t name, std::uint8_t type) {
    put32(obj, 32 + 12 * i, name);
    obj[32 + 12 * i + 4] = type;
  };
  entry(0, 4, 0x05);  // text, external
  entry(1, 7, 0x01);  // undefined external
  // The external bit (0x01) is not set here, yet the name is expected: being defined is what
  // counts.
  entry(2, 10, 0x08);  // bss
  auto names = object_defined_symbols(obj);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
            (std::vector<std::string>{"_t", "_b"}));
}

TEST(ArSymbols, DamagedObjectsGiveFewerNames) {
  Bytes obj = elf_object({{"func", 1, 1}});
  // The section headers end the object, so every cut loses at least part of the string table's
  // header. A shortened object may yield no name or the one it had, but no invented extra.
  for (std::size_t cut = 0; cut < obj.size(); ++cut) {
    Bytes part(obj.begin(), obj.begin() + cut);
    EXPECT_LE(object_defined_symbols(part).size(), 1u);
  }
  EXPECT_TRUE(object_defined_symbols(bytes("hello")).empty());
}

TEST(ArReader, ErrorsAndWarnings) {
  EXPECT_EQ(read_ar_archive(bytes("!<arch>")).error().text(), "not a valid ar archive (bad magic)");
  EXPECT_EQ(read_ar_archive(bytes("!<arc>\n\n")).error().kind, ArchiveError::Kind::NotArchive);

  auto empty = read_ar_archive(bytes("!<arch>\n"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->members.empty() && empty->warnings.empty() && empty->symbol_index.empty() &&
              empty->derived_index.empty());

  Bytes ar = write({{"a.o", bytes("aaaa")}, {"b.o", bytes("bb")}});
  // The magic, the index (60 + 4) and the first member (60 + 4) put the second header at 136, the
  // offset quoted in the messages.
  const std::size_t second = 8 + 64 + 64;
  Bytes marker = ar;
  marker[second + 58] = 'x';
  auto r = read_ar_archive(marker);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->members.size(), 1u);
  EXPECT_EQ(r->warnings, std::vector<std::string>{"bad header marker at offset 136; stopping scan"});

  Bytes size = ar;
  size[second + 48] = '-';
  r = read_ar_archive(size);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->warnings, std::vector<std::string>{"bad member size at offset 136; stopping scan"});

  Bytes past = ar;
  // The size field changes from 2 to 9 while just two bytes follow the header.
  past[second + 48] = '9';
  r = read_ar_archive(past);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->warnings, std::vector<std::string>{"member at offset 136 extends past end of file (size=9)"});

  Bytes name = ar;
  // Unlike the three cases above, this one fails the whole read instead of ending in a warning.
  name[second] = 0xFF;
  EXPECT_EQ(read_ar_archive(name).error().text(), "truncated member header at offset 136");
}

TEST(ArReader, SizeFieldForms) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"+4", true}, {"  4  ", true}, {"", false}, {"+", false}, {"-", false},
      {"4a", false}, {"-4", false}};
  for (const auto& [field, ok] : cases) {
    member::HeaderBytes h = member::write_member_header(member::name_field("x/"), 4);
    // Blanking first matters: the field already holds a 4, which would make the empty case parse.
    std::fill(h.begin() + 48, h.begin() + 58, ' ');
    std::copy(field.begin(), field.end(), h.begin() + 48);
    auto parsed = member::parse_member_header(h, 8);
    EXPECT_EQ(parsed.ok(), ok) << field;
    if (!ok) {
      EXPECT_EQ(parsed.error().text(), "unparseable member size at offset 8");
    }
  }
  member::HeaderBytes h = member::write_member_header(member::name_field("x/"), 0);
  std::string big = "99999999999999999999";
  std::copy(big.begin(), big.begin() + 10, h.begin() + 48);
  // The value 9999999999 exceeds 32 bits, and the header parser does not compare it with any file
  // length.
  EXPECT_TRUE(member::parse_member_header(h, 0).ok());  // ten digits fit 64 bits
}

TEST(ArReader, IndexTruncatedOrRepeated) {
  Bytes obj = elf_object({{"main", 1, 1}});
  Bytes ar = write({{"a.o", obj}});
  Bytes bad = ar;
  // Byte 68 is the index's count. A thousand offsets would need 4000 bytes where the index has 13,
  // so the whole index is dropped and the names come from the members' own symbol tables.
  put32(bad, 68, 1000);
  auto r = read_ar_archive(bad);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->warnings, std::vector<std::string>{"symbol index truncated (count=1000)"});
  EXPECT_TRUE(r->symbol_index.empty());
  EXPECT_EQ(r->derived_index.at("main"), r->members[0].header_offset);

  // The same name twice: the first entry wins.
  Bytes two = write({{"a.o", obj}, {"b.o", obj}});
  r = read_ar_archive(two);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->symbol_index.at("main"), r->members[0].header_offset);
}

}  // namespace
}  // namespace ar_core::archive
