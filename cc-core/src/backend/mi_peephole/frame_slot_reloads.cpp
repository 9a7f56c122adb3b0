// Locals that live in frame slots are loaded into registers again and
// again. Within straight-line code these walks remember which slot's value
// each register holds: a reload of a value still in its register goes (or
// becomes a test when its flags are read), a reload of a value another
// register holds becomes a register copy, and a slot known to hold a moveq
// constant is reloaded by that moveq.
//
// Slots are A5-relative in a function with a frame pointer, else A7-relative
// and only those of the frame-slot set, whose keys move with A7.
#include "backend/mi_peephole/mi_peephole.hpp"

#include <algorithm>
#include <array>

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

struct SlotForm {
  // Null in the frame-pointer form.
  const std::vector<std::int16_t>* set = nullptr;
  bool frame_pointer() const { return set == nullptr; }
};

std::optional<std::int32_t> slot_of(const std::optional<Operand>& op, SlotForm f) {
  if (!op) return std::nullopt;
  if (const auto* d = std::get_if<ea::AddrDisp>(&*op)) {
    if (f.frame_pointer()) return d->an == 5 ? std::optional<std::int32_t>(d->disp) : std::nullopt;
    if (d->an == 7 && std::binary_search(f.set->begin(), f.set->end(), d->disp)) return d->disp;
    return std::nullopt;
  }
  if (const auto* i = std::get_if<ea::AddrInd>(&*op); i && i->reg == 7 && !f.frame_pointer())
    if (std::binary_search(f.set->begin(), f.set->end(), std::int16_t{0})) return 0;
  return std::nullopt;
}

// Whether some entry loads from a tracked slot: only such a load is ever
// rewritten, so a list without one is left as it is without a walk.
bool loads_a_slot(std::span<const MiInstr> list, SlotForm f) {
  return std::any_of(list.begin(), list.end(), [&](const MiInstr& mi) { return slot_of(mi.src, f).has_value(); });
}

bool is_memory_operand(const Operand& op) {
  return !std::holds_alternative<ea::DataReg>(op) && !std::holds_alternative<ea::AddrReg>(op) &&
         !std::holds_alternative<ea::Immediate>(op) && !std::holds_alternative<ea::RegPair>(op) &&
         !std::holds_alternative<ea::RegList>(op);
}

// A memory operand based on A5 in any form.
bool is_a5_memory(const std::optional<Operand>& op) {
  if (!op) return false;
  if (const auto* d = std::get_if<ea::AddrDisp>(&*op)) return d->an == 5;
  if (const auto* i = std::get_if<ea::AddrInd>(&*op)) return i->reg == 5;
  if (const auto* i = std::get_if<ea::AddrPostInc>(&*op)) return i->reg == 5;
  if (const auto* i = std::get_if<ea::AddrPreDec>(&*op)) return i->reg == 5;
  if (const auto* x = std::get_if<ea::AddrIdx>(&*op)) return x->an == 5;
  return false;
}

bool frame_slot_reloads_is_call(const MiInstr& mi) {
  if (mi.kind == K::Bsr || mi.kind == K::Jsr) return true;
  return mi.raw && (mi.raw->starts_with("jsr") || mi.raw->starts_with("bsr"));
}

// A stack-pointer change the A7 keys move with.
bool moves_stack(const MiInstr& mi) {
  return mi.kind == K::Pea || mi.kind == K::Link || mi.kind == K::Unlk ||
         (register_effects(mi).written & m680x0::reg_a(7));
}


bool overlaps(std::int32_t a, std::int32_t aw, std::int32_t b, std::int32_t bw) { return a < b + bw && b < a + aw; }

// Whether a label at `pos` is one nothing refers to, standing right after a
// conditional branch: the code after it is reached only by falling in.
bool label_after_bcc(std::span<const MiInstr> list, std::size_t pos, const LabelReferences& refs) {
  const MiInstr& mi = list[pos];
  if (!is_label_only(mi) || mi.raw || mi.data || refs.referenced(machine::fmt_symbol(*mi.label))) return false;
  for (std::size_t p = pos; p-- > 0;) {
    if (is_deleted_entry(list[p])) continue;
    return list[p].kind == K::Bcc && !list[p].label && !list[p].raw;
  }
  return false;
}

// What ends every register's knowledge of the slots: a referenced label, a
// register restore, a raw line (whose effects are not read), and in the
// stack-pointer form a change of A7.
bool forgets_everything(std::span<const MiInstr> list, std::size_t p, SlotForm f, const LabelReferences& refs) {
  const MiInstr& mi = list[p];
  if (mi.label && !label_after_bcc(list, p, refs)) return true;
  if (mi.kind == K::Movem || mi.raw || mi.data) return true;
  return !f.frame_pointer() && moves_stack(mi);
}

using Cache = std::array<std::optional<std::int32_t>, 8>;

void forget_overlapping(Cache& cache, std::int32_t d, std::int32_t w) {
  for (auto& e : cache)
    if (e && overlaps(*e, 4, d, w)) e.reset();
}

MiInstr register_copy(K kind, Operand src, Operand dst) { return machine::mi_op(kind, MiSize::Long, src, dst); }

// Writes N and Z from the long value of Dn and clears V and C, as a long
// load of Dn would.
bool sets_flags_as_long_load(const MiInstr& mi, std::uint8_t n) {
  if (mi.raw || mi.dst != Operand(ea::DataReg{n})) return false;
  if (mi.kind == K::Moveq || mi.kind == K::Swap) return true;
  if (mi.size != MiSize::Long) return false;
  switch (mi.kind) {
    case K::Move: case K::And: case K::Andi: case K::Or: case K::Ori: case K::Eor: case K::Eori: case K::Not:
    case K::Clr: case K::Ext:
      return true;
    default: return false;
  }
}

}  // namespace

void reuse_frame_slot_addresses(RuleList& list, DeletedMap& deleted,
                                const std::vector<std::int16_t>* stack_slots) {
  const SlotForm f{stack_slots};
  // A frame address held elsewhere lets a store through it change a slot.
  if (f.frame_pointer() && takes_frame_address(list)) return;
  if (!loads_a_slot(list, f)) return;
  const LabelReferences refs(list);
  Cache cache;
  const std::array<std::uint8_t, 7> order = f.frame_pointer() ? std::array<std::uint8_t, 7>{0, 1, 2, 3, 4, 6, 6}
                                                              : std::array<std::uint8_t, 7>{0, 1, 2, 3, 4, 5, 6};
  for (std::size_t p = 0; p < list.size(); ++p) {
    MiInstr& mi = list[p];
    if (is_deleted_entry(mi)) continue;
    if (forgets_everything(list, p, f, refs)) {
      cache.fill(std::nullopt);
      if (!is_label_only(mi) || mi.raw || mi.data) continue;
    }
    if (is_label_only(mi)) continue;
    const auto from = slot_of(mi.src, f);
    const auto to = slot_of(mi.dst, f);
    if (mi.volatile_access && (from || to)) {
      cache.fill(std::nullopt);
      continue;
    }
    const auto* an = mi.dst ? std::get_if<ea::AddrReg>(&*mi.dst) : nullptr;
    if (from && (!f.frame_pointer() || *from < 0) && an && an->reg < 7 && mi.size == MiSize::Long &&
        (mi.kind == K::Move || mi.kind == K::Movea)) {
      const std::uint8_t n = an->reg;
      if (!mi.label && cache[n] == from) {
        delete_instruction(list, deleted, p);
      } else if (!mi.label) {
        for (std::uint8_t m : order)
          if (m != n && cache[m] == from) {
            rewrite_entry(list, p) = register_copy(K::Movea, Operand(ea::AddrReg{m}), Operand(ea::AddrReg{n}));
            break;
          }
      }
      cache[n] = from;
      continue;
    }
    const auto* src_an = mi.src ? std::get_if<ea::AddrReg>(&*mi.src) : nullptr;
    if (to && (!f.frame_pointer() || *to < 0) && src_an && src_an->reg < 7 && mi.kind == K::Move &&
        mi.size == MiSize::Long) {
      forget_overlapping(cache, *to, 4);
      cache[src_an->reg] = to;
      continue;
    }
    if (to) forget_overlapping(cache, *to, access_bytes(mi));
    // Frame memory written in a form the keys do not follow.
    else if (mi.dst && is_a5_memory(mi.dst) && f.frame_pointer()) cache.fill(std::nullopt);
    const RegSet written = register_effects(mi).written;
    for (std::uint8_t n = 0; n < 8; ++n)
      if (written & m680x0::reg_a(n)) cache[n].reset();
  }
}

void reuse_frame_slot_data(RuleList& list, DeletedMap& deleted,
                           const std::vector<std::int16_t>* stack_slots) {
  const SlotForm f{stack_slots};
  if (!loads_a_slot(list, f)) return;
  const LabelReferences refs(list);
  // With a frame address taken, a store through any register may change a
  // slot.
  const bool aliased = f.frame_pointer() && takes_frame_address(list);
  Cache cache;
  for (std::size_t p = 0; p < list.size(); ++p) {
    MiInstr& mi = list[p];
    if (is_deleted_entry(mi)) continue;
    if (forgets_everything(list, p, f, refs) || frame_slot_reloads_is_call(mi)) {
      cache.fill(std::nullopt);
      if (!is_label_only(mi) || mi.raw || mi.data) continue;
    }
    if (is_label_only(mi)) continue;
    const auto from = slot_of(mi.src, f);
    const auto to = slot_of(mi.dst, f);
    if (mi.volatile_access && (f.frame_pointer() ? is_a5_memory(mi.src) || is_a5_memory(mi.dst) : from || to)) {
      cache.fill(std::nullopt);
      continue;
    }
    const auto* dn = mi.dst ? std::get_if<ea::DataReg>(&*mi.dst) : nullptr;
    if (from && dn && dn->reg < 8 && mi.kind == K::Move && mi.size == MiSize::Long) {
      const std::uint8_t n = dn->reg;
      if (!mi.label && cache[n] == from) {
        // The load's flags: those of the instruction right before it when it
        // set them as this load would, else a test unless nothing reads them.
        std::optional<std::size_t> before;
        for (std::size_t q = p; q-- > 0;)
          if (!is_deleted_entry(list[q])) {
            before = q;
            break;
          }
        if ((before && sets_flags_as_long_load(list[*before], n)) || condition_codes_dead_after(list, p + 1, 1)) {
          delete_instruction(list, deleted, p);
        } else {
          rewrite_entry(list, p) = machine::mi_op(K::Tst, MiSize::Long, std::nullopt, Operand(ea::DataReg{n}));
        }
      } else if (!mi.label) {
        for (std::uint8_t m = 0; m < 8; ++m)
          if (m != n && cache[m] == from) {
            rewrite_entry(list, p) = register_copy(K::Move, Operand(ea::DataReg{m}), Operand(ea::DataReg{n}));
            break;
          }
      }
      cache[n] = from;
      continue;
    }
    const auto* src_dn = mi.src ? std::get_if<ea::DataReg>(&*mi.src) : nullptr;
    if (to && src_dn && src_dn->reg < 8 && mi.kind == K::Move && mi.size == MiSize::Long) {
      forget_overlapping(cache, *to, 4);
      cache[src_dn->reg] = to;
      continue;
    }
    const RegSet written = register_effects(mi).written;
    for (std::uint8_t n = 0; n < 8; ++n)
      if (written & m680x0::reg_d(n)) cache[n].reset();
    if (f.frame_pointer() ? is_a5_memory(mi.src) || is_a5_memory(mi.dst) : to.has_value())
      cache.fill(std::nullopt);
    else if (aliased && mi.dst && is_memory_operand(*mi.dst))
      cache.fill(std::nullopt);
  }
}

void carry_frame_slot_constants(RuleList& list, const std::vector<std::int16_t>* stack_slots) {
  const SlotForm f{stack_slots};
  if (!loads_a_slot(list, f)) return;
  const LabelReferences refs(list);
  const bool aliased = f.frame_pointer() && takes_frame_address(list);
  Cache known;
  // Slot key to the constant it holds, in key order.
  std::vector<std::pair<std::int32_t, std::int32_t>> slots;
  const auto reset = [&] {
    known.fill(std::nullopt);
    slots.clear();
  };
  const auto forget_slot = [&](std::int32_t d, std::int32_t w) {
    std::erase_if(slots, [&](const auto& e) { return overlaps(e.first, 4, d, w); });
  };
  for (std::size_t p = 0; p < list.size(); ++p) {
    MiInstr& mi = list[p];
    if (is_deleted_entry(mi)) continue;
    if (forgets_everything(list, p, f, refs) || frame_slot_reloads_is_call(mi) || mi.kind == K::Exg) {
      reset();
      if (!is_label_only(mi) || mi.raw || mi.data) continue;
    }
    if (is_label_only(mi)) continue;
    const auto from = slot_of(mi.src, f);
    const auto to = slot_of(mi.dst, f);
    if (mi.volatile_access && (from || to || is_a5_memory(mi.src) || is_a5_memory(mi.dst))) {
      reset();
      continue;
    }
    const auto* dn = mi.dst ? std::get_if<ea::DataReg>(&*mi.dst) : nullptr;
    if (mi.kind == K::Moveq && dn && dn->reg < 8 && mi.src && std::holds_alternative<ea::Immediate>(*mi.src)) {
      known[dn->reg] = static_cast<std::int32_t>(std::get<ea::Immediate>(*mi.src).value);
      continue;
    }
    const auto* src_dn = mi.src ? std::get_if<ea::DataReg>(&*mi.src) : nullptr;
    if (to && src_dn && src_dn->reg < 8 && mi.kind == K::Move && mi.size == MiSize::Long) {
      forget_slot(*to, 4);
      if (known[src_dn->reg]) slots.emplace_back(*to, *known[src_dn->reg]);
      continue;
    }
    if (from && dn && dn->reg < 8 && mi.kind == K::Move && mi.size == MiSize::Long) {
      const auto hit = std::find_if(slots.begin(), slots.end(), [&](const auto& e) { return e.first == *from; });
      if (hit != slots.end() && !mi.label) {
        // moveq sets the flags from the long value as the load did.
        rewrite_entry(list, p) = machine::mi_op(K::Moveq, std::nullopt, Operand(ea::Immediate{static_cast<std::uint32_t>(hit->second)}),
                                 Operand(ea::DataReg{dn->reg}));
        known[dn->reg] = hit->second;
      } else {
        known[dn->reg].reset();
      }
      continue;
    }
    const RegSet written = register_effects(mi).written;
    for (std::uint8_t n = 0; n < 8; ++n)
      if (written & m680x0::reg_d(n)) known[n].reset();
    if (f.frame_pointer() ? is_a5_memory(mi.src) || is_a5_memory(mi.dst) : to.has_value()) slots.clear();
    else if (aliased && mi.dst && is_memory_operand(*mi.dst)) slots.clear();
  }
}

}  // namespace cc_core::mi_peephole
