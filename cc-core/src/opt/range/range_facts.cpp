// The range queries over a function's recorded facts, and the small
// operations the analysis and the folds share.
#include "opt/range/range_facts.hpp"

#include <algorithm>

#include "cc-core/ir/query.hpp"

namespace cc_core::range {

// Looks up and compares integer bounds without changing the function or its facts. A lookup starts
// in map_range; operand_range narrows that result by the block's own entry, and the 16-bit fit
// tests build on it. decide_comparison touches no map and works only on the two ranges handed to
// it. Separately, index_binop_defs builds the table that defining_binop and offset_from search, so
// it has to run first.
ValueRange type_range(IrType ty) {
  switch (ty) {
    case IrType::I8: return {-128, 127};
    case IrType::I16: return {-32768, 32767};
    case IrType::I32: return {-2147483648LL, 2147483647LL};
    case IrType::U8: return {0, 255};
    case IrType::U16: return {0, 65535};
    case IrType::U32: return {0, 4294967295LL};
    default: return kFullRange;
  }
}

ValueRange map_range(const RangeMap& m, const IrOperand& o) {
  if (o.is_const()) return {o.constant(), o.constant()};
  auto it = m.find(o.id());
  return it == m.end() ? kFullRange : it->second;
}

ValueRange range_in_two_maps(const RangeMap& first, const RangeMap& second, const IrOperand& o) {
  ValueRange r = map_range(first, o);
  if (o.is_const()) return r;
  // Both facts hold at once, so they are intersected. Contradicting facts such as [0, 5] and [10,
  // 20] give [10, 5], an empty range that callers must test for.
  if (auto it = second.find(o.id()); it != second.end()) r = intersect(r, it->second);
  return r;
}

BinopDefs index_binop_defs(const IrFunction& f) {
  BinopDefs defs;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* x = inst_as<inst::BinOp>(i)) defs.try_emplace(x->dst, BinopDef{x->lhs, x->op, x->ty, x->rhs});
  return defs;
}

std::optional<BinopDef> defining_binop(const BinopDefs& defs, ValId v) {
  auto it = defs.find(v);
  if (it == defs.end()) return std::nullopt;
  return it->second;
}

std::optional<std::int64_t> offset_from(const BinopDefs& defs, ValId v, ValId base) {
  auto d = defining_binop(defs, v);
  if (!d) return std::nullopt;
  if (d->op == IrBinOp::Add) {
    if (d->lhs.is_value_of(base) && d->rhs.is_const()) return d->rhs.constant();
    // Addition commutes, so the constant may stand on either side; for Sub, c - base is no offset
    // from base and is not matched.
    if (d->rhs.is_value_of(base) && d->lhs.is_const()) return d->lhs.constant();
  } else if (d->op == IrBinOp::Sub && d->lhs.is_value_of(base) && d->rhs.is_const()) {
    // Negating the smallest 64-bit number would overflow.
    if (d->rhs.constant() == kMinBound) return std::nullopt;
    return -d->rhs.constant();
  }
  return std::nullopt;
}

ValueRange operand_bounds(const RangeFacts& facts, const IrOperand& o) {
  return map_range(facts.value_ranges, o);
}

ValueRange operand_range(const RangeFacts& facts, const IrOperand& o, std::size_t block_pos) {
  // Constants return before the position check, so block_pos matters only for values.
  if (o.is_const()) return {o.constant(), o.constant()};
  if (block_pos >= facts.block_facts.size()) ir::internal_error("range query for a block out of range");
  return range_in_two_maps(facts.value_ranges, facts.block_facts[block_pos], o);
}

bool fits_i16_at(const RangeFacts& facts, const IrOperand& o, std::size_t block_pos) {
  ValueRange r = operand_range(facts, o, block_pos);
  // The hi >= lo test rejects empty ranges: [10, 5] would otherwise pass both limits.
  return r.lo >= -32768 && r.hi >= r.lo && r.hi <= 32767;
}

bool fits_u16_at(const RangeFacts& facts, const IrOperand& o, std::size_t block_pos) {
  ValueRange r = operand_range(facts, o, block_pos);
  return r.lo >= 0 && r.hi >= r.lo && r.hi <= 65535;
}

std::optional<bool> decide_comparison(IrBinOp op, IrType ty, ValueRange x, ValueRange y) {
  if (is_empty(x) || is_empty(y)) return std::nullopt;
  if (ty == IrType::F32 || ty == IrType::F64 || ty == IrType::F80) return std::nullopt;
  ValueRange t = type_range(ty);
  // Bounds are compared as signed numbers, but a U64 or pointer with its top bit set is held as a
  // negative one and would sort below small values. Only ranges within the non-negative half are
  // decided.
  if (ty == IrType::U64 || ty == IrType::Ptr) t = {0, kMaxBound};
  // A U32 operand given as [-1, -1] is outside [0, 4294967295], so nothing is decided.
  if (x.lo < t.lo || x.hi > t.hi || y.lo < t.lo || y.hi > t.hi) return std::nullopt;
  const std::int64_t a = x.lo, b = x.hi, c = y.lo, d = y.hi;
  switch (op) {
    case IrBinOp::CmpEq:
    case IrBinOp::CmpNe: {
      std::optional<bool> eq;
      if (b < c || d < a) eq = false;
      else if (a == b && c == d && a == c) eq = true;
      if (!eq) return std::nullopt;
      return op == IrBinOp::CmpEq ? *eq : !*eq;
    }
    case IrBinOp::CmpLt:
      if (b < c) return true;
      if (a >= d) return false;
      return std::nullopt;
    case IrBinOp::CmpLe:
      // Touching ranges decide this but not CmpLt: for [0, 5] and [5, 9], 5 <= 5 gives true here,
      // while CmpLt finds neither 5 < 5 nor 0 >= 9.
      if (b <= c) return true;
      if (a > d) return false;
      return std::nullopt;
    case IrBinOp::CmpGt:
      if (a > d) return true;
      if (b <= c) return false;
      return std::nullopt;
    case IrBinOp::CmpGe:
      if (a >= d) return true;
      if (b < c) return false;
      return std::nullopt;
    default: return std::nullopt;
  }
}

}  // namespace cc_core::range
