// The order and the gates of the memory-folding steps.
//
// The steps run in a fixed order. The costlier ones (address
// hoisting first, the sharing of constants and the two clean-ups last) run
// only above -O0 and for functions of at most 4000 IR instructions; the
// others always run. The two lea folds run as a pair until neither changes
// anything. A step that finds no candidate leaves the function as it is, so
// a step not yet present simply has no row.
#include "backend/vmir_memfold/memfold.hpp"

namespace cc_core::vmir_memfold {

namespace {

enum class Gate : std::uint8_t { Always, Optimising };

struct Step {
  const char* name;
  Gate gate;
  bool (*run)(VmFunction&, RefCountMemo&);
};

// A step that reads no reference counts, in a row of the table.
template <bool (*step)(VmFunction&)>
bool without_counts(VmFunction& fn, RefCountMemo&) {
  return step(fn);
}

// In pipeline order: the steps after the lea folds, then the late ones.
constexpr Step kSteps[] = {
    {"place_argument_loads", Gate::Always, place_argument_loads},
    {"fold_loads_into_operands", Gate::Always, fold_loads_into_operands},
    {"fold_memory_copies", Gate::Always, fold_memory_copies},
    {"fold_tests", Gate::Always, fold_tests},
    {"fold_compares", Gate::Always, fold_compares},
    {"fold_move_chains", Gate::Always, fold_move_chains},
    {"share_zero_extended_pushes", Gate::Always, share_zero_extended_pushes},
    {"park_arguments_across_calls", Gate::Always, without_counts<park_arguments_across_calls>},
    {"fold_copy_op_copy", Gate::Always, without_counts<fold_copy_op_copy>},
    {"share_repeated_constants", Gate::Optimising, without_counts<share_repeated_constants>},
    {"prune_dead_instructions", Gate::Optimising, without_counts<prune_dead_instructions>},
    {"fold_scc_and_add", Gate::Optimising, without_counts<fold_scc_and_add>},
};

std::size_t count_leas(const VmFunction& fn) {
  std::size_t n = 0;
  for (const VmBlock& b : fn.blocks)
    for (const VmInstr& in : b.instrs) n += in.kind == m680x0::InstrKind::Lea;
  return n;
}

}  // namespace

void run_pipeline(VmFunction& fn, const FoldOptions& options) {
  const bool optimising = options.level != 0 &&
                          (options.ir_instruction_count <= kLargeFunction || fn.blocks.empty());
  // The steps that read reference counts take them from here, kept while
  // no step changes anything.
  RefCountMemo memo(fn);
  if (optimising) memo.note_change(hoist_lea_constants(fn, memo));
  // Every round that changes something deletes a lea and neither step makes
  // one, so the rounds end; a change that deletes nothing would loop.
  for (bool changed = true; changed;) {
    const std::size_t before = count_leas(fn);
    changed = memo.note_change(fold_lea_chains(fn, options.symbol_name));
    changed = memo.note_change(fold_lea_into_uses(fn, options.wide_indexed, memo)) || changed;
    if (changed && count_leas(fn) >= before) ir::internal_error("a lea folding round deleted no lea");
  }
  for (const Step& s : kSteps)
    if (s.gate == Gate::Always || optimising) memo.note_change(s.run(fn, memo));
}

}  // namespace cc_core::vmir_memfold
