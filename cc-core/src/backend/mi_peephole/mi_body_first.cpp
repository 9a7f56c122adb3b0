// A loop tested at its head whose body ends in a bra back to the head takes
// one taken branch per iteration more than it needs:
//     P / L: head / bcc X / M: body / bra L / X:
// becomes
//     P / [bra L] / M: body / L: head / b(inverse) M / X:
// with the bra only when P falls into L.
#include <algorithm>

#include "backend/mi_liveness/mi_liveness.hpp"
#include "backend/mi_peephole/phase2.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;

namespace {

bool block_local_label(const MiInstr& mi) {
  return is_label_only(mi) && !mi.raw && !mi.data &&
         (mi.label->kind == MachineSymbol::Kind::Local || mi.label->kind == MachineSymbol::Kind::LocalRaw);
}

bool body_kind(K k) {
  switch (k) {
    case K::Bra: case K::Bsr: case K::Bcc: case K::Dbcc: case K::Jmp: case K::Jsr: case K::Rts: case K::Rtr:
    case K::Rte: case K::Trap: case K::Illegal: case K::Rtd: case K::Trapcc:
      return false;
    default: return true;
  }
}

bool never_falls_through(K k) {
  return k == K::Bra || k == K::Jmp || k == K::Rts || k == K::Rtr || k == K::Rte || k == K::Rtd;
}

struct MiBodyFirstRotation {
  std::size_t l, c, m, b;
};

std::optional<MiBodyFirstRotation> match_at(std::span<const MiInstr> list, const LabelMap& labels, std::size_t b,
                                 std::size_t start, std::size_t end) {
  const auto at = labels.find(machine::fmt_symbol(*list[b].target));
  if (at == labels.end() || at->second < start || at->second >= b) return std::nullopt;
  const std::optional<std::size_t> l = at->second;
  if (!block_local_label(list[*l])) return std::nullopt;
  // The body, walking back from the bra to its label.
  std::optional<std::size_t> m;
  std::size_t body = 0;
  for (std::size_t i = b; i-- > 0;) {
    if (i <= *l) return std::nullopt;
    const MiInstr& mi = list[i];
    if (is_deleted_entry(mi)) continue;
    if (block_local_label(mi)) {
      m = i;
      break;
    }
    if (mi.label || is_function_boundary(mi) || mi.raw || mi.data || !body_kind(mi.kind) || ++body > 12)
      return std::nullopt;
  }
  if (!m || body == 0) return std::nullopt;
  std::optional<std::size_t> c;
  for (std::size_t i = *m; i-- > 0;)
    if (!is_deleted_entry(list[i])) {
      c = i;
      break;
    }
  if (!c || *c <= *l || !is_conditional_branch(list[*c])) return std::nullopt;
  const auto x = next_live_entry(list, b);
  if (!x || *x >= end || !list[*x].label ||
      machine::fmt_symbol(*list[*x].label) != machine::fmt_symbol(*list[*c].target))
    return std::nullopt;
  const std::string body_label = machine::fmt_symbol(*list[*m].label);
  for (std::size_t i = start; i < end; ++i) {
    if (i > *l && i < b) continue;
    if (is_deleted_entry(list[i])) continue;
    if (const auto bt = branch_target(list[i]); bt && bt->text == body_label) return std::nullopt;
  }
  return MiBodyFirstRotation{*l, *c, *m, b};
}

}  // namespace

// Every rotation starts from a bra.
constexpr StartKinds kBodyFirstStarts{{K::Bra}, {}};

void rotate_body_first(RuleList& list) {
  const std::size_t passes = std::max<std::size_t>(list.size(), 1);
  std::size_t from = 0;
  for (std::size_t pass = 0; pass < passes; ++pass) {
    const auto region_of = function_region_starts(list);
    const LabelTable labels = label_positions(list);
    boost::unordered_flat_map<std::size_t, std::pair<std::size_t, bool>> regions;
    std::optional<MiBodyFirstRotation> found;
    for (std::size_t b = from; b < list.size() && !found; ++b) {
      const MiInstr& bra = list[b];
      if (bra.kind != K::Bra || bra.label || !bra.target || is_deleted_entry(bra)) continue;
      const std::size_t start = region_of[b];
      auto it = regions.find(start);
      if (it == regions.end()) {
        const std::size_t end = function_region_end(list, start);
        bool opaque = false;
        for (std::size_t i = start; i < end; ++i)
          opaque = opaque || list[i].data || (list[i].kind == K::Jmp && !list[i].target);
        it = regions.emplace(start, std::pair{end, opaque}).first;
      }
      if (it->second.second) continue;
      found = match_at(list, labels, b, start, it->second.first);
    }
    if (!found) return;
    const MiBodyFirstRotation r = *found;
    std::optional<std::size_t> p;
    for (std::size_t i = r.l; i-- > 0;)
      if (!is_deleted_entry(list[i])) {
        p = i;
        break;
      }
    // A trap returns to the instruction after it.
    const bool falls_in = !p || !never_falls_through(list[*p].kind);
    MiInstr test = machine::mi_branch(K::Bcc, *list[r.m].label, inverse_condition(*list[r.c].cond));
    test.label = list[r.c].label;
    list[r.c] = std::move(test);
    // The head [l, m) and the body [m, b) change places where they stand;
    // the bra at b goes, or becomes the bra into the head in front of the
    // body.
    const auto at = [&](std::size_t i) { return list.begin() + static_cast<std::ptrdiff_t>(i); };
    if (falls_in) {
      list[r.b] = machine::mi_branch(K::Bra, *list[r.l].label);
      std::rotate(at(r.l), at(r.b), at(r.b + 1));
      std::rotate(at(r.l + 1), at(r.m + 1), at(r.b + 1));
    } else {
      list.erase(at(r.b));
      std::rotate(at(r.l), at(r.m), at(r.b));
    }
    note_reshaped(list);
    from = r.l;
  }
}

}  // namespace cc_core::mi_peephole
