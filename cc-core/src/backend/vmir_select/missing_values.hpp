// A set update of selection: the values a block's own set lacks.
#pragma once

#include <cstddef>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core::vmir_select {

// Inserts into `target` each of `values` that `per_block[block]` does not
// hold (every value when the block has no set).
void extend_missing_values(std::vector<ValId> values, const std::vector<HashSet<ValId>>& per_block,
                           std::size_t block, HashSet<ValId>& target);

}  // namespace cc_core::vmir_select
