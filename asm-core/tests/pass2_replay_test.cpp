// Pass 2 runs either as a replay of the recorded statements or as a full
// re-run through the dispatcher. Both must give the same object, listing,
// PRINT output and reports for every source of the data corpus; the
// scheduling replay may only reorder instructions within a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "asm-core/assemble.hpp"
#include "asm-core/pass_state.hpp"
#include "test_support/golden.hpp"

namespace asm_core {
namespace {

namespace stdfs = std::filesystem;

// A corpus file may start with "; dialect NAME", followed by "raw",
// "cpu=N" and "switches=MASK"; without that line the defaults stand.
AsmOptions options_for(std::string_view text) {
  AsmOptions o = lib::default_options();
  o.fixed_date = 0;
  o.fixed_time = 0;
  std::istringstream in{std::string(text.substr(0, text.find('\n')))};
  std::string word;
  if (!(in >> word) || word != ";" || !(in >> word) || word != "dialect") return o;
  if (in >> word) {
    if (auto d = dialect::from_name(word)) o.dialect = *d;
  }
  while (in >> word) {
    if (word == "raw") o.output = OutputKind::RawImage;
    if (word.starts_with("cpu=")) o.cpu = static_cast<std::uint8_t>(std::stoi(word.substr(4)));
    if (word.starts_with("switches="))
      o.switch_mask = static_cast<std::uint32_t>(std::stoul(word.substr(9), nullptr, 0));
  }
  return o;
}

struct Outcome {
  std::vector<std::uint8_t> object;
  std::string listing;
  std::vector<std::string> printed;
  std::vector<AsmDiagnostic> diagnostics;
};

Outcome assemble(std::string_view text, AsmOptions o, std::uint8_t first, std::uint8_t second) {
  Outcome r;
  o.layout_switches = {first, second};
  o.text_hook = [&](std::uint32_t, std::uint32_t, std::string_view t) {
    r.printed.emplace_back(t);
  };
  auto out = lib::assemble_in_memory(text, "case.s", o);
  if (out) {
    r.object = std::move(out->object);
    r.listing = out->listing.value_or("");
    r.diagnostics = std::move(out->diagnostics);
  } else {
    r.diagnostics = std::move(out.error());
  }
  return r;
}

std::vector<stdfs::path> corpus() {
  std::vector<stdfs::path> files;
  for (const auto& e : stdfs::recursive_directory_iterator(KZ_TEST_DATA_DIR))
    if (e.is_regular_file() && e.path().extension() == ".s") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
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
      AsmOptions o = options_for(text);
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

// With scheduling asked for, a run of equal-size instructions keeps its
// place and its bytes, in an order of the scheduler's choosing; the labels
// around it stay where they were.
TEST(Pass2Replay, SchedulingOnlyReordersWithinRuns) {
  encoder::install_stages();
  const std::string text =
      "; dialect vasm\n"
      "start:\n"
      "\texg d0,d1\n\tlea (a2),a3\n\tmove.l -(a0),d5\n\tmove.l d7,d0\n"
      "mid:\n"
      "\tlea 4(a0),a1\n\tmove.l 8(a1),d3\n\tlea 8(a2),a3\n\tmove.w 6(a3),d5\n"
      "\tbne start\n"
      "end:\n\trts\n";
  AsmOptions o = options_for(text);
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
