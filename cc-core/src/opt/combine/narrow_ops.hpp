// Narrowing of arithmetic whose upper bits nobody reads, with the value
// queries it rests on.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "cc-core/ir/ir.hpp"
#include "opt/combine/early_groups.hpp"
#include "opt/combine/queries.hpp"

namespace cc_core::combine {

// An unsigned upper bound of the operand's value, when one is known
// within `depth` definitions.
std::optional<std::uint64_t> value_upper_bound(const IrOperand& op, int depth,
                                               const DefPositions& defs,
                                               const std::vector<IrBlock>& blocks);
// Whether the operand can be computed in `width` bytes (1, 2 or 4) from
// narrow sources through single-use additive and bitwise operations.
bool narrowable_to_width(const IrOperand& op, unsigned width, const std::vector<IrBlock>& blocks,
                         const DefPositions& defs, const UseCounts& uses, int depth);

// A Trunc of a single-use BinOp re-types the BinOp in the narrow type (a
// division or right shift of a small value becomes an unsigned narrow
// right shift), until no such pair is left. One step of the outer rounds;
// its first scan reads the tables `tables` keeps (null: counted afresh).
bool narrow_truncated_ops(IrFunction& f, TableMemo* tables);

}  // namespace cc_core::combine
