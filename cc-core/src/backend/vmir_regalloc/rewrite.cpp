// Shared rewrites of the allocators (see rewrite.hpp).
#include "backend/vmir_regalloc/rewrite.hpp"


#include <algorithm>

namespace cc_core::vmir_regalloc {

namespace {

using m680x0::InstrKind;
namespace op = vmir::op;

constexpr PhysReg kA5{1, 5};
constexpr PhysReg kA6{1, 6};

// The size a reload or store of a register of class cls moves. A Float value
// travels in the extended format so a long double loses nothing in its slot.
std::optional<vmir::Size> spill_size(std::uint8_t cls) {
  if (cls == static_cast<std::uint8_t>(RegClass::Float)) return vmir::Size::Byte;
  return vmir::Size::Long;
}

// A reload or store as the spill code makes them.
VmInstr spill_move(InstrKind kind, std::uint8_t cls, VmOperand src, VmOperand dst) {
  return vmir::make_instr(kind, spill_size(cls), std::move(src), std::move(dst));
}

// Appends an instruction of two operands to out, built in its place there
// (a spilled block takes one for every slot access, so nothing is built
// aside and moved in).
void append_instr(std::vector<VmInstr>& out, InstrKind kind, std::optional<vmir::Size> size, VmOperand src,
                  VmOperand dst) {
  VmInstr& x = out.emplace_back();
  x.kind = kind;
  x.size = size;
  x.src.emplace(std::move(src));
  x.dst.emplace(std::move(dst));
}

// The operand of the slot at d for one access appended to out: d(A5) within
// reach, else (s) after the two instructions that form the slot's address
// in s, taken from `base` only then.
template <class Base>
VmOperand append_slot_operand(std::vector<VmInstr>& out, std::int32_t d, Base&& base) {
  if (slot_in_reach(d)) return frame_operand(static_cast<std::int16_t>(d));
  const VReg s = base();
  append_instr(out, InstrKind::Movea, vmir::Size::Long, VmOperand::imm(d), VmOperand::reg(s));
  append_instr(out, InstrKind::Adda, vmir::Size::Long, VmOperand::reg(VReg::phys(kA5)), VmOperand::reg(s));
  return VmOperand::ind(s);
}

// A reload moves by movem when a data register would otherwise clobber a
// flag that is live before the instruction it serves.
InstrKind reload_kind(const VmInstr& before, std::uint16_t flags_after, const VReg& t) {
  if (t.cls == static_cast<std::uint8_t>(RegClass::Data) && flags_live_before(before, flags_after))
    return InstrKind::Movem;
  return InstrKind::Move;
}

// A store leaves the flags alone (Movem) while some flag is live after the
// defining instruction, unless that instruction is a long move into the
// register itself: the store of the same long value sets the same flags.
// After a lea, a movea, arithmetic or an exchange a plain Move would change
// what a later branch reads. Float stores never touch the flags.
InstrKind store_kind(const VmInstr& after, std::uint16_t flags_after, const VReg& v, const VReg& t) {
  if (flags_after && v.cls != static_cast<std::uint8_t>(RegClass::Float)) {
    auto r = after.dst ? after.dst->as_reg() : std::nullopt;
    const bool same_flags = (after.kind == InstrKind::Move || after.kind == InstrKind::Moveq) &&
                            after.size == vmir::Size::Long && r && (*r == t || *r == v);
    if (!same_flags) return InstrKind::Movem;
  }
  return InstrKind::Move;
}

// Calls f on every register slot of an operand, writable.
template <class F>
void each_register_slot(std::optional<VmOperand>& o, F&& f) {
  if (!o) return;
  std::visit(
      [&](auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, op::Reg>) f(x.reg);
        else if constexpr (std::is_same_v<T, op::Pair>) {
          f(x.hi);
          f(x.lo);
        } else if constexpr (std::is_same_v<T, op::Indexed>) {
          f(x.base);
          f(x.index);
        } else if constexpr (std::is_same_v<T, op::PcIndexed>) f(x.index);
        else if constexpr (std::is_same_v<T, op::Machine>) {
        } else f(x.base);
      },
      o->form);
}

void map_operand(std::optional<VmOperand>& o, const Assignment& map) {
  each_register_slot(o, [&](VReg& r) {
    if (!is_virtual(r)) return;
    if (auto it = map.find(r); it != map.end()) r = VReg::phys(it->second);
  });
}

}  // namespace

void replace_instr_register(VmInstr& in, const VReg& from, const VReg& to) {
  auto swap = [&](VReg& r) {
    if (r == from) r = to;
  };
  each_register_slot(in.src, swap);
  each_register_slot(in.dst, swap);
}

VmOperand frame_operand(std::int16_t d) {
  return VmOperand::disp(VReg::phys(kA5), d);
}

std::optional<std::int16_t> frame_disp(const std::optional<VmOperand>& o) {
  if (!o) return std::nullopt;
  if (auto* x = o->as<op::Disp>(); x && x->base == VReg::phys(kA5)) return x->disp;
  return std::nullopt;
}

bool touches_argument_area(const VmInstr& in) {
  const auto fs = in.kind == InstrKind::Lea ? frame_disp(in.src) : std::nullopt;
  if (fs && *fs >= 8) return true;
  const auto fd = frame_disp(in.dst);
  return fd && *fd >= 8;
}

namespace {

bool block_touches_argument_area(const VmBlock& b) {
  return std::any_of(b.instrs.begin(), b.instrs.end(), [](const VmInstr& in) { return touches_argument_area(in); });
}

}  // namespace

bool KeptArgumentAreaBlocks::any(const VmFunction& fn) {
  kept_.refresh(fn.blocks.size(), [&](std::size_t b) { return block_touches_argument_area(fn.blocks[b]) ? 1u : 0u; });
  return kept_.count(1) != 0;
}

void map_instr_registers(VmInstr& in, const Assignment& map) {
  map_operand(in.src, map);
  map_operand(in.dst, map);
}

SlotRef slot_ref(std::int32_t d, const ScratchRegister& scratch) {
  SlotRef r;
  if (!slot_in_reach(d)) r.setup.reserve(2);
  r.at = append_slot_operand(r.setup, d, scratch);
  return r;
}

VmInstr slot_reload(const VmInstr& before, std::uint16_t flags_after, const VReg& t, VmOperand at) {
  return spill_move(reload_kind(before, flags_after, t), t.cls, std::move(at), VmOperand::reg(t));
}

VmInstr slot_store(const VmInstr& after, std::uint16_t flags_after, const VReg& v, const VReg& t,
                   VmOperand at) {
  return spill_move(store_kind(after, flags_after, v, t), t.cls, VmOperand::reg(t), std::move(at));
}

// A far slot's address goes into t itself when t is an address register.
void emit_slot_reload(std::vector<VmInstr>& out, const VmInstr& before, std::uint16_t flags_after,
                      const VReg& t, std::int32_t d, const ScratchRegister& scratch) {
  const InstrKind kind = reload_kind(before, flags_after, t);
  const bool addr = t.cls == static_cast<std::uint8_t>(RegClass::Addr);
  VmOperand at = append_slot_operand(out, d, [&] { return addr ? t : scratch(); });
  append_instr(out, kind, spill_size(t.cls), std::move(at), VmOperand::reg(t));
}

void emit_slot_store(std::vector<VmInstr>& out, const VmInstr& after, std::uint16_t flags_after,
                     const VReg& v, const VReg& t, std::int32_t d, const ScratchRegister& scratch) {
  const InstrKind kind = store_kind(after, flags_after, v, t);
  VmOperand at = append_slot_operand(out, d, scratch);
  append_instr(out, kind, spill_size(t.cls), VmOperand::reg(t), std::move(at));
}

std::int32_t frame_extent(const VmFunction& fn) {
  std::int32_t low = static_cast<std::int32_t>(vmir::lowest_frame_offset(fn));
  const VReg a5 = VReg::phys(kA5);
  auto raise = [&](std::int64_t d) {
    if (d < 0) low = static_cast<std::int32_t>(std::max<std::int64_t>(low, std::min<std::int64_t>(-d, 1 << 30)));
  };
  for (const VmBlock& b : fn.blocks) {
    for (const VmInstr& in : b.instrs) {
      for (const auto* o : {&in.src, &in.dst}) {
        if (!*o) continue;
        if (auto* x = (*o)->as<op::Indexed>(); x && x->base == a5) raise(x->disp);
        if (auto* m = (*o)->as<op::Machine>()) {
          if (auto* d = std::get_if<m680x0::ea::AddrDisp>(&m->op); d && d->an == 5) raise(d->disp);
          if (auto* d = std::get_if<m680x0::ea::AddrIdx>(&m->op); d && d->an == 5) raise(d->disp);
        }
      }
    }
  }
  return low;
}

std::optional<VmInstr> remat_definition(const VmInstr& in) {
  if (in.clobbers != 0) return std::nullopt;
  auto [defs, uses] = vmir::instr_uses_defs(in);
  for (const VReg& u : uses)
    if (!(u == VReg::phys(kA5))) return std::nullopt;
  if (in.kind == InstrKind::Lea) return in;
  if ((in.kind == InstrKind::Move || in.kind == InstrKind::Moveq) && in.src && in.src->as_imm())
    return in;
  return std::nullopt;
}

std::optional<std::vector<VmInstr>> rewrite_a6_spill(const VmInstr& in, const VReg& v,
                                                     std::int16_t d) {
  if (!in.opaque || in.text || v.cls == static_cast<std::uint8_t>(RegClass::Float))
    return std::nullopt;
  const VmOperand a6 = VmOperand::reg(VReg::phys(kA6));
  const VmOperand vv = VmOperand::reg(v);
  const bool move = (in.kind == InstrKind::Move || in.kind == InstrKind::Movea) &&
                    in.size == vmir::Size::Long;
  if (move && in.src == a6 && in.dst == vv) {
    VmInstr r = in;
    r.kind = InstrKind::Movem;
    r.dst = frame_operand(d);
    return std::vector<VmInstr>{r};
  }
  if (move && in.src == vv && in.dst == a6) {
    VmInstr r = in;
    r.kind = InstrKind::Movea;
    r.src = frame_operand(d);
    return std::vector<VmInstr>{r};
  }
  if (in.kind == InstrKind::Exg &&
      ((in.src == a6 && in.dst == vv) || (in.src == vv && in.dst == a6))) {
    const VmOperand d0 = VmOperand::reg(VReg::phys(PhysReg{0, 0}));
    const VReg sp = VReg::phys(PhysReg{1, 7});
    auto make = [&](InstrKind k, std::optional<vmir::Size> size, VmOperand s, VmOperand t) {
      VmInstr x = vmir::make_instr(k, size, std::move(s), std::move(t));
      x.opaque = true;
      x.uses = in.uses;
      return x;
    };
    std::vector<VmInstr> out;
    out.push_back(make(InstrKind::Movem, vmir::Size::Long, d0, VmOperand::pre_dec(sp)));
    out.push_back(make(InstrKind::Movem, vmir::Size::Long, frame_operand(d), d0));
    VmInstr x = make(InstrKind::Exg, std::nullopt, d0, a6);
    x.clobbers = 1;
    out.push_back(x);
    out.push_back(make(InstrKind::Movem, vmir::Size::Long, d0, frame_operand(d)));
    out.push_back(make(InstrKind::Movem, vmir::Size::Long, VmOperand::post_inc(sp), d0));
    return out;
  }
  return std::nullopt;
}

}  // namespace cc_core::vmir_regalloc
