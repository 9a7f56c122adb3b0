// Purity: how much a call of each name a module can call may do, the
// per-call queries the function passes ask from the facts carried in the
// calling function, and the removal of dead calls of pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cc-core/ir/ir.hpp"

namespace cc_core::module_scan {
class PlainAddressTable;  // opt/module_scan/module_scan.hpp
}  // namespace cc_core::module_scan

namespace cc_core::purity {

// 0 impure; 1 writes only its own non-escaping slots; 2 reads memory and
// writes none; 3 touches no memory and can neither trap nor loop.
using PurityClass = std::uint8_t;
using PurityMap = HashMap<std::string, PurityClass>;

// The name without all its leading underscores.
std::string_view strip_underscores(std::string_view name);
// 3 or 2 for the few library routines known here, 255 for any other name.
std::uint8_t builtin_purity_class(std::string_view name);

// The class of every function, alias and top-level assembly name.
PurityMap compute_purity(const IrModule& m);
// The same, sharing the per-function scans `plain` keeps.
PurityMap compute_purity(const IrModule& m, const module_scan::PlainAddressTable& plain);
// Fills the three name sets of every function from a fresh purity map.
void store_purity_facts(IrModule& m, const PurityMap& map);

bool is_module_name(const IrFunction& caller, std::string_view name);
bool call_is_side_effect_free(const IrFunction& caller, std::string_view callee);
bool call_is_const(const IrFunction& caller, std::string_view callee);

// Per function name, the globals a call of it may read and write and
// whether it may touch anything else (the record every function carries).
using CallEffects = cc_core::CallEffects;
using CallEffectsMap = HashMap<std::string, CallEffects>;
CallEffectsMap compute_call_effects(const IrModule& m);
CallEffectsMap compute_call_effects(const IrModule& m, const module_scan::PlainAddressTable& plain);

// Both of the above for one module, its function names indexed once.
struct ModulePurity {
  PurityMap classes;
  CallEffectsMap effects;
};
ModulePurity compute_module_purity(const IrModule& m, const module_scan::PlainAddressTable& plain);

// Turns every direct call of a removable callee whose result nothing
// reads into a nop; true when it removed one.
bool eliminate_dead_pure_calls(IrModule& m);

}  // namespace cc_core::purity
