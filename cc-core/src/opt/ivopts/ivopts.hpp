// Induction variables and strength reduction: the loop framework the
// induction-variable passes share (loop sets, the admitted loop walk, basic
// induction variables, the no-wrap proof for narrow counters, affine forms)
// and the passes built on it.
//
// Blocks are addressed by position; a BlockId read from a phi or a
// terminator is taken as a position. Everything in the framework is
// analysis; only the passes change the function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "cc-core/dom.hpp"
#include "cc-core/ir/ir.hpp"
#include "opt/licm/loops.hpp"

namespace cc_core::ivopts {

using licm::LoopBlockSet;
// Where a value is defined: the block's position and the instruction's
// index in it (the first instruction defining it).
struct DefSite {
  std::size_t block = 0;
  std::size_t index = 0;
};
// Value -> its definition; parameters have no entry. The indexes hold
// until the function changes, so the passes build the map once and use it
// only while they analyse.
using DefBlockMap = HashMap<ValId, DefSite>;
// Value -> positions of the blocks that read it (a phi reads in its block),
// ascending, each once.
using UseBlockMap = HashMap<ValId, std::vector<std::size_t>>;

enum class IvStepKind : std::uint32_t { Const, Value };

struct IvInfo {
  IvStepKind step_kind = IvStepKind::Const;
  ValId step_value = 0;
  std::int64_t step_const = 0;
  IrOperand init;
  bool operator==(const IvInfo&) const = default;
};

struct BasicIvs {
  HashMap<ValId, IvInfo> ivs;
  HashMap<ValId, bool> no_wrap;
};

// coef * iv + offset, with `invariant` added when `has_invariant`.
struct AffineForm {
  std::int64_t coef = 0;
  std::int64_t offset = 0;
  ValId iv = 0;
  bool has_invariant = false;
  ValId invariant = 0;
  bool operator==(const AffineForm&) const = default;
};

// The loops of one function: the blocks of each header (the union over its
// back edges) and its latches in back-edge order.
struct LoopMap {
  std::vector<std::size_t> headers;  // ascending
  HashMap<std::size_t, LoopBlockSet> blocks;
  HashMap<std::size_t, std::vector<std::size_t>> latches;
  bool empty() const { return headers.empty(); }
};

// One loop the walk admits.
struct AdmittedLoop {
  std::size_t header = 0;
  std::size_t entry = 0;  // the header's one predecessor outside the loop
  std::size_t latch = 0;
  const LoopBlockSet* blocks = nullptr;
};

// The block set of the back edge latch -> header.
LoopBlockSet collect_loop_blocks(std::size_t header, std::size_t latch, const DomTree& dom);

// Back edges (latch, header) in block order, successor order.
std::vector<std::pair<std::size_t, std::size_t>> find_back_edges(const IrFunction& f,
                                                                 const DomTree& dom);
LoopMap build_loop_map(const IrFunction& f, const DomTree& dom);
// The loop of `header` when the walk admits it: one entry predecessor, one
// latch, two predecessors in all, and the latch in no inner loop.
std::optional<AdmittedLoop> admit_loop(const LoopMap& loops, const DomTree& dom,
                                       std::size_t header);
// Every admitted loop, by ascending header.
std::vector<AdmittedLoop> admitted_loops(const LoopMap& loops, const DomTree& dom);

// What the loop-by-loop passes build before looking at a loop.
struct FunctionLoops {
  DomTree dom;
  LoopMap loops;
  DefBlockMap defs;
  UseBlockMap uses;
};
// Nothing for a function of fewer than two blocks, one whose block ids are
// not its positions, or one without a loop.
std::optional<FunctionLoops> analyze_function_loops(const IrFunction& f);
// How many operand occurrences read each value, in every instruction and
// terminator of the function.
HashMap<ValId, std::uint32_t> count_value_uses(const IrFunction& f);
// I8, I16, I32, U8, U16 or U32.
bool is_int_of_32_bits_or_less(IrType t);
// The first incoming of the phi that arrives from `block`.
const PhiIncoming* incoming_from(const inst::Phi& phi, BlockId block);

// The value an instruction defines for the definition map: its dst, a
// call's result, an asm's first output.
std::optional<ValId> inst_result(const IrInst& i);
DefBlockMap build_def_blocks(const IrFunction& f);
UseBlockMap build_use_blocks(const IrFunction& f);
// The first instruction of the value's defining block that defines it.
const IrInst* find_definition(const IrFunction& f, const DefBlockMap& defs, ValId v);
bool defined_in_loop(const DefBlockMap& defs, const LoopBlockSet& loop, ValId v);

BasicIvs find_basic_ivs(const IrFunction& f, std::size_t header, std::size_t entry,
                        std::size_t latch, const LoopBlockSet& loop, const DefBlockMap& defs);
bool narrow_iv_cannot_wrap(const IrFunction& f, std::size_t header, ValId phi,
                           const LoopBlockSet& loop);

struct AffineContext {
  const IrFunction& f;
  const HashMap<ValId, IvInfo>& ivs;
  const HashMap<ValId, bool>& no_wrap;
  const DefBlockMap& defs;
  const LoopBlockSet& loop;
  int depth = 0;
};
std::optional<AffineForm> affine_form(const IrFunction& f, const HashMap<ValId, IvInfo>& ivs,
                                      const HashMap<ValId, bool>& no_wrap,
                                      const DefBlockMap& defs, const LoopBlockSet& loop, ValId v,
                                      int depth);
std::optional<AffineForm> affine_add_sub(const AffineContext& cx, const IrOperand& l,
                                         const IrOperand& r, bool subtract);

// One classified operand of an add, a sub or a neg.
struct AffineOperand {
  enum class Kind : std::uint8_t { Constant, Invariant, Form, Failure } kind = Kind::Failure;
  std::int64_t constant = 0;
  ValId invariant = 0;
  AffineForm form;
};
AffineOperand affine_operand(const AffineContext& cx, const IrOperand& op);

// The passes; each answers whether it changed the function.
bool strength_reduce_addresses(IrFunction& f, const HashSet<ValId>* only = nullptr);
bool strength_reduce_values(IrFunction& f);
bool strength_reduce_shift_ivs(IrFunction& f);
bool strength_reduce_invariant_mul(IrFunction& f);
bool strength_reduce_distributive_mul(IrFunction& f);
bool flatten_nested_loops(IrFunction& f);
bool sink_iv_steps(IrFunction& f);

// Flattening's pieces, open to tests.
std::optional<std::pair<ValId, std::int64_t>> match_unit_step_counter(
    const std::vector<IrBlock>& blocks, std::size_t header, std::size_t preheader,
    std::size_t latch, const LoopBlockSet& loop, ValId cond, const DefBlockMap& defs);
bool is_cast_chain_of(const IrFunction& f, ValId v, ValId target, const DefBlockMap& defs);
bool has_block_outside(const std::vector<std::size_t>& a, const HashSet<std::size_t>& b);

}  // namespace cc_core::ivopts
