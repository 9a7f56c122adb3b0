// Inclusive integer bounds of a function's SSA values: bounds that hold in
// the whole function and tighter ones that hold inside particular blocks,
// and the queries every consumer reads them through.
//
// A value without an entry is unknown (the full signed 64-bit range); a low
// bound above the high bound means the value cannot occur.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core::range {

inline constexpr ValueRange kFullRange{std::numeric_limits<std::int64_t>::min(),
                                       std::numeric_limits<std::int64_t>::max()};

struct RangeFacts {
  // One map per block, in the order of the function's block list.
  std::vector<HashMap<ValId, ValueRange>> block_facts;
  HashMap<ValId, ValueRange> value_ranges;
};

// Integer domains of read-only globals, keyed by symbol name.
using ReadonlyIntegerDomains = HashMap<std::string, ValueRange>;

// The facts of a function. Until the value analysis runs here it records no
// range: one empty map per block, which every consumer reads as unknown.
RangeFacts analyze_ranges(const IrFunction& f, const ReadonlyIntegerDomains& domains);

// The range of an operand inside the block at `block_pos` (below the number
// of blocks): [c, c] for a constant, else the function-wide range narrowed by
// the block's fact.
ValueRange operand_range(const RangeFacts& facts, const IrOperand& o, std::size_t block_pos);
// The function-wide range, block facts ignored.
ValueRange operand_bounds(const RangeFacts& facts, const IrOperand& o);
bool fits_i16_at(const RangeFacts& facts, const IrOperand& o, std::size_t block_pos);
bool fits_u16_at(const RangeFacts& facts, const IrOperand& o, std::size_t block_pos);

}  // namespace cc_core::range
