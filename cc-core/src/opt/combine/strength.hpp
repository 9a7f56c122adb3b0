// The combiner's strength-reduction groups: 64-bit divisions and
// remainders by constants, multiplications by constants, unsigned 64-bit
// divisions by powers of two, and equality tests of products, quotients
// and remainders. Each takes the function and returns true when it
// changed it.
#pragma once

#include "cc-core/ir/ir.hpp"

namespace cc_core::combine {

bool expand_wide_divisions(IrFunction& f);
bool decompose_constant_multiplies(IrFunction& f);
bool fold_pow2_wide_divisions(IrFunction& f);
bool fold_odd_multiple_compares(IrFunction& f);
bool fold_quotient_compares(IrFunction& f);
bool fold_pow2_remainder_tests(IrFunction& f);

}  // namespace cc_core::combine
