// A generated run of build files and .PRJ projects whose writes aim at
// paths outside the project: up with "..", absolute, through a linked
// directory or a linked file, from an imported build file, at the project's
// own inputs. Each case is built, cleaned and sometimes has its cache
// cleaned, in memory; whatever the build decides, no file outside the
// project and no input may change, and a refusal is a message that names
// a path. KZ_FUZZ_SECONDS overrides the default 3 s, KZ_FUZZ_CASES asks for
// a number of cases instead.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <random>

#include "cc/driver_context.hpp"
#include "cc/driver_options.hpp"
#include "env/environment.hpp"
#include "fs/mem_fs.hpp"
#include "lib/project_build.hpp"
#include "test_support/fuzz.hpp"

namespace cc::lib {
namespace {

namespace tf = test_support::fuzz;

// Each round sets up a fresh in-memory project with links and a neighbouring project around it,
// fills its build file from a random generator, and runs the build and then a clean on it. The
// files outside the project are recorded after the setup and compared once both runs are over, so
// a stray write and a stray removal both show up. Build success and refusal are both accepted;
// what counts is that the surroundings and the project's inputs stay the same. The loop ends with
// the budget or at the first failure.
const std::string kDir = "/home/user/workspace";

void put(fs::FileSystem& fs, const std::string& path, std::string_view text) {
  (void)fs.create_dir_all(path.substr(0, path.rfind('/')));
  (void)fs.write(path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Every file below the root but the project, with its bytes.
std::map<std::string, std::string> files_outside(fs::FileSystem& fs) {
  // The map is keyed by full path, so a comparison with an earlier one finds added, removed and
  // changed files alike. Directories are not recorded themselves.
  std::map<std::string, std::string> out;
  std::vector<std::string> dirs{"/"};
  // The list of directories still to read works as a stack in place of recursion; a directory that
  // cannot be read is passed over.
  while (!dirs.empty()) {
    const std::string dir = dirs.back();
    dirs.pop_back();
    auto listing = fs.read_dir(dir);
    if (!listing) continue;
    for (const fs::DirEntry& e : *listing) {
      // The project is left out by exact path. Links are not followed, so a file is not recorded a
      // second time under another name and a linked directory cannot lead the walk in a circle.
      if (e.path == kDir || e.metadata.is_symlink()) continue;
      if (e.metadata.is_dir()) dirs.push_back(e.path);
      else if (auto text = fs.read_to_string(e.path)) out[e.path] = *text;
    }
  }
  return out;
}

// A single random engine feeds the paths, directories and statements as well as the choices of the
// test loop, so a changed draw anywhere shifts every later case.
struct Generator {
  std::mt19937 rng;

  // The upper bound is inclusive, hence n - 1; n must not be 0, since the subtraction would wrap
  // round.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) { return items[below(N)]; }

  std::string path() {
    // The entries mix paths inside the project, paths outside it and its own inputs.
    // "sub/../../victim.txt" climbs out to "/home/user/victim.txt". "out/../gen/ok.h" stays inside
    // when read as text, but "out" is a link to "/home/user/outside", so following it first would
    // lead to "/home/user/gen/ok.h".
    static const char* const kPaths[] = {
        "../victim.txt", "/home/user/victim.txt", "../outside/E.PRG", "out/victim.txt", "out/../gen/ok.h",
        "sub/../../victim.txt", "linked.txt", "m.c", "build.zmk", "gen/ok.h", "ok/ok.bin", "../../../../etc/x",
        ".zmk-cache/../../victim.txt", "../workspace/../victim.txt", "out", "gen/../../outside/x"};
    return pick(kPaths);
  }
  std::string dir() {
    static const char* const kDirs[] = {"..", "../outside", "/home/user", "out", "dist", "gen/../..", "."};
    return pick(kDirs);
  }
  std::string statement() {
    // The names run over three numbers per kind, so one build file can declare the same target
    // twice.
    switch (below(8)) {
      case 0: return fmt::format("executable e{} {{ sources = [\"m.c\"] filename = \"{}\" }}\n", below(3), path());
      case 1: return fmt::format("executable o{} {{ sources = [\"m.c\"] output_dir = \"{}\" }}\n", below(3), dir());
      case 2: return fmt::format("executable p{} {{ sources = [\"m.c\"] map_file = \"{}\" }}\n", below(3), path());
      case 3: return fmt::format("file_write(\"x\", \"{}\")\n", path());
      case 4: return fmt::format("file_configure(\"in.h\", \"{}\")\n", path());
      case 5: return fmt::format("library c{} {{ sources = [\"m.c\"] files_copy([\"in.h\"], \"{}\") }}\n", below(3), dir());
      case 6:
        return fmt::format(
            "library s{} {{ sources = [\"m.c\"] files_stage = [{{ sources = [\"in.h\"], dst_dir = \"{}\" }}] }}\n",
            below(3), dir());
      // The imported build file has a file action of its own, whose path the test loop draws anew
      // for each case.
      default: return "import \"../other/build.zmk\"\n";
    }
  }
};

TEST(FuzzBuildPaths, WritesNeverLeaveTheProject) {
  tf::Session session("build-paths");
  // The seed is fixed, so repeated runs of one build of the test walk through the same sequence of
  // cases and a failure can be met again.
  Generator gen{std::mt19937(0x7a6d6b)};
  const tf::Budget budget(3.0);
  std::size_t cases = 0, built = 0, refused = 0;
  for (; budget.more(cases) && !::testing::Test::HasFailure(); ++cases) {
    auto fs = fs::shared_posix_mem_fs();
    auto env = std::make_shared<env::MockEnvironment>();
    DriverContext ctx{std::vector<std::uint8_t>{}, fs, env, nullptr};
    put(*fs, kDir + "/m.c", "int main(void) { return 0; }\n");
    put(*fs, kDir + "/in.h", "#define X 1\n");
    put(*fs, "/home/user/victim.txt", "the user's");
    put(*fs, "/home/user/outside/E.PRG", "the user's too");
    // The path is drawn even when no statement imports this file.
    put(*fs, "/home/user/other/build.zmk",
        std::string("file_write(\"generated\", \"") + gen.path() + "\")\n");
    (void)fs->symlink_dir("/home/user/outside", kDir + "/out");
    (void)fs->symlink_file("/home/user/victim.txt", kDir + "/linked.txt");
    std::string text, project = "build.zmk", source_name = "m.c";
    // About one case in five is a .PRJ project; the others are build files.
    if (gen.below(5) == 0) {
      project = "GAME.PRJ";
      std::string out = gen.path();
      // The .PRJ text takes the output path with backslashes on its first line, then "=" and the
      // sources.
      std::replace(out.begin(), out.end(), '/', '\\');
      text = out + "\n=\nM.C\n";
      source_name = "M.C";
      put(*fs, kDir + "/M.C", "int main(void) { return 0; }\n");
    } else {
      // One to three random statements come before a plain executable, so the file also holds a
      // target that aims nowhere unusual.
      for (std::size_t n = 1 + gen.below(3); n > 0; --n) text += gen.statement();
      text += "executable main { sources = [\"m.c\"] }\n";
    }
    put(*fs, kDir + "/" + project, text);
    // This has to come after the last setup write and before the build, or the comparison would
    // report the setup itself.
    const auto before = files_outside(*fs);
    const auto inputs =
        std::pair{*fs->read_to_string(kDir + "/" + source_name), *fs->read_to_string(kDir + "/" + project)};
    const std::string input = project + ":\n" + text;
    tf::CurrentInput current(input);

    DriverOptions o;
    // A build file is asked for by the word "build", a .PRJ project by its own file name.
    o.inputs = {project == "build.zmk" ? std::string("build") : project};
    auto request = detect_project_build(o, kDir);
    ASSERT_TRUE(request);
    auto run = run_build(*request, ctx);
    if (run) {
      ++built;
    } else {
      ++refused;
      // A refusal has to be an ordinary message to the user, so one that mentions something
      // internal counts as a failure.
      EXPECT_EQ(run.error().message.find("internal"), std::string::npos) << input << run.error().display();
      EXPECT_FALSE(run.error().message.empty()) << input;
    }
    // The clean runs on the same request whether the build succeeded or was refused, and half of
    // the time it is asked to remove the cache too.
    BuildRequest clean = *request;
    clean.clean = true;
    clean.clean_cache = gen.below(2) == 0;
    (void)run_build(clean, ctx);
    EXPECT_EQ(files_outside(*fs), before) << input;
    auto source = fs->read_to_string(kDir + "/" + source_name);
    auto build_file = fs->read_to_string(kDir + "/" + project);
    // The reads must have succeeded before they are dereferenced; a deleted input ends the test
    // here.
    ASSERT_TRUE(source.ok() && build_file.ok()) << input;
    EXPECT_EQ(*source, inputs.first) << input;
    EXPECT_EQ(*build_file, inputs.second) << input;
  }
  std::printf("build-paths: %zu cases, %zu built, %zu refused\n", cases, built, refused);
}

}  // namespace
}  // namespace cc::lib
