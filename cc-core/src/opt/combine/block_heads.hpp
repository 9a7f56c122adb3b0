// Constants a block head learns from the branch that leads to it: phi
// arguments whose incoming edge is taken only when the value equals a
// constant.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "cc-core/ir/ir.hpp"
#include "opt/combine/rule_state.hpp"

namespace cc_core::combine {

// The phi at `inst` of its block reads `constant` as its argument `arg`.
struct PhiEdgeConstant {
  std::size_t inst = 0;
  std::size_t arg = 0;
  std::int64_t constant = 0;
};

// The constant of one incoming entry of a phi of type `phi_ty` in block
// `phi_block`: its value, after one step through `value_repl` and not
// already known in `const_repl`, equals K on the edge when the walk up
// from the entry's block (through jumps from single-predecessor blocks)
// ends at a branch on value == K taken towards the phi, or on
// value != K not taken.
std::optional<PhiEdgeConstant> edge_implied_constant(
    const IrFunction& f, const HashMap<ValId, IrOperand>& value_repl,
    const HashMap<ValId, std::int64_t>& const_repl, BlockId phi_block,
    const HashMap<BlockId, std::size_t>& index, const HashMap<ValId, CmpFact>& cmp_facts,
    const HashMap<BlockId, std::vector<BlockId>>& preds, std::size_t inst, std::size_t arg,
    const PhiIncoming& entry, IrType phi_ty);

// The decided arguments of every phi of `insts` (the instructions of the
// block `block`), in instruction order and then argument order.
std::vector<PhiEdgeConstant> phi_edge_constants(
    const IrFunction& f, const std::vector<IrInst>& insts,
    const HashMap<ValId, IrOperand>& value_repl, const HashMap<ValId, std::int64_t>& const_repl,
    BlockId block, const HashMap<ValId, CmpFact>& cmp_facts,
    const HashMap<BlockId, std::vector<BlockId>>& preds,
    const HashMap<BlockId, std::size_t>& block_pos);

}  // namespace cc_core::combine
