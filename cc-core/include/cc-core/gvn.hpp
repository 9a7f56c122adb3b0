// Value replacement: passes decide, value by value, which uses should read
// something else, and then rewrite the whole function in one sweep.
#pragma once

#include "cc-core/ir/ir.hpp"

namespace cc_core::gvn {

// x -> op: every use of x reads op (a value or a constant) instead. The
// instruction defining x stays where it is.
using ReplacementMap = HashMap<ValId, IrOperand>;

// Rewrites every value operand of every instruction and terminator that the
// map names; results, types, flags, block ids and names are never touched.
// Chains are not followed: with x -> y and y -> z, uses of x read y.
void replace_uses(IrFunction& f, const ReplacementMap& map);

}  // namespace cc_core::gvn
