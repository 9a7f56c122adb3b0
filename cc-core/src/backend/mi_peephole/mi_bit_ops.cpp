// Masks with one bit set (or one bit clear) become the bit instructions:
// a load and a test of one bit, a load, one-bit change and store back, a
// one-bit test of a register, and a one-bit and, or or eor in place. On
// memory the bit instructions reach one byte, so the operand moves to the
// byte that holds the bit.
#include <algorithm>
#include <bit>

#include "backend/mi_liveness/schedule_tests.hpp"
#include "backend/mi_liveness/mi_liveness.hpp"
#include "backend/mi_peephole/phase2.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

std::optional<std::uint32_t> immediate(const std::optional<Operand>& o) {
  if (!o) return std::nullopt;
  if (const auto* i = std::get_if<ea::Immediate>(&*o)) return i->value;
  return std::nullopt;
}

// Memory that one byte of can be addressed again without side effects, in
// the forms the bit instructions take.
bool plain_memory(const Operand& o) {
  if (const auto* x = std::get_if<ea::AddrIdx>(&o)) return !x->outer && !x->indirect && x->an != ea::kNoBase;
  return std::holds_alternative<ea::AddrInd>(o) || std::holds_alternative<ea::AddrDisp>(o) ||
         std::holds_alternative<ea::AbsShort>(o) || std::holds_alternative<ea::AbsLong>(o) ||
         std::holds_alternative<ea::Sym>(o);
}

std::uint32_t size_mask(MiSize s) {
  switch (s) {
    case MiSize::Byte: return 0xffu;
    case MiSize::Word: return 0xffffu;
    case MiSize::Long: return 0xffffffffu;
  }
  return 0;
}

std::optional<std::uint8_t> single_bit(std::uint32_t k) {
  if (k == 0 || !std::has_single_bit(k)) return std::nullopt;
  return static_cast<std::uint8_t>(std::countr_zero(k));
}

// The byte of bit b inside an access of size s, and the bit within it.
std::optional<Operand> bit_byte(const Operand& mem, MiSize s, std::uint8_t b) {
  const int offset = s == MiSize::Long ? 3 - b / 8 : s == MiSize::Word ? 1 - b / 8 : 0;
  auto moved = offset_operand(mem, static_cast<std::int8_t>(offset));
  // The 68000 index form holds an 8-bit displacement.
  if (moved)
    if (const auto* x = std::get_if<ea::AddrIdx>(&*moved); x && (x->disp < -128 || x->disp > 127)) return std::nullopt;
  return moved;
}

MiInstr bit_instruction(K kind, std::uint8_t bit, Operand dst) {
  return machine::mi_op(kind, std::nullopt, ea::Immediate{bit}, std::move(dst));
}

struct Scan {
  RuleList& list;
  LabelTable labels;
  std::vector<std::uint8_t> changed;
  std::vector<std::uint8_t> keep;  // rewritten in place, not to delete

  std::optional<std::size_t> next_live(std::size_t i) const {
    for (++i; i < list.size(); ++i) {
      const MiInstr& mi = list[i];
      if (is_blank_entry(mi)) continue;
      if (is_label_only(mi) || mi.data) return std::nullopt;
      return i;
    }
    return std::nullopt;
  }
  std::optional<std::size_t> prev_live(std::size_t i) const {
    while (i-- > 0) {
      const MiInstr& mi = list[i];
      if (is_blank_entry(mi)) continue;
      if (is_label_only(mi) || mi.data) return std::nullopt;
      return i;
    }
    return std::nullopt;
  }
  // A following unmarked tst of Dn at `size`, absorbed by a btst.
  std::optional<std::size_t> absorbed_test(std::size_t after, std::uint8_t dn, std::optional<MiSize> size) const {
    const auto t = next_live(after);
    if (!t || changed[*t]) return std::nullopt;
    const MiInstr& mi = list[*t];
    if (mi.kind != K::Tst || mi.label || mi.size != size) return std::nullopt;
    // The tested operand stands in either slot.
    const auto tested = mi.dst ? (mi.src ? std::nullopt : data_register_of(mi.dst)) : data_register_of(mi.src);
    if (tested != dn) return std::nullopt;
    return t;
  }
  bool zero_test_guards(std::size_t last, std::uint8_t dn) const {
    return data_register_dead_on_all_paths(list, labels, last, dn) &&
           only_zero_flag_read_on_all_paths(list, labels, last);
  }

  // Member 1: move.x mem,Dn; and.x #bit,Dn [; tst.x Dn] to btst #b,mem'.
  bool load_and_test(std::size_t i0) {
    const MiInstr& a = list[i0];
    const auto p1 = next_live(i0);
    if (!p1 || changed[*p1] || a.label || list[*p1].label) return false;
    const MiInstr& b = list[*p1];
    if ((b.kind != K::And && b.kind != K::Andi) || !a.src || !a.dst || !b.src || !b.dst) return false;
    const auto dn = data_register_of(a.dst);
    if (!dn || data_register_of(b.dst) != dn) return false;
    Operand mem = *a.src;
    std::optional<MiSize> s = a.size;
    std::optional<std::uint32_t> k;
    if (a.kind == K::Move && plain_memory(*a.src)) {
      k = immediate(b.src);
      if ((a.volatile_access || b.volatile_access) && a.size != MiSize::Byte) return false;
    } else if ((a.kind == K::Moveq || (a.kind == K::Move && a.size == MiSize::Long)) && plain_memory(*b.src)) {
      k = immediate(a.src);
      if (a.volatile_access || b.volatile_access) return false;
      mem = *b.src;
      s = b.size;
    } else {
      return false;
    }
    if (!k || !s || !b.size || operand_reads_data_register(mem, *dn)) return false;
    // A word or byte immediate is held sign-extended.
    const auto bit = single_bit(*k & size_mask(*b.size));
    if (!bit) return false;
    // The bit must lie inside both the loaded and the masked part.
    const std::uint8_t limit_s = *s == MiSize::Long ? 32 : *s == MiSize::Word ? 16 : 8;
    const std::uint8_t limit_t = !b.size || *b.size == MiSize::Long ? 32 : *b.size == MiSize::Word ? 16 : 8;
    if (*bit >= limit_s || *bit >= limit_t) return false;
    const auto test = absorbed_test(*p1, *dn, b.size);
    const std::size_t last = test ? *test : *p1;
    if (!zero_test_guards(last, *dn)) return false;
    const auto byte = bit_byte(mem, *s, *bit);
    if (!byte) return false;
    const bool vol = a.volatile_access || b.volatile_access;
    MiInstr out = bit_instruction(K::Btst, *bit % 8, *byte);
    out.volatile_access = vol;
    list[*p1] = std::move(out);
    changed[i0] = 1;
    changed[*p1] = 1;
    if (test) changed[*test] = 1;
    keep[*p1] = 1;
    return true;
  }

  // Member 2: move.x mem,Dn; op.x #k,Dn; move.x Dn,mem to bset, bclr or
  // bchg of one byte of mem.
  void load_modify_store(std::size_t i1) {
    const MiInstr& op = list[i1];
    K bit_kind;
    switch (op.kind) {
      case K::And: case K::Andi: bit_kind = K::Bclr; break;
      case K::Or: case K::Ori: bit_kind = K::Bset; break;
      case K::Eor: case K::Eori: bit_kind = K::Bchg; break;
      default: return;
    }
    const auto k = immediate(op.src);
    const auto dn = data_register_of(op.dst);
    if (!k || !dn || op.label || !op.size) return;
    const auto p2 = next_live(i1);
    const auto p0 = prev_live(i1);
    if (!p0 || !p2 || changed[*p0] || changed[*p2]) return;
    const MiInstr& load = list[*p0];
    const MiInstr& store = list[*p2];
    if (load.kind != K::Move || store.kind != K::Move || load.label || store.label || !load.size ||
        load.size != store.size || !load.src || !store.dst)
      return;
    if (data_register_of(load.dst) != dn || data_register_of(store.src) != dn || *load.src != *store.dst) return;
    const Operand& mem = *load.src;
    if (!plain_memory(mem) || operand_reads_data_register(mem, *dn)) return;
    const bool vol = load.volatile_access || op.volatile_access || store.volatile_access;
    const MiSize s = *load.size;
    if (vol && s != MiSize::Byte) return;
    // What the operation does to the stored part of the value.
    const std::uint32_t ms = size_mask(s), mt = size_mask(*op.size);
    std::optional<std::uint8_t> bit;
    if (bit_kind == K::Bclr) bit = single_bit(~(*k | ~mt) & ms);
    else bit = single_bit(*k & mt & ms);
    if (!bit) return;
    if (!data_register_dead_on_all_paths(list, labels, *p2, *dn) || !flags_dead_via_successors(list, labels, *p2))
      return;
    const auto byte = bit_byte(mem, s, *bit);
    if (!byte) return;
    MiInstr out = bit_instruction(bit_kind, *bit % 8, *byte);
    out.volatile_access = vol;
    list[*p2] = std::move(out);
    changed[*p0] = changed[i1] = changed[*p2] = 1;
    keep[*p2] = 1;
  }

  // The members of the second pass, found on the list as the first pass
  // left it and applied together.
  struct Rewrite {
    std::size_t pos;
    MiInstr out;
    std::optional<std::size_t> absorbed;
  };

  // Member 3: and.x #bit,Dn [; tst.x Dn] to btst #b,Dn.
  std::optional<Rewrite> register_test(std::size_t i) const {
    const MiInstr& mi = list[i];
    if ((mi.kind != K::And && mi.kind != K::Andi) || mi.label) return std::nullopt;
    const auto k = immediate(mi.src);
    const auto dn = data_register_of(mi.dst);
    if (!k || !dn || !mi.size) return std::nullopt;
    const auto bit = single_bit(*k & size_mask(*mi.size));
    const std::uint8_t limit = !mi.size || *mi.size == MiSize::Long ? 32 : *mi.size == MiSize::Word ? 16 : 8;
    if (!bit || *bit >= limit) return std::nullopt;
    const auto test = absorbed_test(i, *dn, mi.size);
    if (!zero_test_guards(test ? *test : i, *dn)) return std::nullopt;
    return Rewrite{i, bit_instruction(K::Btst, *bit, ea::DataReg{*dn}), test};
  }

  // Member 4: a one-bit and, or or eor in place.
  std::optional<Rewrite> direct_update(std::size_t i) const {
    const MiInstr& mi = list[i];
    K bit_kind;
    switch (mi.kind) {
      case K::And: case K::Andi: bit_kind = K::Bclr; break;
      case K::Or: case K::Ori: bit_kind = K::Bset; break;
      case K::Eor: case K::Eori: bit_kind = K::Bchg; break;
      default: return std::nullopt;
    }
    const auto k = immediate(mi.src);
    if (!k || !mi.size || !mi.dst || mi.label) return std::nullopt;
    const MiSize s = *mi.size;
    const bool reg = data_register_of(mi.dst).has_value();
    if (!reg && !plain_memory(*mi.dst)) return std::nullopt;
    if (reg && s != MiSize::Long) return std::nullopt;
    if (mi.volatile_access && s != MiSize::Byte) return std::nullopt;
    const std::uint32_t m = size_mask(s);
    const std::uint32_t high = *k & ~m;
    if (high != 0 && high != ~m) return std::nullopt;
    const auto bit = bit_kind == K::Bclr ? single_bit(~*k & m) : single_bit(*k & m);
    if (!bit) return std::nullopt;
    if (!flags_dead_via_successors(list, labels, i)) return std::nullopt;
    if (reg) return Rewrite{i, bit_instruction(bit_kind, *bit, *mi.dst), std::nullopt};
    const auto byte = bit_byte(*mi.dst, s, *bit);
    if (!byte) return std::nullopt;
    MiInstr out = bit_instruction(bit_kind, *bit % 8, *byte);
    out.volatile_access = mi.volatile_access;
    return Rewrite{i, std::move(out), std::nullopt};
  }
};

// Whether an entry can take part in one of the members: an and, or or eor
// whose immediate leaves one bit set or one bit clear in some byte, word or
// long part of its size, or an and from memory after a constant load. A
// list without one is left as it is.
bool may_take_part(const MiInstr& mi) {
  switch (mi.kind) {
    case K::And: case K::Andi: case K::Or: case K::Ori: case K::Eor: case K::Eori: break;
    default: return false;
  }
  if (!mi.size || !mi.src) return false;
  const auto k = immediate(mi.src);
  if (!k) return mi.kind == K::And || mi.kind == K::Andi;
  const std::uint32_t own = size_mask(*mi.size);
  for (const std::uint32_t part : {0xffu, 0xffffu, 0xffffffffu})
    if (single_bit(*k & own & part) || single_bit(~*k & own & part)) return true;
  return false;
}

}  // namespace

void single_bit_operations(RuleList& list, StartGates gates) {
  if (gates == StartGates::On && std::none_of(list.begin(), list.end(), may_take_part)) return;
  Scan scan{list, label_positions(list), std::vector<std::uint8_t>(list.size(), 0),
            std::vector<std::uint8_t>(list.size(), 0)};
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (scan.changed[i] || is_blank_entry(list[i])) continue;
    if (!scan.load_and_test(i)) scan.load_modify_store(i);
  }
  std::vector<Scan::Rewrite> rewrites;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (scan.changed[i] || is_blank_entry(list[i])) continue;
    auto r = scan.register_test(i);
    if (!r) r = scan.direct_update(i);
    if (!r) continue;
    scan.changed[i] = 1;
    if (r->absorbed) scan.changed[*r->absorbed] = 1;
    rewrites.push_back(std::move(*r));
  }
  for (Scan::Rewrite& r : rewrites) {
    list[r.pos] = std::move(r.out);
    scan.keep[r.pos] = 1;
  }
  DeletedMap deleted(list.size(), 0);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (scan.keep[i]) note_rewritten(list, i);
    else if (scan.changed[i]) delete_instruction(list, deleted, i);
  }
  insert_pending(list, deleted, {});
}

}  // namespace cc_core::mi_peephole
