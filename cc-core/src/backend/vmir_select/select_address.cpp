// Addresses: frame slots and the variadic argument base (lea d(An)), global
// symbols (lea symbol), the size operands of a dynamic allocation, and
// address arithmetic base + index × stride, which the 680x0's addressing
// modes compute for nothing: lea d16(An), lea d(An,Xn) with a word or long
// index (scaled on the 68020 and later), adda.l and movea.l. The 68000's
// indexed mode has only an 8-bit displacement, so a folded base offset is
// taken there only when it fits.
#include "backend/vmir_select/selectors.hpp"

namespace cc_core::vmir_select {

namespace {

bool fits16(std::int64_t v) {
  return v >= -32768 && v <= 32767;
}
bool fits8(std::int64_t v) {
  return v >= -128 && v <= 127;
}

VmOperand indexed(VReg base, VReg index, std::int32_t disp, std::uint8_t scale, bool long_index) {
  return VmOperand(vmir::op::Indexed{base, index, disp, scale, static_cast<std::uint8_t>(long_index ? 1 : 0)});
}

VmInstr lea(VmOperand src, VReg t) {
  return ins(InstrKind::Lea, Size::Long, std::move(src), reg_op(t));
}

}  // namespace

Selected select_frame_address(std::uint8_t base_reg, std::int16_t disp, VRegCounter& counter) {
  Selected r{{}, fresh_a(counter), std::nullopt};
  r.list.push_back(lea(VmOperand::disp(phys_a(base_reg), disp), r.reg));
  return r;
}

// A frame slot deeper than a 16-bit displacement reaches is addressed by
// loading its offset and adding A5; the frame extent and frame-pointer
// omission read this movea/adda pair as one frame address.
Selected select_far_frame_address(std::int32_t disp, VRegCounter& counter) {
  if (disp >= -32768 && disp <= 32767) return select_frame_address(5, static_cast<std::int16_t>(disp), counter);
  Selected r{{}, fresh_a(counter), std::nullopt};
  r.list.push_back(ins(InstrKind::Movea, Size::Long, VmOperand::imm(disp), reg_op(r.reg)));
  r.list.push_back(ins(InstrKind::Adda, Size::Long, reg_op(phys_a(5)), reg_op(r.reg)));
  return r;
}

Selected select_global_addr(const std::string& name, VRegCounter& counter) {
  Selected r{{}, fresh_a(counter), std::nullopt};
  VmInstr i = ins(InstrKind::Lea, Size::Long, std::nullopt, reg_op(r.reg));
  i.target = MachineSymbol::global(name);
  r.list.push_back(std::move(i));
  return r;
}

std::optional<VmOperand> sized_operand(const IrOperand& o, Size z, bool sign, const ValueRegs& regs) {
  if (o.is_const()) return imm(fit_constant(o.constant(), z, sign));
  return value_operand(o, regs);
}

SelResult select_gep(const IrOperand& base, const IrOperand& index, IrType index_ty,
                     std::uint32_t stride, std::uint8_t cpu, const BaseOffsets& base_offsets,
                     const ValueRegs& regs, VRegCounter& counter, std::optional<VReg> preferred) {
  std::uint32_t u = stride == 0 ? 1 : stride;
  bool long_mul = cpu != 0;
  bool compact = counter.opt_level < 2;
  Selected r;
  r.list.reserve(4);
  const bool want_data = preferred && is_data_reg(*preferred);
  r.reg = preferred && !want_data ? *preferred : fresh_a(counter);
  VReg t = r.reg;
  auto widen = [&](VReg x) {
    Selected w = move_and_extend(reg_op(x), index_ty, counter, cpu);
    for (auto& i : w.list) r.list.push_back(std::move(i));
    return w.reg;
  };

  if (base.is_const()) {
    auto k = static_cast<std::uint32_t>(base.constant());
    if (index.is_const()) {
      std::uint32_t sum = k + u * static_cast<std::uint32_t>(index.constant());
      r.list.push_back(ins(InstrKind::Movea, Size::Long, imm(static_cast<std::int32_t>(sum)), reg_op(t)));
      return r;
    }
    auto x = value_register(index, regs);
    if (!x) return std::nullopt;
    VReg w = widen(*x);
    VReg s = mul_const_to_new_vreg(w, u, index_ty, long_mul, compact, counter, r.list);
    r.list.push_back(ins(InstrKind::Movea, Size::Long, imm(static_cast<std::int32_t>(k)), reg_op(t)));
    r.list.push_back(ins(InstrKind::Adda, Size::Long, reg_op(s), reg_op(t)));
    return r;
  }

  auto b = value_register(base, regs);
  if (!b) return std::nullopt;
  // A sum wanted in a data register is formed in the scaled index, which
  // the add of the base then turns into the address.
  if (want_data && index.is_value()) {
    auto xi = value_register(index, regs);
    if (!xi) return std::nullopt;
    VReg x = widen(*xi);
    if (u != 1) mul_const_in_place(x, u, long_mul, compact, counter, r.list);
    r.list.push_back(ins(InstrKind::Add, Size::Long, reg_op(*b), reg_op(x)));
    r.reg = x;
    return r;
  }
  bool b_data = is_data_reg(*b);
  bool b_is_t = *b == t && is_addr_reg(*b);

  if (index.is_const()) {
    std::int64_t i = index.constant();
    if (i == 0) {
      if (!b_is_t) r.list.push_back(ins(InstrKind::Movea, Size::Long, reg_op(*b), reg_op(t)));
      return r;
    }
    std::int64_t d = static_cast<std::int64_t>(static_cast<std::uint64_t>(u) * static_cast<std::uint64_t>(i));
    if (!b_data) {
      if (fits16(d)) {
        r.list.push_back(lea(VmOperand::disp(*b, static_cast<std::int16_t>(d)), t));
      } else {
        if (!b_is_t) r.list.push_back(ins(InstrKind::Movea, Size::Long, reg_op(*b), reg_op(t)));
        r.list.push_back(ins(InstrKind::Adda, Size::Long, imm_low(d), reg_op(t)));
      }
    } else {
      r.list.push_back(ins(InstrKind::Movea, Size::Long, reg_op(*b), reg_op(t)));
      if (fits16(d)) r.list.push_back(lea(VmOperand::disp(t, static_cast<std::int16_t>(d)), t));
      else r.list.push_back(ins(InstrKind::Adda, Size::Long, imm_low(d), reg_op(t)));
    }
    return r;
  }

  // The index is a value: settle the base register and a folded displacement.
  VReg bb = *b;
  std::int32_t disp = 0;
  if (b_data) {
    r.list.push_back(ins(InstrKind::Movea, Size::Long, reg_op(*b), reg_op(t)));
    bb = t;
  } else if (auto it = base_offsets.find(base.id()); it != base_offsets.end() && it->second.base.is_value()) {
    std::int64_t e = it->second.displacement;
    auto v = value_register(it->second.base, regs);
    // Only a base held in an address register can be the base of lea d(An,Xn).
    if ((cpu != 0 || fits8(e)) && v && is_addr_reg(*v)) {
      bb = *v;
      disp = static_cast<std::int32_t>(e);
    }
  }
  auto xi = value_register(index, regs);
  if (index_ty == IrType::I16 && xi) {
    if (u == 1 && (cpu != 0 || fits8(disp))) {
      r.list.push_back(lea(indexed(bb, *xi, disp, 1, false), t));
      return r;
    }
    if (u == 2 && cpu == 0 && fits8(disp)) {
      VReg v = fresh_d(counter);
      r.list.push_back(ins(InstrKind::Move, Size::Word, reg_op(*xi), reg_op(v)));
      r.list.push_back(ins(InstrKind::Add, Size::Word, reg_op(v), reg_op(v)));
      r.list.push_back(lea(indexed(bb, v, disp, 1, false), t));
      return r;
    }
  }
  if (!xi) return std::nullopt;
  VReg x = widen(*xi);
  if (u == 1) {
    if (disp == 0 && bb == t && is_addr_reg(t)) r.list.push_back(ins(InstrKind::Adda, Size::Long, reg_op(x), reg_op(t)));
    else r.list.push_back(lea(indexed(bb, x, disp, 1, true), t));
    return r;
  }
  if (cpu == 0) {
    mul_const_in_place(x, u, false, compact, counter, r.list);
    r.list.push_back(lea(indexed(bb, x, disp, 1, true), t));
    return r;
  }
  std::uint8_t scale = u % 8 == 0 ? 8 : u % 4 == 0 ? 4 : u % 2 == 0 ? 2 : 1;
  if (u > scale) mul_const_in_place(x, u / scale, true, compact, counter, r.list);
  r.list.push_back(lea(indexed(bb, x, disp, scale, true), t));
  return r;
}

}  // namespace cc_core::vmir_select
