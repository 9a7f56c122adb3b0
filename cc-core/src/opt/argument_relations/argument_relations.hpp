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

// scale × base + offset modulo 2 to the width of an integer type, the base
// being a phi: the affine shape of a loop counter and what is computed from
// it. Scale and offset are masked to the width.
struct LinearForm {
  std::uint64_t scale = 1, offset = 0;
  ValId base = 0;
  IrType ty = IrType::U32;
};

// The operand as a linear form of one phi: through same-size casts, adds,
// subtracts, multiplies and left shifts by constants, and sums or
// differences of forms of the same phi. Integer arithmetic wraps, so the
// signedness of the types along the way does not matter; their widths must
// agree.
std::optional<LinearForm> linear_form(const argument_exclusions::FunctionIndex& x,
                                      const IrOperand& op, IrType ty,
                                      argument_exclusions::StepBudget& budget, unsigned depth);

// Two forms of two phis of one block: when the phis' sum is kept modulo a
// power of two on every back edge and the forms add up to it, 1 if c + k
// differs from every starting sum modulo that power, 0 when an edge cannot
// be followed, 2 undecided or exhausted.
int relate_phi_pair(const argument_exclusions::FunctionIndex& x, const LinearForm& a,
                    const LinearForm& b, std::int64_t c, std::int64_t k,
                    argument_exclusions::StepBudget& budget);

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
