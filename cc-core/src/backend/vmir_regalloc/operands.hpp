// Small questions the allocator asks of machine-IR operands and instructions:
// which register a plain register operand names, which register a constraint
// binds, whether an instruction is a register copy.
#pragma once

#include <algorithm>
#include <array>

#include <optional>
#include <span>
#include <utility>

#include "backend/vmir_regalloc/regalloc.hpp"

namespace cc_core::vmir_regalloc {

// Whether `v` is in the list of registers.
inline bool names(std::span<const VReg> list, const VReg& v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// The register of a plain register operand.
inline std::optional<VReg> plain_reg(const std::optional<VmOperand>& op) {
  if (!op) return std::nullopt;
  return op->as_reg();
}
// The register a constraint on this operand binds: the register itself, or
// the base of (An), (An)+, -(An), d16(An) and the indexed form. Pairs, the
// symbolic form and physical operands bind none.
std::optional<VReg> constrained_reg(const std::optional<VmOperand>& op);
// (An) with displacement 0 or d16(An): base register and displacement.
std::optional<std::pair<VReg, std::int32_t>> base_displacement(const std::optional<VmOperand>& op);

// Move or Movea, destination not read, both operands plain registers, and
// long size or neither register full-width.
// The kind is tested inline, since most instructions fail there; the rest
// of the test is out of line.
bool is_register_copy_move(const VmInstr& instr, const VRegSet& full_width);
inline bool is_register_copy(const VmInstr& instr, const VRegSet& full_width) {
  return (instr.kind == m680x0::InstrKind::Move || instr.kind == m680x0::InstrKind::Movea) &&
         is_register_copy_move(instr, full_width);
}

// Every plain register operand, virtual or physical, of the instructions
// whose whole 32-bit value matters: long size, Movea, Swap, Ext not at word.
VRegSet full_width_keys(const VmFunction& fn);
// The plain register operands one instruction makes full-width (none, or
// its source and destination registers).
std::array<std::optional<VReg>, 2> full_width_operands(const VmInstr& instr);

// The operand a constraint slot names.
const std::optional<VmOperand>& slot_operand(const VmInstr& instr, vmir::OperandSlot slot);

}  // namespace cc_core::vmir_regalloc
