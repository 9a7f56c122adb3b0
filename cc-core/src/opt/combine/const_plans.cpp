// Which multiplications and 64-bit divisions by constants can be rewritten
// and how; the rewriting itself is in const_expand.cpp.
#include "opt/combine/const_plans.hpp"

#include <bit>

#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"

namespace cc_core::combine {
namespace {

bool is_wide(IrType t) {
  return t == IrType::I64 || t == IrType::U64;
}

std::optional<std::int64_t> known(const ConstTable& consts, const IrOperand& op) {
  if (op.is_const()) return op.constant();
  if (auto it = consts.find(op.id()); it != consts.end()) return it->second;
  return std::nullopt;
}

// Zero needs its own test, since 0 & (0 - 1) is 0 as well.
bool pow2(std::uint64_t v) {
  return v != 0 && (v & (v - 1)) == 0;
}

// Counts trailing zeros, so for a number that is not a power of two it gives the position of the
// lowest set bit. The two-shift shape relies on that.
std::uint64_t log2_exact(std::uint64_t v) {
  return static_cast<std::uint64_t>(std::countr_zero(v));
}

// The shape of a positive factor c >= 2, or nothing.
std::optional<MulKind> positive_shape(std::uint64_t c, bool negate, bool wide) {
  // The order of the tests decides: 3 is taken as 2 + 1 and not as 4 - 1, and 2 becomes 1 + 1 with
  // a shift of 0. 7 falls to the next line as 8 - 1.
  if (pow2(c - 1)) return ShiftAddSub{log2_exact(c - 1), true, negate};
  if (c >= 3 && pow2(c + 1)) return ShiftAddSub{log2_exact(c + 1), false, negate};
  // Two set bits that are not next to bit 0 as 2^n + 1, such as 10 = 8 + 2, give high 3 and low 1.
  if (std::popcount(c) == 2) {
    const auto high = static_cast<std::uint64_t>(63 - std::countl_zero(c));
    return TwoShifts{high, log2_exact(c), negate};
  }
  // A single term means a power of two, which gets no plan from here; too many terms give none
  // either.
  auto terms = naf_terms(c);
  if (!terms || terms->size() < 2) return std::nullopt;
  // Narrow types accept only odd factors with every shift below 9: 11 passes, 22 does not.
  if (!wide) {
    if ((c & 1) == 0) return std::nullopt;
    for (const auto& t : *terms)
      if (t.position >= 9) return std::nullopt;
  }
  return Naf{std::move(*terms), negate};
}

// The largest shift a plan asks for.
std::uint64_t widest_shift(const MulKind& k) {
  if (const auto* s = std::get_if<Shift>(&k)) return s->shift;
  if (const auto* s = std::get_if<ShiftAddSub>(&k)) return s->shift;
  if (const auto* s = std::get_if<TwoShifts>(&k)) return s->high;
  // Terms are stored lowest position first, so the last one has the largest shift.
  if (const auto* n = std::get_if<Naf>(&k)) return n->terms.back().position;
  return 0;
}

}  // namespace

// Peels digits off the low end. For 23: -1 at position 0 leaves 24, halved to 3 at position 3,
// where another -1 leaves 4, halved to 1 at position 5; so 23 = 32 - 8 - 1. Zero yields an empty
// list.
std::optional<std::vector<NafTerm>> naf_terms(std::uint64_t c) {
  std::vector<NafTerm> terms;
  std::uint64_t a = c;
  for (std::uint64_t p = 0;; ++p) {
    if (a & 1) {
      // Choosing the digit by the low two bits leaves a multiple of 4, so the next digit is zero
      // and no two neighbours are both set.
      const bool positive = (a & 3) == 1;
      terms.push_back(NafTerm{p, positive});
      if (terms.size() == 5) return std::nullopt;
      a = positive ? a - 1 : a + 1;
    }
    if (a < 2) break;
    a >>= 1;
  }
  return terms;
}

std::optional<MulPlan> classify_const_multiply(const ConstTable& consts, const BoolSet& bools,
                                               std::size_t block, std::size_t index,
                                               const IrInst& i) {
  const auto* b = inst_as<inst::BinOp>(i);
  if (!b || b->op != IrBinOp::Mul || ir::is_float_type(b->ty)) return std::nullopt;
  const auto l = known(consts, b->lhs), r = known(consts, b->rhs);
  // Exactly one factor must be known; two constants or none give no plan.
  if (l.has_value() == r.has_value()) return std::nullopt;
  const IrOperand x = l ? b->rhs : b->lhs;
  if (!x.is_value()) return std::nullopt;
  const IrType t = b->ty;
  const bool wide = is_wide(t);
  // A factor outside the type's range means the same as its canonical form.
  const std::int64_t c = wide ? *(l ? l : r) : ir::normalize_to_type(*(l ? l : r), t);
  const auto uc = static_cast<std::uint64_t>(c);

  std::optional<MulKind> kind;
  // A narrow 0-or-1 value takes this form even for negative factors such as -8; only 0 and
  // positive powers of two go on to the shapes below.
  if (!wide && bools.contains(x.id()) && !(c == 0 || (c > 0 && pow2(uc)))) {
    kind = BoolScale{c};
  } else {
    const std::uint64_t mag = c < 0 ? 0 - uc : uc;
    // This also covers a U64 factor with its top bit set, read here as negative: 2^64 - 8 becomes
    // a shift by 3 and a negation, equal modulo 2^64. c and -c have the same trailing zeros, so uc
    // serves for the shift.
    if (wide && mag >= 2 && pow2(mag)) {
      kind = Shift{log2_exact(uc), c < 0};
    } else if (ir::is_signed_type(t)) {
      if (c > 1) kind = positive_shape(uc, false, wide);
      else if (c < -1) kind = positive_shape(0 - uc, true, wide);
    } else if (c >= 2) {
      kind = positive_shape(uc, false, wide);
    }
  }
  if (!kind) return std::nullopt;
  // A shift by the type's whole width (x * 0xff in 8 bits, say) is left to
  // the multiply itself.
  if (!std::holds_alternative<BoolScale>(*kind) && widest_shift(*kind) >= ir::int_width(t))
    return std::nullopt;
  return MulPlan{std::move(*kind), x, block, index, b->dst, t};
}

std::optional<DivPlan> classify_const_divide(const ConstTable& consts, std::size_t block,
                                             std::size_t index, const IrInst& i) {
  const auto* b = inst_as<inst::BinOp>(i);
  if (!b || (b->op != IrBinOp::Div && b->op != IrBinOp::Rem) || !is_wide(b->ty))
    return std::nullopt;
  const auto d = known(consts, b->rhs);
  if (!d) return std::nullopt;
  const auto ud = static_cast<std::uint64_t>(*d);
  DivPlan plan{b->lhs, b->rhs, block, index, *d, b->dst};
  plan.is_signed = b->ty == IrType::I64;
  plan.remainder = b->op == IrBinOp::Rem;
  if (!plan.is_signed) {
    if (ud < 2 || pow2(ud)) return std::nullopt;
    return plan;
  }
  if (*d == -1 || *d == 0 || *d == 1) return std::nullopt;
  // Returning early leaves divisor_pow2 false, so the expansion compares instead of shifting.
  if (*d == INT64_MIN) {
    plan.divisor_min = true;
    return plan;
  }
  plan.divisor_pow2 = pow2(*d < 0 ? 0 - ud : ud);
  return plan;
}

// The key uses the divisor's number, not its operand, so a literal and a value known to equal it
// match. The is_value flag keeps value 5 apart from constant 5.
QuotientKey quotient_key(const DivPlan& plan) {
  return QuotientKey{plan.block, plan.dividend.is_value(), plan.dividend.bits, plan.d,
                     plan.is_signed};
}

// Finds the smallest p from 64 up with 2^p > anc * (ad - 2^p % ad); the multiplier is then 2^p /
// ad rounded up. For d = 3 the first round has q1 = 2, delta = 2 and r1 = 6, so it stops with
// (2^64 + 2) / 3 and shift 0. d must not be 0.
DivMagic signed_div_magic(std::int64_t d) {
  using U128 = unsigned __int128;
  const U128 two63 = U128{1} << 63;
  const auto ud = static_cast<std::uint64_t>(d);
  const U128 ad = d < 0 ? 0 - ud : ud;
  const U128 t = two63 + (d < 0 ? 1 : 0);
  // The largest value below t that leaves remainder ad - 1, the hardest dividend to round
  // correctly.
  const U128 anc = t - 1 - t % ad;
  std::uint32_t p = 63;
  U128 q1 = two63 / anc, r1 = two63 - q1 * anc;
  U128 q2 = two63 / ad, r2 = two63 - q2 * ad;
  U128 delta = 0;
  // Both pairs hold quotient and remainder of 2^p. A doubled remainder is below twice its divisor,
  // so one subtraction restores it.
  do {
    ++p;
    q1 *= 2;
    r1 *= 2;
    if (r1 >= anc) {
      ++q1;
      r1 -= anc;
    }
    q2 *= 2;
    r2 *= 2;
    if (r2 >= ad) {
      ++q2;
      r2 -= ad;
    }
    delta = ad - r2;
  } while (!(q1 > delta || (q1 == delta && r1 != 0)));
  // The result may have its top bit set; the expansion tests for that sign and corrects the
  // product.
  auto m = static_cast<std::uint64_t>(q2 + 1);
  if (d < 0) m = 0 - m;
  return DivMagic{m, p - 64, false};
}

// Like the signed search, but q2 and r2 divide 2^p - 1 and the multiplier may need 65 bits. For d
// = 7 it stops at p = 67 with shift 3 and add set.
DivMagic unsigned_div_magic(std::uint64_t d) {
  using U128 = unsigned __int128;
  if (d == 0) ir::internal_error("unsigned division magic for a zero divisor");
  const U128 two63 = U128{1} << 63;
  const U128 two64 = U128{1} << 64;
  const U128 ud = d;
  const U128 nc = two64 - 1 - (two64 - ud) % ud;
  std::uint32_t p = 63;
  bool add = false;
  U128 q1 = two63 / nc, r1 = two63 - q1 * nc;
  U128 q2 = (two63 - 1) / ud, r2 = (two63 - 1) - q2 * ud;
  U128 delta = 0;
  do {
    ++p;
    if (r1 >= nc - r1) {
      q1 = 2 * q1 + 1;
      r1 = 2 * r1 - nc;
    } else {
      q1 = 2 * q1;
      r1 = 2 * r1;
    }
    if (r2 + 1 >= ud - r2) {
      // Set once q2 + 1 after doubling reaches 2^64. The cast at the end drops that top bit, and
      // add tells the expansion to put it back.
      if (q2 >= two63 - 1) add = true;
      q2 = 2 * q2 + 1;
      r2 = 2 * r2 + 1 - ud;
    } else {
      if (q2 >= two63) add = true;
      q2 = 2 * q2;
      r2 = 2 * r2 + 1;
    }
    if (p >= 128) break;
    delta = ud - 1 - r2;
  } while (!(q1 > delta || (q1 == delta && r1 != 0)));
  return DivMagic{static_cast<std::uint64_t>(q2 + 1), p - 64, add};
}

}  // namespace cc_core::combine
