// Removal of what nothing can reach any more: file-local functions that no
// root reaches through calls, taken addresses, inline-assembly words or
// initial data.
#pragma once

#include "cc-core/ir/ir.hpp"

namespace cc_core::unref_static_dce {

// Removes every function that is neither exported nor reached.
void prune_unreferenced_statics(IrModule& m);

}  // namespace cc_core::unref_static_dce
