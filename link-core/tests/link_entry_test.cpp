// link_entry on small objects from GNU as and hand-made DRI and a.out
// objects: the driver's messages, the sound behaviour where the plain rules
// would lose or corrupt data, and the order of reported names.
#include "link-core/link.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include <fmt/format.h>

#include "ar-core/archive.hpp"
#include "bytes.hpp"
#include "output/tos_image.hpp"
#include "test_support/peer.hpp"
#include "test_support/tos_runner.hpp"

namespace link_core {
namespace {

using test_support::run_peer;
using Bytes = std::vector<std::uint8_t>;

class LinkEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::have_tool("m68k-linux-gnu-as")) GTEST_SKIP();
  }
  // Assembles a unit with GNU as; the bytes stay alive with the fixture.
  void add(const std::string& name, const std::string& source, bool pcrel_relocated = false) {
    dir.write(name + ".s", source);
    auto r = run_peer("m68k-linux-gnu-as -m68000 -o " + dir.file(name).string() + " " + dir.file(name + ".s").string(),
                      test_support::PeerOutput::WithErrors);
    ASSERT_EQ(r.status, 0) << r.output;
    std::string b = dir.read(name);
    add_bytes(name, Bytes(b.begin(), b.end()), false, pcrel_relocated);
  }
  void add_bytes(const std::string& name, Bytes bytes, bool archive = false, bool pcrel_relocated = false) {
    names.push_back(std::make_unique<std::string>(name));
    held.push_back(std::make_unique<Bytes>(std::move(bytes)));
    inputs.push_back({*names.back(), *held.back(), archive, pcrel_relocated});
  }
  base::Result<LinkOutput, std::vector<LinkDiagnostic>> link() { return link_entry(inputs, options); }
  // Text as the objects wrote it: no preamble, no constructor tables.
  void bare() {
    options.provenance_tag = false;
    options.constructors = false;
  }
  static std::vector<std::string> messages(const std::vector<LinkDiagnostic>& ds) {
    std::vector<std::string> out;
    for (const auto& d : ds) out.push_back(d.source + ": " + d.message);
    return out;
  }
  // The fixup offsets of an image, decoded.
  static std::vector<std::uint32_t> fixups(const Bytes& image) {
    const std::size_t at = 28 + rd32(image, 2) + rd32(image, 6) + rd32(image, 14);
    std::vector<std::uint32_t> out;
    std::uint32_t pos = rd32(image, at);
    if (pos == 0) return out;
    out.push_back(pos);
    for (std::size_t i = at + 4; image[i] != 0; ++i) {
      pos += image[i] == 1 ? 254 : image[i];
      if (image[i] != 1) out.push_back(pos);
    }
    return out;
  }

  test_support::TempDir dir{"kz_link_entry"};
  std::vector<std::unique_ptr<std::string>> names;
  std::vector<std::unique_ptr<Bytes>> held;
  std::vector<LinkInput> inputs;
  LinkOptions options;
};

TEST_F(LinkEntry, UnknownFormatsAndShortInputs) {
  add_bytes("one", {0x60});
  add_bytes("three", {1, 2, 3});
  add_bytes("aout.o", {0, 0, 1, 7});
  auto r = link();
  ASSERT_FALSE(r);
  EXPECT_EQ(messages(r.error()), (std::vector<std::string>{"one: unknown object format (not ELF or DRI)",
                                                           "three: unknown object format (not ELF or DRI)",
                                                           "aout.o: VBCC DRI file too short"}));
}

TEST_F(LinkEntry, UndefinedNamesComeInByteOrder) {
  add("a.o", "\t.globl _start\n_start:\tjsr zz\n\tjsr aa\n\tjsr mm\n\tjsr Zb\n");
  auto r = link();
  ASSERT_FALSE(r);
  EXPECT_EQ(messages(r.error()), (std::vector<std::string>{": undefined symbol 'Zb'", ": undefined symbol 'aa'",
                                                           ": undefined symbol 'mm'", ": undefined symbol 'zz'"}));
}

TEST_F(LinkEntry, TextAddressAndLowSegmentsAreRefusedForTos) {
  add("a.o", "\t.globl _start\n_start:\trts\n\t.data\n\t.long 1\n");
  options.text_address = 0x100;
  auto r = link();
  ASSERT_FALSE(r);
  EXPECT_EQ(messages(r.error()), std::vector<std::string>{
      "<link>: a TOS program's text starts at its first byte; the linker script places .text at 0x100"});
  options.text_address = 0;
  options.data_address = 2;
  r = link();
  ASSERT_FALSE(r);
  EXPECT_EQ(messages(r.error()), std::vector<std::string>{
      "<link>: the linker script places .data at 0x2, below the end of the text (0x8)"});
}

TEST_F(LinkEntry, FirstLongwordCannotBeFixedUp) {
  add("a.o", "\t.globl _start\n_start:\t.long _start\n");
  options.provenance_tag = false;
  auto r = link();
  ASSERT_FALSE(r);
  EXPECT_EQ(messages(r.error()), std::vector<std::string>{
      "a.o: cannot relocate `_start` at image offset 0x0: the GEMDOS fixup stream cannot name the first longword of "
      "the text"});
  options.provenance_tag = true;
  EXPECT_TRUE(link());
}

TEST_F(LinkEntry, LinkerSymbolsRelocateAndInputDefinitionsStay) {
  add("a.o", "\t.globl _start\n_start:\tmove.l #__bss,%d0\n\tmove.l #__data,%d1\n\tmove.l #__etext,%d2\n"
             "\tmove.l #ABSVAL,%d3\n\t.set ABSVAL,0x1234\n\t.globl ABSVAL\n\t.bss\n\t.space 4\n");
  add("b.o", "\t.data\n\t.globl __data\n__data:\t.long 7\n");
  options.symbol_format = SymbolFormat::Dri;
  options.emit_map = true;
  auto r = link();
  ASSERT_TRUE(r) << messages(r.error())[0];
  // Three relocatable longwords; the absolute symbol gets none.
  EXPECT_EQ(fixups(r->image), (std::vector<std::uint32_t>{8, 14, 20}));
  const Bytes& im = r->image;
  const std::uint32_t text = rd32(im, 2);
  EXPECT_EQ(rd32(im, 28 + 8), text + rd32(im, 6));  // __bss: behind the data
  EXPECT_EQ(rd32(im, 28 + 14), text);      // b.o's own __data: the start of its section, once
  EXPECT_EQ(rd32(im, 28 + 26), 0x1234u);
  EXPECT_NE(r->map->find("__data"), std::string::npos);
  // In the DRI table: __bss typed BSS, ABSVAL equated and global.
  const std::size_t sym = 28 + rd32(im, 2) + rd32(im, 6);
  std::map<std::string, std::uint16_t> types;
  for (std::size_t at = sym; at < sym + rd32(im, 14); at += 14)
    types[std::string(reinterpret_cast<const char*>(&im[at]), strnlen(reinterpret_cast<const char*>(&im[at]), 8))] =
        rd16(im, at + 8);
  EXPECT_EQ(types["__bss"], 0xA100);
  EXPECT_EQ(types["ABSVAL"], 0xE000);
  EXPECT_EQ(types["__data"], 0xA400);
}

TEST_F(LinkEntry, CommonsGetTheLargestSizeAndAlignment) {
  add("a.o", "\t.globl _start\n_start:\tmove.l #c1,%d0\n\t.comm c1,2,2\n\t.comm c2,4,2\n");
  add("b.o", "\t.comm c1,40,4\n\t.bss\n\t.space 2\n");
  options.emit_map = true;
  auto r = link();
  ASSERT_TRUE(r);
  // b.o's 2 bytes, then c1 with 40 bytes at a 4-byte boundary, then c2.
  EXPECT_NE(r->map->find("  .bss      0x0000001c  0x00000028  [<commons>]"), std::string::npos) << *r->map;
  EXPECT_NE(r->map->find("  .bss      0x00000044  0x00000004  [<commons>]"), std::string::npos) << *r->map;
  EXPECT_EQ(rd32(r->image, 10), 0x48u - 0x18);
}

TEST_F(LinkEntry, TwoSectionsOfOneRoleAreBothKept) {
  // CODE reads as a text section like .text; the later one is one more text
  // section, with its bytes and its symbols.
  add("a.o", "\t.globl _start\n_start:\tjsr helper\n\trts\n\t.section CODE,\"ax\"\n"
             "helper:\tmoveq #5,%d0\n\trts\n\t.section DATA,\"aw\"\nword:\t.long helper\n\t.data\n\t.long _start\n");
  bare();
  auto r = link();
  ASSERT_TRUE(r) << messages(r.error())[0];
  const Bytes& im = r->image;
  EXPECT_EQ(rd32(im, 2), 12u);  // jsr helper; rts; moveq; rts
  EXPECT_EQ(rd32(im, 6), 8u);
  EXPECT_EQ(rd32(im, 28 + 2), 8u);
  EXPECT_EQ(rd16(im, 28 + 8), 0x7005);
  EXPECT_EQ(rd32(im, 28 + 12), 0u);  // .data, then DATA
  EXPECT_EQ(rd32(im, 28 + 16), 8u);
  EXPECT_EQ(fixups(im), (std::vector<std::uint32_t>{2, 12, 16}));
}

TEST_F(LinkEntry, UnreachedSectionsAreDiscarded) {
  add("a.o", "\t.globl _start\n_start:\tjsr used\n\trts\n");
  add("b.o", "\t.globl used\nused:\trts\n\t.data\n\t.long 5\n");
  add("c.o", "\t.globl unused\nunused:\tjsr used\n\trts\n\t.bss\n\t.space 8\n");
  options.emit_map = true;
  options.constructors = false;
  options.section_gc = SectionGc::Unreached;
  auto r = link();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->map->find("[c.o]"), std::string::npos) << *r->map;
  EXPECT_EQ(r->map->find(".data     0x0000000e  0x00000004  [b.o]"), std::string::npos);  // nothing points at it
  EXPECT_EQ(rd32(r->image, 10), 0u);
  options.section_gc = SectionGc::UnreachedEmpty;  // only empty unreached sections go
  r = link();
  ASSERT_TRUE(r);
  EXPECT_NE(r->map->find("[c.o]"), std::string::npos);
  EXPECT_EQ(rd32(r->image, 10), 8u);
}

TEST_F(LinkEntry, LtoSplitsAtGlobalsAndForwardsThunks) {
  add("a.o", "\t.globl _start, second, third\n_start:\tjsr thunk\n\tjsr far_thunk\n\tlea 8(%pc),%a0\n"
             "\t.space 14\nsecond:\tnop\n\t.space 30\nthird:\trts\n\t.space 5\n");
  add("b.o", "\t.globl thunk, far_thunk, real\nthunk:\tjmp real\n\t.section .text.b2,\"ax\"\n"
             "far_thunk:\tjmp real+2\n\t.section .text.b3,\"ax\"\nreal:\tnop\n\trts\n");
  options.lto = true;
  options.emit_map = true;
  bare();
  auto r = link();
  ASSERT_TRUE(r) << messages(r.error())[0];
  // a.o's text: pieces at 0, 0x1e (second) and 0x3e (third), laid out without gaps.
  EXPECT_NE(r->map->find("  .text     0x00000000  0x0000001e  [a.o]\n  .text     0x0000001e  0x00000020  [a.o]\n"
                         "  .text     0x0000003e  0x00000007  [a.o]"),
            std::string::npos)
      << *r->map;
  const Bytes& im = r->image;
  std::uint32_t real = 0;
  for (const char* line = r->map->c_str(); (line = std::strstr(line, "  T  real")) != nullptr; ++line)
    real = static_cast<std::uint32_t>(std::stoul(std::string(line - 8, 8), nullptr, 16));
  ASSERT_NE(real, 0u);
  EXPECT_EQ(rd32(im, 28 + 2), real);        // jsr thunk goes straight to real
  EXPECT_NE(rd32(im, 28 + 8), real + 2);    // the thunk with an offset is kept: jsr far_thunk
  EXPECT_EQ(rd16(im, 28 + 14), 8u);         // the unrelocated displacement still holds
}

TEST_F(LinkEntry, LtoPiecesStayTogether) {
  // A global at an odd offset makes no cut; the entry's section moves to the
  // front of the text with all its pieces, whose inner displacement holds.
  add("a.o", "\t.globl first\nfirst:\trts\n");
  add("b.o", "\t.globl _start, odd, later\n_start:\tnop\n\tbra.w later\n\t.byte 1\nodd:\t.byte 2\n"
             "\t.even\nlater:\tmove.w #7,-(%sp)\n\tmove.w #0x4c,-(%sp)\n\ttrap #1\n");
  options.lto = true;
  options.emit_map = true;
  bare();
  auto r = link();
  ASSERT_TRUE(r) << messages(r.error())[0];
  EXPECT_NE(r->map->find("  .text     0x00000014  0x00000002  [a.o]"), std::string::npos) << *r->map;
  EXPECT_NE(r->map->find("  .text     0x00000000  0x00000008  [b.o]\n  .text     0x00000008  0x0000000a  [b.o]"),
            std::string::npos)
      << *r->map;
  EXPECT_EQ(rd16(r->image, 28 + 2), 0x6000);
  EXPECT_EQ(rd16(r->image, 28 + 4), 4u);  // bra.w later, from 4 to 8
}

TEST_F(LinkEntry, RelaxationGrowsPromisedSites) {
  const std::string a = "\t.globl _start\n_start:\tbsr.s far\n\tbra.w far2\n\tlea far2(%pc),%a0\n\trts\n"
                        "\t.space 300\n";
  const std::string b = "\t.globl far, far2\nfar:\trts\n\t.space 40000\nfar2:\trts\n";
  add("a.o", a, true);
  add("b.o", b, true);
  options.relax_pcrel = true;
  bare();
  options.emit_map = true;
  auto r = link();
  ASSERT_TRUE(r) << messages(r.error())[0];
  ASSERT_TRUE(r->relax_summary);
  const auto& c = r->relax_summary->counts;
  EXPECT_EQ((std::vector<std::uint32_t>(c, c + 6)), (std::vector<std::uint32_t>{1, 1, 1, 1, 1, 1}));
  const Bytes& im = r->image;
  // bsr.w far; jmp far2; lea far2,a0; rts: 4 + 6 + 6 + 2 bytes, then 300;
  // b.o's text starts on a longword.
  const std::uint32_t far = 320, far2 = far + 2 + 40000;
  EXPECT_EQ(rd16(im, 28), 0x6100);
  EXPECT_EQ(rd16(im, 28 + 2), far - 2);
  EXPECT_EQ(rd16(im, 28 + 4), 0x4EF9);
  EXPECT_EQ(rd32(im, 28 + 6), far2);
  EXPECT_EQ(rd16(im, 28 + 10), 0x41F9);
  EXPECT_EQ(rd32(im, 28 + 12), far2);
  EXPECT_EQ(fixups(im), (std::vector<std::uint32_t>{6, 12}));

  // Without the promise nothing grows, and the far reach is reported.
  inputs.clear();
  add("a.o", a);
  add("b.o", b);
  r = link();
  ASSERT_FALSE(r);
  EXPECT_EQ(messages(r.error()).front(),
            "a.o: PC-relative displacement to 'far' is 310 bytes, which does not fit in the 8-bit field the "
            "instruction reserved for it");
}

TEST_F(LinkEntry, RelaxationReadsTheInstructions) {
  // An index word 0x6000 and a MOVEM mask 0x003A only look like sites; a
  // short branch to the next instruction does not fit its 8-bit form.
  add("a.o", "\t.globl _start\n_start:\tmove.b (ext,%pc,%d6.w),%d0\n\tmovem.l (ext2,%pc),%d1/%d3-%d5\n"
             "\tbsr.s next\n\t.globl next\nnext:\trts\n", true);
  add("b.o", "\t.globl ext, ext2\next:\t.byte 1\next2:\t.byte 2\n", true);
  options.relax_pcrel = true;
  bare();
  auto r = link();
  ASSERT_TRUE(r) << messages(r.error())[0];
  const auto& c = r->relax_summary->counts;
  EXPECT_EQ((std::vector<std::uint32_t>(c, c + 6)), (std::vector<std::uint32_t>{0, 0, 1, 1, 0, 0}));
  EXPECT_EQ(rd16(r->image, 28), 0x103B);
  EXPECT_EQ(rd16(r->image, 28 + 4), 0x4CFA);
  EXPECT_EQ(rd16(r->image, 28 + 6), 0x003A);
  EXPECT_EQ(rd16(r->image, 28 + 10), 0x6100);  // bsr.s next became bsr.w next
  EXPECT_EQ(rd16(r->image, 28 + 12), 2);
  EXPECT_EQ(rd16(r->image, 28 + 14), 0x4E75);
}

TEST_F(LinkEntry, RelaxationMovesAddendsAcrossPieces) {
  // With the link-time step g2 is a piece of its own; growing its branch
  // moves .Lloc, which the data names as the text section plus 6.
  add("a.o", "\t.globl _start, g2\n_start:\tnop\n\trts\ng2:\tbsr.s far\n.Lloc:\trts\n\t.data\n\t.long .Lloc\n", true);
  add("b.o", "\t.globl far\n\t.space 200\nfar:\trts\n");
  options.relax_pcrel = true;
  options.lto = true;
  bare();
  auto r = link();
  ASSERT_TRUE(r) << messages(r.error())[0];
  EXPECT_EQ(r->relax_summary->counts[3], 1u);
  EXPECT_EQ(rd16(r->image, 28 + 4), 0x6100);
  EXPECT_EQ(rd16(r->image, 28 + 8), 0x4E75);
  const std::uint32_t text = rd32(r->image, 2);
  EXPECT_EQ(rd32(r->image, 28 + text), 8u);
}

TEST_F(LinkEntry, RelaxedProgramRuns) {
  if (!test_support::have_tos_runner()) GTEST_SKIP();
  std::string why;
  auto shim = test_support::assemble_tos_shim(dir, &why);
  ASSERT_TRUE(shim) << why;
  std::string shim_bytes = dir.read(shim->filename().string());
  add_bytes("shim.o", Bytes(shim_bytes.begin(), shim_bytes.end()));
  add("a.o", "\t.globl _start\n_start:\tbsr.s far\n\tpea far_text(%pc)\n\tmove.w #9,-(%sp)\n\ttrap #1\n"
             "\taddq.l #6,%sp\n\tbra.w far2\n\t.space 300\n", true);
  add("b.o", "\t.globl far, far2, far_text\nfar:\tpea near_text\n\tmove.w #9,-(%sp)\n\ttrap #1\n"
             "\taddq.l #6,%sp\n\trts\nnear_text:\t.asciz \"near\\r\\n\"\n\t.space 40000\n"
             "far_text:\t.asciz \"far\\r\\n\"\n\t.even\nfar2:\tmove.w #7,-(%sp)\n\tmove.w #76,-(%sp)\n\ttrap #1\n");
  options.relax_pcrel = true;
  bare();
  options.entry = "__tos_shim_start";
  auto r = link();
  ASSERT_TRUE(r) << messages(r.error())[0];
  const auto& c = r->relax_summary->counts;
  EXPECT_EQ((std::vector<std::uint32_t>(c, c + 6)), (std::vector<std::uint32_t>{1, 1, 1, 1, 1, 1}));
  auto run = test_support::run_tos(r->image);
  EXPECT_EQ(run.outcome.text(), "exit 7");
  EXPECT_EQ(run.output, "near\r\nfar\r\n");
}

// A DRI object: text "move.l #x,d0 / move.l #y,d1 / rts", relocation words
// given by the test.
Bytes dri_object(std::vector<std::uint16_t> words, std::uint32_t first_long) {
  Bytes b(28, 0);
  wr16(b.data(), 0x601A);
  wr32(b.data() + 2, 14);
  Bytes text = {0x20, 0x3C, 0, 0, 0, 0, 0x22, 0x3C, 0, 0, 0, 4, 0x4E, 0x75};
  wr32(text.data() + 2, first_long);
  b.insert(b.end(), text.begin(), text.end());
  // one symbol: _start, text, global
  Bytes sym = {'_', 's', 't', 'a', 'r', 't', 0, 0, 0xA2, 0x00, 0, 0, 0, 0};
  b.insert(b.end(), sym.begin(), sym.end());
  wr32(b.data() + 14, 14);
  for (auto w : words) put16(b, w);
  return b;
}

TEST_F(LinkEntry, DriRelocationWords) {
  // 0005 0000 is an absolute longword: no fixup; 0005 0003 is relocated.
  add_bytes("a.o", dri_object({0, 5, 0, 0, 0, 0, 0, 0}, 0x1234));
  auto r = link();
  ASSERT_TRUE(r);
  EXPECT_TRUE(fixups(r->image).empty());
  EXPECT_EQ(rd32(r->image, 28 + 6 + 2), 0x1234u);
  inputs.clear();
  add_bytes("b.o", dri_object({0, 5, 3, 0, 5, 2, 0, 0}, 2));
  r = link();
  ASSERT_TRUE(r);
  EXPECT_EQ(fixups(r->image), (std::vector<std::uint32_t>{8, 14}));
  EXPECT_EQ(rd32(r->image, 28 + 8), 8u);  // text symbol + 2, behind the preamble
  inputs.clear();
  for (const auto& [words, text] : std::vector<std::pair<std::vector<std::uint16_t>, std::string>>{
           {{0, 1, 0, 0, 0, 0, 0}, "DRI relocation word 0x0001 at offset 2 is not supported"},
           {{0, 5, 0x0c, 0, 0, 0, 0}, "DRI relocation word 0x000c at offset 4 is not supported"}}) {
    inputs.clear();
    add_bytes("c.o", dri_object(words, 0));
    r = link();
    ASSERT_FALSE(r);
    EXPECT_EQ(messages(r.error()), std::vector<std::string>{"c.o: " + text});
  }
}

TEST_F(LinkEntry, AoutAbsoluteAndExternalDefinitions) {
  // Text "move.l #K,d0 / move.l #_start+4,d1 / rts"; K is N_ABS|N_EXT = 0x1234,
  // and both longwords go through external relocations.
  Bytes b(32, 0);
  wr32(b.data(), 0x0107);
  wr32(b.data() + 4, 14);
  wr32(b.data() + 16, 24);
  wr32(b.data() + 24, 16);
  for (int v : {0x20, 0x3C, 0, 0, 0, 0, 0x22, 0x3C, 0, 0, 0, 4, 0x4E, 0x75}) b.push_back(static_cast<std::uint8_t>(v));
  for (std::uint32_t v : {2u, (1u << 8) | 0x50, 8u, (0u << 8) | 0x50}) put32(b, v);
  for (std::uint32_t v : {4u, 0x05000000u, 0u, 11u, 0x03000000u, 0x1234u}) put32(b, v);
  put32(b, 13);
  for (char c : std::string_view("_start\0K\0", 9)) b.push_back(static_cast<std::uint8_t>(c));
  add_bytes("a.o", b);
  bare();
  auto r = link();
  ASSERT_TRUE(r) << messages(r.error())[0];
  EXPECT_EQ(rd32(r->image, 28 + 2), 0x1234u);
  EXPECT_EQ(rd32(r->image, 28 + 8), 4u);
  EXPECT_EQ(fixups(r->image), std::vector<std::uint32_t>{8});
}

TEST_F(LinkEntry, ConstructorsOfOnePriorityComeInByteOrder) {
  add("a.o", "\t.globl _start, __INIT_5_b, __INIT_5_a, __INIT_9_c, __INIT_last\n_start:\tmove.l #___CTOR_LIST__,%d0\n"
             "__INIT_last:\trts\n__INIT_5_b:\trts\n__INIT_9_c:\trts\n__INIT_5_a:\trts\n");
  options.provenance_tag = false;
  auto r = link();
  ASSERT_TRUE(r) << messages(r.error())[0];
  const std::uint32_t list = rd32(r->image, 28 + 2);
  std::vector<std::uint32_t> table;
  for (std::uint32_t k = 0; k < 5; ++k) table.push_back(rd32(r->image, 28 + list + 4 * k));
  EXPECT_EQ(table, (std::vector<std::uint32_t>{12, 8, 10, 6, 0}));
}

TEST_F(LinkEntry, ElfOutputNamesUndefinedSymbolsInByteOrder) {
  add("a.o", "\t.globl _start\n_start:\tjsr zz\n\tjsr aa\n\tjsr mm\n\tjsr Zb\n");
  options.elf_output = true;
  auto r = link();
  ASSERT_TRUE(r) << messages(r.error())[0];
  dir.write("out.o", std::string_view(reinterpret_cast<const char*>(r->image.data()), r->image.size()));
  auto nm = run_peer("m68k-linux-gnu-nm -p -u " + dir.file("out.o").string(), test_support::PeerOutput::WithErrors);
  EXPECT_EQ(nm.output, "         U Zb\n         U aa\n         U mm\n         U zz\n");
}

// A global or weak name means the definition that won it, also for the
// references of the object whose own definition lost: through absolute
// fields, PC-relative branches and, with relaxation, widened ones.
TEST_F(LinkEntry, ReferencesFollowTheStrongDefinitionOverAWeakOne) {
  add("a.o", "\t.globl _start\n\t.weak value, wf\n_start:\tmove.l value,%d0\n\tjsr wf\n\tbsr.w wf\n\trts\n"
             "wf:\tmoveq #1,%d0\n\trts\n\t.data\nvalue:\t.long 1\n", true);
  add("b.o", "\t.globl value, wf\nwf:\tmoveq #2,%d0\n\trts\n\t.data\nvalue:\t.long 42\n");
  bare();
  for (bool relax : {false, true}) {
    options.relax_pcrel = relax;
    auto r = link();
    ASSERT_TRUE(r) << messages(r.error())[0];
    const Bytes& im = r->image;
    // a.o's text: move.l (6), jsr (6), bsr.w (4), rts, its own wf (4);
    // then, at the next longword, b.o's wf.
    ASSERT_EQ(rd32(im, 2), 28u);
    EXPECT_EQ(rd32(im, 28 + 2), 28u + 4);  // b.o's value, behind a.o's
    EXPECT_EQ(rd32(im, 28 + 8), 24u);      // b.o's wf
    EXPECT_EQ(rd16(im, 28 + 14), 24 - 14);
  }
}

// A local symbol satisfies another object's reference only when no object
// and no archive member defines the name.
TEST_F(LinkEntry, ArchiveDefinitionComesBeforeALocalOfTheSameName) {
  add("a.o", "\t.globl _start\n_start:\tjsr helper\n\trts\n");
  add("b.o", "helper:\tmoveq #1,%d0\n\trts\n\t.data\n\t.long helper\n");
  add("c.o", "\t.globl helper\nhelper:\tmoveq #2,%d0\n\trts\n");
  Bytes member = *held.back();
  inputs.pop_back();
  const ar_core::archive::MemberInput members[] = {{"c.o", member}};
  Bytes archive;
  ar_core::archive::write_ar_archive(members, archive);
  add_bytes("lib.a", archive, true);
  bare();
  auto r = link();
  ASSERT_TRUE(r) << messages(r.error())[0];
  // a.o (8 bytes), b.o (4), then the member, which joined.
  EXPECT_EQ(rd32(r->image, 2), 8u + 4 + 4);
  EXPECT_EQ(rd32(r->image, 28 + 2), 12u);   // a.o's call reaches the member's helper
  EXPECT_EQ(rd32(r->image, 28 + 16), 8u);   // b.o's own pointer stays with its local
  // Without the archive the local is taken.
  inputs.pop_back();
  r = link();
  ASSERT_TRUE(r) << messages(r.error())[0];
  EXPECT_EQ(rd32(r->image, 28 + 2), 8u);
}

}  // namespace
}  // namespace link_core
