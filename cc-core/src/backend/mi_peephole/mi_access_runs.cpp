// Runs of accesses that walk memory through one address register with
// stepping displacements, followed by the step of the register by the run's
// total: the accesses take the step themselves, through -(An) or (An)+, and
// the step goes.
//
//     move.l -4(a0),-4(a1) / move.l -8(a0),-8(a1) / subq.l #8,a0 / subq.l #8,a1
//         -> move.l -(a0),-(a1) / move.l -(a0),-(a1)
//     clr.l (a0) / move.w d1,4(a0) / addq.l #6,a0 -> clr.l (a0)+ / move.w d1,(a0)+
//     move.l (a0),d0 / move.l 4(a0),d1 / addq.l #8,a0 -> move.l (a0)+,d0 / move.l (a0)+,d1
//
// A copy of the final pointer, lea T(An),Ac, made inside the run or after
// it, and a copy back move.l Ac,An instead of the step, are followed along.
#include "backend/mi_peephole/phase2.hpp"

#include "backend/mi_liveness/mi_liveness.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

std::int32_t width(MiSize s) { return s == MiSize::Byte ? 1 : s == MiSize::Word ? 2 : 4; }

// Base register and displacement of (An) or d(An).
std::optional<std::pair<std::uint8_t, std::int32_t>> based(const std::optional<Operand>& o) {
  if (!o) return std::nullopt;
  if (const auto* p = std::get_if<ea::AddrInd>(&*o)) return std::pair{p->reg, std::int32_t{0}};
  if (const auto* p = std::get_if<ea::AddrDisp>(&*o)) return std::pair{p->an, std::int32_t{p->disp}};
  return std::nullopt;
}

bool ends_block(K k) {
  return k == K::Bra || k == K::Bcc || k == K::Dbcc || k == K::Jmp || k == K::Jsr || k == K::Rts;
}

bool touches(const MiInstr& mi, RegSet regs) {
  const Effects e = register_effects(mi);
  return ((e.read | e.written) & regs) != 0;
}

// lea d(An),Ac with Ac another address register.
std::optional<std::uint8_t> pointer_copy(const MiInstr& mi, std::uint8_t an, std::optional<std::int32_t> disp) {
  if (mi.kind != K::Lea || mi.raw || !mi.src || !mi.dst) return std::nullopt;
  const auto* d = std::get_if<ea::AddrDisp>(&*mi.src);
  const auto* c = std::get_if<ea::AddrReg>(&*mi.dst);
  if (!d || !c || d->an != an || c->reg == an || c->reg >= 7 || (disp && d->disp != *disp)) return std::nullopt;
  return c->reg;
}

struct Copy {
  std::size_t pos;
  std::uint8_t reg;
  std::int32_t delta = 0;
};

struct Context {
  RuleList& list;
  DeletedMap& deleted;
  const OnDemand<LabelUses>& uses;
  const LiveOnDemand& live;
};

bool live_after(const Context& c, std::size_t pos, std::uint8_t reg) {
  const auto next = next_live_entry(c.list, pos);
  return next && (c.live[*next] & (RegSet{1} << reg));
}

bool read_between(const Context& c, std::size_t from, std::size_t to, std::uint8_t reg) {
  for (std::size_t j = from + 1; j < to && j < c.list.size(); ++j)
    if (register_effects(c.list[j]).read & (RegSet{1} << reg)) return true;
  return false;
}

// What follows a run: the step of A by the run's total, or the copy back of
// a copy of the final pointer, and the copy itself when there is one.
struct Advance {
  std::size_t pos;
  bool copy_back;
  std::optional<Copy> copy;
};

std::optional<Advance> find_advance(const Context& c, std::size_t last, std::uint8_t a, std::int32_t total,
                                    std::optional<Copy> copy, std::int32_t copied_at) {
  const RegSet abit = m680x0::reg_a(a);
  if (copy) {
    if (!pointer_copy(c.list[copy->pos], a, total)) return std::nullopt;
    for (std::size_t j = copy->pos + 1; j <= last; ++j)
      if (register_effects(c.list[j]).written & m680x0::reg_a(copy->reg)) return std::nullopt;
    copy->delta = total - copied_at;
  }
  for (auto j = next_live_entry(c.list, last); j; j = next_live_entry(c.list, *j)) {
    const MiInstr& mi = c.list[*j];
    if (mi.label && c.uses.get().referenced(*mi.label)) return std::nullopt;
    if (is_label_only(mi)) continue;
    if (address_adjustment(mi, a, true) == total) {
      if (mi.label) return std::nullopt;
      return Advance{*j, false, copy};
    }
    if (!copy) {
      if (const auto r = pointer_copy(mi, a, total)) {
        copy = Copy{*j, *r, 0};
        continue;
      }
    } else if ((mi.kind == K::Move || mi.kind == K::Movea) && mi.size == MiSize::Long &&
               mi.src == Operand(ea::AddrReg{copy->reg}) && mi.dst == Operand(ea::AddrReg{a})) {
      if (mi.label) return std::nullopt;
      return Advance{*j, true, copy};
    }
    if (ends_block(mi.kind) || mi.data) return std::nullopt;
    if (touches(mi, abit)) return std::nullopt;
    if (copy && (register_effects(mi).written & m680x0::reg_a(copy->reg))) return std::nullopt;
  }
  return std::nullopt;
}

// The step or the copy back goes; the copy goes too when nothing reads it,
// else it takes its displacement from the pointer as the run leaves it.
void finish(const Context& c, const Advance& adv, std::size_t last, std::uint8_t a) {
  delete_instruction(c.list, c.deleted, adv.pos);
  if (!adv.copy) return;
  const Copy& cp = *adv.copy;
  const std::uint8_t reg = static_cast<std::uint8_t>(8 + cp.reg);
  const std::size_t end = adv.copy_back ? adv.pos : std::max(last, cp.pos);
  const bool read = adv.copy_back ? read_between(c, cp.pos, adv.pos, reg) : read_between(c, cp.pos, last + 1, reg);
  if (!read && !live_after(c, end, reg) && !c.list[cp.pos].label) delete_instruction(c.list, c.deleted, cp.pos);
  else rewrite_entry(c.list, cp.pos).src = ea::AddrDisp{a, static_cast<std::int16_t>(cp.delta)};
}

// ---- Backward copies.

struct Backward {
  std::uint8_t from, to;
  std::int32_t disp;
};

std::optional<Backward> backward_move(const MiInstr& mi) {
  if (mi.kind != K::Move || !mi.size || mi.raw || mi.data) return std::nullopt;
  const auto s = based(mi.src), d = based(mi.dst);
  if (!s || !d || s->first == d->first || s->first >= 7 || d->first >= 7 || s->second != d->second)
    return std::nullopt;
  return Backward{s->first, d->first, s->second};
}

void backward_copies(Context& c) {
  auto& list = c.list;
  constexpr KindSet kStarts{K::Move};
  for (std::size_t i = next_of_kind(list, 0, kStarts); i < list.size(); i = next_of_kind(list, i + 1, kStarts)) {
    const auto first = backward_move(list[i]);
    if (!first || first->disp != -width(*list[i].size)) continue;
    const std::uint8_t au = first->from, av = first->to;
    std::vector<std::size_t> run{i};
    std::int32_t total = width(*list[i].size);
    for (auto j = next_live_entry(list, i); j; j = next_live_entry(list, *j)) {
      const auto m = backward_move(list[*j]);
      if (list[*j].label || !m || m->from != au || m->to != av || m->disp != -(total + width(*list[*j].size))) break;
      total += width(*list[*j].size);
      run.push_back(*j);
    }
    if (run.size() < 2) continue;
    std::optional<std::size_t> step_u, step_v;
    const RegSet both = m680x0::reg_a(au) | m680x0::reg_a(av);
    for (auto j = next_live_entry(list, run.back()); j && !(step_u && step_v); j = next_live_entry(list, *j)) {
      const MiInstr& mi = list[*j];
      if (mi.label && c.uses.get().referenced(*mi.label)) break;
      if (is_label_only(mi)) continue;
      if (ends_block(mi.kind) || mi.data) break;
      if (!mi.label && !step_u && address_adjustment(mi, au, true) == -total) {
        step_u = *j;
        continue;
      }
      if (!mi.label && !step_v && address_adjustment(mi, av, true) == -total) {
        step_v = *j;
        continue;
      }
      if (touches(mi, both)) break;
    }
    if (!step_u || !step_v) {
      i = run.back();
      continue;
    }
    c.uses.get();
    for (std::size_t p : run) {
      rewrite_entry(list, p).src = ea::AddrPreDec{au};
      list[p].dst = ea::AddrPreDec{av};
    }
    delete_instruction(list, c.deleted, *step_u);
    delete_instruction(list, c.deleted, *step_v);
    i = run.back();
  }
}

// ---- Store and load runs.

// The base and displacement of a store of a data register, an immediate or
// zero, or of a load into a data register or a test.
std::optional<std::pair<std::uint8_t, std::int32_t>> run_access(const MiInstr& mi, bool loads) {
  if (!mi.size || mi.raw || mi.data) return std::nullopt;
  if (loads) {
    if (mi.kind == K::Move && data_register_of(mi.dst)) return based(mi.src);
    if (mi.kind == K::Tst) return based(mi.dst ? mi.dst : mi.src);
    return std::nullopt;
  }
  if (mi.kind == K::Move && mi.src &&
      (std::holds_alternative<ea::DataReg>(*mi.src) || std::holds_alternative<ea::Immediate>(*mi.src)))
    return based(mi.dst);
  if (mi.kind == K::Clr) return based(mi.dst);
  return std::nullopt;
}

bool memory_destination(const std::optional<Operand>& o) {
  if (!o) return false;
  return std::holds_alternative<ea::AddrInd>(*o) || std::holds_alternative<ea::AddrPostInc>(*o) ||
         std::holds_alternative<ea::AddrPreDec>(*o) || std::holds_alternative<ea::AddrDisp>(*o) ||
         std::holds_alternative<ea::AddrIdx>(*o) || std::holds_alternative<ea::AbsShort>(*o) ||
         std::holds_alternative<ea::AbsLong>(*o) || std::holds_alternative<ea::Sym>(*o) ||
         std::holds_alternative<ea::SymBase>(*o) || std::holds_alternative<ea::PcDisp>(*o) ||
         std::holds_alternative<ea::PcIdx>(*o);
}

void access_runs(Context& c, bool loads) {
  auto& list = c.list;
  // One run's room for every start.
  std::vector<std::size_t> run;
  // The kinds `run_access` takes.
  constexpr KindSet kStarts{K::Move, K::Tst, K::Clr};
  for (std::size_t i = next_of_kind(list, 0, kStarts); i < list.size(); i = next_of_kind(list, i + 1, kStarts)) {
    const auto start = run_access(list[i], loads);
    if (!start || start->first >= 7 || start->second != 0) continue;
    const std::uint8_t a = start->first;
    const RegSet abit = m680x0::reg_a(a);
    run.assign(1, i);
    RegSet stored = 0;
    if (const auto d = data_register_of(list[i].src); !loads && d) stored |= m680x0::reg_d(*d);
    std::int32_t total = width(*list[i].size);
    std::optional<Copy> copy;
    std::int32_t copied_at = 0;
    for (auto j = next_live_entry(list, i); j; j = next_live_entry(list, *j)) {
      const MiInstr& mi = list[*j];
      if (mi.label) break;
      if (const auto acc = run_access(mi, loads); acc && acc->first == a && acc->second == total) {
        total += width(*mi.size);
        run.push_back(*j);
        if (const auto d = data_register_of(mi.src); !loads && d) stored |= m680x0::reg_d(*d);
        continue;
      }
      if (!copy) {
        if (const auto r = pointer_copy(mi, a, std::nullopt)) {
          copy = Copy{*j, *r, 0};
          copied_at = total;
          continue;
        }
      }
      if (ends_block(mi.kind) || mi.data) break;
      const Effects e = register_effects(mi);
      if ((e.read | e.written) & abit) break;
      if (loads && (mi.kind == K::Bsr || mi.kind == K::Jsr || is_raw_call_line(mi) || memory_destination(mi.dst))) break;
      if (!loads && (e.written & stored)) break;
    }
    if (run.size() < 2) continue;
    if (copy && copy->pos > run.back()) copy.reset();
    const auto adv = find_advance(c, run.back(), a, total, copy, copied_at);
    if (!adv) continue;
    // What the finish and later runs read is the list's before this step's
    // first rewrite.
    c.live.get();
    c.uses.get();
    for (std::size_t p : run) {
      MiInstr& mi = rewrite_entry(list, p);
      const bool source = loads && (mi.kind == K::Move || !mi.dst);
      (source ? mi.src : mi.dst) = ea::AddrPostInc{a};
    }
    finish(c, *adv, run.back(), a);
  }
}

}  // namespace

void auto_increment_runs(RuleList& list, RegSet live_out) {
  // Each step on the list the one before it left, with its own liveness.
  for (int step = 0; step < 3; ++step) {
    const OnDemand<LabelUses> uses(list);
    const LiveOnDemand live(list, live_out);
    DeletedMap deleted(list.size(), 0);
    Context c{list, deleted, uses, live};
    if (step == 0) backward_copies(c);
    else access_runs(c, step == 2);
    insert_pending(list, deleted, {});
  }
}

}  // namespace cc_core::mi_peephole
