// Which registers a machine-IR instruction reads and writes, and what it does
// to the condition codes.
//
// One place answers for liveness, the memory-folding steps, the allocator
// and the frame-pointer rewrite. Register effects of a kind come from the
// 680x0 model's operand masks, asked on a probe instruction, so the back end
// never keeps a second table of which kinds read their destination.
#pragma once

#include "backend/vmir/vmir.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace cc_core::vmir {

// The debug text of a machine register: "D(3)", "A(7)", "F(0)"; a bank byte
// other than 0 to 2 gives "PhysReg(<bank>, <number>)".
std::string phys_reg_debug(PhysReg p);
// The short name binding and the allocator's messages use: "D3", "A7", "F0".
std::string phys_reg_name(PhysReg p);

struct UsesDefs {
  std::vector<VReg> defs;
  std::vector<VReg> uses;
};

// Definitions first, then uses; lists keep insertion order.
UsesDefs instr_uses_defs(const VmInstr& in);
// The same into lists the caller keeps, so a walk over many instructions
// reuses their storage.
void instr_uses_defs_into(const VmInstr& in, UsesDefs& out);
// What one operand contributes; slot Src or Dst.
void operand_uses_defs(const VmInstr& in, const VmOperand& o, OperandSlot slot,
                       std::vector<VReg>& defs, std::vector<VReg>& uses);

// Condition-code flags: C 1, V 2, Z 4, N 8.
using FlagSet = std::uint8_t;
inline constexpr FlagSet kFlagC = 1, kFlagV = 2, kFlagZ = 4, kFlagN = 8, kFlagsAll = 15;

struct FlagEffects {
  FlagSet written = 0;
  FlagSet read = 0;
  friend bool operator==(const FlagEffects&, const FlagEffects&) = default;
};
FlagEffects instr_flag_effects(const VmInstr& in);

// The effect of code on flag liveness: four lanes (N bits 0-15, Z 16-31,
// V 32-47, C 48-63) and a constant. The flags live before the code are the
// constant joined with the lane of every flag live after it.
struct FlagSummary {
  std::uint64_t lanes = 0;
  std::uint16_t constant = 0;
  static FlagSummary identity() { return make(kFlagN, kFlagZ, kFlagV, kFlagC, 0); }
  static FlagSummary make(std::uint16_t n, std::uint16_t z, std::uint16_t v, std::uint16_t c,
                          std::uint16_t k) {
    return {std::uint64_t{n} | std::uint64_t{z} << 16 | std::uint64_t{v} << 32 | std::uint64_t{c} << 48, k};
  }
  std::uint16_t lane(int i) const { return static_cast<std::uint16_t>(lanes >> (16 * i)); }
  friend bool operator==(const FlagSummary&, const FlagSummary&) = default;
};
FlagSummary instr_flag_summary(const VmInstr& in);
std::uint16_t apply_reg_summary(const FlagSummary& s, std::uint16_t live_after);
FlagSummary compose_flag_summaries(const std::vector<FlagSummary>& in_order);
std::uint64_t compose_lane_transfers(std::uint64_t start_lanes, const std::vector<FlagSummary>& in_order);

// True when an inline-assembly instruction touches A5 or A7, or calls,
// returns, traps, links or saves registers (the frame must stay as it is).
bool instr_uses_phys_reg(const VmInstr& in);

}  // namespace cc_core::vmir
