// The float constant folds of every round. The IR has no float constant
// operand: a float literal is a Bitcast of an I64 constant (an F32's bits in
// the upper half of the word, an F64's or F80's the double's bits), so the
// rule body cannot see through float arithmetic. This scan records
// negations, conversions, arithmetic and comparisons of such constants, and
// multiplications by 1.0 and -1.0, and applies them once the whole function
// has been looked at. It keeps away from results that are subnormal or not
// finite, unless the value is only compared. A magnitude from the
// library's fabs or fabsf is never below zero, so comparing it below zero
// or a negative constant is false (a NaN compares false as well).
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "cc-core/const_arith.hpp"
#include "cc-core/gvn.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"
#include "opt/combine/queries.hpp"
#include "opt/combine/round_steps.hpp"
#include "opt/purity/purity.hpp"

namespace cc_core::combine {
namespace {

// Positions are indexes, not pointers. They stay correct through apply because it overwrites
// instructions in place, with a Nop where one goes away, and never inserts or erases.
struct Pos {
  std::size_t block = 0, inst = 0;
};

// The type says how to read the word: 1.0 is 0x3F80000000000000 as an F32 and 0x3FF0000000000000
// as an F64, so the bits mean nothing without ty.
struct FloatConst {
  IrType ty = IrType::F64;
  std::int64_t bits = 0;
};

float f32_of(std::int64_t bits) {
  return std::bit_cast<float>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(bits) >> 32));
}

double f64_of(std::int64_t bits) {
  return std::bit_cast<double>(bits);
}

// The low half comes out zero, so two F32 literals can be compared as whole words, as
// multiply_by_one does.
std::int64_t bits_of(float v) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(v))
                                   << 32);
}

std::int64_t bits_of(double v) {
  return std::bit_cast<std::int64_t>(v);
}

// The constant's value as a double (an F32 widened exactly).
double value_of(const FloatConst& c) {
  return c.ty == IrType::F32 ? static_cast<double>(f32_of(c.bits)) : f64_of(c.bits);
}

// An F32 is tested at its own width: 1e-40 is subnormal as a float but would count as normal once
// widened to a double.
bool is_normal(const FloatConst& c) {
  return c.ty == IrType::F32 ? std::isnormal(f32_of(c.bits)) : std::isnormal(f64_of(c.bits));
}

// Zeros and infinities are not caught here, so callers must deal with them separately.
bool subnormal_or_nan(const FloatConst& c) {
  const int k = c.ty == IrType::F32 ? std::fpclassify(f32_of(c.bits))
                                    : std::fpclassify(f64_of(c.bits));
  return k == FP_SUBNORMAL || k == FP_NAN;
}

bool is_float_binop_type(IrType t) {
  return t == IrType::F32 || t == IrType::F64;
}

// Whether a double holds the 64-bit integer exactly.
bool double_exact(std::uint64_t magnitude) {
  if (magnitude == 0) return true;
  // Counts the bits from the highest to the lowest one set. 2^60 spans 64 - 3 - 60 = 1 bit and
  // passes; 2^53 + 1 spans 64 - 10 - 0 = 54 and fails.
  return 64 - std::countl_zero(magnitude) - std::countr_zero(magnitude) <= 53;
}

std::optional<std::int64_t> int_to_float(IrType from, IrType to, std::int64_t c) {
  const std::int64_t v = ir::normalize_to_type(c, from);
  const bool uns = ir::is_unsigned_type(from);
  // An unsigned 64-bit value with its top bit set is negative in v, so unsigned sources must
  // convert from u.
  const auto u = static_cast<std::uint64_t>(v);
  // The integer goes straight to float, which rounds once; a detour through double could round
  // twice and give a different last bit.
  if (to == IrType::F32) return bits_of(uns ? static_cast<float>(u) : static_cast<float>(v));
  if (to == IrType::F64) return bits_of(uns ? static_cast<double>(u) : static_cast<double>(v));
  if (to != IrType::F80) return std::nullopt;
  // An extended value is written as a double's bits: only integers a
  // double holds exactly keep their value.
  const std::uint64_t magnitude = uns || v >= 0 ? u : 0 - u;
  // The magnitude comes from unsigned subtraction, so the smallest I64 gives 2^63 without signed
  // overflow, and as a single bit it passes.
  if (!double_exact(magnitude)) return std::nullopt;
  return bits_of(uns ? static_cast<double>(u) : static_cast<double>(v));
}

// Truncates toward zero before the range test, so for U8 255.9 gives 255 and -0.5 gives 0, while
// 256.0 and -1.0 give nothing. 64-bit targets are not folded.
std::optional<std::int64_t> float_to_int(IrType to, double d) {
  // A NaN would pass both range tests below, since its comparisons are false, and would reach a
  // cast with no defined result.
  if (std::isnan(d)) return std::nullopt;
  const double t = std::trunc(d);
  double lo = 0, hi = 0;
  switch (to) {
    case IrType::I8: lo = -128.0, hi = 127.0; break;
    case IrType::I16: lo = -32768.0, hi = 32767.0; break;
    case IrType::I32: lo = -2147483648.0, hi = 2147483647.0; break;
    case IrType::U8: hi = 255.0; break;
    case IrType::U16: hi = 65535.0; break;
    case IrType::U32: hi = 4294967295.0; break;
    default: return std::nullopt;
  }
  if (t < lo || t > hi) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

// The function stays unchanged until apply, so constant() sees only literals that were there at
// the start. In (1.0 + 2.0) * 3.0 one call turns the sum into a literal, and only a further call
// can fold the product.
struct Scan {
  IrFunction& f;
  bool dce_enabled;
  HashMap<ValId, Pos> defs;
  // Values read by anything but a comparison, and values read at all.
  HashSet<ValId> other_uses, used;

  // Maps a result to the operand its readers take instead. Each entry goes with a position in
  // deleted, and replace() records both.
  gvn::ReplacementMap repl;
  std::vector<Pos> deleted;
  // An instruction to become a literal. Its result is not stored, because apply reads it from the
  // instruction being overwritten.
  struct ConstCast {
    Pos at;
    std::int64_t bits;
    IrType ty;
  };
  std::vector<ConstCast> casts;
  struct Negation {
    Pos at;
    ValId dst;
    IrType ty;
    IrOperand src;
  };
  std::vector<Negation> negations;
  // Only the operands and their type change; the comparison's opcode and result stay, so lhs and
  // rhs must keep their original sides.
  struct CompareRewrite {
    IrOperand lhs;
    Pos at;
    IrType ty;
    IrOperand rhs;
  };
  std::vector<CompareRewrite> compares;

  std::optional<FloatConst> constant(const IrOperand& op) const {
    if (!op.is_value()) return std::nullopt;
    auto it = defs.find(op.id());
    if (it == defs.end()) return std::nullopt;
    const auto* c = inst_as<inst::Cast>(f.blocks[it->second.block].insts[it->second.inst]);
    if (!c || c->kind != IrCastKind::Bitcast || c->from != IrType::I64 || !c->src.is_const() ||
        !ir::is_float_type(c->to))
      return std::nullopt;
    return FloatConst{c->to, c->src.constant()};
  }

  // The type must match the one the instruction works in, or the bits would be read in the wrong
  // layout.
  std::optional<FloatConst> constant_of(const IrOperand& op, IrType ty) const {
    auto c = constant(op);
    if (!c || c->ty != ty) return std::nullopt;
    return c;
  }

  // Must finish before scan: whether a result is only compared depends on readers that may stand
  // in later blocks.
  void build() {
    for (std::size_t bp = 0; bp < f.blocks.size(); ++bp) {
      const IrBlock& b = f.blocks[bp];
      for (std::size_t ip = 0; ip < b.insts.size(); ++ip) {
        const IrInst& i = b.insts[ip];
        ir::for_each_def(i, [&](ValId d) { defs.emplace(d, Pos{bp, ip}); });
        const auto* bo = inst_as<inst::BinOp>(i);
        const bool compare = bo && is_comparison(bo->op);
        // A value read by both a comparison and something else lands in both sets, so it is not
        // compare-only.
        ir::for_each_used_value(i, [&](ValId v) {
          used.insert(v);
          if (!compare) other_uses.insert(v);
        });
      }
      for (ValId v : ir::terminator_used_values(b.term)) {
        used.insert(v);
        other_uses.insert(v);
      }
    }
  }

  void replace(Pos at, ValId dst, const IrOperand& by) {
    repl[dst] = by;
    deleted.push_back(at);
  }

  void cast(Pos at, const inst::Cast& c) {
    // Handled before the literal lookup, because the source is a plain integer constant, which
    // constant() does not accept.
    if (c.kind == IrCastKind::IntToFloat) {
      if (!c.src.is_const() || !ir::is_float_type(c.to)) return;
      if (auto bits = int_to_float(c.from, c.to, c.src.constant())) casts.push_back({at, *bits, c.to});
      return;
    }
    auto k = constant(c.src);
    if (!k) return;
    // The value is read by the literal's own type, so this case does not need the type check that
    // follows.
    if (c.kind == IrCastKind::FloatToInt) {
      if (auto v = float_to_int(c.to, value_of(*k))) replace(at, c.dst, IrOperand::c(*v));
      return;
    }
    if (k->ty != c.from) return;
    if (c.kind == IrCastKind::FloatTrunc && c.from == IrType::F64 && c.to == IrType::F32) {
      const double d = f64_of(k->bits);
      const auto s = static_cast<float>(d);
      const bool zero = d == 0;
      // Zeros keep their sign. 1e-50 would turn into 0 and 1e300 into infinity, so both
      // conversions stay. A result of exactly FLT_MIN is refused too, as it may have been rounded
      // up from below the normal range.
      if (zero || (std::isnormal(d) && std::fabs(s) > FLT_MIN && std::isnormal(s)))
        casts.push_back({at, bits_of(s), IrType::F32});
      return;
    }
    if (c.kind == IrCastKind::FloatExt && c.from == IrType::F32 && c.to == IrType::F64) {
      const float s = f32_of(k->bits);
      // Widening is exact, but the word changes from the F32 layout to the double's, so the bits
      // must be rebuilt.
      if (s == 0 || std::isnormal(s))
        casts.push_back({at, bits_of(static_cast<double>(s)), IrType::F64});
    }
  }

  // Arithmetic of two constants; true when it was recorded or must be left
  // alone whole (a division by zero).
  bool arithmetic(Pos at, const inst::BinOp& b) {
    auto l = constant_of(b.lhs, b.ty);
    auto r = constant_of(b.rhs, b.ty);
    if (!l || !r) return false;
    // A result nobody reads does not count as only compared.
    const bool compare_only = used.contains(b.dst) && !other_uses.contains(b.dst);
    // Returning false still lets binop try the multiplication by 1.0 or -1.0, which needs no
    // arithmetic on the operand.
    if (subnormal_or_nan(*l) || subnormal_or_nan(*r)) return false;
    // This catches -0.0 as well. Nothing is recorded, so the division stays in the function.
    if (b.op == IrBinOp::Div && value_of(*r) == 0) return true;
    const bool zero_in = value_of(*l) == 0 || value_of(*r) == 0;
    if (auto res = const_eval::eval_float_binop(b.op, b.ty, l->bits, r->bits)) {
      const FloatConst rc{b.ty, *res};
      const double v = value_of(rc);
      const double least = b.ty == IrType::F32 ? FLT_MIN : DBL_MIN;
      // With a zero input, a zero or normal result is accepted. Otherwise zero is accepted only
      // from a sum or difference, as in x - x; a zero product of nonzero inputs, such as 1e-30f *
      // 1e-30f, is an underflow and stays. A nonzero result must also exceed the smallest normal
      // number.
      const bool fold = zero_in ? (is_normal(rc) || v == 0)
                                : ((b.op == IrBinOp::Add || b.op == IrBinOp::Sub) && v == 0) ||
                                      (is_normal(rc) && std::fabs(v) > least);
      if (!fold) return false;
      casts.push_back({at, *res, b.ty});
      return true;
    }
    // Reached only when the evaluator gives no result.
    if (!compare_only) return false;
    // Only compared: an overflow to infinity compares as one.
    std::int64_t bits = 0;
    // F32 operands are computed as floats so that they overflow where an F32 does: 3e38f + 3e38f
    // is infinite as a float but finite as a double.
    if (b.ty == IrType::F32) {
      const float x = f32_of(l->bits), y = f32_of(r->bits);
      const float v = b.op == IrBinOp::Add ? x + y : b.op == IrBinOp::Sub ? x - y
                      : b.op == IrBinOp::Mul ? x * y : x / y;
      if (!std::isinf(v)) return false;
      bits = bits_of(v);
    } else {
      const double x = f64_of(l->bits), y = f64_of(r->bits);
      const double v = b.op == IrBinOp::Add ? x + y : b.op == IrBinOp::Sub ? x - y
                       : b.op == IrBinOp::Mul ? x * y : x / y;
      if (!std::isinf(v)) return false;
      bits = bits_of(v);
    }
    casts.push_back({at, bits, b.ty});
    return true;
  }

  void multiply_by_one(Pos at, const inst::BinOp& b) {
    const std::int64_t one = b.ty == IrType::F32 ? bits_of(1.0f) : bits_of(1.0);
    const std::int64_t minus_one = b.ty == IrType::F32 ? bits_of(-1.0f) : bits_of(-1.0);
    // Comparing bits is exact here, since 1.0 and -1.0 each have a single encoding per type.
    auto is = [&](const IrOperand& op, std::int64_t bits) {
      auto c = constant_of(op, b.ty);
      return c && c->bits == bits;
    };
    if (is(b.rhs, one)) return replace(at, b.dst, b.lhs);
    if (is(b.lhs, one)) return replace(at, b.dst, b.rhs);
    if (is(b.rhs, minus_one)) return negations.push_back({at, b.dst, b.ty, b.lhs});
    if (is(b.lhs, minus_one)) negations.push_back({at, b.dst, b.ty, b.rhs});
  }

  void binop(Pos at, const inst::BinOp& b) {
    const bool arith = b.op == IrBinOp::Add || b.op == IrBinOp::Sub || b.op == IrBinOp::Mul ||
                       b.op == IrBinOp::Div;
    if (arith && is_float_binop_type(b.ty)) {
      if (arithmetic(at, b)) return;
      if (b.op == IrBinOp::Mul) multiply_by_one(at, b);
      return;
    }
    if (!is_comparison(b.op) || !ir::is_float_type(b.ty)) return;
    if (is_float_binop_type(b.ty)) {
      auto l = constant_of(b.lhs, b.ty), r = constant_of(b.rhs, b.ty);
      if (l && r)
        if (auto v = const_eval::eval_float_binop(b.op, b.ty, l->bits, r->bits))
          return replace(at, b.dst, IrOperand::c(*v));
      // Needs only one constant, so it also covers magnitudes of unknown values.
      if (magnitude_compare_false(b)) return replace(at, b.dst, IrOperand::c(0));
    }
    // Tries the converted integer on the left, then on the right. F80 comparisons reach this step
    // as well.
    if (auto m = match_int_float_compare(f, defs_view(), b.lhs, b.rhs, b.ty)) {
      compares.push_back({m->x, at, m->ty, IrOperand::c(m->q)});
    } else if (auto m2 = match_int_float_compare(f, defs_view(), b.rhs, b.lhs, b.ty)) {
      // The constant stays on the left, so 3.0 < (float)x becomes 3 < x with the opcode untouched.
      compares.push_back({IrOperand::c(m2->q), at, m2->ty, m2->x});
    }
  }

  // Whether the operand is the result of the library's fabs (F64) or fabsf
  // (F32); a routine of the module by that name is not the library's.
  bool is_magnitude(const IrOperand& op, IrType ty) const {
    if (!op.is_value()) return false;
    auto it = defs.find(op.id());
    if (it == defs.end()) return false;
    const auto* c = inst_as<inst::Call>(f.blocks[it->second.block].insts[it->second.inst]);
    if (!c || !c->data->fn_name || c->data->dst != op.id() || c->data->args.size() != 1 ||
        c->data->ret_ty != ty)
      return false;
    const std::string& name = *c->data->fn_name;
    if (!(name == "fabs" && ty == IrType::F64) && !(name == "fabsf" && ty == IrType::F32)) return false;
    return !purity::is_module_name(f, name);
  }

  // m < k and k > m with k zero or negative, m <= k and k >= m with k
  // negative: false for a magnitude m, whatever its operand was.
  bool magnitude_compare_false(const inst::BinOp& b) const {
    const bool left = is_magnitude(b.lhs, b.ty), right = is_magnitude(b.rhs, b.ty);
    // Equal flags mean that neither side is a magnitude or both are, and then there is no constant
    // to test against.
    if (left == right) return false;
    auto k = constant_of(left ? b.rhs : b.lhs, b.ty);
    if (!k || k->ty == IrType::F80) return false;
    const double v = value_of(*k);
    if (std::isnan(v)) return false;
    IrBinOp op = b.op;
    // Mirrors k > m into m < k and k >= m into m <= k. CmpEq merely stands for every other opcode,
    // as the test below never accepts it.
    if (right) op = op == IrBinOp::CmpGt ? IrBinOp::CmpLt : op == IrBinOp::CmpGe ? IrBinOp::CmpLe : IrBinOp::CmpEq;
    // m <= 0 is true for m = 0, so that form needs k strictly negative. A k of -0.0 counts as
    // zero.
    return (op == IrBinOp::CmpLt && v <= 0) || (op == IrBinOp::CmpLe && v < 0);
  }

  const HashMap<ValId, Pos>& defs_view() const { return defs; }

  std::optional<IntFloatCompare> match_int_float_compare(const IrFunction& fn,
                                                          const HashMap<ValId, Pos>& d,
                                                          const IrOperand& a, const IrOperand& b,
                                                          IrType p) const {
    if (!a.is_value()) return std::nullopt;
    auto it = d.find(a.id());
    if (it == d.end()) return std::nullopt;
    const auto* c = inst_as<inst::Cast>(fn.blocks[it->second.block].insts[it->second.inst]);
    if (!c || c->kind != IrCastKind::IntToFloat || c->to != p) return std::nullopt;
    auto k = constant_of(b, p);
    if (!k) return std::nullopt;
    return int_float_compare(c->src, c->from, p, value_of(*k));
  }

  void scan() {
    for (std::size_t bp = 0; bp < f.blocks.size(); ++bp) {
      const IrBlock& b = f.blocks[bp];
      for (std::size_t ip = 0; ip < b.insts.size(); ++ip) {
        const IrInst& i = b.insts[ip];
        const Pos at{bp, ip};
        if (const auto* n = inst_as<inst::Neg>(i)) {
          if (!dce_enabled || !is_float_binop_type(n->ty)) continue;
          // The sign is bit 63 in both layouts, so flipping it negates any literal without
          // arithmetic, zeros included: 1.0f goes from 0x3F80000000000000 to 0xBF80000000000000.
          if (auto k = constant_of(n->src, n->ty))
            casts.push_back({at, k->bits ^ std::numeric_limits<std::int64_t>::min(), n->ty});
        } else if (const auto* c = inst_as<inst::Cast>(i)) {
          cast(at, *c);
        } else if (const auto* bo = inst_as<inst::BinOp>(i)) {
          binop(at, *bo);
        }
      }
    }
  }

  IrInst& at(Pos p) { return f.blocks[p.block].insts[p.inst]; }

  bool apply() {
    if (repl.empty() && casts.empty() && negations.empty() && compares.empty()) return false;
    // These rewrites go in before replace_uses so that it also redirects their operands: with t =
    // x * 1.0 and u = t * -1.0, u becomes Neg t and then Neg x.
    for (const Negation& n : negations) at(n.at) = inst::Neg{n.dst, n.ty, n.src};
    for (const CompareRewrite& c : compares)
      if (auto* bo = inst_as<inst::BinOp>(at(c.at))) {
        bo->ty = c.ty;
        bo->lhs = c.lhs;
        bo->rhs = c.rhs;
      }
    for (const ConstCast& c : casts) {
      std::optional<ValId> dst;
      // The result must be read before the assignment below destroys the old instruction.
      ir::for_each_def(at(c.at), [&](ValId d) {
        if (!dst) dst = d;
      });
      if (dst) at(c.at) = inst::Cast{*dst, IrCastKind::Bitcast, IrType::I64, c.ty, IrOperand::c(c.bits)};
    }
    for (const Pos& p : deleted) at(p) = inst::Nop{};
    // A replacement by a value that is itself replaced reads the end of
    // the chain: its own definition is gone.
    for (auto& [v, op] : repl)
      for (std::size_t n = 0; n < repl.size() && op.is_value(); ++n) {
        // With b = a * 1.0 and c = b * 1.0, c first maps to b and ends up at a. The loop bound
        // keeps the walk finite even if entries led back to each other.
        auto it = repl.find(op.id());
        if (it == repl.end()) break;
        op = it->second;
      }
    gvn::replace_uses(f, repl);
    // Collected afresh, because `used` describes the function before the rewrites.
    HashSet<ValId> live;
    for (const IrBlock& b : f.blocks) {
      for (const IrInst& i : b.insts) ir::for_each_used_value(i, [&](ValId v) { live.insert(v); });
      for (ValId v : ir::terminator_used_values(b.term)) live.insert(v);
    }
    // Drops F32 and F64 literals that no longer have a reader, whatever dce_enabled says. One pass
    // is enough, since a literal reads no value and removing it frees no other.
    for (const auto& [v, p] : defs) {
      auto* c = inst_as<inst::Cast>(at(p));
      if (c && c->dst == v && c->kind == IrCastKind::Bitcast && c->from == IrType::I64 &&
          c->src.is_const() && is_float_binop_type(c->to) && !live.contains(v))
        at(p) = inst::Nop{};
    }
    return true;
  }
};

}  // namespace

// Turns a comparison of a converted integer with f into one of the integer with q, valid for every
// comparison opcode, or returns nothing.
std::optional<IntFloatCompare> int_float_compare(const IrOperand& x, IrType from, IrType p,
                                                 double f) {
  if (!ir::is_integer_type(from)) return std::nullopt;
  // Zero works for every integer width: rounding in the conversion never changes a sign or turns a
  // nonzero integer into zero.
  if (f == 0) return IntFloatCompare{x, from, 0};
  const unsigned significand = p == IrType::F32 ? 24 : p == IrType::F64 ? 53 : 64;
  // The conversion must be exact. An I32 of 16777217 becomes 16777216.0 as an F32 and would
  // compare equal to it, though the integers differ. A fractional f such as 2.5 has no integer
  // equal to it. The separate width test keeps 64-bit integers out for F80, whose 64-bit
  // significand would let them through.
  if (ir::int_width(from) > significand || !std::isfinite(f) || std::trunc(f) != f ||
      ir::int_width(from) == 64)
    return std::nullopt;
  const double lo = ir::is_unsigned_type(from) ? 0.0 : -std::ldexp(1.0, ir::int_width(from) - 1);
  const double hi = ir::is_unsigned_type(from) ? std::ldexp(1.0, ir::int_width(from)) - 1
                                               : std::ldexp(1.0, ir::int_width(from) - 1) - 1;
  // The constant must exist in the integer type: for I8 the bounds are -128 and 127, so 300.0 is
  // left to the float comparison.
  if (f < lo || f > hi) return std::nullopt;
  return IntFloatCompare{x, from, static_cast<std::int64_t>(f)};
}

// Returns whether anything was recorded and applied. The check up front avoids building the maps
// for a function without float work.
bool fold_float_constants(IrFunction& f, bool dce_enabled) {
  // Every fold starts at an instruction that computes, converts or makes
  // a float.
  if (!any_inst(f, [](const IrInst& i) {
        if (const auto* n = inst_as<inst::Neg>(i)) return ir::is_float_type(n->ty);
        if (const auto* c = inst_as<inst::Cast>(i))
          return ir::is_float_type(c->from) || ir::is_float_type(c->to);
        const auto* b = inst_as<inst::BinOp>(i);
        return b && ir::is_float_type(b->ty);
      }))
    return false;
  Scan s{f, dce_enabled, {}, {}, {}, {}, {}, {}, {}, {}};
  s.build();
  s.scan();
  return s.apply();
}

}  // namespace cc_core::combine
