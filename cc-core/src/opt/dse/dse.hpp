// Dead stores: stores a later store of the same block overwrites before
// anything reads them, stores that write back what a location already
// holds, stores into stack slots no load ever reads, and stores that put a
// global's just-loaded value back into it.
//
// Every removed store becomes a nop in its own slot, so instruction
// positions and source lines stay aligned; the dead-code steps tidy up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "cc-core/ir/ir.hpp"

namespace cc_core::dse {

// What the block-local elimination knows of the function's addresses:
// constant-offset gep links, the first global_addr of every symbol, and
// the stack slots and symbols every pointer may point into.
struct AddressFacts {
  HashMap<ValId, std::pair<ValId, std::int64_t>> links;
  HashMap<ValId, ValId> aliases;
  HashMap<ValId, HashSet<ValId>> points_to;
};

AddressFacts collect_address_facts(const IrFunction& f);
// The root value and byte offset an address resolves to (nothing for a
// constant address); at most 64 links are followed.
std::optional<std::pair<ValId, std::int64_t>> resolve_address(const AddressFacts& facts,
                                                              const IrOperand& ptr);

// Removes, block by block, the stores overwritten before any possible read
// and the stores of a value the location is known to hold.
bool eliminate_dead_stores(IrFunction& f);

// Removes the stack slots only ever stored into, and the stores into
// non-escaping slots whose bytes no load of the function reads.
bool remove_dead_alloca_stores(IrFunction& f);

// Removes, block by block, a store to a global of the value just loaded
// from it when nothing in between stored or called. `excluded` names the
// globals never touched; `defined` the module's own globals (a name it
// lacks is never a candidate either).
bool remove_dead_self_stores(IrFunction& f, const HashSet<std::string>& excluded,
                             const HashMap<std::string, bool>& defined);

}  // namespace cc_core::dse
