#include "backend/peephole/text_lines.hpp"
#include "backend/sda_globals/sda_globals.hpp"

namespace cc_core::sda_globals {

std::vector<std::string> inline_asm_marker_lines(const std::vector<std::optional<std::string>>& texts) {
  std::vector<std::string> out;
  for (const auto& t : texts) {
    if (!t || t->find("; >>>kz-inline-asm") == std::string::npos) continue;
    for (std::string_view line : peephole::text_lines(*t)) out.emplace_back(line);
  }
  return out;
}

}  // namespace cc_core::sda_globals
