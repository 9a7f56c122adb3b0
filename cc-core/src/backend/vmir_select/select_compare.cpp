// Integer and 64-bit comparisons whose result is a value: compare, set a
// fresh data register from the condition codes, mask it to 0 or 1. A 64-bit
// comparison compares the high words first and only on equality the low
// words (always unsigned); a short branch to a local label skips the low
// compare, so the set-on-condition sees the deciding compare's flags.
#include <fmt/format.h>

#include "backend/vmir_select/selectors.hpp"
#include "cc-core/ir/query.hpp"

namespace cc_core::vmir_select {

namespace {

struct CondNames {
  std::string_view sign, unsign;
};
// Rows follow the order of the comparison operators in IrBinOp starting at CmpEq, because
// scc_mnemonic indexes by that distance. The unsigned column tests carry where the signed one
// tests sign and overflow.
constexpr CondNames kScc[] = {
    {"seq", "seq"}, {"sne", "sne"}, {"slt", "scs"}, {"sle", "sls"}, {"sgt", "shi"}, {"sge", "scc"},
};

// A constant read at its comparison type: signed types sign-extend their low
// 8, 16 or 32 bits, unsigned types zero-extend them (64-bit types whole).
std::int64_t read_at_type(std::int64_t c, IrType t) {
  switch (t) {
    case IrType::I8: return static_cast<std::int8_t>(c);
    case IrType::I16: return static_cast<std::int16_t>(c);
    case IrType::I32: return static_cast<std::int32_t>(c);
    case IrType::U8: return static_cast<std::uint8_t>(c);
    case IrType::U16: return static_cast<std::uint16_t>(c);
    case IrType::U32:
    case IrType::Ptr: return static_cast<std::uint32_t>(c);
    default: return c;
  }
}

// Folds a comparison of two constants that have already been read at their type. -1 < 1 holds when
// signed, but not when unsigned, where -1 counts as the largest 64-bit value. Operators not listed
// are taken as CmpGe, so op must be a comparison.
bool evaluate(IrBinOp op, std::int64_t a, std::int64_t b, bool sign) {
  auto ua = static_cast<std::uint64_t>(a), ub = static_cast<std::uint64_t>(b);
  switch (op) {
    case IrBinOp::CmpEq: return a == b;
    case IrBinOp::CmpNe: return a != b;
    case IrBinOp::CmpLt: return sign ? a < b : ua < ub;
    case IrBinOp::CmpLe: return sign ? a <= b : ua <= ub;
    case IrBinOp::CmpGt: return sign ? a > b : ua > ub;
    default: return sign ? a >= b : ua >= ub;
  }
}

Selected constant_result(bool v, VRegCounter& counter) {
  Selected r{{}, fresh_d(counter), std::nullopt};
  r.list.push_back(ins(InstrKind::Move, Size::Long, imm(v ? 1 : 0), reg_op(r.reg)));
  return r;
}

// Scc writes only the low byte, as 0xff or 0. The long and turns that into 1 or 0 and also clears
// the upper 24 bits, which are undefined in a fresh register.
void mask_to_bit(InstrList& out, VReg r) {
  out.push_back(ins(InstrKind::And, Size::Long, imm(1), reg_op(r)));
}

}  // namespace

// op must lie between CmpEq and CmpGe, since the index is not checked.
std::string_view scc_mnemonic(IrBinOp op, bool sign) {
  auto i = static_cast<std::size_t>(op) - static_cast<std::size_t>(IrBinOp::CmpEq);
  return sign ? kScc[i].sign : kScc[i].unsign;
}

// The mnemonic travels as the instruction's target symbol. The set reads the current condition
// codes, so nothing that changes them may come between the deciding compare and this instruction.
void emit_scc(InstrList& out, std::string_view mnemonic, VReg r) {
  VmInstr i = ins(InstrKind::Scc, std::nullopt, std::nullopt, reg_op(r));
  i.target = MachineSymbol::global(std::string(mnemonic));
  out.push_back(std::move(i));
}

// Sets the flags for dst minus src. Testing a register against zero leaves the same flags as
// comparing it with 0, carry and overflow clear, so signed and unsigned conditions both still
// work.
void emit_half_compare(InstrList& out, const VmOperand& src, const VmOperand& dst) {
  if (src.as_imm() == 0 && dst.as_reg()) {
    out.push_back(ins(InstrKind::Tst, Size::Long, std::nullopt, dst));
    return;
  }
  out.push_back(ins(src.as_reg() ? InstrKind::Cmp : InstrKind::Cmpi, Size::Long, src, dst));
}

SelResult select_int_compare(IrBinOp op, IrType t, const IrOperand& lhs0, const IrOperand& rhs0,
                             const ValueRegs& regs, VRegCounter& counter) {
  if (!is_int32_or_less(t) && t != IrType::Ptr) return std::nullopt;
  bool sign = is_signed(t);
  if (lhs0.is_const() && rhs0.is_const())
    return constant_result(
        evaluate(op, read_at_type(lhs0.constant(), t), read_at_type(rhs0.constant(), t), sign),
        counter);
  IrOperand lhs = lhs0, rhs = rhs0;
  // The left side has to be a register, so a constant there changes places and the operator is
  // mirrored: 5 < x becomes x > 5.
  if (lhs.is_const()) {
    std::swap(lhs, rhs);
    op = ir::mirrored_compare(op);
  }
  auto x = value_register(lhs, regs);
  if (!x) return std::nullopt;
  Size z = int_size(t);
  Selected r;
  // An address register always goes through cmpa, even against zero, because cmpi cannot take one
  // and neither can tst on the 68000.
  if (x->is_virtual() && x->reg_class() == RegClass::Addr) {
    auto s = value_operand(rhs, regs);
    if (!s) return std::nullopt;
    r.list.push_back(ins(InstrKind::Cmpa, z, *s, reg_op(*x)));
  } else if (rhs.is_value()) {
    auto s = value_register(rhs, regs);
    if (!s) return std::nullopt;
    // Comparing at the type's width ignores the unspecified bits above a narrow value.
    r.list.push_back(ins(InstrKind::Cmp, z, reg_op(*s), reg_op(*x)));
  } else if (rhs.constant() == 0) {
    r.list.push_back(ins(InstrKind::Tst, z, std::nullopt, reg_op(*x)));
  } else {
    r.list.push_back(ins(InstrKind::Cmpi, z, imm(fit_constant(rhs.constant(), z, sign)), reg_op(*x)));
  }
  r.reg = fresh_d(counter);
  emit_scc(r.list, scc_mnemonic(op, sign), r.reg);
  mask_to_bit(r.list, r.reg);
  return r;
}

// Replaces a value by its known constant only when the other side is not known. If both are, they
// stay as they came, so the comparison keeps a side that lives in registers.
std::pair<IrOperand, IrOperand> resolve_known_constants64(const IrOperand& lhs,
                                                          const IrOperand& rhs,
                                                          const KnownConstants& known) {
  auto lookup = [&](const IrOperand& o) -> std::optional<std::int64_t> {
    if (o.is_const()) return o.constant();
    auto it = known.find(o.id());
    if (it == known.end()) return std::nullopt;
    return it->second;
  };
  auto l = lookup(lhs), r = lookup(rhs);
  if (l && !r) return {IrOperand::c(*l), rhs};
  if (r && !l) return {lhs, IrOperand::c(*r)};
  return {lhs, rhs};
}

SelResult select_compare64(IrBinOp op, IrType t, const IrOperand& lhs0, const IrOperand& rhs0,
                           const PairRegs& pairs, const KnownConstants& known,
                           VRegCounter& counter) {
  if (!is_int64(t)) return std::nullopt;
  bool sign = t == IrType::I64;
  if (lhs0.is_const() && rhs0.is_const())
    return constant_result(evaluate(op, lhs0.constant(), rhs0.constant(), sign), counter);
  auto [lhs, rhs] = resolve_known_constants64(lhs0, rhs0, known);
  if (lhs.is_const() && rhs.is_value()) {
    std::swap(lhs, rhs);
    op = ir::mirrored_compare(op);
  }
  auto pair_of = [&](const IrOperand& o) -> std::optional<std::pair<VmOperand, VmOperand>> {
    if (o.is_const())
      return std::pair{imm_low(o.constant() >> 32), imm_low(o.constant())};
    auto it = pairs.find(o.id());
    if (it == pairs.end()) return std::nullopt;
    return std::pair{reg_op(it->second.first), reg_op(it->second.second)};
  };
  auto x = pair_of(lhs);
  auto y = pair_of(rhs);
  if (!x || !y || lhs.is_const()) return std::nullopt;
  auto [xh, xl] = *x;
  auto [yh, yl] = *y;
  Selected r;
  // Whether a signed value is below zero depends on its top bit alone, so the high word decides
  // and no label is needed. For -1 the high word is 0xffffffff and slt is true.
  if (sign && rhs.is_const() && rhs.constant() == 0 &&
      (op == IrBinOp::CmpLt || op == IrBinOp::CmpGe)) {
    r.reg = fresh_d(counter);
    r.list.push_back(ins(InstrKind::Tst, Size::Long, std::nullopt, xh));
    emit_scc(r.list, op == IrBinOp::CmpLt ? "slt" : "sge", r.reg);
    mask_to_bit(r.list, r.reg);
    return r;
  }
  r.reg = fresh_d(counter);
  // One number serves both labels and keeps them apart from those of other comparisons.
  std::uint32_t n = next_label_number();
  std::string l_hi = fmt::format(".Lcmp_hi_{}", n), l_done = fmt::format(".Lcmp_done_{}", n);
  // Here both halves use the same condition, so a single set is enough. If the high words differ,
  // the branch leaves their flags in place; otherwise the low compare replaces them.
  if (op == IrBinOp::CmpEq || op == IrBinOp::CmpNe || !sign) {
    emit_half_compare(r.list, yh, xh);
    r.list.push_back(branch_line("bne.s " + l_done, vmir::CondCode::Ne));
    emit_half_compare(r.list, yl, xl);
    r.list.push_back(label_def(l_done));
    emit_scc(r.list, scc_mnemonic(op, sign), r.reg);
  } else {
    emit_half_compare(r.list, yh, xh);
    r.list.push_back(branch_line("bne.s " + l_hi, vmir::CondCode::Ne));
    emit_half_compare(r.list, yl, xl);
    // Equal high words leave the decision to the low words, which carry no sign. For 0x80000000 >
    // 1 in 64 bits the highs are both 0 and shi is true, while sgt would read the low word as
    // negative.
    emit_scc(r.list, scc_mnemonic(op, false), r.reg);
    // Without this jump the signed set below would overwrite the result using the flags of the low
    // compare.
    r.list.push_back(branch_line("bra.s " + l_done, std::nullopt));
    r.list.push_back(label_def(l_hi));
    emit_scc(r.list, scc_mnemonic(op, true), r.reg);
    r.list.push_back(label_def(l_done));
  }
  // Both paths meet before the mask, so it is emitted once for either set.
  mask_to_bit(r.list, r.reg);
  return r;
}

}  // namespace cc_core::vmir_select
