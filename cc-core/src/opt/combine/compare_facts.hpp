// Facts that a known comparison gives: which float comparisons of the
// same operands one known outcome decides, and which bit field of a value
// a branch condition fixes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "cc-core/ir/ir.hpp"
#include "opt/combine/queries.hpp"

namespace cc_core::combine {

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

// x shifted right by `count` (arithmetically for I32, logically for U32)
// equals `v`.
struct ShiftFact {
  ValId x = 0;
  unsigned count = 0;
  IrType ty = IrType::I32;
  std::int64_t v = 0;
};

// The shift fact that holds exactly when the comparison c has the outcome
// `holds`: (x >> s) == k or != k, an unsigned x > 0x7fffffff and a signed
// x < 0 (each either way round); none for any other condition.
std::optional<ShiftFact> shift_fact_from_condition(const BinopTable& binops, ValId c, bool holds);

// Whether one of `facts` implies (x >> d) == w in type `ty`: a fact on x
// in that type with a count e <= d whose number, shifted right by d - e
// more, is w.
bool find_shift_fact(const std::vector<ShiftFact>& facts, ValId x, IrType ty, unsigned d,
                     std::int64_t w);

}  // namespace cc_core::combine
