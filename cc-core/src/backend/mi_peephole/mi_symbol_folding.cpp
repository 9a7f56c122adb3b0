// lea sym,An whose register serves one access (or two, with the multi-use
// switch) through (An) or d(An) and dies there: the accesses name sym+d
// directly and the lea goes.
#include "backend/mi_peephole/phase2.hpp"

#include <algorithm>

#include "backend/mi_liveness/mi_liveness.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

// The register and symbol of a lea sym,An.
std::optional<std::pair<std::uint8_t, std::string>> symbol_lea(const MiInstr& mi) {
  // Only a lea of the bare symbol is accepted, so the displacement of the access becomes the whole
  // offset of the folded operand.
  if (mi.kind != K::Lea || mi.raw || !mi.src || !mi.dst) return std::nullopt;
  const auto* s = std::get_if<ea::Sym>(&*mi.src);
  const auto* a = std::get_if<ea::AddrReg>(&*mi.dst);
  if (!s || !a || s->disp != 0 || a->reg >= 8) return std::nullopt;
  return std::pair{a->reg, s->name};
}

bool is_return(K k) { return k == K::Rts || k == K::Rtr || k == K::Rte || k == K::Rtd; }


// live[j + 1] gives the registers live on reaching the entry after j. When j is the last entry
// there is nothing to look up and the register counts as dead.
bool dead_after(std::span<const MiInstr> list, const std::vector<RegSet>& live, std::size_t j, std::uint8_t an) {
  return j + 1 >= list.size() || !(live[j + 1] & m680x0::reg_a(an));
}

bool single_use(RuleList& list, RegSet live_out) {
  // Taken at the first lea of a symbol, before anything is rewritten.
  std::vector<RegSet> live;
  LabelTable labels;
  bool analysed = false;
  DeletedMap deleted(list.size(), 0);
  bool changed = false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (deleted[i]) continue;
    const auto lea = symbol_lea(list[i]);
    if (!lea) continue;
    // The analysis is put off until a lea needs it. Entries are only replaced or marked until the
    // end, so its indexes keep matching the list.
    if (!analysed) {
      live = mi_liveness::liveness_at_exit(list, live_out, list.liveness());
      labels = label_positions(list);
      analysed = true;
    }
    const auto [an, name] = *lea;
    for (std::size_t j = i + 1; j < list.size(); ++j) {
      const MiInstr& mi = list[j];
      if (is_deleted_entry(mi)) continue;
      // Control can join at a label, and the others may use or change An out of sight, so the
      // search ends and the lea stays.
      if (is_label_only(mi) || mi.kind == K::Movem || mi.kind == K::Bsr || mi.kind == K::Jsr || is_return(mi.kind) ||
          is_raw_call_line(mi))
        break;
      if (const auto bt = branch_target(mi)) {
        if (bt->cls >= kClassBra) break;
        const auto at = labels.find(bt->text);
        if (at == labels.end()) break;
        // The search may pass a conditional branch only if the branch target does not need An,
        // since the lea would be missing on that path too.
        if (at->second < list.size() && (live[at->second] & m680x0::reg_a(an))) break;
        continue;
      }
      // The first entry that names An decides. It must also be the last use and be foldable: lea
      // tab,a0 followed by move.w 6(a0),d0 becomes move.w tab+6,d0.
      if (!names_address_register(mi, an)) continue;
      if (!dead_after(list, live, j, an)) break;
      const auto folded = fold_symbol_into_user(mi, an, name);
      if (!folded) break;
      rewrite_entry(list, j) = *folded;
      delete_instruction(list, deleted, i);
      changed = true;
      break;
    }
  }
  if (changed) insert_pending(list, deleted, {});
  return changed;
}

// For a raw line this skips blanks, a three-letter mnemonic, and then blanks and dots, so a tab
// followed by "jsr ___mulsi3" yields "___mulsi3". The min keeps a shorter line from being overrun.
std::string callee_name(const MiInstr& mi) {
  if (mi.target) return machine::fmt_symbol(*mi.target);
  if (!mi.raw) return {};
  std::string_view t = *mi.raw;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  t.remove_prefix(std::min<std::size_t>(3, t.size()));
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && t.front() == '.') t.remove_prefix(1);
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  return std::string(t);
}

// Only these five arithmetic helpers may stand between the lea and its uses; any other call ends
// the search in two_uses.
bool transparent_call(const MiInstr& mi) {
  const std::string n = callee_name(mi);
  return n == "___mulsi3" || n == "___divsi3" || n == "___modsi3" || n == "___udivsi3" || n == "___umodsi3";
}

// Folds only when exactly two entries use An, both can be folded, and An is dead after the second.
// Otherwise the lea would still be needed and nothing is changed.
bool two_uses(RuleList& list, RegSet live_out) {
  std::optional<std::vector<RegSet>> live;
  DeletedMap deleted(list.size(), 0);
  bool changed = false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (deleted[i]) continue;
    const auto lea = symbol_lea(list[i]);
    if (!lea) continue;
    if (!live) live = mi_liveness::liveness_at_exit(list, live_out, list.liveness());
    const auto [an, name] = *lea;
    std::vector<std::size_t> users;
    bool ok = true;
    for (std::size_t j = i + 1; j < list.size() && ok; ++j) {
      const MiInstr& mi = list[j];
      if (is_deleted_entry(mi)) continue;
      // Unlike single_use, this stops at conditional branches as well.
      if (branch_target(mi) && !(mi.kind == K::Bsr || mi.kind == K::Jsr)) break;
      if (is_return(mi.kind) || mi.kind == K::Movem || is_label_only(mi)) break;
      if (mi.kind == K::Bsr || mi.kind == K::Jsr || is_raw_call_line(mi)) {
        if (!transparent_call(mi)) break;
        continue;
      }
      if (!names_address_register(mi, an)) continue;
      if (!fold_symbol_into_user(mi, an, name)) ok = false;
      else users.push_back(j);
    }
    if (!ok || users.size() != 2) continue;
    const std::size_t w = users.back();
    // The scan may have stopped at a label or branch with further uses beyond it; liveness after
    // the second use rules those out.
    if (!dead_after(list, *live, w, an)) continue;
    // Both users passed this same fold during the scan, so the result is present here.
    for (const std::size_t u : users) rewrite_entry(list, u) = *fold_symbol_into_user(list[u], an, name);
    delete_instruction(list, deleted, i);
    changed = true;
  }
  if (changed) insert_pending(list, deleted, {});
  return changed;
}

}  // namespace

// Returns a changed copy, or nothing if the entry cannot do without An; the caller decides whether
// to store it.
std::optional<MiInstr> fold_symbol_into_user(const MiInstr& mi, std::uint8_t an, const std::string& name) {
  switch (mi.kind) {
    case K::Move: case K::Add: case K::Sub: case K::And: case K::Or: case K::Eor: case K::Clr: case K::Cmp:
    case K::Cmpi: case K::Tst:
      break;
    default: return std::nullopt;
  }
  if (mi.raw || mi.data || mi.target) return std::nullopt;
  // (An) counts as displacement 0 and d(An) as d. Stepping forms give no value, because they also
  // change An.
  const auto displacement = [an](const std::optional<Operand>& o) -> std::optional<std::int32_t> {
    if (!o) return std::nullopt;
    if (const auto* p = std::get_if<ea::AddrInd>(&*o); p && p->reg == an) return 0;
    if (const auto* p = std::get_if<ea::AddrDisp>(&*o); p && p->an == an) return p->disp;
    return std::nullopt;
  };
  // The other operand must not be memory, nor An itself: move.l a0,(a0) would still need the
  // register for its source.
  const auto other_ok = [an](const std::optional<Operand>& o) {
    if (!o) return true;
    if (std::holds_alternative<ea::DataReg>(*o) || std::holds_alternative<ea::Immediate>(*o)) return true;
    const auto* a = std::get_if<ea::AddrReg>(&*o);
    return a && a->reg != an;
  };
  const auto ds = displacement(mi.src), dd = displacement(mi.dst);
  // Exactly one side may go through An. With none, An is used in some other way; with both, one
  // fold would not free the register.
  if (ds.has_value() == dd.has_value()) return std::nullopt;
  MiInstr out = mi;
  if (ds) {
    if (!other_ok(mi.dst)) return std::nullopt;
    out.src = ea::Sym{name, *ds};
  } else {
    if (!other_ok(mi.src)) return std::nullopt;
    out.dst = ea::Sym{name, *dd};
  }
  return out;
}

bool fold_symbol_addresses(RuleList& list, RegSet live_out, bool multiuse) {
  bool changed = single_use(list, live_out);
  // two_uses stands first in the expression so that it runs even when single_use has already
  // changed something. It takes its own liveness, as the list may have been altered by then.
  if (multiuse) changed = two_uses(list, live_out) || changed;
  return changed;
}

}  // namespace cc_core::mi_peephole
