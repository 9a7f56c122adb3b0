// Wide loads whose only use truncates them, or extracts one byte of them,
// narrowed to the bytes kept.
#pragma once

#include "cc-core/ir/ir.hpp"
#include "cc-core/options.hpp"

namespace cc_core::combine {

class TableMemo;  // opt/combine/queries.hpp

// Both steps read through `tables` read the use counts and definition
// positions the combiner's driver keeps there while it holds the
// function (null: counted afresh).

// True when it narrowed a load.
bool narrow_truncated_loads(IrFunction& f, TableMemo* tables);
// A 16- or 32-bit load whose only use picks one byte (through extensions,
// truncations, right shifts by whole bytes, then a mask with 255 or a
// truncation to 8 bits) becomes a byte load of that byte; from level 1.
bool narrow_byte_extract_loads(IrFunction& f, const OptFlags& flags, TableMemo* tables);

}  // namespace cc_core::combine
