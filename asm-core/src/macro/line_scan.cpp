#include "line_scan.hpp"

namespace asm_core::macro_ {

bool code_part_has(std::string_view line, bool (*at)(std::string_view line, std::size_t i)) {
  if (!line.empty() && line.front() == '*') return false;
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      return false;
    } else if (at(line, i)) {
      return true;
    }
  }
  return false;
}

}  // namespace asm_core::macro_
