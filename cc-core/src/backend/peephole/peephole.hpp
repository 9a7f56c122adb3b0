// The assembly-text peephole: rewrites of a unit's finished text, run in
// this order: short immediate forms and self-moves
// (shorten_immediates), then saves of callee-saved registers a function
// never needs (trim_register_saves). The audit walk reports the functions
// that write a callee-saved register without saving it; it changes
// nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cc_core::peephole {

std::string shorten_immediates(std::string text);
std::string trim_register_saves(std::string text);
// trim_register_saves(shorten_immediates(text)), with the text cut into
// lines and joined once.
std::string shorten_and_trim(std::string text);

// A function that writes callee-saved registers without saving them.
struct SaveViolation {
  std::string function;
  std::vector<std::string> registers;  // "d3", "a2", ...
};

struct TextAudit {
  std::size_t functions_audited = 0;
  std::vector<SaveViolation> violations;
};

// Every function counts as audited; one record per function with
// offending registers, named a2..a6 before d2..d7.
TextAudit run_text_peephole(std::string_view text);
// The records alone.
std::vector<SaveViolation> callee_save_violations(std::string_view text);
// The records of text written in a freer hand: each line first loses its
// comment (a comment line is left empty), its mnemonic is lowered and its
// white space within is cut to one space (none after a comma); a function
// holding a hand-encoded save or restore (dc.w $48.. or $4c..) gives no
// record.
std::vector<SaveViolation> audit_callee_saves_filtered(std::string_view text);

}  // namespace cc_core::peephole
