// Two bound tests of one value joined by And (x >= lo and x <= hi) or by
// Or (x < lo or x > hi) become one unsigned comparison of x - lo with
// hi - lo, made on the narrow value when x is an extension and both bounds
// fit the narrow type.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "cc-core/ir/query.hpp"
#include "opt/combine/branch_rules.hpp"

namespace cc_core::combine {
namespace {

// Which end of the interval a test bounds: Low for x >= lo or x < lo, High for x <= hi or x > hi.
enum class Side : std::uint8_t { Low, High };

// In both forms `e` is the last value inside the interval on its side, so two bounds make a closed
// interval: And asks whether x lies in it, Or whether x lies outside it.
struct Bound {
  ValId x;
  Side side;
  std::int64_t e;
};

struct TypeRange {
  std::int64_t lo, hi;
};

// Types wider than 32 bits give nothing, which keeps k + 1 and hi - lo far from the limits of
// int64.
std::optional<TypeRange> range_of(IrType t) {
  switch (t) {
    case IrType::I8: return TypeRange{-128, 127};
    case IrType::I16: return TypeRange{-32768, 32767};
    case IrType::I32: return TypeRange{INT32_MIN, INT32_MAX};
    case IrType::U8: return TypeRange{0, 255};
    case IrType::U16: return TypeRange{0, 65535};
    case IrType::U32: return TypeRange{0, UINT32_MAX};
    default: return std::nullopt;
  }
}

// One bound test as x >= e / x <= e (`inclusive`, the And form) or as
// x < e / x > e (the Or form); nothing when the adjustment by one would
// leave the type's range.
std::optional<Bound> normalise(IrBinOp op, IrType ty, const IrOperand& a, const IrOperand& b,
                               bool inclusive) {
  if (op != IrBinOp::CmpLt && op != IrBinOp::CmpLe && op != IrBinOp::CmpGt &&
      op != IrBinOp::CmpGe)
    return std::nullopt;
  const auto range = range_of(ty);
  if (!range || a.is_const() == b.is_const()) return std::nullopt;
  // Mirroring puts the constant on the right: 5 < x is read as x > 5, so the cases below handle
  // one operand order.
  if (a.is_const()) op = ir::mirrored_compare(op);
  const IrOperand& x = a.is_value() ? a : b;
  // Only the low 32 bits count, reread by the signedness of the type. A constant -1 becomes
  // 4294967295 for U32; for U8 the same reading lies above 255 and is refused below.
  const std::uint32_t low = static_cast<std::uint32_t>(a.is_const() ? a.constant() : b.constant());
  const std::int64_t k = ir::is_signed_type(ty)
                            ? static_cast<std::int64_t>(static_cast<std::int32_t>(low))
                            : static_cast<std::int64_t>(low);
  // A constant outside the type's range is not a bound of its values.
  if (k < range->lo || k > range->hi) return std::nullopt;
  const bool at_min = k == range->lo;
  const bool at_max = k == range->hi;
  // In the And form the strict tests move by one into the interval: x < 10 gives High 9, x > 10
  // gives Low 11. At the end of the type there is no such neighbour, so x < 0 on U8 is refused.
  if (inclusive) {
    switch (op) {
      case IrBinOp::CmpLt:
        if (at_min) return std::nullopt;
        return Bound{x.id(), Side::High, k - 1};
      case IrBinOp::CmpLe: return Bound{x.id(), Side::High, k};
      case IrBinOp::CmpGt:
        if (at_max) return std::nullopt;
        return Bound{x.id(), Side::Low, k + 1};
      default: return Bound{x.id(), Side::Low, k};
    }
  }
  // The Or form describes the values left out, so here the non-strict tests move: x <= 9 or x >=
  // 21 gives Low 10 and High 20.
  switch (op) {
    case IrBinOp::CmpLt: return Bound{x.id(), Side::Low, k};
    case IrBinOp::CmpLe:
      if (at_max) return std::nullopt;
      return Bound{x.id(), Side::Low, k + 1};
    case IrBinOp::CmpGt: return Bound{x.id(), Side::High, k};
    default:
      if (at_min) return std::nullopt;
      return Bound{x.id(), Side::High, k - 1};
  }
}

IrType unsigned_of(IrType t) {
  switch (ir::int_width(t)) {
    case 8: return IrType::U8;
    case 16: return IrType::U16;
    default: return IrType::U32;
  }
}

// The low bits of c at the width of t, zero-extended: -5 cut to U8 is 251. The width must stay
// below 64 for the shift to be defined.
std::int64_t cut(std::int64_t c, IrType t) {
  const unsigned w = ir::int_width(t);
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(c) & ((std::uint64_t{1} << w) - 1));
}

// One comparison tests both bounds: a negative one turns into a huge unsigned number, and the Or
// of two numbers stays below `limit` only because `limit` is a power of two.
bool fit_u(std::int64_t lo, std::int64_t hi, std::uint64_t limit) {
  return (static_cast<std::uint64_t>(lo) | static_cast<std::uint64_t>(hi)) < limit;
}

// Adding `half` maps -half..half-1 onto 0..2*half-1, so the unsigned trick works for signed types:
// with half 128, -128 becomes 0, 127 becomes 255 and -129 wraps to a huge number.
bool fit_s(std::int64_t lo, std::int64_t hi, std::int64_t half) {
  return (static_cast<std::uint64_t>(lo + half) | static_cast<std::uint64_t>(hi + half)) <
         static_cast<std::uint64_t>(2 * half);
}

struct CastEntry {
  IrCastKind kind;
  IrType from, to;
  ValId src;
};

// A planned edit of one And or Or. `inst` is its position before any insertion in the block.
struct RangeCheckRewrite {
  std::size_t inst;
  bool subtract;
  IrOperand lhs, rhs;
  IrType ty;
  IrBinOp op;
  std::int64_t lo = 0;  // subtract form: x - lo, then op against rhs
};

}  // namespace

// Plans all rewrites on the unedited function and applies them afterwards, so the tables and
// instruction pointers used for matching stay valid throughout the search.
bool combine_range_checks(IrFunction& f, const OptFlags& flags) {
  if (!switch_on(flags.strength_reduce, flags.level >= 1 && flags.opt_size == 0) ||
      f.blocks.empty())
    return false;
  struct BinEntry {
    IrOperand lhs, rhs;
    IrType ty;
    IrBinOp op;
  };
  HashMap<ValId, BinEntry> binops;
  HashMap<ValId, CastEntry> casts;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      if (const auto* bo = inst_as<inst::BinOp>(i))
        binops[bo->dst] = BinEntry{bo->lhs, bo->rhs, bo->ty, bo->op};
      else if (const auto* c = inst_as<inst::Cast>(i); c && c->src.is_value())
        casts[c->dst] = CastEntry{c->kind, c->from, c->to, c->src.id()};
    }
  auto cast_of = [&](ValId v) -> const CastEntry* {
    const auto it = casts.find(v);
    return it == casts.end() ? nullptr : &it->second;
  };
  // The narrow value an extension chain starts from, and its type.
  auto trace = [&](ValId v) -> std::optional<std::pair<ValId, IrType>> {
    // The walk goes from the outermost cast inwards. Below a Zext a Sext no longer keeps the
    // value: I8 -1 sign-extended to 16 bits and then zero-extended reads 65535, so the chain ends
    // there.
    bool crossed_zext = false;
    std::optional<std::pair<ValId, IrType>> root;
    for (const CastEntry* c = cast_of(v); c; c = cast_of(v)) {
      const bool zext = c->kind == IrCastKind::Zext &&
                        (c->from == IrType::U8 || c->from == IrType::U16);
      const bool sext = c->kind == IrCastKind::Sext && !crossed_zext &&
                        (c->from == IrType::I8 || c->from == IrType::I16);
      if (!zext && !sext) break;
      const bool wide_to = c->to != IrType::I8 && c->to != IrType::I16 && c->to != IrType::U8 &&
                           c->to != IrType::U16 && c->to != IrType::Void;
      const bool byte_to_half = (c->to == IrType::I16 || c->to == IrType::U16) &&
                                c->from == (zext ? IrType::U8 : IrType::I8);
      if (!wide_to && !byte_to_half) break;
      crossed_zext |= zext;
      v = c->src;
      root = std::make_pair(v, c->from);
    }
    return root;
  };
  std::map<std::size_t, std::vector<RangeCheckRewrite>> by_block;
  for (std::size_t bi = 0; bi < f.blocks.size(); ++bi) {
    const auto& insts = f.blocks[bi].insts;
    for (std::size_t ii = 0; ii < insts.size(); ++ii) {
      const auto* bo = inst_as<inst::BinOp>(insts[ii]);
      if (!bo || (bo->op != IrBinOp::And && bo->op != IrBinOp::Or) || !bo->lhs.is_value() ||
          !bo->rhs.is_value() || bo->lhs == bo->rhs)
        continue;
      const auto e1 = binops.find(bo->lhs.id());
      const auto e2 = binops.find(bo->rhs.id());
      if (e1 == binops.end() || e2 == binops.end() || e1->second.ty != e2->second.ty) continue;
      const bool is_and = bo->op == IrBinOp::And;
      const IrType t = e1->second.ty;
      const auto b1 = normalise(e1->second.op, t, e1->second.lhs, e1->second.rhs, is_and);
      const auto b2 = normalise(e2->second.op, t, e2->second.lhs, e2->second.rhs, is_and);
      // Two bounds on the same side do not enclose an interval.
      if (!b1 || !b2 || b1->side == b2->side) continue;
      const Bound& low = b1->side == Side::Low ? *b1 : *b2;
      const Bound& high = b1->side == Side::Low ? *b2 : *b1;
      const std::int64_t lo = low.e;
      const std::int64_t hi = high.e;
      ValId x = low.x;
      IrType s = t;
      // With one shared x, each extension is peeled off while both bounds fit its source type. A
      // bound that does not fit just ends the peeling, since the test on the wider value is still
      // correct.
      if (low.x == high.x) {
        for (const CastEntry* c = cast_of(x); c; c = cast_of(x)) {
          bool fits = false;
          if (c->kind == IrCastKind::Zext && c->from == IrType::U16) fits = fit_u(lo, hi, 0x10000);
          else if (c->kind == IrCastKind::Zext && c->from == IrType::U8) fits = fit_u(lo, hi, 256);
          else if (c->kind == IrCastKind::Sext && c->from == IrType::I16) fits = fit_s(lo, hi, 32768);
          else if (c->kind == IrCastKind::Sext && c->from == IrType::I8) fits = fit_s(lo, hi, 128);
          if (!fits) break;
          x = c->src;
          s = c->from;
        }
      } else {
        // The two tests may read separate extensions of one narrow value. They can be joined only
        // on that common root, so here bounds that do not fit give up the whole rewrite.
        const auto rl = trace(low.x);
        const auto rh = trace(high.x);
        if (!rl || !rh || *rl != *rh) continue;
        x = rl->first;
        s = rl->second;
        bool fits = false;
        if (s == IrType::I8) fits = lo >= -128 && lo <= 127 && hi >= -128 && hi <= 127;
        else if (s == IrType::I16) fits = lo >= -32768 && lo <= 32767 && hi >= -32768 && hi <= 32767;
        else if (s == IrType::U8) fits = fit_u(lo, hi, 256);
        else if (s == IrType::U16) fits = fit_u(lo, hi, 0x10000);
        if (!fits) continue;
      }
      const IrType u = unsigned_of(s);
      RangeCheckRewrite r{ii, false, IrOperand::v(x), IrOperand::c(0), s, IrBinOp::CmpEq};
      // The interval is empty: x >= 10 and x <= 5 cannot hold, while x < 10 or x > 5 must. The
      // result is written as an Add of 0 or 1 and 0.
      if (hi < lo) {
        r = RangeCheckRewrite{ii, false, IrOperand::c(is_and ? 0 : 1), IrOperand::c(0), IrType::I32,
                    IrBinOp::Add};
      } else if (lo == hi) {
        r.rhs = IrOperand::c(cut(lo, s));
        r.op = is_and ? IrBinOp::CmpEq : IrBinOp::CmpNe;
      } else {
        // Subtracting lo wraps values below it to large unsigned ones, so one comparison checks
        // both ends. For 48..57 on U8, 50 gives 2 <= 9, while 40 gives 248 and fails.
        r.ty = u;
        r.op = is_and ? IrBinOp::CmpLe : IrBinOp::CmpGt;
        // No subtraction is needed from zero: a negative x read as unsigned already lies above hi,
        // as I8 -1 reads 255 against 100.
        if (lo == 0) {
          r.rhs = IrOperand::c(cut(hi, u));
        } else {
          r.subtract = true;
          r.lo = cut(lo, u);
          r.rhs = IrOperand::c(cut(hi - lo, u));
        }
      }
      by_block[bi].push_back(r);
    }
  }
  for (auto& [bi, rewrites] : by_block) {
    IrBlock& b = f.blocks.at(bi);
    // Working from the last position back keeps the remaining positions right when a Sub is
    // inserted.
    std::sort(rewrites.begin(), rewrites.end(),
              [](const RangeCheckRewrite& a, const RangeCheckRewrite& c) { return a.inst > c.inst; });
    for (const RangeCheckRewrite& r : rewrites) {
      std::size_t at = r.inst;
      IrOperand lhs = r.lhs;
      if (r.subtract) {
        const ValId n = ir::fresh_value(f, r.ty);
        ir::block_insert_inst(b, at, inst::BinOp{n, IrBinOp::Sub, r.ty, r.lhs, IrOperand::c(r.lo)});
        lhs = IrOperand::v(n);
        // The inserted Sub has pushed the And or Or one place down.
        ++at;
      }
      // The instruction is overwritten in place and keeps its result, so its readers need no
      // change. The two old tests stay for any other readers.
      if (auto* bo = inst_as<inst::BinOp>(b.insts.at(at))) {
        bo->op = r.op;
        bo->ty = r.ty;
        bo->lhs = lhs;
        bo->rhs = r.rhs;
      }
    }
  }
  return !by_block.empty();
}

}  // namespace cc_core::combine
