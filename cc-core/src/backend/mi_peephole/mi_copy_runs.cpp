// Block copies written with displacements, followed by the pointer steps
// past the copied bytes: the moves take (An)+ or -(An) and the steps go.
// - post-increment: move.x d(Ay),(Ax)+ at ascending d (or the mirror form)
//   and lea -S(Ax),Ax / Ay by S / Ax by S after it;
// - pre-decrement: the same with descending displacements and -(An);
// - both sides displaced: move.x d(Ay),d(Ax) at ascending d, with each
//   pointer stepped by the total later, before anything else uses it.
#include "backend/mi_peephole/phase2.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

std::int32_t mi_copy_runs_bytes(MiSize s) { return s == MiSize::Byte ? 1 : s == MiSize::Word ? 2 : 4; }

bool copy_move(const MiInstr& mi) {
  return mi.kind == K::Move && !mi.label && !mi.raw && !mi.data && mi.size && mi.src && mi.dst;
}

// The displacement of (An) or d(An) on `an`.
std::optional<std::int32_t> displacement_on(const Operand& o, std::uint8_t an) {
  if (const auto* p = std::get_if<ea::AddrInd>(&o); p && p->reg == an) return 0;
  if (const auto* p = std::get_if<ea::AddrDisp>(&o); p && p->an == an) return p->disp;
  return std::nullopt;
}

std::optional<std::uint8_t> base_of(const Operand& o) {
  if (const auto* p = std::get_if<ea::AddrInd>(&o)) return p->reg;
  if (const auto* p = std::get_if<ea::AddrDisp>(&o)) return p->an;
  return std::nullopt;
}

std::optional<std::uint8_t> stepped(const Operand& o, bool post) {
  if (post) {
    if (const auto* p = std::get_if<ea::AddrPostInc>(&o)) return p->reg;
  } else if (const auto* p = std::get_if<ea::AddrPreDec>(&o)) {
    return p->reg;
  }
  return std::nullopt;
}

bool mi_copy_runs_adjusts(const MiInstr& mi, std::uint8_t r, std::int64_t v, bool lea_only) {
  if (mi.label || mi.raw || mi.data) return false;
  if (lea_only && mi.kind != K::Lea) return false;
  if (mi.kind != K::Lea && mi.kind != K::Add && mi.kind != K::Adda && mi.kind != K::Addq && mi.kind != K::Sub &&
      mi.kind != K::Suba && mi.kind != K::Subq)
    return false;
  const auto adj = address_adjustment(mi, r, true);
  return adj && *adj == v;
}

struct OneSided {
  std::vector<std::size_t> moves;
  std::uint8_t p, q;  // the stepping pointer and the displaced one
  bool displaced_source;
  std::int32_t total;
};

// A run starting at `i` with one side stepping and the other displaced.
std::optional<OneSided> one_sided_run(std::span<const MiInstr> list, std::size_t i, bool post, bool displaced_source) {
  OneSided run{{}, 0, 0, displaced_source, 0};
  for (std::optional<std::size_t> j = i; j; j = next_live_entry(list, *j)) {
    const MiInstr& mi = list[*j];
    if (!copy_move(mi)) break;
    const Operand& disp_side = displaced_source ? *mi.src : *mi.dst;
    const Operand& step_side = displaced_source ? *mi.dst : *mi.src;
    const auto p = stepped(step_side, post);
    const auto q = base_of(disp_side);
    if (!p || !q || *p == 7 || *q == 7 || *p == *q) break;
    if (!run.moves.empty() && (*p != run.p || *q != run.q)) break;
    const std::int32_t size = mi_copy_runs_bytes(*mi.size);
    const std::int32_t want = post ? run.total : -(run.total + size);
    if (displacement_on(disp_side, *q) != want) break;
    run.p = *p;
    run.q = *q;
    run.total += size;
    run.moves.push_back(*j);
  }
  if (run.moves.size() < 2) return std::nullopt;
  return run;
}

void one_sided(RuleList& list, bool post) {
  DeletedMap deleted(list.size(), 0);
  bool changed = false;
  constexpr KindSet kStarts{K::Move};
  for (std::size_t i = next_of_kind(list, 0, kStarts); i < list.size(); i = next_of_kind(list, i + 1, kStarts)) {
    if (deleted[i] || !copy_move(list[i])) continue;
    // A run starts with a move stepping one of its operands.
    if (!stepped(*list[i].src, post) && !stepped(*list[i].dst, post)) continue;
    std::optional<OneSided> run = one_sided_run(list, i, post, true);
    if (!run) run = one_sided_run(list, i, post, false);
    if (!run) continue;
    std::vector<std::size_t> tail;
    for (auto j = next_live_entry(list, run->moves.back()); j && tail.size() < 3; j = next_live_entry(list, *j)) {
      if (list[*j].label) break;
      tail.push_back(*j);
    }
    const std::int64_t s = post ? run->total : -std::int64_t{run->total};
    if (tail.size() != 3 || !mi_copy_runs_adjusts(list[tail[0]], run->p, -s, post) || !mi_copy_runs_adjusts(list[tail[1]], run->q, s, false) ||
        !mi_copy_runs_adjusts(list[tail[2]], run->p, s, false))
      continue;
    const Operand auto_q = post ? Operand(ea::AddrPostInc{run->q}) : Operand(ea::AddrPreDec{run->q});
    for (const std::size_t m : run->moves) {
      MiInstr& move = rewrite_entry(list, m);
      (run->displaced_source ? move.src : move.dst) = auto_q;
    }
    for (const std::size_t t : tail) delete_instruction(list, deleted, t);
    changed = true;
    i = tail.back();
  }
  if (changed) insert_pending(list, deleted, {});
}

// The step of `r` by `total` after `from`, before anything else names r.
std::optional<std::size_t> find_advance(std::span<const MiInstr> list, std::size_t from, std::uint8_t r,
                                        std::int64_t total, const OnDemand<LabelUses>& uses) {
  for (auto j = next_live_entry(list, from); j; j = next_live_entry(list, *j)) {
    const MiInstr& mi = list[*j];
    if (mi.label && uses.get().referenced(*mi.label)) return std::nullopt;
    if (is_label_only(mi)) continue;
    switch (mi.kind) {
      case K::Bra: case K::Bcc: case K::Dbcc: case K::Jmp: case K::Jsr: case K::Bsr: case K::Rts: return std::nullopt;
      default: break;
    }
    if (mi_copy_runs_adjusts(mi, r, total, false)) return j;
    if (names_address_register(mi, r)) return std::nullopt;
  }
  return std::nullopt;
}

void two_sided(RuleList& list) {
  // Taken before the first rewrite, when one comes.
  const OnDemand<LabelUses> uses(list);
  DeletedMap deleted(list.size(), 0);
  bool changed = false;
  constexpr KindSet kStarts{K::Move};
  for (std::size_t i = next_of_kind(list, 0, kStarts); i < list.size(); i = next_of_kind(list, i + 1, kStarts)) {
    if (deleted[i] || !copy_move(list[i])) continue;
    const auto y = base_of(*list[i].src);
    const auto x = base_of(*list[i].dst);
    if (!y || !x || *y == 7 || *x == 7 || *y == *x) continue;
    std::vector<std::size_t> moves;
    std::int32_t total = 0;
    for (std::optional<std::size_t> j = i; j; j = next_live_entry(list, *j)) {
      const MiInstr& mi = list[*j];
      if (!copy_move(mi) || displacement_on(*mi.src, *y) != total || displacement_on(*mi.dst, *x) != total) break;
      total += mi_copy_runs_bytes(*mi.size);
      moves.push_back(*j);
    }
    if (moves.size() < 2) continue;
    const auto ay = find_advance(list, moves.back(), *y, total, uses);
    const auto ax = ay ? find_advance(list, moves.back(), *x, total, uses) : std::nullopt;
    if (ay && ax) {
      uses.get();
      for (const std::size_t m : moves) {
        rewrite_entry(list, m).src = ea::AddrPostInc{*y};
        list[m].dst = ea::AddrPostInc{*x};
      }
      delete_instruction(list, deleted, *ay);
      delete_instruction(list, deleted, *ax);
      changed = true;
    }
    i = moves.back();
  }
  if (changed) insert_pending(list, deleted, {});
}

}  // namespace

void copy_runs_to_auto_addressing(RuleList& list) {
  one_sided(list, true);
  one_sided(list, false);
  two_sided(list);
}

}  // namespace cc_core::mi_peephole
