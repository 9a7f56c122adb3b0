// Inclusive integer bounds of a function's SSA values: bounds that hold in
// the whole function and tighter ones that hold inside particular blocks,
// and the queries every consumer reads them through.
//
// A value without an entry is unknown (the full signed 64-bit range); a low
// bound above the high bound means the value cannot occur. Values of every
// integer type are held as their signed 64-bit number; an unsigned 64-bit
// value with the top bit set is held as the negative number of its bits.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core::fold {
class DominatorMemo;  // opt/fold/cfg_dominators.hpp
}

namespace cc_core::range {

inline constexpr std::int64_t kMinBound = std::numeric_limits<std::int64_t>::min();
inline constexpr std::int64_t kMaxBound = std::numeric_limits<std::int64_t>::max();
inline constexpr ValueRange kFullRange{kMinBound, kMaxBound};
inline constexpr ValueRange kEmptyRange{kMaxBound, kMinBound};

struct RangeFacts {
  // One map per block, in the order of the function's block list.
  std::vector<HashMap<ValId, ValueRange>> block_facts;
  HashMap<ValId, ValueRange> value_ranges;
};

// What is known of the integers stored in a read-only global, per width and
// signedness of the load that reads it.
struct IntegerDomain {
  std::optional<ValueRange> i32, u32, i16, u16, i8, u8;
};

// Integer domains of read-only globals, keyed by symbol name.
using ReadonlyIntegerDomains = HashMap<std::string, IntegerDomain>;

// The facts of a function: a range for every parameter and every result of
// a reachable instruction, and the facts the branches into each block give.
// The function is only read. The dominator tree comes from `doms` when the
// caller keeps one (it holds the tree while the analysis runs).
RangeFacts analyze_ranges(const IrFunction& f, const ReadonlyIntegerDomains& domains,
                          fold::DominatorMemo* doms = nullptr);

// The range of an operand inside the block at `block_pos` (below the number
// of blocks): [c, c] for a constant, else the function-wide range narrowed by
// the block's fact.
ValueRange operand_range(const RangeFacts& facts, const IrOperand& o, std::size_t block_pos);
// The function-wide range, block facts ignored.
ValueRange operand_bounds(const RangeFacts& facts, const IrOperand& o);
bool fits_i16_at(const RangeFacts& facts, const IrOperand& o, std::size_t block_pos);
bool fits_u16_at(const RangeFacts& facts, const IrOperand& o, std::size_t block_pos);

// The decision of one comparison from the ranges of its two operands, or
// none when the ranges do not decide it.
std::optional<bool> decide_comparison(IrBinOp op, IrType ty, ValueRange lhs, ValueRange rhs);

// The building blocks the analysis and its tests share.
inline bool is_empty(ValueRange r) { return r.lo > r.hi; }
inline bool is_full(ValueRange r) { return r.lo == kMinBound && r.hi == kMaxBound; }
inline ValueRange intersect(ValueRange a, ValueRange b) {
  return {a.lo > b.lo ? a.lo : b.lo, a.hi < b.hi ? a.hi : b.hi};
}
// The values a type can hold: full for 64-bit, floating-point and pointer types.
ValueRange type_range(IrType ty);

using RangeMap = HashMap<ValId, ValueRange>;
ValueRange map_range(const RangeMap& m, const IrOperand& o);
ValueRange range_in_two_maps(const RangeMap& first, const RangeMap& second, const IrOperand& o);

struct BinopDef {
  IrOperand lhs;
  IrBinOp op = IrBinOp::Add;
  IrType ty = IrType::I32;
  IrOperand rhs;
};
// The first binop of the function (in block order) defining each value.
using BinopDefs = IndexMap<ValId, BinopDef>;
BinopDefs index_binop_defs(const IrFunction& f);
std::optional<BinopDef> defining_binop(const BinopDefs& defs, ValId v);
// k with v = base + k, from v = base + k, k + base or base - c.
std::optional<std::int64_t> offset_from(const BinopDefs& defs, ValId v, ValId base);

}  // namespace cc_core::range
