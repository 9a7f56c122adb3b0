// The assembly-text peephole: rewrites of the final text that shorten
// immediates and drop register saves nothing needs, and the text walk the
// callee-save audit reads. Its rewrites are not written yet: the text
// passes through unchanged and the walk examines no function.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cc_core::peephole {

std::string shorten_immediates(std::string text);
std::string trim_register_saves(std::string text);

// A function that writes callee-saved registers without saving them.
struct SaveViolation {
  std::string function;
  std::vector<std::string> registers;  // "d3", "a2", ...
};

struct TextAudit {
  std::size_t functions_audited = 0;
  std::vector<SaveViolation> violations;
};

TextAudit run_text_peephole(std::string_view text);

}  // namespace cc_core::peephole
