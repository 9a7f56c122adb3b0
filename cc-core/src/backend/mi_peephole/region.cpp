// The peephole step of region-allocated functions: a fixed subset of the
// shared rules, run once each over one deleted map, then one compaction.
#include "backend/mi_peephole/mi_peephole.hpp"

namespace cc_core::mi_peephole {

void optimize_region_allocated(std::vector<MiInstr>& list, const std::vector<std::int16_t>& slots) {
  (void)slots;  // the frame-slot traffic rules read them; none is built yet
  DeletedMap deleted(list.size(), 0);
  canonicalize_instructions(list, deleted);
  fold_unary_to_memory(list, deleted);
  fold_load_op_store(list, deleted);
  remove_redundant_tests(list, deleted);
  merge_branches_to_same_target(list, deleted);
  remove_branch_to_next(list, deleted);
  invert_branch_over_bra(list, deleted);
  insert_pending(list, deleted, {});
}

}  // namespace cc_core::mi_peephole

namespace cc_core::mi {

bool use_pc_relative_symbols(std::vector<machine::MiInstr>& list) {
  using K = m680x0::InstrKind;
  namespace ea = m680x0::ea;
  bool changed = false;
  for (machine::MiInstr& mi : list) {
    switch (mi.kind) {
      case K::Move: case K::Movea: case K::Add: case K::Sub: case K::And: case K::Or: case K::Mulu: case K::Muls:
      case K::Cmp: case K::Cmpa: break;
      default: continue;
    }
    if (!mi.src) continue;
    const auto* sym = std::get_if<ea::Sym>(&*mi.src);
    // A name beginning "#" stands for the symbol's value as an immediate.
    if (!sym || (!sym->name.empty() && sym->name.front() == '#')) continue;
    mi.src = ea::SymPc{sym->name, sym->disp};
    changed = true;
  }
  return changed;
}

}  // namespace cc_core::mi
