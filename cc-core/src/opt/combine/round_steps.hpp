// The whole-function steps of every round of the combiner after the rule
// body: the float constant folds and the reassociation of additive
// constants.
#pragma once

#include "cc-core/ir/ir.hpp"

namespace cc_core::fold {

// (x + c1) - c2 and its seven relatives become one step from x; true when
// an instruction was rewritten.
bool reassociate_additive_constants(IrFunction& f);

}  // namespace cc_core::fold
