// `da-zo build` on the project of tests/data/e2e_build: libraries, an
// object target, a variant, an imported project and a program of C units
// in several folders with a ".S" and a ".s" unit. The program prints its
// lines in Hatari; every output is the same bytes whatever the run and the
// number of CPUs; an object built by the build equals the object of
// `da-zo -c` with the same settings on its command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support/peer.hpp"
#include "test_support/tos_runner.hpp"

namespace {

namespace stdfs = std::filesystem;
using test_support::PeerOutput;
using test_support::run_peer;
using test_support::TempDir;

const std::string kDazo = KZ_BINARY_DIR "/da-zo";

std::string quote(const std::string& s) { return "'" + s + "'"; }

void copy_project(const TempDir& dir) {
  stdfs::copy(KZ_TEST_DATA_DIR "/e2e_build", dir.path(), stdfs::copy_options::recursive);
}

test_support::PeerRun build(const TempDir& dir, const std::string& args, const std::string& prefix = "") {
  return run_peer("cd " + quote(dir.path().string()) + " && " + prefix + kDazo + " " + args, PeerOutput::WithErrors);
}

std::string without_cr(std::string s) {
  std::erase(s, '\r');
  return s;
}

// Every output of the project, relative to its folder.
const std::vector<std::string> kOutputs = {
    ".zmk-cache/deps/extras/libextlib.a", "libutil.a", "libshapes.a", "extra.o", "DEMO.PRG",
};

const char* const kPrinted =
    "hello from the imported project\n"
    "area = 84\n"
    "scale8 = 40\n"
    "table = 165\n"
    "vec = 100\n"
    "tick = 42\n"
    "extra = 77\n"
    "clamp = 255\n";

TEST(E2eBuild, BuildsTheProjectAndTheProgramRuns) {
  if (!stdfs::exists(kDazo)) GTEST_SKIP() << "da-zo missing";
  struct Config {
    const char* args;
    test_support::TosRunOptions machine;
  };
  test_support::TosRunOptions st;
  st.vbls = 100;
  test_support::TosRunOptions tt = test_support::tt_68030();
  tt.vbls = 100;
  std::vector<std::string> programs;
  for (const Config& c : {Config{"build --verbose", st}, Config{"build --config=tt --verbose", tt}}) {
    TempDir dir("kz_build");
    copy_project(dir);
    auto r = build(dir, c.args);
    ASSERT_EQ(r.status, 0) << c.args << ":\n" << r.output;
    for (const std::string& out : kOutputs) {
      EXPECT_NE(r.output.find("da-zo: built " + dir.file(out).string() + "\n"), std::string::npos) << out;
    }
    // The variant of util built with its own settings, in its own place.
    EXPECT_NE(r.output.find(".zmk-cache/variants/"), std::string::npos) << r.output;
    programs.push_back(dir.read("DEMO.PRG"));
    if (!test_support::have_tos_runner()) continue;
    const std::string& program = programs.back();
    auto run = test_support::run_tos(std::vector<std::uint8_t>(program.begin(), program.end()), c.machine);
    EXPECT_EQ(without_cr(run.output), kPrinted) << c.args << ": " << run.outcome.text();
  }
  EXPECT_NE(programs[0], programs[1]) << "the 68020 configuration built the 68000 program";
}

TEST(E2eBuild, OutputsAreTheSameBytesOnEveryRunAndCpuCount) {
  if (!stdfs::exists(kDazo) || !test_support::have_tool("taskset")) GTEST_SKIP() << "da-zo or taskset missing";
  TempDir all("kz_build_all"), one("kz_build_one");
  copy_project(all);
  copy_project(one);
  auto first = build(all, "build");
  ASSERT_EQ(first.status, 0) << first.output;
  std::vector<std::string> bytes;
  for (const std::string& out : kOutputs) bytes.push_back(all.read(out));
  auto single = build(one, "build", "taskset -c 0 ");
  ASSERT_EQ(single.status, 0) << single.output;
  auto again = build(all, "build");
  ASSERT_EQ(again.status, 0) << again.output;
  for (std::size_t i = 0; i < kOutputs.size(); ++i) {
    EXPECT_FALSE(bytes[i].empty()) << kOutputs[i];
    EXPECT_EQ(one.read(kOutputs[i]), bytes[i]) << kOutputs[i] << " differs on one CPU";
    EXPECT_EQ(all.read(kOutputs[i]), bytes[i]) << kOutputs[i] << " differs on the second run";
  }
}

// An object target of one unit against `da-zo -c` of that unit with the
// options the settings stand for, run from the project folder.
TEST(E2eBuild, ObjectsEqualThoseOfTheCommandLine) {
  if (!stdfs::exists(kDazo)) GTEST_SKIP() << "da-zo missing";
  struct Case {
    const char* unit;
    const char* settings;
    const char* command_line;
  };
  const Case cases[] = {
      {"src/table.c", "opt = 2", "-O2"},
      {"src/table.c", "opt = 1 abi = \"cdecl\" cpu = \"68020\"", "-O1 -mcdecl -m68020"},
      {"src/fmt/report.c", "hosted = true opt = \"s\"", "-Os --hosted"},
      {"p.S", "opt = 2", "-O2"},
      {"p.S", "abi = \"cdecl\"", "-mcdecl"},
      {"src/tick.s", "", ""},
      {"src/tick.s", "abi = \"cdecl\" cpu = \"68020\"", "-mcdecl -m68020"},
  };
  for (const Case& c : cases) {
    TempDir dir("kz_build_parity");
    copy_project(dir);
    dir.write("p.S", "#define STEP 4\n\t.text\n\t.globl\t_p\n_p:\taddq.l\t#STEP,%d0\n\trts\n");
    dir.write("build.zmk", std::string("includes = [\"inc\"]\nobject unit { sources = [\"") + c.unit + "\"] " +
                               c.settings + " }\n");
    auto built = build(dir, "build");
    ASSERT_EQ(built.status, 0) << c.unit << " " << c.settings << ":\n" << built.output;
    auto compiled = build(dir, std::string("-c ") + c.unit + " -Iinc " + c.command_line + " -o cli.o");
    ASSERT_EQ(compiled.status, 0) << c.unit << " " << c.command_line << ":\n" << compiled.output;
    const std::string object = dir.read("unit.o");
    EXPECT_FALSE(object.empty());
    EXPECT_TRUE(object == dir.read("cli.o")) << c.unit << " with " << c.settings;
  }
}

// The .PRJ project of the import's tests, its program made to print: the
// project file builds its library and program like a build file does.
TEST(E2eBuild, BuildsAPrjProject) {
  if (!stdfs::exists(kDazo)) GTEST_SKIP() << "da-zo missing";
  TempDir dir("kz_build_prj");
  stdfs::copy(KZ_TEST_DATA_DIR "/../../../zmk/tests/data/projects/prj", dir.path(), stdfs::copy_options::recursive);
  dir.write("Src/main.c", "#include <osbind.h>\nextern int u;\nint main(void) { Cconws(\"from the PRJ\\r\\n\"); return u; }\n");
  auto r = build(dir, "GAME.PRJ --verbose");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("da-zo: built " + dir.file("Lib/UTIL.LIB").string() + "\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("da-zo: built " + dir.file("GAME.PRG").string() + "\n"), std::string::npos) << r.output;
  if (!test_support::have_tos_runner()) GTEST_SKIP() << "hatari missing";
  const std::string program = dir.read("GAME.PRG");
  test_support::TosRunOptions o;
  o.vbls = 100;
  auto run = test_support::run_tos(std::vector<std::uint8_t>(program.begin(), program.end()), o);
  EXPECT_EQ(without_cr(run.output), "from the PRJ\n") << run.outcome.text();
}

}  // namespace
