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
// not its positions, or one without a loop. Without `with_uses` the use
// lists stay empty, for a caller that never reads them.
std::optional<FunctionLoops> analyze_function_loops(const IrFunction& f, bool with_uses = true);
// How many operand occurrences read each value, in every instruction and
// terminator of the function.
HashMap<ValId, std::uint32_t> count_value_uses(const IrFunction& f);
// The count of one value in such a map; 0 when it has none.
std::uint32_t value_use_count(const HashMap<ValId, std::uint32_t>& uses, ValId v);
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

// The late loop shapes. The two counter rewrites report nothing; the
// marking steps write the function's step tables: `iv_pointer_values`
// holds the count-down counters, `iv_rewrites` the pointers stepped past
// one or more accesses (p -> (next, spacing)), `iv_rewrites_late` the
// pointers whose one access goes through the stepped-down pointer.
void reverse_constant_trip_counters(IrFunction& f);
void reduce_constant_step_countdowns(IrFunction& f);
bool pointer_loop_countdown(IrFunction& f);
void mark_countdown_counters(IrFunction& f);
bool multi_access_pointer_iv_rewrite(IrFunction& f);
void mark_auto_increment_pointers(IrFunction& f);

// The loop tables and use counts of one function, made at the first ask
// and kept for the steps that follow: the marks change only the step
// tables, so what they read stays true until a step that changes the
// function's code drops it.
class LoopTablesMemo {
 public:
  const std::optional<FunctionLoops>& loops(const IrFunction& f);
  const HashMap<ValId, std::uint32_t>& uses(const IrFunction& f);
  void drop();

 private:
  void hold(const IrFunction& f);
  const IrFunction* f_ = nullptr;
  std::optional<std::optional<FunctionLoops>> loops_;
  std::optional<HashMap<ValId, std::uint32_t>> uses_;
};
// The same three steps reading the memo's tables, run in this order on
// one function: the count-down marks take them afresh, the pointer
// rewrite drops them when it changes the function, and the one-access
// marks let them go.
void mark_countdown_counters(IrFunction& f, LoopTablesMemo& memo);
bool multi_access_pointer_iv_rewrite(IrFunction& f, LoopTablesMemo& memo);
void mark_auto_increment_pointers(IrFunction& f, LoopTablesMemo& memo);

// The count-down rewrites' pieces, open to tests.
struct TypeLimits {
  std::int64_t min = 0, max = 0;
};
// The limits of an integer type; other types get [0, INT64_MAX].
TypeLimits int_type_limits(IrType t);
// (counter, index) when the header instruction at `index` widens the
// counter to the compare type and x, its result, is read once.
std::optional<std::pair<ValId, std::size_t>> counter_widening_cast(const IrBlock& header,
                                                                   std::size_t index, IrType compare_ty,
                                                                   const HashMap<ValId, std::uint32_t>& uses,
                                                                   ValId x);
// Whether a bound defined at `def`, outside the loop, is a widening of a
// value no larger than `max`.
bool bound_fits_counter(const LoopBlockSet& loop, const std::vector<IrBlock>& blocks, std::int64_t max,
                        bool signed_compare, const DefSite& def);
// The count of an end pointer when it provably lies in 0..65535 and is
// available in the entry block.
std::optional<IrOperand> dbra_count_operand(const IrFunction& f, const IrOperand& n, std::int64_t step,
                                            const DefBlockMap& defs, const DomTree& dom, std::size_t entry);

// One load or store through a pointer induction variable p: through p
// itself, or through an address p + offset read only by the access.
struct PointerAccess {
  bool via_address = false;
  ValId address = 0;
  std::int64_t offset = 0;
  std::uint64_t width = 0;
  std::size_t block = 0;
  std::uint64_t layout_position = 0;
  std::size_t index = 0;
};
// A pointer whose accesses go at p, p + g, ... in the order they run.
struct MultiAccessGroup {
  std::vector<ValId> addresses;  // the p + c values the rewrite removes
  std::int64_t spacing = 0;
  ValId pointer = 0;
  ValId next = 0;
};
// The marking steps' pieces, open to tests.
// The values some store of the function stores.
HashSet<ValId> stored_values(const IrFunction& f);
bool accesses_form_copies(const std::vector<PointerAccess>& accesses, const IrFunction& f,
                          const HashMap<ValId, std::uint32_t>& uses, const DefBlockMap& defs,
                          const HashSet<ValId>& stored);
// Sorted by offset: true when some access is not strictly after the one
// before it by layout position, then index (resp. by dominance, then index).
bool accesses_out_of_program_order(const std::vector<PointerAccess>& sorted);
bool accesses_out_of_dominance_order(const std::vector<PointerAccess>& sorted, const DomTree& dom);
bool access_blocks_dominate_latches(const std::vector<PointerAccess>& accesses,
                                    const std::vector<std::size_t>& latches, const DomTree& dom);
bool access_in_inner_loop(const std::vector<PointerAccess>& accesses, const LoopMap& loops, std::size_t header,
                          const LoopBlockSet& blocks);
HashSet<ValId> address_value_set(const std::vector<PointerAccess>& accesses);
bool defines_no_removed_value(const IrInst& i, const HashSet<ValId>& removed);
// Read outside the loop, by the reader map: the phi, or for a decreasing
// pointer also the next value; the next value by a phi outside the loop.
bool pointer_used_outside_loop(const UseBlockMap& readers, const LoopBlockSet& loop, ValId phi, ValId next,
                               bool decreasing);
bool phi_outside_loop_uses(const IrFunction& f, const UseBlockMap& readers, const LoopBlockSet& loop, ValId next);
bool block_in_inner_loop(const LoopMap& loops, std::size_t header, const LoopBlockSet& blocks, std::size_t block);
bool block_fails_to_dominate(const std::vector<std::size_t>& set, const DomTree& dom, std::size_t block);
bool exit_after_block(const IrFunction& f, const DomTree& dom, const LoopBlockSet& loop, std::size_t header,
                      std::size_t block);

// Flattening's pieces, open to tests.
std::optional<std::pair<ValId, std::int64_t>> match_unit_step_counter(
    const std::vector<IrBlock>& blocks, std::size_t header, std::size_t preheader,
    std::size_t latch, const LoopBlockSet& loop, ValId cond, const DefBlockMap& defs);
bool is_cast_chain_of(const IrFunction& f, ValId v, ValId target, const DefBlockMap& defs);
bool has_block_outside(const std::vector<std::size_t>& a, const HashSet<std::size_t>& b);

}  // namespace cc_core::ivopts
