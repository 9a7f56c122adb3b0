// Programs whose OS calls are the built-in headers' trap bindings, compiled
// from C, assembled by the built-in assembler, linked with the test
// runner's shim and run in Hatari.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <test_support/peer.hpp>
#include <test_support/tos_runner.hpp>

#include "backend/inline_asm_expand/inline_asm_expand.hpp"

#include "cc-core/context.hpp"
#include "cc-core/front_end.hpp"
#include "cc-core/lib/asm_bridge.hpp"
#include "fs/mem_fs.hpp"

namespace cc_core {
namespace {

struct Program {
  std::string error;
  test_support::TosRun run;
};

// A small-data program needs the linker that places the small-data
// sections and their base: da-zo links it behind the shim, and an entry of
// the test's own loads the base into a6 before the program's begin runs.
std::optional<std::vector<std::uint8_t>> link_small_data(const test_support::TempDir& dir, const std::string& prog,
                                                         std::string* why) {
  auto shim = test_support::assemble_tos_shim(dir, why);
  if (!shim) return std::nullopt;
  const std::string entry = dir.write("entry.s",
                                      "\txdef\t_start\n\txref\t__sda_base\n\txref\t_begin\n\tsection\ttext\n"
                                      "_start:\n\tlea\t__sda_base,a6\n\tjmp\t_begin\n");
  const std::string dazo = std::string(KZ_BINARY_DIR) + "/da-zo";
  const std::string out = dir.file("PROG.TOS").string();
  auto run = test_support::run_peer(dazo + " -c " + entry + " -o " + dir.file("entry.o").string() + " && " + dazo +
                                        " --small-data -nostdlib -e __tos_shim_start -o " + out + " " +
                                        shim->string() + " " + dir.file("entry.o").string() + " " + prog,
                                    test_support::PeerOutput::WithErrors);
  if (run.status != 0) {
    if (why) *why = run.output;
    return std::nullopt;
  }
  const std::string bytes = dir.read("PROG.TOS");
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

Program compile_and_run(const char* source, int level, bool small_data = false) {
  Program p;
  CompileOptions o;
  o.opt_flags.level = static_cast<std::uint8_t>(level);
  o.opt_flags.small_data = small_data ? 1 : 0;
  o.opt_flags.pcrel_globals = 0;  // the string is addressed absolutely in this text
  auto cx = context::new_cc_context(fs::shared_posix_mem_fs());
  auto text = lib::compile_unit_to_asm(source, "prog.c", o, cx);
  if (!text.ok()) {
    p.error =
        "compile failed: " + (text.error().empty() ? std::string() : text.error().front().message);
    return p;
  }
  auto object = lib::assemble_generated_text(text.value().text, "prog.c", o);
  if (!object.ok()) {
    p.error = "assembly failed:\n" + text.value().text;
    for (const CcDiagnostic& d : object.error())
      p.error += "\n" + std::to_string(d.line) + ": " + d.message;
    return p;
  }
  test_support::TempDir dir("kz_inline_asm");
  std::string path = dir.write("prog.o", object.value().object);
  std::string why;
  auto image = small_data ? link_small_data(dir, path, &why) : test_support::link_tos_with_gnu_ld(dir, {path}, &why);
  if (!image) {
    p.error = "link failed: " + why;
    return p;
  }
  p.run = test_support::run_tos(*image);
  return p;
}

// A small-data program at -O0 and -O2: its output and a clean exit.
void expect_small_data_run(const std::string& src, std::string_view output) {
  for (int level : {0, 2}) {
    Program p = compile_and_run(src.c_str(), level, true);
    ASSERT_EQ(p.error, "") << "at -O" << level;
    EXPECT_EQ(p.run.output, output) << "at -O" << level;
    EXPECT_EQ(p.run.outcome.text(), "exit 0") << "at -O" << level;
  }
}

TEST(InlineAsmRun, HelloThroughCconws) {
  if (!test_support::have_tos_runner()) GTEST_SKIP() << "no Hatari or m68k binutils";
  const char* src =
      "#include <osbind.h>\n"
      "int start(void) {\n"
      "  long r = Cconws(\"Hello\\r\\n\");\n"
      "  return r < 0;\n"
      "}\n";
  for (int level : {0, 2}) {
    Program p = compile_and_run(src, level);
    ASSERT_EQ(p.error, "") << "at -O" << level;
    EXPECT_EQ(p.run.output, "Hello\r\n") << "at -O" << level;
    EXPECT_EQ(p.run.outcome.text(), "exit 0") << "at -O" << level;
  }
}

// What the small-data programs below share: a global read outside the
// statements, the base as the program began, and a C function that notes
// the a6 it ran with.
constexpr const char* kA6Functions =
      "#include <osbind.h>\n"
      "int g = 40, seen;\n"
      "long base, base_in_get;\n"
      "long a6_now(void) { long v; __asm__ volatile(\"move.l a6,%0\" : \"=d\"(v)); return v; }\n"
      "int get(void) { seen = g; base_in_get = a6_now(); return g + 2; }\n";

// Inline assembly that keeps its own value in a6 calls C functions by jsr
// and by a branch to subroutine: the outside code runs with the small-data
// base in a6, and the statement finds its own a6 again after each call. The
// unit keeps small data, its globals read relative to a6.
TEST(InlineAsmRun, OwnA6AcrossStagedCallsAndBranches) {
  if (!test_support::have_tos_runner()) GTEST_SKIP() << "no Hatari or m68k binutils";
  const std::string src = std::string(kA6Functions) +
      "void note(void) { if (a6_now() == base) Cconws(\"branched\\r\\n\"); }\n"
      "int step(int x) {\n"
      "  __asm__ volatile(\"move.l %0,a6\\n\\tjsr _get\\n\\tadd.l d0,a6\\n\\tmove.l a6,%0\"\n"
      "                   : \"+d\"(x) : : \"a6\", \"d0\", \"d1\", \"a0\", \"a1\");\n"
      "  return x + g;\n"
      "}\n"
      "int begin(void) {\n"
      "  base = a6_now();\n"
      "  int x = step(7);\n"
      "  if (x == 89 && seen == 40 && base_in_get == base) Cconws(\"staged\\r\\n\");\n"
      "  __asm__ volatile(\"move.l #123,a6\\n\\tbsr _note\\n\\tcmp.l #123,a6\\n\\tseq %0\"\n"
      "                   : \"=d\"(x) : : \"a6\", \"d0\", \"d1\", \"d2\", \"a0\", \"a1\", "
      "\"a2\");\n"
      "  return (x & 0xFF) != 0xFF;\n"
      "}\n";
  expect_small_data_run(src, "staged\r\nbranched\r\n");
}

// Jumps and calls through an address register while the statement keeps
// its own a6: each target is checked when it runs. A C function outside
// the statement runs with the small-data base and the statement finds its
// own a6 after the call; a jump and a call to the statement's own labels
// keep a6 as it is.
TEST(InlineAsmRun, OwnA6AcrossComputedJumpsAndCalls) {
  if (!test_support::have_tos_runner()) GTEST_SKIP() << "no Hatari or m68k binutils";
  const std::string src = std::string(kA6Functions) +
      "int through(int x) {\n"
      "  __asm__ volatile(\"move.l %0,a6\\n\\tlea _get,a0\\n\\tjsr (a0)\\n\\tadd.l d0,a6\\n\"\n"
      "                   \"\\tlea in_one,a0\\n\\tjmp (a0)\\n\\tsuba.l a6,a6\\n\"\n"
      "                   \"in_one:\\tlea in_sub,a0\\n\\tjsr 0(a0)\\n\\tbra in_done\\n\"\n"
      "                   \"in_sub:\\taddq.l #5,a6\\n\\trts\\n\"\n"
      "                   \"in_done:\\tmove.l a6,%0\"\n"
      "                   : \"+d\"(x) : : \"a6\", \"d0\", \"d1\", \"a0\", \"a1\");\n"
      "  return x + g;\n"
      "}\n"
      "int begin(void) {\n"
      "  base = a6_now();\n"
      "  int x = through(7);\n"
      "  if (x == 94 && seen == 40 && base_in_get == base && a6_now() == base)\n"
      "    Cconws(\"checked\\r\\n\");\n"
      "  return x != 94;\n"
      "}\n";
  expect_small_data_run(src, "checked\r\n");
}

// Inline assembly that changes a6 under -msmall-data, one statement shape
// a case: whether -S keeps the module's small globals relative to a6, and
// that the program reads them right either way. A block that saves and
// restores a6 around an outside call, or jumps through a register to a
// label of its own, keeps small data; a block that returns with rts after
// setting a6, by its name or through an EQUR alias, makes the module drop
// it.
TEST(InlineAsmRun, SmallDataKeptOrDroppedByA6Use) {
  if (!test_support::have_tos_runner()) GTEST_SKIP() << "no Hatari or m68k binutils";
  const struct {
    const char* name;
    const char* function;  // int work(int x), 7 in, 89 out
    bool keeps_small_data;
  } cases[] = {
      {"saved and restored around an outside call",
       "int work(int x) {\n"
       "  __asm__ volatile(\"move.l a6,-(sp)\\n\\tmove.l %0,a6\\n\\tjsr _get\\n\\tadd.l d0,a6\\n\"\n"
       "                   \"\\tmove.l a6,%0\\n\\tmove.l (sp)+,a6\"\n"
       "                   : \"+d\"(x) : : \"a6\", \"d0\", \"d1\", \"a0\", \"a1\");\n"
       "  return x + g;\n"
       "}\n",
       true},
      {"a jump through a register to a label of its own",
       "int work(int x) {\n"
       "  __asm__ volatile(\"move.l %0,a6\\n\\tlea in_tab(pc),a0\\n\\tjmp (a0)\\n\\tsuba.l a6,a6\\n\"\n"
       "                   \"in_tab:\\tadd.l #42,a6\\n\\tmove.l a6,%0\"\n"
       "                   : \"+d\"(x) : : \"a6\", \"a0\");\n"
       "  return x + g;\n"
       "}\n",
       true},
      {"a return inside the block after a6 was set",
       "int work(int x) {\n"
       "  __asm__ volatile(\"bsr in_set\\n\\tbra in_out\\n\"\n"
       "                   \"in_set:\\tmove.l %0,a6\\n\\tadd.l #42,a6\\n\\trts\\n\"\n"
       "                   \"in_out:\\tmove.l a6,%0\"\n"
       "                   : \"+d\"(x) : : \"a6\");\n"
       "  return x + g;\n"
       "}\n",
       false},
      {"an EQUR alias of a6 set before a return inside the block",
       "int work(int x) {\n"
       "  __asm__ volatile(\"base equr a6\\n\\tbsr in_set\\n\\tbra in_out\\n\"\n"
       "                   \"in_set:\\tmove.l %0,base\\n\\tadd.l #42,base\\n\\trts\\n\"\n"
       "                   \"in_out:\\tmove.l base,%0\"\n"
       "                   : \"+d\"(x) : : \"a6\");\n"
       "  return x + g;\n"
       "}\n",
       false},
  };
  for (const auto& c : cases) {
    const std::string src = std::string(kA6Functions) + c.function +
                            "int begin(void) {\n"
                            "  if (work(7) == 89) Cconws(\"read\\r\\n\");\n"
                            "  return 0;\n"
                            "}\n";
    CompileOptions o;
    o.opt_flags.level = 2;
    o.opt_flags.small_data = 1;
    o.opt_flags.pcrel_globals = 0;
    auto cx = context::new_cc_context(fs::shared_posix_mem_fs());
    auto text = lib::compile_unit_to_asm(src, "prog.c", o, cx);
    ASSERT_TRUE(text.ok()) << c.name;
    EXPECT_EQ(text.value().text.find("_g-__sda_base(a6)") != std::string::npos, c.keeps_small_data)
        << c.name << "\n" << text.value().text;
    expect_small_data_run(src, "read\r\n");
  }
}

// File-scope assembly written with the jump-branch spellings assembles
// into the plain branches and runs.
TEST(InlineAsmRun, FileScopeJumpBranches) {
  if (!test_support::have_tos_runner()) GTEST_SKIP() << "no Hatari or m68k binutils";
  const struct {
    const char* src;
    const char* outcome;
  } cases[] = {
      {"__asm__(\"    xdef _jtest\\n_jtest:\\n    moveq #1,d0\\n    jbra .Lx\\n    moveq #2,d0\\n.Lx:\\n    rts\\n\");\n"
       "int jtest(void); int start(void) { return jtest(); }\n",
       "exit 1"},
      {"__asm__(\"    xdef _jmix\\n_jmix:\\n    moveq #0,d0\\n    jbsr .Ladd\\n    tst.l d0\\n    jbeq.s .Lzero\\n\"\n"
       "        \"    cmp.l #1,d0\\n    jhi .Lbig\\n    jra .Lone\\n.Lzero: moveq #5,d0\\n    rts\\n\"\n"
       "        \".Lbig: moveq #6,d0\\n    rts\\n.Lone: moveq #7,d0\\n    rts\\n.Ladd: addq.l #1,d0\\n    rts\\n\");\n"
       "int jmix(void); int start(void) { return jmix(); }\n",
       "exit 7"},
      // Labels without a colon in column one, before a jump-branch and
      // alone before a return.
      {"__asm__(\"    xdef _jbare\\n_jbare moveq #3,d0\\nskip jbne.s over\\n    moveq #4,d0\\nover jra done\\n\"\n"
       "        \"    moveq #5,d0\\ndone\\n    rts\\n\");\n"
       "int jbare(void); int start(void) { return jbare(); }\n",
       "exit 3"},
  };
  for (const auto& c : cases)
    for (int level : {0, 2}) {
      Program p = compile_and_run(c.src, level);
      ASSERT_EQ(p.error, "") << c.src << " at -O" << level;
      EXPECT_EQ(p.run.outcome.text(), c.outcome) << c.src << " at -O" << level;
    }
}

// One function calling every trap macro of the three headers, each
// argument a value of its own.
std::string every_binding_source() {
  std::string calls;
  int value = 1;
  const std::regex define(R"(^#define ([A-Z][A-Za-z0-9_]*)\(([^)]*)\) .*__kz_trap_)");
  for (const char* header : {"gemdos.h", "bios.h", "xbios.h"}) {
    std::ifstream in(std::string(KZ_TEST_DATA_DIR) + "/../../../runtime/headers/" + header);
    std::string line;
    while (std::getline(in, line)) {
      std::smatch m;
      if (!std::regex_search(line, m, define)) continue;
      std::string args;
      std::string params = m[2];
      if (!params.empty()) {
        std::size_t n = static_cast<std::size_t>(std::count(params.begin(), params.end(), ',')) + 1;
        for (std::size_t i = 0; i < n; ++i) args += fmt::format("{}{}", i ? ", " : "", value++);
      }
      calls += fmt::format("  (void)({}({}));\n", m[1].str(), args);
    }
  }
  return "#include <osbind.h>\nvoid every_call(void) {\n" + calls + "}\n";
}

TEST(InlineAsmRun, EveryBindingCompilesAndAssembles) {
  std::string src = every_binding_source();
  ASSERT_GT(std::count(src.begin(), src.end(), '\n'), 100) << src;
  for (int level : {0, 2})
    for (std::uint8_t cpu : {std::uint8_t{0}, std::uint8_t{2}})
      for (bool short_int : {false, true}) {
        CompileOptions o;
        o.opt_flags.level = static_cast<std::uint8_t>(level);
        o.opt_flags.pcrel_globals = 0;
        o.cpu = cpu;
        o.short_int = short_int;
        auto cx = context::new_cc_context(fs::shared_posix_mem_fs());
        auto text = lib::compile_unit_to_asm(src, "calls.c", o, cx);
        std::string where = fmt::format("-O{} cpu {} short {}", level, cpu, short_int);
        ASSERT_TRUE(text.ok()) << where << ": "
                               << (text.error().empty() ? "" : text.error().front().message);
        EXPECT_TRUE(text.value().diagnostics.empty())
            << where << ": " << text.value().diagnostics.front().message;
        auto object = lib::assemble_generated_text(text.value().text, "calls.c", o);
        EXPECT_TRUE(object.ok()) << where;
        // Plain trap statements need no expansion: the module is handed
        // back as it is, no copy made.
        auto unit = lib::compile_unit_to_module(src, "calls.c", o, cx);
        ASSERT_TRUE(unit.ok()) << where;
        EXPECT_TRUE(std::holds_alternative<inline_asm_expand::Unchanged>(
            inline_asm_expand::expand_inline_asm(unit.value().module, cpu, 0, false, cx)))
            << where;
      }
}

}  // namespace
}  // namespace cc_core
