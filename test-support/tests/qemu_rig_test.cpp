#include "test_support/qemu_rig.hpp"

#include <gtest/gtest.h>

#include "test_support/peer.hpp"

namespace test_support {
namespace {

class QemuRig : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!rig_available()) GTEST_SKIP() << "qemu-m68k or the m68k binutils are not installed";
  }
};

// Every output routine, the registers they keep, and the status from d0.
TEST_F(QemuRig, OutputRoutinesKeepRegistersAndStatusComesFromD0) {
  RigProgram p;
  p.inputs.push_back(RigInput::gas(R"(
	.text
	.globl	rig_main
rig_main:
	move.l	#0x11111111,%d1
	move.l	#0x22222222,%d2
	lea	text,%a0
	bsr	rig_put_text
	move.l	#0xDEADbeef,%d0
	bsr	rig_put_hex
	moveq	#10,%d0
	bsr	rig_put_char
	lea	bytes,%a0
	moveq	#3,%d0
	bsr	rig_write
	pea	5
	pea	text
	jsr	rig_write_c
	addq.l	#8,%sp
	cmp.l	#0x11111111,%d1
	bne	bad
	cmp.l	#0x22222222,%d2
	bne	bad
	cmp.l	#text,%a0
	bne	bad
	moveq	#42,%d0
	rts
bad:	moveq	#9,%d0
	rts
text:	.asciz	"hello "
bytes:	.byte	65,0,66
)"));
  const RigRun r = run_on_qemu(p);
  ASSERT_EQ(r.outcome, RigRun::Outcome::Exited) << r.log;
  EXPECT_EQ(r.status, 42);
  EXPECT_EQ(r.output, std::string("hello DEADBEEF\nA\0Bhello", 23));
}

// More than the 4 KiB buffer, so that it is flushed while running; exit
// through rig_exit_c from a nested call.
TEST_F(QemuRig, LongOutputAndExitFromInside) {
  RigProgram p;
  p.entry = "start_here";
  p.inputs.push_back(RigInput::gas(R"(
	.globl	start_here
start_here:
	move.l	#9999,%d1
0:	moveq	#120,%d0
	bsr	rig_put_char
	dbra	%d1,0b
	bsr	deeper
	moveq	#1,%d0
	rts
deeper:	pea	7
	jsr	rig_exit_c
)"));
  const RigRun r = run_on_qemu(p);
  ASSERT_EQ(r.outcome, RigRun::Outcome::Exited) << r.log;
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.output, std::string(10000, 'x'));
}

// Standard input in pieces of 3 bytes across the 4 KiB refills, copied
// to the output; the last piece is short and the next read gives 0.
TEST_F(QemuRig, StandardInput) {
  RigProgram p;
  for (int i = 0; i < 9001; ++i) p.input += static_cast<char>('a' + i % 26);
  p.inputs.push_back(RigInput::gas(R"(
	.globl	rig_main
rig_main:
0:	lea	piece,%a0
	moveq	#3,%d0
	bsr	rig_read
	tst.l	%d0
	beq	1f
	bsr	rig_write
	bra	0b
1:	rts
	.bss
piece:	.skip	4
)"));
  const RigRun r = run_on_qemu(p);
  ASSERT_EQ(r.outcome, RigRun::Outcome::Exited) << r.log;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, p.input);
}

// Objects and archives in link order: the archive member is pulled in by
// the object's reference.
TEST_F(QemuRig, ObjectsAndArchives) {
  TempDir dir("kz_rig_test");
  const std::string lib_src = dir.write("lib.s", "\t.globl\tseven\nseven:\tmoveq\t#7,%d0\n\trts\n");
  const std::string main_src = dir.write(
      "main.s", "\t.globl\trig_main\nrig_main:\tjsr\tseven\n\taddq.l\t#1,%d0\n\trts\n");
  ASSERT_EQ(run_peer("cd " + dir.path().string() +
                     " && m68k-linux-gnu-as -m68000 -o lib.o lib.s && m68k-linux-gnu-as -m68000 "
                     "-o main.o main.s && m68k-linux-gnu-ar rc lib.a lib.o")
                .status,
            0);
  RigProgram p;
  p.inputs.push_back(RigInput::object(dir.read("main.o")));
  p.inputs.push_back(RigInput::archive(dir.read("lib.a")));
  const RigRun r = run_on_qemu(p);
  ASSERT_EQ(r.outcome, RigRun::Outcome::Exited) << r.log;
  EXPECT_EQ(r.status, 8);
}

// Programs of one process that start at different entries on different
// cpus: each run starts at its own entry, however many runs came before.
TEST_F(QemuRig, EachRunStartsAtItsOwnEntry) {
  const std::string source =
      "\t.globl first\nfirst:\tmoveq #1,%d0\n\trts\n"
      "\t.globl second\nsecond:\tmoveq #2,%d0\n\trts\n";
  struct Case {
    const char* entry;
    const char* cpu;
    int status;
  };
  const Case cases[] = {
      {"first", "m68000", 1}, {"second", "m68000", 2}, {"first", "m68000", 1},
      {"second", "m68020", 2}, {"first", "m68020", 1}, {"second", "m68000", 2},
  };
  for (const Case& c : cases) {
    RigProgram p;
    p.entry = c.entry;
    p.cpu = c.cpu;
    p.inputs.push_back(RigInput::gas(source));
    const RigRun r = run_on_qemu(p);
    ASSERT_EQ(r.outcome, RigRun::Outcome::Exited) << c.entry << " " << c.cpu << r.log;
    EXPECT_EQ(r.status, c.status) << c.entry << " " << c.cpu;
  }
}

TEST_F(QemuRig, FailuresAreTold) {
  struct Case {
    const char* source;
    const char* cpu;
    RigRun::Outcome outcome;
  };
  const Case cases[] = {
      // mulu.l exists from the 68020 on: an illegal instruction on the 68000.
      // (qemu's 68000 runs extb.l, so that one would not show it.)
      {"\t.globl rig_main\nrig_main:\t.word 0x4c00,0x1000\n\trts\n", "m68000",
       RigRun::Outcome::Crashed},
      {"\t.globl rig_main\nrig_main:\t.word 0x4c00,0x1000\n\tmoveq #3,%d0\n\trts\n", "m68020",
       RigRun::Outcome::Exited},
      {"\t.globl rig_main\nrig_main:\tbra rig_main\n", "m68000", RigRun::Outcome::TimedOut},
      {"\t.globl rig_main\nrig_main:\tno_such_op %d0\n", "m68000", RigRun::Outcome::BuildFailed},
      {"\t.globl rig_main\nrig_main:\tjsr missing\n", "m68000", RigRun::Outcome::BuildFailed},
  };
  for (const Case& c : cases) {
    RigProgram p;
    p.cpu = c.cpu;
    p.time_limit_seconds = 2;
    p.inputs.push_back(RigInput::gas(c.source));
    const RigRun r = run_on_qemu(p);
    EXPECT_EQ(r.outcome, c.outcome) << c.source << r.log;
    if (c.outcome == RigRun::Outcome::BuildFailed) {
      EXPECT_FALSE(r.log.empty());
    }
    if (c.outcome == RigRun::Outcome::Exited) {
      EXPECT_EQ(r.status, 3);
    }
  }
}

}  // namespace
}  // namespace test_support
