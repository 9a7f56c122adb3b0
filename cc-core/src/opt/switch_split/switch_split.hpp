// Switch splitting: every edge from a switch into a block with phis gets a
// block of its own, an empty one jumping on to the old target, so that no
// block with phis is entered directly from a switch.
#pragma once

#include "cc-core/ir/ir.hpp"

namespace cc_core::switch_split {

// Needs block ids equal to positions; the new blocks take the ids that
// follow, in creation order. True when an edge was split.
bool split_switches(IrFunction& f);

}  // namespace cc_core::switch_split
