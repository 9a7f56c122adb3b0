// lib::run in process: the validation chain (first fault wins, exit 2,
// nothing written) and the choice of mode.
#include <gtest/gtest.h>

#include <functional>

#include "cc/driver_context.hpp"
#include "cc/driver_options.hpp"
#include "env/environment.hpp"
#include "fs/mem_fs.hpp"
#include "lib/run.hpp"

namespace cc::lib {
namespace {

// What the tests compare after one run. files_after is also 0 when the directory cannot be read.
struct RunOutcome {
  int code;
  std::string err;
  std::size_t files_after;  // entries in the file system's working directory
};

// With opt_flags_env empty the variable stays unset, which is not the same as set to an empty
// string. Unlike the options, files take full paths, and each needs a '/': without one, rfind
// gives npos and the whole name would be made a directory.
RunOutcome run_with(const DriverOptions& opts, const std::optional<std::string>& opt_flags_env,
                    const std::vector<std::pair<std::string, std::string>>& files = {}) {
  auto fs = fs::shared_posix_mem_fs();
  (void)fs->create_dir_all("/home/user/workspace");
  for (const auto& [path, text] : files) {
    (void)fs->create_dir_all(path.substr(0, path.rfind('/')));
    (void)fs->write(path, std::span<const std::uint8_t>(
                              reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  auto env = std::make_shared<env::MockEnvironment>();
  if (opt_flags_env) env->set_var("KZ_CC_OPT_FLAGS", *opt_flags_env);
  DriverContext ctx{std::vector<std::uint8_t>{}, fs, env, nullptr};
  // Capturing starts just before the run and ends right after it, so err holds that run's messages
  // alone.
  testing::internal::CaptureStderr();
  const int code = run(opts, ctx);
  RunOutcome r{code, testing::internal::GetCapturedStderr(), 0};
  auto entries = fs->read_dir("/home/user/workspace");
  // Counts direct entries of the working directory only. Sources placed elsewhere, such as
  // /src/a.c, do not add to it.
  r.files_after = entries ? entries->size() : 0;
  return r;
}

// Gives the options one C input, so that a missing input is not the fault being tested. The file
// itself is not created, so options that pass validation still end in a read failure rather than a
// success.
DriverOptions with_input(std::string input = "a.c") {
  DriverOptions o;
  o.inputs.push_back(std::move(input));
  return o;
}

// One row for the two option tests. set changes options that already hold a.c and may replace the
// input; env is the value of KZ_CC_OPT_FLAGS, or nothing to leave it unset.
struct Case {
  const char* what;
  std::function<void(DriverOptions&)> set;
  std::optional<std::string> env;
  int code;
  std::string err;
};

TEST(LibRun, ValidationChain) {
  // The messages are pinned word for word, including which of them carry "error:". The rows also
  // fix how case is treated: the dialect "Turbo" is reported as `turbo`, so it is lowered before
  // the lookup, while the ABI "Fastcall" and the language "C" are refused as written.
  const Case cases[] = {
      {"unknown CPU",
       [](DriverOptions& o) { o.cpu = "68010"; },
       {},
       2,
       "da-zo: unknown CPU target '68010'; expected 68000/68020/68030/68040/68060\n"},
      {"FPU on 68000",
       [](DriverOptions& o) { o.hard_float = true; },
       {},
       2,
       "da-zo: error: hardware FPU (-m68881 / --hard-float) requires 68020 or higher "
       "(-m68020..-m68060)\n"},
      {"level 4",
       [](DriverOptions& o) { o.opt_level = 4; },
       {},
       2,
       "da-zo: error: unknown optimisation level '4'; expected 0..=3\n"},
      {"ABI case matters",
       [](DriverOptions& o) { o.abi = "Fastcall"; },
       {},
       2,
       "da-zo: error: unknown ABI 'Fastcall'; expected fastcall, cdecl, stdargs, or purec\n"},
      {"symbol format",
       [](DriverOptions& o) { o.sym_format = "elf"; },
       {},
       2,
       "da-zo: error: unknown symbol format 'elf'; expected dri, gst, extern, or none\n"},
      {"bad --flags",
       [](DriverOptions& o) { o.flags = "unroll"; },
       {},
       2,
       "da-zo: invalid --flags/KZ_CC_OPT_FLAGS override: bad flag `unroll` (want "
       "`pass=on|off`)\n"},
      {"bad KZ_CC_OPT_FLAGS", [](DriverOptions&) {}, "unroll=maybe", 2,
       "da-zo: invalid --flags/KZ_CC_OPT_FLAGS override: bad value `maybe` for `unroll` (want "
       "on|off)\n"},
      {"dialect",
       [](DriverOptions& o) { o.dialect = "Turbo"; },
       {},
       2,
       "da-zo: unknown compiler dialect `turbo` (expected one of gcc, purec, vbcc, ahcc, lattice, "
       "sozobon, alcyon, none)\n"},
      {"standard",
       [](DriverOptions& o) { o.std = "gnu11"; },
       {},
       2,
       "da-zo: unknown C standard `gnu11` (expected one of c89, c99, gnu99, c11)\n"},
      {"language",
       [](DriverOptions& o) { o.lang = "C"; },
       {},
       2,
       "da-zo: unsupported language 'C' for -x (supported: c, assembler, assembler-with-cpp, "
       "none)\n"},
      {"standard input",
       [](DriverOptions& o) { o.inputs = {"-"}; },
       {},
       2,
       "da-zo: error: -E or -x c required when input is from standard input '-'\n"},
      {"first fault wins",
       [](DriverOptions& o) {
         // Three faults at once, CPU, level and ABI. Only the CPU message may appear, which puts
         // that check ahead of the other two.
         o.cpu = "x";
         o.opt_level = 9;
         o.abi = "y";
       },
       {},
       2,
       "da-zo: unknown CPU target 'x'; expected 68000/68020/68030/68040/68060\n"},
      {"FPU before level",
       [](DriverOptions& o) {
         // No CPU is set, so the default one, too low for an FPU, meets hard_float. Level 9 is bad
         // as well but must not be mentioned.
         o.hard_float = true;
         o.opt_level = 9;
       },
       {},
       2,
       "da-zo: error: hardware FPU (-m68881 / --hard-float) requires 68020 or higher "
       "(-m68020..-m68060)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The input goes in first and the case is applied on top, which lets the standard input row
    // swap a.c for "-".
    DriverOptions o = with_input();
    c.set(o);
    const RunOutcome r = run_with(o, c.env);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.err);
    // A rejected command line must leave the working directory as empty as it was made.
    EXPECT_EQ(r.files_after, 0u);
  }
}

// Options that pass validation reach a mode: whatever the mode answers, it
// is not an option error.
TEST(LibRun, AcceptedValuesReachAMode) {
  // The rows cover accepted spellings and precedence. A CPU may be written "m68020" or "-m68060"
  // as well as bare, and "PURE-C" passes for purec. The value unroll=maybe, which fails in
  // ValidationChain, is ignored once --flags is given, even as an empty string: being present is
  // what counts, not having content.
  const Case cases[] = {
      {"m68020 with FPU",
       [](DriverOptions& o) {
         o.cpu = "m68020";
         o.hard_float = true;
       },
       {},
       1,
       ""},
      {"-m68060", [](DriverOptions& o) { o.cpu = "-m68060"; }, {}, 1, ""},
      {"level 3, purec ABI, gst",
       [](DriverOptions& o) {
         o.opt_level = 3;
         o.abi = "purec";
         o.sym_format = "gst";
       },
       {},
       1,
       ""},
      {"--flags hides a bad variable", [](DriverOptions& o) { o.flags = "unroll=on"; },
       "unroll=maybe", 1, ""},
      {"empty --flags hides a bad variable", [](DriverOptions& o) { o.flags = ""; }, "bogus", 1,
       ""},
      {"stdin with -x c",
       [](DriverOptions& o) {
         // The two standard input rows each add one of the options that the refusal asks for, -x c
         // here and -E in the next, to show that either is enough.
         o.inputs = {"-"};
         o.lang = "c";
       },
       {},
       1,
       ""},
      {"stdin with -E",
       [](DriverOptions& o) {
         o.inputs = {"-"};
         o.preprocess_only = true;
       },
       {},
       1,
       ""},
      {"dialect and standard",
       [](DriverOptions& o) {
         o.dialect = "PURE-C";
         o.std = "c11";
       },
       {},
       1,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DriverOptions o = with_input();
    c.set(o);
    const RunOutcome r = run_with(o, c.env);
    // The run may still fail, since a.c does not exist, so the test rules out status 2 and the
    // words used by the option messages instead of asking for success.
    EXPECT_NE(r.code, 2) << r.err;
    EXPECT_EQ(r.err.find("unknown"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("invalid"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("required"), std::string::npos) << r.err;
  }
}

// Most rows switch on two competing modes, or mix input suffixes, and tell from the first message
// which one ran. Reordering the dispatch in run() should break a row here.
TEST(LibRun, ModeOrder) {
  struct ModeCase {
    const char* what;
    std::vector<std::string> inputs;
    std::function<void(DriverOptions&)> set;
    // The mode reached names its missing subsystem; nullptr for the
    // preprocessor's modes, which must not reach any of the others.
    const char* subsystem;
    // The front end's modes are told apart by what they report on a
    // source: its text and the stderr expected.
    const char* source = nullptr;
    // Compared with the first line of stderr only; later lines are free. When it is null the row
    // falls through to the looser checks at the end of the loop.
    const char* reported = nullptr;
  };
  // Wording gives the mode away: for a missing a.c, -S says "da-zo: cannot read a.c" while -c says
  // "a.c:1: error: cannot read". With a.c and b.o both missing, b.o is reported first. The
  // suffixes of b.A and game.ZMK count in upper case too, and the bogus CPU on the build file does
  // not give an option error, so that file is recognised before the CPU is checked.
  const ModeCase cases[] = {
      {"-dM first",
       {"a.c"},
       [](DriverOptions& o) { o.dump_defines = o.preprocess_only = true; },
       nullptr},
      {"-E before -c",
       {"a.c"},
       [](DriverOptions& o) { o.preprocess_only = o.compile_only = true; },
       nullptr},
      // The signatures run the pipelines, which refuse floating point
      // without an FPU choice; the syntax check stops before them.
      {"signatures before syntax",
       {"/src/a.c"},
       [](DriverOptions& o) { o.emit_signatures = o.syntax_only = true; },
       nullptr,
       "double h(double v) { return v; }\n",
       "/src/a.c: error: float operation requires --soft-float on the 68000 (--hard-float needs -m68020 or later)\n"},
      // The syntax check lowers the unit; the dependency files do not.
      {"syntax before deps",
       {"/src/a.c"},
       [](DriverOptions& o) { o.syntax_only = o.dep_only = true; },
       nullptr,
       "int f;\nint f(void);\n",
       "/src/a.c:2: error: conflicting types for 'f': the name is declared both as a function and "
       "as an object (C99 §6.2.7p2)\n"},
      {"deps before -S",
       {"a.c"},
       [](DriverOptions& o) { o.dep_only = o.emit_asm = true; },
       nullptr},
      {"-S before -c",
       {"a.c"},
       [](DriverOptions& o) { o.emit_asm = o.compile_only = true; },
       nullptr, nullptr, "da-zo: cannot read a.c: Path component not found: 'a.c'\n"},
      {"-c", {"a.c"}, [](DriverOptions& o) { o.compile_only = true; }, nullptr, nullptr,
       "a.c:1: error: cannot read: Path component not found: 'a.c'\n"},
      // Objects go straight to the linker, which reads them first.
      {"objects link only",
       {"a.o", "b.A"},
       [](DriverOptions&) {},
       nullptr,
       nullptr,
       "da-zo: cannot read a.o: Path component not found: 'a.o'\n"},
      {"-x c compiles an object", {"a.o"}, [](DriverOptions& o) { o.lang = "c"; }, nullptr, nullptr,
       "da-zo: cannot read a.o: Path component not found: 'a.o'\n"},
      {"C source compiles and links", {"a.c", "b.o"}, [](DriverOptions&) {}, nullptr, nullptr,
       "da-zo: cannot read b.o: Path component not found: 'b.o'\n"},
      {"assembly compiles and links", {"start.S"}, [](DriverOptions&) {}, nullptr, nullptr,
       "da-zo: cannot read start.S: Path component not found: 'start.S'\n"},
      {"-l alone links", {"x.txt"}, [](DriverOptions& o) { o.libs = {"m"}; }, nullptr, nullptr,
       "da-zo: cannot read x.txt: Path component not found: 'x.txt'\n"},
      {"nothing to compile lists declarations", {"a.h", "b.txt"}, [](DriverOptions&) {}, nullptr},
      // Each input by its own suffix: beside an object, another name links.
      {"object beside another name links", {"a.o", "b.txt"}, [](DriverOptions&) {}, nullptr, nullptr,
       "da-zo: cannot read a.o: Path component not found: 'a.o'\n"},
      {"--ir on C dumps", {"a.c"}, [](DriverOptions& o) { o.ir = true; }, nullptr},
      {"dump on objects", {"a.o"}, [](DriverOptions& o) { o.dump_tokens = true; }, nullptr},
      {"build file", {"game.ZMK"}, [](DriverOptions& o) { o.cpu = "bogus"; }, nullptr, nullptr,
       "da-zo: zmk error: failed to read '/home/user/workspace/game.ZMK': Path component not found: 'game.ZMK'\n"},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.what);
    DriverOptions o;
    o.inputs = c.inputs;
    c.set(o);
    std::vector<std::pair<std::string, std::string>> files;
    // The text is stored under the row's first input, so a row with a source must name it by an
    // absolute path such as /src/a.c.
    if (c.source) files.emplace_back(c.inputs[0], c.source);
    const RunOutcome r = run_with(o, std::nullopt, files);
    if (c.reported) {
      EXPECT_EQ(r.code, 1);
      // Keeps the first line with its newline. If stderr has no newline, npos + 1 wraps to 0 and
      // the result is empty, which fails against the expected text.
      EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.reported);
      continue;
    }
    if (c.subsystem) {
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.err,
                std::string("da-zo: error: ") + c.subsystem + " is not available in this build\n");
      continue;
    }
    // These rows have no fixed message, so they check only that the options were accepted and that
    // no other mode announced itself.
    EXPECT_NE(r.code, 2);
    for (const char* other : {"compilation", "linking", "assembly output", "the syntax check",
                              "the signature listing", "the build system"}) {
      EXPECT_EQ(r.err.find(std::string(other) + " is not available"), std::string::npos) << r.err;
    }
  }
}

}  // namespace
}  // namespace cc::lib

namespace cc::lib {
namespace {

// The first path lies in the working directory and is shown as src/a.c; the second lies outside
// and stays whole. Both status lines come before the first error, and the failure of a.c does not
// keep b.c from being tried. The errors use the full paths and name the first missing component,
// 'src' and 'elsewhere'.
TEST(LibRun, CompileOnlyStatusLines) {
  DriverOptions o;
  o.inputs = {"/home/user/workspace/src/a.c", "/elsewhere/b.c"};
  o.compile_only = true;
  o.opt_level = 2;
  o.abi = "cdecl";
  // The status line repeats the CPU as it was typed, with its leading m.
  o.cpu = "m68030";
  o.display.progress = true;
  const RunOutcome r = run_with(o, std::nullopt);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "   Compiling src/a.c (O2, cdecl, m68030)\n"
            "   Compiling /elsewhere/b.c (O2, cdecl, m68030)\n"
            "/home/user/workspace/src/a.c:1: error: cannot read: Path component not found: 'src'\n"
            "/elsewhere/b.c:1: error: cannot read: Path component not found: 'elsewhere'\n");
}

}  // namespace
}  // namespace cc::lib
