// Live-in and live-out sets of SSA values per block.
//
// Phi operands are used on their edge: live out of the incoming block, not
// live into the phi's block. Every output of an inline-assembly statement
// counts as defined where the statement stands.
#pragma once

#include "cc-core/ir/ir.hpp"

namespace cc_core {

struct BlockLiveness {
  HashSet<ValId> live_in;
  HashSet<ValId> live_out;
};

using Liveness = HashMap<BlockId, BlockLiveness>;

namespace liveness {
Liveness compute_liveness(const IrFunction& f);
}

}  // namespace cc_core
