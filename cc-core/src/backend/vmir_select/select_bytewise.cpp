// Groups of IR instructions the function selector recognised as one
// operation: a big-endian long read or written byte by byte, two halves
// packed into a long, a byte reversal or a rotation, and four constant byte
// stores merged into one. The byte-wise forms move bytes only, unless the
// plan allows the single long access; rotations by a constant use the
// immediate rol/ror forms and swap.
#include "backend/vmir_select/selectors.hpp"

namespace cc_core::vmir_select {

namespace {

// The base register of a plan: a data register is copied into a fresh
// address register first.
std::optional<VReg> plan_base(const IrOperand& base, const ValueRegs& regs, VRegCounter& counter, InstrList& l) {
  if (base.is_const()) return std::nullopt;
  auto r = value_register(base, regs);
  if (!r) return std::nullopt;
  if (r->is_phys() || is_addr_reg(*r)) return r;
  VReg b = fresh_a(counter);
  l.push_back(ins(InstrKind::Movea, Size::Long, reg_op(*r), reg_op(b)));
  return b;
}

VmOperand at(VReg b, std::int16_t d, int k) {
  auto off = static_cast<std::int16_t>(d + k);
  return off == 0 ? VmOperand::ind(b) : VmOperand::disp(b, off);
}

// A half of a packed long: a constant as a word immediate (kept when it lies
// in -32768 to 65535, else its low 16 bits), a value its register.
std::optional<VmOperand> half(const IrOperand& o, const ValueRegs& regs) {
  if (o.is_const()) {
    std::int64_t c = o.constant();
    if (c < -32768 || c > 65535) c &= 0xffff;
    return imm(static_cast<std::int32_t>(c));
  }
  return value_operand(o, regs);
}

Size size_of(IrType t) {
  if (t == IrType::I8 || t == IrType::U8) return Size::Byte;
  if (t == IrType::I16 || t == IrType::U16) return Size::Word;
  return Size::Long;
}

}  // namespace

void emit_rotate_left_const(InstrList& l, std::uint8_t width, std::uint8_t n, const VmOperand& x) {
  auto rot = [&](InstrKind k, Size z, int c) { l.push_back(ins(k, z, imm(c), x)); };
  auto swap = [&] { l.push_back(ins(InstrKind::Swap, std::nullopt, std::nullopt, x)); };
  if (n == 0) return;
  if (width == 0) {
    if (n <= 4) rot(InstrKind::Rol, Size::Byte, n);
    else if (n <= 7) rot(InstrKind::Ror, Size::Byte, 8 - n);
  } else if (width == 1) {
    if (n <= 8) rot(InstrKind::Rol, Size::Word, n);
    else if (n <= 15) rot(InstrKind::Ror, Size::Word, 16 - n);
  } else if (n <= 8) {
    rot(InstrKind::Rol, Size::Long, n);
  } else if (n <= 15) {
    swap();
    rot(InstrKind::Ror, Size::Long, 16 - n);
  } else if (n == 16) {
    swap();
  } else if (n <= 23) {
    swap();
    rot(InstrKind::Rol, Size::Long, n - 16);
  } else if (n <= 31) {
    rot(InstrKind::Ror, Size::Long, 32 - n);
  }
}

SelResult select_combined_load(const CombinedLoad& p, const ValueRegs& regs, VRegCounter& counter) {
  Selected r;
  auto b = plan_base(p.base, regs, counter, r.list);
  if (!b) return std::nullopt;
  VReg x = fresh_d(counter);
  r.reg = x;
  if (p.aligned) {
    r.list.push_back(ins(InstrKind::Move, Size::Long, at(*b, p.displacement, 0), reg_op(x)));
    return r;
  }
  r.list.push_back(ins(InstrKind::Move, Size::Long, imm(0), reg_op(x)));
  for (int k = 0; k < 4; ++k) {
    if (k > 0) r.list.push_back(ins(InstrKind::Lsl, Size::Long, imm(8), reg_op(x)));
    r.list.push_back(ins(InstrKind::Move, Size::Byte, at(*b, p.displacement, k), reg_op(x)));
  }
  return r;
}

SelResult select_idiom(const IdiomMatch& p, IrType t, const ValueRegs& regs, VRegCounter& counter) {
  VReg x = fresh_d(counter);
  Selected r{{}, x, std::nullopt};
  InstrList& l = r.list;
  if (p.low) {
    auto a = half(p.value, regs);
    if (!a) return std::nullopt;
    l.push_back(ins(InstrKind::Move, Size::Word, *a, reg_op(x)));
    l.push_back(ins(InstrKind::Swap, std::nullopt, std::nullopt, reg_op(x)));
    auto c = half(*p.low, regs);
    if (!c) return std::nullopt;
    l.push_back(ins(InstrKind::Move, Size::Word, *c, reg_op(x)));
    return r;
  }
  Size s = size_of(t);
  auto src = sized_operand(p.value, s, is_signed(t), regs);
  if (!src) return std::nullopt;
  l.push_back(ins(InstrKind::Move, s, *src, reg_op(x)));
  if (p.byte_swap) {
    l.push_back(ins(InstrKind::Rol, Size::Word, imm(8), reg_op(x)));
    l.push_back(ins(InstrKind::Swap, std::nullopt, std::nullopt, reg_op(x)));
    l.push_back(ins(InstrKind::Rol, Size::Word, imm(8), reg_op(x)));
    return r;
  }
  if (p.amount.is_const()) {
    std::uint8_t width = s == Size::Byte ? 0 : s == Size::Word ? 1 : 2;
    emit_rotate_left_const(l, width, static_cast<std::uint8_t>(p.amount.constant() & 0xff), reg_op(x));
    return r;
  }
  auto n = value_register(p.amount, regs);
  if (!n) return std::nullopt;
  VReg count = *n;
  if (is_addr_reg(count)) {
    count = fresh_d(counter);
    l.push_back(ins(InstrKind::Move, Size::Long, reg_op(*n), reg_op(count)));
  }
  l.push_back(ins(InstrKind::Rol, s, reg_op(count), reg_op(x)));
  return r;
}

std::optional<InstrList> select_merged_store(const MergedStore& p, const ValueRegs& regs, VRegCounter& counter) {
  InstrList l;
  auto b = plan_base(p.base, regs, counter, l);
  if (!b) return std::nullopt;
  auto v = value_operand(p.value, regs);
  if (!v) return std::nullopt;
  std::int16_t d = p.displacement;
  if (p.aligned) {
    l.push_back(ins(InstrKind::Move, Size::Long, *v, at(*b, d, 0)));
    return l;
  }
  VReg x = fresh_d(counter);
  VmOperand xo = reg_op(x);
  auto byte_to = [&](int k) { l.push_back(ins(InstrKind::Move, Size::Byte, xo, at(*b, d, k))); };
  auto swap = [&] { l.push_back(ins(InstrKind::Swap, std::nullopt, std::nullopt, xo)); };
  auto lsr8 = [&] { l.push_back(ins(InstrKind::Lsr, Size::Word, imm(8), xo)); };
  l.push_back(ins(InstrKind::Move, Size::Long, *v, xo));
  byte_to(3);
  swap();
  byte_to(1);
  lsr8();
  byte_to(0);
  swap();
  lsr8();
  byte_to(2);
  return l;
}

std::optional<InstrList> select_merged_constant_store(const MergedConstantStore& p, const ValueRegs& regs,
                                                      VRegCounter& counter) {
  InstrList l;
  auto b = plan_base(p.base, regs, counter, l);
  if (!b) return std::nullopt;
  auto c = static_cast<std::int32_t>(p.value);
  VmOperand dst = at(*b, p.displacement, 0);
  if (c == 0) {
    l.push_back(ins(InstrKind::Clr, Size::Long, std::nullopt, dst));
  } else if (c >= -128 && c <= 127) {
    VReg x = fresh_d(counter);
    l.push_back(ins(InstrKind::Moveq, std::nullopt, imm(c), reg_op(x)));
    l.push_back(ins(InstrKind::Move, Size::Long, reg_op(x), dst));
  } else {
    l.push_back(ins(InstrKind::Move, Size::Long, imm(c), dst));
  }
  return l;
}

}  // namespace cc_core::vmir_select
