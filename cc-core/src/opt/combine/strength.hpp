// The combiner's strength-reduction groups: 64-bit divisions and
// remainders by constants, multiplications by constants, unsigned 64-bit
// divisions by powers of two, and equality tests of products, quotients
// and remainders. Each takes the function and returns true when it
// changed it.
#pragma once

#include "cc-core/ir/ir.hpp"

namespace cc_core::combine {

class TableMemo;  // opt/combine/queries.hpp

bool expand_wide_divisions(IrFunction& f);
bool decompose_constant_multiplies(IrFunction& f);
bool fold_pow2_wide_divisions(IrFunction& f);
bool fold_odd_multiple_compares(IrFunction& f);
// These two read the use counts `tables` keeps for the combiner (null:
// counted afresh).
bool fold_quotient_compares(IrFunction& f, TableMemo* tables);
bool fold_pow2_remainder_tests(IrFunction& f, TableMemo* tables);

}  // namespace cc_core::combine
