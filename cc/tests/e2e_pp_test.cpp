// The preprocessing and front-end modes end to end: the built program runs
// in a fresh working directory on the files a case creates. A case holds
// "arg" lines (one argument each), "file NAME" sections (the lines up to
// "end") and "show NAME" lines; the expected text is the exit status, both
// streams and the files shown. The same runner takes the cases of inputs
// a user gets wrong (e2e_inputs). Further tests compare -E with the host's
// gcc -E as token streams, fed the same predefined macros, and lower varied
// real programs (hand-written ones and csmith output at fixed seeds) to IR
// with the verifier after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cc-core/diagnostics.hpp"
#include "cc-core/lex.hpp"
#include "test_support/golden.hpp"

namespace {

namespace stdfs = std::filesystem;

const stdfs::path kProgram = stdfs::path(KZ_BINARY_DIR) / "da-zo";

std::string slurp(const stdfs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void spill(const stdfs::path& p, const std::string& text) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

stdfs::path fresh_dir(const std::string& name) {
  auto dir =
      stdfs::temp_directory_path() / ("kz-e2e-pp-" + std::to_string(::getpid()) + "-" + name);
  stdfs::remove_all(dir);
  stdfs::create_directories(dir);
  return dir;
}

// Runs a command in dir; returns the exit status.
int run_in(const stdfs::path& dir, const std::string& command) {
  std::string line = "cd " + quote(dir.string()) + " && " + command;
  int rc = std::system(line.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128;
}

std::string run_case(const test_support::GoldenCase& c) {
  if (!stdfs::exists(kProgram)) return "program not built\n";
  std::string safe = c.name;
  for (char& ch : safe)
    if (ch == '/') ch = '_';
  auto dir = fresh_dir(safe);
  std::istringstream in(c.input);
  std::vector<std::string> args, shows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("arg ", 0) == 0) {
      args.push_back(line.substr(4));
    } else if (line.rfind("show ", 0) == 0) {
      shows.push_back(line.substr(5));
    } else if (line.rfind("file ", 0) == 0) {
      std::string body;
      for (std::string l; std::getline(in, l) && l != "end";) body += l + "\n";
      spill(dir / line.substr(5), body);
    }
  }
  std::string cmd = quote(kProgram.string());
  for (const auto& a : args) cmd += " " + quote(a);
  cmd += " >stdout.txt 2>stderr.txt";
  int rc = run_in(dir, cmd);
  std::string out = "exit " + std::to_string(rc) + "\n--- stdout\n" + slurp(dir / "stdout.txt") +
                    "--- stderr\n" + slurp(dir / "stderr.txt");
  for (const auto& s : shows)
    out += "--- " + s + (stdfs::exists(dir / s) ? "\n" + slurp(dir / s) : " (absent)\n");
  stdfs::remove_all(dir);
  return out;
}

KZ_GOLDEN_SUITE(E2ePp, KZ_TEST_DATA_DIR "/e2e_pp", ".case", run_case);
KZ_GOLDEN_SUITE(E2eFront, KZ_TEST_DATA_DIR "/e2e_front", ".case", run_case);
KZ_GOLDEN_SUITE(E2eInputs, KZ_TEST_DATA_DIR "/e2e_inputs", ".case", run_case);

// The significant tokens of a preprocessed text; line markers are skipped.
std::vector<std::string> tokens_of(const std::string& text) {
  std::string kept;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    auto b = l.find_first_not_of(" \t");
    if (b != std::string::npos && l[b] == '#') continue;
    kept += l + "\n";
  }
  cc_core::DiagnosticSink sink;
  std::vector<std::string> out;
  for (const auto& t : cc_core::lex::lex_text(kept, "x", sink))
    if (t.kind != cc_core::lex::TokenKind::Eof) out.emplace_back(t.text());
  return out;
}

TEST(E2ePpGcc, SameTokensAsGccGivenTheSameMacros) {
  if (!stdfs::exists(kProgram)) GTEST_SKIP() << "program not built";
  if (std::system("gcc --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no host gcc";
  auto dir = fresh_dir("gcc");
  spill(dir / "inc/guarded.h",
        "#ifndef GUARDED_H\n#define GUARDED_H\n#include \"inner.h\"\n"
        "typedef struct { int x, y; } point;\n#define SQUARE(v) ((v) * (v))\n#endif\n");
  spill(dir / "inc/inner.h",
        "#if !defined(INNER_H)\n#define INNER_H\nenum { INNER = __LINE__ };\n#endif\n");
  spill(dir / "main.c",
        "#include \"inc/guarded.h\"\n#include \"inc/guarded.h\"\n#include <stdint.h>\n"
        "#define LOG(fmt, ...) printf(fmt, ## __VA_ARGS__)\n"
        "#define VARGS(...) call(__VA_ARGS__)\n"
        "#define NAMED(args...) named(args)\n"
        "#define STR(x) #x\n#define XSTR(x) STR(x)\n#define CAT(a, b) a ## b\n"
        "#define XCAT(a, b) CAT(a, b)\n#define TWICE(x) x x\n"
        "int f(void) {\n  LOG(\"a\");\n  LOG(\"%d %d\", 1, 2);\n  VARGS(); VARGS(1, 2, 3);\n"
        "  NAMED(a, b);\n  const char* s = STR(  hello   \"w\"  ) XSTR(__LINE__);\n"
        "  int CAT(var, 1) = XCAT(0x, 10) + SQUARE(3) + INNER;\n  TWICE(TWICE(z));\n"
        "  uint32_t big = UINT32_MAX; int64_t m = INT64_C(5);\n"
        "#if defined(__m68k__) && __INT_MAX__ > 32767 && (1 ? 2 : 3) == 2\n"
        "  int wide = 1;\n#elif 1\n  int narrow = 1;\n#else\n  int none;\n#endif\n"
        "#ifdef __GNUC__\n  int gnu = __GNUC__;\n#endif\n"
        "#if (-1 > 0u) && !defined NOT_THERE\n  int unsigned_compare = 1;\n#endif\n"
        "  return __LINE__;\n}\n");
  // The macro set, less the names gcc keeps for itself.
  ASSERT_EQ(run_in(dir, quote(kProgram.string()) + " -dM -E -x c /dev/null > all.h"), 0);
  std::string defs;
  std::istringstream all(slurp(dir / "all.h"));
  for (std::string l; std::getline(all, l);) {
    bool skip = false;
    for (const char* n :
         {"__STDC__", "__STDC_VERSION__", "__STDC_HOSTED__", "__DATE__", "__TIME__"})
      if (l.rfind(std::string("#define ") + n + " ", 0) == 0) skip = true;
    if (!skip) defs += l + "\n";
  }
  spill(dir / "defs.h", defs);
  // gcc does not carry the built-in stdint.h: hand it ours through -I.
  ASSERT_EQ(run_in(dir, quote(kProgram.string()) + " --emit-headers hdrs >/dev/null 2>&1"), 0);
  ASSERT_EQ(run_in(dir, "gcc -E -P -undef -nostdinc -I hdrs -include defs.h main.c > gcc.i"), 0);
  ASSERT_EQ(run_in(dir, quote(kProgram.string()) + " -E main.c > kz.i"), 0);
  auto expected = tokens_of(slurp(dir / "gcc.i"));
  auto actual = tokens_of(slurp(dir / "kz.i"));
  EXPECT_GT(expected.size(), 100u);
  EXPECT_EQ(actual, expected);
  stdfs::remove_all(dir);
}

// The names listed in a file, one per line, "#" comments and blank lines
// skipped.
std::vector<std::string> listed_names(const stdfs::path& p) {
  std::vector<std::string> out;
  std::istringstream in(slurp(p));
  for (std::string l; std::getline(in, l);) {
    l = l.substr(0, l.find('#'));
    while (!l.empty() && (l.back() == ' ' || l.back() == '\t')) l.pop_back();
    if (!l.empty()) out.push_back(l);
  }
  return out;
}

// The programs that lower cleanly: every hand-written program of
// ir_programs not listed in its "pending" file (constructs whose lowering
// is not complete yet), and csmith output at the seeds of its "seeds" file.
TEST(E2eFrontPrograms, LowerToIrWithTheVerifierAfterEveryStep) {
  if (!stdfs::exists(kProgram)) GTEST_SKIP() << "program not built";
  const stdfs::path data = stdfs::path(KZ_TEST_DATA_DIR) / "ir_programs";
  const auto pending = listed_names(data / "pending");
  auto dir = fresh_dir("programs");
  std::vector<std::string> programs;
  for (const auto& e : stdfs::directory_iterator(data)) {
    const std::string n = e.path().filename().string();
    if (e.path().extension() != ".c" ||
        std::find(pending.begin(), pending.end(), n) != pending.end())
      continue;
    stdfs::copy_file(e.path(), dir / n);
    programs.push_back(n);
  }
  // csmith writes a "platform.info" into the directory it runs in.
  const bool csmith = run_in(dir, "csmith --version >/dev/null 2>&1") == 0 &&
                      stdfs::exists("/usr/include/csmith/csmith.h");
  if (csmith) {
    for (const auto& seed : listed_names(data / "seeds")) {
      const std::string n = "csmith-" + seed + ".c";
      ASSERT_EQ(run_in(dir, "csmith --seed " + seed + " > " + n), 0) << n;
      programs.push_back(n);
    }
  }
  std::sort(programs.begin(), programs.end());
  EXPECT_GE(programs.size(), 5u);
  for (const auto& n : programs) {
    const int rc = run_in(dir, "KZ_CC_VERIFY_EACH=1 " + quote(kProgram.string()) +
                                   " --ir --quiet --soft-float --hosted -I /usr/include/csmith " +
                                   n + " >out.txt 2>err.txt");
    EXPECT_EQ(rc, 0) << n << ":\n" << slurp(dir / "err.txt");
    const std::string out = slurp(dir / "out.txt");
    EXPECT_EQ(out.rfind(n + "  ", 0), 0u) << out;
    EXPECT_NE(out.find(" function(s) lowered to IR\n"), std::string::npos) << out;
  }
  if (!csmith) GTEST_SKIP() << "csmith not installed: only the hand-written programs ran";
  stdfs::remove_all(dir);
}

// A one-step link takes the start-up object when a unit defines main,
// wherever main's text comes from: the link map names crt0.o. A unit
// without main links without it, and -c then a link takes it always.
TEST(E2eInputsStartUp, MainFromAnIncludedFileGetsTheStartUpObject) {
  if (!stdfs::exists(kProgram)) GTEST_SKIP() << "program not built";
  struct Case {
    const char* name;
    const char* commands;
    bool startup;
  };
  const Case cases[] = {
      {"main from a header", "P -M one.c -o ONE.TOS", true},
      {"main from a header, hosted", "P --hosted -M one.c -o ONE.TOS", true},
      {"compiled, then linked", "P -c one.c && P -M one.o -o ONE.TOS", true},
      {"no main at all", "P -M lib.c -o ONE.TOS", false},
  };
  for (const Case& c : cases) {
    auto dir = fresh_dir("startup");
    spill(dir / "prog.h", "int main(void) { return 3; }\n");
    spill(dir / "one.c", "#include \"prog.h\"\n");
    spill(dir / "lib.c", "int twice(int v) { return 2 * v; }\n");
    std::string commands;
    for (const char* p = c.commands; *p; ++p)
      commands += *p == 'P' ? quote(kProgram.string()) + " -q" : std::string(1, *p);
    ASSERT_EQ(run_in(dir, commands + " 2>err.txt"), 0) << c.name << ": " << slurp(dir / "err.txt");
    const std::string map = slurp(dir / "ONE.map");
    EXPECT_EQ(map.find("[crt0.o]") != std::string::npos, c.startup) << c.name << ":\n" << map;
    stdfs::remove_all(dir);
  }
}

// __VERSION__ names da-zo and the version --dumpversion prints.
TEST(E2ePpVersion, VersionMacroNamesTheProgramsVersion) {
  if (!stdfs::exists(kProgram)) GTEST_SKIP() << "program not built";
  auto dir = fresh_dir("version");
  spill(dir / "v.c", "__VERSION__\n");
  ASSERT_EQ(run_in(dir, quote(kProgram.string()) + " --dumpversion >version.txt && " +
                            quote(kProgram.string()) + " -E v.c >out.txt"),
            0);
  std::string version = slurp(dir / "version.txt");
  while (!version.empty() && version.back() == '\n') version.pop_back();
  EXPECT_NE(slurp(dir / "out.txt").find("\"da-zo " + version + "\""), std::string::npos)
      << slurp(dir / "out.txt");
  stdfs::remove_all(dir);
}

}  // namespace
