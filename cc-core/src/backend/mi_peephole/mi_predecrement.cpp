// An address register stepped down by the size of the access that follows
// it through (An): the step folds into the access as -(An).
#include "backend/mi_liveness/mi_liveness.hpp"
#include "backend/mi_peephole/phase2.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

struct Decrement {
  std::uint8_t an;
  MiSize size;
};

std::optional<MiSize> access_size(std::int64_t amount) {
  switch (amount) {
    case 1: return MiSize::Byte;
    case 2: return MiSize::Word;
    case 4: return MiSize::Long;
    default: return std::nullopt;
  }
}

std::optional<Decrement> decrement(const MiInstr& mi) {
  if (!mi.dst || !mi.src) return std::nullopt;
  const auto* an = std::get_if<ea::AddrReg>(&*mi.dst);
  if (!an || an->reg >= 7) return std::nullopt;
  std::optional<MiSize> size;
  if (mi.kind == K::Lea) {
    if (const auto* d = std::get_if<ea::AddrDisp>(&*mi.src); d && d->an == an->reg) size = access_size(-d->disp);
  } else if (mi.kind == K::Subq || mi.kind == K::Suba) {
    if (const auto* imm = std::get_if<ea::Immediate>(&*mi.src)) size = access_size(imm->value);
  }
  if (!size) return std::nullopt;
  return Decrement{an->reg, *size};
}

}  // namespace

void fold_predecrement(RuleList& list) {
  DeletedMap deleted(list.size(), 0);
  for (std::size_t d = 0; d < list.size(); ++d) {
    if (list[d].label) continue;
    const auto dec = decrement(list[d]);
    if (!dec) continue;
    // Decrements of other registers between the step and the access stay
    // where they are; the access is the first other entry.
    std::size_t p = d + 1;
    for (; p < list.size(); ++p) {
      const MiInstr& mi = list[p];
      if (is_blank_entry(mi)) continue;
      if (mi.label) break;
      const auto other = decrement(mi);
      if (!other || other->an == dec->an) break;
    }
    if (p >= list.size()) continue;
    if (to_predecrement(list[p], dec->an, dec->size)) {
      note_rewritten(list, p);
      delete_instruction(list, deleted, d);
    }
  }
  insert_pending(list, deleted, {});
}

}  // namespace cc_core::mi_peephole
