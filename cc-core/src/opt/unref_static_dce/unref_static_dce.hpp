// Removal of what nothing can reach any more: file-local functions that no
// root reaches through calls, taken addresses, inline-assembly words or
// initial data.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core::unref_static_dce {

// Each global's name to the symbols of its relocations that are in
// `names`, in order and with repeats, as the set's own strings; every
// global has a list. A later global of a name replaces an earlier one. The
// views live as long as the globals and the set.
HashMap<std::string_view, std::vector<std::string_view>> global_reference_lists(
    std::span<const IrGlobal> globals, const HashSet<std::string>& names);
// Each function's name to its position from `start`; a later function of a
// name replaces an earlier one.
HashMap<std::string_view, std::uint64_t> function_positions(std::span<const IrFunction> functions,
                                                            std::uint64_t start);

// The names of the functions the roots reach, exported ones included.
HashSet<std::string> reached_functions(const IrModule& m);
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
