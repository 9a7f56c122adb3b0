// Sixteen-bit narrowing of 32-bit arithmetic webs, and the narrow
// recomputation and widening of 8- and 16-bit loop phis; steps of the
// outer rounds, each true when it rewrote something.
#pragma once

#include "cc-core/ir/ir.hpp"

namespace cc_core::combine {

class TableMemo;  // opt/combine/queries.hpp
// The steps below that take `tables` read the use counts and definition
// positions the combiner's driver keeps there while it holds the
// function (null: counted afresh).

// The 32-bit values whose upper 16 bits are known to be zero: 8- and
// 16-bit zero extensions, Ands with such a value or a constant, Ors and
// Xors of two, and phis of them, to a fixed point.
HashSet<ValId> upper_zero_values(const std::vector<IrBlock>& blocks);

// The defined values whose upper 16 bits no use needs (when 32-bit): the
// demand of stores, calls, compares and the rest follows Adds, Subs,
// masks, Shls, negations and phis back to their operands.
HashSet<ValId> upper_half_demand(const IrFunction& f);

// Add, Sub, And, Or, Xor and Shl webs on 32-bit values, fed by 8- and
// 16-bit extensions and constants and read only through narrow
// truncations, narrow stores and (when the upper half is zero) branches,
// run in I16 or U16.
bool narrow_arith_webs(IrFunction& f, TableMemo* tables);

// A U8 or U16 loop phi read only through one zero extension, fed by
// truncations of single-use arithmetic on that extension: the arithmetic
// is recomputed in the phi's type.
bool narrow_loop_updates(IrFunction& f, TableMemo* tables);

// A U8 or U16 phi of a loop of at most 24 instructions, read only through
// zero extensions to one width and fed by constants and single-use
// truncations from that width, is kept in the wide type: the truncations
// become masks and the extensions go away.
bool widen_loop_phis(IrFunction& f, TableMemo* tables);

}  // namespace cc_core::combine
