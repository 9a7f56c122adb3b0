// The driver: every threading runs once per iteration, in a fixed order, and
// the iterations go on until one changes nothing or their number reaches
// the block count the function had on entry.
#include <algorithm>

#include "cc-core/fold.hpp"
#include "opt/jump_thread/jump_thread.hpp"

namespace cc_core::jump_thread {

bool run_jump_threading(IrFunction& f) {
  const std::uint64_t limit = std::max<std::uint64_t>(1, f.blocks.size());
  bool changed = false;
  for (std::uint64_t iteration = 0;;) {
    bool progress = false;
    progress |= thread_join_rebranch(f);
    progress |= thread_implied_comparisons(f);
    progress |= retarget_empty_chains(f);
    progress |= thread_edges(f);
    progress |= thread_switch_phi_jumps(f);
    progress |= thread_phi_constants(f);
    {
      // The loop finder reads blocks by position.
      bool by_position = true;
      for (std::size_t p = 0; p < f.blocks.size(); ++p) by_position &= f.blocks[p].id == p;
      if (!by_position) fold::renumber_blocks(f);
      const licm::NaturalLoops loops = licm::find_loops(f);
      progress |= thread_phi_constants_with_copies(f, loops);
    }
    progress |= find_thread_paths(f);
    if (!progress) break;
    changed = true;
    if (++iteration == limit) break;
  }
  // Blocks a rewrite left behind stay for the clean-ups that follow, but
  // their phis no longer name edges that are gone.
  if (changed) fold::prune_dead_phi_inputs(f);
  return changed;
}

}  // namespace cc_core::jump_thread
