// CI's slice of the csmith differential: scripts/csmith-diff over a few
// small fixed seeds (tests/data/csmith_diff), freestanding under qemu-m68k
// and hosted in hatari (at -O2: each hosted link builds its C library);
// every checksum equals gcc's build.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <test_support/peer.hpp>

namespace {

namespace fs = std::filesystem;

const std::string kDazo = std::string(KZ_BINARY_DIR) + "/da-zo";
const fs::path kData = fs::path(KZ_TEST_DATA_DIR) / "csmith_diff";
const fs::path kScript = fs::path(KZ_TEST_DATA_DIR) / ".." / ".." / ".." / "scripts" / "csmith-diff";

struct SliceCase {
  const char* name;
  const char* seeds;
  const char* options;
  const char* tools;
};

class CsmithDiff : public ::testing::TestWithParam<SliceCase> {};

TEST_P(CsmithDiff, ChecksumsEqualGccBuild) {
  const SliceCase& c = GetParam();
  if (!fs::exists(kDazo) || test_support::run_peer(std::string("command -v ") + c.tools).status != 0)
    GTEST_SKIP() << "needs da-zo and " << c.tools;
  test_support::TempDir dir("kz_csmith_diff");
  const std::string report = dir.file("report.txt").string();
  auto run = test_support::run_peer(kScript.string() + " -j 2 -p " + kDazo + " -s " + (kData / c.seeds).string() +
                                        " -o " + report + " " + c.options,
                                    test_support::PeerOutput::WithErrors);
  EXPECT_EQ(run.status, 0) << run.output << dir.read("report.txt");
}

INSTANTIATE_TEST_SUITE_P(
    Slices, CsmithDiff,
    ::testing::Values(SliceCase{"freestanding", "freestanding.txt", "", "csmith qemu-m68k m68k-linux-gnu-gcc"},
                      SliceCase{"hosted", "hosted.txt", "-H -c 68000 -l -O2", "csmith qemu-m68k m68k-linux-gnu-gcc hatari"}),
    [](const ::testing::TestParamInfo<SliceCase>& i) { return std::string(i.param.name); });

}  // namespace
