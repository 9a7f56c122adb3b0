// Operations on the machine-IR records themselves: moving an operand's
// address by a displacement and the constructors every creator shares.
//
// Moving an address keeps the operand's form wherever the form can carry the
// new displacement; a form that would need a wider field gives nothing, so a
// caller never silently changes an instruction's encoding.
#include "backend/vmir/vmir.hpp"

#include <boost/unordered/unordered_flat_map.hpp>
#include <limits>
#include <mutex>
#include <unordered_set>

namespace cc_core::vmir {

namespace {

template <class T>
bool fits(std::int64_t v) {
  return v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max();
}

// Moves a machine operand: only amounts that fit a signed byte, and only
// forms that carry an address or displacement.
std::optional<op::MachineOperand> machine_with_offset(const op::MachineOperand& o, std::int16_t d) {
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
  auto add_sym = [&](auto sym) -> std::optional<op::MachineOperand> {
    std::int64_t s = std::int64_t{sym.disp} + d;
    if (!fits<std::int32_t>(s)) return std::nullopt;
    sym.disp = static_cast<std::int32_t>(s);
    return sym;
  };
  if (auto* x = std::get_if<op::Sym>(&o)) return add_sym(*x);
  if (auto* x = std::get_if<op::SymPc>(&o)) return add_sym(*x);
  if (auto* x = std::get_if<op::SymBase>(&o)) return add_sym(*x);
  return std::nullopt;
}

// Every spelling an operand has named, each once, for the rest of the run:
// a node set keeps its strings where they are. Each thread remembers the
// spellings it has asked for, so the lock is taken once per spelling and
// thread.
struct SpellingHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

const std::string* kept_spelling(std::string_view text) {
  thread_local boost::unordered_flat_map<std::string_view, const std::string*> seen;
  if (auto it = seen.find(text); it != seen.end()) return it->second;
  static std::mutex lock;
  static auto* spellings = new std::unordered_set<std::string, SpellingHash, std::equal_to<>>();
  const std::string* kept = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock);
    auto it = spellings->find(text);
    if (it == spellings->end()) it = spellings->emplace(text).first;
    kept = &*it;
  }
  seen.emplace(std::string_view(*kept), kept);
  return kept;
}

}  // namespace

OperandName::OperandName(std::string_view text) : text_(kept_spelling(text)) {}

namespace op {

MachineOperand to_machine_form(const m680x0::Operand& o) {
  return std::visit(
      [](const auto& x) -> MachineOperand {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, ea::Sym>) return Sym{x.name, x.disp};
        else if constexpr (std::is_same_v<T, ea::SymPc>) return SymPc{x.name, x.disp};
        else if constexpr (std::is_same_v<T, ea::SymBase>) return SymBase{x.name, x.disp, x.an};
        else return x;
      },
      o);
}

m680x0::Operand to_m680x0(const MachineOperand& o) {
  return std::visit(
      [](const auto& x) -> m680x0::Operand {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Sym>) return ea::Sym{*x.name, x.disp};
        else if constexpr (std::is_same_v<T, SymPc>) return ea::SymPc{*x.name, x.disp};
        else if constexpr (std::is_same_v<T, SymBase>) return ea::SymBase{*x.name, x.disp, x.an};
        else return x;
      },
      o);
}

}  // namespace op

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
