// The assembly road of -c end to end: the built program assembles .s and
// .S files in a fresh directory, and the objects it writes are checked
// with the binutils and elfutils readers (each check is skipped when its
// tool is not installed).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "test_support/peer.hpp"

#include "test_support/peer.hpp"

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
  std::ofstream(p, std::ios::binary) << text;
}

stdfs::path fresh_dir(const std::string& name) {
  auto dir =
      stdfs::temp_directory_path() / ("kz-e2e-asm-" + std::to_string(::getpid()) + "-" + name);
  stdfs::remove_all(dir);
  stdfs::create_directories(dir);
  return dir;
}

// Runs a shell command in dir, its output into dir/out.txt; the exit status.
int run_in(const stdfs::path& dir, const std::string& command) {
  return test_support::run_peer("cd '" + dir.string() + "' && " + command + " >out.txt 2>&1")
      .status;
}

// Assembles one file and checks the object with both readers.
std::string assemble(const stdfs::path& dir, const std::string& file, const std::string& text,
                     const std::string& extra = "") {
  spill(dir / file, text);
  const int rc = run_in(dir, "'" + kProgram.string() + "' -c " + extra + " " + file);
  EXPECT_EQ(rc, 0) << slurp(dir / "out.txt");
  stdfs::path object = dir / file;
  object.replace_extension("o");
  EXPECT_TRUE(stdfs::exists(object));
  if (test_support::have_tool("eu-elflint")) {
    EXPECT_EQ(run_in(dir, "eu-elflint --strict '" + object.string() + "'"), 0)
        << slurp(dir / "out.txt");
  }
  if (test_support::have_tool("m68k-linux-gnu-readelf")) {
    EXPECT_EQ(run_in(dir, "m68k-linux-gnu-readelf -W -s -r -x .data '" + object.string() + "'"), 0);
    return slurp(dir / "out.txt");
  }
  return {};
}

TEST(E2eAssemble, EmptyUnitIsTheMinimalObject) {
  const auto dir = fresh_dir("empty");
  assemble(dir, "empty.s", "");
  EXPECT_EQ(stdfs::file_size(dir / "empty.o"), 548u);
}

TEST(E2eAssemble, DataAndSymbolsReachTheObject) {
  const auto dir = fresh_dir("data");
  const std::string listing = assemble(dir, "data.s",
                                       "\tdata\n"
                                       "\txdef\ttable\n"
                                       "table:\tdc.l\ttable+4,ext\n"
                                       "\tdc.w\tcount\n"
                                       "count\tequ\t3\n"
                                       "\txref\text\n");
  if (listing.empty()) GTEST_SKIP() << "m68k-linux-gnu-readelf is not installed";
  EXPECT_NE(listing.find("table"), std::string::npos) << listing;
  EXPECT_NE(listing.find("R_68K_32"), std::string::npos) << listing;
  EXPECT_NE(listing.find("ext"), std::string::npos) << listing;
  EXPECT_NE(listing.find("00000004 00000000 0003"), std::string::npos) << listing;
}

TEST(E2eAssemble, CapitalSIsPreprocessedFirst) {
  const auto dir = fresh_dir("cpp");
  const std::string listing = assemble(dir, "pp.S",
                                       "#define VALUE 4660\n"
                                       "\tdata\n"
                                       "\tdc.w\tVALUE\n",
                                       "-x assembler-with-cpp");
  if (listing.empty()) GTEST_SKIP() << "m68k-linux-gnu-readelf is not installed";
  EXPECT_NE(listing.find("1234"), std::string::npos) << listing;
}

// A preprocessed assembly source sees __ASSEMBLER__ and the label prefix in
// every mode that preprocesses it, so a header shared with C hides its
// declarations and the dependency rule names what the assembly reads.
TEST(E2eAssemble, PreprocessedAssemblySeesTheAssemblerMacros) {
  const auto dir = fresh_dir("asm-macros");
  spill(dir / "decl.h",
        "#ifndef __ASSEMBLER__\nint f(void);\n#else\n#include \"asm_only.h\"\n#endif\n");
  spill(dir / "asm_only.h", "#define LABEL(x) __USER_LABEL_PREFIX__ ## x\n");
  const std::string source =
      "#include \"decl.h\"\n"
      "#ifndef __ASSEMBLER__\n#error not seen as assembly\n#endif\n"
      "\t.globl\t_f\n_f:\tmoveq\t#1,d0 | the result\n\trts\n";
  spill(dir / "f.S", source);
  spill(dir / "g.asm", source);
  const std::string da = "'" + kProgram.string() + "' ";
  EXPECT_EQ(run_in(dir, da + "-c f.S"), 0) << slurp(dir / "out.txt");
  EXPECT_EQ(run_in(dir, da + "-c -x assembler-with-cpp g.asm"), 0) << slurp(dir / "out.txt");
  EXPECT_EQ(run_in(dir, da + "-E f.S"), 0) << slurp(dir / "out.txt");
  EXPECT_EQ(slurp(dir / "out.txt").find("int f(void)"), std::string::npos) << slurp(dir / "out.txt");
  EXPECT_EQ(run_in(dir, da + "-MM f.S"), 0) << slurp(dir / "out.txt");
  EXPECT_NE(slurp(dir / "out.txt").find("asm_only.h"), std::string::npos) << slurp(dir / "out.txt");
  EXPECT_EQ(run_in(dir, da + "-c -MD f.S -o f2.o"), 0) << slurp(dir / "out.txt");
  EXPECT_NE(slurp(dir / "f2.d").find("asm_only.h"), std::string::npos) << slurp(dir / "f2.d");
  // A C unit still sees its declarations.
  spill(dir / "c.c", "#include \"decl.h\"\nint g(void) { return f(); }\n");
  EXPECT_EQ(run_in(dir, da + "-c c.c"), 0) << slurp(dir / "out.txt");
}

TEST(E2eAssemble, ErrorsFailTheUnitAndWriteNothing) {
  const auto dir = fresh_dir("error");
  spill(dir / "bad.s", "x\tequ\t1\nx\tequ\t2\n");
  EXPECT_EQ(run_in(dir, "'" + kProgram.string() + "' -c bad.s"), 1);
  EXPECT_FALSE(stdfs::exists(dir / "bad.o"));
  EXPECT_NE(slurp(dir / "out.txt").find("symbol 'x' already defined"), std::string::npos)
      << slurp(dir / "out.txt");
}

TEST(E2eAssemble, SeveralInputsGiveOneObjectEach) {
  const auto dir = fresh_dir("several");
  spill(dir / "a.s", "\tdata\n\tdc.b\t1\n");
  spill(dir / "b.s", "\tdata\n\tdc.b\t2\n");
  EXPECT_EQ(run_in(dir, "'" + kProgram.string() + "' -c a.s b.s"), 0) << slurp(dir / "out.txt");
  EXPECT_TRUE(stdfs::exists(dir / "a.o"));
  EXPECT_TRUE(stdfs::exists(dir / "b.o"));
  EXPECT_EQ(run_in(dir, "'" + kProgram.string() + "' -c a.s b.s -o x.o"), 2);
}

// -S --lto of one C input takes the road -c --lto takes: its text assembles
// to the code of the -c --lto object, not to the unit's own. The sample is
// one the link-time steps compile otherwise (the copy of the sum into the
// return register leaves the loop).
TEST(E2eAssemble, LtoTextOfOneInputIsTheLtoObjectsCode) {
  if (!test_support::have_tool("m68k-linux-gnu-objcopy")) GTEST_SKIP() << "binutils missing";
  const auto dir = fresh_dir("lto-text");
  spill(dir / "sum.c",
        "long gain = 5;\n"
        "long sum(const short *a, int n) {\n"
        "  long s = 0;\n"
        "  for (int i = 0; i < n; ++i) s += a[i] + gain;\n"
        "  return s;\n"
        "}\n");
  const std::string dazo = "'" + kProgram.string() + "' -O2 ";
  ASSERT_EQ(run_in(dir, dazo + "--lto -S sum.c && " + dazo + "-c sum.s -o text.o"), 0) << slurp(dir / "out.txt");
  ASSERT_EQ(run_in(dir, dazo + "--lto -c sum.c -o lto.o && " + dazo + "-c sum.c -o unit.o"), 0)
      << slurp(dir / "out.txt");
  const auto code = [&](const std::string& object) {
    EXPECT_EQ(run_in(dir, "m68k-linux-gnu-objcopy -O binary --only-section=.text " + object + " code.bin"), 0);
    return slurp(dir / "code.bin");
  };
  const std::string lto = code("lto.o");
  EXPECT_EQ(code("text.o"), lto);
  EXPECT_NE(code("unit.o"), lto);
}

// GCC's own assembly output (gcc -S -O2: J-forms, % registers, MIT
// operands, .section, .type, .size, .ident and # lines) assembles with -c,
// and once linked its code and read-only data are GNU as's byte for byte. (Data and BSS are
// placed at fixed addresses: the sections' alignments may differ.)
TEST(E2eAssemble, GccOutputAssemblesAsGnuAsDoes) {
  using test_support::have_tool;
  using test_support::run_peer;
  for (const char* tool :
       {"m68k-linux-gnu-gcc", "m68k-linux-gnu-as", "m68k-linux-gnu-ld", "m68k-linux-gnu-objcopy"})
    if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
  const std::vector<std::string> programs = {
      // recursion, loops, a call to a global defined in the unit, strings
      "extern int puts(const char *);\n"
      "int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }\n"
      "int loop(int *a, int n) { int s = 0; for (int i = 0; i < n; i++) {\n"
      "  if (a[i] > 10) s += a[i]; else s -= 3; } return s; }\n"
      "int hello(void) { puts(\"hello,\\n\\t\\\"world\\\"\"); return fib(10) + loop(0, 0); }\n",
      // a jump table, globals and statics, 64-bit arithmetic, library calls
      "int table[16]; static int counter = 1; int g = 5;\n"
      "const char *names[] = {\"zero\", \"one\", \"two\", \"three\"};\n"
      "int sw(int x) { switch (x) { case 0: return 11; case 1: return 22;\n"
      "  case 2: return counter++; case 3: return g * 3; case 4: return table[x];\n"
      "  case 5: return -7; case 6: return names[x & 3][0]; default: return 0; } }\n"
      "long long mul64(long long a, long long b) { return a * b; }\n"
      "int divs(int a, int b) { return a / b + a % b; }\n",
      // pointers, a static function called twice, floating point in software
      "struct node { struct node *next; int v; };\n"
      "extern void *malloc(unsigned long);\n"
      "struct node *push(struct node *h, int v) { struct node *n = malloc(sizeof *n);\n"
      "  if (!n) return h; n->next = h; n->v = v; return n; }\n"
      "double avg(int *a, int n) { double s = 0; for (int i = 0; i < n; i++) s += a[i];\n"
      "  return n ? s / n : 0; }\n"
      "static int big(int x) { int r = 0; for (int i = 0; i < x; i++) { r += i * x;\n"
      "  if (r > 1000) r -= 999; else if (r < -5) r = -r; } return r; }\n"
      "int use(int x) { return big(x) + big(x + 1); }\n",
  };
  const auto dir = fresh_dir("gcc");
  const std::string cd = "cd '" + dir.string() + "' && ";
  auto text_of = [&](const std::string& object) {
    const std::string linked = object + ".elf", bin = object + ".bin";
    EXPECT_EQ(
        run_peer(cd +
                     "m68k-linux-gnu-ld -Ttext=0 -Tdata=0x10000 -Tbss=0x20000 -e 0 "
                     "--unresolved-symbols=ignore-all -o " +
                     linked + " " + object + " && m68k-linux-gnu-objcopy -O binary -j .text " +
                     linked + " " + bin + " && m68k-linux-gnu-objcopy -O binary -j .rodata " +
                     linked + " " + bin + ".rodata",
                 test_support::PeerOutput::WithErrors)
            .status,
        0)
        << object;
    return slurp(dir / bin) + slurp(dir / (bin + ".rodata"));
  };
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const std::string stem = "u" + std::to_string(i);
    spill(dir / (stem + ".c"), programs[i]);
    const auto gcc = run_peer(cd + "m68k-linux-gnu-gcc -S -O2 -m68000 " + stem + ".c",
                              test_support::PeerOutput::WithErrors);
    ASSERT_EQ(gcc.status, 0) << gcc.output;
    ASSERT_EQ(run_peer(cd + "m68k-linux-gnu-as -m68000 -o " + stem + ".gnu.o " + stem + ".s",
                       test_support::PeerOutput::WithErrors)
                  .status,
              0);
    const std::string listing = assemble(dir, stem + ".s", slurp(dir / (stem + ".s")));
    const std::string ours = text_of(stem + ".o"), gnus = text_of(stem + ".gnu.o");
    EXPECT_FALSE(ours.empty()) << stem;
    EXPECT_EQ(ours, gnus) << programs[i];
  }
}

}  // namespace
