// 0/1 values from comparisons:
// - moveq #0,Dn / ... / bcc L / moveq #1,Dn / L: becomes
//   moveq #0,Dn / ... / s(inverse) Dn / neg.b Dn / L:;
// - with pre-zeroing on, cmp / scc Dn / and.l #1,Dn becomes
//   moveq #0,Dn / cmp / scc Dn / neg.b Dn (and.b #1,Dn where the flags of
//   the mask are read).
#include "backend/mi_liveness/mi_liveness.hpp"
#include "backend/mi_peephole/phase2.hpp"

#include <algorithm>

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {


bool is_call(const MiInstr& mi) { return mi.kind == K::Bsr || mi.kind == K::Jsr || is_raw_call_line(mi); }

// The search starts strictly before pos, so a pos of 0 gives nullopt.
std::optional<std::size_t> previous_live(std::span<const MiInstr> list, std::size_t pos) {
  for (std::size_t i = pos; i-- > 0;)
    if (!is_deleted_entry(list[i])) return i;
  return std::nullopt;
}

// The zeroing of Dn that the branch's fall-through path relies on.
bool zeroed_before(std::span<const MiInstr> list, std::size_t b, std::uint8_t n) {
  const Operand reg = ea::DataReg{n};
  for (std::size_t i = b; i-- > 0;) {
    const MiInstr& mi = list[i];
    if (is_deleted_entry(mi)) continue;
    // Tested ahead of the stop conditions because the zeroing itself writes Dn. Its own label does
    // no harm: a path entering there still runs it.
    if (!mi.raw && !mi.volatile_access && mi.dst == reg) {
      if ((mi.kind == K::Clr && mi.size == MiSize::Long) ||
          (mi.kind == K::Moveq && mi.src == Operand(ea::Immediate{0})))
        return true;
    }
    // Control can join at a label without having passed the zeroing, so the walk gives up there,
    // at calls and at the listed control transfers, as it does at any other write of Dn.
    if (mi.label || is_call(mi) || mi.kind == K::Movem || mi.kind == K::Bra || mi.kind == K::Bcc ||
        mi.kind == K::Dbcc || mi.kind == K::Jmp || mi.kind == K::Rts || mi.kind == K::Rte ||
        mi.kind == K::Illegal || (register_effects(mi).written & m680x0::reg_d(n)))
      return false;
  }
  return false;
}

// With Dn already zero, beq L / moveq #1,Dn becomes sne Dn / neg.b Dn. If Z is set, sne writes $00
// and neg.b keeps 0; if it is clear, $FF becomes $01. Bits 8 to 31 stay zero from the earlier
// clearing, so the whole long is 0 or 1.
void branches_over_one(RuleList& list) {
  const LabelTable labels = label_positions(list);
  // Taken at the first branch over a moveq #1 to its target, before any
  // rewrite.
  const OnDemand<LabelUses> uses(list);
  for (std::size_t b = 0; b < list.size(); ++b) {
    MiInstr& branch = list[b];
    if (!is_conditional_branch(branch) || !block_local(*branch.target)) continue;
    const std::string target = machine::fmt_symbol(*branch.target);
    const auto q = next_live_entry(list, b);
    if (!q) continue;
    MiInstr& one = list[*q];
    const auto n = data_register_of(one.dst);
    if (one.kind != K::Moveq || !n || one.volatile_access || one.raw || one.src != Operand(ea::Immediate{1})) continue;
    const auto after = next_live_entry(list, *q);
    if (!after || !list[*after].label || machine::fmt_symbol(*list[*after].label) != target) continue;
    // A jump to this label would reach the neg.b without the scc before it. An unreferenced label
    // is dropped with the moveq.
    if (one.label && uses.get().referenced(*one.label)) continue;
    if (!zeroed_before(list, b, *n)) continue;
    // The taken path used to reach the target with the comparison's flags intact; now both paths
    // arrive with those of the neg.b.
    if (!flags_dead_via_successors(list, labels, *q)) continue;
    // What the later branches read is the list's before this first rewrite.
    uses.get();
    MiInstr scc = machine::mi_op(K::Scc, std::nullopt, std::nullopt, ea::DataReg{*n});
    scc.cond = inverse_condition(*branch.cond);
    scc.label = branch.label;
    branch = std::move(scc);
    one = machine::mi_op(K::Neg, MiSize::Byte, std::nullopt, ea::DataReg{*n});
    note_rewritten(list, b);
    note_rewritten(list, *q);
    // Both entries were replaced in place, so the label positions still hold and the scan resumes
    // after the neg.b.
    b = *q;
  }
}

bool is_scc_into(const MiInstr& mi, std::uint8_t n) {
  return mi.kind == K::Scc && !mi.label && !mi.raw && mi.dst == Operand(ea::DataReg{n});
}

bool uses_x(K k) { return k == K::Addx || k == K::Subx || k == K::Negx || k == K::Roxl || k == K::Roxr; }

// The moveq #0 placed ahead of the comparison changes N, Z, V and C, so the comparison has to set
// all four itself for the scc to see the same condition.
bool defines_all_flags(const MiInstr& mi) {
  const CcrEffects f = ccr_effects(mi.kind, mi.dst);
  const auto set = [](std::uint8_t v) { return v >= 1 && v <= 3; };
  return set(f.n) && set(f.z) && set(f.v) && set(f.c);
}

// The comparison that feeds the Scc into Dn before the mask at `a`.
std::optional<std::size_t> feeding_comparison(std::span<const MiInstr> list, std::size_t a, std::uint8_t n) {
  const auto p = previous_live(list, a);
  if (!p) return std::nullopt;
  const MiInstr& prev = list[*p];
  if (prev.label || prev.data) return std::nullopt;
  const auto m = data_register_of(prev.dst);
  if (!m) return std::nullopt;
  // Two scc may share one comparison: cmp / scc Dn / scc Dm / mask Dn / mask Dm. At the first mask
  // the entry before it is the scc of the other register.
  if (is_scc_into(prev, *m)) {
    if (*m == n) return previous_live(list, *p);
    const auto s = previous_live(list, *p);
    if (!s || !is_scc_into(list[*s], n)) return std::nullopt;
    return previous_live(list, *s);
  }
  // At the second mask of such a pair, the first has already become neg.b or and.b, so the walk
  // steps over it and both scc to the same comparison.
  const bool neg = prev.kind == K::Neg && prev.size == MiSize::Byte && !prev.src;
  const bool mask = prev.kind == K::And && (prev.size == MiSize::Byte || prev.size == MiSize::Long) &&
                    prev.src == Operand(ea::Immediate{1});
  if ((!neg && !mask) || *m == n) return std::nullopt;
  const auto s = previous_live(list, *p);
  if (!s || !is_scc_into(list[*s], n)) return std::nullopt;
  const auto t = previous_live(list, *s);
  if (!t || !is_scc_into(list[*t], *m)) return std::nullopt;
  return previous_live(list, *t);
}

// The and.l #1 clears bits 8 to 31 after the scc; a moveq #0 ahead of the comparison does that
// earlier, leaving only the low byte to turn from $FF into 1. The old value of Dn is not needed,
// since scc and mask together replace all 32 bits.
void prezero_scc(RuleList& list) {
  const LabelTable labels = label_positions(list);
  const bool x_users = std::any_of(list.begin(), list.end(), [](const MiInstr& mi) {
    return uses_x(mi.kind) || mi.kind == K::Abcd || mi.kind == K::Sbcd || mi.kind == K::Nbcd || mi.kind == K::Illegal;
  });
  // Masks are rewritten in place and the moveqs only collected, so these positions stay valid
  // until the list is rebuilt below.
  std::vector<std::pair<std::size_t, std::uint8_t>> before;  // (position, register)
  constexpr KindSet kStarts{K::And, K::Andi};
  for (std::size_t a = next_of_kind(list, 0, kStarts); a < list.size(); a = next_of_kind(list, a + 1, kStarts)) {
    MiInstr& mask = list[a];
    if ((mask.kind != K::And && mask.kind != K::Andi) || mask.label || mask.size != MiSize::Long ||
        mask.src != Operand(ea::Immediate{1}))
      continue;
    const auto n = data_register_of(mask.dst);
    if (!n) continue;
    const auto x = feeding_comparison(list, a, *n);
    if (!x) continue;
    const MiInstr& cmp = list[*x];
    // An addx or subx only ever clears Z, so its result would depend on the Z left by the inserted
    // moveq.
    if (cmp.label || cmp.raw || cmp.data || uses_x(cmp.kind) || !defines_all_flags(cmp)) continue;
    const Effects e = register_effects(cmp);
    // For cmp.l D1,D0 / scc D0 the zeroing would destroy an operand; a comparison that writes Dn
    // would undo the zeroing.
    if ((e.read | e.written) & m680x0::reg_d(*n)) continue;
    before.emplace_back(*x, *n);
    // The path query fails at any reader of X, so it serves with and
    // without X users in the function.
    const bool dead = flags_dead_via_successors(list, labels, a) && (!x_users || !function_reads_x(list));
    // Only neg.b changes X, and it sets C for $FF. The and.b #1 leaves the same flags as the long
    // mask did.
    mask = dead ? machine::mi_op(K::Neg, MiSize::Byte, std::nullopt, ea::DataReg{*n})
                : machine::mi_op(K::And, MiSize::Byte, ea::Immediate{1}, ea::DataReg{*n});
    note_rewritten(list, a);
  }
  if (before.empty()) return;
  std::stable_sort(before.begin(), before.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<MiInstr> out;
  out.reserve(list.size() + before.size());
  std::vector<std::size_t> inserted;
  inserted.reserve(before.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Two registers fed by one comparison share a position, and both moveqs go in front of it. The
    // recorded positions are those in the new list.
    for (; k < before.size() && before[k].first == i; ++k) {
      inserted.push_back(out.size());
      out.push_back(machine::mi_op(K::Moveq, std::nullopt, ea::Immediate{0}, ea::DataReg{before[k].second}));
    }
    out.push_back(std::move(list[i]));
  }
  list = std::move(out);
  note_inserted(list, std::move(inserted));
}

}  // namespace

void booleans_from_branches(RuleList& list, bool prezero) {
  branches_over_one(list);
  if (prezero) prezero_scc(list);
}

}  // namespace cc_core::mi_peephole
