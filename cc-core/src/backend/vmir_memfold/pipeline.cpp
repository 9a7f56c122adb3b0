// The order and the gates of the memory-folding steps.
//
// The steps run as one table in a fixed order. The costlier ones (constant
// hoisting first, the sharing of constants and the two clean-ups last) run
// only above -O0 and for functions of at most 4000 IR instructions; the
// others always run. A step that finds no candidate leaves the function as
// it is, so a step not yet present simply has no row.
#include "backend/vmir_memfold/memfold.hpp"

namespace cc_core::vmir_memfold {

namespace {

enum class Gate : std::uint8_t { Always, Optimising };

struct Step {
  const char* name;
  Gate gate;
  bool (*run)(VmFunction&);
};

// In pipeline order.
constexpr Step kLateSteps[] = {
    {"prune_dead_instructions", Gate::Optimising, prune_dead_instructions},
    {"fold_scc_and_add", Gate::Optimising, fold_scc_and_add},
};

}  // namespace

void run_pipeline(VmFunction& fn, const FoldOptions& options) {
  const bool optimising = options.level != 0 &&
                          (options.ir_instruction_count <= kLargeFunction || fn.blocks.empty());
  for (const Step& s : kLateSteps)
    if (s.gate == Gate::Always || optimising) s.run(fn);
}

}  // namespace cc_core::vmir_memfold
