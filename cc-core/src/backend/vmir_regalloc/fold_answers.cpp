// The fold answers kept across the spilling driver's attempts (see
// fold_answers.hpp).
#include "backend/vmir_regalloc/fold_answers.hpp"

namespace cc_core::vmir_regalloc {

void FoldAnswers::note(const VReg& r, Answer a) {
  if (r.cls >= 3) return;
  auto& list = known_[r.cls];
  if (r.index >= list.size()) list.resize(std::size_t{r.index} + 1 + r.index / 2, Answer::Unknown);
  list[r.index] = a;
}

void FoldAnswers::stretch_changed(const VmFunction& fn, const vmir::VmLiveness& live, std::size_t b,
                                  std::size_t first, std::size_t new_count, std::span<const VReg> old_named) {
  forget(old_named);
  const auto& instrs = fn.blocks.at(b).instrs;
  forget(named_registers(std::span<const VmInstr>(instrs).subspan(first, new_count)));
  // A stretch at the block's end has nothing after it to lie between.
  if (first < instrs.size()) {
    if (b >= live.instr_sets.size() || first >= live.instr_sets[b].before.size())
      ir::internal_error("an instruction has no live record");
    // The set's members are read without building it as a hash set.
    forget(live.instr_sets[b].before[first].members());
  }
}

std::vector<VReg> named_registers(std::span<const VmInstr> instrs) {
  std::vector<VReg> out;
  vmir::UsesDefs lists;
  for (const VmInstr& in : instrs) {
    vmir::instr_uses_defs_into(in, lists);
    out.insert(out.end(), lists.defs.begin(), lists.defs.end());
    out.insert(out.end(), lists.uses.begin(), lists.uses.end());
  }
  return out;
}

}  // namespace cc_core::vmir_regalloc
