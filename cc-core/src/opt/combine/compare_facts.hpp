// Facts that a known comparison gives about other comparisons: which
// float comparisons of the same operands one known outcome decides.
#pragma once

#include <cstdint>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core::fold {

// One comparison by its operands, operand type and operator.
struct KnownCompare {
  IrOperand lhs, rhs;
  IrType ty = IrType::I32;
  IrBinOp op = IrBinOp::CmpEq;
};

// When `known` is a float comparison whose outcome is `holds`: enters in
// `truths` the result (0 or 1) of every comparison in `insts` of the same
// type over the same operands, in either order, that the known outcome
// decides. The walk stops at the first call or inline assembly; other
// comparisons enter nothing.
void float_compare_implications(const std::vector<IrInst>& insts, const KnownCompare& known,
                                bool holds, HashMap<ValId, std::int64_t>& truths);

}  // namespace cc_core::fold
