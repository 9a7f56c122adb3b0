// The driver's input predicates, compile options, project-build detection
// and display paths.
#include <gtest/gtest.h>

#include "cc/driver_context.hpp"
#include "cc/driver_options.hpp"
#include "env/environment.hpp"
#include "fs/mem_fs.hpp"
#include "lib/display.hpp"
#include "lib/driver.hpp"
#include "lib/paths.hpp"
#include "lib/project_build.hpp"

namespace cc::lib {
namespace {

// Checks the driver's decisions by feeding them small tables of literal inputs: how it splits and
// shows paths, classifies inputs, reads CPU and language names, fills the compile options and
// recognises a project build. Where a row needs options, its setter edits a default DriverOptions,
// so a row states only what it changes and cannot affect the next one. Tests that need a context
// take it from here: an in-memory file system plus the caller's mock environment, or a default
// mock when none is given. Files that a test relies on are written through ctx.fs before the call
// under test.
DriverContext mem_context(std::shared_ptr<env::MockEnvironment> env = nullptr) {
  auto fs = fs::shared_posix_mem_fs();
  if (!env) env = std::make_shared<env::MockEnvironment>();
  return DriverContext{std::nullopt, fs, env, nullptr};
}

TEST(LibDriverPaths, Components) {
  // Paths are compared by component, so a trailing slash adds nothing.
  EXPECT_TRUE(paths_equal("-", "-/"));
  // A leading "." counts as a component, while the "." and the doubled slash inside a//b/./c/ are
  // dropped.
  EXPECT_FALSE(paths_equal("-", "./-"));
  EXPECT_TRUE(paths_equal("a//b/./c/", "a/b/c"));
  EXPECT_FALSE(paths_equal("/a", "a"));
  EXPECT_EQ(strip_path_prefix("/w/src/a.c", "/w"), std::optional<std::string>("src/a.c"));
  // A prefix matches whole components only; /wx merely starts with the same letters as /w.
  EXPECT_EQ(strip_path_prefix("/wx/a.c", "/w"), std::nullopt);
  // A path equal to its prefix leaves an empty string, which is a match and must stay distinct
  // from nullopt.
  EXPECT_EQ(strip_path_prefix("/w", "/w/"), std::optional<std::string>(""));
  EXPECT_EQ(with_extension("src/a.c", "o"), "src/a.o");
  EXPECT_EQ(with_extension("a", "o"), "a.o");
  // A leading dot belongs to the stem, so .profile has no extension to replace and .o is appended.
  EXPECT_EQ(with_extension(".profile", "o"), ".profile.o");
  // Only the last component is searched for a dot; the one in dir.d does not count.
  EXPECT_EQ(extension("dir.d/file"), std::nullopt);
  // The stem ends at the last dot, so a.b.c keeps a.b.
  EXPECT_EQ(file_stem("x/a.b.c"), std::optional<std::string_view>("a.b"));
}

TEST(LibDriverInputs, Predicates) {
  struct Case {
    const char* path;
    // The expected answers with the second argument false and then true. Forcing can only turn a
    // no into a yes, and it does so even for a.s.
    bool c, c_forced_c;
  };
  // Unforced, the suffixes c and i count in either case, and so does "-". The name .c is refused
  // because its leading dot starts a stem and not an extension.
  const Case cases[] = {
      {"a.c", true, true},  {"a.C", true, true},   {"a.i", true, true},  {"a.I", true, true},
      {"-", true, true},    {"a.cc", false, true}, {"a.h", false, true}, {"a", false, true},
      {"a.s", false, true}, {".c", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_c_input(c.path, false), c.c) << c.path;
    EXPECT_EQ(is_c_input(c.path, true), c.c_forced_c) << c.path;
  }
  EXPECT_TRUE(all_inputs_are_objects({"a.o", "b.a", "C.O", "d.A"}));
  EXPECT_FALSE(all_inputs_are_objects({"a.o", "b.so"}));
  EXPECT_FALSE(all_inputs_are_objects({"a.o", "b"}));
  // An empty list passes here because no input breaks the rule; only_linker_inputs below refuses
  // it.
  EXPECT_TRUE(all_inputs_are_objects({}));
  EXPECT_TRUE(all_inputs_are_objects({"dir/main.c.obj", "UTIL.OBJ"}));
  // The whole extension must match: objx is not obj, and a directory named obj says nothing about
  // the file b.
  EXPECT_FALSE(all_inputs_are_objects({"a.objx", "obj/b"}));

  // The second argument turns every input into assembly, but with no inputs there is still nothing
  // to assemble.
  EXPECT_FALSE(any_assembly_input({}, true, false));
  EXPECT_TRUE(any_assembly_input({"a.c"}, true, false));
  // The third argument overrides the suffix, so even a.s is not assembly.
  EXPECT_FALSE(any_assembly_input({"a.s"}, false, true));
  // With both flags off the suffix decides, and one match among the inputs is enough.
  EXPECT_TRUE(any_assembly_input({"a.c", "b.S"}, false, false));
  EXPECT_FALSE(any_assembly_input({"a.asm"}, false, false));
}

// Each input by its own suffix: a name of another suffix goes to the link
// beside an object, and there only its first bytes make it an object or an
// archive.
TEST(LibDriverInputs, LinkerInputsOneByOne) {
  // One object or archive, in any position, lets a name of unknown suffix through; zz alone is
  // refused below.
  EXPECT_TRUE(only_linker_inputs({"m.o", "zz"}));
  EXPECT_TRUE(only_linker_inputs({"zz", "lib.a", "x.elf"}));
  EXPECT_FALSE(only_linker_inputs({"zz"}));
  EXPECT_FALSE(only_linker_inputs({"a.h"}));
  // A source file, or "-", rules the list out even beside an object.
  EXPECT_FALSE(only_linker_inputs({"m.o", "a.c"}));
  EXPECT_FALSE(only_linker_inputs({"m.o", "b.S"}));
  EXPECT_FALSE(only_linker_inputs({"m.o", "-"}));
  EXPECT_FALSE(only_linker_inputs({}));

  using Bytes = std::vector<std::uint8_t>;
  // Contents for the cases where the suffix does not settle the kind. elf, dri and ar open with a
  // recognised signature; text and nothing do not.
  const Bytes elf = {0x7f, 'E', 'L', 'F', 1, 2}, dri = {0x60, 0x1a, 0, 0},
              ar = {'!', '<', 'a', 'r', 'c', 'h', '>', '\n'};
  const Bytes text = {'i', 'n', 't', ' ', 'x', ';'}, nothing;
  struct Case {
    const char* path;
    const Bytes* bytes;
    std::optional<bool> archive;  // absent: refused
  };
  // A known suffix wins over the contents: m.o is an object although it holds text, and L.A is an
  // archive although it holds ELF bytes. Other names go by their first bytes, so libx.lib is an
  // archive through its signature, and an empty zz is refused.
  const Case cases[] = {
      {"m.o", &text, false},
      {"M.O", &nothing, false},
      {"c.obj", &text, false},
      {"l.a", &text, true},
      {"L.A", &elf, true},
      {"x.elf", &elf, false},
      {"zz", &dri, false},
      {"libx.lib", &ar, true},
      {"zz", &nothing, std::nullopt},
      {"notes.txt", &text, std::nullopt},
      {"short", &elf, false},
  };
  for (const Case& c : cases) {
    auto r = link_input_is_archive(c.path, *c.bytes);
    // This tests whether an answer is expected at all, not its value: a present false means an
    // object and takes the other branch.
    if (!c.archive) {
      ASSERT_FALSE(r.ok()) << c.path;
      EXPECT_EQ(r.error(), std::string(c.path) + ": file format not recognized");
    } else {
      ASSERT_TRUE(r.ok()) << c.path;
      EXPECT_EQ(*r, *c.archive) << c.path;
    }
  }
  // Three of the four signature bytes are not a match, so the length has to be checked along with
  // the bytes.
  EXPECT_FALSE(link_input_is_archive("zz", Bytes{0x7f, 'E', 'L'}).ok()) << "a cut ELF magic";
}

TEST(LibDriverInputs, ObjectOutputPath) {
  struct Case {
    const char* input;
    std::optional<std::string> output;
    std::size_t count;
    const char* expected;
  };
  // With one input the output option wins, and without it the suffix is replaced in place, keeping
  // the directory. With two or more the output option is ignored and the directory is dropped, so
  // src/a.c gives a.o. Standard input has no name of its own and becomes stdin.o in both
  // situations.
  const Case cases[] = {
      {"src/a.c", std::nullopt, 1, "src/a.o"}, {"src/a.c", "obj/x.o", 1, "obj/x.o"},
      {"-", std::nullopt, 1, "stdin.o"},       {"-", std::nullopt, 2, "stdin.o"},
      {"dir/a.b.c", std::nullopt, 2, "a.o"},   {"src/a.c", "ignored.o", 2, "a.o"},
      {"noext", std::nullopt, 1, "noext.o"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(object_output_path(c.input, c.output, c.count), c.expected) << c.input;
  }
}

TEST(LibDriverValues, CpuAndLanguage) {
  // The number is the position of the CPU in its enum, and -1 stands for a refused name. One "m"
  // or "-m" may come before the digits, but a lone "-" or a doubled "m" may not.
  const std::pair<const char*, int> cpus[] = {
      {"68000", 0},  {"m68020", 1},   {"-m68030", 2}, {"68040", 3},   {"m68060", 4},
      {"68010", -1}, {"mm68000", -1}, {"-68000", -1}, {"cf5200", -1}, {"", -1},
  };
  for (auto [text, want] : cpus) {
    const auto r = parse_cpu_name(text);
    EXPECT_EQ(r ? int(*r) : -1, want) << text;
  }
  // Expected enum positions, with -1 for a refused name. An absent option and "none" give the same
  // value, the three C names share 3, and matching is case-sensitive, so "C" is refused.
  const std::pair<std::optional<std::string>, int> langs[] = {
      {std::nullopt, 2},         {"none", 2}, {"assembler", 0},
      {"assembler-with-cpp", 1}, {"c", 3},    {"c-header", 3},
      {"cpp-output", 3},         {"C", -1},   {"c++", -1},
  };
  for (const auto& [lang, want] : langs) {
    DriverOptions o;
    o.lang = lang;
    const auto r = parse_language_override(o);
    EXPECT_EQ(r ? int(*r) : -1, want) << lang.value_or("(none)");
    const auto forced = language_forces_c(o);
    // Both functions must refuse the same names. For an accepted name the answer is true only for
    // 3, the value of the C names.
    EXPECT_EQ(forced.ok(), want >= 0);
    // The value may be read only on success; refused names were checked on the line above.
    if (forced) {
      EXPECT_EQ(*forced, want == 3);
    }
  }
}

TEST(LibDriverCompileOptions, Derivation) {
  struct Case {
    const char* what;
    std::function<void(DriverOptions&)> set;
    std::function<void(const cc_core::CompileOptions&)> check;
  };
  using namespace cc_core;
  const Case cases[] = {
      {"060 hard float",
       [](DriverOptions& o) {
         o.cpu = "68060";
         o.hard_float = true;
       },
       [](const CompileOptions& c) {
         EXPECT_EQ(c.cpu, 4);
         EXPECT_EQ(c.fpu, FpuKind::M68060);
       }},
      {"040 hard float",
       [](DriverOptions& o) {
         o.cpu = "68040";
         o.hard_float = true;
       },
       [](const CompileOptions& c) { EXPECT_EQ(c.fpu, FpuKind::M68040); }},
      {"030 hard float",
       [](DriverOptions& o) {
         o.cpu = "m68030";
         o.hard_float = true;
       },
       [](const CompileOptions& c) {
         EXPECT_EQ(c.cpu, 2);
         // The 68030 has no FPU kind of its own and takes the 68881, as the 68020 does below; the
         // 68040 and 68060 have their own.
         EXPECT_EQ(c.fpu, FpuKind::M68881);
       }},
      {"soft float", [](DriverOptions& o) { o.soft_float = true; },
       [](const CompileOptions& c) { EXPECT_EQ(c.fpu, FpuKind::Soft); }},
      {"both follow hard",
       [](DriverOptions& o) {
         o.cpu = "68020";
         // With both switches set the hard-float choice must win, giving the 68881 for this CPU
         // and not Soft.
         o.soft_float = o.hard_float = true;
       },
       [](const CompileOptions& c) { EXPECT_EQ(c.fpu, FpuKind::M68881); }},
      {"neither", [](DriverOptions&) {},
       [](const CompileOptions& c) {
         EXPECT_EQ(c.fpu, FpuKind::None);
         // Zero is also what the name 68000 parses to, so leaving the CPU out selects the 68000.
         EXPECT_EQ(c.cpu, 0);
       }},
      {"stdargs is cdecl", [](DriverOptions& o) { o.abi = "stdargs"; },
       [](const CompileOptions& c) { EXPECT_EQ(c.abi, AbiKind::Cdecl); }},
      {"purec abi", [](DriverOptions& o) { o.abi = "purec"; },
       [](const CompileOptions& c) { EXPECT_EQ(c.abi, AbiKind::PureC); }},
      {"purec without std", [](DriverOptions& o) { o.dialect = "purec"; },
       [](const CompileOptions& c) {
         EXPECT_EQ(c.dialect, Personality::PureC);
         // The dialect supplies a standard only when none was given; the next row shows an
         // explicit c11 surviving.
         EXPECT_EQ(c.std, CStandard::C89);
       }},
      {"purec with c11",
       [](DriverOptions& o) {
         o.dialect = "purec";
         o.std = "c11";
       },
       [](const CompileOptions& c) { EXPECT_EQ(c.std, CStandard::C11); }},
      {"vbcc", [](DriverOptions& o) { o.dialect = "vbcc"; },
       [](const CompileOptions& c) { EXPECT_EQ(c.std, CStandard::C99); }},
      {"vbcc with c89",
       [](DriverOptions& o) {
         o.dialect = "vbcc";
         o.std = "c89";
       },
       [](const CompileOptions& c) { EXPECT_EQ(c.std, CStandard::C89); }},
      {"gcc leaves std unset", [](DriverOptions&) {},
       [](const CompileOptions& c) {
         EXPECT_EQ(c.dialect, Personality::Gcc);
         // Unlike purec and vbcc, the gcc dialect does not fill in a standard.
         EXPECT_EQ(c.std, CStandard::Unset);
       }},
      {"defines",
       [](DriverOptions& o) {
         o.defines = {"A", "B=", "C=1=2", "=x"};
       },
       [](const CompileOptions& c) {
         using D = std::pair<std::string, std::optional<std::string>>;
         // Each define is split at its first "=", so C=1=2 has the value 1=2. A without "=" has no
         // value while "B=" has an empty one, and an empty name is passed through.
         const std::vector<D> want = {{"A", std::nullopt}, {"B", ""}, {"C", "1=2"}, {"", "x"}};
         EXPECT_EQ(c.defines, want);
       }},
      {"warning levels",
       [](DriverOptions& o) {
         // Each of a, b and c stands in two lists, so the expected levels show which list wins.
         o.w_categories = {"a", "c"};
         o.werror_categories = {"a", "b"};
         o.wno_categories = {"b", "c", "d"};
       },
       [](const CompileOptions& c) {
         EXPECT_EQ(c.category_levels.size(), 4u);
         // The plain warning list beats both others, as a and c show, and the off list beats the
         // error list, as b shows.
         EXPECT_EQ(c.category_levels.at("a"), CategoryLevel::Warning);
         EXPECT_EQ(c.category_levels.at("b"), CategoryLevel::Off);
         EXPECT_EQ(c.category_levels.at("c"), CategoryLevel::Warning);
         EXPECT_EQ(c.category_levels.at("d"), CategoryLevel::Off);
       }},
      {"flag block",
       [](DriverOptions& o) {
         o.opt_level = 2;
         o.opt_size = true;
         o.debug = true;
         o.flags = "unroll=on,peephole=off";
       },
       [](const CompileOptions& c) {
         EXPECT_EQ(c.opt_flags.level, 2);
         EXPECT_EQ(c.opt_flags.opt_size, 1);
         EXPECT_EQ(c.opt_flags.debug, 1);
         EXPECT_EQ(c.opt_flags.far_branches, 0);
         EXPECT_EQ(c.opt_flags.unroll, 1);
         EXPECT_EQ(c.opt_flags.peephole, 0);
         // Neither the switches nor the block name licm, and such a flag holds 2. An explicit on
         // gives 1 and off gives 0, as unroll and peephole show.
         EXPECT_EQ(c.opt_flags.licm, 2);
       }},
      // The one small-data switch reaches the code generator too; a flag
      // block still has the last word.
      {"small data",
       [](DriverOptions& o) { o.small_data = true; },
       [](const CompileOptions& c) { EXPECT_EQ(c.opt_flags.small_data, 1); }},
      {"small data off in the flag block",
       [](DriverOptions& o) {
         o.small_data = true;
         o.flags = "small_data=off";
       },
       [](const CompileOptions& c) { EXPECT_EQ(c.opt_flags.small_data, 0); }},
      {"no small data",
       [](DriverOptions&) {},
       [](const CompileOptions& c) { EXPECT_EQ(c.opt_flags.small_data & 1, 0); }},
      {"switches",
       [](DriverOptions& o) {
         o.verbose = o.hosted = o.short_int = o.unsigned_char = o.werror = o.wall = true;
         o.dump_dir = "dumps";
         o.stack_size = 8192;
         o.pack_struct = 2;
       },
       [](const CompileOptions& c) {
         EXPECT_TRUE(c.verbose && c.hosted && c.short_int && c.unsigned_char && c.werror && c.wall);
         // Switches that were not set must stay off, which catches an option copied into the wrong
         // field.
         EXPECT_FALSE(c.fcommon || c.short_enums || c.pcrel_globals_forced || c.header_cache);
         EXPECT_EQ(c.dump_dir, std::optional<std::string>("dumps"));
         EXPECT_EQ(c.stack_size, std::optional<std::uint32_t>(8192));
         EXPECT_EQ(c.pack_struct, std::optional<std::uint32_t>(2));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DriverOptions o;
    c.set(o);
    DriverContext ctx = mem_context();
    c.check(compile_options_from_driver(o, ctx));
  }
}

// The variable supplies the flag block only while the option itself is absent.
TEST(LibDriverCompileOptions, FlagsFromEnvironment) {
  auto env = std::make_shared<env::MockEnvironment>();
  env->set_var("KZ_CC_OPT_FLAGS", "licm=off");
  DriverContext ctx = mem_context(env);
  DriverOptions o;
  EXPECT_EQ(compile_options_from_driver(o, ctx).opt_flags.licm, 0);
  o.flags = "";  // --flags, even empty, hides the variable
  // The empty block names no flag, so licm returns to the unset value 2 and not to the 0 from the
  // variable.
  EXPECT_EQ(compile_options_from_driver(o, ctx).opt_flags.licm, 2);
}

TEST(LibDriverCompileOptions, OptSizeList) {
  DriverContext ctx = mem_context();
  // Three lines that yield one name: the first is all comment, the second loses its indentation,
  // trailing comment and carriage return, and the last is blank.
  const std::string_view list = "# only a comment\r\n  slow_fn # why\r\n\n";
  ASSERT_TRUE(ctx.fs
                  ->write("/names.txt",
                          std::span<const std::uint8_t>(
                              reinterpret_cast<const std::uint8_t*>(list.data()), list.size()))
                  .ok());
  DriverOptions o;
  o.opt_size_list = "/names.txt";
  const auto c = compile_options_from_driver(o, ctx);
  EXPECT_EQ(c.opt_size_names.size(), 1u);
  EXPECT_TRUE(c.opt_size_names.contains("slow_fn"));

  o.opt_size_list = "/missing.txt";
  // Capture begins after the successful call, so the text can come only from the missing file.
  testing::internal::CaptureStderr();
  const auto missing = compile_options_from_driver(o, ctx);
  const std::string err = testing::internal::GetCapturedStderr();
  // An unreadable list is only a warning: options are still returned, with no names in them.
  EXPECT_TRUE(missing.opt_size_names.empty());
  // Only the two ends of the message are compared, because the file system's own error text stands
  // between them.
  EXPECT_TRUE(err.starts_with("da-zo: warning: --opt-size-list /missing.txt: ")) << err;
  EXPECT_TRUE(err.ends_with(" (ignoring; no per-function size)\n")) << err;
}

TEST(LibDriverProjectBuild, Detection) {
  struct Case {
    const char* what;
    std::vector<std::string> inputs;
    std::function<void(DriverOptions&)> set;
    std::optional<std::string> build_file;  // nullopt: no project build
    std::vector<std::string> targets;
  };
  // The first input ending in .zmk or .prj, in any case, is the build file, and the other inputs
  // become targets in their order. A relative name is joined to the given directory, while
  // /abs/a.zmk stays as it is. The word build means build.zmk only in first place. clean, compdb
  // and list_targets ask for a project build by themselves and fall back to build.zmk.
  const Case cases[] = {
      {"plain compile", {"a.c", "b.c"}, [](DriverOptions&) {}, std::nullopt, {}},
      {"prj", {"project.PRJ"}, [](DriverOptions&) {}, "/w/project.PRJ", {}},
      {"zmk and targets",
       {"app", "game.ZMK", "tool"},
       [](DriverOptions&) {},
       "/w/game.ZMK",
       {"app", "tool"}},
      {"build word", {"build", "app"}, [](DriverOptions&) {}, "/w/build.zmk", {"app"}},
      {"build second is a target",
       {"x.zmk", "build"},
       [](DriverOptions&) {},
       "/w/x.zmk",
       {"build"}},
      {"two build files", {"/abs/a.zmk", "b.prj"}, [](DriverOptions&) {}, "/abs/a.zmk", {"b.prj"}},
      {"clean without inputs", {}, [](DriverOptions& o) { o.clean = true; }, "/w/build.zmk", {}},
      {"compdb", {"app"}, [](DriverOptions& o) { o.compdb = "cc.json"; }, "/w/build.zmk", {"app"}},
      {"list targets", {}, [](DriverOptions& o) { o.list_targets = true; }, "/w/build.zmk", {}},
      {"extension needs three letters",
       {"a.zm", "build.zmkx"},
       [](DriverOptions&) {},
       std::nullopt,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DriverOptions o;
    o.inputs = c.inputs;
    c.set(o);
    const auto r = detect_project_build(o, "/w");
    ASSERT_EQ(r.has_value(), c.build_file.has_value());
    // A row that expects no project build ends here, since there is no request to look into.
    if (!r) continue;
    EXPECT_EQ(r->build_file, *c.build_file);
    EXPECT_EQ(r->targets, c.targets);
  }
}

TEST(LibDriverProjectBuild, RequestFields) {
  DriverOptions o;
  o.inputs = {"x.zmk"};
  o.defines = {"A", "B=", "C=2"};
  o.debug = true;
  o.verbose = true;
  o.display.progress = true;
  auto r = detect_project_build(o, "/w");
  ASSERT_TRUE(r);
  using D = std::pair<std::string, std::string>;
  // A define without a value becomes "1" here, whereas the compile options keep it as absent.
  EXPECT_EQ(r->defines, (std::vector<D>{{"A", "1"}, {"B", ""}, {"C", "2"}}));
  EXPECT_EQ(r->platform, "atari");
  EXPECT_EQ(r->config, "debug");
  EXPECT_TRUE(r->verbose && r->display.progress);
  o.debug = false;
  // Without an explicit config the debug switch chooses between debug and release.
  EXPECT_EQ(detect_project_build(o, "/w")->config, "release");
  o.config = "lowmem";
  o.platform = "sdl";
  // A named config replaces that choice.
  EXPECT_EQ(detect_project_build(o, "/w")->config, "lowmem");
  EXPECT_EQ(detect_project_build(o, "/w")->platform, "sdl");
}

TEST(LibDriverDisplay, RelativeDisplayPath) {
  DriverContext ctx = mem_context();  // current directory /home/user/workspace
  ASSERT_TRUE(ctx.fs->create_dir_all("/home/user/workspace/src").ok());
  ASSERT_TRUE(ctx.fs->write("/home/user/workspace/src/a.c", {}).ok());
  // The link is /link and it points at the workspace; the /link/src/a.c row depends on this
  // direction.
  ASSERT_TRUE(ctx.fs->symlink_dir("/home/user/workspace", "/link").ok());
  struct Case {
    const char* path;
    const char* shown;
  };
  // A path is shortened only when it lies below the current directory. The directory itself is
  // shown in full, as its relative form would be empty.
  const Case cases[] = {
      {"/home/user/workspace/src/a.c", "src/a.c"},
      {"/home/user/other/a.c", "/home/user/other/a.c"},
      {"/home/user/workspace", "/home/user/workspace"},
      {"/link/src/a.c", "src/a.c"},    // canonical forms decide
      {"missing/b.c", "missing/b.c"},  // neither comparison works
  };
  for (const Case& c : cases) EXPECT_EQ(relative_display_path(c.path, ctx), c.shown) << c.path;

  // This environment has no current directory, so there is nothing to shorten against and the path
  // comes back unchanged.
  DriverContext no_cwd =
      mem_context(std::make_shared<env::MockEnvironment>(env::MockEnvironment::empty()));
  EXPECT_EQ(relative_display_path("/home/user/workspace/src/a.c", no_cwd),
            "/home/user/workspace/src/a.c");
  EXPECT_EQ(current_directory(no_cwd), ".");
}

}  // namespace
}  // namespace cc::lib
