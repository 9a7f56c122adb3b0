// Promotion of scalar stack slots to SSA values, and scalar replacement of
// aggregate slots.
//
// promote_slots turns every entry-block scalar slot whose address is used
// only by plain loads and stores of a compatible type into SSA values (phis
// at the iterated dominance frontier of its stores). Callers repeat it until
// it answers false, since one promotion can make further slots qualify.
// run_sroa splits byte slots accessed only at constant, non-overlapping
// offsets into one scalar slot per field, for promote_slots to finish.
#pragma once

#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core::mem2reg {

bool promote_slots(IrFunction& f);
// promote_slots until it answers false; answers whether any call changed f.
bool promote_until_stable(IrFunction& f);
bool run_sroa(IrFunction& f, bool allow_bitcast);

// Resolves an operand through a replacement map, at most 64 lookups.
IrOperand resolve_operand(const IrOperand& op, const HashMap<ValId, IrOperand>& map);
void rewrite_block_operands(IrBlock& b, const HashMap<ValId, IrOperand>& map);
// Depth-first postorder of block ids from `start` (iterative, in the order
// of the recursive walk).
void postorder_from(const IrFunction& f, BlockId start, HashSet<BlockId>& visited,
                    std::vector<BlockId>& out);

}  // namespace cc_core::mem2reg
