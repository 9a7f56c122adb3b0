// The whole road from one C file to a program that runs: `da-zo hello.c -o
// HELLO.TOS` with the built-in start-up object and archives, run in Hatari
// without a TOS, which answers Cconws and Fwrite to the console itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <test_support/peer.hpp>

namespace {

namespace fs = std::filesystem;

const std::string kDazo = std::string(KZ_BINARY_DIR) + "/da-zo";

struct HelloCase {
  const char* name;
  const char* source;
  const char* options;
  const char* printed;
};

class E2eHello : public ::testing::TestWithParam<HelloCase> {};

TEST_P(E2eHello, BuildsAndPrintsInHatari) {
  if (!fs::exists(kDazo) || test_support::run_peer("command -v hatari").status != 0)
    GTEST_SKIP() << "needs da-zo and hatari";
  const HelloCase& c = GetParam();
  test_support::TempDir dir("kz_e2e_hello");
  const std::string src = dir.write("hello.c", c.source);
  const std::string prg = dir.file("HELLO.TOS").string();
  auto built = test_support::run_peer(kDazo + " " + c.options + " " + src + " -o " + prg,
                                      test_support::PeerOutput::WithErrors);
  ASSERT_EQ(built.status, 0) << built.output;
  auto run = test_support::run_peer(
      "cd " + dir.path().string() +
      " && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 hatari --tos none --sound off"
      " --fast-forward on --run-vbls 500 --confirm-quit false HELLO.TOS 2>/dev/null");
  EXPECT_NE(run.output.find(c.printed), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, E2eHello,
    ::testing::Values(
        HelloCase{"cconws", "#include <osbind.h>\nint main(void) { Cconws(\"Hello\\r\\n\"); return 0; }\n", "",
                  "Hello"},
        HelloCase{"printf_hosted", "#include <stdio.h>\nint main(void) { printf(\"Hello %d\\n\", 42); return 0; }\n",
                  "--hosted", "Hello 42"},
        HelloCase{"printf_o2", "#include <stdio.h>\nint main(void) { printf(\"Hello %d\\n\", 42); return 0; }\n",
                  "--hosted -O2", "Hello 42"}),
    [](const ::testing::TestParamInfo<HelloCase>& i) { return std::string(i.param.name); });

}  // namespace
