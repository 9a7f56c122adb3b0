// Argument relations: a test of one parameter against a constant, inside a
// region where another parameter is known to equal a constant, folds when
// no visible call passes both constants together. Also the map from a
// parameter's value to its position.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "opt/argument_exclusions/argument_exclusions.hpp"

namespace cc_core::argument_relations {

using ParamIndex = HashMap<ValId, std::pair<std::uint64_t, IrType>>;

// Each parameter's value to (position from `start`, type); a repeated value
// keeps its last position.
ParamIndex index_parameters(const std::vector<IrParam>& params, std::uint64_t start);

// The parameter known to equal a constant on entry to `block`: the one a
// dominating equality branch tests, through empty single-predecessor jumps.
std::optional<std::pair<std::uint64_t, std::int64_t>> entry_guard(
    const argument_exclusions::FunctionIndex& x, BlockId block, const ParamIndex& params,
    IrType ty, argument_exclusions::StepBudget& budget);

// 1 when x = c and y = k cannot hold together, 0 unproven, 2 exhausted.
int relate_values(const argument_exclusions::FunctionIndex& x, const IrOperand& a, IrType ta,
                  const IrOperand& b, IrType tb, std::int64_t c, std::int64_t k,
                  const argument_exclusions::ConstTables& tables,
                  argument_exclusions::StepBudget& budget, unsigned depth);

// The relation facts of the module; none when the budget ran out or
// nothing holds.
std::optional<argument_exclusions::ArgumentFacts> compute_argument_relations(
    const IrModule& m, argument_exclusions::ModuleScan& scan,
    argument_exclusions::StepBudget& budget);

}  // namespace cc_core::argument_relations
