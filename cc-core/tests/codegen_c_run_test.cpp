// C programs compiled by da-zo (-S, then its own assembler) and run under
// qemu-m68k through the rig: each file of tests/data/c_run names the exit
// status its main returns in a first line "// exit: N". Each runs at -O0
// and -O2 on the 68000 and the 68020, linked with the soft-float and integer
// helper archives da-zo builds.
// The routines of tests/data/c_harness run under the register harness,
// which checks what they return and what they leave of the caller's state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include <test_support/call_harness.hpp>
#include <test_support/peer.hpp>
#include <test_support/qemu_rig.hpp>

namespace {

namespace fs = std::filesystem;

const std::string kCodegenCRunDazo = std::string(KZ_BINARY_DIR) + "/da-zo";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int expected_status(const std::string& source) {
  const std::string tag = "// exit: ";
  if (source.compare(0, tag.size(), tag) != 0) return -1;
  return std::stoi(source.substr(tag.size()));
}

// Builds and runs every program of tests/data/<folder> for each cpu at each
// level (-O0 and -O2 unless named) with the given further options.
void run_programs(const char* folder, std::initializer_list<const char*> cpus, const std::string& options,
                  std::initializer_list<const char*> levels = {"-O0", "-O2"}) {
  test_support::TempDir dir(std::string("kz_codegen_") + folder);
  // The integer and soft-float helpers, from the runtime --emit-runtime writes.
  const fs::path intrt = test_support::emitted_runtime(kCodegenCRunDazo) / "libintrt.a";
  const fs::path softfloat = test_support::emitted_runtime(kCodegenCRunDazo) / "libsoftfloat-correct.a";
  ASSERT_TRUE(fs::exists(intrt));
  ASSERT_TRUE(fs::exists(softfloat));
  std::vector<fs::path> sources;
  for (const auto& e : fs::directory_iterator(fs::path(KZ_TEST_DATA_DIR) / folder))
    if (e.path().extension() == ".c") sources.push_back(e.path());
  std::sort(sources.begin(), sources.end());
  ASSERT_FALSE(sources.empty());
  for (const fs::path& src : sources) {
    const int status = expected_status(read_file(src));
    ASSERT_GE(status, 0) << src << " names no exit status";
    for (const char* cpu : cpus)
      for (const char* level : levels) {
        SCOPED_TRACE(src.filename().string() + " -m" + cpu + " " + level);
        const std::string s = (dir.path() / "unit.s").string();
        const std::string o = (dir.path() / "unit.o").string();
        const std::string machine = std::string(" -m") + cpu + options + " ";
        auto c = test_support::run_peer(kCodegenCRunDazo + " -S" + machine + level + " " + src.string() + " -o " + s,
                                        test_support::PeerOutput::WithErrors);
        ASSERT_EQ(c.status, 0) << c.output;
        auto a = test_support::run_peer(kCodegenCRunDazo + " -c" + machine + s + " -o " + o, test_support::PeerOutput::WithErrors);
        ASSERT_EQ(a.status, 0) << a.output;
        test_support::RigProgram p;
        p.entry = "_main";
        p.cpu = std::string("m") + cpu;
        p.inputs.push_back(test_support::RigInput::object(read_file(o), "unit.o"));
        p.inputs.push_back(test_support::RigInput::archive(read_file(softfloat), "libsoftfloat-correct.a"));
        p.inputs.push_back(test_support::RigInput::archive(read_file(intrt), "libintrt.a"));
        auto run = test_support::run_on_qemu(p);
        ASSERT_EQ(run.outcome, test_support::RigRun::Outcome::Exited) << run.log << run.output;
        EXPECT_EQ(run.status, status);
      }
  }
}

TEST(CodegenCRun, ProgramsReturnTheirStatusAtEachLevel) {
  if (!test_support::rig_available() || !fs::exists(kCodegenCRunDazo)) GTEST_SKIP() << "needs the qemu rig and da-zo";
  run_programs("c_run", {"68000", "68020"}, " --soft-float");
}

// Programs whose values wrap where ranges might assume they do not:
// narrowed and unsigned counters, casts of signed chars, read-only tables
// and counted loops, at every level.
TEST(CodegenCRun, RangeProgramsReturnTheirStatusAtEachLevel) {
  if (!test_support::rig_available() || !fs::exists(kCodegenCRunDazo)) GTEST_SKIP() << "needs the qemu rig and da-zo";
  run_programs("c_run_ranges", {"68000", "68020"}, " --soft-float", {"-O0", "-O1", "-O2", "-O3", "-O2 -Os"});
}

// Loops of every shape the peephole rotates or counts, at every level.
TEST(CodegenCRun, LoopProgramsReturnTheirStatusAtEachLevel) {
  if (!test_support::rig_available() || !fs::exists(kCodegenCRunDazo)) GTEST_SKIP() << "needs the qemu rig and da-zo";
  run_programs("c_run_loops", {"68000", "68020"}, " --soft-float", {"-O0", "-O1", "-O2", "-O3", "-O2 -Os"});
}

// Programs of the shapes the late peephole families rewrite, at every
// level.
TEST(CodegenCRun, PeepholeProgramsReturnTheirStatusAtEachLevel) {
  if (!test_support::rig_available() || !fs::exists(kCodegenCRunDazo)) GTEST_SKIP() << "needs the qemu rig and da-zo";
  run_programs("c_run_peephole", {"68000", "68020"}, " --soft-float", {"-O0", "-O1", "-O2", "-O3", "-O2 -Os"});
}

// The programs of tests/data/c_run_fpu, built for an FPU: a 68020 with a
// 68881 and a 68040 (whose FPU leaves out fintrz), at -O0, -O2 and -O3.
TEST(CodegenCRun, FpuProgramsReturnTheirStatusAtEachLevel) {
  if (!test_support::rig_available() || !fs::exists(kCodegenCRunDazo)) GTEST_SKIP() << "needs the qemu rig and da-zo";
  run_programs("c_run_fpu", {"68020", "68040"}, " --hard-float", {"-O0", "-O2", "-O3"});
}

// The same programs with the instruction scheduler on.
TEST(CodegenCRun, ScheduledProgramsReturnTheirStatus) {
  if (!test_support::rig_available() || !fs::exists(kCodegenCRunDazo)) GTEST_SKIP() << "needs the qemu rig and da-zo";
  const std::initializer_list<const char*> levels = {"--flags schedule=on -O2", "--flags schedule=on -O2 -Os"};
  for (const char* folder : {"c_run", "c_run_loops", "c_run_peephole"}) {
    SCOPED_TRACE(folder);
    run_programs(folder, {"68000", "68020"}, " --soft-float", levels);
  }
  run_programs("c_run_fpu", {"68020", "68040"}, " --hard-float", levels);
}

// Routines whose prologue moves past an early return (shrink-wrapping):
// both the early path and the body must hand back the caller's d2-d7,
// a2-a6 and SP. Each vector's first argument picks the path.
std::int32_t step(std::int32_t v) { return v * 3 + 1; }
struct HarnessCase {
  const char* routine;
  std::int32_t (*host)(std::int32_t, std::int32_t);
  std::vector<std::uint32_t> args;
};
const HarnessCase kEarlyExits[] = {
    {"_off_or_calls",
     [](std::int32_t off, std::int32_t b) {
       if (off) return -7;
       std::int32_t x = step(b), y = step(x), z = step(x + y);
       return x * y - z;
     },
     {1, 5, 0, 5, 0xffffffffu, 9, 0, 0x1234}},
    {"_flag_or_second",
     [](std::int32_t flag, std::int32_t b) { return flag != 0 ? b : step(b) ^ step(step(b)); },
     {3, 0x55aa, 0, 0x55aa, 0, 0xfffffff0u}},
    {"_two_guards",
     [](std::int32_t mode, std::int32_t seed) {
       if (mode > 5) return 1;
       if (mode < -5) return 2;
       for (int i = 0; i < 3; i++) seed = step(seed) + (seed >> 3);
       return seed;
     },
     {6, 1, 0xfffffff0u, 1, 0, 17, 5, 0xffffffd8u}},
};

TEST(CodegenCRun, EarlyExitsKeepTheCallersRegisters) {
  if (!test_support::rig_available() || !fs::exists(kCodegenCRunDazo)) GTEST_SKIP() << "needs the qemu rig and da-zo";
  test_support::TempDir dir("kz_codegen_c_harness");
  const fs::path intrt = test_support::emitted_runtime(kCodegenCRunDazo) / "libintrt.a";
  const std::string src = (fs::path(KZ_TEST_DATA_DIR) / "c_harness" / "early_exits.c").string();
  const std::uint16_t kept = test_support::d_regs(2, 7) | test_support::a_regs(2, 6) | test_support::kSpBit;
  for (const char* level : {"-O0", "-O2"}) {
    SCOPED_TRACE(level);
    const std::string s = (dir.path() / "unit.s").string();
    const std::string o = (dir.path() / "unit.o").string();
    auto c = test_support::run_peer(kCodegenCRunDazo + " -S " + std::string(level) + " " + src + " -o " + s,
                                    test_support::PeerOutput::WithErrors);
    ASSERT_EQ(c.status, 0) << c.output;
    const std::string text = read_file(s);
    auto a = test_support::run_peer(kCodegenCRunDazo + " -c " + s + " -o " + o, test_support::PeerOutput::WithErrors);
    ASSERT_EQ(a.status, 0) << a.output;
    for (const HarnessCase& k : kEarlyExits) {
      SCOPED_TRACE(k.routine);
      // The saves really moved: the routine has its own prologue label.
      EXPECT_NE(text.find(".Lprologue" + std::string(k.routine) + ":"), std::string::npos) << text;
      test_support::CallHarness h;
      h.routine = k.routine;
      h.arguments = 2;
      h.libraries.push_back(test_support::RigInput::object(read_file(o), "unit.o"));
      h.libraries.push_back(test_support::RigInput::archive(read_file(intrt), "libintrt.a"));
      const auto r = test_support::run_call_harness(h, k.args);
      ASSERT_EQ(r.run.outcome, test_support::RigRun::Outcome::Exited) << r.run.log;
      ASSERT_EQ(r.results.size(), k.args.size() / 2);
      for (std::size_t i = 0; i < r.results.size(); ++i) {
        const auto x = static_cast<std::int32_t>(k.args[2 * i]), y = static_cast<std::int32_t>(k.args[2 * i + 1]);
        EXPECT_EQ(r.results[i].d[0], static_cast<std::uint32_t>(k.host(x, y))) << "vector " << i;
        EXPECT_EQ(r.results[i].changed & kept, 0u) << test_support::register_names(r.results[i].changed & kept);
      }
    }
  }
}

}  // namespace
