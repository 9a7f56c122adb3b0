// The list scheduler over parsed final lists: each case gives a list, the
// CPU index and the exact list that comes out.
#include "backend/machine/mi_instr.hpp"
#include "backend/machine/mi_parse.hpp"
#include "backend/schedule/schedule.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace cc_core {
namespace {

using machine::MiInstr;
using m680x0::InstrKind;

std::vector<MiInstr> parse_list(const std::string& text) {
  std::vector<MiInstr> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    if (line == "rts") {
      out.push_back(machine::mi_op(InstrKind::Rts, std::nullopt, std::nullopt, std::nullopt));
      continue;
    }
    codegen::parse_asm_line(out, line);
    EXPECT_NE(out.back().kind, InstrKind::Illegal) << line;
  }
  return out;
}

// The printed lines without their indentation.
std::string print_list(const std::vector<MiInstr>& list) {
  std::string text, out;
  machine::append_instruction_lines(text, list);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out += line.substr(std::min(line.find_first_not_of(' '), line.size())) + "\n";
  return out;
}

// A case: the CPU indices it holds for (bit n for CPU index n), the list
// in, the list out.
struct Case {
  const char* name;
  unsigned cpus;
  const char* in;
  const char* out;
};

constexpr unsigned kAll = 0x1f;

const Case kCases[] = {
    {"all barriers", kAll, "cmp.l d1,d0\nbeq .bb1\n.bb2:\nbra .bb3\n.bb1:\nrts\n.bb3:\nrts\n",
     "cmp.l d1,d0\nbeq .bb1\n.bb2:\nbra .bb3\n.bb1:\nrts\n.bb3:\nrts\n"},
    {"one-instruction run", kAll, ".bb0:\nmove.l d1,d0\nrts\n", ".bb0:\nmove.l d1,d0\nrts\n"},
    // The slt reads flags set before its run: the moveq, which sets them,
    // stays behind it on every CPU.
    {"reader before the run's setters", 0x07,
     "cmp.l d1,d0\nbeq .bb1\n.bb2:\nslt d1\nand.l #1,d1\nmoveq #5,d0\nmove.l d0,(a0)\nmove.l d1,d0\nrts\n.bb1:\nmoveq #7,d0\nrts\n",
     "cmp.l d1,d0\nbeq .bb1\n.bb2:\nslt d1\nand.l #1,d1\nmoveq #5,d0\nmove.l d0,(a0)\nmove.l d1,d0\nrts\n.bb1:\nmoveq #7,d0\nrts\n"},
    {"reader before the run's setters, 68040 and 68060", 0x18,
     "cmp.l d1,d0\nbeq .bb1\n.bb2:\nslt d1\nand.l #1,d1\nmoveq #5,d0\nmove.l d0,(a0)\nmove.l d1,d0\nrts\n.bb1:\nmoveq #7,d0\nrts\n",
     "cmp.l d1,d0\nbeq .bb1\n.bb2:\nslt d1\nmoveq #5,d0\nmove.l d0,(a0)\nand.l #1,d1\nmove.l d1,d0\nrts\n.bb1:\nmoveq #7,d0\nrts\n"},
    // The same with a long chain behind a setter that would go first.
    {"reader before the run's setters, long chain after it", kAll,
     "cmp.l d1,d0\nbeq .bb1\n.bb2:\nslt d5\nmove.l (a1),d2\nadd.l d2,d3\nmuls.w d3,d4\nmove.l d4,d0\nrts\n.bb1:\nrts\n",
     "cmp.l d1,d0\nbeq .bb1\n.bb2:\nslt d5\nmove.l (a1),d2\nadd.l d2,d3\nmuls.w d3,d4\nmove.l d4,d0\nrts\n.bb1:\nrts\n"},
    {"two writers of X before an addx", kAll,
     "link a5,#-8\nadd.l d5,d6\nadd.l d3,d1\nmove.l 8(a5),d2\naddx.l d2,d0\nmuls.w d1,d7\nrts\n",
     "link a5,#-8\nadd.l d5,d6\nadd.l d3,d1\nmove.l 8(a5),d2\naddx.l d2,d0\nmuls.w d1,d7\nrts\n"},
    // The loads move up; the add stays the last writer of X before the addx
    // and the move the last of Z.
    {"addx after a 64-bit add", 0x0e,
     "link a5,#-8\nmove.l 8(a5),d0\nmove.l 12(a5),d1\nmove.l 16(a5),d2\nmove.l 20(a5),d3\nadd.l d3,d1\nmove.l (a0),d4\naddx.l d2,d0\nrts\n",
     "link a5,#-8\nmove.l 12(a5),d1\nmove.l 20(a5),d3\nmove.l 8(a5),d0\nmove.l 16(a5),d2\nadd.l d3,d1\nmove.l (a0),d4\naddx.l d2,d0\nrts\n"},
    {"addx after a 64-bit add, 68060", 0x10,
     "link a5,#-8\nmove.l 8(a5),d0\nmove.l 12(a5),d1\nmove.l 16(a5),d2\nmove.l 20(a5),d3\nadd.l d3,d1\nmove.l (a0),d4\naddx.l d2,d0\nrts\n",
     "link a5,#-8\nmove.l 12(a5),d1\nmove.l 20(a5),d3\nadd.l d3,d1\nmove.l 8(a5),d0\nmove.l 16(a5),d2\nmove.l (a0),d4\naddx.l d2,d0\nrts\n"},
    {"disjoint frame slots", 0x0e, "link a5,#-8\nmove.w d0,-4(a5)\nmove.w -2(a5),d1\nadd.w d1,d2\nrts\n",
     "link a5,#-8\nmove.w -2(a5),d1\nmove.w d0,-4(a5)\nadd.w d1,d2\nrts\n"},
    {"disjoint frame slots, 68060", 0x10, "link a5,#-8\nmove.w d0,-4(a5)\nmove.w -2(a5),d1\nadd.w d1,d2\nrts\n",
     "link a5,#-8\nmove.w -2(a5),d1\nadd.w d1,d2\nmove.w d0,-4(a5)\nrts\n"},
    {"overlapping frame slots", kAll,
     "link a5,#-8\nmove.l d0,-4(a5)\nmove.w -2(a5),d1\nadd.w d1,d2\nrts\n", "link a5,#-8\nmove.l d0,-4(a5)\nmove.w -2(a5),d1\nadd.w d1,d2\nrts\n"},
    // A5 saved by a movem without a link: its displacements are ordinary
    // memory, so a store and a load keep their order and two loads do not.
    {"A5 not a frame pointer", kAll,
     "movem.l d2-d2/a5-a5,-(sp)\nmove.w d0,-4(a5)\nmove.w -2(a5),d1\nadd.w d1,d2\nrts\n",
     "movem.l d2-d2/a5-a5,-(sp)\nmove.w d0,-4(a5)\nmove.w -2(a5),d1\nadd.w d1,d2\nrts\n"},
    {"A5 not a frame pointer, two loads", 0x0e, "movem.l d2-d2/a5-a5,-(sp)\nmove.w -4(a5),d3\nmove.w -2(a5),d1\nadd.w d1,d2\nrts\n",
     "movem.l d2-d2/a5-a5,-(sp)\nmove.w -2(a5),d1\nmove.w -4(a5),d3\nadd.w d1,d2\nrts\n"},
    {"A5 not a frame pointer, two loads, 68060", 0x10, "movem.l d2-d2/a5-a5,-(sp)\nmove.w -4(a5),d3\nmove.w -2(a5),d1\nadd.w d1,d2\nrts\n",
     "movem.l d2-d2/a5-a5,-(sp)\nmove.w -2(a5),d1\nadd.w d1,d2\nmove.w -4(a5),d3\nrts\n"},
    {"compare and scc in one run", kAll,
     "cmp.l d1,d0\nseq d2\nmove.l (a0),d3\nadd.l d3,d4\nrts\n", "cmp.l d1,d0\nseq d2\nmove.l (a0),d3\nadd.l d3,d4\nrts\n"},
    {"last setter stays last before a branch", kAll,
     "move.l (a0),d1\nadd.l d1,d2\ntst.l d0\nbeq .bb1\nrts\n.bb1:\nrts\n", "move.l (a0),d1\nadd.l d1,d2\ntst.l d0\nbeq .bb1\nrts\n.bb1:\nrts\n"},
    {"store then load through pointers", kAll,
     "move.l d0,(a0)\nmove.l (a1),d1\nadd.l d1,d2\nrts\n", "move.l d0,(a0)\nmove.l (a1),d1\nadd.l d1,d2\nrts\n"},
    {"load after load", 0x1e,
     "move.l (a0),d0\nadd.l d0,d1\nmove.l (a1),d2\nadd.l d2,d3\nrts\n", "move.l (a0),d0\nmove.l (a1),d2\nadd.l d0,d1\nadd.l d2,d3\nrts\n"},
    {"multiply result used", 0x1e,
     "muls.w d1,d0\nadd.l d0,d2\nmove.l d3,d4\nrts\n", "muls.w d1,d0\nmove.l d3,d4\nadd.l d0,d2\nrts\n"},
    // A move between the add and the addx keeps X: no other writer of X
    // may come between them.
    {"addx after an add and a move", kAll,
     "link a5,#-8\nadd.l d5,d6\nadd.l 12(a5),d1\nmove.l 8(a5),d2\naddx.l d2,d0\nrts\n", "link a5,#-8\nadd.l d5,d6\nadd.l 12(a5),d1\nmove.l 8(a5),d2\naddx.l d2,d0\nrts\n"},
    {"bit test keeps the sign of the test before it", kAll,
     "move.l d5,d6\ntst.l d0\nbtst #3,d1\nbmi .bb1\nrts\n.bb1:\nrts\n", "move.l d5,d6\ntst.l d0\nbtst #3,d1\nbmi .bb1\nrts\n.bb1:\nrts\n"},
    // The 68000 does not wait for a loaded register: an order is changed
    // there only when it pairs more.
    {"68000 keeps an order that pairs no better", 0x01,
     "move.l (a0),d0\nadd.l d0,d1\nmove.l (a1),d2\nadd.l d2,d3\nrts\n",
     "move.l (a0),d0\nadd.l d0,d1\nmove.l (a1),d2\nadd.l d2,d3\nrts\n"},
    {"68000 pairs a shift with a clear", 0x01, "lsl.l #1,d3\nmove.l d5,d6\nclr.l d4\nrts\n",
     "lsl.l #1,d3\nclr.l d4\nmove.l d5,d6\nrts\n"},
    {"complex and simple on the 68060", 0x10,
     "move.l d1,d2\nmove.l (a0),d3\nrts\n", "move.l (a0),d3\nmove.l d1,d2\nrts\n"},
};

TEST(Schedule, ListsComeOutInTheirScheduledOrder) {
  for (const Case& c : kCases) {
    for (std::uint8_t cpu = 0; cpu < 5; ++cpu) {
      if (!(c.cpus & (1u << cpu))) continue;
      SCOPED_TRACE(std::string(c.name) + ", CPU index " + std::to_string(cpu));
      auto list = parse_list(c.in);
      schedule::schedule_function(list, cpu);
      EXPECT_EQ(print_list(list), c.out);
    }
  }
}

}  // namespace
}  // namespace cc_core
