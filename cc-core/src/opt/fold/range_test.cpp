// Range tests of merged comparisons. Only the 8-, 16- and 32-bit integer
// comparisons of a value against a constant give a bound.
#include "opt/fold/range_test.hpp"

#include <limits>

namespace cc_core::fold {
namespace {

struct Limits {
  std::int64_t min, max;
};

// Types without limits here give no bound at all. With 32 bits at most, the c + 1 and c - 1 of
// bound_of cannot overflow 64 bits.
std::optional<Limits> limits_of(IrType t) {
  switch (t) {
    case IrType::I8:
      return Limits{-128, 127};
    case IrType::I16:
      return Limits{-32768, 32767};
    case IrType::I32:
      return Limits{std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max()};
    case IrType::U8:
      return Limits{0, 255};
    case IrType::U16:
      return Limits{0, 65535};
    case IrType::U32:
      return Limits{0, 4294967295LL};
    default:
      return std::nullopt;
  }
}

// Reads the low bits of c the way type t does, so that 255 becomes -1 as I8 and -1 becomes 255 as
// U8. The default case zero-extends 32 bits, which suits U32, the one type left after limits_of.
std::int64_t constant_in(IrType t, std::int64_t c) {
  const auto low = static_cast<std::uint32_t>(c);
  switch (t) {
    case IrType::I8:
      return static_cast<std::int8_t>(low);
    case IrType::I16:
      return static_cast<std::int16_t>(low);
    case IrType::I32:
      return static_cast<std::int32_t>(low);
    case IrType::U8:
      return low & 0xFF;
    case IrType::U16:
      return low & 0xFFFF;
    default:
      return low;
  }
}

// "value OP c" for a constant on the right; a constant on the left swaps
// the operator. Holds: the values that satisfy it; else those that fail.
std::optional<ComparisonBound> bound_of(IrBinOp op, IrType ty, const IrOperand& lhs,
                                        const IrOperand& rhs, bool holds) {
  const auto lim = limits_of(ty);
  // Exactly one side must be a constant.
  if (!lim || lhs.is_const() == rhs.is_const()) return std::nullopt;
  const bool right = rhs.is_const();
  const ValId v = right ? lhs.id() : rhs.id();
  const std::int64_t c = constant_in(ty, right ? rhs.constant() : lhs.constant());
  // `5 < v` is read as `v > 5`. Equality tests and non-comparisons give no bound, whichever switch
  // they meet first.
  if (!right) {
    switch (op) {
      case IrBinOp::CmpLt:
        op = IrBinOp::CmpGt;
        break;
      case IrBinOp::CmpLe:
        op = IrBinOp::CmpGe;
        break;
      case IrBinOp::CmpGt:
        op = IrBinOp::CmpLt;
        break;
      case IrBinOp::CmpGe:
        op = IrBinOp::CmpLe;
        break;
      default:
        return std::nullopt;
    }
  }
  // The values failing `v < c` are those of `v >= c`, so c itself changes sides together with the
  // direction.
  if (!holds) {
    switch (op) {
      case IrBinOp::CmpLt:
        op = IrBinOp::CmpGe;
        break;
      case IrBinOp::CmpLe:
        op = IrBinOp::CmpGt;
        break;
      case IrBinOp::CmpGt:
        op = IrBinOp::CmpLe;
        break;
      case IrBinOp::CmpGe:
        op = IrBinOp::CmpLt;
        break;
      default:
        return std::nullopt;
    }
  }
  // Inclusive forms become strict ones: `v <= 20` gives v < 21, and `v >= 10` gives v > 9.
  switch (op) {
    case IrBinOp::CmpLt:
      return ComparisonBound{v, false, c};
    case IrBinOp::CmpLe:
      // `v <= max` holds for the whole type and bounds nothing; `v >= min` is refused below for
      // the same reason.
      if (c >= lim->max) return std::nullopt;
      return ComparisonBound{v, false, c + 1};
    case IrBinOp::CmpGt:
      return ComparisonBound{v, true, c};
    case IrBinOp::CmpGe:
      if (c <= lim->min) return std::nullopt;
      return ComparisonBound{v, true, c - 1};
    default:
      return std::nullopt;
  }
}

bool range_is_wide(IrType t) {
  switch (t) {
    case IrType::I32:
    case IrType::U32:
    case IrType::I64:
    case IrType::U64:
    case IrType::Ptr:
    case IrType::F32:
    case IrType::F64:
    case IrType::F80:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<ComparisonBound> comparison_bound(IrBinOp op, IrType ty, const IrOperand& lhs,
                                                const IrOperand& rhs) {
  return bound_of(op, ty, lhs, rhs, true);
}

std::optional<ComparisonBound> negated_comparison_bound(IrBinOp op, IrType ty, const IrOperand& lhs,
                                                        const IrOperand& rhs) {
  return bound_of(op, ty, lhs, rhs, false);
}

// Walks from v back towards its source, passing only extensions from 8 or 16 bits. The type
// returned is empty when no cast was passed.
std::pair<ValId, std::optional<IrType>> strip_widening_exts(ValId v, const CastTable& casts) {
  std::optional<IrType> last;
  bool zext_seen = false;
  // Each step passes a cast that defines the value it starts from, so a
  // walk longer than the table has met a cycle.
  for (std::size_t steps = 0; steps <= casts.size(); ++steps) {
    auto it = casts.find(v);
    if (it == casts.end()) break;
    const inst::Cast& c = it->second;
    bool pass = false;
    // A Sext beneath a Zext already passed stops the walk: I8 -1 sign-extended to 16 bits and then
    // zero-extended is 65535, no longer -1. A Zext beneath a Sext is passed, as U8 200 stays 200
    // through both.
    if (c.kind == IrCastKind::Sext && !zext_seen) {
      pass =
          (c.from == IrType::I8 && (c.to == IrType::I16 || c.to == IrType::U16 || range_is_wide(c.to))) ||
          (c.from == IrType::I16 && range_is_wide(c.to));
    } else if (c.kind == IrCastKind::Zext) {
      pass =
          (c.from == IrType::U8 && (c.to == IrType::I16 || c.to == IrType::U16 || range_is_wide(c.to))) ||
          (c.from == IrType::U16 && range_is_wide(c.to));
      zext_seen |= pass;
    }
    if (!pass) break;
    last = c.from;
    // The source is a value here, because add keeps casts of constants out of the table.
    v = c.src.id();
  }
  return {v, last};
}

// A later instruction with the same result replaces the earlier entry.
void RangeTestTables::add(const IrInst& i) {
  if (const auto* x = inst_as<inst::BinOp>(i))
    binops.insert_or_assign(x->dst, *x);
  else if (const auto* c = inst_as<inst::Cast>(i); c && c->src.is_value())
    casts.insert_or_assign(c->dst, *c);
}

RangeTestTables range_test_tables(const IrFunction& f) {
  RangeTestTables t;
  for (const auto& blk : f.blocks)
    for (const auto& i : blk.insts) t.add(i);
  return t;
}

bool is_range_test_pair(const IrFunction& f, const IrOperand& a, const IrOperand& b, IrBinOp op) {
  // These refusals come first because building the tables reads the whole function.
  if (a.is_const() || b.is_const() || a == b) return false;
  if (op != IrBinOp::And && op != IrBinOp::Or) return false;
  return is_range_test_pair(range_test_tables(f), a, b, op);
}

bool is_range_test_pair(const RangeTestTables& t, const IrOperand& a, const IrOperand& b,
                        IrBinOp op) {
  if (a.is_const() || b.is_const() || a == b) return false;
  if (op != IrBinOp::And && op != IrBinOp::Or) return false;
  const auto ia = t.binops.find(a.id());
  const auto ib = t.binops.find(b.id());
  if (ia == t.binops.end() || ib == t.binops.end()) return false;
  const inst::BinOp* da = &ia->second;
  const inst::BinOp* db = &ib->second;
  if (da->ty != db->ty) return false;
  const CastTable& casts = t.casts;
  const bool is_or = op == IrBinOp::Or;
  // Both operators come down to "above one bound or below the other". Or takes the comparisons as
  // they are; And takes their negations, as `not (a and b)` is `not a or not b`. `v >= 10` and `v
  // <= 20` become v < 10 and v > 20.
  auto ra = is_or ? comparison_bound(da->op, da->ty, da->lhs, da->rhs)
                  : negated_comparison_bound(da->op, da->ty, da->lhs, da->rhs);
  auto rb = is_or ? comparison_bound(db->op, db->ty, db->lhs, db->rhs)
                  : negated_comparison_bound(db->op, db->ty, db->lhs, db->rhs);
  // Two bounds in the same direction enclose no interval.
  if (!ra || !rb || ra->above == rb->above) return false;
  const ComparisonBound& g = ra->above ? *ra : *rb;
  const ComparisonBound& l = ra->above ? *rb : *ra;
  if (g.value != l.value) {
    auto sg = strip_widening_exts(g.value, casts);
    auto sl = strip_widening_exts(l.value, casts);
    // Different ids pass if they lead back to one value through the same source type. The type
    // counts: one byte can be -1 sign-extended and 255 zero-extended.
    if (sg != sl) return false;
  }
  // The interval runs from l.bound to g.bound inclusive, so equal bounds leave one value. `v >=
  // 20` and `v <= 10` give g 10 and l 20, an empty interval, and are refused.
  return g.bound >= l.bound;
}

}  // namespace cc_core::fold
