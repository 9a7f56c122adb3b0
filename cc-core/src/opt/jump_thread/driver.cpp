// The driver: every threading runs once per iteration, in a fixed order, and
// the iterations go on until one changes nothing or their number reaches
// the block count the function had on entry.
#include <algorithm>

#include "cc-core/fold.hpp"
#include "opt/jump_thread/jump_thread.hpp"

namespace cc_core::jump_thread {

bool run_jump_threading(IrFunction& f) {
  const std::uint64_t limit = std::max<std::uint64_t>(1, f.blocks.size());
  // Implied comparisons move each edge one test along per call, past tests
  // whose own edges earlier calls moved: on a chain of tests of one value
  // an edge reaches the chain's end after about log2 of its length calls,
  // with nothing for the other threadings to do in between. Each iteration
  // therefore repeats that step until it changes nothing. Its calls in all
  // iterations together stay within the limit, as when it ran once per
  // iteration: edges moving round a cycle of decided tests never stop.
  std::uint64_t implied_calls = 0;
  bool changed = false;
  for (std::uint64_t iteration = 0;;) {
    bool progress = false;
    progress |= thread_join_rebranch(f);
    while (implied_calls < limit) {
      ++implied_calls;
      if (!thread_implied_comparisons(f)) break;
      progress = true;
    }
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
