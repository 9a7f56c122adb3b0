// Boolean, carry and compare-branch idioms: an address copy sunk past the
// test branch that does not need it, a set-on-condition added as 0/1, the
// carry taken out of a doubled register, and masks that keep every bit.
#include "backend/mi_liveness/mi_liveness.hpp"
#include "backend/mi_peephole/phase2.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

std::optional<std::size_t> next_live(std::span<const MiInstr> list, std::size_t i) {
  for (; i < list.size(); ++i)
    if (!is_blank_entry(list[i])) return i;
  return std::nullopt;
}

bool is_data_reg(const std::optional<Operand>& o, std::uint8_t n) { return o && *o == Operand(ea::DataReg{n}); }

bool is_immediate(const std::optional<Operand>& o, std::uint32_t k) { return o && *o == Operand(ea::Immediate{k}); }

// The operand a test reads: its destination, or its source without one.
std::optional<std::uint8_t> tested_register(const MiInstr& mi) {
  if (mi.kind != K::Tst) return std::nullopt;
  if (mi.dst) return mi.src ? std::nullopt : data_register_of(mi.dst);
  return data_register_of(mi.src);
}

// What the entries after `from` do with X: 1 when it is set again (or the
// value leaves) before anything reads it, 0 when something may read it.
bool extend_flag_unread_after(std::span<const MiInstr> list, std::size_t from, bool empty_tail_ok) {
  bool any = false;
  for (std::size_t i = from; i < list.size(); ++i) {
    const MiInstr& mi = list[i];
    if (is_blank_entry(mi)) continue;
    any = true;
    if (mi.label || mi.raw || mi.data) return false;
    switch (mi.kind) {
      case K::Addx: case K::Subx: case K::Negx: case K::Roxl: case K::Roxr: case K::Bcc: case K::Dbcc: case K::Scc:
      case K::Abcd: case K::Sbcd: case K::Nbcd: case K::Bra: case K::Jmp:
        return false;
      case K::Add: case K::Addi: case K::Addq: case K::Sub: case K::Subi: case K::Subq: case K::Neg: case K::Lsl:
      case K::Lsr: case K::Asl: case K::Asr:
        // Into an address register these leave X alone.
        if (mi.dst && std::holds_alternative<ea::AddrReg>(*mi.dst)) continue;
        return true;
      case K::Bsr: case K::Jsr: case K::Rts: case K::Rte:
        return true;
      default: continue;
    }
  }
  return any ? false : empty_tail_ok;
}

// 1. move.l Dn,An; tst.l Dn; bcc L: the copy moves to the fall-through
// path when An is dead at L.
void sink_address_copy(RuleList& list, RegSet live_out) {
  // Taken at the first copy, test and branch, before anything moves.
  std::optional<std::vector<RegSet>> live;
  std::optional<LabelTable> labels;
  constexpr KindSet kStarts{K::Move, K::Movea};
  for (std::size_t i = next_of_kind(list, 0, kStarts); i < list.size(); i = next_of_kind(list, i + 1, kStarts)) {
    const MiInstr& i0 = list[i];
    if ((i0.kind != K::Move && i0.kind != K::Movea) || i0.size != MiSize::Long || i0.label || !i0.src || !i0.dst)
      continue;
    const auto dn = data_register_of(i0.src);
    const auto* an = std::get_if<ea::AddrReg>(&*i0.dst);
    if (!dn || !an || an->reg > 7) continue;
    const auto p1 = next_live(list, i + 1);
    if (!p1 || list[*p1].label || list[*p1].size != MiSize::Long || tested_register(list[*p1]) != dn) continue;
    const auto p2 = next_live(list, *p1 + 1);
    if (!p2) continue;
    const MiInstr& br = list[*p2];
    if (br.label || br.kind != K::Bcc || !br.target || !br.cond) continue;
    if (!labels) {
      live = mi_liveness::liveness_at_exit(list, live_out, list.liveness());
      labels = label_positions(list);
    }
    const auto t = labels->find(machine::fmt_symbol(*br.target));
    if (t == labels->end() || ((*live)[t->second] & m680x0::reg_a(an->reg))) continue;
    MiInstr moved = std::move(list[i]);
    list[i] = std::move(list[*p1]);
    list[*p1] = std::move(list[*p2]);
    list[*p2] = std::move(moved);
    for (const std::size_t at : {i, *p1, *p2}) note_rewritten(list, at);
    i = *p2;
  }
}

// Starts from the scc.
constexpr StartKinds kConditionValueStarts{{K::Scc}, {}};

// 2. scc Dx; and.l #1,Dx; add.l Dx,Dy: the 0/-1 of the scc is subtracted.
void subtract_condition_value(RuleList& list, RegSet live_out) {
  const auto live = mi_liveness::liveness_at_exit(list, live_out, list.liveness());
  DeletedMap deleted(list.size(), 0);
  PendingList pending;
  for (std::size_t i = 1; i + 1 < list.size(); ++i) {
    MiInstr& a = list[i];
    if ((a.kind != K::And && a.kind != K::Andi) || a.size != MiSize::Long || a.label || !is_immediate(a.src, 1))
      continue;
    const auto dx = data_register_of(a.dst);
    const MiInstr& scc = list[i - 1];
    MiInstr& add = list[i + 1];
    if (!dx || scc.kind != K::Scc || scc.label || !is_data_reg(scc.dst, *dx)) continue;
    if (add.kind != K::Add || add.size != MiSize::Long || add.label || !is_data_reg(add.src, *dx)) continue;
    const auto dy = data_register_of(add.dst);
    if (!dy || *dy == *dx) continue;
    if (i + 2 < list.size() && (live[i + 2] & m680x0::reg_d(*dx))) continue;
    if (!extend_flag_unread_after(list, i + 2, true)) continue;
    a = machine::mi_op(K::Ext, MiSize::Word, std::nullopt, ea::DataReg{*dx});
    queue_insertion(pending, i, machine::mi_op(K::Ext, MiSize::Long, std::nullopt, ea::DataReg{*dx}));
    add.kind = K::Sub;
  }
  insert_pending(list, deleted, std::move(pending));
}

// Starts from the subx.
constexpr StartKinds kCarryStarts{{K::Subx}, {}};

// 3. add.l Dx,Dx; subx.l Dx,Dx; and.l #1,Dx: the carry is added to zero.
void extract_carry(RuleList& list) {
  for (std::size_t i = 0; i + 2 < list.size(); ++i) {
    const MiInstr& i0 = list[i];
    MiInstr& i1 = list[i + 1];
    MiInstr& i2 = list[i + 2];
    const auto dx = data_register_of(i0.dst);
    if (i0.kind != K::Add || i0.size != MiSize::Long || !dx || !is_data_reg(i0.src, *dx)) continue;
    if (i1.kind != K::Subx || i1.size != MiSize::Long || i1.label || !is_data_reg(i1.src, *dx) ||
        !is_data_reg(i1.dst, *dx))
      continue;
    if ((i2.kind != K::And && i2.kind != K::Andi) || i2.size != MiSize::Long || i2.label || !is_immediate(i2.src, 1) ||
        !is_data_reg(i2.dst, *dx))
      continue;
    if (!extend_flag_unread_after(list, i + 3, true)) continue;
    i1 = machine::mi_op(K::Moveq, std::nullopt, ea::Immediate{0}, ea::DataReg{*dx});
    i2 = machine::mi_op(K::Addx, MiSize::Long, ea::DataReg{*dx}, ea::DataReg{*dx});
    note_rewritten(list, i + 1);
    note_rewritten(list, i + 2);
  }
}

// 4. An and that keeps every bit is a test, or nothing when the flags are
// dead.
void drop_all_ones_masks(RuleList& list) {
  std::optional<LabelTable> labels;
  DeletedMap deleted(list.size(), 0);
  std::vector<std::pair<std::size_t, bool>> found;  // position, flags dead
  for (std::size_t i = 0; i < list.size(); ++i)
    if (keeps_every_bit(list[i]) && !list[i].volatile_access) {
      if (!labels) labels = label_positions(list);
      found.emplace_back(i, flags_dead_via_successors(list, *labels, i));
    }
  for (const auto& [i, dead] : found) {
    if (dead && !list[i].label) {
      delete_instruction(list, deleted, i);
      continue;
    }
    MiInstr test = machine::mi_op(K::Tst, list[i].size, std::nullopt, *list[i].dst);
    test.label = list[i].label;
    rewrite_entry(list, i) = std::move(test);
  }
  insert_pending(list, deleted, {});
}

struct Idioms {
  RuleList& list;
  RegSet live_out;
};

constexpr Family<Idioms> kIdioms[] = {
    {nullptr, [](Idioms& s) { sink_address_copy(s.list, s.live_out); }},
    {&kConditionValueStarts, [](Idioms& s) { subtract_condition_value(s.list, s.live_out); }},
    {&kCarryStarts, [](Idioms& s) { extract_carry(s.list); }},
    {nullptr, [](Idioms& s) { drop_all_ones_masks(s.list); }},
};

}  // namespace

void boolean_idioms(RuleList& list, RegSet live_out, StartGates gates) {
  Idioms state{list, live_out};
  run_families<Idioms>(state, kIdioms, gates);
}

}  // namespace cc_core::mi_peephole
