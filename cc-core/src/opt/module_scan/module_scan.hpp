// Module symbol scans: which global symbols each value of a function may
// address, which globals code outside "main" reads, and which symbols'
// addresses leave the code that takes them.
#pragma once

#include <string>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core::module_scan {

// For every value that carries the address of at least one global symbol,
// the names it may carry, each once, in the order first added.
using GlobalAddressMap = HashMap<ValId, std::vector<std::string>>;

GlobalAddressMap collect_referenced_names(const IrFunction& f);
// The globals some function not named exactly "main" loads through an
// address it took.
HashSet<std::string> names_referenced_outside_main(const IrModule& m);
// Every relocation target of every global, and every symbol whose address
// escapes in some function.
HashSet<std::string> collect_module_references(const IrModule& m);

}  // namespace cc_core::module_scan
