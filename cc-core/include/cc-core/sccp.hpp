// Sparse conditional constant propagation over one function.
#pragma once

#include "cc-core/ir/ir.hpp"

namespace cc_core::sccp {

// Finds the values that hold one constant on every possible execution and
// the blocks no execution reaches, then substitutes the constants, folds
// branches and switches on them, empties unreachable blocks and drops the
// phi entries of removed edges. Defining instructions stay for dead-code
// removal. True when the function changed.
bool run_sccp(IrFunction& f);

}  // namespace cc_core::sccp
