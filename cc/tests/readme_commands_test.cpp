// The README's "Using da-zo" section run as it is written, with this build's
// da-zo in place of the release build it tells a user to make:
// scripts/readme-check -p takes the section's commands from the README text
// (hello world compiled and run in Hatari, make, CMake, da-zo build with its
// build file and a .PRJ project), so a command the README shows that stops
// working fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <test_support/peer.hpp>

namespace {

namespace fs = std::filesystem;

const std::string kDazo = std::string(KZ_BINARY_DIR) + "/da-zo";
const fs::path kScript =
    fs::path(KZ_TEST_DATA_DIR) / ".." / ".." / ".." / "scripts" / "readme-check";

TEST(ReadmeCommands, RunAsWritten) {
  if (!fs::exists(kDazo) ||
      test_support::run_peer("command -v hatari make cmake m68k-linux-gnu-ar").status != 0)
    GTEST_SKIP() << "needs da-zo, hatari, make, cmake and m68k-linux-gnu-ar";
  auto run = test_support::run_peer(kScript.string() + " -p " + kDazo,
                                    test_support::PeerOutput::WithErrors);
  EXPECT_EQ(run.status, 0) << run.output;
}

}  // namespace
