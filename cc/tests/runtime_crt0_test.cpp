// The start-up object in Hatari without TOS, behind the TOS runner's shim
// (GNU ld puts the text at 0x1100; the image needs no fixups): the exit
// status, the basepage words, the stack top above the BSS, A6 under
// KZCC_SMALL_DATA (and in the word the library reads for its calls into
// the program), the @main alias, the exit hook, a stack size of its own,
// the refusal of a stack above the TPA, and argc and argv from the command
// tail and the environment, in d0 and a0 and on the stack.
#include <gtest/gtest.h>

#include "lib/runtime_build.hpp"
#include "test_support/peer.hpp"
#include "test_support/tos_runner.hpp"

namespace {

using test_support::TempDir;

// A main in GNU as that writes "ok <what>" lines through Fwrite(1, ...).
constexpr const char* kMainHead = R"(
	.text
	.globl	MAIN
MAIN:
)";

constexpr const char* kWriter = R"(
| a0: a NUL-terminated text, written to handle 1
say:	movem.l	%d0-%d2/%a0-%a2,-(%sp)
	move.l	%a0,%a1
0:	tst.b	(%a1)+
	bne	0b
	sub.l	%a0,%a1
	subq.l	#1,%a1
	move.l	%a0,-(%sp)
	move.l	%a1,-(%sp)
	move.w	#1,-(%sp)
	move.w	#0x40,-(%sp)
	trap	#1
	lea	12(%sp),%sp
	movem.l	(%sp)+,%d0-%d2/%a0-%a2
	rts
)";

struct Case {
  const char* name;
  bool small_data;
  std::optional<std::uint32_t> stack;
  bool alias;
  const char* body;  // the main's code; returns with rts
  const char* output;
  const char* outcome;
  std::string tail = {};
  std::vector<std::string> env = {};
};

// Prints argc and then each of argv[0..argc-1] followed by "|", after
// checking that d0 and a0 hold what the stack holds; ends with 1 when they
// differ or argv[argc] is not a null pointer.
constexpr const char* kPrintArguments = R"(
	cmp.l	4(%sp),%d0
	bne	9f
	cmp.l	8(%sp),%a0
	bne	9f
	move.l	%d0,%d4
	move.l	%a0,%a4
	lea	count,%a0
	add.b	%d0,(%a0)
	bsr	say
1:	tst.l	%d4
	beq	2f
	move.l	(%a4)+,%a0
	bsr	say
	lea	bar,%a0
	bsr	say
	subq.l	#1,%d4
	bra	1b
2:	tst.l	(%a4)
	bne	9f
	moveq	#0,%d0
	rts
9:	moveq	#1,%d0
	rts
bar:	.asciz	"|"
	.data
count:	.asciz	"0 "
	.text
	.even
)";

std::string run_case(const Case& c) {
  TempDir dir("kz_crt0");
  auto crt0 = cc::lib::assemble_crt0_for_options(c.small_data, c.stack, c.alias);
  if (!crt0.ok()) return "crt0: " + crt0.error();
  std::string main = std::string(kMainHead) + c.body + kWriter;
  const std::string symbol = c.alias ? "\"@main\"" : "_main";
  for (std::size_t at; (at = main.find("MAIN")) != std::string::npos;) main.replace(at, 4, symbol);
  const std::string source = dir.write("main.s", main);
  auto as = test_support::run_peer("m68k-linux-gnu-as -m68000 -o " + dir.file("main.o").string() +
                                       " " + source,
                                   test_support::PeerOutput::WithErrors);
  if (as.status != 0) return "as: " + as.output;
  const std::string crt0_path = dir.write("crt0.o", *crt0);
  std::vector<std::string> inputs = {crt0_path, dir.file("main.o").string()};
  if (c.small_data) inputs.push_back("--defsym=__sda_base=0x12345678");
  std::string why;
  auto image = test_support::link_tos_with_gnu_ld(dir, inputs, &why);
  if (!image) return "ld: " + why;
  test_support::TosRunOptions options;
  options.command_tail = c.tail;
  options.environment = c.env;
  auto run = test_support::run_tos(*image, options);
  return run.output + "--" + run.outcome.text();
}

const Case kCases[] = {
    {"status from main", false, std::nullopt, false, "\tmoveq\t#3,%d0\n\trts\n", "", "exit 3"},
    {"basepage words", false, std::nullopt, false, R"(
	move.l	__BasPag,%a0
	cmp.l	_BasPag,%a0
	bne	1f
	cmp.l	#__tos_shim_start,8(%a0)
	bne	1f
	lea	ok,%a0
	bsr	say
1:	moveq	#0,%d0
	rts
ok:	.asciz	"basepage\n"
	.even
)", "basepage\n", "exit 0"},
    {"stack top", false, std::nullopt, false, R"(
	move.l	__BasPag,%a0
	move.l	0x18(%a0),%d0
	add.l	0x1c(%a0),%d0
	add.l	#32769,%d0
	and.b	#0xfe,%d0
	sub.l	#12,%d0		| the return address, argc and argv
	cmp.l	%sp,%d0
	bne	1f
	lea	ok,%a0
	bsr	say
1:	moveq	#0,%d0
	rts
ok:	.asciz	"sp\n"
	.even
)", "sp\n", "exit 0"},
    {"stack size 32769", false, 32769u, false, R"(
	move.l	__BasPag,%a0
	move.l	0x18(%a0),%d0
	add.l	0x1c(%a0),%d0
	add.l	#32770,%d0
	sub.l	#12,%d0		| the return address, argc and argv
	cmp.l	%sp,%d0
	bne	1f
	lea	ok,%a0
	bsr	say
1:	moveq	#0,%d0
	rts
ok:	.asciz	"sp\n"
	.even
)", "sp\n", "exit 0"},
    {"small data base", true, std::nullopt, false, R"(
	cmp.l	#0x12345678,%a6
	bne	1f
	cmp.l	#0x12345678,___kz_user_a6
	bne	1f
	lea	ok,%a0
	bsr	say
1:	moveq	#0,%d0
	rts
ok:	.asciz	"a6\n"
	.even
)", "a6\n", "exit 0"},
    {"fastcall alias", false, std::nullopt, true, "\tmoveq\t#5,%d0\n\trts\n", "", "exit 5"},
    {"exit hook", false, std::nullopt, false, R"(
	move.l	#hook,___kz_atexit_hook
	moveq	#7,%d0
	rts
hook:	lea	ok,%a0
	bsr	say
	moveq	#99,%d0
	rts
ok:	.asciz	"hook\n"
	.even
)", "hook\n", "exit 7"},
    {"stack above the TPA", false, 0x7ff00000u, false, "\tmoveq\t#0,%d0\n\trts\n", "", "exit -39"},
    {"no command tail", false, std::nullopt, false, kPrintArguments, "1 |", "exit 0"},
    {"words at blanks", false, std::nullopt, false, kPrintArguments, "4 |one|two|three|", "exit 0",
     "  one\ttwo   three "},
    {"tail ended by a CR", false, std::nullopt, false, kPrintArguments, "3 |a|bc|", "exit 0", "a bc\rd e"},
    {"name from ARGV", false, std::nullopt, true, kPrintArguments, "2 PROG.TOS|x|", "exit 0", "x",
     {"PATH=C:\\", "ARGV=", "PROG.TOS", "x"}},
    {"ARGV as the last entry", false, std::nullopt, false, kPrintArguments, "1 |", "exit 0", "",
     {"ARG=1", "ARGV="}},
};

TEST(StartUpCode, RunsInHatari) {
  if (!test_support::have_tos_runner()) GTEST_SKIP() << "hatari or binutils missing";
  for (const Case& c : kCases) {
    EXPECT_EQ(run_case(c), std::string(c.output) + "--" + c.outcome) << c.name;
  }
}

}  // namespace
