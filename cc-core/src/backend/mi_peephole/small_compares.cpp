// A compare with a small constant right before a branch becomes subq when
// the register is dead on both paths: the flags the branch reads are the
// same, and subq is shorter and faster than cmpi.
#include "backend/mi_peephole/mi_peephole.hpp"

#include "backend/mi_liveness/mi_liveness.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;
using m680x0::CondCode;

namespace {

bool reads_n_z_v_only(CondCode c) {
  switch (c) {
    case CondCode::Ne: case CondCode::Eq: case CondCode::Ge: case CondCode::Lt: case CondCode::Gt: case CondCode::Le:
      return true;
    default: return false;
  }
}

}  // namespace

void compare_small_constant_to_subq(RuleList& list, DeletedMap& deleted, RegSet live_out) {
  (void)deleted;
  std::optional<std::vector<RegSet>> live_in;
  std::optional<LabelTable> labels;
  std::optional<bool> reads_x;
  for (std::size_t c = 0; c < list.size(); ++c) {
    const MiInstr& cmp = list[c];
    if (cmp.kind != K::Cmpi || cmp.size != MiSize::Long || !cmp.src || !cmp.dst || cmp.data) continue;
    const auto* imm = std::get_if<ea::Immediate>(&*cmp.src);
    const auto* dn = std::get_if<ea::DataReg>(&*cmp.dst);
    if (!imm || !dn || dn->reg >= 8 || imm->value < 1 || imm->value > 8) continue;
    std::size_t b = c + 1;
    while (b < list.size() && is_deleted_entry(list[b])) ++b;
    if (b >= list.size() || is_label_only(list[b]) || list[b].data) continue;
    const auto bt = branch_target(list[b]);
    if (!bt || list[b].kind != K::Bcc || !reads_n_z_v_only(static_cast<CondCode>(bt->cls))) continue;
    // subq also sets the extend flag, which cmpi leaves alone.
    if (!reads_x) reads_x = function_reads_x(list);
    if (*reads_x) continue;
    if (!labels) labels = label_positions(list);
    const auto target = labels->find(bt->text);
    if (target == labels->end()) continue;
    if (!live_in) live_in = mi_liveness::liveness_at_exit(list, live_out, list.liveness());
    const RegSet bit = m680x0::reg_d(dn->reg);
    if (b + 1 >= list.size() || ((*live_in)[b + 1] & bit) || ((*live_in)[target->second] & bit)) continue;
    MiInstr sub = machine::mi_op(K::Subq, MiSize::Long, *cmp.src, *cmp.dst);
    sub.label = cmp.label;
    rewrite_entry(list, c) = std::move(sub);
  }
}

}  // namespace cc_core::mi_peephole
