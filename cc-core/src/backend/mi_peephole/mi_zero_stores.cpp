// A store of the immediate 0 to memory is a clr, and a symbol's address
// loaded and then moved by a lea is one lea of the symbol plus the sum.
#include "backend/mi_liveness/mi_liveness.hpp"
#include "backend/mi_peephole/phase2.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

// Registers are left out, so a zero moved into a data or address register stays as it is.
bool memory_destination(const Operand& o) {
  return std::holds_alternative<ea::AddrInd>(o) || std::holds_alternative<ea::AddrPostInc>(o) ||
         std::holds_alternative<ea::AddrPreDec>(o) || std::holds_alternative<ea::AddrDisp>(o) ||
         std::holds_alternative<ea::AddrIdx>(o) || std::holds_alternative<ea::AbsShort>(o) ||
         std::holds_alternative<ea::AbsLong>(o) || std::holds_alternative<ea::Sym>(o);
}

void zero_stores_to_clear(RuleList& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    const MiInstr& mi = list[i];
    // On the 68000 a clr reads its destination before writing it, so a volatile store has to stay
    // a move.
    if (mi.kind != K::Move || mi.volatile_access || mi.raw || !mi.size || !mi.src || !mi.dst) continue;
    if (*mi.src != Operand(ea::Immediate{0}) || !memory_destination(*mi.dst)) continue;
    // Size, destination and label stay in place. The flags agree as well: both forms set Z and
    // clear N, V and C.
    MiInstr& clear = rewrite_entry(list, i);
    clear.kind = K::Clr;
    clear.src.reset();
  }
}

// For example lea sym+8,a0 / lea -4(a0),a0 becomes lea sym+4,a0. A lea absorbs at most one
// following step in a call.
void merge_symbol_lea_steps(RuleList& list) {
  DeletedMap deleted(list.size(), 0);
  for (std::size_t a = 0; a < list.size(); ++a) {
    MiInstr& lea = list[a];
    if (lea.kind != K::Lea || lea.raw || !lea.src || !lea.dst) continue;
    auto* sym = std::get_if<ea::Sym>(&*lea.src);
    const auto* an = std::get_if<ea::AddrReg>(&*lea.dst);
    if (!sym || !an) continue;
    std::size_t b = a + 1;
    while (b < list.size() && is_deleted_entry(list[b]) && !list[b].raw) ++b;
    if (b >= list.size()) continue;
    const MiInstr& step = list[b];
    // A label on the step would let control reach it without the first lea, so the two could not
    // be joined.
    if (step.label || step.data || step.raw || step.kind != K::Lea || !step.src || !step.dst) continue;
    const auto* d = std::get_if<ea::AddrDisp>(&*step.src);
    if (!d || d->an != an->reg || *step.dst != Operand(ea::AddrReg{an->reg})) continue;
    // Added in 64 bits so that a sum outside the 32-bit displacement is noticed and the pair left
    // alone.
    const std::int64_t sum = std::int64_t{sym->disp} + d->disp;
    if (sum < INT32_MIN || sum > INT32_MAX) continue;
    // The operand is changed through a pointer into the list, so the change has to be reported by
    // note_rewritten.
    sym->disp = static_cast<std::int32_t>(sum);
    note_rewritten(list, a);
    delete_instruction(list, deleted, b);
  }
  insert_pending(list, deleted, {});
}

}  // namespace

void zero_stores_and_lea_merging(RuleList& list) {
  zero_stores_to_clear(list);
  merge_symbol_lea_steps(list);
}

}  // namespace cc_core::mi_peephole
