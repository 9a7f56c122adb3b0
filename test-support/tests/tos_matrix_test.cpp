// CI's slice of scripts/tos-matrix: a few C programs of the compiler's test
// data (the control-flow rewrites, jump threading and the roots dead-code
// removal must keep, and a program over 64 KB reading text-section data
// pc-relative) built by da-zo for the 68000 at every level and run
// in Hatari through the TOS runner; each prints what its gcc build prints
// under qemu-m68k and ends with the same status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support/peer.hpp"

namespace test_support {
namespace {

namespace fs = std::filesystem;

const std::string kDazo = std::string(KZ_BINARY_DIR) + "/da-zo";
const fs::path kScript = fs::path(KZ_TEST_DATA_DIR) / ".." / ".." / ".." / "scripts" / "tos-matrix";

TEST(TosMatrix, SliceEndsAsGccBuildAtEveryLevel) {
  if (!fs::exists(kDazo) || run_peer("command -v hatari qemu-m68k m68k-linux-gnu-gcc").status != 0)
    GTEST_SKIP() << "needs da-zo, hatari, qemu-m68k and m68k-linux-gnu-gcc";
  TempDir dir("kz_tos_matrix");
  const std::string report = dir.file("report.txt").string();
  auto run = run_peer(kScript.string() + " -j 3 -p " + kDazo + " -o " + report +
                          " cfg_shapes.c jump_threads.c dead_code_roots.c pcrel_far_text.c",
                      PeerOutput::WithErrors);
  EXPECT_EQ(run.status, 0) << run.output << dir.read("report.txt");
  EXPECT_NE(dir.read("report.txt").find("failures: 0\nskipped: 0\n"), std::string::npos) << dir.read("report.txt");
}

}  // namespace
}  // namespace test_support
