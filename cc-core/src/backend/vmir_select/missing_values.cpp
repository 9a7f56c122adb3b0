#include "backend/vmir_select/missing_values.hpp"

namespace cc_core::vmir_select {

void extend_missing_values(std::vector<ValId> values, const std::vector<HashSet<ValId>>& per_block,
                           std::size_t block, HashSet<ValId>& target) {
  const HashSet<ValId>* own = block < per_block.size() ? &per_block[block] : nullptr;
  for (ValId v : values)
    if (!own || !own->contains(v)) target.insert(v);
}

}  // namespace cc_core::vmir_select
