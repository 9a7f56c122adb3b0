// Adjacent narrow copies merged into one wider copy; each pass returns true
// when it merged a pair.
#pragma once

#include "cc-core/ir/ir.hpp"
#include "opt/combine/combine.hpp"

namespace cc_core::combine {

class TableMemo;  // opt/combine/queries.hpp
// Both steps read through `tables` read the use counts and definition
// positions the combiner's driver keeps there while it holds the
// function (null: counted afresh).

// Byte copies into halfword copies, between memory known to lie at even
// addresses (frame slots, globals of two bytes or more this module
// defines: `writable_inits` names those).
bool merge_byte_copies(IrFunction& f, const NameSet& excluded_globals,
                       const WritableInits& writable_inits, TableMemo* tables);
// Halfword copies into 32-bit copies, where the first store cannot write
// what the second load reads.
bool merge_half_copies(IrFunction& f, const NameSet& excluded_globals, TableMemo* tables);

}  // namespace cc_core::combine
