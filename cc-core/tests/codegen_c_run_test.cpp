// C programs compiled by da-zo (-S, then its own assembler) and run under
// qemu-m68k on a 68000 through the rig: each file of tests/data/c_run names
// the exit status its main returns in a first line "// exit: N". Each runs
// at -O0 and -O2, linked with the integer helper archive da-zo builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <test_support/peer.hpp>
#include <test_support/qemu_rig.hpp>

namespace {

namespace fs = std::filesystem;

const std::string kDazo = std::string(KZ_BINARY_DIR) + "/da-zo";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int expected_status(const std::string& source) {
  const std::string tag = "// exit: ";
  if (source.compare(0, tag.size(), tag) != 0) return -1;
  return std::stoi(source.substr(tag.size()));
}

TEST(CodegenCRun, ProgramsReturnTheirStatusAtEachLevel) {
  if (!test_support::rig_available() || !fs::exists(kDazo)) GTEST_SKIP() << "needs the qemu rig and da-zo";
  test_support::TempDir dir("kz_codegen_c_run");
  // The integer helpers, from the runtime --emit-runtime writes.
  const fs::path intrt = test_support::emitted_runtime(kDazo) / "libintrt.a";
  ASSERT_TRUE(fs::exists(intrt));
  std::vector<fs::path> sources;
  for (const auto& e : fs::directory_iterator(fs::path(KZ_TEST_DATA_DIR) / "c_run"))
    if (e.path().extension() == ".c") sources.push_back(e.path());
  std::sort(sources.begin(), sources.end());
  ASSERT_FALSE(sources.empty());
  for (const fs::path& src : sources) {
    const int status = expected_status(read_file(src));
    ASSERT_GE(status, 0) << src << " names no exit status";
    for (const char* level : {"-O0", "-O2"}) {
      SCOPED_TRACE(src.filename().string() + " " + level);
      const std::string s = (dir.path() / "unit.s").string();
      const std::string o = (dir.path() / "unit.o").string();
      auto c = test_support::run_peer(kDazo + " -S " + level + " " + src.string() + " -o " + s,
                                      test_support::PeerOutput::WithErrors);
      ASSERT_EQ(c.status, 0) << c.output;
      auto a = test_support::run_peer(kDazo + " -c " + s + " -o " + o, test_support::PeerOutput::WithErrors);
      ASSERT_EQ(a.status, 0) << a.output;
      test_support::RigProgram p;
      p.entry = "_main";
      p.inputs.push_back(test_support::RigInput::object(read_file(o), "unit.o"));
      p.inputs.push_back(test_support::RigInput::archive(read_file(intrt), "libintrt.a"));
      auto run = test_support::run_on_qemu(p);
      ASSERT_EQ(run.outcome, test_support::RigRun::Outcome::Exited) << run.log << run.output;
      EXPECT_EQ(run.status, status);
    }
  }
}

}  // namespace
