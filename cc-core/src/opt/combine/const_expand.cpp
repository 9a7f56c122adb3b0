// Multiplications by constants as shifts and additions, and 64-bit
// divisions and remainders by constants as a multiply-high by a magic
// number and a few shifts: the instruction lists that replace a planned
// instruction. Every list ends with the planned instruction's own result.
#include <bit>

#include "cc-core/ir/query.hpp"
#include "opt/combine/const_plans.hpp"

namespace cc_core::combine {
namespace {

IrInst binop(ValId dst, IrBinOp op, IrType ty, IrOperand lhs, IrOperand rhs) {
  return inst::BinOp{dst, op, ty, lhs, rhs};
}

IrOperand v(ValId id) {
  return IrOperand::v(id);
}
IrOperand k(std::int64_t c) {
  return IrOperand::c(c);
}

}  // namespace

// Each call changes the function: the counter moves on and the id's type is recorded before any
// instruction defines the value.
ValId FreshValues::make(IrType ty) {
  if (!primed_) {
    primed_ = true;
    return ir::fresh_value(f_, ty);
  }
  // After the first value the counter lies above every typed id.
  const ValId id = f_.next_value++;
  f_.value_types[id] = ty;
  return id;
}

// Only a Naf plan is turned into instructions here. The other kinds just reserve ids for their
// intermediate results, with t3 set when a sum or difference must still be negated. A positive
// Shift gets none.
PreparedMultiply expand_multiply_plan(const MulPlan& plan, FreshValues& fresh) {
  PreparedMultiply out{std::nullopt, plan.kind, std::nullopt, std::nullopt, std::nullopt,
                       plan.x,       plan.block, plan.index, plan.dst, plan.ty};
  const IrType t = plan.ty;
  if (const auto* n = std::get_if<Naf>(&plan.kind)) {
    out.prebuilt = emit_naf_product(fresh, t, plan.x, plan.dst, n->terms, n->negate);
  } else if (std::holds_alternative<BoolScale>(plan.kind)) {
    out.t1 = fresh.make(t);
  } else if (const auto* s = std::get_if<Shift>(&plan.kind)) {
    if (s->negate) out.t1 = fresh.make(t);
  } else if (const auto* a = std::get_if<ShiftAddSub>(&plan.kind)) {
    out.t1 = fresh.make(t);
    if (a->negate) out.t3 = fresh.make(t);
  } else if (const auto* w = std::get_if<TwoShifts>(&plan.kind)) {
    out.t1 = fresh.make(t);
    out.t2 = fresh.make(t);
    if (w->negate) out.t3 = fresh.make(t);
  }
  return out;
}

// Sums the shifted copies of x one term at a time. For 11 the terms are -1, -4 and +16, so the
// list computes (x << 4) - x - (x << 2).
std::vector<IrInst> emit_naf_product(FreshValues& fresh, IrType ty, const IrOperand& x, ValId dst,
                                     const std::vector<NafTerm>& terms, bool negate) {
  std::vector<IrInst> out;
  auto term_value = [&](const NafTerm& t) {
    if (t.position == 0) return x;
    const ValId s = fresh.make(ty);
    out.push_back(binop(s, IrBinOp::Shl, ty, x, k(static_cast<std::int64_t>(t.position))));
    return v(s);
  };
  // Starting from a positive term means the running value never begins with a negation; the
  // skipped negative terms are subtracted later in the loop.
  std::size_t base = 0;
  while (base < terms.size() && !terms[base].positive) ++base;
  if (base == terms.size() || terms.size() < 2)
    ir::internal_error("a non-adjacent form needs two terms and a positive one");
  IrOperand running = term_value(terms[base]);
  const ValId final_dst = negate ? fresh.make(ty) : dst;
  // The step that writes final_dst is the last one the loop does not skip. For 11 the base is
  // index 2, the final term, so last is 1; otherwise nothing would define the result.
  const std::size_t last = base == terms.size() - 1 ? terms.size() - 2 : terms.size() - 1;
  for (std::size_t n = 0; n < terms.size(); ++n) {
    if (n == base) continue;
    const IrOperand term = term_value(terms[n]);
    const ValId to = n == last ? final_dst : fresh.make(ty);
    out.push_back(binop(to, terms[n].positive ? IrBinOp::Add : IrBinOp::Sub, ty, running, term));
    running = v(to);
  }
  if (negate) out.push_back(binop(dst, IrBinOp::Sub, ty, k(0), v(final_dst)));
  return out;
}

DivideExpansion expand_divide_plan(const DivPlan& plan, FreshValues& fresh,
                                   const QuotientMap& quotients) {
  const IrType t = plan.is_signed ? IrType::I64 : IrType::U64;
  const IrOperand x = plan.dividend;
  DivideExpansion out{{}, plan.block, plan.index};
  auto& list = out.insts;
  auto emit = [&](IrBinOp op, IrType ty, IrOperand l, IrOperand r) {
    const ValId d = fresh.make(ty);
    list.push_back(binop(d, op, ty, l, r));
    return v(d);
  };

  // With the quotient q of the same operands already computed earlier in the block, the remainder
  // is just x - q * d. The index test matters because a later division has not produced its value
  // yet. Division by INT64_MIN can also take this path, as its divisor_pow2 stays false.
  if (plan.remainder && !plan.divisor_pow2) {
    if (auto it = quotients.find(quotient_key(plan));
        it != quotients.end() && it->second.index < plan.index) {
      const IrOperand m = emit(IrBinOp::Mul, t, v(it->second.dst), plan.divisor);
      list.push_back(binop(plan.dst, IrBinOp::Sub, t, x, m));
      return out;
    }
  }
  // A remainder needs its quotient in a temporary, because plan.dst is written only by the final
  // subtraction.
  const ValId r = plan.remainder ? fresh.make(t) : plan.dst;
  const auto ud = static_cast<std::uint64_t>(plan.d);

  // Dividing by INT64_MIN truncates to 0 for every dividend except INT64_MIN itself, which gives
  // 1, so a comparison is the whole quotient.
  if (plan.divisor_min) {
    const ValId c = fresh.make(IrType::I32);
    list.push_back(binop(c, IrBinOp::CmpEq, IrType::I64, x, k(INT64_MIN)));
    list.push_back(inst::Cast{r, IrCastKind::Zext, IrType::I32, IrType::I64, v(c)});
  } else if (plan.is_signed && plan.divisor_pow2) {
    // Negating in unsigned arithmetic cannot overflow.
    const std::uint64_t mag = plan.d < 0 ? 0 - ud : ud;
    const auto shift = static_cast<std::int64_t>(std::countr_zero(mag));
    const bool negative = plan.d < 0;
    const ValId c = plan.remainder || !negative ? r : fresh.make(t);
    // A plain arithmetic shift rounds down, while division truncates toward zero, so negative
    // dividends first get mag - 1 added. For -7 / 4 the sign mask is -1, the bias 3, and (-7 + 3)
    // >> 2 is -1; without the bias it would be -2.
    const IrOperand s1 = emit(IrBinOp::Shr, t, x, k(63));
    const IrOperand s2 = emit(IrBinOp::And, t, s1, k(static_cast<std::int64_t>(mag - 1)));
    const IrOperand s3 = emit(IrBinOp::Add, t, x, s2);
    list.push_back(binop(c, IrBinOp::Shr, t, s3, k(shift)));
    // The divisor's sign plays no part here, since a truncated remainder follows the dividend: -7
    // by 4 or by -4 gives -7 - (-1 << 2) = -3.
    if (plan.remainder) {
      const IrOperand back = emit(IrBinOp::Shl, t, v(c), k(shift));
      list.push_back(binop(plan.dst, IrBinOp::Sub, t, x, back));
      return out;
    }
    if (negative) list.push_back(binop(r, IrBinOp::Sub, t, k(0), v(c)));
    return out;
  } else if (plan.is_signed) {
    const DivMagic mg = signed_div_magic(plan.d);
    const auto m = static_cast<std::int64_t>(mg.multiplier);
    // The multiply-high is unsigned. Subtracting m when x is negative, and x when m is negative,
    // turns it into the high half of the signed product.
    const IrOperand th = emit(IrBinOp::MulHiU, IrType::U64, x, k(m));
    const IrOperand a = emit(IrBinOp::Shr, t, x, k(63));
    const IrOperand b = emit(IrBinOp::And, t, a, k(m));
    const IrOperand h = emit(IrBinOp::Sub, t, th, b);
    IrOperand q0 = h;
    if (m < 0) {
      q0 = emit(IrBinOp::Sub, t, h, x);
      // For a positive divisor with m negative, the real multiplier is m + 2^64, which adds one
      // more x to the high half. The branch below is the mirror case for a negative divisor with m
      // positive.
      if (plan.d > 0) q0 = emit(IrBinOp::Add, t, q0, x);
    } else if (plan.d < 0 && m != 0) {
      q0 = emit(IrBinOp::Sub, t, h, x);
    }
    const IrOperand q1 = emit(IrBinOp::Shr, t, q0, k(mg.shift));
    // q1 is rounded down, so a negative one is raised by 1 by subtracting its sign mask. For -7 /
    // 3, q1 is -3, q2 is -1 and the quotient is -2.
    const IrOperand q2 = emit(IrBinOp::Shr, t, q1, k(63));
    list.push_back(binop(r, IrBinOp::Sub, t, q1, q2));
  } else {
    const DivMagic mg = unsigned_div_magic(ud);
    const auto m = static_cast<std::int64_t>(mg.multiplier);
    const IrOperand th = emit(IrBinOp::MulHiU, IrType::U64, x, k(m));
    if (mg.add) {
      // Here the real multiplier is 2^64 + m, and x + th could overflow 64 bits. Halving x - th
      // and adding th gives the same sum already shifted by one, hence shift - 1 below. For 14 /
      // 7: th = 2, u = 12, w = 6 + 2 = 8, and 8 >> 2 = 2.
      const IrOperand u = emit(IrBinOp::Sub, t, x, th);
      const IrOperand w1 = emit(IrBinOp::Shr, t, u, k(1));
      const IrOperand w = emit(IrBinOp::Add, t, w1, th);
      list.push_back(binop(r, IrBinOp::Shr, t, w, k(mg.shift - 1)));
    } else {
      list.push_back(binop(r, IrBinOp::Shr, t, th, k(mg.shift)));
    }
  }
  if (plan.remainder) {
    const IrOperand m = emit(IrBinOp::Mul, t, v(r), plan.divisor);
    list.push_back(binop(plan.dst, IrBinOp::Sub, t, x, m));
  }
  return out;
}

}  // namespace cc_core::combine
