// The dominance filter of the boolean select folding's candidates.
#include <algorithm>

#include "cc-core/dom.hpp"

namespace cc_core::dom {

namespace {

bool same_or_dominates(const DomTree& t, std::size_t a, std::size_t b) { return a == b || t.dominates_pos(a, b); }

}  // namespace

void match_records_in_map(std::vector<BoolPhiCandidate>& candidates, const HashSet<ValId>& values,
                          const HashMap<ValId, std::vector<std::size_t>>& blocks_of, const DomTree& tree) {
  const std::size_t known = tree.idom.size();
  auto keep = [&](const BoolPhiCandidate& c) {
    if (c.skip || !values.contains(c.value)) return false;
    if (c.first >= known || c.second >= known) return false;
    if (!same_or_dominates(tree, c.second, c.first)) return false;
    auto it = blocks_of.find(c.value);
    if (it == blocks_of.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](std::size_t b) { return b < known && same_or_dominates(tree, b, c.second); });
  };
  candidates.erase(std::remove_if(candidates.begin(), candidates.end(), [&](const auto& c) { return !keep(c); }),
                   candidates.end());
}

}  // namespace cc_core::dom
