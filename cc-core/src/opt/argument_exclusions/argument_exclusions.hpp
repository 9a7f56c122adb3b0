// Argument exclusions: for functions whose every call is a visible direct
// call, a parameter that no call site can pass as zero makes its tests
// against zero constant; the argument relations add the pairs of tests no
// call site can satisfy together. Nothing changes until the facts are
// applied.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core::argument_exclusions {

// By function name: values that always equal a constant.
using ArgumentFacts = HashMap<std::string, HashMap<ValId, std::int64_t>>;

// A step budget: a charge that cannot be paid leaves it exhausted.
struct StepBudget {
  std::uint64_t left = 0;
  bool exhausted = false;
  bool charge(std::uint64_t n) {
    if (exhausted) return false;
    if (left < n) {
      exhausted = true;
      return false;
    }
    left -= n;
    return true;
  }
};

// One function's definitions, blocks, phi blocks and predecessors.
struct FunctionIndex {
  const IrFunction* f = nullptr;
  HashMap<ValId, const IrInst*> defs;
  HashMap<BlockId, const IrBlock*> blocks;
  HashMap<ValId, BlockId> phi_blocks;
  HashMap<BlockId, std::vector<BlockId>> preds;
};

// Read-only globals without relocations, by name: their initial bytes.
using ConstTables = HashMap<std::string, const std::vector<std::uint8_t>*>;

// What the module walk gathers for both analyses: names reached other than
// by a visible direct call, each name's position, one index per function,
// the constant tables, the steps each function's walk cost and the
// functions whose cost was charged again.
struct ModuleScan {
  HashSet<std::string> excluded;
  HashMap<std::string, std::size_t> positions;
  std::vector<FunctionIndex> indexes;
  ConstTables tables;
  std::vector<std::uint64_t> costs;
  HashSet<std::size_t> charged;
};

// Whether every call of the function is a visible direct call: file-local,
// plain convention, no register parameters, no weak or placed definition.
bool qualifies(const IrFunction& f);

// Whether a direct call passes the callee's parameters as it declares them.
bool call_matches(const CallData& c, const IrFunction& callee);

// The facts of the module within min(steps, 4096) steps; empty when the
// budget ran out or the module holds assembly.
ArgumentFacts run_argument_exclusions(const IrModule& m, std::uint64_t steps);

// Rewrites the function with its facts; true when that changed it.
bool apply_argument_facts(const ArgumentFacts& facts, IrFunction& f);

// The constant an operand stands for at a type: a constant normalised to
// it, or a 64-bit extension of a constant.
std::optional<std::int64_t> operand_constant(const FunctionIndex& x, const IrOperand& op,
                                             IrType ty, StepBudget& budget);

// 0 not proven, 1 proven non-zero, 2 budget exhausted.
int argument_nonzero(const FunctionIndex& x, const IrOperand& op, IrType ty,
                     const ConstTables& tables, StepBudget& budget, unsigned depth);
int edge_guard_nonzero(const FunctionIndex& x, const IrOperand& op, IrType ty, BlockId from,
                       BlockId to, StepBudget& budget);

// Whether a load chain ending in an indexed walk over one constant table
// never yields `excluded`: 1 proven, 0 not, 2 exhausted; none when the
// chain is no table read.
std::optional<int> table_excludes(const FunctionIndex& x, const IrOperand& op, IrType ty,
                                  std::int64_t excluded, const ConstTables& tables,
                                  StepBudget& budget);

}  // namespace cc_core::argument_exclusions
