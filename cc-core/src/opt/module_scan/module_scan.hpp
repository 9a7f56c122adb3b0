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
// The symbols whose address escapes in some function: where a function
// takes a symbol's address more than once, its first address is asked.
HashSet<std::string> escaping_global_addresses(const IrModule& m);
// Every relocation target of every global, and every symbol whose address
// escapes in some function (`escaping`: escaping_global_addresses).
HashSet<std::string> collect_module_references(const IrModule& m, const HashSet<std::string>& escaping);
HashSet<std::string> collect_module_references(const IrModule& m);

}  // namespace cc_core::module_scan
