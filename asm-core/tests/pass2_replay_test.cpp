// Pass 2 runs either as a replay of the recorded statements or as a full
// re-run through the dispatcher. Both must give the same object, listing,
// PRINT output and reports for every source of the data corpus; the
// scheduling replay may only reorder instructions within a run. The
// replay's copies of the probe pass's bytes must give what encoding the
// instructions again gives, over the corpus and generated sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "asm-core/assemble.hpp"
#include "asm-core/layout.hpp"
#include "asm-core/pass_state.hpp"
#include "support/assembly_outcome.hpp"
#include "support/corpus_options.hpp"
#include "test_support/golden.hpp"

namespace asm_core {
namespace {

namespace stdfs = std::filesystem;

using Outcome = testing::AssemblyOutcome;

Outcome assemble(std::string_view text, AsmOptions o, std::uint8_t first, std::uint8_t second) {
  o.layout_switches = {first, second};
  return testing::assemble_outcome(text, o);
}

std::vector<stdfs::path> corpus() {
  return testing::sources_under(KZ_TEST_DATA_DIR);
}

TEST(Pass2Replay, ReplayMatchesFullRerunOverTheCorpus) {
  encoder::install_stages();
  const auto files = corpus();
  ASSERT_GT(files.size(), 50u);
  std::size_t assembled = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    const std::string text = test_support::read_file_bytes(path);
    for (bool listing : {false, true}) {
      AsmOptions o = testing::corpus_options(text);
      o.listing = listing;
      const Outcome replay = assemble(text, o, 0, 0);
      const Outcome full = assemble(text, o, 1, 0);
      EXPECT_EQ(replay.object, full.object) << "listing " << listing;
      EXPECT_EQ(replay.listing, full.listing);
      EXPECT_EQ(replay.printed, full.printed);
      ASSERT_EQ(replay.diagnostics.size(), full.diagnostics.size());
      for (std::size_t i = 0; i < full.diagnostics.size(); ++i)
        EXPECT_EQ(replay.diagnostics[i], full.diagnostics[i]) << full.diagnostics[i].message;
      if (!full.object.empty()) ++assembled;
    }
  }
  EXPECT_GT(assembled, 40u);
}

void expect_same(const Outcome& a, const Outcome& b) {
  EXPECT_EQ(a.object, b.object);
  EXPECT_EQ(a.listing, b.listing);
  EXPECT_EQ(a.printed, b.printed);
  ASSERT_EQ(a.diagnostics.size(), b.diagnostics.size());
  for (std::size_t i = 0; i < b.diagnostics.size(); ++i)
    EXPECT_EQ(a.diagnostics[i], b.diagnostics[i]) << b.diagnostics[i].message;
}

// Bit 1 of the first switch keeps the replay from copying the probe
// pass's bytes; both must agree with each other and with the full re-run.
TEST(Pass2Replay, ByteReuseMatchesReencodingOverTheCorpus) {
  encoder::install_stages();
  std::uint64_t reused = 0;
  for (const auto& path : corpus()) {
    SCOPED_TRACE(path.string());
    const std::string text = test_support::read_file_bytes(path);
    const AsmOptions o = testing::corpus_options(text);
    const std::uint64_t before = encoder::reused_instructions();
    const Outcome reuse = assemble(text, o, 0, 0);
    reused += encoder::reused_instructions() - before;
    const Outcome encoded = assemble(text, o, 2, 0);
    expect_same(reuse, encoded);
    for (const std::uint8_t switches : {0x40, 0x80}) {
      SCOPED_TRACE(switches);
      expect_same(reuse, assemble(text, o, switches, 0));
    }
  }
  EXPECT_GT(reused, 100u);
}

// The probe pass leaves the CPU checks to the layout pass: an instruction
// whose bytes the replay copies reports what the target lacks, once, as
// when it is encoded again.
TEST(Pass2Replay, CopiedInstructionsKeepTheirCpuReports) {
  encoder::install_stages();
  const std::string text = "; options dialect=vasm\n\textb.l d0\n\tnop\n\trtd #4\n";
  const AsmOptions o = testing::corpus_options(text);
  const std::uint64_t before = encoder::reused_instructions();
  const Outcome reuse = assemble(text, o, 0, 0);
  EXPECT_EQ(encoder::reused_instructions() - before, 3u);
  std::size_t reports = 0;
  for (const auto& d : reuse.diagnostics)
    if (d.message.find(" requires MC680") != std::string::npos) ++reports;
  EXPECT_EQ(reports, 2u);
  expect_same(reuse, assemble(text, o, 2, 0));
  expect_same(reuse, assemble(text, o, 1, 0));
}

// Random sources of the shapes the replay copies and the near misses it
// must leave to the encoder: names, equates defined further down, `*`,
// label differences, numeric locals, quick immediates and displacements
// beyond their fields, division, scaled indexes, branches whose forms
// relaxation moves, alignment, data, sections and errors.
struct Flavour {
  std::string_view header;
  std::string_view data, text, even, align4, equ, local_def, local_ref;
};

constexpr Flavour kFlavours[] = {
    {"; options dialect=vasm", "\tdata", "\ttext", "\teven", "\tcnop 0,4", "{} equ {}", "{}$",
     "{}$"},
    {"; options dialect=devpac3", "\tsection data", "\tsection text", "\teven", "\tcnop 0,4",
     "{} equ {}", "{}$", "{}$"},
    {"; options dialect=gas", "\t.data", "\t.text", "\t.even", "\t.balign 4", "{} = {}",
     "{}:", "{}b"},
    {"; options dialect=vasm cpu=2", "\tdata", "\ttext", "\teven", "\tcnop 0,4", "{} equ {}", "{}$",
     "{}$"},
};

// A clean source keeps every value within its field, so that it
// assembles and the objects are compared too; the others may hold errors.
std::string generated_source(const Flavour& f, std::uint32_t seed, bool clean) {
  std::mt19937 rng(seed);
  auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  auto reg = [&] { return std::to_string(pick(8)); };
  // The forms' "{}" in turn by the words given.
  auto fill = [](std::string_view form, std::string_view a, std::string_view b) {
    std::string out(form);
    for (std::string_view w : {a, b})
      if (const auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, w);
    return out;
  };
  static constexpr std::string_view kFits[] = {
      "0",      "1",    "7",       "8",       "-1",    "-128",   "127",  "32767",
      "-32768", "1<<5", "(3+4)*2", "$ff&$0f", "6^3",   "-(2+3)", "1|6",  "$100>>4",
      "7/2",    "5%3",  "2*3+1",   "3-5",     "$7fff", "-$8000", "1<<14"};
  static constexpr std::string_view kAny[] = {
      "9",         "128",   "200",        "255",       "256",        "-129",
      "32768",     "40000", "$7fffffff",  "$ffffffff", "-$80000000", "1/0",
      "$12345678", "1<<31", "4294967296", "1<<40",     "-(1<<31)",   "5%0"};
  static constexpr std::string_view kQuick[] = {"1", "8", "2+3", "1<<2", "9-1"};
  static constexpr std::string_view kByte[] = {"-128", "127", "0", "$7f", "-(2+3)", "1<<6"};
  auto from = [&](auto& list) { return std::string(list[pick(std::size(list))]); };
  auto number = [&] { return !clean && pick(3) == 0 ? from(kAny) : from(kFits); };
  auto quick = [&] { return clean ? from(kQuick) : number(); };
  auto byte = [&] { return clean ? from(kByte) : number(); };
  const bool cpu020 = f.header.find("cpu=2") != std::string_view::npos;
  const std::uint32_t labels = 6 + pick(6);
  auto label = [&] { return "l" + std::to_string(pick(labels)); };
  std::string out = std::string(f.header) + "\n";
  if (f.header.find("gas") != std::string_view::npos) out += f.text, out += "\n";
  std::uint32_t defined = 0, locals = 0;
  const std::uint32_t lines = 40 + pick(60);
  for (std::uint32_t i = 0; i < lines; ++i) {
    std::string line;
    switch (pick(34)) {
      case 0:
        line = "\tmove.l d" + reg() + ",d" + reg();
        break;
      case 1:
        line = "\taddi.w #" + number() + ",d" + reg();
        break;
      case 2:
        line = "\tlea " + number() + "(a" + reg() + "),a" + reg();
        break;
      case 3:
        line = "\tmove.w " + number() + "(a" + reg() + "),d" + reg();
        break;
      case 4:
        line = "\tcmpi.l #" + number() + ",d" + reg();
        break;
      case 5:
        line = "\tsubq.l #" + quick() + ",d" + reg();
        break;
      case 6:
        line = "\taddq.w #" + quick() + ",a" + reg();
        break;
      case 7:
        line = "\tmoveq #" + byte() + ",d" + reg();
        break;
      case 8:
        line = "\tnop";
        break;
      case 9:
        line = "\trts";
        break;
      case 10:
        line = "\tmovem.l d0-d3/a" + reg() + ",-(sp)";
        break;
      case 11:
        line = "\tmove.b (a" + reg() + ")+,-(a" + reg() + ")";
        break;
      case 12:
        line = "\tadd.w " + byte() + "(a" + reg() + ",d" + reg() + ".w),d" + reg();
        break;
      case 13:
        line = "\tmove.l d" + reg() + ",(a" + reg() + ",d" + reg() + "*" +
               std::to_string(clean && !cpu020 ? 1 : 1 << pick(3)) + ")";
        break;
      case 14:
        line = "\tor.l #" + number() + ",d" + reg();
        break;
      case 15:
        line = "\tmove.l #k" + std::to_string(pick(3)) + ",d" + reg();
        break;
      case 16:
        line = "\tmove.w k" + std::to_string(pick(2)) + "(a" + reg() + "),d" + reg();
        break;
      case 17:
        line = "\tmove.l #*,d" + reg();
        break;
      case 18:
        line = "\tadd.l #" + label() + "-" + label() + ",d" + reg();
        break;
      case 19:
        line = "\tbne " + label();
        break;
      case 20:
        line = "\tbra " + label();
        break;
      case 21:
        line = "\tbeq.w " + label();
        break;
      case 22:
        line = "\tdbra d" + reg() + "," + label();
        break;
      case 23:
        line = "\tdcb.b " + std::to_string(60 + pick(100)) + ",0";
        break;
      case 24:
        line = "\tdc.b " + std::to_string(pick(9));
        break;
      case 25:
        line = std::string(f.even);
        break;
      case 26:
        line = std::string(f.align4);
        break;
      case 27:
        line = std::string(pick(2) ? f.data : f.text);
        break;
      case 28:
        line = clean ? "\tillegal" : "\tbogus d0";
        break;
      case 29:
        line = clean ? "\tmove.l (a0)+,d1" : "\tmove.l d0";
        break;
      case 30:
        line = "\tmove.l " + label() + "(pc),d" + reg();
        break;
      case 31:
        line = "\tjsr (a" + reg() + ")";
        break;
      case 32: {
        const std::string n = std::to_string(clean ? 1 + locals++ : 1 + pick(3));
        line = fill(f.local_def, n, "") + "\tlea " + number() + "(a0),a1\n\tbne " +
               fill(f.local_ref, n, "");
        break;
      }
      default:
        if (defined < labels) line = "l" + std::to_string(defined++) + ":";
        if (pick(2)) line += "\tmoveq #" + byte() + ",d" + reg();
        break;
    }
    out += line + "\n";
  }
  for (; defined < labels; ++defined) out += "l" + std::to_string(defined) + ":\tnop\n";
  out += fill(f.equ, "k0", "12") + "\n" + fill(f.equ, "k1", "l1-l0") + "\n" +
         fill(f.equ, "k2", "40000") + "\n";
  return out;
}

TEST(Pass2Replay, ByteReuseMatchesReencodingOnGeneratedSources) {
  encoder::install_stages();
  std::uint64_t reused = 0;
  std::size_t assembled = 0;
  for (const Flavour& f : kFlavours) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
      const std::string text = generated_source(f, seed, seed % 4 != 0);
      SCOPED_TRACE(text);
      const AsmOptions o = testing::corpus_options(text);
      const std::uint64_t before = encoder::reused_instructions();
      const Outcome reuse = assemble(text, o, 0, 0);
      reused += encoder::reused_instructions() - before;
      expect_same(reuse, assemble(text, o, 2, 0));
      expect_same(reuse, assemble(text, o, 1, 0));
      // The replay's checks of the state made afresh for every statement,
      // and every alignment through the section's general alignment.
      for (const std::uint8_t switches : {0x40, 0x80}) {
        SCOPED_TRACE(switches);
        expect_same(reuse, assemble(text, o, switches, 0));
      }
      if (!reuse.object.empty()) ++assembled;
    }
  }
  EXPECT_GT(reused, 2000u);
  EXPECT_GT(assembled, 60u);
}

// With scheduling asked for, a run of equal-size instructions keeps its
// place and its bytes, in an order of the scheduler's choosing; the labels
// around it stay where they were.
TEST(Pass2Replay, SchedulingOnlyReordersWithinRuns) {
  encoder::install_stages();
  const std::string text =
      "; options dialect=vasm\n"
      "start:\n"
      "\texg d0,d1\n\tlea (a2),a3\n\tmove.l -(a0),d5\n\tmove.l d7,d0\n"
      "mid:\n"
      "\tlea 4(a0),a1\n\tmove.l 8(a1),d3\n\tlea 8(a2),a3\n\tmove.w 6(a3),d5\n"
      "\tbne start\n"
      "end:\n\trts\n";
  AsmOptions o = testing::corpus_options(text);
  o.output = OutputKind::RawImage;
  const Outcome plain = assemble(text, o, 0, 0);
  const Outcome blocked = assemble(text, o, 0, 3);
  const Outcome scheduled = assemble(text, o, 0, 1);
  ASSERT_FALSE(plain.object.empty());
  EXPECT_EQ(blocked.object, plain.object);
  ASSERT_EQ(scheduled.object.size(), plain.object.size());
  EXPECT_TRUE(scheduled.diagnostics.empty());
  // The 68000 pairs EXG with the MOVE from -(A0), which the LEA separates.
  EXPECT_NE(scheduled.object, plain.object);
  // Up to "mid" every instruction takes two bytes, so that stretch is a
  // permutation of the plain words; from "mid" on the LEAs and the MOVE
  // are a permutation of 4-byte units; the branch and RTS stay put.
  auto words = [](const std::vector<std::uint8_t>& b, std::size_t from, std::size_t to,
                  std::size_t unit) {
    std::vector<std::vector<std::uint8_t>> w;
    for (std::size_t i = from; i < to; i += unit)
      w.emplace_back(b.begin() + i, b.begin() + i + unit);
    std::sort(w.begin(), w.end());
    return w;
  };
  EXPECT_EQ(words(scheduled.object, 0, 8, 2), words(plain.object, 0, 8, 2));
  EXPECT_EQ(words(scheduled.object, 8, 24, 4), words(plain.object, 8, 24, 4));
  const std::size_t n = plain.object.size();
  EXPECT_TRUE(std::equal(plain.object.begin() + 24, plain.object.begin() + n,
                         scheduled.object.begin() + 24));
}

}  // namespace
}  // namespace asm_core
