// The three assembly-text passes (immediate shortening, save trimming and
// the callee-save audit) over generated units of 1,000 to 200,000 lines:
// many small functions, one huge function, and many inline-assembly
// blocks; and the small-data scan of inline assembly (block flow, label
// scans and the assembler's parses of operands) over functions of many
// blocks of the same size range. All sizes run in one process; each row
// prints the time per line and its ratio to the smallest size of the same
// shape (goal: at most 2 at the largest).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "backend/machine/mi_parse.hpp"
#include "backend/peephole/peephole.hpp"
#include "backend/sda_globals/sda_globals.hpp"

namespace {

using namespace cc_core;

std::string small_functions(std::size_t lines) {
  std::string s = "    xref _g\n    TEXT\n";
  for (std::size_t k = 0; s.size() / 16 < lines; ++k) {
    s += "_f" + std::to_string(k) + ":\n";
    s += "    movem.l d2-d4/a2,-(sp)\n    move.l #3,d3\n    move.l #1,d2\n    jsr _g\n";
    s += "    add.l #4,sp\n    cmpi.l #0,d0\n    beq .L" + std::to_string(k) + "\n    move.l d0,d0\n";
    s += "    lea 4(a2),a2\n.L" + std::to_string(k) + ":\n    movem.l (sp)+,d2-d4/a2\n    rts\n";
  }
  return s;
}

std::string huge_function(std::size_t lines) {
  std::string s = "_big:\n    link a5,#-8\n    movem.l d2-d7/a2-a4,-(sp)\n";
  for (std::size_t k = 0; s.size() / 16 < lines; ++k) {
    s += "    move.l #" + std::to_string(k % 300) + ",d" + std::to_string(2 + k % 5) + "\n";
    s += "    add.l d2,d0\n    jsr _g\n    move.l d1,d6\n    tst.l d6\n    bne .L" + std::to_string(k) + "\n";
    s += ".L" + std::to_string(k) + ":\n";
  }
  s += "    movem.l (sp)+,d2-d7/a2-a4\n    unlk a5\n    rts\n";
  return s;
}

std::string asm_blocks(std::size_t lines) {
  std::string s;
  for (std::size_t k = 0; s.size() / 16 < lines; ++k) {
    s += "_h" + std::to_string(k) + ":\n    movem.l d3/a6,-(sp)\n; >>>kz-inline-asm\n";
    s += "    move.l #1,d3\n    lea tab(pc),a0\n    jmp (a0)\n    move.l d4,d4\n; <<<kz-inline-asm\n";
    s += "    move.l #0,d0\n    movem.l (sp)+,d3/a6\n    rts\n";
  }
  return s;
}

// Functions of 100 inline-assembly blocks between a push and a pop of a6,
// each block with its own labels, a jump through a register loaded with
// one and a call out; `lines` counts the blocks' lines.
std::vector<std::vector<machine::MiInstr>> sda_functions(std::size_t lines) {
  std::vector<std::vector<machine::MiInstr>> out;
  std::size_t made = 0;
  for (std::size_t f = 0; made < lines; ++f) {
    std::vector<machine::MiInstr> list{*machine::parse_instruction("move.l a6,-(a7)")};
    for (std::size_t b = 0; b < 100 && made < lines; ++b, made += 7) {
      const std::string k = std::to_string(f) + "_" + std::to_string(b);
      list.push_back(machine::mi_directive("; >>>kz-inline-asm\nmove.l d0,d1\nlea t" + k + "(pc),a0\njmp (a0)\nt" + k +
                                           ": addq.l #1,d1\ndbra d1,t" + k + "\njsr _f\nmove.l (a0)+,d2\n"
                                           "; <<<kz-inline-asm"));
    }
    list.push_back(*machine::parse_instruction("move.l (a7)+,a6"));
    out.push_back(std::move(list));
  }
  return out;
}

void run_sda_rows() {
  double first = 0;
  for (std::size_t size : {1000u, 10000u, 50000u, 200000u}) {
    const auto functions = sda_functions(size);
    const int reps = static_cast<int>(std::max<std::size_t>(1, 100000 / size));
    std::size_t sink = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; ++r)
      for (const auto& list : functions) sink += sda_globals::scan_inline_asm_blocks(list, 6) ? 1 : 0;
    const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
    const double per_line = dt.count() / reps / static_cast<double>(size);
    if (first == 0) first = per_line;
    std::printf("%-16s %7zu lines  %8.1f ns/line  ratio %.2f  (%zu)\n", "sda block scan", size, per_line * 1e9,
                per_line / first, sink);
  }
}

std::size_t line_count(const std::string& s) {
  std::size_t n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

}  // namespace

int main() {
  const struct {
    const char* name;
    std::string (*make)(std::size_t);
  } shapes[] = {{"small functions", small_functions}, {"huge function", huge_function}, {"asm blocks", asm_blocks}};
  for (const auto& shape : shapes) {
    double first = 0;
    for (std::size_t size : {1000u, 10000u, 50000u, 200000u}) {
      const std::string text = shape.make(size);
      const std::size_t n = line_count(text);
      std::size_t sink = 0;
      const int reps = static_cast<int>(std::max<std::size_t>(1, 400000 / n));
      const auto t0 = std::chrono::steady_clock::now();
      for (int r = 0; r < reps; ++r) {
        const std::string out = peephole::shorten_and_trim(text);
        sink += out.size() + peephole::run_text_peephole(out).violations.size();
      }
      const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
      const double per_line = dt.count() / reps / static_cast<double>(n);
      if (first == 0) first = per_line;
      std::printf("%-16s %7zu lines  %8.1f ns/line  ratio %.2f  (%zu)\n", shape.name, n, per_line * 1e9,
                  per_line / first, sink);
    }
  }
  run_sda_rows();
  return 0;
}
