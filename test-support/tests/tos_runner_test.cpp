// The TOS runner on small programs: each tests/data/tos_runner/*.s is
// assembled and linked by GNU binutils behind the shim and run in Hatari;
// the expected text is the program's output and its outcome, with an
// exception's PC given relative to _start.
#include "test_support/tos_runner.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "test_support/golden.hpp"

namespace test_support {
namespace {

std::string run_case(const GoldenCase& c) {
  if (!have_tos_runner()) return "(hatari or binutils missing)";
  TempDir dir("kz_tos_case");
  const std::string source = dir.write("prog.s", c.input);
  auto as = run_peer("m68k-linux-gnu-as -m68000 -o " + dir.file("prog.o").string() + " " + source,
                     PeerOutput::WithErrors);
  if (as.status != 0) return "as failed: " + as.output;
  std::string why;
  auto image = link_tos_with_gnu_ld(dir, {dir.file("prog.o").string()}, &why);
  if (!image) return "ld failed: " + why;
  // _start's address, from the same link written as ELF.
  auto nm = run_peer("m68k-linux-gnu-ld -T " + dir.file("tos_gnu.ld").string() +
                     " --oformat elf32-m68k -e __tos_shim_start -o " + dir.file("p.elf").string() + " " +
                     dir.file("tos_shim.o").string() + " " + dir.file("prog.o").string() +
                     " 2>/dev/null && m68k-linux-gnu-nm " + dir.file("p.elf").string() +
                     " | sed -n 's/^\\([0-9a-f]*\\) T _start$/\\1/p'");
  const std::uint32_t start = static_cast<std::uint32_t>(std::stoul("0" + nm.output, nullptr, 16));
  TosRun run = run_tos(*image);
  std::string outcome = run.outcome.text();
  if (run.outcome.kind == TosOutcome::Kind::Exception)
    outcome = fmt::format("exception {} pc _start+{:#x}", run.outcome.vector, run.outcome.pc - start);
  return run.output + "--\n" + outcome + "\n";
}

KZ_GOLDEN_SUITE(TosRunner, KZ_TEST_DATA_DIR "/tos_runner", ".s", run_case);

TEST(TosOutcome, Texts) {
  TosOutcome o;
  o.kind = TosOutcome::Kind::Exit;
  o.exit_code = -1;
  EXPECT_EQ(o.text(), "exit -1");
  o.kind = TosOutcome::Kind::Exception;
  o.vector = 3;
  o.pc = 0x1234;
  EXPECT_EQ(o.text(), "exception 3 pc 0x00001234");
  o.kind = TosOutcome::Kind::Unanswered;
  o.trap = 14;
  o.function = 17;
  EXPECT_EQ(o.text(), "unanswered trap 14 function 17");
}

TEST(TosRunner, NoImageIsAnEmulatorFailure) {
  if (!have_tos_runner()) GTEST_SKIP();
  TosRun run = run_tos(std::vector<std::uint8_t>{'n', 'o'});
  EXPECT_EQ(run.outcome.kind, TosOutcome::Kind::EmulatorFailure) << run.outcome.text();
}

// The shim reads the longer exception frames of the 68010 and beyond.
TEST(TosRunner, LaterProcessorsGiveTheSameOutcomes) {
  if (!have_tos_runner()) GTEST_SKIP();
  TempDir dir("kz_tos_cpu");
  for (const char* name : {"zero_divide", "answered_calls"}) {
    bool ok = false;
    std::string source = read_file_bytes(std::string(KZ_TEST_DATA_DIR "/tos_runner/") + name + ".s", &ok);
    ASSERT_TRUE(ok);
    dir.write("p.s", source);
    ASSERT_EQ(run_peer("m68k-linux-gnu-as -m68000 -o " + dir.file("p.o").string() + " " +
                       dir.file("p.s").string()).status, 0);
    auto image = link_tos_with_gnu_ld(dir, {dir.file("p.o").string()});
    ASSERT_TRUE(image);
    TosRunOptions st;
    TosRunOptions tt;
    tt.machine = "tt";
    tt.cpu_level = 3;
    tt.fpu = true;
    TosRun a = run_tos(*image, st);
    TosRun b = run_tos(*image, tt);
    EXPECT_EQ(a.output, b.output) << name;
    EXPECT_EQ(a.outcome.text(), b.outcome.text()) << name;
  }
}

}  // namespace
}  // namespace test_support
