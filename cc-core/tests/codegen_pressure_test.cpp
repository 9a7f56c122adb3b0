// Generated pressure programs: many int, long long, float and double values
// live across calls and loops at once (more than the registers hold), a
// long straight-line function over a rolling window of values (one of them
// past the main allocator's 4000 IR instructions), a frame
// whose spill slots lie past d16(a5) reach, and an early return taken
// before the register saves. CI keeps
// them small: allocation time grows faster than linearly with the length of
// a straight-line block (600 statements take 38 s at -O2 in a release
// build), so the sizes that reach 4000 IR instructions are for hand runs. Built by da-zo (68000 and 68020, -O0 and -O2, the 68040 with
// its FPU, and small data) and by m68k-linux-gnu-gcc (with its FPU: every float result
// is exact, so no rounding can differ), run under qemu-m68k; the outputs
// agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include <test_support/c_diff.hpp>
#include <test_support/peer.hpp>

namespace {

namespace fs = std::filesystem;

const std::string kDazo = std::string(KZ_BINARY_DIR) + "/da-zo";

// `live` values of each kind computed before a call, all read after it,
// inside a loop that carries them from trip to trip.
std::string across_calls(int live) {
  std::string c = "static volatile int sink;\nstatic int bump(int k) { sink += k; return k + 1; }\n";
  c += "static void across_calls(int seed) {\n  int trip;\n";
  for (int k = 0; k < live; ++k)
    c += fmt::format("  int i{0} = seed * {1} + {0}; long long l{0} = (long long)seed * {2}LL - {0};\n"
                     "  float f{0} = (float)seed * {3}.5f; double d{0} = (double)seed * {4}.25;\n",
                     k, k + 3, 0x10001 * (k + 1), k + 1, k + 2);
  c += "  for (trip = 0; trip < 3; ++trip) {\n    int r = bump(trip);\n";
  for (int k = 0; k < live; ++k)
    c += fmt::format("    i{0} = i{0} * 3 + r; l{0} = (l{0} << 1) ^ i{0}; f{0} = f{0} * 0.75f + (float)r;"
                     " d{0} = d{0} * 1.25 - f{0};\n",
                     k);
  c += "    r = bump(r);\n  }\n";
  for (int k = 0; k < live; ++k)
    c += fmt::format("  {{ union {{ float f; unsigned long u; }} uf; union {{ double d; unsigned long long u; }} ud;\n"
                     "    uf.f = f{0}; ud.d = d{0};\n"
                     "    show(\"i{0}\", (unsigned long)i{0}); show64(\"l{0}\", (unsigned long long)l{0});\n"
                     "    show(\"f{0}\", uf.u); show64(\"d{0}\", ud.u); }}\n",
                     k);
  return c + "}\n";
}

// One block of `n` dependent statements over a rolling window of values.
std::string straight_line(int n, const char* name = "straight_line") {
  std::string c = fmt::format("static unsigned long {}(volatile unsigned long *v) {{\n", name);
  for (int k = 0; k < 10; ++k) c += fmt::format("  unsigned long a{} = v[{}];\n", k, k);
  for (int k = 0; k < n; ++k)
    c += fmt::format("  a{0} = (a{0} + a{1}) ^ (a{2} << {3}) ^ (a{4} >> {5});\n", k % 10, (k + 3) % 10,
                     (k + 7) % 10, k % 7 + 1, (k + 2) % 10, k % 5 + 2);
  c += "  return a0";
  for (int k = 1; k < 10; ++k) c += fmt::format(" + a{}", k);
  return c + ";\n}\n";
}

// A frame past 32 KB: local arrays filling nearly all of d16(a5) reach, then
// `live` values of each kind live across calls, so the spill slots below
// the arrays lie out of that reach. A zero seed returns early.
std::string far_frame(int live) {
  std::string c = "static int far_frame(int seed) {\n  volatile unsigned char big[4080]";
  for (int k = 1; k < 8; ++k) c += fmt::format(", b{}[4080]", k);
  c += ";\n  int trip;\n";
  c += "  if (!seed) return 0;\n  big[0] = (unsigned char)seed; big[4000] = (unsigned char)(seed >> 1);\n";
  for (int k = 1; k < 8; ++k) c += fmt::format("  b{0}[{0}] = (unsigned char)(seed + {0});\n", k);
  for (int k = 0; k < live; ++k)
    c += fmt::format("  int i{0} = seed * {1} + {0}; long long l{0} = (long long)seed * {2}LL + {0};"
                     " double d{0} = (double)seed * {0}.5;\n",
                     k, k + 5, 0x10003 * (k + 1));
  c += "  for (trip = 0; trip < 2; ++trip) {\n    int r = bump(trip + big[0]);\n";
  for (int k = 0; k < live; ++k)
    c += fmt::format("    i{0} = i{0} * 5 + r; l{0} = (l{0} >> 1) + i{0}; d{0} = d{0} * 0.5 + (double)i{0};\n", k);
  c += "    big[trip * 1000] = (unsigned char)bump(r + b7[7]);\n  }\n  {\n    unsigned long long m = 0;\n";
  for (int k = 0; k < live; ++k)
    c += fmt::format("    {{ union {{ double d; unsigned long long u; }} u; u.d = d{0};"
                     " m = m * 31 + (unsigned long long)i{0} + (unsigned long long)l{0} + u.u; }}\n",
                     k);
  c += "    show64(\"far\", m);\n  }\n  return big[0] + big[4000] + big[1000] + b3[3];\n}\n";
  return c;
}

// A pointer read and tested before any value needs a callee-saved
// register: the early return runs before the saves.
std::string early_return() {
  std::string c = "static int early_return(volatile int *p) {\n  int n = *p;\n  if (!n) return 0;\n";
  for (int k = 0; k < 10; ++k) c += fmt::format("  int e{0} = p[{1}] * n;\n", k, k + 1);
  c += "  bump(n);\n  return e0";
  for (int k = 1; k < 10; ++k) c += fmt::format(" ^ (e{} + {})", k, k);
  return c + ";\n}\n";
}

std::string program() {
  std::string c = "#include \"rig_print.h\"\n\n";
  c += across_calls(4);
  c += straight_line(120);
  // Over 4000 IR instructions: the fallback allocator's.
  c += straight_line(1000, "fallback_line");
  c += far_frame(6);
  c += early_return();
  c += "int main(void) {\n  static volatile unsigned long v[16] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144,"
       " 233, 377, 610, 987, 1597};\n  static volatile int w[12] = {0, 4, 9, 16, 25, 36, 49, 64, 81, 100, 121, 144};\n"
       "  across_calls(7);\n  across_calls(-3);\n"
       "  show(\"straight\", straight_line(v));\n  show(\"fallback\", fallback_line(v));\n"
       "  show(\"far0\", (unsigned long)far_frame(0));\n  show(\"far7\", (unsigned long)far_frame(7));\n"
       "  show(\"early0\", (unsigned long)early_return(w));\n  w[0] = 3;\n"
       "  show(\"early3\", (unsigned long)early_return(w));\n  return 0;\n}\n";
  return c;
}

struct PressureCase {
  std::string name;
  test_support::CDiffBuild build;
  bool slice = false;  // run without KZ_LONG_TESTS
};

void PrintTo(const PressureCase& c, std::ostream* os) { *os << c.name; }

class Pressure : public ::testing::TestWithParam<PressureCase> {};

TEST_P(Pressure, OutputEqualsGccBuild) {
  if (!test_support::c_diff_available() || !fs::exists(kDazo)) GTEST_SKIP() << "needs gcc, the qemu rig and da-zo";
  if (!GetParam().slice && !test_support::long_runs())
    GTEST_SKIP() << "outside the default slice (KZ_LONG_TESTS=1 runs it)";
  test_support::TempDir dir("kz_pressure");
  const std::string src = dir.write("pressure.c", program());
  const test_support::CDiffBuild& b = GetParam().build;
  if (b.options.find("--small-data") != std::string::npos) {
    // GNU ld, which links the qemu rig, has no small-data base: this build
    // is compiled (selected, allocated and validated) and assembled only.
    auto c = test_support::run_peer(kDazo + " -q -c --mcpu " + b.cpu + " " + b.level + " --soft-float -DRIG_CALL=__cdecl " + b.options + " -I " +
                                        test_support::rig_headers_dir().string() + " " + src +
                                        " -o " + dir.file("pressure.o").string(),
                                    test_support::PeerOutput::WithErrors);
    EXPECT_EQ(c.status, 0) << c.output;
    EXPECT_EQ(c.output, "");
    return;
  }
  auto run = test_support::run_c_diff(kDazo, src, b);
  ASSERT_TRUE(run.ok) << run.log;
  EXPECT_EQ(run.output, run.reference);
}

INSTANTIATE_TEST_SUITE_P(
    Builds, Pressure,
    ::testing::Values(PressureCase{"m68000_O0", {"68000", "-O0", "", ""}},
                      PressureCase{"m68000_O2", {"68000", "-O2", "", ""}, true},
                      PressureCase{"m68020_O2", {"68020", "-O2", "", ""}},
                      PressureCase{"m68040_O2_hard_float", {"68040", "-O2", "--hard-float", ""}},
                      PressureCase{"m68040_O0_hard_float", {"68040", "-O0", "--hard-float", ""}},
                      PressureCase{"m68000_O0_small_data", {"68000", "-O0", "--small-data", ""}},
                      PressureCase{"m68000_O2_small_data", {"68000", "-O2", "--small-data", ""}, true}),
    [](const ::testing::TestParamInfo<PressureCase>& i) { return i.param.name; });

}  // namespace
