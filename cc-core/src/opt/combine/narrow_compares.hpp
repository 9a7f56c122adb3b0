// Comparisons and masks of values widened from 8 or 16 bits, narrowed to
// the widths the values have; steps of the outer rounds, each true when it
// rewrote something.
#pragma once

#include "cc-core/ir/ir.hpp"

namespace cc_core::combine {

class TableMemo;  // opt/combine/queries.hpp
// The steps below that take `tables` read the use counts and definition
// positions the combiner's driver keeps there while it holds the
// function (null: counted afresh).

// A comparison of extended values (and constants in the narrow range) in
// the narrow type, on the sources; a 32-bit difference of two 16-bit
// values compared with zero compares the values.
bool narrow_extended_compares(IrFunction& f);
// The readers of an And with a constant that only keep bits the constant
// keeps (narrow truncations and stores) read the And's other operand.
bool bypass_narrow_masks(IrFunction& f, TableMemo* tables);
// An And of an 8- or 16-bit extension with a constant inside the source's
// width, only tested or truncated, masks the source in its unsigned type.
bool narrow_extension_masks(IrFunction& f, TableMemo* tables);

}  // namespace cc_core::combine
