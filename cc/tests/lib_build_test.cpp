// The build driver in process on an in-memory project: the compile options
// a unit's settings give, the unit roads, the target build's order and
// messages with an injected unit compiler, and whole runs that fail with
// their messages and leave no output behind.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <mutex>

#include "ar-core/archive.hpp"
#include "cc/driver_context.hpp"
#include "cc/driver_options.hpp"
#include "env/environment.hpp"
#include "fs/mem_fs.hpp"
#include "lib/run.hpp"
#include "lib/target_build.hpp"
#include "zmk/clean.hpp"
#include "zmk/compdb.hpp"

namespace cc::lib::build {
namespace {

const std::string kDir = "/home/user/workspace";

// The context is initialised from the file system and the environment, so these must be declared
// before it. It keeps its own pointer to the file system: a test that replaces the member has to
// replace the context's as well.
struct Project {
  std::shared_ptr<fs::FileSystem> fs = fs::shared_posix_mem_fs();
  std::shared_ptr<env::MockEnvironment> env = std::make_shared<env::MockEnvironment>();
  DriverContext ctx{std::vector<std::uint8_t>{}, fs, env, nullptr};

  // A name that starts with a slash is used as it stands, any other is placed below the project
  // directory. The name must not be empty, as its first character is read.
  void write(const std::string& name, std::string_view text) {
    const std::string path = name.front() == '/' ? name : kDir + "/" + name;
    (void)fs->create_dir_all(path.substr(0, path.rfind('/')));
    (void)fs->write(path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  // The project directory is put in front of every name, so paths outside the project are asked of
  // the file system directly.
  bool exists(const std::string& name) { return fs->exists(kDir + "/" + name); }
};

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// This goes through the driver's outer entry point, so it yields the exit code and printed text a
// user would see. Tests that need counts or the error value call run_build instead. Both captures
// have to be ended before returning, or the next test could not start its own.
Outcome run_build_of(Project& p, std::vector<std::string> inputs, bool verbose = false) {
  DriverOptions o;
  o.inputs = std::move(inputs);
  o.verbose = verbose;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int code = run(o, p.ctx);
  std::string out = testing::internal::GetCapturedStdout();
  return {code, out, testing::internal::GetCapturedStderr()};
}

// A failure is recorded with EXPECT, because ASSERT needs a function that returns nothing. The
// default options returned then let the caller's remaining checks run.
cc_core::CompileOptions options_of(Project& p, const zmk::EffectiveSettings& s,
                                   const std::optional<std::string>& unit = std::nullopt) {
  auto o = unit_compiler_options(s, unit, false, p.ctx);
  EXPECT_TRUE(o.ok()) << (o.ok() ? "" : o.error());
  return o.ok() ? *o : cc_core::CompileOptions{};
}

// ---------------------------------------------------------------------------
// Unit compiler options

TEST(UnitCompilerOptions, CpuFpuAndLevel) {
  Project p;
  struct Case {
    const char* what;
    // Each case is a change to default settings, so a row names only what differs from them.
    std::function<void(zmk::EffectiveSettings&)> set;
    std::uint8_t cpu;
    cc_core::FpuKind fpu;
    std::uint8_t level;
    bool size;
  };
  using F = cc_core::FpuKind;
  // The cpu column is an index: 68000 and 68010 give 0, 68020 gives 1, 68040 gives 3 and 68060
  // gives 4. "hard" picks the unit that fits the CPU, M68060 on a 68060 and M68881 on a 68000. An
  // opt value that is no number, or is too large like 300, falls back to level 2. "-Os" raises a
  // lower level to 2 but leaves 3 alone, and a later "-O2" takes the size wish back.
  const Case cases[] = {
      {"default", [](auto&) {}, 0, F::None, 0, false},
      {"cpu blanks", [](auto& s) { s.cpu = "  68020 "; }, 1, F::None, 0, false},
      {"68010 is 68000", [](auto& s) { s.cpu = "68010"; }, 0, F::None, 0, false},
      {"cpu by the driver's names", [](auto& s) { s.cpu = "m68040"; }, 3, F::None, 0, false},
      {"hard on 68060", [](auto& s) { s.cpu = "68060", s.fpu = "hard"; }, 4, F::M68060, 0, false},
      {"hard on 68000", [](auto& s) { s.fpu = "hard"; }, 0, F::M68881, 0, false},
      {"fpu is case-sensitive", [](auto& s) { s.fpu = "HARD"; }, 0, F::None, 0, false},
      {"soft_float False keeps", [](auto& s) { s.fpu = "68881", s.soft_float = "False"; }, 0, F::M68881, 0, false},
      {"soft_float forces", [](auto& s) { s.fpu = "68881", s.soft_float = "fast"; }, 0, F::Soft, 0, false},
      {"opt unset with opt_size", [](auto& s) { s.opt_size = true; }, 0, F::None, 2, true},
      {"opt s without opt_size", [](auto& s) { s.opt = "s", s.opt_size = false; }, 0, F::None, 2, false},
      {"opt +12", [](auto& s) { s.opt = "+12"; }, 0, F::None, 12, false},
      {"opt 300", [](auto& s) { s.opt = "300"; }, 0, F::None, 2, false},
      {"opt word", [](auto& s) { s.opt = "fast"; }, 0, F::None, 2, false},
      {"opt -O0", [](auto& s) { s.opt = "-O0"; }, 0, F::None, 0, false},
      {"-Os keeps level 3", [](auto& s) { s.opt = "3", s.cflags = {"-Os"}; }, 0, F::None, 3, true},
      {"-O2 after -Os", [](auto& s) { s.cflags = {"-Os", "-O2"}; }, 0, F::None, 2, false},
      {"-Os from level 0", [](auto& s) { s.cflags = {"-Os"}; }, 0, F::None, 2, true},
      {"-msoft-float", [](auto& s) { s.fpu = "68882", s.cflags = {"-msoft-float"}; }, 0, F::Soft, 0, false},
  };
  for (const Case& c : cases) {
    // Fresh settings for each row keep one case's fields out of the next.
    zmk::EffectiveSettings s;
    c.set(s);
    const auto o = options_of(p, s);
    EXPECT_EQ(o.cpu, c.cpu) << c.what;
    EXPECT_EQ(o.fpu, c.fpu) << c.what;
    EXPECT_EQ(o.opt_flags.level, c.level) << c.what;
    EXPECT_EQ(o.opt_flags.opt_size, c.size ? 1 : 0) << c.what;
  }
}

TEST(UnitCompilerOptions, OptionTextsAndLists) {
  Project p;
  zmk::EffectiveSettings s;
  // The definition is split at its first "=", so "-DA=1=2" gives A the value "1=2". A name without
  // a value stays without one here; it is not turned into "1".
  s.defines = {"-DA=1=2", "B"};
  s.ppflags = {"-DPP", "-UGONE"};
  // The list mixes joined, separate and "=" forms: "-Id1", "-I" with "d2" and "-I=d3" give d1, d2
  // and d3 in that order. The last "-I" has no argument left and adds nothing.
  s.cflags = {"-Id1", "-I", "d2", "-I=d3", "-isystem=s1", "-iquotes2", "-include", "f.h", "-mstdargs", "-g",
              "-fcommon", "--hosted", "-m68020", "-I"};
  const auto o = options_of(p, s);
  EXPECT_EQ(o.include_paths, (std::vector<std::string>{"d1", "d2", "d3"}));
  EXPECT_EQ(o.isystem, (std::vector<std::string>{"s1"}));
  EXPECT_EQ(o.iquote, (std::vector<std::string>{"s2"}));
  EXPECT_EQ(o.force_includes, (std::vector<std::string>{"f.h"}));
  using Def = std::pair<std::string, std::optional<std::string>>;
  EXPECT_EQ(o.defines, (std::vector<Def>{{"A", "1=2"}, {"B", std::nullopt}, {"PP", std::nullopt}}));
  EXPECT_EQ(o.undefines, (std::vector<std::string>{"GONE"}));
  // The calling convention comes from "-mstdargs" in the flag list.
  EXPECT_EQ(o.abi, cc_core::AbiKind::Cdecl);
  EXPECT_TRUE(o.debug && o.fcommon && o.hosted);
  EXPECT_EQ(o.cpu, 0) << "a CPU option among the cflags is not the cpu setting";
  EXPECT_EQ(o.std, cc_core::CStandard::Unset);
}

TEST(UnitCompilerOptions, Warnings) {
  Project p;
  struct Case {
    std::vector<std::string> warnings;
    bool wall, werror;
    std::vector<std::pair<std::string, cc_core::CategoryLevel>> levels;
  };
  using L = cc_core::CategoryLevel;
  // "-w" switches "-Wall" off again but leaves "-Werror" in force. A word without "-W" is read as
  // if it had it, after blanks are trimmed, and for one category the later entry wins: "-Wno-x"
  // and then "-Wx" ends as a warning. "-Werror=" with nothing after it sets a level for the empty
  // name and does not turn every warning into an error.
  const Case cases[] = {
      {{"-Wall", "-w"}, false, false, {}},
      {{"-Werror", "-w"}, false, true, {}},
      {{"all", " error "}, true, true, {}},
      {{"-Werror=shadow", "-Wno-unused", "no-sign", "-Wcast", "odd"},
       false,
       false,
       {{"shadow", L::Error}, {"unused", L::Off}, {"sign", L::Off}, {"cast", L::Warning}, {"odd", L::Warning}}},
      {{"-Wno-x", "-Wx"}, false, false, {{"x", L::Warning}}},
      {{"-Werror="}, false, false, {{"", L::Error}}},
  };
  for (const Case& c : cases) {
    zmk::EffectiveSettings s;
    s.warnings = c.warnings;
    const auto o = options_of(p, s);
    EXPECT_EQ(o.wall, c.wall) << c.warnings.front();
    EXPECT_EQ(o.werror, c.werror) << c.warnings.front();
    // The number of categories is compared as well, since the loop below looks only for the
    // expected ones and would not notice an extra.
    EXPECT_EQ(o.category_levels.size(), c.levels.size()) << c.warnings.front();
    for (const auto& [name, level] : c.levels) {
      auto it = o.category_levels.find(name);
      // This must stop the test on a miss, because the next line dereferences the iterator.
      ASSERT_NE(it, o.category_levels.end()) << name;
      EXPECT_EQ(it->second, level) << name;
    }
  }
}

TEST(UnitCompilerOptions, Failures) {
  Project p;
  struct Case {
    std::function<void(zmk::EffectiveSettings&)> set;
    const char* message;
  };
  // The messages quote the value after clean-up: " z80 " appears without its blanks and "Borland"
  // in lower case.
  const Case cases[] = {
      {[](auto& s) { s.cpu = " z80 "; }, "unknown CPU target 'z80'"},
      {[](auto& s) { s.cflags = {"-std=c77"}; }, "unknown C standard `c77` (expected one of c89, c99, gnu99, c11)"},
      {[](auto& s) { s.dialect = "Borland"; },
       "unknown compiler dialect `borland` (expected one of gcc, purec, vbcc, ahcc, lattice, sozobon, alcyon, none)"},
      {[](auto& s) { s.opt_size_list = "missing.txt"; }, "failed to read opt_size_list 'missing.txt': "},
  };
  for (const Case& c : cases) {
    zmk::EffectiveSettings s;
    c.set(s);
    auto o = unit_compiler_options(s, std::nullopt, false, p.ctx);
    ASSERT_FALSE(o.ok()) << c.message;
    // Only the start is compared, because the file system's own text follows in the last case.
    EXPECT_EQ(o.error().substr(0, std::string_view(c.message).size()), c.message);
  }
}

TEST(UnitCompilerOptions, DialectGivesTheStandard) {
  Project p;
  zmk::EffectiveSettings s;
  // The dialect name is matched without regard to case. It brings C89 along as a default only, so
  // the explicit "-std=c99" set further down takes over while the dialect stays.
  s.dialect = "PureC";
  EXPECT_EQ(options_of(p, s).dialect, cc_core::Personality::PureC);
  EXPECT_EQ(options_of(p, s).std, cc_core::CStandard::C89);
  s.cflags = {"-std=c99"};
  EXPECT_EQ(options_of(p, s).std, cc_core::CStandard::C99);
}

TEST(UnitCompilerOptions, RelativePathsAreFoundBesideTheUnit) {
  Project p;
  p.write("src/inc/a.h", "");
  p.write("src/force.h", "");
  // The list holds one name per line. The text after "#", the blank line and the carriage return
  // must all vanish, which leaves exactly "draw" and "blit".
  p.write("lists/small.txt", "draw   # the hot one\n\n# nothing\nblit\r\n");
  zmk::EffectiveSettings s;
  // "inc" exists beside the unit and becomes a full path, while "nowhere" is found in no searched
  // place and is passed on as written.
  s.includes = {"inc", "nowhere"};
  s.force_includes = {"force.h"};
  // This path is found from the project directory, not from the unit's folder "src".
  s.opt_size_list = "lists/small.txt";
  const auto o = options_of(p, s, kDir + "/src/main.c");
  EXPECT_EQ(o.include_paths, (std::vector<std::string>{kDir + "/src/inc", "nowhere"}));
  EXPECT_EQ(o.force_includes, (std::vector<std::string>{kDir + "/src/force.h"}));
  EXPECT_EQ(o.opt_size_names.size(), 2u);
  EXPECT_TRUE(o.opt_size_names.contains("draw") && o.opt_size_names.contains("blit"));
  // Without the unit its folder is not searched.
  EXPECT_EQ(options_of(p, s).include_paths, (std::vector<std::string>{"inc", "nowhere"}));
}

TEST(UnitCompilerOptions, BaseDirectoriesSkipTheRootAndRepeats) {
  std::vector<std::string> dirs;
  // The empty text and the root add nothing. "/a/b/" is stored as "/a/b", which makes "/a/./b" a
  // repeat, and "/a" is new; the order of first appearance is kept.
  for (const char* d : {"", "/", "/a/b/", "/a/./b", "/a"}) add_base_dir(dirs, d);
  EXPECT_EQ(dirs, (std::vector<std::string>{"/a/b", "/a"}));
}

TEST(UnitCompilerOptions, FlagOverridesTheEnvironmentLast) {
  Project p;
  zmk::EffectiveSettings s;
  // The flags may be joined with "=" or follow as a separate argument, and several lists add up.
  // The unknown name "bogus" is passed over without an error.
  s.cflags = {"--flags=inlining=off,licm=off", "--flags=bogus", "-flags", "dce=off"};
  auto o = options_of(p, s);
  EXPECT_EQ(o.opt_flags.inlining, 0);
  EXPECT_EQ(o.opt_flags.licm, 0);
  EXPECT_EQ(o.opt_flags.dce, 0);
  // The variable names only inlining, so it turns that back on and leaves licm as the flags set
  // it.
  p.env->set_var("KZ_CC_OPT_FLAGS", "inlining=on");
  o = options_of(p, s);
  EXPECT_EQ(o.opt_flags.inlining, 1);
  EXPECT_EQ(o.opt_flags.licm, 0);
}

TEST(UnitCompilerOptions, EqualityComparesPathsByComponents) {
  zmk::EffectiveSettings a, b;
  // "inc/" and "inc" have the same components, so a trailing slash alone does not make the
  // settings of two units differ.
  a.includes = {"inc/"};
  b.includes = {"inc"};
  EXPECT_TRUE(unit_options_eq(a, b));
  b.opt = "2";
  EXPECT_FALSE(unit_options_eq(a, b));
}

// ---------------------------------------------------------------------------
// Units

TEST(BuildUnits, ObjectNames) {
  // The directory and the last extension are dropped and ".o" is added. A path without a file name
  // has nothing to build on and gets "unit.o".
  EXPECT_EQ(unit_object_name("src/main.c"), "main.o");
  EXPECT_EQ(unit_object_name("lib/libfoo.a"), "libfoo.o");
  EXPECT_EQ(unit_object_name("/"), "unit.o");
}

// A ".S" unit lists as dependencies the headers its preprocessing read,
// those reached through another header too, and a ".s" unit the files its
// include directives name.
TEST(BuildUnits, AssemblyDependencies) {
  Project p;
  p.write("inc/outer.h", "#include \"inner.h\"\n");
  p.write("inc/inner.h", "#define STEP 4\n");
  p.write("src/p.S", "#include \"outer.h\"\n\t.text\n\t.globl\t_p\n_p:\taddq.l\t#STEP,%d0\n\trts\n");
  p.write("src/defs.i", "four equ 4\n");
  p.write("src/q.s", "\tinclude \"defs.i\"\n\txdef\t_q\n_q:\taddq.l\t#four,d0\n\trts\n");
  RunState run;
  zmk::BuildUnit pp{kDir + "/src/p.S", {}, {}, zmk::UnitKind::AsmPp};
  // "outer.h" is not beside the unit, so it is found only through this directory; "inner.h" in
  // turn is reached only through "outer.h".
  pp.settings.edit().includes = {kDir + "/inc"};
  BuildRequest req;
  req.syntax_only = true;  // no cache: the road itself
  auto a = compile_unit_cached(pp, req, p.ctx, run);
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(a->object_name, "p.o");
  // Dependencies may be listed with full paths, so only the end of each is compared. The size test
  // comes first because the subtraction would wrap round for a shorter path.
  const auto has = [](const std::vector<std::string>& v, const std::string& tail) {
    return std::any_of(v.begin(), v.end(), [&](const std::string& s) {
      return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
    });
  };
  EXPECT_TRUE(has(a->deps, "inc/outer.h")) << testing::PrintToString(a->deps);
  EXPECT_TRUE(has(a->deps, "inc/inner.h")) << testing::PrintToString(a->deps);
  zmk::BuildUnit raw{kDir + "/src/q.s", {}, {}, zmk::UnitKind::Asm};
  auto b = compile_unit_cached(raw, req, p.ctx, run);
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_TRUE(has(b->deps, "src/defs.i")) << testing::PrintToString(b->deps);
}

// ---------------------------------------------------------------------------
// Target build with an injected unit compiler

struct Recorder {
  std::mutex lock;
  std::vector<std::string> seen;
};

// The path steers the result: "bad" in it gives an error, "cached" an outcome marked as cached,
// and each success reports the path with ".h" added as its dependency. The recorder is held by
// reference and must outlive the returned function.
UnitCompiler fake_compiler(Recorder& rec) {
  return [&rec](const zmk::BuildUnit& u, const BuildRequest&, DriverContext&, RunState&)
             -> base::Result<UnitOutcome, std::string> {
    {
      // The lock covers only the list; the rest works on the call's own values.
      std::lock_guard g(rec.lock);
      rec.seen.push_back(u.path);
    }
    if (u.path.find("bad") != std::string::npos) return base::err("error in " + u.path);
    UnitOutcome o;
    o.object_name = unit_object_name(u.path);
    o.object = {1, 2, 3};
    o.deps = {u.path + ".h"};
    o.cached = u.path.find("cached") != std::string::npos;
    return o;
  };
}

// Every unit starts as a C unit without settings of its own. The output lies in a directory nobody
// has made yet, so a successful build has to create it. Tests for other kinds of target change the
// returned definition.
zmk::TargetDef library_of(std::vector<std::string> units) {
  zmk::TargetDef t;
  t.name = "lib";
  t.kind = zmk::TargetKind::Library;
  t.output = kDir + "/out/liblib.a";
  for (const std::string& u : units) t.units.push_back({u, {}, {}, zmk::UnitKind::C});
  return t;
}

TEST(TargetBuild, ResultsAreTakenUpInUnitOrder) {
  Project p;
  Recorder rec;
  RunState run;
  BuildSummary summary;
  const auto t = library_of({"a.c", "b_cached.c", "c.c"});
  testing::internal::CaptureStderr();
  auto r = build_target(t, BuildRequest{}, p.ctx, run, summary, fake_compiler(rec));
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(rec.seen.size(), 3u);
  // The dependencies stand in the order of the target's units, whatever order the compilations
  // ended in. Of the three units one is reported as cached, which gives the counts 2 and 1 below.
  EXPECT_EQ(r->inputs, (std::vector<std::string>{"a.c.h", "b_cached.c.h", "c.c.h"}));
  EXPECT_EQ(summary.compiled, 2u);
  EXPECT_EQ(summary.cached, 1u);
  EXPECT_EQ(summary.outputs, (std::vector<std::string>{t.output}));
  ASSERT_TRUE(run.built_libraries.contains("lib"));
  auto bytes = p.fs->read(t.output);
  ASSERT_TRUE(bytes.ok());
  // The bytes kept for later targets must be those written to the file, because a link takes a
  // library dependency from the run state.
  EXPECT_EQ(*bytes, run.built_libraries["lib"]);
}

TEST(TargetBuild, EveryUnitRunsAndAllFailuresAreJoined) {
  Project p;
  Recorder rec;
  RunState run;
  BuildSummary summary;
  const auto t = library_of({"bad1.c", "good.c", "bad2.c"});
  auto r = build_target(t, BuildRequest{}, p.ctx, run, summary, fake_compiler(rec));
  ASSERT_FALSE(r.ok());
  // A failure does not stop the remaining units, and the messages are joined in unit order with a
  // line break between them. The good unit still counts as compiled, yet no archive is written.
  EXPECT_EQ(r.error().message, "error in bad1.c\nerror in bad2.c");
  EXPECT_EQ(rec.seen.size(), 3u);
  EXPECT_EQ(summary.compiled, 1u);
  EXPECT_TRUE(summary.outputs.empty());
  EXPECT_FALSE(p.fs->exists(t.output));
}

TEST(TargetBuild, ObjectTargetsAndExtraObjects) {
  Project p;
  Recorder rec;
  p.write("extra.o", "EXTRA");
  struct Case {
    std::vector<std::string> units;
    std::vector<std::string> objects;
    const char* message;  // nullptr: success
  };
  // Units and extra objects are counted together: one unit and one object make 2 and are refused,
  // while a single extra object without a unit is enough. A missing object is reported before that
  // count matters.
  const Case cases[] = {
      {{"one.c"}, {}, nullptr},
      {{"one.c"}, {kDir + "/extra.o"}, "object target 'obj' must have exactly 1 translation unit (found 2)"},
      {{}, {kDir + "/extra.o"}, nullptr},
      {{"one.c"}, {kDir + "/missing.o"}, "target 'obj': cannot read object '/home/user/workspace/missing.o': "},
  };
  for (const Case& c : cases) {
    // The state and summary are new for each case, so an object recorded by an earlier success
    // cannot satisfy a later check.
    RunState run;
    BuildSummary summary;
    auto t = library_of(c.units);
    t.name = "obj";
    t.kind = zmk::TargetKind::Object;
    // The project is shared by the cases, so the output of an earlier one is removed before the
    // build; otherwise the check that a failure leaves no file would see the old one.
    t.output = kDir + "/obj.o";
    t.settings.objects = c.objects;
    (void)p.fs->remove_file(t.output);
    auto r = build_target(t, BuildRequest{}, p.ctx, run, summary, fake_compiler(rec));
    if (!c.message) {
      ASSERT_TRUE(r.ok()) << r.error().display();
      EXPECT_TRUE(run.built_objects.contains("obj"));
      EXPECT_TRUE(p.fs->exists(t.output));
    } else {
      ASSERT_FALSE(r.ok()) << c.message;
      EXPECT_EQ(r.error().message.substr(0, std::string_view(c.message).size()), c.message);
      EXPECT_FALSE(p.fs->exists(t.output)) << c.message;
    }
  }
}

TEST(TargetBuild, SyntaxOnlyWritesNothing) {
  Project p;
  Recorder rec;
  RunState run;
  BuildSummary summary;
  BuildRequest req;
  // The units are still checked in this mode, but neither the archive nor an entry in the list of
  // outputs may result.
  req.syntax_only = true;
  const auto t = library_of({"a.c"});
  auto r = build_target(t, req, p.ctx, run, summary, fake_compiler(rec));
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(p.fs->exists(t.output));
  EXPECT_TRUE(summary.outputs.empty());
}

// A target asking for link-time optimisation: its other units compile on
// their own, its plain C units as one object, first among the members; an
// error of the merged compile fails the build.
TEST(TargetBuild, LtoCompilesPlainCUnitsAsOneObjectFirst) {
  Project p;
  // Both files define a static named count with its own start value, so the merged compile has to
  // keep the two apart; plain concatenation would not.
  p.write("a.c", "static int count = 1;\nint next(void) { return ++count; }\n");
  p.write("b.c", "static int count = 5;\nint total(void) { return count; }\n");
  p.write("bad.c", "int broken(void) { return }\n");
  for (const bool broken : {false, true}) {
    Recorder rec;
    RunState run;
    BuildSummary summary;
    auto t = library_of({kDir + "/a.c", kDir + "/tick.s", kDir + "/b.c"});
    // The assembly unit stands between the two C units, which shows that the merged object moves
    // to the front whatever the unit order.
    t.units[1].kind = zmk::UnitKind::Asm;
    if (broken) t.units.push_back({kDir + "/bad.c", {}, {}, zmk::UnitKind::C});
    t.settings.lto = true;
    // The units carry their own copy of the settings, so the wish has to be set there as well as
    // on the target.
    for (auto& u : t.units) u.settings = t.settings;
    testing::internal::CaptureStderr();
    auto r = build_target(t, BuildRequest{}, p.ctx, run, summary, fake_compiler(rec));
    testing::internal::GetCapturedStderr();
    // The injected compiler sees only the assembly unit; the C units go through the real compiler
    // in one piece. The exact list can be compared here because it has a single entry.
    EXPECT_EQ(rec.seen, (std::vector<std::string>{kDir + "/tick.s"}));
    if (broken) {
      ASSERT_FALSE(r.ok());
      // Even though the sources are compiled together, the error has to name the file and line it
      // came from.
      EXPECT_NE(r.error().message.find("bad.c:1"), std::string::npos) << r.error().message;
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().display();
    // The count is of units, not objects: a.c, b.c and tick.s make 3, while the archive holds two
    // members.
    EXPECT_EQ(summary.compiled, 3u);
    auto archive = ar_core::archive::read_ar_archive(run.built_libraries["lib"]);
    ASSERT_TRUE(archive.ok());
    std::vector<std::string> names;
    for (const auto& m : archive->members) names.emplace_back(m.name);
    ASSERT_EQ(archive->members.size(), 2u) << testing::PrintToString(names);
    EXPECT_EQ(archive->members[0].name.substr(0, 12), "lto_merged.o");
    EXPECT_EQ(archive->members[1].name.substr(0, 6), "tick.o");
    // Both statics and both exported functions are in the merged object.
    const auto defined = ar_core::archive::object_defined_symbols(archive->member_data(archive->members[0]));
    // C names carry a leading underscore in the object, so next is looked up as "_next".
    EXPECT_NE(std::find(defined.begin(), defined.end(), "_next"), defined.end());
    EXPECT_NE(std::find(defined.begin(), defined.end(), "_total"), defined.end());
  }
}

// ---------------------------------------------------------------------------
// Link plan

std::vector<std::string> names_of(const LinkPlan& plan) {
  // The suffix "[a]" marks an archive, so one list of texts checks the order and the kind of the
  // inputs together.
  std::vector<std::string> out;
  for (const LinkInput& in : plan.inputs) out.push_back(in.name + (in.is_archive ? "[a]" : ""));
  return out;
}

// Each archive is a single byte holding its index. The plan only orders and names its inputs, so
// no runtime library has to be built for these tests.
RuntimeArchives fake_runtime() {
  return [](std::uint8_t index, RuntimeKey) -> base::Result<Bytes, std::string> { return Bytes{index}; };
}

TEST(LinkPlan, InputsAndDefaultLibraries) {
  Project p;
  p.write("libs/libc.a", "!<arch>\n");
  struct Case {
    const char* what;
    std::function<void(zmk::TargetDef&, RunState&)> set;
    std::vector<std::string> objects;
    std::vector<std::string> inputs;
    bool retry;
  };
  const std::string support[] = {"libintrt.a[a]", "libsoftfloat-fast.a[a]"};
  // The vector is taken by value, so the support libraries are added to a copy and the shared
  // lists stay as they are.
  const auto with_support = [&](std::vector<std::string> v) {
    v.insert(v.end(), std::begin(support), std::end(support));
    return v;
  };
  const std::vector<std::string> runtime = {"libext.a[a]", "libposix.a[a]", "libgem.a[a]",
                                            "liblinea.a[a]", "libm.a[a]", "libc.a[a]"};
  // A hosted program gets the six runtime libraries between its own objects and the support
  // libraries, which come last because the others may need them.
  std::vector<std::string> hosted = {"crt0.o", "main.o"};
  hosted.insert(hosted.end(), runtime.begin(), runtime.end());
  // "-nostdlib" and nostartfiles both leave out crt0.o but differ in the retry flag. An object
  // named "mycrt0.o" counts as start-up code and suppresses the built-in one. "Correct" swaps the
  // fast soft-float library for the correct one, whatever its case.
  const Case cases[] = {
      {"freestanding", [](auto&, auto&) {}, {"main.o"}, with_support({"crt0.o", "main.o"}), true},
      {"hosted", [](auto& t, auto&) { t.settings.hosted = true; }, {"main.o"}, with_support(hosted), false},
      {"nostartfiles", [](auto& t, auto&) { t.settings.nostartfiles = true; }, {"main.o"},
       with_support({"main.o"}), false},
      {"-nostdlib", [](auto& t, auto&) { t.settings.ldflags = {"-nostdlib"}; }, {"main.o"},
       with_support({"main.o"}), true},
      {"nolibc and -nodefaultlibs", [](auto& t, auto&) { t.settings.nolibc = true, t.settings.ldflags = {"-nodefaultlibs"}; },
       {"main.o"}, {"crt0.o", "main.o"}, false},
      {"own start-up", [](auto&, auto&) {}, {"mycrt0.o", "main.o"}, with_support({"mycrt0.o", "main.o"}), true},
      {"start-up of a dependency",
       [](auto& t, auto& run) {
         // The object of the dependency "crt0" is moved to the front as start-up code, and the
         // library "util" goes behind the program's own inputs. Both are taken from the run state,
         // so no file is needed.
         t.deps = {"crt0", "util"};
         run.built_objects["crt0"] = {1};
         run.built_libraries["util"] = {2};
       },
       {"main.o", "extra.a"}, with_support({"crt0.o", "main.o", "extra.a[a]", "util.a[a]"}), true},
      {"named libraries",
       [](auto& t, auto&) {
         // "-lgem" is in neither directory and falls back to the built-in library. "c" is found as
         // "libs/libc.a" and is therefore named by its full path; the directory that does not
         // exist is passed over.
         t.settings.libs = {"-lgem", "c"};
         t.settings.lib_dirs = {"/none", kDir + "/libs"};
       },
       {"main.o"}, with_support({"crt0.o", "main.o", "libgem.a[a]", kDir + "/libs/libc.a[a]"}), true},
      {"correct rounding", [](auto& t, auto&) { t.settings.soft_float = "Correct"; }, {"main.o"},
       {"crt0.o", "main.o", "libintrt.a[a]", "libsoftfloat-correct.a[a]"}, true},
  };
  for (const Case& c : cases) {
    zmk::TargetDef t;
    t.name = "app";
    t.output = kDir + "/APP.PRG";
    RunState run;
    c.set(t, run);
    std::vector<std::pair<std::string, Bytes>> objects;
    for (const std::string& o : c.objects) objects.emplace_back(o, Bytes{0});
    auto plan = plan_link(t, objects, run, p.ctx, fake_runtime());
    ASSERT_TRUE(plan.ok()) << c.what << ": " << plan.error();
    std::vector<std::string> names = names_of(*plan);
    EXPECT_EQ(names, c.inputs) << c.what;
    EXPECT_EQ(plan->retry, c.retry) << c.what;
  }
}

TEST(LinkPlan, Options) {
  Project p;
  struct Case {
    const char* what;
    std::function<void(zmk::EffectiveSettings&)> set;
    std::uint32_t flags;
    link_core::StripMode strip;
    link_core::SymbolFormat symbols;
    bool provenance, relax, map;
  };
  using link_core::StripMode;
  using link_core::SymbolFormat;
  // The default program flags are 7. A list that is given replaces them, so one with only an
  // unknown word gives 0. Stripping everything also sets the symbol format to none, and "-Wl," may
  // stand before an option or be left out.
  const Case cases[] = {
      {"defaults", [](auto&) {}, 7, StripMode::None, SymbolFormat::Gst, true, true, false},
      {"unknown flag", [](auto& s) { s.prg_flags = {"bogus"}; }, 0, StripMode::None, SymbolFormat::Gst, true, true, false},
      {"-Wl,-s", [](auto& s) { s.ldflags = {"-Wl,-s"}; }, 7, StripMode::All, SymbolFormat::None, true, true, false},
      {"-S is nothing", [](auto& s) { s.ldflags = {"-S"}; }, 7, StripMode::None, SymbolFormat::Gst, true, true, false},
      {"no tag, no relax, map", [](auto& s) { s.ldflags = {"--no-kzcc-tag", "-Wl,--no-relax-pcrel", "-M"}; }, 7,
       StripMode::None, SymbolFormat::Gst, false, false, true},
      {"nostartfiles drops the tag", [](auto& s) { s.nostartfiles = true; }, 7, StripMode::None, SymbolFormat::Gst,
       false, true, false},
  };
  for (const Case& c : cases) {
    zmk::TargetDef t;
    t.name = "app";
    t.output = kDir + "/APP.PRG";
    c.set(t.settings);
    auto plan = plan_link(t, {{"main.o", Bytes{0}}}, RunState{}, p.ctx, fake_runtime());
    ASSERT_TRUE(plan.ok()) << c.what << ": " << plan.error();
    EXPECT_EQ(plan->options.program_flags, c.flags) << c.what;
    EXPECT_EQ(plan->options.strip, c.strip) << c.what;
    EXPECT_EQ(plan->options.symbol_format, c.symbols) << c.what;
    EXPECT_EQ(plan->options.provenance_tag, c.provenance) << c.what;
    EXPECT_EQ(plan->options.relax_pcrel, c.relax) << c.what;
    EXPECT_EQ(plan->options.emit_map, c.map) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Whole runs

const char* const kMain = "int helper(int);\nint main(void) { return helper(1); }\n";
const char* const kHelper = "int helper(int x) { return x + 1; }\n";

TEST(BuildRun, FreestandingProgramAndLibraryBuild) {
  Project p;
  p.write("build.zmk",
          "library help { sources = [\"help.c\"] }\n"
          "executable app { sources = [\"main.c\"] deps = [help] }\n");
  p.write("main.c", kMain);
  p.write("help.c", kHelper);
  // The lines that name each built file are looked for below, so the run is verbose.
  Outcome r = run_build_of(p, {"build"}, true);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("da-zo: built /home/user/workspace/libhelp.a\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("da-zo: built /home/user/workspace/APP.PRG\n"), std::string::npos) << r.err;
  auto program = p.fs->read(kDir + "/APP.PRG");
  ASSERT_TRUE(program.ok());
  // A GEMDOS program starts with a 28-byte header, so a file with any content is longer. The two
  // bytes checked next are the header's magic number 601A, stored high byte first.
  ASSERT_GT(program->size(), 28u);
  EXPECT_EQ((*program)[0], 0x60);
  EXPECT_EQ((*program)[1], 0x1a);
}

// A configured header exists before the unit that includes it compiles,
// the built library is staged, and a second run leaves both alone.
TEST(BuildRun, FileActionsComeFirstAndStagingAfter) {
  Project p;
  // The staged source is the library's own output, so staging can run only after the target is
  // written, while help.c needs the configured header before it compiles.
  p.write("build.zmk",
          "file_configure(\"cfg.h.in\", \"gen/cfg.h\", { V = \"41\" })\n"
          "library help { sources = [\"help.c\"] files_stage = [{ sources = [\"libhelp.a\"], dst_dir = \"dist\" }] }\n");
  p.write("cfg.h.in", "#define V @V@\n");
  p.write("help.c", "#include \"gen/cfg.h\"\nint helper(int x) { return x + V; }\n");
  Outcome r = run_build_of(p, {"build"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto header = p.fs->read_to_string(kDir + "/gen/cfg.h");
  ASSERT_TRUE(header.ok());
  EXPECT_EQ(*header, "#define V 41\n");
  auto library = p.fs->read(kDir + "/libhelp.a");
  auto staged = p.fs->read(kDir + "/dist/libhelp.a");
  ASSERT_TRUE(library.ok() && staged.ok());
  EXPECT_EQ(*staged, *library);

  // The project holds its file system by the general interface; adding write rules needs the
  // in-memory type.
  auto* mem = dynamic_cast<fs::MemFs*>(p.fs.get());
  ASSERT_NE(mem, nullptr);
  // With these rules a write to either directory fails the run, so the second run passes only if
  // both results are compared and left alone.
  mem->fault()->add_rule(fs::FaultRule(fs::FaultOp::Write, fs::IoErrorKind::Other, kDir + "/gen/*"));
  mem->fault()->add_rule(fs::FaultRule(fs::FaultOp::Write, fs::IoErrorKind::Other, kDir + "/dist/*"));
  Outcome again = run_build_of(p, {"build"});
  EXPECT_EQ(again.code, 0) << "nothing changed, nothing is written again: " << again.err;
}

// A changed variable of a configured header recompiles the unit that
// includes it and no other; an unchanged project is fresh throughout.
TEST(BuildRun, ChangedVariableRecompilesOnlyItsDependants) {
  Project p;
  p.write("cfg.h.in", "#define V @V@\n");
  p.write("a.c", "#include \"gen/cfg.h\"\nint fa(void) { return V; }\n");
  p.write("b.c", "int fb(void) { return 2; }\n");
  DriverOptions o;
  o.inputs = {"build"};
  // The request is made once and reused. The build file is rewritten between the runs, so a run
  // has to read it afresh to see the new value.
  const BuildRequest request = *detect_project_build(o, kDir);
  auto build_with = [&](const char* v) {
    p.write("build.zmk", std::string("file_configure(\"cfg.h.in\", \"gen/cfg.h\", { V = \"") + v +
                             "\" })\nlibrary a { sources = [\"a.c\"] }\nlibrary b { sources = [\"b.c\"] }\n");
    auto s = run_build(request, p.ctx);
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().display());
    // On failure an empty summary is returned, and the counts checked by the caller then fail as
    // well without ending the test here.
    return s.ok() ? *s : BuildSummary{};
  };
  const BuildSummary first = build_with("1");
  EXPECT_EQ(first.compiled, 2u);
  // The header changes from 1 to 2. Only a.c has it among its dependencies, so b stays fresh and
  // the count is 1.
  const BuildSummary second = build_with("2");
  EXPECT_EQ(second.compiled, 1u) << "only a.c includes the header";
  EXPECT_EQ(*p.fs->read_to_string(kDir + "/gen/cfg.h"), "#define V 2\n");
  const BuildSummary third = build_with("2");
  EXPECT_EQ(third.compiled, 0u);
  // The list of fresh targets holds both libraries, so nothing was looked up unit by unit and then
  // merely found in the cache.
  EXPECT_EQ(third.fresh.size(), 2u);
}

// --clean removes the outputs with their map and symbol files, the
// generated files and the manifests, where a build wrote them, and keeps
// the cached objects;
// --clean-cache removes only the cache's own entries from a directory that
// holds other files. Each runs twice.
TEST(BuildRun, Cleaning) {
  Project p;
  // The cache is placed outside the project, in a directory that already holds two files of
  // somebody else's.
  p.env->set_var("KZ_CC_CACHE_DIR", "/shared");
  p.write("/shared/keep.txt", "mine");
  p.write("/shared/.notes", "mine");
  p.write("build.zmk",
          "file_write(\"int x;\\n\", \"gen/w.h\")\n"
          "library help { sources = [\"help.c\"] files_copy([\"help.c\"], \"copies\") }\n"
          "executable app { sources = [\"main.c\"] deps = [help] map_file = \"app.lst\" }\n"
          "group all { deps = [app] file_configure(\"in.h\", \"gen/c.h\") }\n");
  p.write("in.h", "x\n");
  p.write("main.c", kMain);
  p.write("help.c", kHelper);
  // These two carry the names a symbol file and a map of the targets would have, but the build
  // writes neither: the program's map is called "app.lst".
  p.write("APP.sym", "old symbols");
  p.write("libhelp.map", "old map");
  DriverOptions o;
  // The words after "build" are targets. The library is not named and is built as a dependency of
  // app.
  o.inputs = {"build", "app", "all"};
  const BuildRequest build = *detect_project_build(o, kDir);
  auto first = run_build(build, p.ctx);
  ASSERT_TRUE(first.ok()) << first.error().display();
  EXPECT_EQ(first->compiled, 2u);
  ASSERT_TRUE(p.exists("gen/c.h") && p.exists("gen/w.h") && p.exists("APP.PRG") && p.exists("libhelp.a"));
  // The text is replaced after the build, and the clean still has to remove the file: its content
  // does not matter.
  p.write("app.lst", "map");

  BuildRequest clean = build;
  clean.clean = true;
  // The second round finds nothing left to remove and has to succeed all the same.
  for (int round = 0; round < 2; ++round) {
    auto cleaned = run_build(clean, p.ctx);
    ASSERT_TRUE(cleaned.ok()) << cleaned.error().display();
    for (const char* gone : {"APP.PRG", "app.lst", "libhelp.a", "gen/w.h", "gen/c.h"})
      EXPECT_FALSE(p.exists(gone)) << gone;
    EXPECT_TRUE(p.exists("copies/help.c")) << "copies stay";
    for (const char* kept : {"APP.sym", "libhelp.map"}) EXPECT_TRUE(p.exists(kept)) << kept << ": no build wrote it";
    // The manifests describe outputs that are now gone, so they go too. The compiled objects stay,
    // which is why the build after this loop compiles nothing and takes both units from the cache.
    EXPECT_FALSE(p.fs->exists("/shared/manifests"));
    EXPECT_TRUE(p.fs->exists("/shared/objs"));
  }
  auto rebuilt = run_build(build, p.ctx);
  ASSERT_TRUE(rebuilt.ok()) << rebuilt.error().display();
  EXPECT_EQ(rebuilt->compiled, 0u) << "every unit comes from the cache";
  EXPECT_EQ(rebuilt->cached, 2u);
  EXPECT_TRUE(p.exists("APP.PRG"));

  BuildRequest clean_cache = build;
  // The request asks for the cache alone, so the program built just before must survive.
  clean_cache.clean_cache = true;
  for (int round = 0; round < 2; ++round) {
    auto cleaned = run_build(clean_cache, p.ctx);
    ASSERT_TRUE(cleaned.ok()) << cleaned.error().display();
    auto left = p.fs->read_dir("/shared");
    ASSERT_TRUE(left.ok());
    std::vector<std::string> names;
    for (const fs::DirEntry& e : *left) names.push_back(e.name);
    // Only the two foreign files remain, and because of them the directory remains too.
    EXPECT_EQ(names, (std::vector<std::string>{".notes", "keep.txt"}));
    EXPECT_TRUE(p.exists("APP.PRG")) << "outputs stay";
  }
  // A cache directory of its own goes entirely.
  p.env->set_var("KZ_CC_CACHE_DIR", "/own");
  ASSERT_TRUE(run_build(build, p.ctx).ok());
  // This makes sure the cache really went to the new place; the check after the removal would
  // otherwise pass without proving anything.
  ASSERT_TRUE(p.fs->exists("/own/stat_index"));
  ASSERT_TRUE(run_build(clean_cache, p.ctx).ok());
  EXPECT_FALSE(p.fs->exists("/own"));
}

// Every file outside the project, with its bytes: what a build must leave
// as it was.
std::map<std::string, std::string> files_outside(fs::FileSystem& fs) {
  // A file that appears, disappears or changes makes two of these maps unequal, and a failed
  // comparison prints the paths concerned.
  std::map<std::string, std::string> out;
  std::vector<std::string> dirs{"/"};
  while (!dirs.empty()) {
    const std::string dir = dirs.back();
    dirs.pop_back();
    auto listing = fs.read_dir(dir);
    if (!listing) continue;
    for (const fs::DirEntry& e : *listing) {
      // Skipping links matters here because the project holds one that points to the outside
      // directory; that directory is visited under its real path instead.
      if (e.path == kDir || e.metadata.is_symlink()) continue;
      if (e.metadata.is_dir()) {
        dirs.push_back(e.path);
      } else if (auto text = fs.read_to_string(e.path)) {
        out[e.path] = *text;
      }
    }
  }
  return out;
}

// A build file or project that names a path outside the project for any
// write, directly, through a symbolic link or from an imported build file,
// or an output that is one of the build's inputs, is refused before
// anything is written; neither the build nor --clean touches the files
// outside, and the inputs stay as they are.
TEST(BuildRun, WritesStayInsideTheProject) {
  struct Case {
    const char* what;
    const char* build_file;  // the project's file, "build.zmk" unless it ends in .PRJ
    const char* text;
    const char* message;
  };
  // Each row gives a part of the expected message, enough to tell which kind of write was refused.
  // In the row with the link, "out/victim.txt" looks like a project path, but "out" leads to
  // "/home/user/outside", and the message has to show the resolved path. An import's relative path
  // counts from the imported file, so "gen.h" means the file in "/home/user/other".
  const Case cases[] = {
      {"filename up", "build.zmk", "executable e { sources = [\"m.c\"] filename = \"../victim.txt\" }",
       "output of target 'e' '/home/user/victim.txt' lies outside the project directory"},
      {"absolute filename", "build.zmk",
       "executable e { sources = [\"m.c\"] filename = \"/home/user/victim.txt\" }", "lies outside"},
      {"output_dir", "build.zmk", "executable e { sources = [\"m.c\"] output_dir = \"../outside\" }",
       "output of target 'e' '/home/user/outside/E.PRG'"},
      {"map_file", "build.zmk", "executable e { sources = [\"m.c\"] map_file = \"../victim.txt\" }",
       "map file of target 'e'"},
      {"file_write", "build.zmk", "file_write(\"x\", \"../victim.txt\")\nexecutable e { sources = [\"m.c\"] }",
       "file action output '/home/user/victim.txt'"},
      {"file_configure", "build.zmk",
       "file_configure(\"in.h\", \"../victim.txt\")\nexecutable e { sources = [\"m.c\"] }", "lies outside"},
      {"files_copy", "build.zmk", "executable e { sources = [\"m.c\"] files_copy([\"m.c\"], \"../outside\") }",
       "files_copy destination of target 'e'"},
      {"files_stage", "build.zmk",
       "executable e { sources = [\"m.c\"] files_stage = [{ sources = [\"E.PRG\"], dst_dir = \"../outside\" }] }",
       "files_stage destination of target 'e'"},
      {"a link out", "build.zmk", "executable e { sources = [\"m.c\"] filename = \"out/victim.txt\" }",
       "(it resolves to '/home/user/outside/victim.txt')"},
      {"an import's actions", "build.zmk",
       "import \"../other/build.zmk\"\nexecutable e { sources = [\"m.c\"] }", "'/home/user/other/gen.h'"},
      {"a .PRJ output", "GAME.PRJ", "..\\OUTSIDE\\VICTIM.TXT\n=\nM.C\n", "lies outside"},
      {"output is a source", "build.zmk", "executable e { sources = [\"m.c\"] filename = \"m.c\" }",
       "output of target 'e' '/home/user/workspace/m.c' is an input of the build"},
      {"write over the build file", "build.zmk",
       "file_write(\"x\", \"build.zmk\")\nexecutable e { sources = [\"m.c\"] }", "is an input of the build"},
  };
  for (const Case& c : cases) {
    Project p;
    // The build files name the source in lower case and the .PRJ project in upper case, so both
    // are provided.
    p.write("m.c", kMain);
    p.write("M.C", kMain);
    p.write("in.h", "x\n");
    p.write(c.build_file, c.text);
    p.write("/home/user/victim.txt", "the user's");
    p.write("/home/user/outside/victim.txt", "the user's too");
    p.write("/home/user/outside/VICTIM.TXT", "and this");
    p.write("/home/user/outside/E.PRG", "not a program");
    p.write("/home/user/other/build.zmk", "file_write(\"generated\", \"gen.h\")\n");
    p.write("/home/user/other/gen.h", "the other project's");
    ASSERT_TRUE(p.fs->symlink_dir("/home/user/outside", kDir + "/out").ok());
    // The record is taken once every outside file is in place, and it is compared only after the
    // refused build and the clean.
    const auto before = files_outside(*p.fs);
    const std::string source = *p.fs->read_to_string(kDir + "/m.c");

    DriverOptions o;
    o.inputs = {std::string(c.build_file) == "build.zmk" ? "build" : c.build_file};
    BuildRequest request = *detect_project_build(o, kDir);
    auto built = run_build(request, p.ctx);
    ASSERT_FALSE(built.ok()) << c.what;
    EXPECT_NE(built.error().message.find(c.message), std::string::npos) << c.what << ": " << built.error().message;
    // After a refused build nothing is recorded as written, so the clean has nothing to remove,
    // but it must still succeed and not repeat the refusal.
    request.clean = true;
    EXPECT_TRUE(run_build(request, p.ctx).ok()) << c.what;
    EXPECT_EQ(files_outside(*p.fs), before) << c.what;
    EXPECT_EQ(*p.fs->read_to_string(kDir + "/m.c"), source) << c.what;
    EXPECT_TRUE(p.exists(c.build_file)) << c.what;
  }
}

// --clean removes only what a build recorded as its own: after a good build
// a changed build file that names a user's file as the output leaves it.
TEST(BuildRun, CleanRemovesOnlyRecordedOutputs) {
  Project p;
  p.write("m.c", "int main(void) { return 0; }\n");
  p.write("build.zmk", "executable e { sources = [\"m.c\"] }\n");
  DriverOptions o;
  o.inputs = {"build"};
  BuildRequest request = *detect_project_build(o, kDir);
  ASSERT_TRUE(run_build(request, p.ctx).ok());
  ASSERT_TRUE(p.exists("E.PRG"));
  // The file is created after the only build, so no record of it can exist.
  p.write("notes.txt", "mine");
  // The target e is still declared, so its recorded output is removed in the same clean that has
  // to spare the file named by n.
  p.write("build.zmk", "executable e { sources = [\"m.c\"] }\nexecutable n { sources = [\"m.c\"] filename = \"notes.txt\" }\n");
  request.clean = true;
  ASSERT_TRUE(run_build(request, p.ctx).ok());
  EXPECT_FALSE(p.exists("E.PRG")) << "built and recorded";
  EXPECT_EQ(*p.fs->read_to_string(kDir + "/notes.txt"), "mine") << "named, never built";
}

// --clean-cache refuses a cache directory that is a link, or whose entries
// hold a file the cache never writes, and removes nothing then; a file
// action writes through a temporary, and temporaries older than a run are
// swept at its start.
TEST(BuildRun, CacheRemovalAndTemporaries) {
  Project p;
  p.write("m.c", "int main(void) { return 0; }\n");
  p.write("build.zmk", "file_write(\"int v;\\n\", \"gen/v.h\")\nexecutable e { sources = [\"m.c\"] }\n");
  DriverOptions o;
  o.inputs = {"build"};
  BuildRequest request = *detect_project_build(o, kDir);
  ASSERT_TRUE(run_build(request, p.ctx).ok());
  BuildRequest clean_cache = request;
  clean_cache.clean_cache = true;

  // The foreign file lies inside one of the cache's own directories. The whole cache has to be
  // checked before the first removal, or the entries handled earlier would already be gone when
  // this file is found.
  p.write(".zmk-cache/objs/mine.txt", "the user's");
  auto refused = run_build(clean_cache, p.ctx);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("mine.txt' was not written by the build"), std::string::npos)
      << refused.error().message;
  EXPECT_TRUE(p.exists(".zmk-cache/stat_index")) << "nothing removed";
  ASSERT_TRUE(p.fs->remove_file(kDir + "/.zmk-cache/objs/mine.txt").ok());

  p.write("/home/user/elsewhere/objs/user.o", "the user's");
  // The real cache is moved aside so that a link can take its name; following that link would
  // remove files of another directory.
  ASSERT_TRUE(p.fs->rename(kDir + "/.zmk-cache", kDir + "/cache-moved").ok());
  ASSERT_TRUE(p.fs->symlink_dir("/home/user/elsewhere", kDir + "/.zmk-cache").ok());
  refused = run_build(clean_cache, p.ctx);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("it is a symbolic link"), std::string::npos) << refused.error().message;
  EXPECT_TRUE(p.fs->exists("/home/user/elsewhere/objs/user.o"));
  // Removing the link leaves its target alone. The real cache then gets its name back, because the
  // steps below go on with it.
  ASSERT_TRUE(p.fs->remove_file(kDir + "/.zmk-cache").ok());
  ASSERT_TRUE(p.fs->rename(kDir + "/cache-moved", kDir + "/.zmk-cache").ok());

  // The generated header is written under another name and renamed: a
  // write that fails leaves the old file whole and no temporary.
  auto* mem = dynamic_cast<fs::MemFs*>(p.fs.get());
  ASSERT_NE(mem, nullptr);
  // The new text differs from the file, so the next run has to write it; an unchanged one would be
  // skipped and never reach the injected failure.
  p.write("build.zmk", "file_write(\"int w;\\n\", \"gen/v.h\")\nexecutable e { sources = [\"m.c\"] }\n");
  // The rule matches the temporary's name, not the header's, and fires once. That the run fails at
  // all shows the write goes through the temporary, and the run after it can succeed.
  mem->fault()->add_rule(fs::FaultRule(fs::FaultOp::Write, fs::IoErrorKind::Other, kDir + "/gen/.v.h.tmp.*",
                                       fs::FaultTrigger::once()));
  auto failed = run_build(request, p.ctx);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().message.find("failed to write '/home/user/workspace/gen/v.h'"), std::string::npos);
  EXPECT_EQ(*p.fs->read_to_string(kDir + "/gen/v.h"), "int v;\n");
  // The directory holds v.h alone, so the temporary was removed after the failure.
  EXPECT_EQ(p.fs->read_dir(kDir + "/gen")->size(), 1u) << "no temporary left";
  ASSERT_TRUE(run_build(request, p.ctx).ok());
  EXPECT_EQ(*p.fs->read_to_string(kDir + "/gen/v.h"), "int w;\n");

  p.write(".zmk-cache/.stat_index.tmp.1.1", "left by an interrupted run");
  p.write(".zmk-cache/manifests/.e.man.tmp.1.2", "left by an interrupted run");
  p.write(".zmk-cache/objs/.keep.tmp.1.3", "a second-level name that is no shard");
  // The limit handed over is a time later than the files just written, so all three count as old.
  // The sweep must reach the cache root and the directories below it and still leave real entries
  // such as the stat index.
  actions::sweep_cache_temporaries(*p.fs, kDir + "/.zmk-cache", fs::SystemTime{fs::SystemTime::unix_epoch().intervals * 2});
  EXPECT_FALSE(p.exists(".zmk-cache/.stat_index.tmp.1.1"));
  EXPECT_FALSE(p.exists(".zmk-cache/manifests/.e.man.tmp.1.2"));
  EXPECT_FALSE(p.exists(".zmk-cache/objs/.keep.tmp.1.3"));
  EXPECT_TRUE(p.exists(".zmk-cache/stat_index"));
  // The file is new when the next run starts its own sweep, so it must be kept: another run may be
  // about to rename it into place.
  p.write(".zmk-cache/.fresh.tmp.1.4", "a run beside this one is writing it");
  ASSERT_TRUE(run_build(request, p.ctx).ok());
  EXPECT_TRUE(p.exists(".zmk-cache/.fresh.tmp.1.4")) << "younger than the margin";
}

// A run killed mid-write leaves its mark in the cache root: the next run
// sweeps the old temporaries below the root and the mark, and leaves no
// mark of its own behind.
TEST(BuildRun, AnInterruptedRunsMarkStartsTheSweep) {
  // The clock stands still at time 0, so the files written through this file system look old
  // enough for the sweep of a normal run.
  struct EpochClock final : fs::Clock {
    std::string debug() const override { return "EpochClock"; }
    fs::Timestamp now() const override { return {0, 0}; }
  };
  Project p;
  p.fs = std::make_shared<fs::MemFs>(fs::MemFs::with_clock(fs::Flavor::posix(), std::make_shared<EpochClock>()));
  // The context still points to the file system it was made with, and the run uses the context's.
  p.ctx.fs = p.fs;
  p.write("build.zmk", "executable e { sources = [\"m.c\"] }\n");
  p.write("m.c", kMain);
  p.write("h.c", kHelper);
  // The mark left in the root is what makes the run search deeper, where the second temporary lies
  // two levels down.
  p.write(".zmk-cache/.run.tmp.1.0", "");
  p.write(".zmk-cache/objs/ab/.x.o.tmp.1.5", "cut short");
  DriverOptions o;
  o.inputs = {"build"};
  // The outcome of the run is ignored: m.c calls a function that the target does not include, and
  // the sweep has to happen regardless of how the build ends.
  const BuildRequest request = *detect_project_build(o, kDir);
  (void)run_build(request, p.ctx);
  EXPECT_FALSE(p.exists(".zmk-cache/objs/ab/.x.o.tmp.1.5"));
  EXPECT_FALSE(p.exists(".zmk-cache/.run.tmp.1.0"));
  const auto root = p.fs->read_dir(kDir + "/.zmk-cache");
  ASSERT_TRUE(root.ok());
  // The run sets a mark of its own while it works, so no temporary name of any kind may remain in
  // the root afterwards, even if the build failed.
  for (const fs::DirEntry& e : *root)
    EXPECT_EQ(e.name.find(".tmp."), std::string::npos) << e.name;
}

// --compdb writes the database (its directory made first) after the file
// actions and builds nothing; on the Atari platform the built-in headers go
// into the cache and a .clangd of da-zo's own beside the database, while a
// .clangd of the user's stays as it is and the run names the lines it needs.
TEST(BuildRun, CompilationDatabase) {
  Project p;
  p.env->set_var("KZ_CC_CACHE_DIR", "/cache");
  p.write("build.zmk",
          "file_write(\"int x;\\n\", \"gen/w.h\")\n"
          "library help { sources = [\"help.c\"] }\n"
          "executable app { sources = [\"main.c\"] deps = [help] }\n");
  p.write("main.c", kMain);
  p.write("help.c", kHelper);
  DriverOptions o;
  o.inputs = {"build"};
  // Neither "out" nor "db" exists, so the run has to make both directories.
  o.compdb = kDir + "/out/db/compile_commands.json";
  BuildRequest request = *detect_project_build(o, kDir);
  auto run = run_build(request, p.ctx);
  ASSERT_TRUE(run.ok()) << run.error().display();
  // Both targets are selected, yet nothing is compiled and no program appears; the generated file
  // is there because the sources may include it.
  EXPECT_EQ(run->compiled, 0u);
  EXPECT_TRUE(run->notes.empty());
  EXPECT_FALSE(p.exists("APP.PRG"));
  EXPECT_TRUE(p.exists("gen/w.h")) << "the file actions ran";
  const std::string db = *p.fs->read_to_string(*o.compdb);
  for (const char* unit : {"help.c", "main.c"})
    EXPECT_NE(db.find(fmt::format("\"file\": \"{}/{}\"", kDir, unit)), std::string::npos) << unit;
  EXPECT_NE(db.find("\"da-zo\", \"-c\""), std::string::npos);
  for (const char* header : {"stdio.h", "tos.h"})
    EXPECT_TRUE(p.fs->exists(std::string("/cache/headers/") + header)) << header;
  const std::string clangd = *p.fs->read_to_string(kDir + "/out/db/.clangd");
  // The first line is the mark by which a later run knows the file as its own and may rewrite it.
  EXPECT_EQ(clangd.rfind(std::string(actions::kClangdMark) + "\n", 0), 0u);
  EXPECT_NE(clangd.find("- \"/cache/headers\""), std::string::npos);

  // Ours is rewritten; the user's is kept, with a note.
  p.write("out/db/.clangd", "CompileFlags:\n  Add: [-DMINE]\n");
  auto again = run_build(request, p.ctx);
  ASSERT_TRUE(again.ok()) << again.error().display();
  EXPECT_EQ(*p.fs->read_to_string(kDir + "/out/db/.clangd"), "CompileFlags:\n  Add: [-DMINE]\n");
  ASSERT_EQ(again->notes.size(), 1u);
  EXPECT_NE(again->notes[0].find(".clangd is not da-zo's and stays as it is"), std::string::npos) << again->notes[0];
  EXPECT_NE(again->notes[0].find("\"--target=m68k-unknown-elf\""), std::string::npos);

  // --clean-cache takes the exported headers too.
  BuildRequest clean_cache = request;
  clean_cache.clean_cache = true;
  ASSERT_TRUE(run_build(clean_cache, p.ctx).ok());
  // Nothing foreign lies in this cache, so the directory itself goes, exported headers included.
  // The check further down that no headers exist relies on this removal.
  EXPECT_FALSE(p.fs->exists("/cache"));

  // A foreign platform names the host compiler; no headers, no .clangd.
  p.write("build.zmk", "executable app { sources = [\"main.c\"] compiler = \"gcc\" }\n");
  BuildRequest linux_request = request;
  linux_request.platform = "linux";
  // The database may lie outside the project, unlike the outputs of targets and file actions.
  linux_request.compdb = "/elsewhere/cc.json";
  auto host = run_build(linux_request, p.ctx);
  ASSERT_TRUE(host.ok()) << host.error().display();
  EXPECT_NE(p.fs->read_to_string("/elsewhere/cc.json")->find("\"arguments\": [\"gcc\", \"-c\""), std::string::npos);
  EXPECT_FALSE(p.fs->exists("/elsewhere/.clangd"));
  EXPECT_FALSE(p.fs->exists("/cache/headers"));

  // An unknown target fails the selection and writes nothing.
  BuildRequest unknown = request;
  // Targets are selected before anything is written, so not even the database's directory is made.
  unknown.targets = {"nothing"};
  unknown.compdb = "/third/cc.json";
  EXPECT_FALSE(run_build(unknown, p.ctx).ok());
  EXPECT_FALSE(p.fs->exists("/third"));
}

TEST(BuildRun, FailuresGiveTheirMessagesAndNoOutput) {
  struct Case {
    const char* what;
    const char* build;
    std::vector<std::pair<std::string, std::string>> files;
    // The texts must follow one another, so a case with two failing units also fixes the order in
    // which their errors are printed.
    std::vector<std::string> messages;  // each must appear, in this order
  };
  // The cycle has no source files at all: it has to be found before any unit is looked at. In
  // several rows the expected text stops at an opening quote, because a resolved path or the file
  // system's reason follows. The link failure comes from main.c calling a function that no source
  // of the target defines.
  const Case cases[] = {
      {"missing source",
       "executable app { sources = [\"main.c\", \"gone.c\"] }\n",
       {{"main.c", kMain}},
       {"da-zo: zmk error: da-zo: cannot read /home/user/workspace/gone.c: "}},
      {"two failing units in unit order",
       "executable app { sources = [\"a.c\", \"main.c\", \"b.c\"] }\n",
       {{"a.c", "int f(void) { return 1 }\n"}, {"main.c", kMain}, {"b.c", "int g(void) { struct { int a; } s; return s.b; }\n"}},
       {"a.c:1:", "error:", "b.c:1:", "error:"}},
      {"cycle", "library a { deps = [b] }\nlibrary b { deps = [a] }\n", {},
       {"da-zo: zmk error: circular target dependency involving 'a'\n"}},
      {"unknown library",
       "executable app { sources = [\"main.c\", \"help.c\"] libs = [\"-lnothere\"] lib_dirs = [\"l1\", \"l2\"] }\n",
       {{"main.c", kMain}, {"help.c", kHelper}},
       {"da-zo: zmk error: target 'app': cannot find library '-lnothere' in lib_dirs [\""}},
      {"missing extra object",
       "executable app { sources = [\"main.c\", \"help.c\"] objects = [\"x.o\"] }\n",
       {{"main.c", kMain}, {"help.c", kHelper}},
       {"da-zo: zmk error: target 'app': cannot read object '"}},
      {"unreadable linker script",
       "executable app { sources = [\"main.c\", \"help.c\"] linker_script = \"none.ld\" }\n",
       {{"main.c", kMain}, {"help.c", kHelper}},
       {"da-zo: zmk error: cannot read linker script '"}},
      {"failed link",
       "executable app { sources = [\"main.c\"] nodefaultlibs = true }\n",
       {{"main.c", kMain}},
       {"da-zo: zmk error: \tlinking '/home/user/workspace/APP.PRG' failed:\n", "undefined symbol"}},
      {"file action",
       "file_configure(\"none.h.in\", \"gen/x.h\")\nexecutable app { sources = [\"main.c\"] }\n",
       {{"main.c", kMain}},
       {"da-zo: zmk error: file_configure: failed to read template '/home/user/workspace/none.h.in': "}},
      {"file action of a target",
       "executable app { sources = [\"main.c\"] files_copy([\"none.h\"], \"gen\") }\n",
       {{"main.c", kMain}},
       {"da-zo: zmk error: files_copy: failed to read '/home/user/workspace/none.h': "}},
  };
  for (const Case& c : cases) {
    Project p;
    p.write("build.zmk", c.build);
    for (const auto& [name, text] : c.files) p.write(name, text);
    Outcome r = run_build_of(p, {"build"});
    EXPECT_EQ(r.code, 1) << c.what;
    // Each search starts behind the previous match, so the second "error:" has to stand after
    // "b.c:1:" and cannot be the one of a.c. After a miss the position stays, and the later texts
    // are still looked for.
    std::size_t at = 0;
    for (const std::string& m : c.messages) {
      const std::size_t found = r.err.find(m, at);
      EXPECT_NE(found, std::string::npos) << c.what << ": no " << m << " in\n" << r.err;
      if (found != std::string::npos) at = found + m.size();
    }
    EXPECT_FALSE(p.exists("APP.PRG")) << c.what;
    // Errors belong on standard error alone; standard output stays empty.
    EXPECT_EQ(r.out, "") << c.what;
  }
}

TEST(BuildRun, CacheRootAndPlatform) {
  struct Case {
    const char* what;
    const char* cache_dir;  // KZ_CC_CACHE_DIR, or nullptr for unset
    const char* platform;
    const char* stat_index;  // where the run leaves its stat index; nullptr: the run fails
  };
  // A variable of blanks counts as unset. "  /var/cache/zmk/../kz " is trimmed and its ".."
  // resolved, which gives "/var/cache/kz". "AtariST" is a known name of the platform, but
  // "atari-st" is not, so that run treats the target as foreign and fails for want of a compiler.
  const Case cases[] = {
      {"default", nullptr, "atari", "/home/user/workspace/.zmk-cache/stat_index"},
      {"blank variable", "   ", "atari", "/home/user/workspace/.zmk-cache/stat_index"},
      {"variable", "  /var/cache/zmk/../kz ", "AtariST", "/var/cache/kz/stat_index"},
      {"foreign platform", nullptr, "atari-st", nullptr},
  };
  for (const Case& c : cases) {
    Project p;
    p.write("build.zmk", "library help { sources = [\"help.c\"] }\n");
    p.write("help.c", kHelper);
    // A null entry leaves the variable unset, which is a different case from setting it to blanks.
    if (c.cache_dir) p.env->set_var("KZ_CC_CACHE_DIR", c.cache_dir);
    DriverOptions o;
    o.inputs = {"build"};
    o.platform = c.platform;
    testing::internal::CaptureStderr();
    const int code = run(o, p.ctx);
    const std::string err = testing::internal::GetCapturedStderr();
    if (!c.stat_index) {
      EXPECT_EQ(code, 1) << c.what;
      // Not the Atari: the host's tools, and none is named.
      EXPECT_NE(err.find("target 'help' on non-68k platform 'atari-st' requires an explicit compiler"),
                std::string::npos)
          << err;
      continue;
    }
    EXPECT_EQ(code, 0) << c.what << ": " << err;
    EXPECT_TRUE(p.fs->exists(c.stat_index)) << c.what;
  }
}

// KZ_CC_OPT_FLAGS reaches every unit's options: a pass it turns off is off.
TEST(BuildRun, OptFlagsFromTheEnvironmentReachTheUnits) {
  Project p;
  // The blanks around the value must not keep the flag from being recognised.
  p.env->set_var("KZ_CC_OPT_FLAGS", "  inlining=off ");
  zmk::EffectiveSettings s;
  // The flag asks for the opposite of the variable, so the result shows which of the two is
  // applied later.
  s.cflags = {"--flags=inlining=on"};
  auto o = unit_compiler_options(s, std::nullopt, false, p.ctx);
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(o->opt_flags.inlining, 0) << "the environment is applied last";
}

}  // namespace
}  // namespace cc::lib::build
