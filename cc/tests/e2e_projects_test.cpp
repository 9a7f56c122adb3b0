// da-zo as a GCC cross compiler inside build systems, on the project of
// tests/data/e2e_projects (a library folder and a program folder): make
// with -MMD -MP dependency files rebuilds exactly what a touched header
// reaches and nothing when nothing changed; CMake, with a toolchain file
// for a system-less target, identifies da-zo as GNU and builds the static
// library (archived by GNU ar) and the program with the Makefile and the
// Ninja generators. Every program prints its line in Hatari.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support/golden.hpp"
#include "test_support/peer.hpp"
#include "test_support/tos_runner.hpp"

namespace {

namespace stdfs = std::filesystem;
using test_support::PeerOutput;
using test_support::run_peer;
using test_support::TempDir;

const std::string kDazo = KZ_BINARY_DIR "/da-zo";

std::string e2e_projects_quote(const std::string& s) { return "'" + s + "'"; }

void copy_project(const TempDir& dir) {
  stdfs::copy(KZ_TEST_DATA_DIR "/e2e_projects", dir.path(), stdfs::copy_options::recursive);
}

std::string printed(const TempDir& dir, const std::string& program) {
  const std::string bytes = dir.read(program);
  test_support::TosRunOptions o;
  o.vbls = 100;  // the program has no runner shim to end the run: it prints, then the frames run out
  return test_support::run_tos(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), o).output;
}

// Makes the file the only one changed since the last build: everything in
// the project is dated back an hour, the file itself to now.
void touch_only(const TempDir& dir, const std::string& file) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const long stamp = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
  ASSERT_EQ(run_peer("find " + e2e_projects_quote(dir.path().string()) + " -exec touch -d @" + std::to_string(stamp - 3600) +
                     " {} + && touch -d @" + std::to_string(stamp) + " " + e2e_projects_quote(dir.file(file).string()))
                .status,
            0);
}

// The compile commands make ran, by source file, in order.
std::vector<std::string> compiled(const std::string& make_output) {
  std::vector<std::string> out;
  for (const char* source : {"lib/util.c", "app/main.c"})
    if (make_output.find("-c " + std::string(source)) != std::string::npos) out.emplace_back(source);
  return out;
}

bool have_tools(std::initializer_list<const char*> tools) {
  for (const char* t : tools)
    if (!test_support::have_tool(t)) return false;
  return stdfs::exists(kDazo) && test_support::have_tos_runner();
}

TEST(E2eProjects, MakeRebuildsWhatADependencyFileNames) {
  if (!have_tools({"make"})) GTEST_SKIP() << "make, hatari or da-zo missing";
  TempDir dir("kz_make");
  copy_project(dir);
  const std::string make = "cd " + e2e_projects_quote(dir.path().string()) + " && make CC=" + kDazo;

  auto first = run_peer(make, PeerOutput::WithErrors);
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_EQ(compiled(first.output), (std::vector<std::string>{"lib/util.c", "app/main.c"}));
  EXPECT_NE(printed(dir, "PROG.TOS").find("twice is 42"), std::string::npos);
  EXPECT_EQ(run_peer(make + " -q").status, 0) << "a second make has work to do";

  struct Touch {
    const char* header;
    std::vector<std::string> rebuilt;
  };
  const Touch touches[] = {{"app/config.h", {"app/main.c"}}, {"lib/util.h", {"lib/util.c", "app/main.c"}}};
  for (const Touch& t : touches) {
    touch_only(dir, t.header);
    auto again = run_peer(make, PeerOutput::WithErrors);
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(compiled(again.output), t.rebuilt) << t.header << ":\n" << again.output;
    EXPECT_NE(again.output.find("-o PROG.TOS"), std::string::npos) << "no relink after " << t.header;
  }

  // A header that is gone and no longer included: its phony rule lets make
  // go on instead of asking how to make it.
  dir.write("app/main.c", "#include <osbind.h>\n#include \"util.h\"\nint main(void) { Cconws(\"gone\\r\\n\"); "
                          "return twice(0); }\n");
  stdfs::remove(dir.file("app/config.h"));
  touch_only(dir, "app/main.c");
  auto gone = run_peer(make, PeerOutput::WithErrors);
  ASSERT_EQ(gone.status, 0) << gone.output;
  EXPECT_EQ(compiled(gone.output), (std::vector<std::string>{"app/main.c"}));
  EXPECT_NE(printed(dir, "PROG.TOS").find("gone"), std::string::npos);
}

class E2eCmake : public ::testing::TestWithParam<const char*> {};

TEST_P(E2eCmake, IdentifiesTheCompilerAndBuildsLibraryAndProgram) {
  const std::string generator = GetParam();
  if (!have_tools({"cmake", generator == "Ninja" ? "ninja" : "make", "m68k-linux-gnu-ar"}))
    GTEST_SKIP() << "cmake, its generator, GNU ar, hatari or da-zo missing";
  TempDir dir("kz_cmake");
  copy_project(dir);
  const std::string ar = run_peer("command -v m68k-linux-gnu-ar").output;
  dir.write("toolchain.cmake", "set(CMAKE_SYSTEM_NAME Generic)\nset(CMAKE_SYSTEM_PROCESSOR m68k)\n"
                               "set(CMAKE_C_COMPILER " + kDazo + ")\nset(CMAKE_AR " +
                                   ar.substr(0, ar.find('\n')) + ")\n");
  const std::string d = e2e_projects_quote(dir.path().string());
  auto configured = run_peer("cmake -S " + d + " -B " + d + "/build -G '" + generator +
                                 "' -DCMAKE_TOOLCHAIN_FILE=" + d + "/toolchain.cmake",
                             PeerOutput::WithErrors);
  ASSERT_EQ(configured.status, 0) << configured.output;
  EXPECT_NE(configured.output.find("The C compiler identification is GNU"), std::string::npos)
      << configured.output;

  auto built = run_peer("cmake --build " + d + "/build", PeerOutput::WithErrors);
  ASSERT_EQ(built.status, 0) << built.output;
  EXPECT_NE(built.output.find("Linking C static library libutil.a"), std::string::npos) << built.output;
  auto members = run_peer("m68k-linux-gnu-ar t " + d + "/build/libutil.a");
  EXPECT_EQ(members.output, "util.c.obj\n");
  EXPECT_NE(printed(dir, "build/prog").find("twice is 42"), std::string::npos);

  auto again = run_peer("cmake --build " + d + "/build", PeerOutput::WithErrors);
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(again.output.find("Building C object"), std::string::npos) << again.output;

  touch_only(dir, "app/config.h");
  auto touched = run_peer("cmake --build " + d + "/build", PeerOutput::WithErrors);
  ASSERT_EQ(touched.status, 0) << touched.output;
  EXPECT_NE(touched.output.find("main.c.obj"), std::string::npos) << touched.output;
  EXPECT_EQ(touched.output.find("util.c.obj"), std::string::npos) << touched.output;
}

INSTANTIATE_TEST_SUITE_P(Generators, E2eCmake, ::testing::Values("Ninja", "Unix Makefiles"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param[0] == 'N' ? "ninja" : "makefiles");
                         });

}  // namespace
