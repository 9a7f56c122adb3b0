// `--list-targets` in process: the project is loaded from an in-memory
// tree in the working directory and its targets are printed; a bad project
// or an unknown target name is reported and fails.
#include <gtest/gtest.h>

#include "cc/driver_context.hpp"
#include "cc/driver_options.hpp"
#include "env/environment.hpp"
#include "fs/mem_fs.hpp"
#include "lib/run.hpp"

namespace cc::lib {
namespace {

// Carries one run from list() to the tests. The two streams are kept apart so that a success can
// require an empty stderr and a failure an empty stdout.
struct Outcome {
  int code;
  std::string out;
  std::string err;
};

const char* const kLibListTargetsDir = "/home/user/workspace";

// Names in files are relative to the working directory, and parents are made first:
// "sub/build.zmk" is cut at its last '/' to create the sub directory. Setup results are dropped,
// so a failed write shows only as a wrong outcome of the run.
Outcome list(const std::vector<std::pair<std::string, std::string>>& files, std::vector<std::string> inputs) {
  auto fs = fs::shared_posix_mem_fs();
  for (const auto& [name, text] : files) {
    std::string path = std::string(kLibListTargetsDir) + "/" + name;
    (void)fs->create_dir_all(path.substr(0, path.rfind('/')));
    (void)fs->write(path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                        text.size()));
  }
  auto env = std::make_shared<env::MockEnvironment>();
  DriverContext ctx{std::vector<std::uint8_t>{}, fs, env, nullptr};
  DriverOptions o;
  o.inputs = std::move(inputs);
  o.list_targets = true;
  // Both captures must open before run() and be closed by their GetCaptured calls before the next
  // list(): googletest allows one capture per stream at a time.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int code = run(o, ctx);
  std::string out = testing::internal::GetCapturedStdout();
  return {code, out, testing::internal::GetCapturedStderr()};
}

// The second util dependency sets opt = 1 and so makes a variant beside the plain util; crt0 opts
// out of the default set.
const char* const kProject =
    "executable game { sources = [\"main.c\"] deps = [util, util { opt = 1 }] }\n"
    "library util { }\n"
    "object crt0 { default = false }\n"
    "group everything-in-the-project { deps = [game, crt0] }\n"
    "import \"sub/build.zmk\"\n";
const char* const kSub = "project extra { library inner { } }\n";

TEST(ListTargets, PrintsEveryTargetButVariants) {
  Outcome r = list({{"build.zmk", kProject}, {"main.c", "int main(void){return 0;}\n"}, {"sub/build.zmk", kSub}},
                   {"build.zmk"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Dependencies are listed before their users, the imported inner first. The variant gets no line
  // of its own but shows in the group's deps, where game is widened to game, util and
  // util#9564d677d7eae92f.
  EXPECT_EQ(r.out,
            "inner                library      -> /home/user/workspace/.zmk-cache/deps/extra/libinner.a\n"
            "util                 library      -> /home/user/workspace/libutil.a (default)\n"
            "game                 executable   -> /home/user/workspace/GAME.PRG (default)\n"
            "crt0                 object       -> /home/user/workspace/crt0.o\n"
            "everything-in-the-project group        deps=[game, util, util#9564d677d7eae92f, crt0] (default)\n");
}

TEST(ListTargets, FailuresAreReported) {
  struct Case {
    const char* what;
    const char* build;
    std::vector<std::string> inputs;
    const char* err;
  };
  const Case cases[] = {
      {"unknown target", kProject, {"build.zmk", "nope"},
       "da-zo: zmk error: unknown target 'nope' (available targets: inner, util, util#"},
      {"cycle", "library a { deps = [b] }\nlibrary b { deps = [a] }\n", {"build.zmk"},
       "da-zo: zmk error: circular target dependency involving 'a'\n"},
      {"parse error", "executable game {\n", {"build.zmk"},
       "da-zo: /home/user/workspace/build.zmk:2:1: error: expected '}', found end of file\n"},
      {"missing build file", nullptr, {}, "da-zo: zmk error: failed to read '/home/user/workspace/build.zmk': "},
  };
  for (const Case& c : cases) {
    // kProject imports this file, so without it the unknown target would not be the fault found.
    // It also creates the working directory for the case that adds no build.zmk.
    std::vector<std::pair<std::string, std::string>> files = {{"sub/build.zmk", kSub}};
    if (c.build) files.emplace_back("build.zmk", c.build);
    Outcome r = list(files, c.inputs);
    EXPECT_EQ(r.code, 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err.substr(0, std::string(c.err).size()), c.err) << c.what;
  }
}

// "game.prg" picks the target whose output is GAME.PRG, so case does not matter here. The tree has
// no main.c: listing works without the sources.
TEST(ListTargets, SelectsByOutputFileName) {
  Outcome r = list({{"build.zmk", kProject}, {"sub/build.zmk", kSub}}, {"build.zmk", "game.prg"});
  EXPECT_EQ(r.code, 0) << r.err;
}

}  // namespace
}  // namespace cc::lib

namespace cc::lib {
namespace {

// LIB\UTIL.PRJ is found as lib/util.prj in spite of its case and backslash, and UTIL.LIB lands
// beside the nested project file, not beside GAME.PRJ.
TEST(ListTargets, PrjProject) {
  Outcome r = list({{"GAME.PRJ", "GAME.PRG\n.C [-Y]\n=\nMAIN.C\nLIB\\UTIL.PRJ\n"},
                    {"main.c", "int main(void){return 0;}\n"},
                    {"lib/util.prj", "UTIL.LIB = ..\\main.c\n"}},
                   {"GAME.PRJ"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "util                 library      -> /home/user/workspace/lib/UTIL.LIB\n"
            "game                 executable   -> /home/user/workspace/GAME.PRG (default)\n");
}

}  // namespace
}  // namespace cc::lib
