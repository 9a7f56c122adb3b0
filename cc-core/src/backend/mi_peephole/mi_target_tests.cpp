// A compare or test at the head of a block entered only by one branch taken
// right after the same compare, or after an instruction that set the flags
// from the tested location: the flags on entry are already the test's.
//
//     cmp.l d1,d0 / bgt L / ... / bra M / L: cmp.l d1,d0
// loses the second compare.
#include "backend/mi_peephole/phase2.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

bool steps_register(const std::optional<Operand>& o) {
  return o && (std::holds_alternative<ea::AddrPostInc>(*o) || std::holds_alternative<ea::AddrPreDec>(*o));
}

bool is_compare(K k) { return k == K::Cmp || k == K::Cmpa || k == K::Cmpi || k == K::Tst; }


// Whether anything but `branch` refers to the label: another branch, a data
// item, an operand symbol; any raw line may.
bool referenced_elsewhere(std::span<const MiInstr> list, std::size_t branch, const std::string& label) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    const MiInstr& mi = list[i];
    if (is_blank_entry(mi)) continue;
    if (mi.raw || mi.kind == K::Illegal) return true;
    if (i != branch && mi.target && machine::fmt_symbol(*mi.target) == label) return true;
    for (const auto* o : {&mi.src, &mi.dst})
      if (*o)
        if (const auto* s = std::get_if<ea::Sym>(&**o); s && s->name == label) return true;
    if (mi.data) {
      MiInstr items = mi;
      items.target.reset();
      if (referenced_labels(std::span<const MiInstr>(&items, 1)).contains(label)) return true;
    }
  }
  return false;
}

}  // namespace

// Every test removed stands at the target of a conditional branch.
constexpr StartKinds kTargetTestStarts{{K::Bcc}, {}};

void remove_tests_at_branch_targets(RuleList& list) {
  const LabelTable labels = label_positions(list);
  DeletedMap deleted(list.size(), 0);
  bool changed = false;
  for (std::size_t s = 0; s < list.size(); ++s) {
    // Most entries are followed at once by something other than a branch.
    if (s + 1 < list.size() && list[s + 1].kind != K::Bcc && !is_deleted_entry(list[s + 1])) continue;
    const MiInstr& setter = list[s];
    if (deleted[s] || is_deleted_entry(setter) || is_label_only(setter) || setter.raw || setter.data ||
        setter.volatile_access || steps_register(setter.src) || steps_register(setter.dst))
      continue;
    // The first branch to a block-local label decides; most entries are
    // followed by none.
    std::optional<std::size_t> b;
    for (auto j = next_live_entry(list, s); j; j = next_live_entry(list, *j)) {
      const MiInstr& mi = list[*j];
      if (mi.label || mi.raw || mi.kind != K::Bcc) break;
      if (mi.target && block_local(*mi.target)) {
        b = j;
        break;
      }
    }
    if (!b) continue;
    const bool compare = is_compare(setter.kind);
    const auto location = compare ? std::nullopt : written_location(setter);
    // A tst leaves V and C clear: a setter that may leave them set does not
    // stand for it.
    if (!compare && (!location || location->keeps_vc)) continue;
    const std::string target = machine::fmt_symbol(*list[*b].target);
    const auto at = labels.find(target);
    if (at == labels.end() || at->second == 0) continue;
    const std::size_t p = at->second;
    if (!list[p].label || !block_local(*list[p].label)) continue;
    // Control must not fall into the block.
    std::optional<std::size_t> before;
    for (std::size_t i = p; i-- > 0;)
      if (!is_deleted_entry(list[i])) {
        before = i;
        break;
      }
    if (!before) continue;
    const MiInstr& prev = list[*before];
    if (prev.label || prev.raw ||
        (prev.kind != K::Bra && prev.kind != K::Jmp && prev.kind != K::Rts && prev.kind != K::Rte))
      continue;
    if (referenced_elsewhere(list, *b, target)) continue;
    std::size_t k = p;
    if (is_label_only(list[p])) {
      const auto next = next_live_entry(list, p);
      if (!next || list[*next].label) continue;
      k = *next;
    }
    if (k == s || deleted[k]) continue;
    MiInstr& test = list[k];
    if (test.volatile_access || test.raw || test.data || is_label_only(test)) continue;
    bool same = false;
    if (compare) {
      same = test.kind == setter.kind && test.size == setter.size && test.src == setter.src && test.dst == setter.dst;
    } else if (const auto tested = tested_operand(test)) {
      same = tested->first == location->operand &&
             (tested->second == location->size || setter.kind == K::Moveq);
    }
    if (!same) continue;
    if (!test.label) {
      delete_instruction(list, deleted, k);
    } else {
      rewrite_entry(list, k) = machine::mi_label(*test.label);
      deleted[k] = 0;
    }
    changed = true;
  }
  if (changed) insert_pending(list, deleted, {});
}

}  // namespace cc_core::mi_peephole
