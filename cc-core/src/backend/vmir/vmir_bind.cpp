// Binding registers: each register key is replaced by its assigned machine
// register and checked against what its addressing form allows (a memory
// base must be an address register, an index must not be a float register,
// a pair half must be a data register). A bad allocation is an error value
// for the caller to judge, never an internal failure.
#include "backend/vmir/vmir_bind.hpp"

#include "backend/vmir/vmir_debug.hpp"
#include "backend/vmir/vmir_usedefs.hpp"

#include <fmt/format.h>

namespace cc_core::vmir {
namespace {

namespace ea = m680x0::ea;
using base::err;
using K = InstrKind;

// A register that is already a machine register stands for itself and is not looked up, so the
// assignment needs entries for virtual registers alone. A virtual register without an entry comes
// back as Unbound with its key. The bank is not judged here; each caller applies the rule of its
// own operand place.
base::Result<PhysReg, BindError> resolve(VReg r, const Assignment& a) {
  if (r.is_phys()) return r.phys_reg();
  auto it = a.find(r);
  if (it == a.end()) return err(BindError{bind_error::Unbound{r}});
  return it->second;
}

// Bank 1 is the address bank. The result is the bare number, since the bank is settled by then: a
// base assigned {1, 3} gives 3, while {0, 3} gives BaseNotAddress.
base::Result<std::uint8_t, BindError> address_base(VReg r, const Assignment& a) {
  auto p = resolve(r, a);
  if (!p) return err(std::move(p).error());
  if (p->bank != 1) return err(BindError{bind_error::BaseNotAddress{*p}});
  return p->num;
}

// Banks 0 and 1 can both index and bank 2 cannot, so the bank found also picks the Data or Addr
// kind. A size of 0 means a word index and any other value a long one.
base::Result<m680x0::IndexReg, BindError> index_reg(VReg r, std::uint8_t size, std::uint8_t scale,
                                                    const Assignment& a) {
  auto p = resolve(r, a);
  if (!p) return err(std::move(p).error());
  if (p->bank == 2) return err(BindError{bind_error::IndexNotIndexable{*p}});
  return m680x0::IndexReg{p->bank == 1 ? m680x0::IndexKind::Addr : m680x0::IndexKind::Data, p->num,
                          size == 0 ? m680x0::IndexSize::Word : m680x0::IndexSize::Long, scale, false};
}

// Any bank other than 1 and 2 comes out as a data register; there is no error path here.
m680x0::Operand reg_operand(PhysReg p) {
  if (p.bank == 1) return ea::AddrReg{p.num};
  if (p.bank == 2) return ea::FpReg{p.num};
  return ea::DataReg{p.num};
}

}  // namespace

std::string bind_error_message(const BindError& e) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        // The last branch below takes whatever the first three do not, so a new alternative of
        // BindError needs its own branch or it prints the pair wording.
        if constexpr (std::is_same_v<T, bind_error::Unbound>)
          return fmt::format("virtual register v{} ({}) is unbound", v.reg.index,
                             v.reg.is_phys() ? "Phys" : reg_bank_debug(v.reg.reg_class()));
        else if constexpr (std::is_same_v<T, bind_error::BaseNotAddress>)
          return fmt::format("memory base resolved to non-address register {}", phys_reg_debug(v.reg));
        else if constexpr (std::is_same_v<T, bind_error::IndexNotIndexable>)
          return fmt::format("index resolved to non-indexable register {}", phys_reg_debug(v.reg));
        else
          return fmt::format("data register pair slot resolved to non-data register {}", phys_reg_debug(v.reg));
      },
      e);
}

// The first register that fails decides the error, and nothing of the operand is returned.
// operand_error repeats these checks without building anything, so a form added or a check changed
// here must be changed there too.
base::Result<m680x0::Operand, BindError> bind_operand(const VmOperand& o, const Assignment& a) {
  using R = base::Result<m680x0::Operand, BindError>;
  return std::visit(
      [&](const auto& f) -> R {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, op::Reg>) {
          auto p = resolve(f.reg, a);
          if (!p) return err(std::move(p).error());
          return reg_operand(*p);
        } else if constexpr (std::is_same_v<T, op::Pair>) {
          // The high half is resolved and checked before the low one is looked at. With the high
          // half in A1 and the low half unbound, the error is PairNotData for A1, not Unbound.
          auto hi = resolve(f.hi, a);
          if (!hi) return err(std::move(hi).error());
          if (hi->bank != 0) return err(BindError{bind_error::PairNotData{*hi}});
          auto lo = resolve(f.lo, a);
          if (!lo) return err(std::move(lo).error());
          if (lo->bank != 0) return err(BindError{bind_error::PairNotData{*lo}});
          return ea::RegPair{hi->num, lo->num};
        } else if constexpr (std::is_same_v<T, op::Machine>) {
          // This form is passed on without consulting the assignment, so it cannot fail.
          return f.operand();
        } else if constexpr (std::is_same_v<T, op::PcIndexed>) {
          // The encoded operand holds the displacement and the index but not the label's name;
          // bind_instr_registers_into copies that into the instruction's symbol.
          auto x = index_reg(f.index, f.index_size, 1, a);
          if (!x) return err(std::move(x).error());
          return ea::PcIdxEnc{f.disp, *x};
        } else {
          // The remaining forms share a base, which is checked before any index, so a bad base
          // hides a bad index.
          auto b = address_base(f.base, a);
          if (!b) return err(std::move(b).error());
          if constexpr (std::is_same_v<T, op::Ind>) return ea::AddrInd{*b};
          else if constexpr (std::is_same_v<T, op::PostInc>) return ea::AddrPostInc{*b};
          else if constexpr (std::is_same_v<T, op::PreDec>) return ea::AddrPreDec{*b};
          else if constexpr (std::is_same_v<T, op::Disp>) {
            // A zero displacement addresses the same place as plain indirection, which needs no
            // extension word: 0 off A2 becomes (A2), while 4 off A2 keeps its displacement.
            if (f.disp == 0) return ea::AddrInd{*b};
            return ea::AddrDisp{*b, f.disp};
          } else {
            auto x = index_reg(f.index, f.index_size, f.scale, a);
            if (!x) return err(std::move(x).error());
            return ea::AddrIdx{*b, *x, f.disp, std::nullopt, false};
          }
        }
      },
      o.form);
}

namespace {

// The first register of an operand that cannot take its place, in the
// order bind_operand meets them.
std::optional<BindError> operand_error(const VmOperand& o, const Assignment& a) {
  // Keeps the error of a result and drops its value, whatever the value's type.
  auto first = [](const auto& r) -> std::optional<BindError> {
    if (!r) return r.error();
    return std::nullopt;
  };
  return std::visit(
      [&](const auto& f) -> std::optional<BindError> {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, op::Reg>) {
          return first(resolve(f.reg, a));
        } else if constexpr (std::is_same_v<T, op::Pair>) {
          for (VReg half : {f.hi, f.lo}) {
            auto p = resolve(half, a);
            if (!p) return p.error();
            if (p->bank != 0) return BindError{bind_error::PairNotData{*p}};
          }
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, op::Machine>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, op::PcIndexed>) {
          return first(index_reg(f.index, f.index_size, 1, a));
        } else {
          if (auto e = first(address_base(f.base, a))) return e;
          if constexpr (std::is_same_v<T, op::Indexed>) return first(index_reg(f.index, f.index_size, f.scale, a));
          return std::nullopt;
        }
      },
      o.form);
}

}  // namespace

// The source is tried before the destination, as in bind_instr_registers_into, so both name the
// same register. The rewrites that function makes after binding cannot fail and need no check
// here.
std::optional<BindError> binding_error(const VmInstr& in, const Assignment& a) {
  if (in.src)
    if (auto e = operand_error(*in.src, a)) return e;
  if (in.dst) return operand_error(*in.dst, a);
  return std::nullopt;
}

// Both operands are bound first because the rewrites after them depend on the machine register:
// whether a destination is an address register is read from the bound operand.
std::optional<BindError> bind_instr_registers_into(const VmInstr& in, const Assignment& a, machine::MiInstr& mi,
                                                   bool allow_addr_test) {
  if (in.src) {
    auto s = bind_operand(*in.src, a);
    if (!s) return std::move(s).error();
    mi.src = std::move(*s);
  }
  if (in.dst) {
    auto d = bind_operand(*in.dst, a);
    if (!d) return std::move(d).error();
    mi.dst = std::move(*d);
  }
  mi.kind = in.kind;
  // The size crosses over by its numeric value, so the two size types must number their sizes
  // alike. Without a size the instruction keeps the one it came with.
  if (in.size) mi.size = static_cast<machine::MiSize>(*in.size);
  // A lone register in a movem becomes a one-bit register list, data registers in bits 0-7 and
  // address registers in bits 8-15: D3 gives 0x0008 and A2 gives 0x0400. Memory operands stay as
  // they are.
  if (in.kind == K::Movem) {
    for (auto* o : {&mi.src, &mi.dst}) {
      if (!*o) continue;
      if (auto* r = std::get_if<ea::DataReg>(&**o)) *o = ea::RegList{static_cast<std::uint16_t>(1u << r->reg)};
      else if (auto* r2 = std::get_if<ea::AddrReg>(&**o))
        *o = ea::RegList{static_cast<std::uint16_t>(1u << (r2->reg + 8))};
    }
  }
  bool addr_dst = mi.dst && std::holds_alternative<ea::AddrReg>(*mi.dst);
  // The 68000 family's cmpi takes no address register as destination; cmpa is the form that does.
  if (mi.kind == K::Cmpi && addr_dst) mi.kind = K::Cmpa;
  if (mi.kind == K::Tst && addr_dst && !allow_addr_test) {
    mi.kind = K::Cmpa;
    mi.src = ea::Immediate{0};
  }
  // Cmpa exists in word and long sizes alone. This has to follow the two rewrites above, since a
  // byte Cmpi or Tst may just have become a Cmpa.
  if (mi.kind == K::Cmpa && mi.size == machine::MiSize::Byte) mi.size = machine::MiSize::Long;
  // Reads the label from the unbound operand, because the bound one no longer carries it. The
  // source's label wins over the destination's.
  auto pc_label = [](const std::optional<VmOperand>& o) -> std::optional<std::string> {
    if (!o) return std::nullopt;
    if (auto* p = o->as<op::PcIndexed>()) return p->name;
    return std::nullopt;
  };
  mi.symbol = pc_label(in.src);
  if (!mi.symbol) mi.symbol = pc_label(in.dst);
  if (in.is_label()) mi.label = in.target;
  // Selection puts the target of a call or jump through a register in the
  // destination; the machine form, as the parser makes it from "jsr (a2)",
  // keeps it as the only operand, the source, where the register model and
  // every machine pass read the register.
  if ((in.kind == K::Jsr || in.kind == K::Jmp) && !mi.src && mi.dst) {
    mi.src = std::move(mi.dst);
    // A moved-from optional still counts as holding a value, so without the reset the jump would
    // appear to have two operands.
    mi.dst.reset();
  }
  if (in.kind == K::Bsr || in.kind == K::Jsr) {
    mi.call_clobbers = in.clobbers;
    // The low byte of the mask goes to the data registers and bits 8-14 to the address registers,
    // with bit 15 left out: uses of 0x0103 give 0x03 and 0x01.
    mi.arg_data_regs = static_cast<std::uint8_t>(in.uses & 0xFF);
    mi.arg_addr_regs = static_cast<std::uint8_t>((in.uses >> 8) & 0x7F);
  }
  mi.volatile_access = in.volatile_access;
  return std::nullopt;
}

base::Result<machine::MiInstr, BindError> bind_instr_registers(const VmInstr& in, const Assignment& a,
                                                               bool allow_addr_test) {
  // Starting from a fresh instruction gives the fields that binding leaves alone their defaults,
  // and on an error the partly filled one is discarded.
  machine::MiInstr mi;
  if (auto e = bind_instr_registers_into(in, a, mi, allow_addr_test)) return err(std::move(*e));
  return mi;
}

}  // namespace cc_core::vmir
