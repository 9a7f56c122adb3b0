// Branch forms end to end: unsized B-forms, J-forms, explicit sizes, DBcc
// and branches to weak symbols, assembled from source and compared with
// the .text GNU as writes for the same source under -m68000; the other
// dialects' unsized branches settle without the layout refusing them.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "asm-core/assemble.hpp"
#include "asm-core/elf.hpp"
#include "asm-core/encoder.hpp"
#include "asm-core/pass_state.hpp"
#include "support/elf_sections.hpp"

namespace asm_core {
namespace {

struct Assembled {
  std::vector<std::uint8_t> text, rela;
  std::vector<std::string> relocations;
  std::vector<AsmDiagnostic> diagnostics;
  bool ok = false;
};

using testing::be;
using testing::section_of;

// The relocations of .text as "offset type symbol+addend", a section
// symbol named after its section.
std::vector<std::string> text_relocations(const std::vector<std::uint8_t>& elf) {
  struct Header {
    std::string name;
    std::uint32_t type, offset, size, link;
  };
  std::vector<Header> headers;
  const std::uint32_t shoff = be(elf, 0x20, 4), shentsize = be(elf, 0x2E, 2);
  const std::uint32_t shnum = be(elf, 0x30, 2), shstrndx = be(elf, 0x32, 2);
  const std::uint32_t names = be(elf, shoff + shstrndx * shentsize + 16, 4);
  for (std::uint32_t i = 0; i < shnum; ++i) {
    const std::size_t h = shoff + i * shentsize;
    headers.push_back({reinterpret_cast<const char*>(elf.data() + names + be(elf, h, 4)),
                       be(elf, h + 4, 4), be(elf, h + 16, 4), be(elf, h + 20, 4),
                       be(elf, h + 24, 4)});
  }
  std::vector<std::string> out;
  for (const Header& rela : headers) {
    if (rela.name != ".rela.text") continue;
    const Header& symtab = headers.at(rela.link);
    const Header& strtab = headers.at(symtab.link);
    for (std::uint32_t at = rela.offset; at < rela.offset + rela.size; at += 12) {
      const std::uint32_t info = be(elf, at + 4, 4);
      const std::size_t sym = symtab.offset + (info >> 8) * 16;
      std::string name =
          reinterpret_cast<const char*>(elf.data() + strtab.offset + be(elf, sym, 4));
      if ((elf.at(sym + 12) & 0xF) == 3) name = headers.at(be(elf, sym + 14, 2)).name;
      out.push_back(fmt::format("{:x} {} {}{:+}", be(elf, at, 4), info & 0xFF, name,
                                static_cast<std::int32_t>(be(elf, at + 8, 4))));
    }
  }
  return out;
}

Assembled assemble(const std::string& source, Dialect dialect = Dialect::Gas, std::uint8_t cpu = 0,
                   std::uint8_t fpu = 0, std::uint32_t mask = switch_bit::kDefaultMask) {
  static const bool installed = (encoder::install_stages(), true);
  (void)installed;
  AsmOptions options = lib::default_options();
  options.dialect = dialect;
  options.cpu = cpu;
  options.fpu = fpu;
  options.switch_mask = mask;
  Assembled out;
  auto r = lib::assemble_in_memory(source, "t.s", options);
  if (!r) {
    out.diagnostics = r.error();
    return out;
  }
  out.ok = true;
  out.diagnostics = r.value().diagnostics;
  out.text = section_of(r.value().object, ".text");
  out.rela = section_of(r.value().object, ".rela.text");
  out.relocations = text_relocations(r.value().object);
  return out;
}

std::string messages(const std::vector<AsmDiagnostic>& d) {
  std::string s;
  for (const auto& x : d) s += x.message + "\n";
  return s;
}

int run(const std::string& command) {
  const int st = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

struct Gnu {
  std::vector<std::uint8_t> text, rela;
  std::vector<std::string> relocations;
};

std::optional<Gnu> gnu(const std::string& source, std::string_view cpu = "68000") {
  char tmpl[] = "/tmp/kz_branch_XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  std::ofstream(dir / "s.s") << source;
  const std::string s = (dir / "s.s").string(), o = (dir / "s.o").string();
  std::optional<Gnu> out;
  if (run(fmt::format("m68k-linux-gnu-as --register-prefix-optional -m{} -o {} {}", cpu, o, s)) ==
      0) {
    std::ifstream in(o, std::ios::binary);
    std::vector<std::uint8_t> elf((std::istreambuf_iterator<char>(in)), {});
    out = Gnu{section_of(elf, ".text"), section_of(elf, ".rela.text"), text_relocations(elf)};
  }
  std::filesystem::remove_all(dir);
  return out;
}

bool have_gnu() {
  return run("command -v m68k-linux-gnu-as") == 0;
}

// Unsized B-forms keep the word form in both directions; the J-forms
// relax; explicit sizes and DBcc are written as asked.
TEST(BranchForms, GasSpellingsMatchGnuAs) {
  if (!have_gnu()) GTEST_SKIP() << "m68k-linux-gnu-as is not installed";
  const std::string sources[] = {
      "\tbne L\n\tbra L\n\tbsr L\n\t.rept 3\n\tnop\n\t.endr\nL:\trts\n",
      "L:\tnop\n\tbra L\n\tbeq L\n\tbsr L\n\trts\n",
      "\tjra L\n\tjbsr L\n\tjeq L\n\tjbne L\n\tnop\nL:\tnop\n\tjra L\n\tjne L\n\trts\n",
      "\tbra.s L\n\tbra.w L\n\tbras L\n\tdbra d0,L\n\tdbf d1,L\nL:\trts\n",
      "\tbne L\n\tjra M\n\t.rept 70\n\tnop\n\t.endr\nM:\tbra L\n\tjeq L\nL:\trts\n",
  };
  for (const std::string& src : sources) {
    const auto g = gnu(src);
    ASSERT_TRUE(g) << src;
    const Assembled a = assemble(src);
    ASSERT_TRUE(a.ok) << src << messages(a.diagnostics);
    EXPECT_EQ(a.text, g->text) << src;
  }
}

// The relaxing J-forms at the edges of the short and word reach, backward
// behind a jump that the layout settles first and forward over code: the
// forms agree with GNU as's. One byte past the word reach is a range error.
TEST(BranchForms, JFormReachMatchesGnuAs) {
  if (!have_gnu()) GTEST_SKIP() << "m68k-linux-gnu-as is not installed";
  auto nops = [](int bytes) { return fmt::format("\t.rept {}\n\tnop\n\t.endr\n", bytes / 2); };
  auto fill = [&](int bytes) {
    return bytes % 2 ? fmt::format("\t.rept {}\n\t.byte 0\n\t.endr\n", bytes) : nops(bytes);
  };
  std::vector<std::string> sources;
  for (std::string_view m : {"jle", "jra", "jbsr"}) {
    for (int back : {126, 128, 130})
      sources.push_back(fmt::format("\tjra F\nB:\n{}\t{} B\nF:\trts\n", nops(back - 2), m));
    // Short displacements count from the branch's end, word ones from its
    // second word.
    for (int ahead : {126, 127, 128})
      sources.push_back(fmt::format("\t{} F\n{}F:\trts\n", m, fill(ahead)));
    sources.push_back(fmt::format("\t{} F\n{}F:\trts\n", m, nops(32766 - 2)));
    sources.push_back(fmt::format("B:\n{}\t{} B\n\trts\n", nops(32768 - 2), m));
  }
  for (const std::string& src : sources) {
    const auto g = gnu(src);
    ASSERT_TRUE(g) << src;
    const Assembled a = assemble(src);
    ASSERT_TRUE(a.ok) << src << messages(a.diagnostics);
    EXPECT_EQ(a.text, g->text) << src.substr(0, 60);
  }
  const Assembled far = assemble("\tjle F\n" + nops(32768 - 2) + "F:\trts\n");
  EXPECT_NE(messages(far.diagnostics).find("does not fit the 16-bit word form"), std::string::npos)
      << messages(far.diagnostics);
}

// A (d16,PC) source naming a label of its own section: at the edges of the
// word reach, forward and backward, the bytes are GNU as's; one step
// beyond either edge is a range error, never a displacement cut to 16 bits.
TEST(BranchForms, PcDisplacementInSectionReach) {
  auto nops = [](int bytes) { return fmt::format("\t.rept {}\n\tnop\n\t.endr\n", bytes / 2); };
  auto ahead = [&](int d) { return fmt::format("\tmove.l F(%pc),%d0\n{}F:\trts\n", nops(d - 2)); };
  // The displacement counts from the extension word, two bytes into the
  // instruction.
  auto behind = [&](int d) { return fmt::format("B:\trts\n{}\tmove.l B(%pc),%d0\n", nops(-d - 4)); };
  for (const std::string& src : {ahead(32766), behind(-32768)}) {
    const Assembled a = assemble(src);
    ASSERT_TRUE(a.ok) << messages(a.diagnostics);
    EXPECT_TRUE(a.relocations.empty());
    if (!have_gnu()) continue;
    const auto g = gnu(src);
    ASSERT_TRUE(g);
    EXPECT_EQ(a.text, g->text) << src.substr(0, 40);
  }
  for (const std::string& src : {ahead(32768), behind(-32770)}) {
    const Assembled a = assemble(src);
    EXPECT_FALSE(a.ok);
    EXPECT_NE(messages(a.diagnostics).find("does not fit the 16-bit (d16,PC) form"), std::string::npos)
        << messages(a.diagnostics);
  }
}

// JSR, JMP and LEA to a global name keep the absolute form GNU as gives
// them (the linker may bind the name elsewhere), also when the name is
// declared global after the reference; local names become PC-relative.
TEST(BranchForms, GlobalNamesStayAbsoluteAsInGnuAs) {
  if (!have_gnu()) GTEST_SKIP() << "m68k-linux-gnu-as is not installed";
  const std::string sources[] = {
      "f:\trts\n\tjsr f\n\t.globl f\n",
      "\t.globl g\ng:\trts\n\tjsr g\n\tjmp g\n\tlea g,%a0\n\tjsr h\nh:\trts\n",
      "\tjsr g\n\tlea g,%a0\n\tjsr h\n\t.globl g\ng:\trts\nh:\trts\n",
  };
  for (const std::string& src : sources) {
    const auto g = gnu(src);
    ASSERT_TRUE(g) << src;
    const Assembled a = assemble(src, Dialect::Gas, 0, 0, switch_bit::kGnuAsMask);
    ASSERT_TRUE(a.ok) << src << messages(a.diagnostics);
    EXPECT_EQ(a.text.size(), g->text.size()) << src;
    EXPECT_EQ(a.rela.size(), g->rela.size()) << src;
  }
}

// The back end's `bt` is BRA.
TEST(BranchForms, BtIsBra) {
  const Assembled a = assemble("\tbt L\n\tnop\nL:\trts\n");
  ASSERT_TRUE(a.ok) << messages(a.diagnostics);
  const Assembled b = assemble("\tbra L\n\tnop\nL:\trts\n");
  EXPECT_EQ(a.text, b.text);
}

// A J-form the layout grew to the word form says nothing; a .s the user
// wrote out of range is still reported.
TEST(BranchForms, OnlyUserSizedBranchesReportPromotion) {
  const std::string pad = "\t.rept 100\n\tnop\n\t.endr\n";
  for (std::string_view m : {"jra", "jbsr", "jeq"}) {
    const Assembled a = assemble(fmt::format("\t{} L\n{}L:\trts\n", m, pad));
    ASSERT_TRUE(a.ok) << messages(a.diagnostics);
    EXPECT_EQ(messages(a.diagnostics).find("promoted"), std::string::npos)
        << m << messages(a.diagnostics);
  }
  const Assembled s = assemble(fmt::format("\tbra.s L\n{}L:\trts\n", pad));
  EXPECT_NE(messages(s.diagnostics).find("promoted to .W"), std::string::npos);
}

// Weak targets, defined before or after the branch, take the forms GNU as
// gives them, relocated against the symbol: text and relocations agree.
// So do branches to names never declared, which are taken as externals,
// in GNU syntax and in the Motorola-style default dialect.
TEST(BranchForms, WeakAndExternalTargetsMatchGnuAs) {
  if (!have_gnu()) GTEST_SKIP() << "m68k-linux-gnu-as is not installed";
  const std::pair<std::string, Dialect> sources[] = {
      {"\t.weak W\nW:\tnop\n\tjra W\n\tbra W\n\tbsr W\n\tjbsr W\n\tbeq W\n\tjeq W\n\trts\n",
       Dialect::Gas},
      {"\t.weak W\n\tjra W\n\tnop\nW:\trts\n", Dialect::Gas},
      {"\tbra xx\n\tbsr yy\n\tbeq zz\n\tnop\n\tbra.s xx\n\trts\n", Dialect::Gas},
      {"\tbra xx\n\tbsr yy\n\tbeq zz\n\tnop\n\tbra.s xx\n\trts\n", Dialect::Vasm},
  };
  for (const auto& [src, dialect] : sources) {
    const auto g = gnu(src);
    ASSERT_TRUE(g) << src;
    const Assembled a = assemble(src, dialect);
    ASSERT_TRUE(a.ok) << src << messages(a.diagnostics);
    EXPECT_EQ(a.text, g->text) << src;
    EXPECT_EQ(a.rela.size(), g->rela.size()) << src;
  }
}

// J-forms to names the linker places take GNU as's far forms: an absolute
// JMP or JSR (the inverted short branch over a JMP for a Bcc) on a 68000
// and the long branch on a 68020, whether the name was declared before
// the jump, after it or not at all. On a 68020 far local targets take the
// long branch too. Text and relocations agree with GNU as's.
TEST(BranchForms, JFormsToLinkerPlacedTargetsMatchGnuAs) {
  if (!have_gnu()) GTEST_SKIP() << "m68k-linux-gnu-as is not installed";
  struct Row {
    std::string source;
    bool on_68000;
  };
  const Row rows[] = {
      {"\t.globl _ext\n\tjra _ext\n\tjbsr _ext\n\tjbeq _ext\n\tjbne _ext+4\n\trts\n", true},
      {"\tjra _ext\n\tjbsr _ext\n\tjeq _ext\n\tjra L\n\tnop\nL:\trts\n\t.globl _ext\n", true},
      {"\tjbsr _undef\n\tjcc _undef\n\tjra L\n\tnop\nL:\tjbsr L\n\trts\n", true},
      {"\tjne M\n\tjra _ext\n\t.rept 61\n\tnop\n\t.endr\nM:\trts\n", true},
      {"\tjra far\n\tjbeq far\n\tjbsr far\n\t.space 40000\nfar:\trts\n", false},
      {"back:\trts\n\t.space 40000\n\tjra back\n\tjbne back\n\tjbsr back\n", false},
  };
  for (const auto& [cpu, name] :
       {std::pair{std::uint8_t{0}, "68000"}, std::pair{std::uint8_t{2}, "68020"}}) {
    for (const Row& r : rows) {
      if (cpu == 0 && !r.on_68000) continue;
      const auto g = gnu(r.source, name);
      ASSERT_TRUE(g) << r.source;
      const Assembled a = assemble(r.source, Dialect::Gas, cpu);
      ASSERT_TRUE(a.ok) << name << "\n" << r.source << messages(a.diagnostics);
      EXPECT_EQ(a.text, g->text) << name << "\n" << r.source;
      EXPECT_EQ(a.relocations, g->relocations) << name << "\n" << r.source;
    }
  }
}

// Definitions built on labels move with the relaxed layout: a J-form to
// one relaxes as GNU as relaxes it, forward and backward across branches
// that shrink, also through aliases and a definition of the location
// counter; a label difference has its relaxed value in data and in an
// immediate.
TEST(BranchForms, JFormsToDefinitionsMatchGnuAs) {
  if (!have_gnu()) GTEST_SKIP() << "m68k-linux-gnu-as is not installed";
  auto nops = [](int count) { return fmt::format("\t.rept {}\n\tnop\n\t.endr\n", count); };
  // Four J-forms that shrink, each over a nop.
  auto shrinking = [](std::string_view tag) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += fmt::format("\tjra .L{0}{1}\n\tnop\n.L{0}{1}:", tag, i);
    return out + "\n";
  };
  const std::string sources[] = {
      "\tjra X\n" + shrinking("a") + nops(50) + "L:\tmove.l #0x12345678,%d0\nX = L+2\n" + nops(56) +
          shrinking("b") + "\tjra X\n\trts\n",
      "D = .LE-.LS\n.LS:\tjra .LF\n\tnop\n.LF:\tnop\n.LE:\t.word D\n\tmove.w #D,%d0\n"
      "D2 = .LE-.LS\n\t.word D2\n\tmove.l #D2+0x10000,%d1\n\trts\n",
      "\tjra Z\n\tjra Z3\n" + shrinking("c") + nops(56) +
          "Y = L2\nZ = Y\nY3 = L2+2\nZ3 = Y3\nL2:\tmove.l #0x12345678,%d0\n\tnop\n"
          "Y2 = .\nZ2 = Y2\n" +
          shrinking("d") + nops(52) + "\tjra Z2\n\tjra Z\n\trts\n",
  };
  for (const std::string& src : sources) {
    const auto g = gnu(src);
    ASSERT_TRUE(g) << src;
    const Assembled a = assemble(src, Dialect::Gas, 0, 0, switch_bit::kGnuAsMask);
    ASSERT_TRUE(a.ok) << src << messages(a.diagnostics);
    EXPECT_EQ(a.text, g->text) << src;
  }
}

// In the Motorola-style dialects unsized branches settle at a layout the
// final pass reproduces, forward and backward, near and far.
TEST(BranchForms, UnsizedBranchesSettleInEveryDialect) {
  const std::string src =
      "L0:\tbra L1\n\tbeq L1\n\tbsr L1\n\tnop\nL1:\tbne L0\n\tbra L2\n\tdcb.w 100,$4e71\n"
      "L2:\tbra L0\n\trts\n";
  for (Dialect d : {Dialect::Vasm, Dialect::Devpac1, Dialect::Devpac2, Dialect::Devpac3,
                    Dialect::Lattice, Dialect::Purec}) {
    const Assembled a = assemble(src, d);
    EXPECT_TRUE(a.ok) << static_cast<int>(d) << "\n" << messages(a.diagnostics);
  }
}

}  // namespace
}  // namespace asm_core

namespace asm_core {
namespace {

std::string hex_of(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t n) {
  std::string out;
  for (std::size_t i = from; i < from + n && i < b.size(); ++i) out += fmt::format("{:02x}", b[i]);
  return out;
}

// FBcc settles between its word and long forms like the integer branches,
// in both directions, and an unsized FPU immediate takes the 12 bytes of
// the extended format its command word names, leaving the next
// instruction whole.
TEST(BranchForms, FpuBranchesAndUnsizedImmediates) {
  const std::string pad = "\t.space 40000\n";
  const Assembled a = assemble("\tfbeq far\n\tfbne near\n\tnop\nnear:\tfmove #1.5,fp0\n\tnop\n" +
                                   pad + "far:\tfbgt near\n\tfblt far\n",
                               Dialect::Gas, 2, 1);
  ASSERT_TRUE(a.ok) << messages(a.diagnostics);
  EXPECT_EQ(messages(a.diagnostics), "");
  // fbeq far: long; fbne near: word over the nop
  EXPECT_EQ(hex_of(a.text, 0, 10),
            "f2c100009c5c"
            "f28e0004");
  // the nop, then fmove with 12 bytes of data and the nop after it
  EXPECT_EQ(hex_of(a.text, 10, 20),
            "4e71"
            "f23c4800"
            "3fff0000c000000000000000"
            "4e71");
  const std::size_t far = 30 + 40000;
  // fbgt near: 40020 bytes back, long; fblt far: -8 in the word form
  EXPECT_EQ(hex_of(a.text, far, 10),
            fmt::format("f2d2{:08x}f294fff8", static_cast<std::uint32_t>(12 - far - 2)));
}

// A run of JSRs and then JMPs back to the start of a text past 32 KB,
// behind forward jumps that the probe pass wrote short and the layout
// grows: in the probe pass every one reaches its target with a BSR.W or
// BRA.W, after the growth only the first three calls do. The rest go back
// to the absolute JSR or JMP, in the layout and in the final pass alike.
// GNU as's JBSR and JRA pick the same forms on a 68000; on a 68020 they
// write the long branches where da-zo keeps the jumps of the same size,
// and every other byte agrees.
TEST(BranchForms, CallsAndJumpsPushedOutOfTheWordReachTakeTheAbsoluteForm) {
  if (!have_gnu()) GTEST_SKIP() << "m68k-linux-gnu-as is not installed";
  const std::string head =
      "f:\trts\n\t.rept 100\n\tjne M\n\t.endr\n\t.rept 100\n\tnop\n\t.endr\nM:\n"
      "\t.rept 16078\n\tnop\n\t.endr\n";
  const std::string ours = head + "\t.rept 8\n\tjsr f\n\t.endr\n\t.rept 4\n\tjmp f\n\t.endr\n";
  const std::string theirs =
      head + "\t.rept 8\n\tjbsr f\n\t.endr\n\t.rept 4\n\tjra f\n\t.endr\n";
  constexpr std::size_t kCalls = 2 + 400 + 200 + 2 * 16078;
  for (const auto& [cpu, name] :
       {std::pair{std::uint8_t{0}, "68000"}, std::pair{std::uint8_t{2}, "68020"}}) {
    const auto g = gnu(theirs, name);
    ASSERT_TRUE(g) << name;
    const Assembled a = assemble(ours, Dialect::Gas, cpu);
    ASSERT_TRUE(a.ok) << name << "\n" << messages(a.diagnostics);
    ASSERT_EQ(a.text.size(), g->text.size()) << name;
    EXPECT_EQ(hex_of(a.text, kCalls, 12), "610080086100800461008000") << name;
    std::vector<std::uint8_t> expected = g->text;
    if (cpu == 2) {
      for (std::size_t at = kCalls + 12; at + 6 <= expected.size(); at += 6) {
        const bool call = at < kCalls + 12 + 5 * 6;
        ASSERT_EQ(hex_of(expected, at, 2), call ? "61ff" : "60ff") << at;
        const std::uint8_t jump[] = {0x4E, static_cast<std::uint8_t>(call ? 0xB9 : 0xF9),
                                     0, 0, 0, 0};
        std::copy(std::begin(jump), std::end(jump), expected.begin() + at);
      }
    }
    const auto diff = std::mismatch(a.text.begin(), a.text.end(), expected.begin());
    EXPECT_EQ(diff.first, a.text.end())
        << name << ": first difference at " << (diff.first - a.text.begin()) << ": "
        << hex_of(a.text, diff.first - a.text.begin(), 8) << " vs "
        << hex_of(expected, diff.first - a.text.begin(), 8);
    if (cpu == 0) {
      EXPECT_EQ(a.relocations, g->relocations);
    }
  }
}

}  // namespace
}  // namespace asm_core
