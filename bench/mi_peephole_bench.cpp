// The machine-instruction peephole (the driver and the step for
// region-allocated functions) over generated lists of 1,000 to 100,000
// entries: frame-slot traffic, nested loops, thousands of labels and
// branches, calls with register arguments and inline assembly. All sizes
// run in one process; each row prints the time per entry and its ratio to
// the smallest size of the same shape (goal: at most 3 at the largest).
// Arguments, when given, pick the shapes whose names contain one of them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "backend/machine/mi_parse.hpp"
#include "backend/mi_peephole/mi_peephole.hpp"

namespace {

using namespace cc_core;
using machine::MiInstr;

// Appends whatever the parser produces for one line of text. The generators therefore bound their
// loops by out.size(), not by the number of calls made here.
void add(std::vector<MiInstr>& out, const std::string& line) { codegen::parse_asm_line(out, line); }

// The size is tested only before a whole round is added, and the epilogue follows the loop, so the
// list ends slightly longer than n. The other generators work the same way, which is why main
// divides by list.size() and not by the requested size.
std::vector<MiInstr> frame_slots(std::size_t n) {
  std::vector<MiInstr> out;
  add(out, "_f:");
  add(out, "link a5,#-400");
  for (std::size_t k = 0; out.size() < n; ++k) {
    // Cycles through 100 offsets: k = 0 gives -4, k = 99 gives -400 and k = 100 gives -4 again.
    // This keeps within the 400 bytes reserved by link and matches the slot list built in main.
    const int slot = -4 * static_cast<int>(1 + k % 100);
    add(out, "move.l d" + std::to_string(k % 8) + "," + std::to_string(slot) + "(a5)");
    add(out, "move.l " + std::to_string(slot) + "(a5),d" + std::to_string((k + 1) % 8));
    add(out, "move.l d1,d2");
    add(out, "add.l d3,d2");
    add(out, "move.l d2,d1");
  }
  add(out, "unlk a5");
  add(out, "rts");
  return out;
}

std::vector<MiInstr> nested_loops(std::size_t n) {
  std::vector<MiInstr> out;
  add(out, "_f:");
  for (std::size_t k = 0; out.size() < n; ++k) {
    // Two fresh numbers a round keep labels unique: .bb1 and .bb2 for k = 0, then .bb3 and .bb4.
    const std::string outer = ".bb" + std::to_string(2 * k + 1), inner = ".bb" + std::to_string(2 * k + 2);
    add(out, "moveq #10,d3");
    add(out, outer + ":");
    add(out, "moveq #20,d2");
    add(out, inner + ":");
    add(out, "move.l (a0)+,d0");
    add(out, "move.l d0,(a1)+");
    add(out, "subq.l #1,d2");
    add(out, "bne " + inner);
    add(out, "subq.l #1,d3");
    add(out, "bne " + outer);
  }
  add(out, "rts");
  return out;
}

std::vector<MiInstr> branches(std::size_t n) {
  std::vector<MiInstr> out;
  add(out, "_f:");
  for (std::size_t k = 0; out.size() < n; ++k) {
    const std::string a = ".bb" + std::to_string(3 * k + 1), b = ".bb" + std::to_string(3 * k + 2);
    add(out, "tst.l d0");
    add(out, "bne " + a);
    add(out, "bra " + b);
    add(out, a + ":");
    add(out, "lea _tab,a0");
    add(out, "move.l (a0),d1");
    // Repeats the load of an address that a0 still holds, since nothing in between writes a0.
    add(out, "lea _tab,a0");
    // Targets the label that comes next, so both outcomes reach the same place.
    add(out, "beq " + b);
    add(out, b + ":");
  }
  add(out, "rts");
  return out;
}

std::vector<MiInstr> calls(std::size_t n) {
  std::vector<MiInstr> out;
  add(out, "_f:");
  for (std::size_t k = 0; out.size() < n; ++k) {
    add(out, "move.l d2,d0");
    add(out, "move.l a2,a0");
    add(out, "jsr _g" + std::to_string(k % 50));
    add(out, "move.l d0,d3");
    add(out, "move.l a3,a1");
    add(out, "move.l (a1),d4");
  }
  add(out, "rts");
  return out;
}

std::vector<MiInstr> inline_asm(std::size_t n) {
  std::vector<MiInstr> out;
  add(out, "_f:");
  for (std::size_t k = 0; out.size() < n; ++k) {
    // Pushed as one raw entry holding all three text lines, without going through the parser.
    out.push_back(machine::mi_raw("; >>>kz-inline-asm\n    move.l d4,d4\n; <<<kz-inline-asm"));
    add(out, "move.l 4(a0),d0");
    add(out, "move.l d0,8(a1)");
    add(out, "moveq #0,d0");
  }
  add(out, "rts");
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const struct {
    const char* name;
    std::vector<MiInstr> (*make)(std::size_t);
  } shapes[] = {{"frame slots", frame_slots},
                {"nested loops", nested_loops},
                {"branches", branches},
                {"calls", calls},
                {"inline asm", inline_asm}};
  for (const bool region : {false, true}) {
    for (const auto& shape : shapes) {
      // Without arguments every shape runs; otherwise one matching substring is enough, so "loop"
      // picks only "nested loops".
      bool picked = argc < 2;
      for (int a = 1; a < argc; ++a) picked = picked || std::string(shape.name).find(argv[a]) != std::string::npos;
      if (!picked) continue;
      double first = 0;
      for (std::size_t size : {1000u, 10000u, 100000u}) {
        const std::vector<MiInstr> list = shape.make(size);
        std::vector<std::int16_t> slots;
        for (int d = -400; d < 0; d += 4) slots.push_back(static_cast<std::int16_t>(d));
        // Small lists repeat to gather measurable time: 1,004 entries give 199 runs, while the
        // largest size gives one.
        const int reps = static_cast<int>(std::max<std::size_t>(1, 200000 / list.size()));
        std::size_t sink = 0;
        double total = 0;
        for (int r = 0; r < reps; ++r) {
          // The pass rewrites its list in place, so each run needs a fresh copy, made before the
          // clock starts.
          std::vector<MiInstr> work = list;
          const auto t0 = std::chrono::steady_clock::now();
          if (region) {
            mi_peephole::optimize_region_allocated(work, slots);
          } else {
            mi_peephole::PeepholeSettings s;
            s.live_out = 1;
            s.live_out_widths = 3;
            s.opt_level = 2;
            s.frame_slots = mi_peephole::FrameSlots{slots, 0};
            mi_peephole::run_mi_peephole(work, s);
          }
          total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
          // Sums the resulting lengths over all runs; printing it keeps the results in use.
          sink += work.size();
        }
        const double per_entry = total / reps / static_cast<double>(list.size());
        // Zero means no baseline yet, so the smallest size sets it and prints ratio 1.00. It
        // starts over for each shape and mode.
        if (first == 0) first = per_entry;
        std::printf("%-7s %-13s %7zu entries  %8.1f ns/entry  ratio %.2f  (%zu)\n", region ? "region" : "driver",
                    shape.name, list.size(), per_entry * 1e9, per_entry / first, sink);
        // Shows each row as soon as it is measured, even when the output is piped.
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
