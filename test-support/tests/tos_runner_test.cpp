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

// Turns every way a case can end into text for the golden comparison: missing tools, an assembler
// or linker failure with its messages, or the program's output, a "--" line and the outcome.
std::string run_case(const GoldenCase& c) {
  if (!have_tos_runner()) return "(hatari or binutils missing)";
  TempDir dir("kz_tos_case");
  const std::string source = dir.write("prog.s", c.input);
  auto as = run_peer("m68k-linux-gnu-as -m68000 -o " + dir.file("prog.o").string() + " " + source,
                     PeerOutput::WithErrors);
  if (as.status != 0) return "as failed: " + as.output;
  std::string why;
  // This link has to come before the nm step below, which links again with the tos_gnu.ld and
  // tos_shim.o that it leaves in the directory.
  auto image = link_tos_with_gnu_ld(dir, {dir.file("prog.o").string()}, &why);
  if (!image) return "ld failed: " + why;
  // _start's address, from the same link written as ELF.
  auto nm = run_peer("m68k-linux-gnu-ld -T " + dir.file("tos_gnu.ld").string() +
                     " --oformat elf32-m68k -e __tos_shim_start -o " + dir.file("p.elf").string() + " " +
                     dir.file("tos_shim.o").string() + " " + dir.file("prog.o").string() +
                     " 2>/dev/null && m68k-linux-gnu-nm " + dir.file("p.elf").string() +
                     " | sed -n 's/^\\([0-9a-f]*\\) T _start$/\\1/p'");
  // The leading "0" keeps std::stoul from throwing when the pipeline printed nothing: the start is
  // then 0. Otherwise parsing stops at the line feed after the hex digits.
  const std::uint32_t start = static_cast<std::uint32_t>(std::stoul("0" + nm.output, nullptr, 16));
  TosRun run = run_tos(*image);
  std::string outcome = run.outcome.text();
  // Only an exception's text holds an address. Taking _start off it keeps the expected text the
  // same when the code linked ahead of the program changes size: with _start at 0x200, a PC of
  // 0x21c gives "_start+0x1c".
  if (run.outcome.kind == TosOutcome::Kind::Exception)
    outcome = fmt::format("exception {} pc _start+{:#x}", run.outcome.vector, run.outcome.pc - start);
  return run.output + "--\n" + outcome + "\n";
}

KZ_GOLDEN_SUITE(TosRunner, KZ_TEST_DATA_DIR "/tos_runner", ".s", run_case);

// One object is reused, so fields of earlier kinds stay set: the last check still carries exit
// code -1 and vector 3, and text() must choose by kind alone. The PC is padded to eight hex
// digits.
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

// A program that prints its basepage's command tail and each string of its
// environment in brackets and exits with the tail's length.
constexpr const char* kArgumentsProgram = R"(
	.globl	_start
_start:
	move.l	4(%sp),%a5
	lea	0x80(%a5),%a3
	moveq	#0,%d4
	move.b	(%a3)+,%d4
	move.l	%d4,%d0
	bsr	bracketed
	move.l	0x2c(%a5),%a3
1:	tst.b	(%a3)
	beq.s	3f
	move.l	%a3,%a4
2:	tst.b	(%a4)+
	bne.s	2b
	move.l	%a4,%d0
	sub.l	%a3,%d0
	subq.l	#1,%d0
	bsr	bracketed
	move.l	%a4,%a3
	bra.s	1b
3:	move.w	%d4,-(%sp)
	move.w	#0x4c,-(%sp)
	trap	#1
| "[", d0 bytes at a3, "]"
bracketed:
	move.l	%d0,-(%sp)
	lea	open,%a0
	moveq	#1,%d0
	bsr.s	write
	move.l	(%sp)+,%d0
	move.l	%a3,%a0
	bsr.s	write
	lea	close,%a0
	moveq	#1,%d0
| Fwrite(1, d0, a0)
write:	tst.l	%d0
	beq.s	1f
	move.l	%a0,-(%sp)
	move.l	%d0,-(%sp)
	move.w	#1,-(%sp)
	move.w	#0x40,-(%sp)
	trap	#1
	lea	12(%sp),%sp
1:	rts
open:	.ascii	"["
close:	.ascii	"]"
)";

// Links the program once and runs the same image with each case's options. Since it exits with the
// length byte of its tail, the status checks the stored length apart from the printed characters.
TEST(TosRunner, GivesTheProgramItsCommandTailAndEnvironment) {
  if (!have_tos_runner()) GTEST_SKIP();
  TempDir dir("kz_tos_args");
  const std::string source = dir.write("p.s", std::string_view(kArgumentsProgram));
  ASSERT_EQ(run_peer("m68k-linux-gnu-as -m68000 -o " + dir.file("p.o").string() + " " + source).status, 0);
  auto image = link_tos_with_gnu_ld(dir, {dir.file("p.o").string()});
  ASSERT_TRUE(image);
  struct Case {
    std::string tail;
    std::vector<std::string> env;
    // Null stands for a text built from the tail in the loop below.
    const char* expected;
  };
  // Spaces must survive as written: " one  two" is 1 + 3 + 2 + 3 = 9 characters, hence exit 9.
  // "ARGV=" has an empty value but is not an empty string, so it must not end the list before
  // PROG.TOS. 126 characters is the longest tail accepted.
  const Case cases[] = {
      {"", {}, "[]--exit 0"},
      {" one  two", {}, "[ one  two]--exit 9"},
      {"x", {"PATH=C:\\", "ARGV=", "PROG.TOS"}, "[x][PATH=C:\\][ARGV=][PROG.TOS]--exit 1"},
      {std::string(126, 'a'), {}, nullptr},
  };
  for (const Case& c : cases) {
    TosRunOptions o;
    o.command_tail = c.tail;
    o.environment = c.env;
    TosRun run = run_tos(*image, o);
    const std::string expected = c.expected ? c.expected : "[" + c.tail + "]--exit 126";
    EXPECT_EQ(run.output + "--" + run.outcome.text(), expected) << c.tail;
  }
}

// Runs without asking for the emulator, so these refusals must come before it is needed.
TEST(TosRunner, RefusesArgumentsThatDoNotFit) {
  TosRunOptions tail;
  tail.command_tail = std::string(127, 'a');
  TosRunOptions env;
  // One string of 511 characters is already too long, because its terminating zero counts towards
  // the 511 bytes.
  env.environment = {std::string(511, 'e')};
  // The shim's argument area is looked for in the image; this one has none.
  TosRunOptions fits;
  fits.command_tail = "a";
  // All three runs share this image, so the two length checks must be made before the search for
  // the argument area, or they would report the missing area instead.
  const std::vector<std::uint8_t> image = {0x60, 0x1A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(run_tos(image, tail).outcome.text(), "emulator failure: command tail longer than 126 characters");
  EXPECT_EQ(run_tos(image, env).outcome.text(), "emulator failure: environment longer than 511 bytes");
  EXPECT_EQ(run_tos(image, fits).outcome.text(), "emulator failure: the image has no shim argument area");
}

// Two bytes are too short to be a program. Only the kind is fixed here; the message is shown on a
// mismatch but may change.
TEST(TosRunner, NoImageIsAnEmulatorFailure) {
  if (!have_tos_runner()) GTEST_SKIP();
  TosRun run = run_tos(std::vector<std::uint8_t>{'n', 'o'});
  EXPECT_EQ(run.outcome.kind, TosOutcome::Kind::EmulatorFailure) << run.outcome.text();
}

// The shim reads the longer exception frames of the 68010 and beyond.
TEST(TosRunner, LaterProcessorsGiveTheSameOutcomes) {
  if (!have_tos_runner()) GTEST_SKIP();
  TempDir dir("kz_tos_cpu");
  // Both programs use the same file names in one directory, so a failed step must end the test:
  // going on could link the object left by the previous program.
  for (const char* name : {"zero_divide", "answered_calls"}) {
    bool ok = false;
    std::string source = read_file_bytes(std::string(KZ_TEST_DATA_DIR "/tos_runner/") + name + ".s", &ok);
    ASSERT_TRUE(ok);
    dir.write("p.s", source);
    ASSERT_EQ(run_peer("m68k-linux-gnu-as -m68000 -o " + dir.file("p.o").string() + " " +
                       dir.file("p.s").string()).status, 0);
    auto image = link_tos_with_gnu_ld(dir, {dir.file("p.o").string()});
    ASSERT_TRUE(image);
    // The default machine is the reference. The two runs of one image are compared with each
    // other, not with a stored text, and for an exception the outcome text covers both vector and
    // PC.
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
