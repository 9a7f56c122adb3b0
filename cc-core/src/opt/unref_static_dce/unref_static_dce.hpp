// Removal of what nothing can reach any more: file-local functions that no
// root reaches through calls, taken addresses, inline-assembly words or
// initial data.
#pragma once

#include "cc-core/ir/ir.hpp"

namespace cc_core::unref_static_dce {

// Removes every function that is neither exported nor reached.
void prune_unreferenced_statics(IrModule& m);
// Removes every file-local global that nothing reached refers to (code,
// inline-assembly words, other globals' data, aliases, top-level assembly).
void prune_unreferenced_globals(IrModule& m);
// The same for the literal pool.
void prune_unreferenced_strings(IrModule& m);
// The merged program's pruning: functions, then globals, then literals.
void prune_unreferenced_lto(IrModule& m);

}  // namespace cc_core::unref_static_dce
