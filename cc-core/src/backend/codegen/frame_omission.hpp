// Dropping a function's A5 frame after emission: the tests that allow a
// zero-size frame to go, and the late pass that turns a function with locals
// into one addressing its frame through SP, trimming its saved registers.
#pragma once

#include "backend/machine/mi_instr.hpp"

#include <680x0/timing.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace cc_core::codegen {

using machine::MiInstr;
using m680x0::RegSet;

// 0: no use of A5; 1: a displacement from A5; 2: any other use of A5.
int a5_use(const m680x0::Operand& o);
bool operand_uses_sp(const m680x0::Operand& o);

bool zero_frame_omissible(const std::vector<MiInstr>& list, const std::vector<std::size_t>& frame_positions);
bool zero_frame_omissible_with_calls(const std::vector<MiInstr>& list, std::size_t start,
                                     const std::vector<std::size_t>& frame_positions,
                                     const std::set<std::size_t>& safe_calls);
// Drops every instruction whose position (counted from `counter`) is marked;
// `counter` ends at its start value plus the number of instructions visited.
void remove_marked_positions(std::vector<MiInstr>& list, const std::set<std::size_t>& marked,
                             std::size_t& counter);
// Every d(A5) becomes (d-4)(SP): the saved A5 word is gone.
void rebase_frame_to_sp(std::span<MiInstr> list);

// The (written, read) registers of one instruction, call facts applied.
m680x0::timing::RegMasks machine_inst_reg_masks(const MiInstr& mi);

std::optional<RegSet> match_register_save(const MiInstr& mi);
std::optional<RegSet> match_register_restore(const MiInstr& mi);
std::vector<std::size_t> unlk_positions(const std::vector<MiInstr>& list, std::size_t from);
bool is_jump_table_label(const machine::MachineSymbol& s);

// Rewrites link a5,#-N ... unlk a5 into SP-relative code, or leaves the list
// exactly as it was when any access cannot be placed.
void eliminate_frame_pointer(std::vector<MiInstr>& list, std::int32_t frame_size, bool opt_size);

}  // namespace cc_core::codegen
