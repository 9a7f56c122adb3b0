// A branch leaves the condition codes alone, so on its fall-through path a
// compare that repeats the one before it, or a zero test of what the
// instruction before it wrote, is redundant.
#include "backend/mi_peephole/mi_peephole.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

bool auto_addressed(const std::optional<Operand>& op) {
  return op && (std::holds_alternative<ea::AddrPostInc>(*op) || std::holds_alternative<ea::AddrPreDec>(*op));
}

bool is_compare(K k) { return k == K::Cmp || k == K::Cmpa || k == K::Cmpi || k == K::Tst; }

std::optional<std::size_t> next_live(std::span<const MiInstr> list, std::size_t pos) {
  for (; pos < list.size(); ++pos)
    if (!is_deleted_entry(list[pos])) return pos;
  return std::nullopt;
}

}  // namespace

// Every test removed follows a conditional branch.
constexpr StartKinds kRepeatedTestStarts{{K::Bcc}, {}};

void remove_repeated_test_after_branch(RuleList& list, DeletedMap& deleted) {
  std::optional<LabelReferences> refs;
  for (std::size_t i0 = 0; i0 < list.size(); ++i0) {
    // Most entries are followed at once by something other than a branch.
    if (i0 + 1 < list.size() && list[i0 + 1].kind != K::Bcc && !is_deleted_entry(list[i0 + 1])) continue;
    const MiInstr& first = list[i0];
    if (is_deleted_entry(first) || is_label_only(first) || first.data || first.raw) continue;
    // The branch after it first: most entries are followed by none.
    const auto i1 = next_live(list, i0 + 1);
    if (!i1 || list[*i1].kind != K::Bcc || list[*i1].label || !list[*i1].target) continue;
    const bool compare = is_compare(first.kind);
    std::optional<WrittenLocation> written;
    if (!compare) {
      written = written_location(first);
      if (!written || written->keeps_vc) continue;
    }
    if (first.volatile_access || auto_addressed(first.src) || auto_addressed(first.dst)) continue;
    if (!refs) refs.emplace(list);
    const auto i2 = next_instruction_past_dead_labels(list, *i1 + 1, *refs);
    if (!i2) continue;
    const MiInstr& again = list[*i2];
    if (again.raw && again.raw->ends_with(':') && !again.raw->starts_with("dc.") && !again.raw->starts_with("ds."))
      continue;
    if (again.volatile_access || again.data) continue;
    // A branch to the test itself arrives with other flags.
    if (again.label && refs->referenced(machine::fmt_symbol(*again.label))) continue;
    bool repeated = false;
    if (compare) {
      repeated = again.kind == first.kind && again.size == first.size && again.src == first.src && again.dst == first.dst;
    } else if (const auto t = tested_operand(again)) {
      repeated = t->first == written->operand && (t->second == written->size || first.kind == K::Moveq);
    }
    if (!repeated) continue;
    if (again.label) {
      rewrite_entry(list, *i2) = machine::mi_label(*again.label);
    } else {
      delete_instruction(list, deleted, *i2);
    }
  }
}

}  // namespace cc_core::mi_peephole
