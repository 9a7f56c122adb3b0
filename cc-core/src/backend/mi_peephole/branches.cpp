// Branch tidying: a conditional branch over a bra to the label after it is
// inverted, and a conditional branch that reaches its target anyway goes.
#include "backend/mi_peephole/mi_peephole.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;

namespace {

bool is_bare(const MiInstr& mi) { return is_deleted_entry(mi); }

}  // namespace

// A conditional branch over a bra.
constexpr StartKinds kInvertBranchStarts{{K::Bcc, K::Bra}, {}};

void invert_branch_over_bra(RuleList& list, DeletedMap& deleted) {
  const LabelReferences refs(list);
  constexpr KindSet kStarts{K::Bcc};
  for (std::size_t i = next_of_kind(list, 0, kStarts); i < list.size(); i = next_of_kind(list, i + 1, kStarts)) {
    MiInstr& bcc = list[i];
    if (bcc.kind != K::Bcc || bcc.label || bcc.raw) continue;
    const auto first = branch_target(bcc);
    if (!first || first->cls < 2 || first->cls > 15) continue;
    // Only unreferenced labels may stand between the two branches: a
    // branch to one of them would land past the removed bra.
    std::size_t j = i + 1;
    bool blocked = false;
    for (; j < list.size(); ++j) {
      const MiInstr& mi = list[j];
      if (is_bare(mi)) continue;
      if (mi.data) {
        blocked = true;
        break;
      }
      if (is_label_only(mi) && !mi.raw) {
        if (refs.referenced(machine::fmt_symbol(*mi.label))) {
          blocked = true;
          break;
        }
        continue;
      }
      break;
    }
    if (blocked || j >= list.size()) continue;
    const MiInstr& bra = list[j];
    const auto second = branch_target(bra);
    if (!second || second->cls != kClassBra || bra.label) continue;
    bool lands = false;
    for (std::size_t k = j + 1; k < list.size(); ++k) {
      const MiInstr& mi = list[k];
      if (is_bare(mi)) continue;
      if (!is_label_only(mi) || mi.raw) break;
      if (machine::fmt_symbol(*mi.label) == first->text) {
        lands = true;
        break;
      }
    }
    if (!lands) continue;
    rewrite_entry(list, i);
    bcc.cond = static_cast<m680x0::CondCode>(static_cast<std::uint8_t>(*bcc.cond) ^ 1);
    bcc.target = *bra.target;
    delete_instruction(list, deleted, j);
    --i;  // the inverted branch may start another such shape
  }
}

void merge_branches_to_same_target(RuleList& list, DeletedMap& deleted) {
  constexpr KindSet kStarts{K::Bcc};
  for (std::size_t p = next_of_kind(list, 0, kStarts); p < list.size(); p = next_of_kind(list, p + 1, kStarts)) {
    const MiInstr& bcc = list[p];
    if (is_bare(bcc) || bcc.kind != K::Bcc || bcc.label || bcc.raw) continue;
    const auto bt = branch_target(bcc);
    if (!bt || bt->cls >= kClassBra) continue;
    for (std::size_t q = p + 1; q < list.size(); ++q) {
      const MiInstr& mi = list[q];
      if (is_bare(mi)) continue;
      if ((mi.kind == K::Bra || mi.kind == K::Jmp) && mi.target) {
        if (machine::fmt_symbol(*mi.target) == bt->text) delete_instruction(list, deleted, p);
        break;
      }
      if ((mi.kind == K::Bcc && mi.cond) || mi.kind == K::Dbcc || !mi.label || mi.raw || mi.data) break;
      if (machine::fmt_symbol(*mi.label) == bt->text) {
        delete_instruction(list, deleted, p);
        break;
      }
      if (mi.kind != K::Nop) break;
    }
  }
}

}  // namespace cc_core::mi_peephole
