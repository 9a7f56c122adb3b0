// moveq #k,Dx; moveq #0,Dy; cmp.l Dz,Dx; scc Dy with Dx dead after the
// compare: the constant goes straight into Dy, whose upper bits a moveq of
// 0 to 127 leaves clear as the dropped moveq #0 did.
#include "backend/mi_immediate/mi_immediate.hpp"
#include "backend/mi_liveness/mi_liveness.hpp"
#include "backend/mi_peephole/phase2.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

bool plain(const MiInstr& mi) { return !mi.label && !mi.data && !mi.raw && !mi.target && !mi.volatile_access; }

}  // namespace

void reuse_boolean_register(RuleList& list, std::uint64_t live_out_widths) {
  if (list.size() < 4 || !mi::is_straight_line_body(list)) return;
  for (std::size_t i = 0; i + 3 < list.size(); ++i) {
    const MiInstr& e0 = list[i];
    const MiInstr& e1 = list[i + 1];
    const MiInstr& e2 = list[i + 2];
    const MiInstr& e3 = list[i + 3];
    if (!plain(e0) || !plain(e1) || !plain(e2) || !plain(e3)) continue;
    if (e0.kind != K::Moveq || e1.kind != K::Moveq || e2.kind != K::Cmp || e2.size != MiSize::Long ||
        e3.kind != K::Scc || !e3.cond || e3.src || (e3.size && e3.size != MiSize::Byte))
      continue;
    const auto* k = e0.src ? std::get_if<ea::Immediate>(&*e0.src) : nullptr;
    const auto x = data_register_of(e0.dst), y = data_register_of(e1.dst), z = data_register_of(e2.src);
    if (!k || k->value > 127 || !x || !y || !z || e1.src != Operand(ea::Immediate{0})) continue;
    if (data_register_of(e2.dst) != x || data_register_of(e3.dst) != y || *x == *y || *x == *z || *y == *z) continue;
    const auto after = mi_liveness::live_width_masks(list, live_out_widths, list.liveness()).second;
    if ((after[i + 2] >> (8 * *x)) & 0xff) continue;
    rewrite_entry(list, i).dst = ea::DataReg{*y};
    rewrite_entry(list, i + 2).dst = ea::DataReg{*y};
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i + 1));
    note_removed(list, {i + 1});
  }
}

}  // namespace cc_core::mi_peephole
