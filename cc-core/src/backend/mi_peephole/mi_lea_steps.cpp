// A pointer step computed ahead into a second register, lea s(Ax),Ay, then
// one access through (Ax) of width s and the copy of Ay back into Ax: the
// access becomes (Ax)+ and the lea goes; the copy goes too, or turns round
// into movea.l Ax,Ay when Ay is still wanted. A copy of Ay parked in a data
// register on the way (move.l Ay,Dw ... move.l Dw,Ax) goes with it.
#include "backend/mi_peephole/phase2.hpp"

#include "backend/mi_liveness/mi_liveness.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

std::optional<MiSize> step_size(std::int32_t disp) {
  switch (disp) {
    case 1: return MiSize::Byte;
    case 2: return MiSize::Word;
    case 4: return MiSize::Long;
    default: return std::nullopt;
  }
}

bool stops_flow(const MiInstr& mi) {
  switch (mi.kind) {
    case K::Bra: case K::Bsr: case K::Bcc: case K::Dbcc: case K::Jmp: case K::Jsr: case K::Rts: case K::Rtr:
    case K::Rte: case K::Rtd: case K::Trap: case K::Illegal:
      return true;
    default: return mi.raw.has_value() || mi.data.has_value();
  }
}

// The operand of `mi` that is (Ax), when the instruction is an access of
// `size` whose other operand leaves Ax, Ay and (with a parked copy) Dw alone.
std::optional<Operand>* stepped_access(MiInstr& mi, MiSize size, std::uint8_t ax, std::uint8_t ay,
                                       std::optional<std::uint8_t> dw) {
  if (mi.size != size || !post_increment_kind(mi.kind)) return nullptr;
  for (std::optional<Operand>* side : {&mi.dst, &mi.src}) {
    if (!*side || **side != Operand(ea::AddrInd{ax})) continue;
    const std::optional<Operand>& other = side == &mi.src ? mi.dst : mi.src;
    if (other && (operand_uses_address_register(*other, ax) || operand_uses_address_register(*other, ay))) continue;
    if (dw && other && operand_reads_data_register(*other, *dw)) continue;
    if (dw && other && *other == Operand(ea::DataReg{*dw})) continue;
    return side;
  }
  return nullptr;
}

bool is_long_copy(const MiInstr& mi, const Operand& from, std::uint8_t to) {
  return (mi.kind == K::Move || mi.kind == K::Movea) && (!mi.size || mi.size == MiSize::Long) && mi.src &&
         *mi.src == from && mi.dst && *mi.dst == Operand(ea::AddrReg{to});
}

bool live_after(std::span<const MiInstr> list, const LiveOnDemand& live, std::size_t pos, RegSet bit) {
  const auto next = next_live_entry(list, pos);
  return next && (live[*next] & bit);
}

// An entry that would need the old Ax, Ay or the parked copy.
bool blocks(const MiInstr& mi, std::uint8_t ax, std::uint8_t ay, std::optional<std::uint8_t> dw) {
  if (names_address_register(mi, ax) || names_address_register(mi, ay)) return true;
  if (!dw) return false;
  const Effects e = register_effects(mi);
  return ((e.read | e.written) & m680x0::reg_d(*dw)) != 0;
}

}  // namespace

void post_increment_from_lea_steps(RuleList& list, RegSet live_out) {
  const OnDemand<LabelUses> uses(list);
  const LabelsOnDemand labels(list);
  const LiveOnDemand live(list, live_out);
  DeletedMap deleted(list.size(), 0);
  constexpr KindSet kStarts{K::Lea};
  for (std::size_t e = next_of_kind(list, 0, kStarts); e < list.size(); e = next_of_kind(list, e + 1, kStarts)) {
    const MiInstr& lea = list[e];
    if (lea.kind != K::Lea || lea.label || lea.raw || !lea.src || !lea.dst) continue;
    const auto* from = std::get_if<ea::AddrDisp>(&*lea.src);
    const auto* to = std::get_if<ea::AddrReg>(&*lea.dst);
    if (!from || !to || from->an >= 7 || to->reg >= 7 || from->an == to->reg) continue;
    const auto size = step_size(from->disp);
    if (!size) continue;
    const std::uint8_t ax = from->an, ay = to->reg;
    std::optional<std::size_t> access, park, back;
    std::optional<std::uint8_t> dw;
    for (std::size_t j = e + 1; j < list.size(); ++j) {
      MiInstr& mi = list[j];
      if (is_blank_entry(mi)) continue;
      if (mi.label && uses.get().referenced(*mi.label)) break;
      if (is_label_only(mi) && !mi.data && !mi.raw) continue;
      if (stops_flow(mi)) break;
      if (!access) {
        if (stepped_access(mi, *size, ax, ay, dw)) {
          access = j;
          continue;
        }
        // move.l Ay,Dw: Ay's value parked in a data register for the copy
        // back, when Ay itself is dead and nobody reads the flags it sets.
        if (!dw && mi.kind == K::Move && mi.size == MiSize::Long && mi.src == Operand(ea::AddrReg{ay})) {
          const auto d = data_register_of(mi.dst);
          if (!d || mi.label || live_after(list, live, j, m680x0::reg_a(ay)) ||
              !flags_dead_via_successors(list, labels.get(), j))
            break;
          dw = *d;
          park = j;
          continue;
        }
      } else if (!mi.label) {
        if (!dw && is_long_copy(mi, ea::AddrReg{ay}, ax)) {
          back = j;
          break;
        }
        if (dw && is_long_copy(mi, ea::DataReg{*dw}, ax)) {
          if (!live_after(list, live, j, m680x0::reg_d(*dw))) back = j;
          break;
        }
      }
      if (blocks(mi, ax, ay, dw)) break;
    }
    if (!back) continue;
    live.get();
    labels.get();
    uses.get();
    *stepped_access(rewrite_entry(list, *access), *size, ax, ay, dw) = ea::AddrPostInc{ax};
    delete_instruction(list, deleted, e);
    if (park) {
      delete_instruction(list, deleted, *park);
      delete_instruction(list, deleted, *back);
    } else if (live_after(list, live, *back, m680x0::reg_a(ay))) {
      rewrite_entry(list, *back).src = ea::AddrReg{ax};
      list[*back].dst = ea::AddrReg{ay};
    } else {
      delete_instruction(list, deleted, *back);
    }
  }
  insert_pending(list, deleted, {});
}

}  // namespace cc_core::mi_peephole
