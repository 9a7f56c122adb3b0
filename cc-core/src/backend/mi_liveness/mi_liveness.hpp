// Which physical registers are live at each instruction of a function's final
// machine-instruction list: register masks over the straight list, over the
// list with its branches, labels, calls and raw lines, and the live widths of
// the data registers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/machine/mi_instr.hpp"

namespace cc_core::mi_liveness {

using machine::MiInstr;
using m680x0::RegSet;

// Every data and address register and the condition codes.
inline constexpr RegSet kOpaqueLive = 0x0200FFFFu;

std::vector<RegSet> live_in_masks(std::span<const MiInstr> instrs);
std::vector<RegSet> instr_liveness(std::span<const MiInstr> instrs, bool parse_movem,
                                   RegSet exit_live, bool exact_call_args);
// Byte k of a lane word is Dk: 0 dead, 1 low byte, 2 low word, 3 long.
using Lanes = std::uint64_t;
std::pair<std::vector<Lanes>, std::vector<Lanes>> live_width_masks(std::span<const MiInstr> instrs,
                                                                   Lanes exit_widths);

// While one stands, the register masks and live widths of this thread
// answer a list equal, entry for entry, to the one they last analysed with
// the same arguments from that analysis instead of repeating it. Rule passes
// that change nothing leave the list as it was, so the passes after them
// ask again for what is already known. Scopes nest; each starts empty, and
// nothing outlives it.
class AnalysisReuse {
 public:
  AnalysisReuse();
  ~AnalysisReuse();
  AnalysisReuse(const AnalysisReuse&) = delete;
  AnalysisReuse& operator=(const AnalysisReuse&) = delete;
  struct Slots;

 private:
  std::unique_ptr<Slots> slots_;
  Slots* outer_;
};

inline std::vector<RegSet> liveness_plain(std::span<const MiInstr> instrs) {
  return instr_liveness(instrs, false, 0, false);
}
inline std::vector<RegSet> liveness_with_movem(std::span<const MiInstr> instrs) {
  return instr_liveness(instrs, true, 0, false);
}
inline std::vector<RegSet> liveness_at_exit(std::span<const MiInstr> instrs, RegSet exit_live) {
  return instr_liveness(instrs, true, exit_live, false);
}
inline std::vector<RegSet> liveness_exact_calls(std::span<const MiInstr> instrs, RegSet exit_live) {
  return instr_liveness(instrs, true, exit_live, true);
}
inline std::pair<std::vector<Lanes>, std::vector<Lanes>> width_masks_plain(
    std::span<const MiInstr> instrs) {
  return live_width_masks(instrs, 0);
}
inline std::pair<std::vector<Lanes>, std::vector<Lanes>> width_masks_at_exit(
    std::span<const MiInstr> instrs, Lanes exit_widths) {
  return live_width_masks(instrs, exit_widths);
}

// Raw-line recognisers.
// FpuCondJump is conditional on the FPU's condition codes, so it reads no CCR.
enum class RawBranch : std::uint8_t { None, Jump, CondJump, FpuCondJump };
RawBranch raw_branch_kind(std::string_view text, std::string_view* target);
bool is_conditional_branch_mnemonic(std::string_view word);
bool is_fpu_branch_mnemonic(std::string_view word);
// Defs and uses of a raw "lea" or register-save line, or none.
std::optional<std::pair<RegSet, RegSet>> raw_lea_effects(std::string_view text);
std::optional<std::pair<RegSet, RegSet>> raw_movem_effects(std::string_view text);
RegSet parse_register_list(std::string_view text);

}  // namespace cc_core::mi_liveness
