// A shift of a data register left by one is the register added to itself:
// asl sets every flag as the add does; lsl clears V where the add sets it on
// overflow, so it changes only when nothing reads V before it is set again.
#include "backend/mi_peephole/phase2.hpp"

#include "backend/mi_liveness/mi_liveness.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;
using m680x0::CondCode;

namespace {

bool reads_overflow(CondCode c) {
  return c == CondCode::Vc || c == CondCode::Vs || c == CondCode::Ge || c == CondCode::Lt || c == CondCode::Gt ||
         c == CondCode::Le;
}

bool overflow_unread(std::span<const MiInstr> list, const LabelMap& labels, std::size_t pos) {
  const auto next = successors(list, labels, pos);
  if (!next) return false;
  return walk_paths(list, labels, *next, [](const MiInstr& mi) {
    switch (mi.kind) {
      case K::Bsr: case K::Jsr: return 0;
      case K::Trapv: case K::Illegal: return 2;
      case K::Bcc: case K::Dbcc: case K::Scc: case K::Trapcc:
        if (!mi.cond || reads_overflow(*mi.cond)) return 2;
        break;
      case K::Addx: case K::Subx: case K::Negx: case K::Roxl: case K::Roxr: break;
      default:
        if (register_effects(mi).read & m680x0::kRegCcr) return 2;
        break;
    }
    const std::uint8_t v = ccr_effects(mi.kind, mi.dst).v;
    return v >= 1 && v <= 3 ? 0 : 1;
  });
}

}  // namespace

void shift_by_one_to_add(RuleList& list) {
  std::optional<LabelTable> labels;
  for (std::size_t i = 0; i < list.size(); ++i) {
    MiInstr& mi = list[i];
    if ((mi.kind != K::Asl && mi.kind != K::Lsl) || !mi.size || !mi.src || !mi.dst) continue;
    if (*mi.src != Operand(ea::Immediate{1}) || !std::holds_alternative<ea::DataReg>(*mi.dst)) continue;
    if (mi.kind == K::Lsl) {
      if (!labels) labels = label_positions(list);
      if (!overflow_unread(list, *labels, i)) continue;
    }
    note_rewritten(list, i);
    mi.kind = K::Add;
    mi.src = *mi.dst;
  }
}

}  // namespace cc_core::mi_peephole
