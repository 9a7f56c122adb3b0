// Loop-invariant code motion: value substitution inside one instruction,
// preheaders, the per-loop hoisting core with its entry-memory facts and
// pre-scaled offsets, promotion of loop-carried memory to phis, guarded
// rotation of top-tested loops, and the late splitting of chosen edges.
//
// Blocks are addressed by position; every block's id equals its position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "cc-core/dom.hpp"
#include "cc-core/gvn.hpp"
#include "cc-core/ir/ir.hpp"
#include "opt/licm/loops.hpp"

namespace cc_core {
struct GlobalNameSets;
}

namespace cc_core::licm {

// Every value operand equal to `from` reads `to` instead; results, block
// ids and constants are never touched.
void replace_value_in_inst(IrInst& i, ValId from, ValId to);
void replace_value_in_terminator(IrTerminator& t, ValId from, ValId to);

// Header positions, innermost first: by the header's reverse-postorder
// number, largest first (unreachable headers before all others).
std::vector<std::size_t> loop_order(const PositionLoops& loops, const DomTree& t);

// The position of the loop's preheader: the header's only outside
// predecessor when it jumps there unconditionally, else a new block.
std::size_t ensure_preheader(IrFunction& f, std::size_t header, const LoopBlockSet& body,
                             const std::vector<std::vector<std::size_t>>& preds);

// The operand's value on entry to the header from predecessor `pred`, when
// told without running anything (through header phis and integer casts).
std::optional<std::int64_t> constant_on_entry(const IrFunction& f, std::size_t header,
                                              BlockId pred, IrOperand o);

// Hoists the invariant computations, safe loads and pure calls of one loop
// to the end of its preheader; never changes the control-flow graph.
bool hoist_loop_invariants(IrFunction& f, std::size_t header, const LoopBlockSet& body,
                           std::size_t preheader, const DomTree& t, const GlobalNameSets& names,
                           std::size_t& budget);

// What one run of the pass keeps across its loops, so that a loop costs
// about its own size: the block defining each value (kept current as code
// moves), the parameters, the alias picture (moves and new values leave
// its answers sound), and the instruction visits left for promotion.
struct RunFacts {
  HashMap<ValId, std::size_t> def_block;
  HashSet<ValId> params;
  gvn::AliasInfo info;
  std::size_t sweep_allowance = 0;
  std::size_t sweep_cost = 0;  // instructions and terminators at the start
};
RunFacts collect_run_facts(const IrFunction& f, const GlobalNameSets& names);
bool hoist_loop_invariants(IrFunction& f, std::size_t header, const LoopBlockSet& body,
                           std::size_t preheader, const DomTree& t, const GlobalNameSets& names,
                           std::size_t& budget, RunFacts& run);

// The pass: preheaders, hoisting innermost loop first, promotion.
bool run_licm(IrFunction& f, const GlobalNameSets& names);

// Copies of `insts` with fresh results, operands read through `map` (which
// learns each copy's result); `cond` is rewritten through the map at the end.
std::vector<IrInst> clone_with_substitution(IrFunction& f, const std::vector<IrInst>& insts,
                                            HashMap<ValId, IrOperand>& map, IrOperand& cond);
// Turns small top-tested loops into guarded bottom-tested ones.
bool rotate_guarded_loops(IrFunction& f);

// Give chosen critical edges a block of their own; with `loop_value_exits`
// also every edge leaving a loop that gives a phi of its target a value
// computed in the loop.
bool split_loop_exit_edges(IrFunction& f, bool loop_value_exits = false);
bool split_switch_phi_edges(IrFunction& f);

}  // namespace cc_core::licm
