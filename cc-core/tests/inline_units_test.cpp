// Inlining across what one unit cannot see, run under qemu-m68k through the
// rig: weak functions of one unit replaced by another unit's strong ones
// (whose registers the weak bodies' callers must not count on), and a
// function entered again by a callback that a routine of the other unit
// calls. The two units of tests/data/inline_units are compiled apart at
// each level and linked; main's exit status is 42 when all hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <test_support/peer.hpp>
#include <test_support/qemu_rig.hpp>

namespace {

namespace stdfs = std::filesystem;

const std::string kInlineUnitsDazo = std::string(KZ_BINARY_DIR) + "/da-zo";

std::string read_bytes(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(InlineUnits, WeakDefinitionsAndCallbacksHoldAtEachLevel) {
  if (!test_support::rig_available() || !stdfs::exists(kInlineUnitsDazo))
    GTEST_SKIP() << "needs the qemu rig and da-zo";
  test_support::TempDir dir("kz_inline_units");
  const stdfs::path data = stdfs::path(KZ_TEST_DATA_DIR) / "inline_units";
  const stdfs::path intrt = test_support::emitted_runtime(kInlineUnitsDazo) / "libintrt.a";
  for (const char* level : {"-O0", "-O1", "-O2", "-O3", "-O2 -Os"}) {
    SCOPED_TRACE(level);
    test_support::RigProgram p;
    p.entry = "_main";
    p.cpu = "m68000";
    for (const char* unit : {"main_unit", "other_unit"}) {
      const std::string o = (dir.path() / (std::string(unit) + ".o")).string();
      auto c = test_support::run_peer(kInlineUnitsDazo + " -c -m68000 --soft-float " + level + " " +
                                          (data / (std::string(unit) + ".c")).string() + " -o " + o,
                                      test_support::PeerOutput::WithErrors);
      ASSERT_EQ(c.status, 0) << c.output;
      p.inputs.push_back(test_support::RigInput::object(read_bytes(o), std::string(unit) + ".o"));
    }
    p.inputs.push_back(test_support::RigInput::archive(read_bytes(intrt), "libintrt.a"));
    auto run = test_support::run_on_qemu(p);
    ASSERT_EQ(run.outcome, test_support::RigRun::Outcome::Exited) << run.log << run.output;
    EXPECT_EQ(run.status, 42);
  }
}

}  // namespace
