// Loops that walk memory with one address register and test what it points
// at: the step moves into the test as (An)+, and the pointer, one element
// further on when the loop ends, is stepped back on the way out.
//
//     tst.x (An) / beq X / L: addq #w,An / tst.x (An) / bne L / X:
// becomes
//     L: tst.x (An)+ / bne L / subq.l #w,An / X:
#include "backend/mi_peephole/phase2.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

std::uint32_t width(MiSize s) { return s == MiSize::Byte ? 1 : s == MiSize::Word ? 2 : 4; }

// The register of a tst.x (An) that may be rewritten, An among A0-A6.
std::optional<std::uint8_t> tested_pointer(const MiInstr& mi) {
  if (mi.kind != K::Tst || !mi.size || mi.label || mi.raw || mi.data || mi.volatile_access) return std::nullopt;
  const std::optional<Operand>& tested = mi.dst ? mi.dst : mi.src;
  if (!tested) return std::nullopt;
  const auto* p = std::get_if<ea::AddrInd>(&*tested);
  if (!p || p->reg >= 7) return std::nullopt;
  return p->reg;
}

bool branch_on(const MiInstr& mi, m680x0::CondCode c) {
  return mi.kind == K::Bcc && !mi.raw && mi.cond == c && mi.target.has_value();
}

}  // namespace

void post_increment_in_test_loops(std::vector<MiInstr>& list) {
  const LabelUses uses(list);
  DeletedMap deleted(list.size(), 0);
  PendingList pending;
  for (std::size_t t1 = 0; t1 < list.size(); ++t1) {
    const auto an = tested_pointer(list[t1]);
    if (!an) continue;
    const MiSize size = *list[t1].size;
    const std::uint32_t w = width(size);
    const auto beq = next_live_entry(list, t1);
    if (!beq || !branch_on(list[*beq], m680x0::CondCode::Eq)) continue;
    const auto top = next_live_entry(list, *beq);
    if (!top || !is_label_only(list[*top]) || list[*top].data || list[*top].raw) continue;
    const auto step = next_live_entry(list, *top);
    if (!step) continue;
    const MiInstr& add = list[*step];
    if (add.kind != K::Addq || add.label || add.size == MiSize::Byte || !add.size ||
        add.src != Operand(ea::Immediate{w}) || add.dst != Operand(ea::AddrReg{*an}))
      continue;
    const auto t2 = next_live_entry(list, *step);
    if (!t2 || tested_pointer(list[*t2]) != an || list[*t2].size != size) continue;
    const auto bne = next_live_entry(list, *t2);
    const std::string loop = machine::fmt_symbol(*list[*top].label);
    if (!bne || !branch_on(list[*bne], m680x0::CondCode::Ne) || machine::fmt_symbol(*list[*bne].target) != loop)
      continue;
    const auto exit = next_live_entry(list, *bne);
    if (!exit || !list[*exit].label ||
        machine::fmt_symbol(*list[*exit].label) != machine::fmt_symbol(*list[*beq].target))
      continue;
    if (uses.referenced_beyond(loop, 1)) continue;
    delete_instruction(list, deleted, t1);
    delete_instruction(list, deleted, *beq);
    delete_instruction(list, deleted, *step);
    (list[*t2].dst ? list[*t2].dst : list[*t2].src) = ea::AddrPostInc{*an};
    queue_insertion(pending, *bne, machine::mi_op(K::Subq, MiSize::Long, ea::Immediate{w}, ea::AddrReg{*an}));
    t1 = *bne;
  }
  insert_pending(list, deleted, std::move(pending));
}

}  // namespace cc_core::mi_peephole
