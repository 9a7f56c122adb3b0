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

}  // namespace cc_core::fold
