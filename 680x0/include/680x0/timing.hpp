// The register and memory effects of an instruction, and its cycle count per
// CPU timing model.
//
// Register effects come from the kind and the two operand positions alone:
// `first` is the source position and `second` the destination. The rarer
// kinds report every data and address register and the condition codes in
// both directions. Cycle counts come from a per-model table of base counts,
// a per-model table of effective-address costs and one rule per kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "680x0/disasm.hpp"
#include "680x0/instr_kind.hpp"
#include "680x0/op_size.hpp"
#include "680x0/operand.hpp"

namespace m680x0 {

// A set of registers: D0-D7 bits 0-7, A0-A7 bits 8-15, FP0-FP7 bits 16-23,
// CCR bit 25. Callers combine and test sets with plain bit operations.
using RegSet = std::uint32_t;

inline constexpr RegSet kRegD0 = 1u << 0;
inline constexpr RegSet kRegA0 = 1u << 8;
inline constexpr RegSet kRegFp0 = 1u << 16;
inline constexpr RegSet kRegCcr = 1u << 25;
constexpr RegSet reg_d(unsigned n) {
  return kRegD0 << (n & 7);
}
constexpr RegSet reg_a(unsigned n) {
  return kRegA0 << (n & 7);
}
constexpr RegSet reg_fp(unsigned n) {
  return kRegFp0 << (n & 7);
}
inline constexpr RegSet kRegAll = 0xFFFFu | kRegCcr;  // D0-D7, A0-A7 and CCR
inline constexpr RegSet kRegCall = reg_d(0) | reg_d(1) | reg_d(2) | reg_d(3) | reg_a(0) | reg_a(1) |
                                   reg_a(7);  // what a call may touch

// "RegSet({d0,a7,ccr})"; floating-point and other bits are not shown.
std::string regset_text(RegSet s);

// Timing models: 0 68000, 1 68010, 2 68020, 3 68030, 4 68040, 5 68060,
// 6 ColdFire (timed like the 68000).
inline constexpr std::uint8_t kModel68000 = 0, kModel68010 = 1, kModel68020 = 2, kModel68030 = 3,
                              kModel68040 = 4, kModel68060 = 5, kModelColdFire = 6;

namespace timing {

struct RegMasks {
  RegSet written = 0;
  RegSet read = 0;
  friend bool operator==(const RegMasks&, const RegMasks&) = default;
};

struct OperandAccess {
  RegSet read = 0;
  RegSet written = 0;
  bool reads_memory = false;
  bool writes_memory = false;
  friend bool operator==(const OperandAccess&, const OperandAccess&) = default;
};

RegSet operand_regs(const Operand& o);
RegMasks operand_reg_masks(InstrKind kind, std::optional<OpSize> size,
                           const std::optional<Operand>& first,
                           const std::optional<Operand>& second);
OperandAccess operand_access(InstrKind kind, std::optional<OpSize> size,
                             const std::optional<Operand>& first,
                             const std::optional<Operand>& second);

struct InstrTiming {
  std::uint32_t base = 0;
  std::uint32_t source_ea = 0;
  std::uint32_t dest_ea = 0;
  std::uint32_t total = 0;
  friend bool operator==(const InstrTiming&, const InstrTiming&) = default;
};

InstrTiming instruction_timing(const DecodedInstr& instr, std::uint8_t model);

}  // namespace timing
}  // namespace m680x0
