// Small scans the folds run over a function before they rewrite it.
#include <algorithm>

#include "cc-core/fold.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"

namespace cc_core::fold {

void collect_phi_constant_sets(const IrInst& i, HashMap<ValId, PhiConstantSet>& out) {
  const auto* p = inst_as<inst::Phi>(i);
  if (!p || !ir::is_integer_type(p->ty) || p->args.empty()) return;
  PhiConstantSet set{p->ty, {}};
  set.values.reserve(p->args.size());
  for (const auto& a : p->args) {
    if (!a.value.is_const()) return;
    set.values.push_back(ir::normalize_to_type(a.value.constant(), p->ty));
  }
  std::sort(set.values.begin(), set.values.end());
  set.values.erase(std::unique(set.values.begin(), set.values.end()), set.values.end());
  out.insert_or_assign(p->dst, std::move(set));
}

void scan_tracked_stores(const IrFunction& f, const std::function<bool(ValId)>& into_tracked,
                         HashSet<ValId>& out) {
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      const auto* st = inst_as<inst::Store>(i);
      if (!st || !st->val.is_value()) continue;
      if (!st->is_volatile && st->ptr.is_value() && into_tracked(st->ptr.id())) continue;
      out.insert(st->val.id());
    }
}

}  // namespace cc_core::fold
