// The layout driver end to end: sources assembled through the assembler's
// entry, branches relaxed to the forms GNU as picks for the same source
// under -m68000 (jra/jbsr/jcc), and the text bytes compared.
#include "asm-core/layout.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "asm-core/assemble.hpp"
#include "asm-core/elf.hpp"
#include "asm-core/pass_state.hpp"
#include "support/elf_sections.hpp"

namespace asm_core {
namespace {

struct LayoutAssembled {
  std::vector<std::uint8_t> text;
  std::vector<AsmDiagnostic> diagnostics;
  bool ok = false;
};

using testing::be;
using testing::section_of;

std::vector<std::uint8_t> text_of(const std::vector<std::uint8_t>& elf) {
  return section_of(elf, ".text");
}

LayoutAssembled layout_assemble(const std::string& source, std::optional<std::uint64_t> relax_passes = {},
                   std::vector<std::uint8_t>* object = nullptr, Dialect dialect = Dialect::Gas,
                   std::uint8_t cpu = 0) {
  static const bool installed = (encoder::install_stages(), true);
  (void)installed;
  AsmOptions options = lib::default_options();
  options.dialect = dialect;
  options.relax_passes = relax_passes;
  options.cpu = cpu;
  LayoutAssembled out;
  auto r = lib::assemble_in_memory(source, "t.s", options);
  if (!r) {
    out.diagnostics = r.error();
    return out;
  }
  out.ok = true;
  out.diagnostics = r.value().diagnostics;
  out.text = text_of(r.value().object);
  if (object) *object = r.value().object;
  return out;
}

std::string layout_messages(const std::vector<AsmDiagnostic>& d) {
  std::string s;
  for (const auto& x : d) s += x.message + "\n";
  return s;
}

// A branch with `gap` bytes of NOPs (and one byte when odd) between it
// and its target, forward or backward.
std::string branch_source(std::string_view mnemonic, bool forward, std::uint32_t gap) {
  std::string pad;
  if (gap / 2 > 0) pad += fmt::format("\t.rept {}\n\tnop\n\t.endr\n", gap / 2);
  if (gap % 2) pad += "\t.byte 0x4e\n";
  if (forward) return fmt::format("\t{} L\n{}L:\trts\n", mnemonic, pad);
  return fmt::format("L:\n{}\t{} L\n\trts\n", pad, mnemonic);
}

int layout_run(const std::string& command) {
  const int st = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::optional<std::vector<std::uint8_t>> gnu_text(const std::string& source) {
  char tmpl[] = "/tmp/kz_layout_XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  std::ofstream(dir / "s.s") << source;
  const std::string s = (dir / "s.s").string(), o = (dir / "s.o").string();
  std::optional<std::vector<std::uint8_t>> out;
  if (layout_run("m68k-linux-gnu-as -m68000 -o " + o + " " + s) == 0) {
    std::ifstream in(o, std::ios::binary);
    std::vector<std::uint8_t> elf((std::istreambuf_iterator<char>(in)), {});
    out = text_of(elf);
  }
  std::filesystem::remove_all(dir);
  return out;
}

std::string layout_hex(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t n) {
  std::string s;
  for (std::size_t i = from; i < std::min(b.size(), from + n); ++i)
    s += fmt::format("{:02x}", b[i]);
  return s;
}

// Displacements of 124, 126, 127 and 128 forward, -128 and -130 backward
// and a word displacement of 32766: the relaxing branches pick the forms
// GNU as picks for them.
TEST(LayoutDriver, RelaxingBranchesMatchGnuAs) {
  if (layout_run("command -v m68k-linux-gnu-as") != 0)
    GTEST_SKIP() << "m68k-linux-gnu-as is not installed";
  struct Case {
    bool forward;
    std::uint32_t gap;
  };
  const Case cases[] = {{true, 124},  {true, 126},  {true, 127},  {true, 128},
                        {false, 126}, {false, 128}, {true, 32764}};
  for (std::string_view m : {"jra", "jbsr", "jbeq"}) {
    for (const Case& c : cases) {
      if (c.gap > 1000 && m != "jra") continue;  // one long case keeps the test quick
      const std::string src = branch_source(m, c.forward, c.gap);
      const auto gnu = gnu_text(src);
      ASSERT_TRUE(gnu) << src;
      const LayoutAssembled ours = layout_assemble(src);
      ASSERT_TRUE(ours.ok) << m << " " << c.gap << ": " << layout_messages(ours.diagnostics);
      const std::size_t at = c.forward ? 0 : c.gap;
      EXPECT_EQ(layout_hex(ours.text, at, 4), layout_hex(*gnu, at, 4)) << m << (c.forward ? " +" : " -") << c.gap;
      EXPECT_EQ(ours.text, *gnu) << m << (c.forward ? " +" : " -") << c.gap;
    }
  }
}

TEST(LayoutDriver, BranchShortAndWordForms) {
  const LayoutAssembled s = layout_assemble(branch_source("jra", true, 126));
  ASSERT_TRUE(s.ok) << layout_messages(s.diagnostics);
  EXPECT_EQ(layout_hex(s.text, 0, 2), "607e");
  const LayoutAssembled w = layout_assemble(branch_source("jra", true, 32764));
  ASSERT_TRUE(w.ok) << layout_messages(w.diagnostics);
  EXPECT_EQ(layout_hex(w.text, 0, 4), "60007ffe");
  const LayoutAssembled b = layout_assemble(branch_source("jra", false, 126));
  ASSERT_TRUE(b.ok) << layout_messages(b.diagnostics);
  EXPECT_EQ(layout_hex(b.text, 126, 2), "6080");
}

TEST(LayoutDriver, WordDisplacementOutOfRangeIsABranchRangeError) {
  const LayoutAssembled a = layout_assemble(branch_source("jra", true, 32766));
  ASSERT_FALSE(a.ok);
  bool range = false;
  for (const AsmDiagnostic& d : a.diagnostics)
    if (d.category == DiagnosticCategory::BranchRange && d.is_error()) range = true;
  EXPECT_TRUE(range) << layout_messages(a.diagnostics);
}

TEST(LayoutDriver, GrowthChainsAcrossBranches) {
  // The first branch fits until the second one grows.
  const std::string src =
      "\tjra L\n\t.rept 62\n\tnop\n\t.endr\n\tjra M\nL:\t.rept 100\n\tnop\n\t.endr\nM:\trts\n";
  const LayoutAssembled a = layout_assemble(src);
  ASSERT_TRUE(a.ok) << layout_messages(a.diagnostics);
  EXPECT_EQ(layout_hex(a.text, 0, 4), "60000082");
  EXPECT_EQ(layout_hex(a.text, 128, 4), "600000ca");
}

// An alignment between a branch and its target pads differently once an
// earlier branch grows; GCC's jcc spellings relax like GNU as's.
TEST(LayoutDriver, AlignmentAndConditionSpellingsMatchGnuAs) {
  if (layout_run("command -v m68k-linux-gnu-as") != 0)
    GTEST_SKIP() << "m68k-linux-gnu-as is not installed";
  std::vector<std::string> sources;
  for (int pre = 0; pre < 4; ++pre)
    sources.push_back(
        fmt::format("\tjra M\n\tjra L\n\t.rept {}\n\tnop\n\t.endr\n\t.balign 8\n\t.rept 60\n\tnop\n"
                    "\t.endr\nL:\t.rept 200\n\tnop\n\t.endr\nM:\trts\n",
                    pre));
  for (std::string_view m : {"jeq", "jne", "jgt", "jcc"}) {
    sources.push_back(branch_source(m, true, 126));
    sources.push_back(branch_source(m, true, 128));
    sources.push_back(branch_source(m, false, 128));
  }
  for (const std::string& src : sources) {
    const auto gnu = gnu_text(src);
    ASSERT_TRUE(gnu) << src;
    const LayoutAssembled ours = layout_assemble(src);
    ASSERT_TRUE(ours.ok) << src << layout_messages(ours.diagnostics);
    EXPECT_EQ(ours.text, *gnu) << src;
  }
}

TEST(LayoutDriver, PassLimitReport) {
  const LayoutAssembled a = layout_assemble(branch_source("jra", true, 10), 0);
  ASSERT_FALSE(a.ok);
  EXPECT_NE(
      layout_messages(a.diagnostics)
          .find("internal: branch relaxation did not converge within 0 iterations (if a large "
                "value is needed, please report the input)"),
      std::string::npos)
      << layout_messages(a.diagnostics);
  EXPECT_TRUE(layout_assemble(branch_source("jra", true, 10), 1).ok);
}

TEST(LayoutDriver, WeakTargetIsRelocatedNotResolved) {
  std::vector<std::uint8_t> object;
  const LayoutAssembled a = layout_assemble("\t.weak W\n\tjra W\n\tnop\nW:\trts\n", {}, &object);
  ASSERT_TRUE(a.ok) << layout_messages(a.diagnostics);
  // As GNU as on a 68000: an absolute JMP left to the relocation, no local
  // value written.
  EXPECT_EQ(section_of(object, ".rela.text").size(), 12u);
  EXPECT_EQ(layout_hex(a.text, 0, 6), "4ef900000000");
}

// On the 68020 an index displacement whose name is defined only after its
// use: a number takes the form it takes when defined first (brief, word or
// long base displacement, long when written .L, on An and on the PC), and
// so does a difference of labels; a label takes the long form with its
// relocation. Pass 2 writes what the layout reserved.
TEST(LayoutDriver, IndexDisplacementsDefinedAfterTheirUse) {
  constexpr std::uint8_t k68020 = 2;
  for (const char* operand :
       {"(n,a4,d0.w)", "(n.l,a4,d0.w)", "a4@(n+2,d1:l:4)", "(n,pc,d0.w)", "(n-4,pc,a1.l*2)"}) {
    for (const std::int32_t value : {3, -200, 1000, 0x12345}) {
      const std::string use = fmt::format("\tmove.l {},d1\n\tnop\n", operand);
      const std::string define = fmt::format("n = {}\n", value);
      const LayoutAssembled after = layout_assemble(use + define, {}, nullptr, Dialect::Gas, k68020);
      const LayoutAssembled before = layout_assemble(define + use, {}, nullptr, Dialect::Gas, k68020);
      ASSERT_TRUE(after.ok) << use << value << layout_messages(after.diagnostics);
      ASSERT_TRUE(before.ok) << use << value << layout_messages(before.diagnostics);
      EXPECT_EQ(layout_hex(after.text, 0, 16), layout_hex(before.text, 0, 16)) << use << value;
    }
  }
  for (const int gap : {2, 300, 40000}) {
    const std::string tail = fmt::format("s:\t.space {}\ne:\trts\n", gap);
    const LayoutAssembled diff =
        layout_assemble("\tmove.l (e-s,a0,d0.l),d1\n" + tail, {}, nullptr, Dialect::Gas, k68020);
    const LayoutAssembled number = layout_assemble(fmt::format("\tmove.l ({},a0,d0.l),d1\n", gap) + tail, {},
                                      nullptr, Dialect::Gas, k68020);
    ASSERT_TRUE(diff.ok) << gap << layout_messages(diff.diagnostics);
    EXPECT_EQ(layout_hex(diff.text, 0, 8), layout_hex(number.text, 0, 8)) << gap;
  }
  std::vector<std::uint8_t> object;
  const LayoutAssembled label =
      layout_assemble("\tmove.l (L,a4,d0.w),d1\nL:\trts\n", {}, &object, Dialect::Gas, k68020);
  ASSERT_TRUE(label.ok) << layout_messages(label.diagnostics);
  EXPECT_EQ(layout_hex(label.text, 0, 10), "22340130000000084e75");
  EXPECT_EQ(section_of(object, ".rela.text").size(), 12u);
}

// When a branch grows, the padding of an ALIGN, CNOP or .balign behind it
// changes, and so does the distance of a branch over that alignment: the
// backward branch at -128 before the first branch grows sits at -130
// after it and takes the word form. Pass 2 writes what relaxation settled.
TEST(LayoutDriver, AlignmentPaddingFollowsBranchGrowth) {
  struct Row {
    Dialect dialect;
    std::string_view align;  // to 4 bytes
    std::string_view far_branch, back_branch, space;
  };
  const Row rows[] = {
      {Dialect::Gas, ".balign 4", "jra", "jra", ".space"},
      {Dialect::Gas, ".p2align 2", "jra", "jra", ".space"},
      {Dialect::Vasm, "cnop 0,4", "bra.s", "bra", "ds.b"},
      {Dialect::Vasm, "align 2", "bra.s", "bra", "ds.b"},
      {Dialect::Devpac3, "cnop 0,4", "bra.s", "bra", "ds.b"},
      {Dialect::Devpac3, "align 2", "bra.s", "bra", "ds.b"},
  };
  for (const Row& r : rows) {
    const std::string source =
        fmt::format("\t{} far\nT:\tnop\n\t{} 124\n\t{}\n\t{} T\n\t{} 300\nfar:\trts\n",
                    r.far_branch, r.space, r.align, r.back_branch, r.space);
    const LayoutAssembled a = layout_assemble(source, {}, nullptr, r.dialect);
    ASSERT_TRUE(a.ok) << source << layout_messages(a.diagnostics);
    // The first branch takes the word form: T is at 4, the padding after
    // the 124 bytes at 6 is 2, and the branch back from 132 spans 130.
    EXPECT_EQ(layout_hex(a.text, 0, 2), "6000") << source;
    EXPECT_EQ(layout_hex(a.text, 4, 2), "4e71") << source;
    EXPECT_EQ(layout_hex(a.text, 132, 4), "6000ff7e") << source;
    EXPECT_EQ(a.text.size(), 138u + 300u) << source;
  }
}

// The definition replay runs again only what the layout can move: an
// equate of a SET symbol keeps the value it took in place, an equate of a
// label follows the label and so does one built on it; a reservation
// sized by two labels follows their distance. (The short branches grow to
// the word form and move the labels after them.)
TEST(DefinitionReplay, AffectedEquatesFollowTheLayout) {
  struct Row {
    std::string source;
    std::size_t at;
    std::string_view bytes;
  };
  const Row rows[] = {
      {"X\tset 1\nY\tequ X+1\nX\tset 5\n\tdc.w Y,X\n", 0, "00020005"},
      {"L0:\tbra.s far\nL:\tnop\nY\tequ L-L0+1\nZ\tequ Y*2\n\tdc.w Y,Z\n\tds.b 200\nfar:\trts\n", 6,
       "0005000a"},
      {"L0:\tbra.s far\n\tnop\nM:\n\tds.b M-L0\n\tdc.w M-L0\n\tds.b 200\nfar:\trts\n", 12, "0006"},
  };
  for (const Row& r : rows) {
    const LayoutAssembled a = layout_assemble(r.source, {}, nullptr, Dialect::Devpac3);
    ASSERT_TRUE(a.ok) << r.source << layout_messages(a.diagnostics);
    EXPECT_EQ(layout_hex(a.text, r.at, r.bytes.size() / 2), r.bytes) << r.source;
  }
}

// The layout tape's storage is kept per thread for the next assembly: an
// assembly after a larger one (more sections, runs, labels, definitions,
// alignment and ORG items) gives the bytes it gives on a thread of its own.
TEST(LayoutDriver, KeptTapeStorageLeavesNothingBehind) {
  std::string large = "\t.data\nD:\t.long 1\n\t.text\n";
  for (int i = 0; i < 300; ++i)
    large += fmt::format(
        "L{0}:\tjra L{1}\n\t.balign 4\nE{0} = L{0} + 2\n\t.section .x{2}\n"
        "\t.word E{0}\n\t.text\n",
        i, i + 1, i % 5);
  large += "L300:\trts\n";
  const std::string small =
      "\tjra far\nT:\tnop\n\t.space 124\n\t.balign 4\n\tjra T\nY = far - T\n"
      "\t.word Y\n\t.space 300\nfar:\trts\n";
  std::vector<std::uint8_t> alone;
  std::thread([&] { layout_assemble(small, {}, &alone); }).join();
  ASSERT_FALSE(alone.empty());
  std::vector<std::uint8_t> object;
  ASSERT_TRUE(layout_assemble(large).ok);
  ASSERT_TRUE(layout_assemble(small, {}, &object).ok);
  EXPECT_EQ(object, alone);
}

}  // namespace
}  // namespace asm_core

namespace asm_core {
namespace {

std::string text_hex(const encoder::PassState& state) {
  return layout_hex(section::finished_bytes(state.sections.text), 0, 1u << 20);
}

// A run of equal-size instructions is rewritten in the order the list
// scheduler gives it on a 68000 (MOVEQ first, then EXG pairs with the
// MOVE); the RTS after the run stays and the pending zero fill becomes
// real. A run already in order, a run of one and a 68020 (no pairing)
// leave the bytes and the pending fill alone.
TEST(EqualSizeRescheduling, RunsTakeTheSchedulersOrder) {
  const std::vector<std::uint8_t> exg_first{0xCB, 0x46, 0x7E, 0x00, 0x34, 0x21, 0x4E, 0x75};
  const std::vector<std::uint8_t> moveq_first{0x7E, 0x00, 0xCB, 0x46, 0x34, 0x21, 0x4E, 0x75};
  struct Row {
    std::uint8_t cpu;
    std::vector<std::uint8_t> bytes;
    std::uint32_t run;
    bool moved;
  };
  const Row rows[] = {
      {0, exg_first, 3, true},
      {0, moveq_first, 3, false},
      {0, exg_first, 1, false},
      {2, exg_first, 3, false},
  };
  for (const Row& r : rows) {
    encoder::PassState state;
    state.settings.cpu = r.cpu;
    state.sections.text.bytes = r.bytes;
    state.sections.text.pending_fill = 2;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> batch;
    for (std::uint32_t k = 0; k < r.run; ++k) batch.emplace_back(2 * k, 2);
    encoder::reschedule_equal_size_run(state, batch);
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(text_hex(state), r.moved ? "7e00cb4634214e750000" : layout_hex(r.bytes, 0, 8) + "0000")
        << int(r.cpu) << " " << r.run;
    EXPECT_EQ(state.sections.text.pending_fill, r.moved ? 0u : 2u);
    EXPECT_EQ(state.sections.text.size(), 10u);
  }
}

}  // namespace
}  // namespace asm_core
