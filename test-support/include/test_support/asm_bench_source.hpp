// The assembler benchmark's source, for the benchmark and for the tests
// that check the roads it takes: blocks of ten lines (a label, moves,
// arithmetic, address arithmetic, compares, a forward branch to the next
// block and a backward one forty blocks up), then an RTS.
#pragma once

#include <fmt/format.h>

#include <string>

namespace test_support {

inline std::string asm_bench_source(int blocks) {
  std::string t = "\t.text\n";
  for (int b = 0; b < blocks; ++b) {
    const int r = b % 7;
    t += fmt::format("L{}:\n", b);
    t += fmt::format("\tmove.l d{},d{}\n", r, (r + 1) % 8);
    t += fmt::format("\taddi.w #{},d{}\n", 200 + b % 1000, r);
    t += fmt::format("\tlea {}(a{}),a{}\n", 2 + 2 * (b % 300), b % 6, (b + 1) % 6);
    t += fmt::format("\tmove.w {}(a{}),d{}\n", 4 + 2 * (b % 100), b % 6, r);
    t += fmt::format("\tcmpi.l #{},d{}\n", 1000 + b, r);
    t += fmt::format("\tbne L{}\n", b + 1 < blocks ? b + 1 : b);
    t += fmt::format("\tsubq.l #{},d{}\n", 1 + b % 8, r);
    t += fmt::format("\tbeq L{}\n", b > 40 ? b - 40 : b);
    t += "\tnop\n";
  }
  t += "\trts\n";
  return t;
}

}  // namespace test_support
