// The assembler benchmarks' source of data lines: `lines` lines of sixteen
// dc.b values each, the values counting up modulo 256, the form the
// compiler gives a large initialised array or string literal.
#pragma once

#include <string>

namespace bench_source {

inline std::string byte_lines(int lines) {
  std::string t;
  unsigned v = 0;
  for (int line = 0; line < lines; ++line) {
    t += "    dc.b ";
    for (int i = 0; i < 16; ++i) {
      if (i != 0) t += ',';
      t += std::to_string(v++ % 256);
    }
    t += '\n';
  }
  return t;
}

}  // namespace bench_source
