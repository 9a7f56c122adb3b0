// Corrupt objects and archives are refused, each with an error naming the
// input (and, for an archive member, the archive and the member): an ELF
// object from GNU as is damaged one field at a time, an archive is cut or
// given a member the reader refuses, and a DRI object with local symbols
// before its externals shows which symbol a long relocation names.
#include <gtest/gtest.h>

#include <cstring>

#include "ar-core/archive.hpp"
#include "bytes.hpp"
#include "link-core/link.hpp"
#include "test_support/peer.hpp"

namespace link_core {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The fields of an ELF32 big-endian object that the damage below touches.
struct Elf {
  // The whole object file; offsets returned by the helpers below count from its first byte, so a
  // test can write straight through them.
  Bytes b;

  std::uint32_t shoff() const { return rd32(b, 32); }
  std::uint16_t shnum() const { return rd16(b, 48); }
  std::uint32_t header(std::uint32_t i) const { return shoff() + 40 * i; }
  // A section header is ten 32-bit words, and f picks one: 0 name, 1 type, 4 file offset, 5 size,
  // 7 info. For section 3, word 4 lies at shoff + 120 + 16.
  std::uint32_t field(std::uint32_t i, int f) const { return rd32(b, header(i) + 4 * f); }
  void set_field(std::uint32_t i, int f, std::uint32_t v) { wr32(b.data() + header(i) + 4 * f, v); }
  std::string name_of(std::uint32_t i) const {
    // The header half-word at 50 gives the index of the section that holds the section names.
    const std::uint32_t names = field(rd16(b, 50), 4);
    return reinterpret_cast<const char*>(b.data() + names + field(i, 0));
  }
  // Starts at 1 because entry 0 is the null section. That also leaves 0 free as the result for a
  // missing name, which is reported as a test failure.
  std::uint32_t section(std::string_view name) const {
    for (std::uint32_t i = 1; i < shnum(); ++i)
      if (name_of(i) == name) return i;
    ADD_FAILURE() << "no section " << name;
    return 0;
  }
  // The offset of the symbol-table entry of `name`.
  std::uint32_t symbol(std::string_view name) const {
    const std::uint32_t tab = section(".symtab"), str = section(".strtab");
    // Steps through 16-byte symbol entries by file offset. In an entry, the name offset is at 0,
    // the value at 4 and the section index at 14, which is where the damage cases write.
    for (std::uint32_t at = field(tab, 4); at < field(tab, 4) + field(tab, 5); at += 16) {
      if (reinterpret_cast<const char*>(b.data() + field(str, 4) + rd32(b, at)) == name) return at;
    }
    ADD_FAILURE() << "no symbol " << name;
    return 0;
  }
  std::uint32_t symbol_index(std::string_view name) const {
    return (symbol(name) - field(section(".symtab"), 4)) / 16;
  }
  // The file offset of the k-th relocation. An entry is 12 bytes: the patched offset, then the
  // info word with symbol and type, then the addend.
  std::uint32_t reloc(std::uint32_t k) const { return field(section(".rela.text"), 4) + 12 * k; }
};

class CorruptInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // The inputs come from the cross assembler, so without it the tests are skipped, not failed.
    if (!test_support::have_tool("m68k-linux-gnu-as")) GTEST_SKIP();
  }
  Bytes assemble(const std::string& name, const std::string& source) {
    dir.write(name + ".s", source);
    auto r = test_support::run_peer("m68k-linux-gnu-as -m68000 -o " + dir.file(name).string() + " " +
                                        dir.file(name + ".s").string(),
                                    test_support::PeerOutput::WithErrors);
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string s = dir.read(name);
    return Bytes(s.begin(), s.end());
  }
  Bytes main_object() {
    // Each jsr is a 2-byte opcode followed by a 4-byte address, so the two text relocations patch
    // offsets 2 and 8. The damage cases rely on there being two and on the first one being at 2.
    return assemble("a.o", "\t.globl _start\n_start:\tjsr helper\n\tjsr other\n\trts\n\t.data\n\t.long 5\n");
  }
  // The rts takes 2 bytes, so other lies 2 bytes after helper, and a call bound to the wrong one
  // gets a different address.
  Bytes helper_object() { return assemble("b.o", "\t.globl helper\nhelper:\trts\n\t.globl other\nother:\tnop\n\trts\n"); }

  base::Result<LinkOutput, std::vector<LinkDiagnostic>> link(
      const std::vector<std::pair<std::string, Bytes>>& files, const std::vector<bool>& archive = {}) {
    // The link inputs view their bytes, so the files are copied into the fixture first;
    // temporaries passed by a test would otherwise be gone too early. Positions missing from the
    // archive list count as plain objects.
    held = files;
    inputs.clear();
    for (std::size_t i = 0; i < held.size(); ++i)
      inputs.push_back({held[i].first, held[i].second, i < archive.size() && archive[i], false});
    return link_entry(inputs, options);
  }
  static std::string all(const std::vector<LinkDiagnostic>& ds) {
    std::string out;
    for (const auto& d : ds) out += d.source + ": " + d.message + "\n";
    return out;
  }

  test_support::TempDir dir{"kz_corrupt_input"};
  std::vector<std::pair<std::string, Bytes>> held;
  std::vector<LinkInput> inputs;
  LinkOptions options;
};

TEST_F(CorruptInput, EachDamagedElfFieldIsAnErrorNamingTheObject) {
  const Elf good{main_object()};
  const Bytes helper = helper_object();
  // Shows that the pair links when intact, so that a refusal below is due to the damage alone.
  ASSERT_TRUE(link({{"a.o", good.b}, {"b.o", helper}})) << "the undamaged pair links";

  struct Case {
    const char* what;
    void (*damage)(Elf&);
    std::string expected;  // a part of the error, whose source is a.o
  };
  // The numbers written are ELF's own. Section type 8 is NOBITS, 9 is REL and 11 is DYNSYM. A
  // relocation's info word holds the symbol above bit 8 and the type below. Word 7 of a symbol
  // table is the index of its first non-local symbol, so setting it to the entry count places
  // _start among the locals. Taking 4 bytes off a table of two 12-byte relocations leaves 20,
  // which 12 does not divide.
  const Case cases[] = {
      {"an executable", [](Elf& e) { wr16(e.b.data() + 16, 2); },
       "ELF e_type 2 is not a relocatable object (ET_REL)"},
      {"a text section without contents", [](Elf& e) { e.set_field(e.section(".text"), 1, 8); },
       "is SHT_NOBITS: it has no contents to link"},
      {"relocations without addends",
       [](Elf& e) { e.set_field(e.section(".rela.text"), 1, 9); },
       "only SHT_RELA relocations (with addends) can be linked"},
      {"a symbol in section 77",
       [](Elf& e) { wr16(e.b.data() + e.symbol("_start") + 14, 77); }, "has section index 77, past the"},
      {"a symbol past its section",
       [](Elf& e) { wr32(e.b.data() + e.symbol("_start") + 4, 0x1000); },
       "('_start') has value 0x1000, past the end of its section '.text'"},
      {"a string table without its last NUL",
       [](Elf& e) {
         // File offset plus size, minus one, is the table's last byte, the NUL that ends its last
         // name.
         const std::uint32_t s = e.section(".strtab");
         e.b[e.field(s, 4) + e.field(s, 5) - 1] = 'x';
       },
       "string table .strtab (section"},
      {"a relocation naming symbol 200",
       [](Elf& e) { wr32(e.b.data() + e.reloc(0) + 4, (200u << 8) | 1); }, "names symbol index 200, past the"},
      {"two relocations at one offset",
       [](Elf& e) { wr32(e.b.data() + e.reloc(1), rd32(e.b, e.reloc(0))); },
       "section '.text' has two relocations patching offset 0x2"},
      {"another processor's object", [](Elf& e) { wr16(e.b.data() + 18, 3); }, "e_machine 0x3 is not EM_68K"},
      {"relocations of section 0xffffffff", [](Elf& e) { e.set_field(e.section(".rela.text"), 7, 0xFFFFFFFF); },
       "applies to section 0xffffffff, past the"},
      {"a relocation table cut inside an entry",
       [](Elf& e) { e.set_field(e.section(".rela.text"), 5, e.field(e.section(".rela.text"), 5) - 4); },
       "not a whole number of 12-byte entries"},
      {"a dynamic symbol table", [](Elf& e) { e.set_field(e.section(".symtab"), 1, 11); }, "not SHT_SYMTAB"},
      {"a global among the locals",
       [](Elf& e) { e.set_field(e.section(".symtab"), 7, e.field(e.section(".symtab"), 5) / 16); },
       "is global but lies among the"},
      {"a name past the string table", [](Elf& e) { wr32(e.b.data() + e.symbol("_start"), 0xFFFF); },
       "has name offset 0xffff, past the string table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case damages a fresh copy, so faults do not add up.
    Elf bad = good;
    c.damage(bad);
    auto r = link({{"a.o", bad.b}, {"b.o", helper}});
    ASSERT_FALSE(r);
    bool named = false;
    // Further diagnostics are allowed, but a single one has to be an error, name a.o and contain
    // the expected text all at once.
    for (const auto& d : r.error())
      named |= d.severity == LinkSeverity::Error && d.source == "a.o" &&
               d.message.find(c.expected) != std::string::npos;
    EXPECT_TRUE(named) << all(r.error());
    for (const auto& d : r.error()) EXPECT_EQ(d.message.find("internal"), std::string::npos) << d.message;
  }
}

TEST_F(CorruptInput, ADamagedArchiveOrMemberIsAnErrorNamingTheArchiveAndTheMember) {
  const Bytes a = main_object();
  Elf helper{helper_object()};
  // The member is called helper.o whatever bytes it is given, which is why the later checks expect
  // lib.a(helper.o) even for an object assembled as f.o.
  auto archive_of = [](const Bytes& member) {
    const ar_core::archive::MemberInput m{"helper.o", member};
    Bytes out;
    ar_core::archive::write_ar_archive(std::span(&m, 1), out);
    return out;
  };
  ASSERT_TRUE(link({{"a.o", a}, {"lib.a", archive_of(helper.b)}}, {false, true}));

  // Cut inside the member: the member is lost, and the link says so.
  Bytes cut = archive_of(helper.b);
  // Ten bytes are more than any padding at the end, so the member's header promises more data than
  // the archive still has.
  cut.resize(cut.size() - 10);
  auto r = link({{"a.o", a}, {"lib.a", cut}}, {false, true});
  ASSERT_FALSE(r);
  ASSERT_FALSE(r.error().empty());
  EXPECT_EQ(r.error().front().source, "lib.a");
  EXPECT_NE(r.error().front().message.find("damaged archive: member at offset"), std::string::npos)
      << all(r.error());

  // A member's later problem (here a relocation that does not fit) names
  // its archive too.
  {
    // c.o holds 6 + 2 + 300 = 308 bytes and is linked first. The branch in helper therefore has to
    // go back at least 310 bytes from the end of its opcode word, and a short branch reaches 128.
    // The object itself is well formed, so the error arises when the relocation is applied, long
    // after the archive was read.
    const Bytes start = assemble("c.o", "\t.globl _start\n_start:\tjsr helper\n\trts\n\t.space 300\n");
    const Bytes member = assemble("f.o", "\t.globl helper\nhelper:\tbra.s _start\n");
    auto far = link({{"c.o", start}, {"lib.a", archive_of(member)}}, {false, true});
    ASSERT_FALSE(far);
    bool member_named = false;
    for (const auto& d : far.error())
      member_named |= d.source == "lib.a(helper.o)" && d.message.find("does not fit") != std::string::npos;
    EXPECT_TRUE(member_named) << all(far.error());
  }

  // A member the index names but the reader refuses.
  wr16(helper.b.data() + 16, 2);
  r = link({{"a.o", a}, {"lib.a", archive_of(helper.b)}}, {false, true});
  ASSERT_FALSE(r);
  bool named = false;
  for (const auto& d : r.error())
    named |= d.source == "lib.a(helper.o)" && d.message.find("e_type 2") != std::string::npos;
  EXPECT_TRUE(named) << all(r.error());
}

// DRI: "jsr abs.l" whose long relocation names symbol record 1 of a table
// that holds a local first, then the externals helper and other.
Bytes dri_with_local_first() {
  // A DRI object starts with a 28-byte header: the magic word, the text size at 2 and the symbol
  // table size at 14. The sizes left at zero mean no data and no BSS.
  Bytes b(28, 0);
  wr16(b.data(), 0x601A);
  wr32(b.data() + 2, 6);
  const Bytes text = {0x4E, 0xB9, 0, 0, 0, 0};
  b.insert(b.end(), text.begin(), text.end());
  // A symbol record has 14 bytes: a name of 8, padded with zeros, a type word and a 4-byte value,
  // which stays 0.
  auto record = [&](const char* name, std::uint16_t type) {
    Bytes r(14, 0);
    std::memcpy(r.data(), name, std::strlen(name));
    wr16(r.data() + 8, type);
    b.insert(b.end(), r.begin(), r.end());
  };
  // 0x8000 marks a symbol as defined, 0x0200 as text and 0x0800 as an external reference.
  record("loc", 0x8200);
  record("helper", 0x8800);
  record("other", 0x8800);
  wr32(b.data() + 14, 3 * 14);
  // DRI keeps one relocation word for each word of text, here three. 0 leaves the opcode alone and
  // 5 announces a long whose second word follows. In that one the low three bits are the kind, 4
  // for an external, and the bits above hold the symbol number: 4 + 8 * 1 names record 1.
  for (std::uint16_t w : {std::uint16_t{0}, std::uint16_t{5}, std::uint16_t{4 + 8 * 1}}) {
    b.push_back(static_cast<std::uint8_t>(w >> 8));
    b.push_back(static_cast<std::uint8_t>(w));
  }
  return b;
}

// Counting every record from 0, number 1 is helper; counting externals alone it would be other, 2
// bytes further on. The ELF link of the same call gives the right address to compare with. The
// comparison reads the long after the 28-byte program header and the 2-byte opcode.
TEST_F(CorruptInput, DriLongRelocationCountsSymbolRecords) {
  options.provenance_tag = false;
  options.constructors = false;
  const Bytes helper = helper_object();
  auto dri = link({{"dri.o", dri_with_local_first()}, {"b.o", helper}});
  ASSERT_TRUE(dri) << all(dri.error());
  const Bytes elf_caller = assemble("c.o", "\tjsr helper\n");
  auto elf = link({{"c.o", elf_caller}, {"b.o", helper}});
  ASSERT_TRUE(elf) << all(elf.error());
  // Both callers come first and are 6 bytes long, so helper has one address
  // (and other, two bytes behind it, another).
  EXPECT_EQ(rd32(dri->image, 28 + 2), rd32(elf->image, 28 + 2));
}

}  // namespace
}  // namespace link_core
