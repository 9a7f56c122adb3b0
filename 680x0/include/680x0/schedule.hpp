// The list scheduler: a reordering of a straight-line run of decoded
// instructions that keeps every register, memory and condition-code
// dependency and earns more 68000/68010 pairing savings than the input order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "680x0/disasm.hpp"
#include "680x0/timing.hpp"

namespace m680x0::schedule {

// The access record of a decoded instruction as the dependency graph sees
// it. The decoder stores the single operand of a one-operand instruction in
// slot 0; the register rules read that operand in the destination position
// for Clr, Not, Neg, Negx, Ext, Scc and Unlk, the address register of Link
// there too, and Swap's register in both, so it is placed there first.
timing::OperandAccess instruction_access(const DecodedInstr& instr);

// The order in which to place the instructions, as indices into the input.
// The input order is returned unless the new one pairs strictly better.
std::vector<std::size_t> schedule_block(std::span<const DecodedInstr> instrs, std::uint8_t model);

}  // namespace m680x0::schedule
