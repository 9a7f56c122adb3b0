// Affine switches: a switch whose arms and default only return constants,
// with case values and returned values both in arithmetic progression,
// becomes a range check of the selector and a computed return.
#pragma once

#include "cc-core/ir/ir.hpp"

namespace cc_core::switch_affine {

// The blocks it adds take ids equal to their positions (blocks numbered
// otherwise are numbered by position first). The arm blocks are left for
// the unreachable-block clean-ups. True when a switch was rewritten.
bool run_switch_affine(IrFunction& f);

}  // namespace cc_core::switch_affine
