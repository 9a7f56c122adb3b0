// Operations on the machine-IR records themselves: moving an operand's
// address by a displacement and the constructors every creator shares.
//
// Moving an address keeps the operand's form wherever the form can carry the
// new displacement; a form that would need a wider field gives nothing, so a
// caller never silently changes an instruction's encoding.
#include "backend/vmir/vmir.hpp"

#include <limits>

namespace cc_core::vmir {

namespace {

template <class T>
bool fits(std::int64_t v) {
  return v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max();
}

// Moves a machine operand: only amounts that fit a signed byte, and only
// forms that carry an address or displacement.
std::optional<m680x0::Operand> machine_with_offset(const m680x0::Operand& o, std::int16_t d) {
  namespace ea = m680x0::ea;
  if (!fits<std::int8_t>(d)) return std::nullopt;
  if (auto* x = std::get_if<ea::AddrInd>(&o)) return ea::AddrDisp{x->reg, d};
  if (auto* x = std::get_if<ea::AddrDisp>(&o)) {
    std::int64_t s = std::int64_t{x->disp} + d;
    if (!fits<std::int16_t>(s)) return std::nullopt;
    return ea::AddrDisp{x->an, static_cast<std::int16_t>(s)};
  }
  if (auto* x = std::get_if<ea::AddrIdx>(&o)) {
    // Only the brief form: no memory indirection, no outer displacement, a
    // byte displacement before and after.
    if (x->indirect || x->outer || !fits<std::int8_t>(x->disp)) return std::nullopt;
    std::int64_t s = std::int64_t{x->disp} + d;
    if (!fits<std::int8_t>(s)) return std::nullopt;
    ea::AddrIdx r = *x;
    r.disp = static_cast<std::int32_t>(s);
    return r;
  }
  if (auto* x = std::get_if<ea::AbsShort>(&o)) {
    std::int64_t s = std::int64_t{static_cast<std::int16_t>(x->addr)} + d;
    if (!fits<std::int16_t>(s)) return std::nullopt;
    return ea::AbsShort{static_cast<std::uint32_t>(static_cast<std::int32_t>(s))};
  }
  if (auto* x = std::get_if<ea::AbsLong>(&o)) {
    std::int64_t s = std::int64_t{x->addr} + d;
    if (s < 0 || s > std::int64_t{std::numeric_limits<std::uint32_t>::max()}) return std::nullopt;
    return ea::AbsLong{static_cast<std::uint32_t>(s)};
  }
  auto add_sym = [&](auto sym) -> std::optional<m680x0::Operand> {
    std::int64_t s = std::int64_t{sym.disp} + d;
    if (!fits<std::int32_t>(s)) return std::nullopt;
    sym.disp = static_cast<std::int32_t>(s);
    return sym;
  };
  if (auto* x = std::get_if<ea::Sym>(&o)) return add_sym(*x);
  if (auto* x = std::get_if<ea::SymPc>(&o)) return add_sym(*x);
  if (auto* x = std::get_if<ea::SymBase>(&o)) return add_sym(*x);
  return std::nullopt;
}

}  // namespace

std::optional<std::int32_t> VmOperand::as_imm() const {
  if (auto* m = as<op::Machine>())
    if (auto* i = std::get_if<m680x0::ea::Immediate>(&m->op)) return static_cast<std::int32_t>(i->value);
  return std::nullopt;
}

std::optional<VmOperand> operand_with_offset(const VmOperand& o, std::int16_t amount) {
  if (amount == 0) return o;
  if (auto* x = o.as<op::Ind>()) return VmOperand::disp(x->base, amount);
  if (auto* x = o.as<op::Disp>()) {
    std::int64_t s = std::int64_t{x->disp} + amount;
    if (!fits<std::int16_t>(s)) return std::nullopt;
    return VmOperand::disp(x->base, static_cast<std::int16_t>(s));
  }
  if (auto* x = o.as<op::Indexed>()) {
    std::int64_t s = std::int64_t{x->disp} + amount;
    if (!fits<std::int32_t>(s)) return std::nullopt;
    if (!fits<std::int8_t>(s) && x->scale == 1) return std::nullopt;
    op::Indexed r = *x;
    r.disp = static_cast<std::int32_t>(s);
    return VmOperand(r);
  }
  if (auto* x = o.as<op::Machine>()) {
    auto m = machine_with_offset(x->op, amount);
    if (!m) return std::nullopt;
    return VmOperand::machine(std::move(*m));
  }
  return std::nullopt;
}

VmInstr make_instr(InstrKind kind, std::optional<Size> size, std::optional<VmOperand> src,
                   std::optional<VmOperand> dst) {
  VmInstr i;
  i.kind = kind;
  i.size = size;
  i.src = std::move(src);
  i.dst = std::move(dst);
  return i;
}

VmInstr make_raw(std::string text, bool block_branch) {
  VmInstr i;
  i.kind = InstrKind::Bra;
  i.text = std::move(text);
  i.block_branch = block_branch;
  return i;
}

VmInstr make_label(MachineSymbol label) {
  VmInstr i;
  i.kind = InstrKind::Nop;
  i.target = std::move(label);
  return i;
}

}  // namespace cc_core::vmir
