// The allocator's view of the machine-IR liveness (see liveness_view.hpp).
#include "backend/vmir_regalloc/liveness_view.hpp"

namespace cc_core::vmir_regalloc {

std::size_t live_records(const vmir::VmLiveness& live, std::size_t block) {
  if (block >= live.instr_sets.size()) ir::internal_error("a block has no live record");
  return live.instr_sets[block].after.size();
}

const VRegSet& live_after_of(const vmir::VmLiveness& live, std::size_t block, std::size_t instr) {
  if (block >= live.instr_sets.size() || instr >= live.instr_sets[block].after.size())
    ir::internal_error("an instruction has no live record");
  return *live.instr_sets[block].after[instr];
}

vmir::VmLiveness exit_live_liveness(const VmFunction& fn) {
  vmir::VmLiveness live = vmir::compute_liveness(fn);
  for (std::size_t b = 0; b < fn.blocks.size(); ++b) {
    if (!fn.blocks[b].succs.empty()) continue;
    for (const PhysReg& p : {PhysReg::d(0), PhysReg::d(1), PhysReg::a(0), PhysReg::a(1)})
      live.live_out[b].insert(VReg::phys(p));
    // The sets without the return registers go before their replacements
    // are made: a long exit block would otherwise hold both at once.
    live.instr_sets[b] = {};
    live.instr_sets[b] = vmir::instr_live_sets(fn.blocks[b].instrs, live.live_out[b]);
  }
  return live;
}

}  // namespace cc_core::vmir_regalloc
