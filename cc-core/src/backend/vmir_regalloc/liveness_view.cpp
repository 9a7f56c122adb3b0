// The allocator's view of the machine-IR liveness (see liveness_view.hpp).
#include "backend/vmir_regalloc/liveness_view.hpp"


#include <algorithm>

namespace cc_core::vmir_regalloc {

std::size_t live_records(const vmir::VmLiveness& live, std::size_t block) {
  if (block >= live.instr_sets.size()) ir::internal_error("a block has no live record");
  return live.instr_sets[block].after.size();
}

const vmir::LiveSet& live_after_handle(const vmir::VmLiveness& live, std::size_t block, std::size_t instr) {
  if (block >= live.instr_sets.size() || instr >= live.instr_sets[block].after.size())
    ir::internal_error("an instruction has no live record");
  return live.instr_sets[block].after[instr];
}

const VRegSet& live_after_of(const vmir::VmLiveness& live, std::size_t block, std::size_t instr) {
  return *live_after_handle(live, block, instr);
}

namespace {

// The largest live-after set of block b; neighbouring records often share
// one set, which is measured once.
std::uint32_t block_widest(const VmFunction& fn, const vmir::VmLiveness& live, std::size_t b) {
  const std::size_t count = fn.blocks[b].instrs.size();
  if (count == 0) return 0;
  live_after_handle(live, b, count - 1);
  const vmir::LiveSet* last = nullptr;
  std::uint32_t widest = 0;
  for (const vmir::LiveSet& set : std::span(live.instr_sets[b].after).first(count)) {
    if (last && set == *last) continue;
    last = &set;
    widest = std::max(widest, static_cast<std::uint32_t>(set.size()));
  }
  return widest;
}

}  // namespace

std::uint64_t KeptBlockWidths::widest(const VmFunction& fn, const vmir::VmLiveness& live) {
  kept_.refresh(fn.blocks.size(), [&](std::size_t b) { return block_widest(fn, live, b); });
  return std::max<std::uint64_t>(1, kept_.largest());
}

VRegSet full_width_for_copies(const VmFunction& fn) {
  for (const VmBlock& b : fn.blocks)
    for (const VmInstr& in : b.instrs)
      if ((in.kind == m680x0::InstrKind::Move || in.kind == m680x0::InstrKind::Movea) && in.size != vmir::Size::Long)
        return full_width_vregs(fn);
  return {};
}

vmir::VmLiveness exit_live_liveness(const VmFunction& fn) {
  // One walk over each block, the exit blocks' sets made with the return
  // registers from the start.
  static const std::vector<VReg> exit = {VReg::phys(PhysReg::d(0)), VReg::phys(PhysReg::d(1)),
                                         VReg::phys(PhysReg::a(0)), VReg::phys(PhysReg::a(1))};
  return vmir::compute_liveness_with_exit(fn, exit);
}

}  // namespace cc_core::vmir_regalloc
