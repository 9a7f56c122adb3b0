// lea d(sp),An followed by accesses through (An) or e(An): while the stack
// pointer stays where it is, the accesses address (d+e)(sp) directly, and
// the lea goes once An is no longer needed.
#include "backend/mi_peephole/phase2.hpp"

#include <algorithm>

#include "backend/mi_liveness/mi_liveness.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {


// Gives the distance from the stack pointer that the lea puts in An. lea (sp),An yields 0, which
// is still an engaged optional, so callers must test for a value and not for nonzero.
std::optional<std::int32_t> stack_lea(const MiInstr& mi, std::uint8_t an) {
  if (mi.kind != K::Lea || mi.raw || mi.dst != Operand(ea::AddrReg{an}) || !mi.src) return std::nullopt;
  if (*mi.src == Operand(ea::AddrInd{7})) return 0;
  if (const auto* d = std::get_if<ea::AddrDisp>(&*mi.src); d && d->an == 7) return d->disp;
  return std::nullopt;
}

bool moves_stack(const MiInstr& mi) {
  if (mi.kind == K::Pea || mi.kind == K::Link || mi.kind == K::Unlk || mi.kind == K::Bsr || mi.kind == K::Jsr ||
      mi.kind == K::Illegal)
    return true;
  const auto stepping = [](const std::optional<Operand>& o) {
    return o && (*o == Operand(ea::AddrPostInc{7}) || *o == Operand(ea::AddrPreDec{7}));
  };
  return stepping(mi.src) || stepping(mi.dst) || mi.dst == Operand(ea::AddrReg{7});
}

enum class Rebased : std::uint8_t { Unchanged, Done, Fails };

// Turns an access through An into one through sp, h being An's distance from sp: with h = 8, 4(An)
// becomes 12(sp), and with h = -4 it becomes plain (sp). Any other use of An, such as (An)+ or An
// itself as an operand, fails, as does a sum outside the signed 16-bit displacement.
Rebased rebase(std::optional<Operand>& o, std::uint8_t an, std::int32_t h) {
  if (!o || !operand_uses_address_register(*o, an)) return Rebased::Unchanged;
  std::int64_t d = 0;
  if (*o == Operand(ea::AddrInd{an})) d = h;
  else if (const auto* p = std::get_if<ea::AddrDisp>(&*o); p && p->an == an) d = std::int64_t{p->disp} + h;
  else return Rebased::Fails;
  if (d < -32768 || d > 32767) return Rebased::Fails;
  if (d == 0) o = ea::AddrInd{7};
  else o = ea::AddrDisp{7, static_cast<std::int16_t>(d)};
  return Rebased::Done;
}

}  // namespace

void propagate_stack_addresses(RuleList& list, RegSet live_out) {
  if (list.empty()) return;
  // Rebasing makes a stack lea only of a lea through a register that a
  // stack lea set: without one to start from nothing changes.
  constexpr std::uint8_t kCandidates[] = {0, 1, 2, 3, 4, 6};
  const bool any_stack_lea = std::any_of(list.begin(), list.end(), [&](const MiInstr& mi) {
    return mi.kind == K::Lea &&
           std::any_of(std::begin(kCandidates), std::end(kCandidates), [&](std::uint8_t an) { return stack_lea(mi, an); });
  });
  if (!any_stack_lea) return;
  const auto live = mi_liveness::liveness_at_exit(list, live_out, list.liveness());
  const LabelTable labels = label_positions(list);
  // Rewrites go to this copy, entry for entry, so the liveness and label positions taken from list
  // keep matching its indices until the end.
  std::vector<MiInstr> work = list;
  std::vector<std::uint8_t> skip(list.size(), 0);
  for (std::size_t i = 0; i < list.size(); ++i) skip[i] = is_blank_entry(list[i]) ? 1 : 0;
  // A rewrite for one register can feed a later one: after lea 8(sp),A0, a lea 4(A0),A1 becomes
  // lea 12(sp),A1, which the pass for A1 then starts from.
  for (const std::uint8_t an : kCandidates) {
    const RegSet bit = m680x0::reg_a(an);
    for (std::size_t c = 0; c < work.size(); ++c) {
      if (skip[c] || work[c].label) continue;
      const auto h = stack_lea(work[c], an);
      if (!h) continue;
      // Held back until the scan ends well, because the lea can go only if every use of An it
      // reaches was rebased.
      std::vector<std::pair<std::size_t, MiInstr>> clones;
      bool ok = false;
      std::size_t j = c + 1;
      for (; j < work.size(); ++j) {
        if (skip[j]) continue;
        const MiInstr& mi = work[j];
        const std::string_view raw = mi.raw ? trimmed(*mi.raw) : std::string_view{};
        if (mi.kind == K::Rts || mi.kind == K::Rtr || mi.kind == K::Rte || raw == "rts" || raw == "rte" ||
            raw == "rtr") {
          ok = true;
          break;
        }
        const bool text_label =
            mi.raw && raw.ends_with(':') && (raw.size() < 3 || !(raw.starts_with("dc.") || raw.starts_with("ds.")));
        const bool ends = mi.kind == K::Bra || mi.kind == K::Jmp || mi.kind == K::Rtd;
        // Other paths may arrive at a label with a different An, and a jump leaves the straight
        // line, so the scan ends here and An must be dead.
        if (mi.label || text_label || ends) {
          ok = !(mi.kind == K::Bsr || mi.kind == K::Jsr || is_raw_call_line(mi) || names_address_register(mi, an) ||
                 (live[j] & bit));
          break;
        }
        // A conditional branch leaves An to its target as well: there it
        // must be dead.
        if (const auto bt = branch_target(mi)) {
          const auto at = labels.find(bt->text);
          // A target without a known position counts as needing An.
          if (at == labels.end() || (live[at->second] & bit)) break;
        }
        // An gets a new value here, so the old one has no further uses. This lea is tried as a
        // start of its own later.
        if (stack_lea(mi, an)) {
          ok = true;
          break;
        }
        if ((mi.kind == K::Move || mi.kind == K::Movea || mi.kind == K::Lea) && mi.dst == Operand(ea::AddrReg{an}) &&
            mi.src && !operand_uses_address_register(*mi.src, an)) {
          ok = true;
          break;
        }
        // Once sp moves, the distance h no longer holds: after a push of four bytes, the slot at
        // 12(sp) is at 16(sp).
        if (moves_stack(mi)) {
          ok = !(names_address_register(mi, an) || (live[j] & bit));
          break;
        }
        if (!names_address_register(mi, an)) continue;
        if (mi.raw) break;
        MiInstr clone = mi;
        const Rebased s = rebase(clone.src, an, *h);
        const Rebased d = s == Rebased::Fails ? Rebased::Fails : rebase(clone.dst, an, *h);
        // An may also be named outside the two operands, which rebasing does not reach.
        if (s == Rebased::Fails || d == Rebased::Fails || names_address_register(clone, an)) break;
        clones.emplace_back(j, std::move(clone));
      }
      // Running off the end of the list leaves ok false, and the lea stays.
      if (!ok) continue;
      for (auto& [at, clone] : clones) work[at] = std::move(clone);
      skip[c] = 1;
    }
  }
  DeletedMap deleted(list.size(), 0);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (is_blank_entry(list[i])) continue;
    if (skip[i]) delete_instruction(list, deleted, i);
    else if (!(work[i] == list[i])) rewrite_entry(list, i) = std::move(work[i]);
  }
  insert_pending(list, deleted, {});
}

}  // namespace cc_core::mi_peephole
