// libm's accuracy before da-zo can compile it: m68k-linux-gnu-gcc compiles
// math.c with the built-in headers, the program of
// tests/data/runtime_c/libm_ulp.c runs under qemu-m68k (-cpu m68020, the
// FPU set to round every result to double, as the soft-float routines do)
// and prints each result's bits; each must lie within 1 ulp of glibc's on
// the same arguments (sqrt and fmod exactly; sinh and tanh above 1, where
// they still go through exp, within 2). One known point where glibc
// itself is 8 ulp off (cos near 5.3e255) is not among the arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>

#include "lib/runtime_build.hpp"
#include "runtime/embedded.hpp"
#include "test_support/golden.hpp"
#include "test_support/peer.hpp"
#include "test_support/qemu_rig.hpp"
#include "test_support/tos_runner.hpp"

namespace {

using test_support::run_peer;
using test_support::TempDir;

double from_hex(const std::string& text, std::size_t at) {
  const std::uint64_t bits = std::stoull(text.substr(at, 16), nullptr, 16);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

// Distance in ulps between two doubles of the same sign (a sign change
// counts as far).
std::uint64_t ulps(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return 0;
  std::int64_t x, y;
  std::memcpy(&x, &a, 8);
  std::memcpy(&y, &b, 8);
  if ((x < 0) != (y < 0)) return a == b ? 0 : UINT64_MAX;
  return x > y ? std::uint64_t(x - y) : std::uint64_t(y - x);
}

struct Function {
  const char* name;
  std::function<double(double, double)> glibc;
  std::uint64_t allowed;
};

// Checks the program's lines against glibc on the same arguments: each
// function's results within its bound, `per_function` lines for each.
void check_against_glibc(const std::string& output, int per_function) {
  static const Function functions[] = {
      {"log", [](double x, double) { return std::log(x); }, 1},
      {"log10", [](double x, double) { return std::log10(x); }, 1},
      {"log2", [](double x, double) { return std::log2(x); }, 1},
      {"atan", [](double x, double) { return std::atan(x); }, 1},
      {"atan2", [](double x, double y) { return std::atan2(x, y); }, 1},
      {"asin", [](double x, double) { return std::asin(x); }, 1},
      {"acos", [](double x, double) { return std::acos(x); }, 1},
      {"sinh", [](double x, double) { return std::sinh(x); }, 2},
      {"cosh", [](double x, double) { return std::cosh(x); }, 1},
      {"tanh", [](double x, double) { return std::tanh(x); }, 2},
      {"exp", [](double x, double) { return std::exp(x); }, 1},
      {"sqrt", [](double x, double) { return std::sqrt(x); }, 0},
      {"hypot", [](double x, double y) { return std::hypot(x, y); }, 1},
      {"fmod", [](double x, double y) { return std::fmod(x, y); }, 0},
      {"sin", [](double x, double) { return std::sin(x); }, 1},
      {"cos", [](double x, double) { return std::cos(x); }, 1},
      {"tan", [](double x, double) { return std::tan(x); }, 1},
      {"pow", [](double x, double y) { return std::pow(x, y); }, 1},
  };
  std::istringstream lines(output);
  std::string line;
  int count = 0, reported = 0;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ASSERT_EQ(line.size(), 49u) << line;
    const Function& f = functions[line[0] - 'a'];
    const double x = from_hex(line, 1), y = from_hex(line, 17), r = from_hex(line, 33);
    const double g = f.glibc(x, y);
    const std::uint64_t u = ulps(r, g);
    if (u > f.allowed && reported++ < 20)
      ADD_FAILURE() << f.name << "(" << x << ", " << y << "): " << r << " against glibc's " << g
                    << ", " << u << " ulp";
    ++count;
  }
  EXPECT_EQ(count, 18 * per_function);
}

TEST(RuntimeMathLibrary, StaysWithinItsUlpBoundOfGlibc) {
  if (!test_support::rig_available() || !test_support::have_tool("m68k-linux-gnu-gcc"))
    GTEST_SKIP() << "qemu-m68k or m68k-linux-gnu-gcc missing";
  TempDir dir("kz_rt_libm");
  for (const auto& f : runtime::embedded_files()) {
    const std::filesystem::path p = dir.file(std::string(f.path));
    std::filesystem::create_directories(p.parent_path());
    dir.write(std::string(f.path), f.text);
  }
  dir.write("check.c", test_support::read_file_bytes(KZ_TEST_DATA_DIR "/runtime_c/libm_ulp.c"));
  dir.write("target.c",
            "void rig_write_c(const void*, long);\nvoid put(const char* t, long n) "
            "{ rig_write_c(t, n); }\n");
  const std::string d = dir.path().string();
  auto built = run_peer("cd " + d +
                            " && m68k-linux-gnu-gcc -m68020 -O1 -nostdinc -isystem headers "
                            "-ffreestanding -fno-builtin -w -c check.c target.c "
                            "sources/libm/math.c sources/libc/string.c",
                        test_support::PeerOutput::WithErrors);
  ASSERT_EQ(built.status, 0) << built.output;
  test_support::RigProgram p;
  p.cpu = "m68020";
  for (const char* o : {"check.o", "target.o", "math.o", "string.o"})
    p.inputs.push_back(test_support::RigInput::object(dir.read(o), o));
  // FPCR: round to double precision, to nearest.
  p.inputs.push_back(test_support::RigInput::gas(
      "\t.globl rig_main\nrig_main:\n\tfmove.l #0x80,%fpcr\n\tjmp check_main\n", "fpcr.s"));
  std::string libgcc = run_peer("m68k-linux-gnu-gcc -m68020 -print-libgcc-file-name").output;
  while (!libgcc.empty() && libgcc.back() == '\n') libgcc.pop_back();
  p.inputs.push_back(
      test_support::RigInput::archive(test_support::read_file_bytes(libgcc), "libgcc.a"));
  p.time_limit_seconds = 60;
  const auto run = test_support::run_on_qemu(p);
  ASSERT_EQ(run.outcome, test_support::RigRun::Outcome::Exited) << run.log;

  check_against_glibc(run.output, 400);
}

// The same library as da-zo builds it for a program, run in Hatari: the
// 68000 with soft float, and the 68030 with its FPU.
TEST(RuntimeMathLibrary, BuiltByDaZoStaysWithinItsUlpBound) {
  if (!test_support::have_tos_runner()) GTEST_SKIP() << "hatari or binutils missing";
  constexpr int kPerFunction = 12;
  struct Key {
    const char* args;
    test_support::TosRunOptions machine;
  };
  test_support::TosRunOptions st, tt = test_support::tt_68030(true);
  st.vbls = tt.vbls = 3000;
  const Key keys[] = {{"--soft-float", st}, {"--mcpu 68030 --hard-float", tt}};
  TempDir dir("kz_rt_libm_tos");
  std::string why;
  ASSERT_TRUE(test_support::assemble_tos_shim(dir, &why)) << why;
  auto crt0 = cc::lib::assemble_crt0_for_options(false, std::nullopt, false);
  ASSERT_TRUE(crt0.ok()) << crt0.error();
  dir.write("crt0.o", *crt0);
  dir.write("check.c", test_support::read_file_bytes(KZ_TEST_DATA_DIR "/runtime_c/libm_ulp.c"));
  // Freestanding, so that only libm is built for the link: the lines go out
  // through GEMDOS, and memcpy is the program's own, declared by a string.h
  // of the test's.
  std::filesystem::create_directories(dir.file("inc"));
  dir.write("inc/string.h", "#include <stddef.h>\nvoid* memcpy(void* d, const void* s, size_t n);\n");
  dir.write("main.c",
            "#include <osbind.h>\n#include <stddef.h>\nint check_main(void);\n"
            "void put(const char* t, long n) { Fwrite(1, n, t); }\n"
            "void* memcpy(void* d, const void* s, size_t n) { char* o = d; const char* i = s; "
            "while (n--) *o++ = *i++; return d; }\nint main(void) { return check_main(); }\n");
  for (const Key& k : keys) {
    SCOPED_TRACE(k.args);
    auto built = run_peer("cd " + dir.path().string() + " && " KZ_BINARY_DIR "/da-zo -O2 " + k.args +
                              " -DPER_FUNCTION=" + std::to_string(kPerFunction) +
                              " -Iinc -e __tos_shim_start -o ULP.TOS tos_shim.o crt0.o check.c main.c -lm",
                          test_support::PeerOutput::WithErrors);
    ASSERT_EQ(built.status, 0) << built.output;
    const std::string image = dir.read("ULP.TOS");
    const auto run = test_support::run_tos(std::vector<std::uint8_t>(image.begin(), image.end()), k.machine);
    ASSERT_EQ(run.outcome.text(), "exit 0");
    check_against_glibc(run.output, kPerFunction);
  }
}

}  // namespace
