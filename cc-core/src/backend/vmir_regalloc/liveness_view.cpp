// The allocator's view of the machine-IR liveness (see liveness_view.hpp).
#include "backend/vmir_regalloc/liveness_view.hpp"

#include "backend/mi_liveness/mi_liveness.hpp"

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

void KeptBlockWidths::take(std::size_t b, std::uint32_t w) {
  widest_[b] = w;
  if (w >= count_.size()) count_.resize(std::size_t{w} + 1, 0);
  ++count_[w];
}

std::uint64_t KeptBlockWidths::widest(const VmFunction& fn, const vmir::VmLiveness& live) {
  if (widest_.size() != fn.blocks.size()) {
    widest_.assign(fn.blocks.size(), kUnknown);
    count_.clear();
    pending_.clear();
    for (std::size_t b = 0; b < fn.blocks.size(); ++b) pending_.push_back(b);
  }
  for (std::size_t b : pending_)
    if (widest_[b] == kUnknown) take(b, block_widest(fn, live, b));
  pending_.clear();
  if (mi_liveness::edit_checks())
    for (std::size_t b = 0; b < fn.blocks.size(); ++b) {
      const std::uint32_t fresh = block_widest(fn, live, b);
      if (fresh == widest_[b]) continue;
      mi_liveness::count_edit_check_failure();
      --count_[widest_[b]];
      take(b, fresh);
    }
  while (!count_.empty() && count_.back() == 0) count_.pop_back();
  return std::max<std::uint64_t>(1, count_.empty() ? 0 : count_.size() - 1);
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
