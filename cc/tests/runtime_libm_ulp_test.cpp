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

#include "runtime/embedded.hpp"
#include "test_support/golden.hpp"
#include "test_support/peer.hpp"
#include "test_support/qemu_rig.hpp"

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

TEST(RuntimeMathLibrary, StaysWithinItsUlpBoundOfGlibc) {
  if (!test_support::rig_available() || !test_support::have_tool("m68k-linux-gnu-gcc"))
    GTEST_SKIP() << "qemu-m68k or m68k-linux-gnu-gcc missing";
  const Function functions[] = {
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

  std::istringstream lines(run.output);
  std::string line;
  int count = 0, reported = 0;
  while (std::getline(lines, line)) {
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
  EXPECT_EQ(count, 18 * 400);
}

}  // namespace
