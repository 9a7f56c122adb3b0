// The rewrites the allocators share: replacing a register inside an
// instruction, frame-slot reloads and stores that keep live condition codes,
// rematerialisable definitions and the special forms for A6 moving through a
// slot.
#pragma once

#include <optional>
#include <vector>

#include "backend/vmir_regalloc/regalloc.hpp"

namespace cc_core::vmir_regalloc {

bool names(const std::vector<VReg>& list, const VReg& v);
// Every occurrence of `from` in the operands (register, pair halves, base,
// index) becomes `to`.
void replace_instr_register(VmInstr& in, const VReg& from, const VReg& to);
// Every virtual register the map holds becomes its physical register.
void map_instr_registers(VmInstr& in, const Assignment& map);
VmOperand frame_operand(std::int16_t d);
std::optional<std::int16_t> frame_disp(const std::optional<VmOperand>& o);
// A reload of t from d(A5) placed before `before`, by movem when a data
// register would otherwise clobber a flag that is live there.
VmInstr slot_reload(const VmInstr& before, std::uint16_t flags_after, const VReg& t, std::int16_t d);
// A store of t to d(A5) placed after `after`, which defines v.
VmInstr slot_store(const VmInstr& after, std::uint16_t flags_after, const VReg& v, const VReg& t,
                   std::int16_t d);
// How far below A5 the function already addresses its frame: the frame
// operands, machine operands and indexed forms on A5, and lea-free frame
// addresses built by movea and adda. Spill slots go below it.
std::int32_t frame_extent(const VmFunction& fn);
std::optional<VmInstr> remat_definition(const VmInstr& in);
std::optional<std::vector<VmInstr>> rewrite_a6_spill(const VmInstr& in, const VReg& v, std::int16_t d);

}  // namespace cc_core::vmir_regalloc
