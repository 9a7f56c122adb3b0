// The frame of an interpreter-shaped function (tests/data/e2e_runtime_c/
// interpreter.c: a 60-case switch over a bytecode array with two dozen
// values live across the cases, called recursively 50 deep) beside the
// frame m68k-linux-gnu-gcc gives the same function at -O2 for the 68000:
// the locals da-zo's prologue reserves (link or stack-pointer adjustment,
// not the register saves) stay within four times gcc's. The run of the
// program itself, on the default stack, is a case of the E2eRuntimeC suite.
// Measured when written, at -O2: gcc 68 bytes; da-zo 328 before spilled
// values shared frame slots, 112 after.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "test_support/peer.hpp"

namespace {

using test_support::run_peer;
using test_support::TempDir;

const std::string kSource = KZ_TEST_DATA_DIR "/e2e_runtime_c/interpreter.c";

// The bytes of locals the prologue of the function whose label begins
// with `name` reserves, from assembly text in GNU or Motorola syntax: its
// link displacement, or the stack-pointer adjustment among the first
// instructions; 0 when it reserves none; nothing when the label is absent.
std::optional<long> locals_of(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  std::string line;
  bool inside = false;
  int scanned = 0;
  const std::regex link(R"(^\s*link(\.w)?\s+%?(a5|a6|fp),#-?(\d+))");
  const std::regex lea(R"(^\s*lea\s+\(?-(\d+)(,%sp\)|\(sp\)),%?sp)");
  const std::regex sub(R"(^\s*sub(q|a)?(\.[wl])?\s+#(\d+),%?sp)");
  while (std::getline(in, line)) {
    if (!inside) {
      inside = line.rfind(name, 0) == 0 && line.find(':') != std::string::npos;
      continue;
    }
    std::smatch m;
    if (std::regex_search(line, m, link)) return std::stol(m[3]);
    if (std::regex_search(line, m, lea)) return std::stol(m[1]);
    if (std::regex_search(line, m, sub)) return std::stol(m[3]);
    if (++scanned == 4) return 0;
  }
  if (inside) return 0;
  return std::nullopt;
}

TEST(FrameSize, InterpreterFrameWithinFourTimesGcc) {
  if (!test_support::have_tool("m68k-linux-gnu-gcc")) GTEST_SKIP() << "m68k-linux-gnu-gcc missing";
  TempDir dir("kz_frame_size");
  const std::string gcc_s = dir.file("gcc.s").string(), dazo_s = dir.file("dazo.s").string();
  auto gcc = run_peer("m68k-linux-gnu-gcc -m68000 -O2 -S -o " + gcc_s + " " + kSource,
                      test_support::PeerOutput::WithErrors);
  ASSERT_EQ(gcc.status, 0) << gcc.output;
  auto dazo = run_peer(KZ_BINARY_DIR "/da-zo --hosted --soft-float -O2 -S -o " + dazo_s + " " + kSource,
                       test_support::PeerOutput::WithErrors);
  ASSERT_EQ(dazo.status, 0) << dazo.output;
  const auto theirs = locals_of(dir.read("gcc.s"), "interp");
  const auto ours = locals_of(dir.read("dazo.s"), "_interp");
  ASSERT_TRUE(theirs && ours) << "no interp function in the assembly";
  ASSERT_GT(*theirs, 0);
  EXPECT_LE(*ours, 4 * *theirs) << "da-zo reserves " << *ours << " bytes, gcc " << *theirs;
}

TEST(FrameSize, ReadsPrologues) {
  EXPECT_EQ(locals_of("f:\n\tlea (-92,%sp),%sp\n\tmovem.l #16190,-(%sp)\n", "f"), 92);
  EXPECT_EQ(locals_of("f:\n\tsubq.l #8,%sp\n", "f"), 8);
  EXPECT_EQ(locals_of("_f:\n\tlink a5,#-116\n\tmovem.l d2-d7/a2-a4,-(sp)\n", "_f"), 116);
  EXPECT_EQ(locals_of("_f:\n\tlea -40(sp),sp\n", "_f"), 40);
  EXPECT_EQ(locals_of("_f:\n\tmovem.l d2-d3,-(sp)\n\tmove.l d0,d2\n\trts\n\tnop\n\tnop\n", "_f"), 0);
  EXPECT_EQ(locals_of("_g:\n\trts\n", "_f"), std::nullopt);
}

}  // namespace
