// An access through (An) whose register is stepped by the access width
// before anything else names it: the access becomes (An)+ and the step goes.
#include "backend/mi_peephole/phase2.hpp"

#include "backend/mi_liveness/mi_liveness.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

std::uint32_t width(MiSize s) { return s == MiSize::Byte ? 1 : s == MiSize::Word ? 2 : 4; }

// The step of An by w: lea w(An),An, or an add of w to An.
bool is_step(const MiInstr& mi, std::uint8_t an, std::uint32_t w) {
  if (!mi.src || !mi.dst || *mi.dst != Operand(ea::AddrReg{an})) return false;
  if (mi.kind == K::Lea) return *mi.src == Operand(ea::AddrDisp{an, static_cast<std::int16_t>(w)});
  if (mi.kind == K::Add || mi.kind == K::Adda || mi.kind == K::Addq)
    return (mi.size == MiSize::Word || mi.size == MiSize::Long) && *mi.src == Operand(ea::Immediate{w});
  return false;
}

// The position of the step of An by w after `from`, before anything else
// names An or control leaves the straight line.
std::optional<std::size_t> find_step(std::span<const MiInstr> list, const OnDemand<LabelUses>& uses, std::size_t from,
                                     std::uint8_t an, std::uint32_t w) {
  for (std::size_t j = from + 1; j < list.size(); ++j) {
    const MiInstr& mi = list[j];
    if (is_blank_entry(mi)) continue;
    if (mi.label && uses.get().referenced(*mi.label)) return std::nullopt;
    if (mi.data || (mi.raw && !is_label_only(mi))) return std::nullopt;
    if (is_label_only(mi)) continue;
    switch (mi.kind) {
      case K::Bra: case K::Bsr: case K::Bcc: case K::Dbcc: case K::Jmp: case K::Jsr: case K::Rts: case K::Rtr:
      case K::Rte: case K::Rtd: case K::Trap: case K::Illegal:
        return std::nullopt;
      default: break;
    }
    if (is_step(mi, an, w)) return mi.label ? std::nullopt : std::optional<std::size_t>(j);
    if (names_address_register(mi, an)) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

void post_increment_from_steps(RuleList& list) {
  // Taken before the first rewrite, when one comes.
  const OnDemand<LabelUses> uses(list);
  DeletedMap deleted(list.size(), 0);
  for (std::size_t i = 0; i < list.size(); ++i) {
    MiInstr& mi = list[i];
    if (!mi.size || !post_increment_kind(mi.kind) || mi.raw || mi.data) continue;
    const std::uint32_t w = width(*mi.size);
    for (std::optional<Operand>* side : {&mi.src, &mi.dst}) {
      if (!*side) continue;
      const auto* ind = std::get_if<ea::AddrInd>(&**side);
      if (!ind || ind->reg >= 7) continue;
      const std::uint8_t an = ind->reg;
      const std::optional<Operand>& other = side == &mi.src ? mi.dst : mi.src;
      if (other && operand_uses_address_register(*other, an)) continue;
      const auto step = find_step(list, uses, i, an, w);
      if (!step) continue;
      uses.get();
      note_rewritten(list, i);
      **side = ea::AddrPostInc{an};
      delete_instruction(list, deleted, *step);
    }
  }
  insert_pending(list, deleted, {});
}

}  // namespace cc_core::mi_peephole
