// The list scheduler over generated lists: straight-line runs of 8, 64, 512
// and 4,096 instructions between branches, each in lists of 1,000 to 100,000
// instructions. All sizes run in one process; each row prints the time per
// instruction and its ratio to the smallest list of the same run length
// (goal: at most 2 at 100,000). Long runs are cut at a fixed length, so the
// time per instruction does not grow with the run.
// Arguments, when given, pick the run lengths to measure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "backend/machine/mi_parse.hpp"
#include "backend/schedule/schedule.hpp"

namespace {

using namespace cc_core;
using machine::MiInstr;

void add(std::vector<MiInstr>& out, const std::string& line) { codegen::parse_asm_line(out, line); }

// Runs of loads, arithmetic, frame-slot traffic and stores through
// pointers, each run closed by a branch to a label.
std::vector<MiInstr> runs(std::size_t n, std::size_t run) {
  std::vector<MiInstr> out;
  add(out, "_f:");
  add(out, "link a5,#-400");
  std::size_t label = 1;
  for (std::size_t k = 0; out.size() < n; ++k) {
    const std::string d = std::to_string(k % 8), e = std::to_string((k + 3) % 8), a = std::to_string(k % 5);
    const std::string slot = std::to_string(-4 * static_cast<int>(1 + k % 100));
    switch (k % 6) {
      case 0: add(out, "move.l (a" + a + "),d" + d); break;
      case 1: add(out, "add.l d" + e + ",d" + d); break;
      case 2: add(out, "move.l d" + d + "," + slot + "(a5)"); break;
      case 3: add(out, "move.l " + slot + "(a5),d" + e); break;
      case 4: add(out, "move.l d" + e + ",4(a" + a + ")"); break;
      default: add(out, "lsl.l #1,d" + d); break;
    }
    if ((k + 1) % run == 0) {
      add(out, "tst.l d0");
      add(out, "beq .bb" + std::to_string(label));
      add(out, ".bb" + std::to_string(label++) + ":");
    }
  }
  add(out, "unlk a5");
  add(out, "rts");
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  for (std::size_t run : {8u, 64u, 512u, 4096u}) {
    bool picked = argc < 2;
    for (int a = 1; a < argc; ++a) picked = picked || std::to_string(run) == argv[a];
    if (!picked) continue;
    for (std::uint8_t cpu : {0, 3, 4}) {
      double first = 0;
      for (std::size_t size : {1000u, 10000u, 100000u}) {
        const std::vector<MiInstr> list = runs(size, run);
        const int reps = static_cast<int>(std::max<std::size_t>(1, 300000 / list.size()));
        std::size_t sink = 0;
        double total = 0;
        for (int r = 0; r < reps; ++r) {
          std::vector<MiInstr> work = list;
          const auto t0 = std::chrono::steady_clock::now();
          schedule::schedule_function(work, cpu);
          total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
          sink += work.size();
        }
        const double per_entry = total / reps / static_cast<double>(list.size());
        if (first == 0) first = per_entry;
        std::printf("run %4zu  cpu %u  %7zu instructions  %8.1f ns/instruction  ratio %.2f  (%zu)\n", run,
                    static_cast<unsigned>(cpu), list.size(), per_entry * 1e9, per_entry / first, sink);
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
