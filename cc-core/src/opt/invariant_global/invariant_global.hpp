// Invariant globals: a global the whole module stores to exactly once,
// whose address serves only loads and stores of its own, keeps the stored
// value from that store on; the loads the store dominates in the storing
// function read the stored value instead.
#pragma once

#include <optional>
#include <string>

#include "cc-core/ir/ir.hpp"

namespace cc_core::invariant_global {

enum class Mode : std::uint8_t { Unit, WholeProgram };

// The functions that may be entered again while they run: the call
// graph's closure of the calls that may come back (the inliner's).
HashSet<std::string> reentrant_functions(const IrModule& m);

// True when loads in some function were replaced.
bool run_invariant_global(IrModule& m, Mode mode);
// The same with the re-entry set given.
bool run_invariant_global(IrModule& m, Mode mode, const HashSet<std::string>& reentrant);

// Marks escaped the global of every value `i` reads that `addrs` maps,
// but the pointer operand when it is a value; a store's stored operand
// counts as read.
void note_escaping_operands(const IrInst& i, const IrOperand& ptr,
                            const std::optional<IrOperand>& stored,
                            const HashMap<ValId, std::string>& addrs,
                            HashSet<std::string>& escaped);

}  // namespace cc_core::invariant_global
