// Shrink-wrapping of register saves: a plan that keeps the prologue's saves
// off early-return paths which need none of the saved registers.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "backend/vmir_regalloc/regalloc.hpp"

namespace cc_core::vmir_shrink_wrap {

using vmir::PhysReg;
using vmir::VmFunction;
using vmir::VmInstr;

struct ShrinkWrapPlan {
  std::vector<VmInstr> moved;                        // entry instructions run after the saves
  std::set<std::size_t> pre_save;                    // blocks that run before the saves (holds 0)
  std::set<std::size_t> early_exits;                 // blocks that return without the saves
  std::set<std::size_t> save_blocks;                 // blocks at whose entry the saves are made
  std::set<std::pair<std::size_t, std::size_t>> moved_positions;  // (0, index) of the moved
};

// What the plan reads of the allocation.
struct AllocationView {
  const vmir_regalloc::Assignment& assignment;
  const vmir_regalloc::SpillSlots& slots;
};

std::optional<ShrinkWrapPlan> shrink_wrap(const VmFunction& fn, const AllocationView& alloc,
                                          bool needs_frame, bool refuse,
                                          const std::vector<PhysReg>& saved_int,
                                          const std::vector<PhysReg>& saved_float);

bool runs_before_saves(const VmInstr& instr, const AllocationView& alloc);
std::vector<PhysReg> defined_phys_regs(const VmInstr& instr, const AllocationView& alloc);
std::vector<PhysReg> used_phys_regs(const VmInstr& instr, const AllocationView& alloc);

}  // namespace cc_core::vmir_shrink_wrap
