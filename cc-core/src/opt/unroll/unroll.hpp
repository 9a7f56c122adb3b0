// Loop unrolling: the counted-loop matchers and trip counts the routes
// share, the instruction operations they copy with, the one-instruction
// constant evaluator, the five unrolling routes and the pass that tries
// them on every loop header under a growth limit.
//
// Block ids are block positions throughout: the matchers compare the ids
// found in terminators and phis with positions, and every route that adds
// or removes blocks renumbers before it returns. A route either rewrites
// the function completely or leaves it exactly as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core::unroll {

// What every read of an old value becomes in a copy.
using ValueMap = HashMap<ValId, IrOperand>;

// ---- Counted loops and trip counts ----

enum class TripPredicate : std::uint8_t { Ne, Lt, Le, Gt, Ge };

struct ExitCompare {
  std::int64_t bound = 0;
  ValId phi = 0;
  TripPredicate predicate = TripPredicate::Ne;
  IrType type = IrType::I32;
};

// A header and its single latch with a constant trip count (at least 2).
struct CountedLoop {
  std::size_t header = 0;
  std::size_t latch = 0;
  std::int64_t trip_count = 0;
};

// The predecessor lists of one block list, built once for a scan that
// asks about many loops: the scan owns it and hands it to the routes it
// tries. It answers only for the list it was built for, and only while
// ids are positions and the list keeps its length; the owner rebuilds it
// after every change to the edges.
class PredecessorIndex {
 public:
  explicit PredecessorIndex(const std::vector<IrBlock>& blocks);
  PredecessorIndex(const PredecessorIndex&) = delete;
  PredecessorIndex& operator=(const PredecessorIndex&) = delete;
  void rebuild();
  // The lists for `blocks`, when the index is built for them.
  const std::vector<std::size_t>* find(const std::vector<IrBlock>& blocks, std::size_t pos) const;

 private:
  const std::vector<IrBlock>* blocks_;
  std::vector<std::vector<std::size_t>> preds_;
  bool valid_ = true;
};

// Positions of the blocks whose terminator names the block at `pos`, in
// block order, each once: from `index` when it answers for `blocks`, else
// counted (`index` may be null).
std::vector<std::size_t> block_predecessors(const std::vector<IrBlock>& blocks, std::size_t pos,
                                            const PredecessorIndex* index);
std::optional<ExitCompare> match_exit_compare(const std::vector<IrBlock>& blocks, std::size_t header,
                                              ValId cond);
// (the phi's incoming from the latch, the step).
std::optional<std::pair<ValId, std::int64_t>> iv_step_from_latch(const std::vector<IrBlock>& blocks,
                                                                 std::size_t header, std::size_t latch,
                                                                 ValId phi);
std::optional<std::int64_t> iv_start_constant(const std::vector<IrBlock>& blocks, std::size_t header,
                                              std::size_t latch, ValId phi);
std::optional<std::int64_t> constant_trip_count(IrType ty, std::int64_t start, std::int64_t step,
                                                TripPredicate pred, std::int64_t bound);
std::optional<CountedLoop> match_counted_loop(const std::vector<IrBlock>& blocks, std::size_t header,
                                              const PredecessorIndex* index);

// ---- Instruction operations ----

// The result of binop, cast, neg, not, load, gep, global_addr, phi and a
// call that has one; nothing for every other kind.
std::optional<ValId> inst_dst(const IrInst& i);
void set_inst_dst(IrInst& i, ValId v);
// Every value operand that is a key of the map becomes the mapped operand
// (one look-up, no chains); phi incoming blocks stay.
void remap_inst_operands(IrInst& i, const ValueMap& m);
// The one value a Ret, Br or Switch reads, when it is a value.
std::vector<ValId> terminator_value_use(const IrTerminator& t);
IrInst clone_inst(const IrInst& i);
// Instructions other than nops of the blocks with the listed ids.
std::size_t count_block_insts(const std::vector<BlockId>& ids, const std::vector<IrBlock>& blocks);
// Advances `cursor` over `positions` to the next whose block id is not in
// `set`; nothing at the end.
std::optional<std::size_t> next_block_not_in_set(const std::vector<std::size_t>& positions,
                                                 std::size_t& cursor, const HashSet<BlockId>& set,
                                                 const std::vector<IrBlock>& blocks);
// Binop, cast, neg, not, load, store, gep, global_addr, phi, nop (and
// calls when allowed).
bool insts_all_of_kinds(std::span<const IrInst> insts, bool allow_calls);
bool any_inst_uses(std::span<const IrInst> insts, ValId v);

// ---- Constant evaluation ----

// The instruction's result and the constant it yields given the values
// already known in `known`; nothing when it does not fold.
std::optional<std::pair<ValId, std::int64_t>> fold_inst_constant(const IrInst& i, const ValueMap& known);

// The incoming operand, from the block id, of the phi among `insts` whose
// result is v.
std::optional<IrOperand> phi_input_from(const std::vector<IrInst>& insts, ValId v, BlockId from);

// ---- Routes ----

// Straight-line replacement of a loop whose body is a chain of at most four
// blocks and whose trip count is at most 16, one copy per constant path
// into the preheader.
bool unroll_loop_body(IrFunction& f, std::size_t header);
// Copies the latch of a counted loop by the largest fitting divisor of its
// trip count.
bool unroll_latch_in_place(IrFunction& f, const CountedLoop& loop);
// The next three routes read the block list's predecessors from `index`
// when it answers for it (it may be null).
// Full unrolling of a loop whose body holds its own branches.
bool full_unroll_branching_loop(IrFunction& f, std::size_t header, const PredecessorIndex* index);
// Unrolling by two of a loop carrying a value that alternates between two
// constants, with a remainder iteration.
bool unroll_alternating_by_two(IrFunction& f, std::size_t header, const PredecessorIndex* index);
// Two body blocks merged on a copy, then the first two routes tried there.
bool try_chain_merge(IrFunction& f, std::size_t header, const PredecessorIndex* index);

// Merges every lone increment block (one predecessor, which jumps to it,
// no phi, jumping back to a loop header) into the block before it, so
// that a for loop reaches the matchers as header and single latch. True
// when it merged anything.
bool merge_increment_blocks(IrFunction& f);

// The headers of the loops whose only effect is volatile reads nothing
// reads, found within `budget` work units.
using UseBlockMap = HashMap<ValId, std::vector<BlockId>>;
HashSet<BlockId> find_volatile_read_loops(const IrFunction& f, const UseBlockMap& uses,
                                          std::uint64_t budget);

// The pass: every route on every loop header until none applies or the
// function has grown past its limit. True when it changed the function.
bool run_unroll(IrFunction& f);

}  // namespace cc_core::unroll
