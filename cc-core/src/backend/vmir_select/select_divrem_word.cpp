// A quotient and a remainder of the same 32-bit operands from word
// divisions: divu.w leaves the remainder in the high word and the quotient
// in the low word, so one division (or two steps of a long division for a
// dividend of any size and a word divisor) yields both. A constant divisor
// whose dividend may be too large for the quotient to fit a word tests the
// dividend at run time and calls ___udivsi3, which also returns both.
#include <fmt/format.h>

#include "backend/vmir_select/bailout.hpp"
#include "backend/vmir_select/selectors.hpp"

namespace cc_core::vmir_select {

namespace {

// Appends one instruction whose destination is the register d. reads_dst marks a write that leaves
// part of d in place, such as a word move or clr.w, so that d's old value counts as an input.
void put(InstrList& l, InstrKind k, std::optional<Size> z, std::optional<VmOperand> s, VReg d,
         bool reads_dst = false) {
  VmInstr i = ins(k, z, std::move(s), reg_op(d));
  i.reads_dst = reads_dst;
  l.push_back(std::move(i));
}

// clr.w r (reads r); swap r: the remainder out of the high word.
void remainder_down(InstrList& l, VReg r, bool reads_dst) {
  // With remainder 2 and quotient 3 the register is 0x00020003; clr.w makes it 0x00020000 and swap
  // makes it 2.
  put(l, InstrKind::Clr, Size::Word, std::nullopt, r, reads_dst);
  put(l, InstrKind::Swap, std::nullopt, std::nullopt, r);
}

}  // namespace

// The quotient must fit 16 bits and the divisor is read as a word; neither is checked here. With n
// = 100 and d = 7, divu.w leaves 0x0002000e in q: quotient 14, remainder 2.
std::optional<WordDivRem> select_udivmod_u16_pair(const IrOperand& n, const IrOperand& d, const ValueRegs& regs,
                                                  VRegCounter& counter) {
  VReg q = fresh_d(counter), r = fresh_d(counter);
  auto x = value_operand(n, regs), y = value_operand(d, regs);
  if (!x || !y) return std::nullopt;
  WordDivRem out{{}, q, r};
  put(out.list, InstrKind::Move, Size::Long, *x, q);
  put(out.list, InstrKind::Divu, Size::Word, *y, q);
  put(out.list, InstrKind::Move, Size::Long, reg_op(q), r);
  remainder_down(out.list, r, true);
  // Swap, clr.w, swap zeroes the upper half of q: 0x0002000e becomes 0x000e0002, then 0x000e0000,
  // then 14. The remainder was copied to r before this destroys it.
  put(out.list, InstrKind::Swap, std::nullopt, std::nullopt, q);
  put(out.list, InstrKind::Clr, Size::Word, std::nullopt, q, true);
  put(out.list, InstrKind::Swap, std::nullopt, std::nullopt, q);
  return out;
}

// Divides the high word of n first, then the first remainder joined with the low word. That
// remainder is below d, so the second quotient fits a word too. For n = 200000 and d = 3 the words
// are 3 and 3392: 3 / 3 is 1 remainder 0, 3392 / 3 is 1130 remainder 2, and the result is 65536 +
// 1130 = 66666 remainder 2.
std::optional<WordDivRem> select_udivrem_u16_divisor(const IrOperand& n, const IrOperand& d, const ValueRegs& regs,
                                                     VRegCounter& counter) {
  VReg t0 = fresh_d(counter), t1 = fresh_d(counter), t2 = fresh_d(counter);
  auto y = value_operand(d, regs);
  if (!y) return std::nullopt;
  auto x = value_operand(n, regs);
  if (!x) return std::nullopt;
  WordDivRem out{{}, t2, t1};
  InstrList& l = out.list;
  put(l, InstrKind::Move, Size::Long, *x, t0);
  put(l, InstrKind::Move, Size::Long, reg_op(t0), t1);
  remainder_down(l, t1, true);
  put(l, InstrKind::Divu, Size::Word, *y, t1);
  put(l, InstrKind::Move, Size::Word, reg_op(t1), t2, true);
  put(l, InstrKind::Swap, std::nullopt, std::nullopt, t2);
  // The word move replaces the first quotient, already saved in t2, and keeps the first remainder
  // in t1's high word, which forms the next dividend.
  put(l, InstrKind::Move, Size::Word, reg_op(t0), t1, true);
  put(l, InstrKind::Divu, Size::Word, *y, t1);
  put(l, InstrKind::Move, Size::Word, reg_op(t1), t2, true);
  remainder_down(l, t1, true);
  return out;
}

std::optional<WordDivRem> select_divrem_word(const IrOperand& n, const IrOperand& d, const ValueRegs& regs,
                                             VRegCounter& counter, const RangeQuery& ranges) {
  bool unsigned_form = ranges.within(n, 0, 65535) && ranges.within(d, 0, 65535);
  VReg r = fresh_d(counter), q = fresh_d(counter);
  auto x = value_operand(n, regs);
  if (!x) return std::nullopt;
  auto y = value_operand(d, regs);
  if (!y) return std::nullopt;
  // Despite their names, r ends up with the quotient and q with the remainder.
  WordDivRem out{{}, r, q};
  InstrList& l = out.list;
  put(l, InstrKind::Move, Size::Long, *x, r);
  put(l, unsigned_form ? InstrKind::Divu : InstrKind::Divs, Size::Word, *y, r);
  put(l, InstrKind::Move, Size::Long, reg_op(r), q);
  if (unsigned_form) {
    put(l, InstrKind::And, Size::Long, imm(65535), r);
    remainder_down(l, q, false);
  } else {
    // Both halves are signed words. For -7 / 2 divs.w leaves 0xfffffffd: ext.l turns the low word
    // into -3, and the swapped copy extends to -1.
    put(l, InstrKind::Ext, Size::Long, std::nullopt, r);
    put(l, InstrKind::Swap, std::nullopt, std::nullopt, q);
    put(l, InstrKind::Ext, Size::Long, std::nullopt, q);
  }
  return out;
}

std::optional<WordDivRem> select_divrem_by_const(const IrOperand& n, const IrOperand& d, const ValueRegs& regs,
                                                 VRegCounter& counter, const RangeQuery& ranges) {
  if (!d.is_const()) return std::nullopt;
  std::int64_t c = d.constant();
  // A dividend up to c * 65535 has a quotient of at most 65535. For c = 10 the limit is 655350;
  // 655351 to 655359 would fit as well but count as too large.
  std::int64_t limit = c * 65535;
  if (ranges.within(n, 0, limit)) {
    VReg q = fresh_d(counter), r = fresh_d(counter);
    auto x = value_operand(n, regs);
    if (!x) return std::nullopt;
    WordDivRem out{{}, q, r};
    put(out.list, InstrKind::Move, Size::Long, *x, q);
    put(out.list, InstrKind::Divu, Size::Word, imm_low(c), q);
    put(out.list, InstrKind::Move, Size::Long, reg_op(q), r);
    put(out.list, InstrKind::And, Size::Long, imm(65535), q);
    remainder_down(out.list, r, false);
    return out;
  }
  std::uint32_t k = next_label_number();
  auto x = value_operand(n, regs);
  if (!x) return std::nullopt;
  constexpr RegSet kD0D1 = 0x3;
  WordDivRem out;
  InstrList& l = out.list;
  // The run-time test works in d0 and d1, because the call takes dividend and divisor there and
  // both paths must leave their results in the same registers.
  l.push_back(ins(InstrKind::Move, Size::Long, *x, reg_op(phys_d(0))));
  l.push_back(text_line(fmt::format("cmpi.l #{},d0", limit), kD0D1, 0x1));
  // A dividend above the limit jumps to the call; otherwise the word division runs and skips it.
  // Both paths meet at .dwd with the quotient in d0 and the remainder in d1. moveq holds a signed
  // byte, hence the bound of 128.
  for (std::string line : {fmt::format("bhi .dws{}", k), fmt::format("divu.w #{},d0", c), std::string("move.l d0,d1"),
                           std::string("and.l #65535,d0"), std::string("clr.w d1"), std::string("swap d1"),
                           fmt::format("bra .dwd{}", k), fmt::format(".dws{}:", k),
                           c < 128 ? fmt::format("moveq #{},d1", c) : fmt::format("move.l #{},d1", c),
                           std::string("jsr ___udivsi3"), fmt::format(".dwd{}:", k)})
    l.push_back(text_line(std::move(line), kD0D1, kD0D1));
  out.quotient = fresh_d(counter);
  l.push_back(ins(InstrKind::Move, Size::Long, reg_op(phys_d(0)), reg_op(out.quotient)));
  out.remainder = fresh_d(counter);
  l.push_back(ins(InstrKind::Move, Size::Long, reg_op(phys_d(1)), reg_op(out.remainder)));
  return out;
}

}  // namespace cc_core::vmir_select
