// Whether A6 is safe around a function's inline-asm blocks, over a table of
// instruction lists: one record a line in the printer's syntax, an
// inline-asm block written as "{" its lines joined by " | " "}".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/machine/mi_parse.hpp"
#include "backend/sda_globals/sda_globals.hpp"

namespace cc_core::sda_globals {
namespace {

// Turns the lines of one case into the record list the scans read. A line starting with "{"
// becomes one directive record however many asm lines it holds, so "{move.l #1,a6 | rts}" adds a
// single element; any other line goes through the instruction parser and adds one instruction.
std::vector<machine::MiInstr> records(std::vector<std::string> lines) {
  std::vector<machine::MiInstr> out;
  for (std::string& l : lines) {
    if (l.starts_with("{")) {
      // The two marker comment lines fence the block's text inside the directive, the closing one
      // being added when the record is pushed below.
      std::string text = "; >>>kz-inline-asm\n";
      // Drops the outer braces, which relies on "}" being the last character: "{nop}" has size 5,
      // so three characters from index 1 give "nop".
      std::string body = l.substr(1, l.size() - 2);
      // The search restarts from the front after each replacement and ends because the newline put
      // in cannot form a new " | ". "a | b | c" becomes three lines in two rounds.
      for (std::size_t at; (at = body.find(" | ")) != std::string::npos;) body.replace(at, 3, "\n");
      out.push_back(machine::mi_directive(text + body + "\n; <<<kz-inline-asm"));
      continue;
    }
    auto mi = machine::parse_instruction(l);
    // A line that does not parse fails the test but is then left out, so the case still runs on a
    // shorter list; read this failure before any mismatch reported for the same case.
    EXPECT_TRUE(mi.has_value()) << l;
    if (mi) out.push_back(std::move(*mi));
  }
  return out;
}

// One row of the table. The field pops is the answer expected of inline_asm_pops_register and
// leaves the one expected of scan_inline_asm_blocks; they are separate answers, and rows exist
// with both true, both false and only pops true.
struct Case {
  const char* name;
  std::vector<std::string> lines;
  bool pops;
  bool leaves;
};

// The leaving answer carries over from block to block: "{move.l #1,a6}" followed by "{jsr _f}"
// expects true, while the same pair with "move.l d3,a6" between them expects false, because the
// base is back in a6 before the call.
TEST(SdaRegisterSafety, SaveShapesAndBlocksThatLeave) {
  const Case cases[] = {
      {"no inline assembly", {"move.l a6,-(a7)", "move.l (a7)+,a6"}, false, false},
      {"pushed and popped around a block",
       {"move.l a6,-(a7)", "{move.l #1,a6}", "move.l (a7)+,a6"},
       true,
       false},
      {"movem save and restore",
       {"movem.l d2-d2/a6-a6,-(sp)", "{move.l #1,a6}", "movem.l (sp)+,d2-d2/a6-a6"},
       true,
       false},
      {"a restore from a copy after a call",
       {"move.l a6,-(a7)", "move.l a6,d7", "{move.l #1,a6}", "jsr _g", "move.l d7,a6",
        "move.l (a7)+,a6"},
       false,
       false},
      {"a restore from a copy right after the block",
       {"move.l a6,-(a7)", "move.l a6,d7", "{move.l #1,a6}", "move.l d7,a6", "move.l (a7)+,a6"},
       true,
       false},
      {"a write with no block before it",
       {"move.l a6,-(a7)", "move.l #5,a6", "{nop}", "move.l (a7)+,a6"},
       false,
       false},
      {"a jump through a table of the block's own",
       {"move.l a6,-(a7)", "{lea tab(pc),a0 | jmp (a0) | tab: nop}", "move.l (a7)+,a6"},
       true,
       false},
      {"a jump through a register after a6 was named",
       {"move.l a6,-(a7)", "{move.l #1,a6 | jmp (a0)}", "move.l (a7)+,a6"},
       true,
       true},
      {"a6 set, then a jump through a register holding the block's own label",
       {"move.l a6,-(a7)", "{move.l #1,a6 | lea tab(pc),a0 | jmp (a0) | tab: nop}", "move.l (a7)+,a6"},
       true,
       false},
      {"a6 set, then a jump through a register holding an outside address",
       {"move.l a6,-(a7)", "{move.l #1,a6 | lea _f,a0 | jmp (a0)}", "move.l (a7)+,a6"},
       true,
       true},
      {"a6 set, then a jump through a register that lost the label",
       {"move.l a6,-(a7)", "{move.l #1,a6 | lea tab,a0 | jsr _f | jmp (a0) | tab: nop}",
        "move.l (a7)+,a6"},
       true,
       true},
      {"a6 set, then a byte-offset branch",
       {"move.l a6,-(a7)", "{move.l #1,a6 | bra.s *+4 | nop | nop}", "move.l (a7)+,a6"},
       true,
       false},
      {"a branch to the block's own label",
       {"move.l a6,-(a7)", "{move.l #1,a6 | bra.s done | done: nop}", "move.l (a7)+,a6"},
       true,
       false},
      {"a6 named before an outside call",
       {"move.l a6,-(a7)", "{move.l #1,a6 | jsr _f}", "move.l (a7)+,a6"},
       true,
       true},
      {"a6 named through an alias",
       {"move.l a6,-(a7)", "{base equr a6 | move.l #1,base | jsr _f}", "move.l (a7)+,a6"},
       true,
       true},
      {"an outside call with the base put back from its copy",
       {"move.l a6,-(a7)", "move.l a6,d3", "{move.l #1,a6}", "move.l d3,a6", "{jsr _f}",
        "move.l (a7)+,a6"},
       true,
       false},
      {"a call staged with the base set aside and put back",
       {"movem.l d2-d3/a2-a2/a6-a6,-(sp)", "move.l a6,d3", "{move.l d2,a6}", "move.l a6,a2",
        "move.l d3,a6", "{jsr _get}", "move.l a2,a6", "{move.l a6,d2}", "move.l d3,a6",
        "movem.l (sp)+,d2-d3/a2-a2/a6-a6"},
       true,
       false},
      {"a return after a6 was set",
       {"move.l a6,-(a7)", "{move.l #1,a6 | rts}", "move.l (a7)+,a6"},
       true,
       true},
      {"a return behind a label, in a later block",
       {"move.l a6,-(a7)", "{move.l #1,a6}", "{out: rtd #4 ; back}", "move.l (a7)+,a6"},
       true,
       true},
      {"a return that leaves a6 alone",
       {"move.l a6,-(a7)", "{move.l d0,a0 | rts}", "move.l (a7)+,a6"},
       true,
       false},
      {"an outside call after a block that named a6",
       {"move.l a6,-(a7)", "{move.l #1,a6}", "{jsr _f}", "move.l (a7)+,a6"},
       true,
       true},
  };
  for (const Case& c : cases) {
    auto list = records(c.lines);
    // The 6 selects a6, the register the rows save and restore. EXPECT lets the remaining rows run
    // after a mismatch, and the row's name tells which one failed.
    EXPECT_EQ(inline_asm_pops_register(list, 6), c.pops) << c.name;
    EXPECT_EQ(scan_inline_asm_blocks(list, 6), c.leaves) << c.name;
  }
}

}  // namespace
}  // namespace cc_core::sda_globals
