// Clean-up operations that control-flow and folding passes run after they
// have changed edges or values: block renumbering, phi-input pruning,
// trivial-phi removal and forwarder pass-through.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core {
struct OptFlags;
}

namespace cc_core::fold {

class DominatorMemo;

// Gives every block the id of its position and rewrites every terminator
// target and phi predecessor through the old-id map; the block-keyed side
// tables follow the blocks, and keys that name no block are dropped. Every
// reference must name an existing block.
void renumber_blocks(IrFunction& f);

// One mark per block id up to the largest (at least one entry): set for the
// blocks reached from the entry block over terminator edges.
std::vector<std::uint8_t> reachable_blocks(const IrFunction& f);

// Drops phi entries from blocks that are no longer predecessors and, in
// reachable blocks, entries from unreachable blocks. Removes no block.
void prune_dead_phi_inputs(IrFunction& f);

// Replaces phis that select nothing (one input apart from themselves, or one
// value whose constant inputs arrive only over edges taken when the value
// equals that constant, or the phi of a 0/1 diamond on a comparison result
// that equals the comparison), rewrites their uses and folds branches on
// the constants that result. True when a phi was replaced. The dominator
// tree, when one is needed, comes from `doms` when the caller keeps one.
bool remove_trivial_phis(IrFunction& f, DominatorMemo* doms = nullptr);

// Turns branches and switches on known constants (constant operands and
// integer binops of known operands) into jumps; when one was folded, deletes
// the blocks no longer reached, renumbers and removes trivial phis. True
// when a terminator was folded; otherwise the function is untouched.
bool fold_const_branches(IrFunction& f);

// Removes blocks that only jump on: branches to them go straight to their
// target and the phi inputs that came over them come from their
// predecessors. Forwarders whose removal would give a block two edges to one
// successor, or a phi two inputs from one block, stay, and so do cycles of
// forwarders. True when a block was removed.
bool run_passthrough(IrFunction& f);

// Shift pairs that only clear or extend bits become masks and sign
// extensions, and zero tests and small-constant compares of masked, shifted
// or zero-extended values compare the plain value or test one bit. The
// shift rewrites follow the strength-reduction flag, the compares the
// constant-folding flag. True when anything changed.
bool fold_shift_masks(IrFunction& f, const OptFlags& o);

// The distinct constants an integer phi carries when every incoming operand
// is a constant: canonical for the phi's type, ascending as signed words.
struct PhiConstantSet {
  IrType ty = IrType::I32;
  std::vector<std::int64_t> values;
  bool operator==(const PhiConstantSet&) const = default;
};

// For an integer phi whose incoming operands are all constants (at least
// one), records its constant set under the phi's result.
void collect_phi_constant_sets(const IrInst& i, HashMap<ValId, PhiConstantSet>& out);


// Adds every value the function defines that is a candidate and whose
// defining instruction, where `defined_at` (block position, index) says it
// is, is 32-bit arithmetic: add, sub, and, or, xor, or a shift left other
// than of a small constant (-128..127) by a variable amount. A position
// outside the function stops the compiler.
void collect_word_alu_results(const IrFunction& f, const HashSet<ValId>& candidates,
                              const HashMap<ValId, std::pair<std::size_t, std::size_t>>& defined_at,
                              HashSet<ValId>& out);

// For a bitcast of a constant that is the bit pattern of +0.0 or -0.0,
// records the float type under its result. A single's pattern sits in the
// upper half of a 64-bit word.
void record_zero_float_bitcasts(const IrInst& i, IndexMap<ValId, IrType>& types);

// A sign or zero extension to 64 bits of a value whose recorded type is the
// cast's source type.
struct WideningCast {
  IrCastKind kind = IrCastKind::Sext;
  IrType from = IrType::I32;
  IrType to = IrType::I64;
  IrOperand src;
  bool operator==(const WideningCast&) const = default;
};
void collect_widening_casts(const IrInst& i, const IndexMap<ValId, IrType>& types,
                            HashMap<ValId, WideningCast>& out);

// Per block, in block order: the positions of its terminator's successors,
// each once at its first occurrence; a successor without a position is
// passed over.
std::vector<std::vector<std::size_t>> block_successor_positions(const std::vector<IrBlock>& blocks,
                                                                const HashMap<BlockId, std::size_t>& positions);

}  // namespace cc_core::fold
