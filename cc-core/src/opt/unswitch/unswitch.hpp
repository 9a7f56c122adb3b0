// Loop unswitching: a decision a loop makes the same way on every
// iteration is taken once in front of the loop, and each of two copies of
// the loop runs without it.
//
// Two transformations share one duplication: a conditional branch on a
// loop-invariant value (the existing loop always takes the then-arm, the
// copy always the else-arm), and a value computed before the loop that is
// a comparison or a two-input phi chosen by a branch (each copy reads one
// of the value's two possible values). Before duplicating, the loop's
// values read after it are routed through phis in its exit blocks, so that
// the copy only has to extend those phis.
//
// The loop queries keep their own names: the branch list is
// licm::find_invariant_branches, the refused shape licm::is_exit_chain_arm,
// the record UnswitchCandidate with a bool both_in_loop; the count of
// exiting blocks is a step of licm::small_enough_to_duplicate, not an entry
// point of its own.
//
// Blocks are addressed by position: every block's id equals its position
// when the pass starts, and each transformation's clean-up renumbers.
// Loops holding inline assembly are never duplicated: an asm statement
// that defines a label would then define it twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <boost/container_hash/hash.hpp>

#include "cc-core/dom.hpp"
#include "cc-core/ir/ir.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/verify.hpp"
#include "opt/licm/licm.hpp"
#include "opt/licm/loops.hpp"

namespace cc_core {
struct GrowthBudgetState;
}

namespace cc_core::licm {

// A conditional branch of a loop on a value the loop does not change.
struct UnswitchCandidate {
  std::size_t block = 0;  // position of the block the branch ends
  ValId cond = 0;
  BlockId then_bb = 0;
  BlockId else_bb = 0;
  bool both_in_loop = false;  // both targets are blocks of the loop
  bool operator==(const UnswitchCandidate&) const = default;
};

// The loop's branches on invariant values, in ascending block position: a
// parameter, a value nothing defines, or one defined outside the loop.
std::vector<UnswitchCandidate> find_invariant_branches(const IrFunction& f,
                                                       const LoopBlockSet& loop);
// The same, with the defining block of every value already at hand.
std::vector<UnswitchCandidate> find_invariant_branches(const IrFunction& f,
                                                       const LoopBlockSet& loop,
                                                       const HashMap<ValId, std::size_t>& defs);
// Whether the loop may be duplicated for the candidate: both targets in the
// loop, not the exit-chain shape either way round, at most two exiting
// blocks, and at most `limit` instructions.
bool small_enough_to_duplicate(const IrFunction& f, const LoopBlockSet& loop,
                               const UnswitchCandidate& c, std::uint64_t limit);
// The refused shape: x only computes and then leaves the loop or goes on to
// y, and another loop block chooses between the branch's block and y.
bool is_exit_chain_arm(const IrFunction& f, const LoopBlockSet& loop, const UnswitchCandidate& c,
                       BlockId x, BlockId y);

}  // namespace cc_core::licm

namespace cc_core::unswitch {

using licm::LoopBlockSet;
using licm::UnswitchCandidate;
using DefinitionMap = HashMap<ValId, std::size_t>;

// The largest loop (instructions) that is duplicated.
inline constexpr std::uint64_t kMaxLoopInsts = 200;
// Duplications (or refused attempts) per run.
inline constexpr int kMaxIterations = 16;

// One loop: its header's position and its blocks (all back edges into the
// header merged).
struct UnswitchLoop {
  std::size_t header = 0;
  LoopBlockSet blocks;
};

// Stable sort by the header's reverse-postorder number, largest first:
// inner loops before the loops holding them.
void order_loops(std::vector<UnswitchLoop>& loops, const DomTree& t);

// The operand probes: each walks the instruction's value operands (as
// ir::inst_used_values does) and acts on those `defs` holds.
struct ReaderScan {
  const DefinitionMap& defs;
  HashSet<ValId>& found;
  std::vector<std::pair<std::size_t, ValId>>& uses;
  std::size_t block = 0;
};
// Every operand defs holds goes into found and, per occurrence, into uses.
void probe_inst_operands(const IrInst& i, ReaderScan& scan);
// Operands defined in block `block` go into `found`.
void probe_inst_operands_clone(const IrInst& i, const DefinitionMap& defs, std::size_t block,
                               HashSet<ValId>& found);
// Operands defined in a block outside `blocks` go into `found`.
void probe_inst_operands_map(const IrInst& i, const DefinitionMap& defs,
                             const HashSet<std::size_t>& blocks, HashSet<ValId>& found);
// Adds the id of every loop block to `out`.
void loop_block_ids(const IrFunction& f, const LoopBlockSet& loop, HashSet<BlockId>& out);
// `start` plus the instructions (terminators not counted) of the loop.
std::uint64_t loop_inst_count(const IrFunction& f, const LoopBlockSet& loop, std::uint64_t start);

// --- Candidates ---

// A value before the loop replaced by one operand per loop copy: the copy
// entered when `cond` is true reads if_true, the other if_false.
struct ValueSpecialization {
  IrOperand if_true;
  IrOperand if_false;
  ValId cond = 0;
  ValId value = 0;
  bool operator==(const ValueSpecialization&) const = default;
};

// A refused attempt: the header's id, the path (1 branch, 0 value) and the
// branch's block id (0 for the value path).
struct UnswitchAttemptKey {
  std::uint32_t header = 0;
  std::uint32_t path = 0;
  std::uint32_t block = 0;
  bool operator==(const UnswitchAttemptKey&) const = default;
};
struct AttemptKeyHash {
  std::size_t operator()(const UnswitchAttemptKey& k) const {
    std::uint64_t x = (std::uint64_t{k.header} << 33) ^ (std::uint64_t{k.block} << 1) ^ k.path;
    return boost::hash<std::uint64_t>{}(x);
  }
};
using RejectedSet = boost::unordered_flat_set<UnswitchAttemptKey, AttemptKeyHash>;

// The first invariant branch of loop k that may be unswitched: inside the
// loop, the loop not restricted, not splitting an inner loop, not refused
// before, and the loop small enough. `defs`, when given, is the defining
// block of every value of the function.
std::optional<UnswitchCandidate> find_invariant_branch(const IrFunction& f, std::size_t k,
                                                       const std::vector<UnswitchLoop>& loops,
                                                       const LoopBlockSet& loop, bool restricted,
                                                       BlockId header_id,
                                                       const RejectedSet& rejected,
                                                       const DomTree& t,
                                                       const DefinitionMap* defs = nullptr);
// The first value before the loop the loop can be specialised on.
std::optional<ValueSpecialization> find_specializable_value(const IrFunction& f,
                                                            std::size_t header,
                                                            const LoopBlockSet& loop,
                                                            const DomTree& t);
// The same, with the definition and phi maps of the function at hand.
std::optional<ValueSpecialization> find_specializable_value(const IrFunction& f,
                                                            std::size_t header,
                                                            const LoopBlockSet& loop,
                                                            const DomTree& t,
                                                            const DefinitionMap& defs,
                                                            const ir::PhiEntriesMap& phis);
// The defining block of every value of the function and its phis.
void record_definitions_and_phis(const IrFunction& f, DefinitionMap& defs,
                                 ir::PhiEntriesMap& phis);
// Whether the operand is known before the loop: a constant, or a value
// defined outside the loop in the preheader or a block dominating it.
bool operand_available_before_loop(const IrOperand& op, const DefinitionMap& defs,
                                   const LoopBlockSet& loop, const DomTree& t,
                                   std::size_t preheader);

// --- Loop-closing phis ---

// Routes the loop's values read after it through phis in its exit blocks;
// false when some exit block cannot hold them.
bool insert_loop_exit_phis(IrFunction& f, const LoopBlockSet& loop, const DomTree& t);
// Every value operand equal to `from` reads `to` (the loop passes' rewrite).
using licm::replace_value_in_inst;
// Whether a loop value is still read outside the loop other than by an
// exit phi entry from a loop block.
bool loop_values_escape(const std::vector<IrBlock>& blocks, const LoopBlockSet& loop);

// --- Versioning ---

// The single outside predecessor of the header when it jumps to the header.
std::optional<std::size_t> loop_preheader(const IrFunction& f, std::size_t header,
                                          const LoopBlockSet& loop,
                                          const std::vector<std::vector<std::size_t>>& preds);
bool clone_loop_for_condition(IrFunction& f, std::size_t header, const LoopBlockSet& loop,
                              const std::vector<std::vector<std::size_t>>& preds,
                              const UnswitchCandidate& c);
bool clone_loop_for_value(IrFunction& f, std::size_t header, const LoopBlockSet& loop,
                          const std::vector<std::vector<std::size_t>>& preds,
                          const ValueSpecialization& v);
IrInst clone_inst_remapped(const IrInst& i, const HashMap<ValId, ValId>& values,
                           const HashMap<BlockId, BlockId>& blocks);
IrTerminator clone_terminator_remapped(const IrTerminator& t, const HashMap<ValId, ValId>& values,
                                       const HashMap<BlockId, BlockId>& blocks);
// Drops every phi entry whose block is not a predecessor of the phi's block.
void prune_phi_incomings(std::vector<IrBlock>& blocks);

// --- Driver ---

// What the budgeted form needs: the pipeline's hook record and switches,
// the module's growth budget and the size of the rest of the module. The
// pass sets `stop_requested` when the hook asked the pipeline to stop.
struct UnswitchBudgetContext {
  PassRecords& records;
  bool verify_each = false;
  bool remarks = false;
  const GrowthBudgetState& budget;
  std::uint64_t rest_size = 0;
  bool stop_requested = false;
};

enum class CommitResult : std::uint8_t { Committed = 0, Refused = 1, StopRequested = 2 };
// The growth gate: reports "unswitch-clone-output", then installs the copy
// unless the budget refuses it (reported as "growth-unswitch" Declined).
CommitResult commit_clone_transaction(IrFunction& f, IrFunction copy, UnswitchBudgetContext& ctx);

bool run_unswitch(IrFunction& f);
bool run_unswitch_budgeted(IrFunction& f, UnswitchBudgetContext& ctx);

}  // namespace cc_core::unswitch
