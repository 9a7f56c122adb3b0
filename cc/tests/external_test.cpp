// Foreign-platform targets through the mock process host: the exact
// command line of every compile, link and archive, the object names, the
// dependency files and what they add to the target's inputs, syntax-only
// runs, and every failure message.
#include "zmk/external.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "cc/driver_context.hpp"
#include "env/environment.hpp"
#include "fs/mem_fs.hpp"
#include "process/mock_process_host.hpp"

namespace cc::actions {
namespace {

// Joins the three values the `Rig` constructor sets: project folder `/p`, platform `linux`,
// configuration `release`. Change one there and this must follow. The tests append the target's
// name and the object name, giving for example `.../release/app/0_main.o`.
const std::string kObjs = "/p/.zmk-cache/ext-obj/linux/release/";

// One build's world held in memory: a file system, a process host that records requests instead of
// running them, and a graph to fill. A test adds targets, puts down the files the tools would have
// written, calls `build`, then compares `commands()` and the result.
struct Rig {
  std::shared_ptr<fs::FileSystem> fs = fs::shared_posix_mem_fs();
  std::shared_ptr<process::MockProcessHost> host = std::make_shared<process::MockProcessHost>();
  // Built from `fs` and `host`, so both must stay declared above it: members are initialised in
  // order of declaration. The context keeps its own pointer to the host, so replacing `host` later
  // does not reach it.
  DriverContext ctx{std::vector<std::uint8_t>{}, fs, std::make_shared<env::MockEnvironment>(), host};
  zmk::BuildGraph graph;
  lib::BuildRequest request;

  Rig() {
    graph.project_dir = "/p";
    graph.platform = "linux";
    graph.config = "release";
  }
  // The path needs a slash. Everything before the last one is created as a folder, so `/bin/cc`
  // makes `/bin` first; with no slash the whole name would be taken for the folder.
  void put(const std::string& path, std::string_view text) {
    (void)fs->create_dir_all(path.substr(0, path.rfind('/')));
    (void)fs->write(path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  // Returns a reference into the graph's own list, which the next `add` may move. Each test
  // therefore finishes with one target before adding another.
  zmk::TargetDef& add(std::string name, zmk::TargetKind kind, std::string output, std::vector<std::string> units) {
    zmk::TargetDef t;
    t.name = std::move(name);
    t.kind = kind;
    t.output = std::move(output);
    t.settings.compiler = "gcc";
    for (std::string& path : units) {
      zmk::BuildUnit u;
      u.path = path;
      // The suffix decides the kind and its case matters: `b.S` is assembly for the preprocessor,
      // `a.s` is plain assembly. Whatever matches none of the three suffixes counts as C.
      u.kind = path.ends_with(".o") ? zmk::UnitKind::Object : path.ends_with(".S") ? zmk::UnitKind::AsmPp
               : path.ends_with(".s")                        ? zmk::UnitKind::Asm
                                                             : zmk::UnitKind::C;
      t.units.push_back(std::move(u));
    }
    graph.targets.push_back(std::move(t));
    return graph.targets.back();
  }
  // Every request as one line: the working folder, the program, the arguments.
  std::vector<std::string> commands() const {
    std::vector<std::string> out;
    for (const process::ProcessCommand& c : host->history()) {
      // A request without a working folder shows as `?`, so a forgotten folder fails the
      // comparison visibly. Arguments are joined by single blanks without quotes, so one argument
      // holding a blank looks like two.
      std::string line = c.current_dir().value_or("?") + "$ " + c.program;
      for (const std::string& a : c.args) line += " " + a;
      out.push_back(line);
    }
    return out;
  }
  zmk::BuildResult<lib::build::TargetOutputs> build(const zmk::TargetDef& t, lib::BuildSummary& summary) {
    return build_external_target(t, graph, request, ctx, summary);
  }
};

// A success becomes text as well, so a row that expects a failure but gets none reports a plain
// mismatch instead of reading an error that is not there.
std::string message_of(const zmk::BuildResult<lib::build::TargetOutputs>& r) {
  return r ? "<ok>" : r.error().message;
}

TEST(ExternalToolchain, ObjectNamesAndDependencyRules) {
  // The name is the unit's index, an underscore and the file name without its folder and last
  // extension. The index keeps units with the same file name in different folders apart. An empty
  // path falls back to `unit`, and a leading dot does not start an extension.
  EXPECT_EQ(external_object_path("/o", 0, "src/main.c"), "/o/0_main.o");
  EXPECT_EQ(external_object_path("/o", 1, "lib/util.c"), "/o/1_util.o");
  EXPECT_EQ(external_object_path("/o", 12, "a.b.c"), "/o/12_a.b.o");
  EXPECT_EQ(external_object_path("/o", 2, ""), "/o/2_unit.o");
  EXPECT_EQ(external_object_path("/o", 3, ".hidden"), "/o/3_.hidden.o");
  struct Case {
    const char* what;
    const char* text;
    std::vector<std::string> files;
  };
  // Relative names are joined to the folder passed in, `/p` here, and absolute ones stay as they
  // are. Only the colon that ends the rule's target separates; a later one, as in `C:x.h`, belongs
  // to the name.
  const Case cases[] = {
      {"one line", "o.o: a.c inc/x.h\n", {"/p/a.c", "/p/inc/x.h"}},
      {"continued, absolute kept", "o.o: a.c \\\n  /usr/include/stdio.h \\\n x.h\n",
       {"/p/a.c", "/usr/include/stdio.h", "/p/x.h"}},
      {"CRLF continuation", "o.o: a.c \\\r\n x.h\r\n", {"/p/a.c", "/p/x.h"}},
      {"escaped blank", "o.o: my\\ file.c\n", {"/p/my file.c"}},
      {"phony rules of -MP left out", "o.o: a.c x.h\n\nx.h:\n", {"/p/a.c", "/p/x.h"}},
      {"a drive-like colon in a name", "o.o: C:x.h\n", {"/p/C:x.h"}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_make_dependencies(c.text, "/p"), c.files) << c.what;
}

TEST(ExternalToolchain, CommandLinesOfEachKind) {
  Rig r;
  r.add("one", zmk::TargetKind::Library, "/p/libone.a", {});
  zmk::TargetDef& app = r.add("app", zmk::TargetKind::Executable, "/p/out/app", {"src/main.c", "lib/util.c", "x.o"});
  // These settings belong to the first unit alone, so `-DA=1 -O2` must appear in its command and
  // be absent from the second one's.
  app.units[0].settings.edit().defines = {"A=1"};
  app.units[0].settings.edit().opt = "2";
  // `one` resolves to that target's output, `/p/libone.a`, in the link line. `unknown` names no
  // target in the graph; it adds nothing and is no error.
  app.deps = {"one", "unknown"};
  app.settings.lib_dirs = {"/opt/lib"};
  // A bare name gets `-l` in front, so `m` becomes `-lm`; an entry that already starts with a dash
  // is passed through unchanged.
  app.settings.libs = {"m", "-lz"};
  app.settings.lto = false;
  app.settings.ldflags = {"-s"};
  app.settings.objects = {"extra.o"};
  // The mock host writes no files, yet the build checks after exit status 0 that each object and
  // the program exist. They are put in place beforehand to stand for the tools' results.
  r.put(kObjs + "app/0_main.o", "main");
  r.put(kObjs + "app/1_util.o", "util");
  r.put(kObjs + "app/0_main.o.d", "0_main.o: src/main.c inc/config.h\n");
  r.put(kObjs + "app/1_util.o.d", "1_util.o: lib/util.c lib/util.h\n");
  r.put("/p/out/app", "program");
  lib::BuildSummary summary;
  auto built = r.build(app, summary);
  ASSERT_TRUE(built) << message_of(built);
  std::vector<std::string> commands = r.commands();
  // Must stop the test on a wrong count: the sort below takes `end() - 1` and the checks index up
  // to 2.
  ASSERT_EQ(commands.size(), 3u);
  // The compiles run side by side: their order is any; the link comes last.
  std::sort(commands.begin(), commands.end() - 1);
  const std::string objs = kObjs + "app/";
  EXPECT_EQ(commands[0], "/p$ gcc -c -DA=1 -O2 -MD -MF " + objs + "0_main.o.d src/main.c -o " + objs + "0_main.o");
  EXPECT_EQ(commands[1], "/p$ gcc -c -MD -MF " + objs + "1_util.o.d lib/util.c -o " + objs + "1_util.o");
  // Order matters to a linker that resolves from left to right: the units' objects in unit order,
  // the extra objects, the libraries of dependencies, then `-L` and `-l`.
  EXPECT_EQ(commands[2], "/p$ gcc " + objs + "0_main.o " + objs + "1_util.o x.o extra.o /p/libone.a -L/opt/lib -lm -lz "
                         "-fno-lto -s -o /p/out/app");
  // Listed in unit order, taken from the two dependency files. The ready object `x.o` adds
  // nothing.
  EXPECT_EQ(built->inputs, (std::vector<std::string>{"/p/src/main.c", "/p/inc/config.h", "/p/lib/util.c", "/p/lib/util.h"}));
  // Counts units, not commands: `x.o` is included though only two compiles ran.
  EXPECT_EQ(summary.compiled, 3u);
  EXPECT_EQ(summary.outputs, (std::vector<std::string>{"/p/out/app"}));

  // A library: "rcs", the output, the objects; arflags are not the archiver's.
  zmk::TargetDef& lib = r.add("lib", zmk::TargetKind::Library, "/p/liblib.a", {"a.s"});
  lib.settings.archiver = "gcc-ar";
  lib.settings.arflags = {"-x"};
  // Set on the unit, so `-flto` shows up in the compile; the archive command has no such flag.
  lib.units[0].settings.edit().lto = true;
  r.put(kObjs + "lib/0_a.o", "a");
  r.put("/p/liblib.a", "archive");
  // Drops the previous build's requests so that the whole list can be compared; the files put down
  // so far stay.
  r.host->clear_history();
  auto archived = r.build(lib, summary);
  ASSERT_TRUE(archived) << message_of(archived);
  EXPECT_EQ(r.commands(), (std::vector<std::string>{"/p$ gcc -c -flto a.s -o " + kObjs + "lib/0_a.o",
                                                    "/p$ gcc-ar rcs /p/liblib.a " + kObjs + "lib/0_a.o"}));
  EXPECT_TRUE(archived->inputs.empty()) << "plain assembly lists no headers";

  // An executable with lto set on: -flto; a linker of its own.
  zmk::TargetDef& tool = r.add("tool", zmk::TargetKind::Executable, "/p/tool", {"t.o"});
  tool.settings.lto = true;
  tool.settings.linker = "clang";
  r.put("/p/tool", "program");
  r.host->clear_history();
  ASSERT_TRUE(r.build(tool, summary));
  EXPECT_EQ(r.commands(), (std::vector<std::string>{"/p$ clang t.o -flto -o /p/tool"}));

  // An object target: its unit's object, copied.
  zmk::TargetDef& obj = r.add("obj", zmk::TargetKind::Object, "/p/obj.o", {"o.c"});
  r.put(kObjs + "obj/0_o.o", "the object");
  r.host->clear_history();
  auto copied = r.build(obj, summary);
  ASSERT_TRUE(copied) << message_of(copied);
  EXPECT_EQ(*r.fs->read_to_string("/p/obj.o"), "the object");
  // No dependency file was written: the missing list is an input, so the
  // target never counts as fresh.
  EXPECT_EQ(copied->inputs, (std::vector<std::string>{kObjs + "obj/0_o.o.d"}));
}

TEST(ExternalToolchain, SyntaxOnlyCompilesEveryUnitAndLinksNothing) {
  Rig r;
  r.request.syntax_only = true;
  // No objects are put down, and the build must still succeed: syntax-only runs have no output to
  // look for.
  zmk::TargetDef& app = r.add("app", zmk::TargetKind::Executable, "/p/app", {"a.c", "b.S", "c.o"});
  lib::BuildSummary summary;
  auto built = r.build(app, summary);
  ASSERT_TRUE(built) << message_of(built);
  std::vector<std::string> commands = r.commands();
  std::sort(commands.begin(), commands.end());
  EXPECT_EQ(commands, (std::vector<std::string>{"/p$ gcc -fsyntax-only a.c", "/p$ gcc -fsyntax-only b.S"}));
  // Two commands but three units: `c.o` is counted without being compiled.
  EXPECT_EQ(summary.compiled, 3u);
  EXPECT_TRUE(summary.outputs.empty());
  EXPECT_TRUE(built->inputs.empty());
}

TEST(ExternalToolchain, Failures) {
  struct Case {
    const char* what;
    // Runs after the target is added and before the build, so it can change settings, put files
    // and queue responses.
    std::function<void(Rig&, zmk::TargetDef&)> set;
    zmk::TargetKind kind;
    std::vector<std::string> units;
    std::string message;
  };
  using K = zmk::TargetKind;
  // The returned function copies only the pointers, so `program` and `text` must outlive the
  // table; string literals do.
  const auto error_from = [](const char* program, int code, const char* text) {
    return [=](Rig& r, zmk::TargetDef&) {
      process::MockResponse failed;
      failed.status = process::ExitStatus::code(code);
      failed.stderr.assign(text, text + std::strlen(text));
      r.host->push_response(program, failed);
    };
  };
  // Puts an object for every unit so that the compile step passes and the failure comes from the
  // step after it.
  const auto objects = [](Rig& r, zmk::TargetDef& t) {
    for (std::size_t i = 0; i < t.units.size(); ++i)
      r.put(external_object_path(kObjs + t.name, i, t.units[i].path), "o");
  };
  const Case cases[] = {
      {"no compiler setting", [](Rig&, zmk::TargetDef& t) { t.settings.compiler.reset(); }, K::Executable, {"a.c"},
       "target 't' on non-68k platform 'linux' requires an explicit compiler (set `compiler = \"...\"` in "
       "`platform \"linux\"` or pass `--cc <compiler>`)"},
      {"compiler error shows its standard error", error_from("gcc", 1, "a.c:1: error: nope\n"), K::Executable,
       {"a.c"}, "external compiler 'gcc' failed on 'a.c':\na.c:1: error: nope\n"},
      {"compiler ends on a signal",
       [](Rig& r, zmk::TargetDef&) {
         process::MockResponse killed;
         // With nothing on standard error the message ends right after the colon and line break;
         // the signal is not mentioned.
         killed.status = process::ExitStatus::signal(9);
         r.host->push_response("gcc", killed);
       },
       K::Executable, {"a.c"}, "external compiler 'gcc' failed on 'a.c':\n"},
      {"compiler exits 0 without an object", [](Rig&, zmk::TargetDef&) {}, K::Executable, {"a.c"},
       "external compiler 'gcc' exited 0 on 'a.c' without producing '" + kObjs + "t/0_a.o'"},
      {"the first unit's failure is the one reported",
       [](Rig& r, zmk::TargetDef& t) {
         // Only unit 0 gets its object, so units 1 and 2 both fail. The message must name `b.c`,
         // the lower index, whichever compile ends first.
         r.put(kObjs + "t/0_a.o", "o");
         t.settings.compiler = "/bin/cc";
         r.put("/bin/cc", "");
       },
       K::Executable, {"a.c", "b.c", "c.c"},
       "external compiler '/bin/cc' exited 0 on 'b.c' without producing '" + kObjs + "t/1_b.o'"},
      {"linker exits 0 without an output", objects, K::Executable, {"a.c"},
       "external linker 'gcc' exited 0 without producing '/p/t'"},
      {"linker error",
       [&](Rig& r, zmk::TargetDef& t) {
         objects(r, t);
         // A name other than the compiler's keeps the queued failure for the link; the compile
         // still runs `gcc`.
         t.settings.linker = "ld.bfd";
         error_from("ld.bfd", 1, "undefined reference to `f'\n")(r, t);
       },
       K::Executable, {"a.c"}, "external linker 'ld.bfd' failed:\nundefined reference to `f'\n"},
      {"missing archiver",
       [&](Rig& r, zmk::TargetDef& t) {
         objects(r, t);
         // This host looks programs up in the file system. `/bin/cc` is put there and `ar` is not,
         // so the compile passes and the archiver cannot be found.
         r.host = std::make_shared<process::MockProcessHost>(process::MockProcessHost().with_file_system(r.fs));
         // The context still points to the first host; without this line the build would go on
         // using that one.
         r.ctx.process = r.host;
         t.settings.compiler = "/bin/cc";
         r.put("/bin/cc", "");
       },
       K::Library, {"a.c"}, "failed to invoke external archiver 'ar': executable not found: ar"},
      {"archiver error", [&](Rig& r, zmk::TargetDef& t) { objects(r, t), error_from("ar", 2, "ar: bad\n")(r, t); },
       K::Library, {"a.c"}, "external archiver 'ar' failed:\nar: bad\n"},
      {"an object target with two sources", objects, K::Object, {"a.c", "b.c"},
       "object target 't' must have exactly 1 translation unit (found 2)"},
      {"an object target with nothing", [](Rig&, zmk::TargetDef&) {}, K::Object, {},
       "object target 't' produced no object files"},
  };
  for (const Case& c : cases) {
    // A fresh rig for each row, so that no queued response or file carries over to the next.
    Rig r;
    zmk::TargetDef& t = r.add("t", c.kind, "/p/t", c.units);
    c.set(r, t);
    lib::BuildSummary summary;
    auto built = r.build(t, summary);
    EXPECT_EQ(message_of(built), c.message) << c.what;
    EXPECT_TRUE(summary.outputs.empty()) << c.what;
  }
  // A missing compiler setting fails before any folder is made.
  Rig r;
  zmk::TargetDef& t = r.add("t", zmk::TargetKind::Executable, "/p/out/t", {"a.c"});
  t.settings.compiler.reset();
  lib::BuildSummary summary;
  EXPECT_FALSE(r.build(t, summary));
  // The rig creates no folder by itself and nothing was put down, so a folder found here could
  // only come from the build.
  EXPECT_FALSE(r.fs->exists("/p/out"));
  EXPECT_FALSE(r.fs->exists("/p/.zmk-cache"));
  EXPECT_EQ(r.host->history_len(), 0u);
}

}  // namespace
}  // namespace cc::actions
