// `da-zo build` on the project of tests/data/e2e_build: libraries, an
// object target, a variant, an imported project and a program of C units
// in several folders with a ".S" and a ".s" unit. The program prints its
// lines in Hatari; every output is the same bytes whatever the run and the
// number of CPUs; an object built by the build equals the object of
// `da-zo -c` with the same settings on its command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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

const std::string kE2eBuildDazo = KZ_BINARY_DIR "/da-zo";

std::string quote(const std::string& s) { return "'" + s + "'"; }

void copy_project(const TempDir& dir) {
  stdfs::copy(KZ_TEST_DATA_DIR "/e2e_build", dir.path(), stdfs::copy_options::recursive);
}

test_support::PeerRun build(const TempDir& dir, const std::string& args, const std::string& prefix = "") {
  return run_peer("cd " + quote(dir.path().string()) + " && " + prefix + kE2eBuildDazo + " " + args, PeerOutput::WithErrors);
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
  if (!stdfs::exists(kE2eBuildDazo)) GTEST_SKIP() << "da-zo missing";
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
  if (!stdfs::exists(kE2eBuildDazo) || !test_support::have_tool("taskset")) GTEST_SKIP() << "da-zo or taskset missing";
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
  if (!stdfs::exists(kE2eBuildDazo)) GTEST_SKIP() << "da-zo missing";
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
  if (!stdfs::exists(kE2eBuildDazo)) GTEST_SKIP() << "da-zo missing";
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

// --compdb on the project above and on a .PRJ project: jq reads one entry
// per unit of every target (the variant's instance has none of its own),
// and clangd, given the database and the .clangd beside it, checks every C
// unit without an error against da-zo's own headers.
TEST(E2eBuild, CompilationDatabaseServesClangd) {
  if (!stdfs::exists(kE2eBuildDazo)) GTEST_SKIP() << "da-zo missing";
  if (!test_support::have_tool("jq") || !test_support::have_tool("clangd")) GTEST_SKIP() << "jq or clangd missing";
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> make;
    const char* args;
    const char* units;  // the "file" values below the folder, in order
  };
  const Case cases[] = {
      {"build file", copy_project, "build --compdb",
       "ext/greet.c lib/util/clamp.c lib/util/twice.c lib/shapes/area.c lib/shapes/scale.s objs/extra.c "
       "src/main.c src/fmt/report.c src/table.c src/vec.S src/tick.s "},
      {"PRJ project",
       [](const TempDir& dir) {
         stdfs::copy(KZ_TEST_DATA_DIR "/../../../zmk/tests/data/projects/prj", dir.path(),
                     stdfs::copy_options::recursive);
         dir.write("Src/main.c",
                   "#include <stdio.h>\n#include <tos.h>\nextern int u;\n"
                   "int main(void) { Cconws(\"x\"); printf(\"%d\\n\", u); return 0; }\n");
       },
       "GAME.PRJ --compdb", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("kz_build_compdb");
    c.make(dir);
    auto r = build(dir, c.args);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string db = quote(dir.file("compile_commands.json").string());
    auto files = run_peer("jq -r '.[].file' " + db, PeerOutput::WithErrors);
    ASSERT_EQ(files.status, 0) << files.output;
    const std::string root = dir.path().string() + "/";
    std::string units;
    std::vector<std::string> c_units;
    for (std::size_t at = 0; at < files.output.size();) {
      const std::size_t end = files.output.find('\n', at);
      std::string f = files.output.substr(at, end - at);
      at = end == std::string::npos ? files.output.size() : end + 1;
      if (f.rfind(root, 0) == 0) f = f.substr(root.size());
      units += f + " ";
      if (f.ends_with(".c")) c_units.push_back(f);
    }
    if (c.units) {
      EXPECT_EQ(units, c.units);
    }
    ASSERT_FALSE(c_units.empty()) << units;
    auto first = run_peer("jq -r '.[0].arguments[0]' " + db, PeerOutput::WithErrors);
    EXPECT_EQ(first.output, "da-zo\n");
    for (const std::string& unit : c_units) {
      auto check = run_peer("cd " + quote(dir.path().string()) + " && clangd --check=" + quote(unit) +
                                " --compile-commands-dir=. 2>&1",
                            PeerOutput::WithErrors);
      EXPECT_NE(check.output.find("All checks completed, 0 errors"), std::string::npos) << unit << "\n" << check.output;
      EXPECT_NE(check.output.find("-triple m68k"), std::string::npos) << unit;
    }
  }
}

// A linux project builds with the host's gcc: a program, a static library,
// an object and a group, C units in several folders, the compiler set in a
// `when platform == linux` block. The program runs here; its objects equal
// those a make file gets from the same gcc command lines; a changed header
// that only the linux branch of an #ifdef includes rebuilds its target and
// no other; -fsyntax-only writes nothing.
TEST(E2eBuild, LinuxProjectBuildsWithTheHostCompiler) {
  if (!stdfs::exists(kE2eBuildDazo)) GTEST_SKIP() << "da-zo missing";
  if (!test_support::have_tool("gcc") || !test_support::have_tool("ar") || !test_support::have_tool("make"))
    GTEST_SKIP() << "host gcc, ar or make missing";
  TempDir dir("kz_build_linux");
  for (const char* sub : {"src/fmt", "inc", "lib", "obj", "mk"}) stdfs::create_directories(dir.file(sub));
  dir.write("build.zmk",
            "includes = [\"inc\", \"lib\"]\n"
            "when platform == linux { compiler = \"gcc\" }\n"
            "library util { sources = [\"lib/util.c\"] }\n"
            "object extra { sources = [\"obj/extra.c\"] }\n"
            "executable app { sources = [\"src/main.c\", \"src/fmt/show.c\"] deps = [util, extra] }\n"
            "group all { deps = [app] }\n");
  dir.write("src/main.c",
            "#ifdef __linux__\n#include \"platform_linux.h\"\n#else\n#include \"platform_atari.h\"\n#endif\n"
            "#include \"util.h\"\nvoid show(const char *what, int v);\nint extra(void);\n"
            "int main(void) { show(PLATFORM, twice(21) + extra()); return 0; }\n");
  dir.write("inc/platform_linux.h", "#define PLATFORM \"linux\"\n");
  dir.write("inc/platform_atari.h", "#define PLATFORM \"atari\"\n");
  dir.write("lib/util.h", "int twice(int x);\n");
  dir.write("lib/util.c", "#include \"util.h\"\nint twice(int x) { return 2 * x; }\n");
  dir.write("obj/extra.c", "int extra(void) { return 100; }\n");
  dir.write("src/fmt/show.c", "#include <stdio.h>\nvoid show(const char *what, int v) { printf(\"%s %d\\n\", what, v); }\n");
  const std::string root = dir.path().string();
  auto first = build(dir, "build --platform linux all --verbose");
  ASSERT_EQ(first.status, 0) << first.output;
  for (const char* out : {"app", "libutil.a", "extra.o"})
    EXPECT_NE(first.output.find("da-zo: built " + root + "/" + out + "\n"), std::string::npos) << out << first.output;
  auto ran = run_peer(quote(root + "/app"), PeerOutput::WithErrors);
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.output, "linux 142\n");

  // The same command lines from a make file give the same objects.
  const std::string objs = root + "/.zmk-cache/ext-obj/linux/release/";
  const std::string flags = "-I" + root + "/inc -I" + root + "/lib";
  std::string make = "all:\n";
  const std::pair<const char*, const char*> units[] = {
      {"src/main.c", "app/0_main.o"}, {"src/fmt/show.c", "app/1_show.o"},
      {"lib/util.c", "util/0_util.o"}, {"obj/extra.c", "extra/0_extra.o"}};
  for (const auto& [src, obj] : units) {
    const std::string name = stdfs::path(obj).filename().string();
    make += "\tgcc -c " + flags + " -MD -MF mk/" + name + ".d " + root + "/" + src + " -o mk/" + name + "\n";
  }
  dir.write("Makefile", make);
  auto made = run_peer("make -s -C " + quote(root), PeerOutput::WithErrors);
  ASSERT_EQ(made.status, 0) << made.output;
  for (const auto& [src, obj] : units)
    EXPECT_EQ(dir.read(".zmk-cache/ext-obj/linux/release/" + std::string(obj)),
              dir.read("mk/" + stdfs::path(obj).filename().string()))
        << src;

  auto fresh = build(dir, "build --platform linux all --verbose");
  ASSERT_EQ(fresh.status, 0) << fresh.output;
  EXPECT_EQ(fresh.output.find("da-zo: built"), std::string::npos) << fresh.output;
  dir.write("inc/platform_linux.h", "#define PLATFORM \"linux, changed\"\n");
  auto changed = build(dir, "build --platform linux all --verbose");
  ASSERT_EQ(changed.status, 0) << changed.output;
  EXPECT_EQ(changed.output, "da-zo: built " + root + "/app\n");
  EXPECT_EQ(run_peer(quote(root + "/app"), PeerOutput::WithErrors).output, "linux, changed 142\n");

  for (const char* out : {"app", "libutil.a", "extra.o"}) stdfs::remove(dir.file(out));
  auto syntax = build(dir, "build --platform linux all -fsyntax-only");
  ASSERT_EQ(syntax.status, 0) << syntax.output;
  for (const char* out : {"app", "libutil.a", "extra.o"}) EXPECT_FALSE(stdfs::exists(dir.file(out))) << out;
  dir.write("src/fmt/show.c", "this is not C\n");
  auto broken = build(dir, "build --platform linux all");
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.output.find("external compiler 'gcc' failed on '" + root + "/src/fmt/show.c':\n"), std::string::npos)
      << broken.output;
}

// The C units a run compiled, from its status lines, sorted.
std::vector<std::string> compiled_units(const std::string& output) {
  std::vector<std::string> out;
  for (std::size_t at = output.find("Compiling "); at != std::string::npos; at = output.find("Compiling ", at + 1)) {
    const std::size_t start = at + 10, end = output.find(' ', start);
    out.push_back(output.substr(start, end - start));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(E2eBuild, UnchangedTargetsAreFreshAndUnitsComeFromTheCache) {
  if (!stdfs::exists(kE2eBuildDazo)) GTEST_SKIP() << "da-zo missing";
  TempDir dir("kz_build_cache");
  copy_project(dir);
  auto first = build(dir, "build --progress=always");
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_EQ(compiled_units(first.output).size(), 10u) << first.output;
  std::vector<std::string> bytes;
  std::vector<stdfs::file_time_type> times;
  for (const std::string& out : kOutputs) {
    bytes.push_back(dir.read(out));
    times.push_back(stdfs::last_write_time(dir.file(out)));
  }
  const auto same_outputs = [&](const char* when) {
    for (std::size_t i = 0; i < kOutputs.size(); ++i) EXPECT_TRUE(dir.read(kOutputs[i]) == bytes[i]) << when << ": " << kOutputs[i];
  };

  // Nothing changed: every target is up to date and no output is written.
  auto second = build(dir, "build --progress=always");
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(compiled_units(second.output), std::vector<std::string>{}) << second.output;
  EXPECT_NE(second.output.find("Fresh 6 target(s) up to date (0 cached)"), std::string::npos) << second.output;
  for (std::size_t i = 0; i < kOutputs.size(); ++i)
    EXPECT_EQ(stdfs::last_write_time(dir.file(kOutputs[i])), times[i]) << kOutputs[i];

  // A header rewritten with its own content changes nothing.
  dir.write("lib/util/util.h", test_support::read_file_bytes(KZ_TEST_DATA_DIR "/e2e_build/lib/util/util.h"));
  auto same = build(dir, "build --progress=always");
  EXPECT_NE(same.output.find("Fresh 6 target(s) up to date"), std::string::npos) << same.output;

  // Without the manifests every target is built again, every unit from the
  // cache, into the same bytes.
  stdfs::remove_all(dir.file(".zmk-cache/manifests"));
  auto cached = build(dir, "build --progress=always");
  ASSERT_EQ(cached.status, 0) << cached.output;
  EXPECT_EQ(compiled_units(cached.output), std::vector<std::string>{}) << cached.output;
  EXPECT_EQ(count_of(cached.output, " (cached)"), 10u) << cached.output;
  same_outputs("from the cache");

  // A header rewritten with other content: exactly the units including it.
  dir.write("lib/util/util.h", "/* changed */\nint twice(int x);\nint clamp(int x, int lo, int hi);\n");
  auto touched = build(dir, "build --progress=always");
  ASSERT_EQ(touched.status, 0) << touched.output;
  EXPECT_EQ(compiled_units(touched.output),
            (std::vector<std::string>{"lib/shapes/area.c", "lib/util/clamp.c", "lib/util/clamp.c", "lib/util/twice.c",
                                      "lib/util/twice.c", "src/main.c"}))
      << touched.output;
  // extlib and extra include no changed file: they stay as they were.
  EXPECT_EQ(count_of(touched.output, "Archiving"), 3u) << touched.output;
  same_outputs("after a comment in a header");
}

// The directory a build starts from changes nothing: started from the
// project's parent and then from the project itself, the second run finds
// every target up to date, and without manifests every unit comes from the
// cache whichever directory the run starts from, into the same bytes.
TEST(E2eBuild, TheStartingDirectoryChangesNoFreshness) {
  if (!stdfs::exists(kE2eBuildDazo)) GTEST_SKIP() << "da-zo missing";
  TempDir dir("kz_build_cwd");
  stdfs::copy(KZ_TEST_DATA_DIR "/e2e_build", dir.path() / "proj", stdfs::copy_options::recursive);
  const auto from = [&](bool parent) {
    const std::string where = parent ? dir.path().string() : (dir.path() / "proj").string();
    return run_peer("cd " + quote(where) + " && " + kE2eBuildDazo + " build --progress=always" +
                        (parent ? " proj/build.zmk" : ""),
                    PeerOutput::WithErrors);
  };
  auto from_parent = from(true);
  ASSERT_EQ(from_parent.status, 0) << from_parent.output;
  EXPECT_EQ(compiled_units(from_parent.output).size(), 10u) << from_parent.output;
  std::vector<std::string> bytes;
  for (const std::string& out : kOutputs) bytes.push_back(dir.read("proj/" + out));

  auto from_own = from(false);
  ASSERT_EQ(from_own.status, 0) << from_own.output;
  EXPECT_EQ(compiled_units(from_own.output), std::vector<std::string>{}) << from_own.output;
  EXPECT_NE(from_own.output.find("Fresh 6 target(s) up to date"), std::string::npos) << from_own.output;

  for (const bool parent : {false, true}) {
    stdfs::remove_all(dir.file("proj/.zmk-cache/manifests"));
    auto cached = from(parent);
    ASSERT_EQ(cached.status, 0) << cached.output;
    EXPECT_EQ(compiled_units(cached.output), std::vector<std::string>{}) << cached.output;
    EXPECT_EQ(count_of(cached.output, " (cached)"), 10u) << cached.output;
    for (std::size_t i = 0; i < kOutputs.size(); ++i)
      EXPECT_TRUE(dir.read("proj/" + kOutputs[i]) == bytes[i]) << kOutputs[i];
  }
}

// Damage to the cache, one kind at a time: the build rebuilds what it
// touched, never fails, and its outputs equal a clean build's.
TEST(E2eBuild, ADamagedCacheIsRebuiltNotUsed) {
  if (!stdfs::exists(kE2eBuildDazo)) GTEST_SKIP() << "da-zo missing";
  TempDir clean("kz_build_clean");
  copy_project(clean);
  ASSERT_EQ(build(clean, "build").status, 0);
  struct Damage {
    const char* what;
    std::function<void(const stdfs::path& file, const std::string& text)> apply;
    const char* suffix;
  };
  const auto cut = [](const stdfs::path& f, const std::string& t, std::size_t n) {
    std::ofstream(f, std::ios::binary | std::ios::trunc) << t.substr(0, n);
  };
  const Damage damages[] = {
      {"record cut after its first line", [&](auto& f, auto& t) { cut(f, t, t.find('\n') + 1); }, ".meta"},
      {"record cut in a DEP line", [&](auto& f, auto& t) { cut(f, t, t.find("DEP ") + 10); }, ".meta"},
      {"record digit flipped",
       [&](auto& f, auto& t) {
         std::string d = t;
         const std::size_t at = d.find("OBJ ") + 6;
         d[at] = d[at] == '0' ? '1' : '0';
         cut(f, d, d.size());
       },
       ".meta"},
      {"object truncated", [&](auto& f, auto& t) { cut(f, t, t.size() / 2); }, ".o"},
      {"object bit flipped",
       [&](auto& f, auto& t) {
         std::string d = t;
         d[d.size() / 2] ^= 4;
         cut(f, d, d.size());
       },
       ".o"},
      {"object deleted", [](auto& f, auto&) { stdfs::remove(f); }, ".o"},
      {"stat index garbage", [&](auto& f, auto&) { cut(f, "\x01\x02 garbage\n1 2\n", 14); }, "stat_index"},
      {"runtime archive cut after its magic", [&](auto& f, auto& t) { cut(f, t, 8); }, ".a"},
      {"manifest without END", [&](auto& f, auto& t) { cut(f, t, t.find("END")); }, ".man"},
  };
  TempDir dir("kz_build_damage");
  copy_project(dir);
  ASSERT_EQ(build(dir, "build").status, 0);
  for (const Damage& d : damages) {
    for (const auto& e : stdfs::recursive_directory_iterator(dir.file(".zmk-cache"))) {
      const std::string name = e.path().filename().string();
      if (!e.is_regular_file() || name.size() < std::strlen(d.suffix) ||
          name.substr(name.size() - std::strlen(d.suffix)) != d.suffix)
        continue;
      // Archives are damaged only in the runtime store, not the outputs.
      if (std::string_view(d.suffix) == ".a" && e.path().parent_path().filename() != "stdlib") continue;
      d.apply(e.path(), test_support::read_file_bytes(e.path()));
    }
    // The targets are built again (their manifests gone) so that they
    // take their units and archives from the damaged cache.
    if (std::string_view(d.suffix) != ".man") stdfs::remove_all(dir.file(".zmk-cache/manifests"));
    auto again = build(dir, "build --progress=always");
    ASSERT_EQ(again.status, 0) << d.what << ":\n" << again.output;
    EXPECT_EQ(again.output.find("up to date"), std::string::npos) << d.what << ":\n" << again.output;
    for (const std::string& out : kOutputs) EXPECT_TRUE(dir.read(out) == clean.read(out)) << d.what << ": " << out;
  }
}

// Two builds started together on one project and cache both succeed, and
// their outputs are those of a build alone.
TEST(E2eBuild, TwoBuildsAtOnceShareTheCache) {
  if (!stdfs::exists(kE2eBuildDazo)) GTEST_SKIP() << "da-zo missing";
  TempDir alone("kz_build_alone"), dir("kz_build_twice");
  copy_project(alone);
  copy_project(dir);
  ASSERT_EQ(build(alone, "build").status, 0);
  const std::string d = quote(dir.path().string());
  auto both = run_peer("cd " + d + " && (" + kE2eBuildDazo + " build > one.log 2>&1; echo $? > one.rc) & (cd " + d + " && " +
                           kE2eBuildDazo + " build > two.log 2>&1; echo $? > two.rc) & wait",
                       PeerOutput::WithErrors);
  ASSERT_EQ(both.status, 0) << both.output;
  EXPECT_EQ(dir.read("one.rc"), "0\n") << dir.read("one.log");
  EXPECT_EQ(dir.read("two.rc"), "0\n") << dir.read("two.log");
  for (const std::string& out : kOutputs) EXPECT_TRUE(dir.read(out) == alone.read(out)) << out;
}

}  // namespace
