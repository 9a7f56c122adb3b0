// Three word moves that swap the low words of two data registers through a
// third before a word multiply: the multiply reads only the low words, so
// one exg does.
#include "backend/mi_immediate/mi_immediate.hpp"
#include "backend/mi_liveness/mi_liveness.hpp"
#include "backend/mi_peephole/phase2.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

// A plain entry of the shape: no label, raw text, call record or mark.
bool plain(const MiInstr& mi) {
  return !mi.label && !mi.raw && !mi.data && !mi.volatile_access && !mi.arg_data_regs && !mi.arg_addr_regs;
}

bool word_move(const MiInstr& mi, std::uint8_t from, std::uint8_t to) {
  return mi.kind == K::Move && mi.size == MiSize::Word && plain(mi) && data_register_of(mi.src) == from &&
         data_register_of(mi.dst) == to;
}

std::optional<std::size_t> next_instruction(std::span<const MiInstr> list, std::size_t i) {
  for (++i; i < list.size(); ++i)
    if (list[i].kind != K::Nop) return i;
  return std::nullopt;
}

}  // namespace

// With a=d1, b=d2 and c=d0: move.w d1,d2 / move.w d0,d1 / move.w d2,d0 / mulu d1,d0 / move.l d0,d1
// becomes exg d1,d0 / mulu d1,d0 / move.l d0,d1. The exg also swaps the high words, which does no
// harm: the multiply ignores them, its long product replaces all of d0, and the final move
// replaces all of d1.
void swap_word_multiply_operands(RuleList& list, std::uint64_t live_out_widths) {
  if (!mi::is_straight_line_body(list)) return;
  std::optional<std::vector<mi_liveness::Lanes>> after;
  DeletedMap deleted(list.size(), 0);
  for (std::size_t p1 = 0; p1 < list.size(); ++p1) {
    const MiInstr& i1 = list[p1];
    if (i1.kind != K::Move || i1.size != MiSize::Word || !plain(i1)) continue;
    const auto a = data_register_of(i1.src), b = data_register_of(i1.dst);
    // The three registers must differ, or the moves would not amount to a swap.
    if (!a || !b || *a == *b) continue;
    const auto p2 = next_instruction(list, p1);
    if (!p2 || list[*p2].kind != K::Move) continue;
    const auto c = data_register_of(list[*p2].src);
    if (!c || *c == *a || *c == *b || !word_move(list[*p2], *c, *a)) continue;
    const auto p3 = next_instruction(list, *p2);
    if (!p3 || !word_move(list[*p3], *b, *c)) continue;
    auto p5 = next_instruction(list, *p3);
    std::optional<std::size_t> p4;
    // An and.l #$ffff on the first register may stand before the multiply. It clears only the high
    // word, which the multiply does not read, so it goes with the moves.
    if (p5) {
      const MiInstr& m = list[*p5];
      if ((m.kind == K::And || m.kind == K::Andi) && m.size == MiSize::Long && plain(m) &&
          m.src == Operand(ea::Immediate{0xffff}) && data_register_of(m.dst) == a) {
        p4 = p5;
        p5 = next_instruction(list, *p5);
      }
    }
    if (!p5) continue;
    const MiInstr& mul = list[*p5];
    if ((mul.kind != K::Mulu && mul.kind != K::Muls) || mul.size != MiSize::Word || !plain(mul) ||
        data_register_of(mul.src) != a || data_register_of(mul.dst) != c)
      continue;
    const auto p6 = next_instruction(list, *p5);
    if (!p6) continue;
    const MiInstr& back = list[*p6];
    // This long copy is required, since without it the first register would keep the high word the
    // exg brought in.
    if (back.kind != K::Move || back.size != MiSize::Long || !plain(back) || data_register_of(back.src) != c ||
        data_register_of(back.dst) != a)
      continue;
    // Liveness is computed at the first full match and kept for later ones; entries keep their
    // positions until insert_pending.
    if (!after) after = mi_liveness::live_width_masks(list, live_out_widths, list.liveness()).second;
    // The exg never writes the middle register, so nothing after the third move may read the copy
    // left there.
    if (((*after)[*p3] >> (8 * *b)) & 0xff) continue;
    delete_instruction(list, deleted, *p2);
    delete_instruction(list, deleted, *p3);
    if (p4) delete_instruction(list, deleted, *p4);
    rewrite_entry(list, p1) = machine::mi_op(K::Exg, std::nullopt, ea::DataReg{*a}, ea::DataReg{*c});
  }
  insert_pending(list, deleted, {});
}

}  // namespace cc_core::mi_peephole
