// The rule groups of values: binops (comparison reuse, single-bit tests,
// shift amounts, masks after right shifts, constant evaluation, identities
// and strength reduction, then the facts later instructions read), and
// negation, complement and casts.
//
// Integer constants are read in the canonical form of the operation's type
// (sign- or zero-extended from its width), so that a rule never depends on
// bits the machine does not compute; every constant written is canonical.
#include <fmt/format.h>

#include <bit>
#include <cstdint>
#include <cstdio>

#include "cc-core/const_arith.hpp"
#include "cc-core/ir/print.hpp"
#include "cc-core/ir/op_facts.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"
#include "opt/combine/rule_state.hpp"

namespace cc_core::combine {
namespace {

bool is_narrow16(IrType t) {
  return t == IrType::I8 || t == IrType::I16 || t == IrType::U8 || t == IrType::U16;
}

bool value_rules_is_wide(IrType t) {
  return t == IrType::I64 || t == IrType::U64;
}

bool is_unsigned_or_ptr(IrType t) {
  // Pointers share the unsigned rules for comparisons with zero in `identity_rules`.
  return ir::is_unsigned_type(t) || t == IrType::Ptr;
}

// Width of a shifted value's type (Ptr and F32 32, F64 64, F80 96).
unsigned shift_width(IrType t) {
  switch (t) {
    case IrType::I8:
    case IrType::U8:
      return 8;
    case IrType::I16:
    case IrType::U16:
      return 16;
    case IrType::I64:
    case IrType::U64:
    case IrType::F64:
      return 64;
    case IrType::F80:
      return 96;
    case IrType::Void:
      // A width of zero makes `record_binop_facts` record no shift fact.
      return 0;
    default:
      return 32;
  }
}

IrBinOp invert_cmp(IrBinOp op) {
  // Callers must hold back float comparisons: with a NaN both a < b and a >= b are false, so the
  // negated operator is not the inverse.
  if (!is_comparison(op))
    ir::internal_error("internal error: entered unreachable code: invert_cmp_op on non-comparison op");
  return ir::negated_compare(op);
}

bool is_pow2(std::uint64_t v) {
  return v != 0 && (v & (v - 1)) == 0;
}

// A constant's value in the canonical form of an integer type; other
// types keep the word.
std::optional<std::int64_t> canon(const IrOperand& op, IrType ty) {
  if (!op.is_const()) return std::nullopt;
  // A U8 constant stored as -1 reads as 255, and an I8 constant stored as 255 reads as -1.
  return ir::is_integer_type(ty) ? ir::normalize_to_type(op.constant(), ty) : op.constant();
}

std::int64_t wrap_neg(std::int64_t c) {
  // Subtracting as unsigned avoids signed overflow; the lowest 64-bit value comes back unchanged.
  return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(c));
}

}  // namespace

void RuleBody::binop_rules(IrInst& i) {
  auto* b = inst_as<inst::BinOp>(i);
  // The steps below run in order on one instruction: a rewrite in place lets the later steps see
  // the new form, while recording the result as a value or constant ends the method.
  const bool is_float = ir::is_float_type(b->ty);

  // A comparison of a known comparison result with 0 or 1 is that
  // comparison or its inverse.
  const bool eq_ne = b->op == IrBinOp::CmpEq || b->op == IrBinOp::CmpNe;
  // Set as soon as a comparison fact matches, even if a float inverse is then declined, and it
  // keeps the mask rule below off this instruction.
  bool reused = false;
  if (eq_ne && b->lhs.is_const() != b->rhs.is_const()) {
    const IrOperand& c = b->lhs.is_const() ? b->lhs : b->rhs;
    const IrOperand& v = b->lhs.is_const() ? b->rhs : b->lhs;
    // Exactly one side is constant here, so `canon` has a value to give.
    const std::int64_t cv = *canon(c, b->ty);
    auto fact = cmp_facts.find(v.id());
    if ((cv == 0 || cv == 1) && fact != cmp_facts.end()) {
      reused = true;
      const CmpFact cf = fact->second;
      // v != 0 and v == 1 ask whether the earlier comparison held; v == 0 and v != 1 ask for its
      // inverse.
      const bool asks_true = (b->op == IrBinOp::CmpNe) == (cv == 0);
      if (asks_true) {
        *b = inst::BinOp{b->dst, cf.op, cf.ty, cf.lhs, cf.rhs};
        changed = true;
      } else if (!ir::is_float_type(cf.ty)) {
        *b = inst::BinOp{b->dst, invert_cmp(cf.op), cf.ty, cf.lhs, cf.rhs};
        changed = true;
      }
    }
  }

  // A single-bit mask compared with a constant.
  if (!reused && (b->op == IrBinOp::CmpEq || b->op == IrBinOp::CmpNe) &&
      b->lhs.is_const() != b->rhs.is_const()) {
    const IrOperand c = b->lhs.is_const() ? b->lhs : b->rhs;
    const IrOperand v = b->lhs.is_const() ? b->rhs : b->lhs;
    auto fact = mask_facts.find(v.id());
    if (fact != mask_facts.end() && is_pow2(static_cast<std::uint64_t>(fact->second.mask))) {
      // The masked value is 0 or p, so with mask 8, v == 8 becomes v != 0 and v != 8 becomes v ==
      // 0. A lone sign bit in I32 is sign-extended to 0xFFFFFFFF80000000 and does not pass the
      // power-of-two test.
      const auto p = static_cast<std::uint64_t>(fact->second.mask);
      const auto cv = static_cast<std::uint64_t>(*canon(c, b->ty));
      if (cv == p) {
        b->op = b->op == IrBinOp::CmpEq ? IrBinOp::CmpNe : IrBinOp::CmpEq;
        b->lhs = v;
        b->rhs = IrOperand::c(0);
        changed = true;
      } else if (cv != 0 && (cv & ~p) != 0) {
        // The constant has a bit the mask clears, so equality cannot hold: == gives 0 and != gives
        // 1. The answer is written as a sum of two constants, which the constant evaluation below
        // can reduce in this same call.
        const bool ne = b->op == IrBinOp::CmpNe;
        b->op = IrBinOp::Add;
        b->lhs = IrOperand::c(ne ? 1 : 0);
        b->rhs = IrOperand::c(0);
        changed = true;
      }
    }
  }

  // Shift amounts widened only for the shift read their narrow source.
  if ((b->op == IrBinOp::Shl || b->op == IrBinOp::Shr) && b->rhs.is_value()) {
    const ValId s = b->rhs.id();
    // Extensions to 64 bits, noted by `cast_rules`, are tried first; the other branch handles
    // amounts extended from 8 or 16 bits to 32.
    if (auto w = widen_sources.find(s); w != widen_sources.end()) {
      b->rhs = w->second;
      changed = true;
    } else if (!value_rules_is_wide(b->ty)) {
      auto cf = cast_facts.find(s);
      if (cf != cast_facts.end() &&
          (cf->second.kind == IrCastKind::Sext || cf->second.kind == IrCastKind::Zext) &&
          cf->second.src.is_value() && is_narrow16(cf->second.from) &&
          (cf->second.to == IrType::I32 || cf->second.to == IrType::U32)) {
        const ValId w = cf->second.src.id();
        const IrType wt = cf->second.from;
        // A 16-bit amount is accepted as it is. An 8-bit one needs an 8- or 16-bit shifted value
        // or a known mask below 16: for an I32 shift, n & 15 passes and n & 31 does not. A
        // negative mask reads as a huge unsigned number and fails.
        bool ok = wt == IrType::I16 || wt == IrType::U16 || is_narrow16(b->ty);
        if (!ok) {
          auto m = mask_facts.find(w);
          ok = m != mask_facts.end() && static_cast<std::uint64_t>(m->second.mask) < 16;
        }
        if (ok) {
          b->rhs = IrOperand::v(w);
          changed = true;
        }
      }
    }
  }

  // A mask that keeps every bit a logical right shift can leave set.
  if (b->op == IrBinOp::And && b->lhs.is_const() != b->rhs.is_const()) {
    const IrOperand m = b->lhs.is_const() ? b->lhs : b->rhs;
    const IrOperand v = b->lhs.is_const() ? b->rhs : b->lhs;
    auto fact = shr_facts.find(v.id());
    // A signed right shift copies the sign into the upper bits, which the mask might have to
    // clear, so the shifted type must be unsigned.
    if (fact != shr_facts.end() && ir::is_unsigned_type(fact->second.ty)) {
      const unsigned w = ir::int_width(fact->second.ty);
      const unsigned k = fact->second.amount;
      // These bounds keep the shift by w - k between 1 and 63; a shift by 64 would be undefined
      // for a 64-bit type.
      if (k >= 1 && k < w) {
        const auto mv = static_cast<std::uint64_t>(m.constant());
        // A U32 shifted right by 24 can have only its low 8 bits set. A mask of 0xFF then covers
        // them all and the And goes, while 0x7F would clear bit 7 and stays. Bits above the width
        // are filled in by the or, so the raw constant will do.
        if ((mv | (~0ull << (w - k))) == ~0ull) {
          record_value(i, b->dst, v);
          return;
        }
      }
    }
  }

  // Constant evaluation.
  if (b->lhs.is_const() && b->rhs.is_const() && const_fold && !is_float) {
    // The evaluation may decline, and the instruction then goes on to the rules below.
    if (auto v = dce::eval_binop(b->op, b->ty, *canon(b->lhs, b->ty), *canon(b->rhs, b->ty))) {
      record_const(i, b->dst, *v);
      return;
    }
  }

  // Both operands the same value.
  if (b->lhs.is_value() && b->lhs == b->rhs && const_fold && !is_float) {
    // Floats are kept out because a NaN is not equal to itself. Operators without a fixed answer,
    // such as x / x, which has none for zero, fall to the default and stay.
    std::optional<std::int64_t> c;
    bool self = false;
    switch (b->op) {
      case IrBinOp::Sub:
      case IrBinOp::Xor:
      case IrBinOp::CmpNe:
      case IrBinOp::CmpLt:
      case IrBinOp::CmpGt:
        c = 0;
        break;
      case IrBinOp::CmpEq:
      case IrBinOp::CmpLe:
      case IrBinOp::CmpGe:
        c = 1;
        break;
      case IrBinOp::And:
      case IrBinOp::Or:
        self = true;
        break;
      default:
        break;
    }
    if (c || self) {
      // The line is printed before the result is recorded, while the instruction's fields can
      // still be read.
      if (fold_stats)
        std::fputs(fmt::format("G1_FOLD_STATS\top={}\tty={}\tval={}\n", ir::binop_debug(b->op),
                               ir::type_debug_name(b->ty), ir::debug_operand(b->lhs))
                       .c_str(),
                   stderr);
      if (c)
        record_const(i, b->dst, *c);
      else
        record_value(i, b->dst, b->lhs);
      return;
    }
  }

  identity_rules(i);
  // The identity rules may have replaced the instruction by something else, so it is looked at
  // afresh, and facts are taken from its final form.
  if (auto* kept = inst_as<inst::BinOp>(i)) record_binop_facts(*kept);
}

void RuleBody::record_binop_facts(const inst::BinOp& b) {
  // Float comparisons are recorded too, since repeating one is valid; it is the inverse that
  // `binop_rules` holds back.
  if (is_comparison(b.op)) cmp_facts[b.dst] = {b.lhs, b.rhs, b.ty, b.op};
  if (b.op == IrBinOp::Shr) {
    const unsigned w = shift_width(b.ty);
    if (w == 0) return;
    // The recorded amount is from 1 to w - 1, and an amount of zero or beyond the width leaves no
    // fact.
    if (b.rhs.is_const() && b.rhs.constant() >= 1 && static_cast<std::uint64_t>(b.rhs.constant()) < w)
      shr_facts[b.dst] = {b.lhs, b.ty, static_cast<std::uint32_t>(b.rhs.constant())};
    // This fact also takes amounts that are values, because `shift_back_rule` asks which value was
    // shifted and not by how much.
    if ((b.ty == IrType::I32 || b.ty == IrType::U32) &&
        (b.rhs.is_value() || b.rhs.constant() >= 0))
      word_shr_facts[b.dst] = {b.ty, b.lhs, b.rhs};
  }
  if (b.op == IrBinOp::And) {
    // The mask is stored in canonical form, so later rules can compare it directly with other
    // canonical constants.
    auto norm = [&](std::int64_t m) {
      return ir::is_integer_type(b.ty) ? ir::normalize_to_type(m, b.ty) : m;
    };
    // The mask may be on either side; when both operands are known, the right one is taken as the
    // mask.
    if (auto m = known_operand_constant(b.rhs))
      mask_facts[b.dst] = {b.lhs, b.ty, norm(*m)};
    else if (auto l = known_operand_constant(b.lhs))
      mask_facts[b.dst] = {b.rhs, b.ty, norm(*l)};
  }
}

void RuleBody::identity_rules(IrInst& i) {
  auto* b = inst_as<inst::BinOp>(i);
  const bool is_float = ir::is_float_type(b->ty);
  // Identities and strength reduction per operator.
  if (any_fold && !is_float) {
    const IrType ty = b->ty;
    const auto lc = canon(b->lhs, ty), rc = canon(b->rhs, ty);
    const bool is_int = ir::is_integer_type(ty);
    const bool is_signed = ir::is_signed_type(ty);
    const bool uns = is_unsigned_or_ptr(ty);
    auto neg = [](const std::optional<std::int64_t>& c) {
      // True from -(2^63 - 1) to -1 as a signed word. The lowest value is left out because its
      // negation wraps to itself. A U32 constant of all ones is zero-extended and so does not
      // count, while a U64 one does.
      return c && static_cast<std::uint64_t>(*c) >= 0x8000000000000001ull;
    };
    auto to_value = [&](const IrOperand& x) { record_value(i, b->dst, x); };
    auto to_const = [&](std::int64_t c) { record_const(i, b->dst, c); };
    auto in_place = [&](IrBinOp op, const IrOperand& x, std::int64_t k) {
      // The destination and type stay, and the constant always goes to the right, made canonical
      // for the type.
      b->op = op;
      b->lhs = x;
      b->rhs = IrOperand::c(ir::is_integer_type(ty) ? ir::normalize_to_type(k, ty) : k);
      changed = true;
    };
    // Rules that drop the operation mostly ask for `const_fold`, and those that trade multiply,
    // divide or remainder for shifts and masks ask for `strength_reduce`. The sign changes and the
    // comparison rules need neither.
    const bool cf = const_fold, sr = strength_reduce;
    // Copied out, so that replacing the instruction cannot disturb an operand still being read.
    const IrOperand lhs = b->lhs, rhs = b->rhs;
    const unsigned width = ir::int_width(ty);
    auto small_pow2 = [&](const std::optional<std::int64_t>& c) -> std::optional<unsigned> {
      // Signed types are left out since their quotient rounds toward zero, and 64-bit ones are
      // turned away here. A U32 divisor of 16 gives 4.
      if (!c || !ir::is_unsigned_type(ty) || width > 32) return std::nullopt;
      const auto u = static_cast<std::uint64_t>(*c);
      if (!is_pow2(u) || u < 2 || u >= (1ull << width)) return std::nullopt;
      return static_cast<unsigned>(std::countr_zero(u));
    };
    switch (b->op) {
      case IrBinOp::Add:
        if (cf && rc == 0) return to_value(lhs);
        if (cf && lc == 0) return to_value(rhs);
        // x + (-5) becomes x - 5, whose constant is positive, so the Sub rule does not turn it
        // back.
        if (is_int && neg(rc)) return in_place(IrBinOp::Sub, lhs, wrap_neg(*rc));
        if (is_int && neg(lc)) return in_place(IrBinOp::Sub, rhs, wrap_neg(*lc));
        break;
      case IrBinOp::Sub:
        if (cf && rc == 0) return to_value(lhs);
        // Only the right operand is looked at, as subtraction does not commute.
        if (is_int && neg(rc)) return in_place(IrBinOp::Add, lhs, wrap_neg(*rc));
        break;
      case IrBinOp::Mul:
        if (cf && (rc == 0 || lc == 0)) return to_const(0);
        if (cf && rc == 1) return to_value(lhs);
        if (cf && lc == 1) return to_value(rhs);
        if (is_int && sr) {
          // The low bits of a product do not depend on signedness, so this serves signed types
          // too: x * 8 becomes x << 3. With folding off, a factor of 1 arrives here and becomes a
          // shift by 0.
          if (rc && is_pow2(static_cast<std::uint64_t>(*rc)))
            return in_place(IrBinOp::Shl, lhs, std::countr_zero(static_cast<std::uint64_t>(*rc)));
          if (lc && is_pow2(static_cast<std::uint64_t>(*lc)))
            return in_place(IrBinOp::Shl, rhs, std::countr_zero(static_cast<std::uint64_t>(*lc)));
        }
        break;
      case IrBinOp::Div:
        if (cf && rc == 1) return to_value(lhs);
        if (sr)
          if (auto k = small_pow2(rc)) return in_place(IrBinOp::Shr, lhs, *k);
        break;
      case IrBinOp::Rem:
        if (cf && rc == 1) return to_const(0);
        if (sr)
          if (auto k = small_pow2(rc)) return in_place(IrBinOp::And, lhs, (1ll << *k) - 1);
        break;
      case IrBinOp::And:
        if (cf && (rc == 0 || lc == 0)) return to_const(0);
        break;
      case IrBinOp::Or:
      case IrBinOp::Xor:
        if (cf && rc == 0) return to_value(lhs);
        if (cf && lc == 0) return to_value(rhs);
        break;
      case IrBinOp::Shl:
      case IrBinOp::Shr:
        if (cf && rc == 0) return to_value(lhs);
        break;
      case IrBinOp::CmpLt:
        // Over signed integers x < 1 is x <= 0 and -1 < x is x >= 0. The cases below likewise turn
        // comparisons with 1 or -1 into comparisons with 0.
        if (is_signed && rc == 1) return in_place(IrBinOp::CmpLe, lhs, 0);
        if (is_signed && lc == -1) return in_place(IrBinOp::CmpGe, rhs, 0);
        // Nothing unsigned is below 0, so x < 0 is false and 0 < x just says x is not zero; the
        // other three operators follow from the same fact.
        if (uns && rc == 0) return to_const(0);
        if (uns && lc == 0) return in_place(IrBinOp::CmpNe, rhs, 0);
        break;
      case IrBinOp::CmpLe:
        if (is_signed && rc == -1) return in_place(IrBinOp::CmpLt, lhs, 0);
        if (is_signed && lc == 1) return in_place(IrBinOp::CmpGt, rhs, 0);
        if (uns && rc == 0) return in_place(IrBinOp::CmpEq, lhs, 0);
        if (uns && lc == 0) return to_const(1);
        break;
      case IrBinOp::CmpGt:
        if (is_signed && rc == -1) return in_place(IrBinOp::CmpGe, lhs, 0);
        if (is_signed && lc == 1) return in_place(IrBinOp::CmpLe, rhs, 0);
        if (uns && rc == 0) return in_place(IrBinOp::CmpNe, lhs, 0);
        if (uns && lc == 0) return to_const(0);
        break;
      case IrBinOp::CmpGe:
        if (is_signed && rc == 1) return in_place(IrBinOp::CmpGt, lhs, 0);
        if (is_signed && lc == -1) return in_place(IrBinOp::CmpLt, rhs, 0);
        if (uns && rc == 0) return to_const(1);
        if (uns && lc == 0) return in_place(IrBinOp::CmpEq, rhs, 0);
        break;
      default:
        break;
    }
  }
}

void RuleBody::neg_rules(IrInst& i) {
  auto* n = inst_as<inst::Neg>(i);
  // Integer negation of a float's word would not give its negative, so float constants stay. An I8
  // of -128 negates to 128, which normalizes back to -128.
  if (n->src.is_const() && !ir::is_float_type(n->ty)) {
    record_const(i, n->dst, ir::normalize_to_type(wrap_neg(n->src.constant()), n->ty));
    return;
  }
  neg_facts[n->dst] = {n->ty, n->src};
}

void RuleBody::not_rules(IrInst& i) {
  auto* n = inst_as<inst::Not>(i);
  if (n->src.is_const()) {
    // The complement is cut to the type: for U8, ~0 is -1 as a word and becomes 255.
    record_const(i, n->dst, ir::normalize_to_type(~n->src.constant(), n->ty));
    return;
  }
  not_facts[n->dst] = {n->ty, n->src};
}

// A signed shift right of a sign-extended narrow value stays within the
// narrow range: truncating it to a type at least that wide and extending
// it again gives the shifted value itself.
void RuleBody::shift_back_rule(IrInst& i) {
  // The chain is followed backwards from the last extension: truncation, I32 shift, first
  // extension. An I8 of -100 extended and shifted right by 2 is -25, which survives truncation to
  // I16 and extension back.
  auto* c = inst_as<inst::Cast>(i);
  auto narrow_signed = [](IrType t) { return t == IrType::I8 || t == IrType::I16; };
  auto narrow = [&](IrType t) { return narrow_signed(t) || t == IrType::U8 || t == IrType::U16; };
  // The shifted value has type I32, and so must the result that it
  // replaces.
  if (c->to != IrType::I32 || !narrow(c->from) || c->kind != IrCastKind::Sext ||
      !narrow_signed(c->from) || early_used_values.contains(c->dst))
    return;
  auto tr = cast_facts.find(c->src.id());
  if (tr == cast_facts.end() || tr->second.kind != IrCastKind::Trunc || !tr->second.src.is_value() ||
      tr->second.to != c->from)
    return;
  const IrType wide = tr->second.from;
  if (wide != IrType::I32 && wide != IrType::U32 && wide != IrType::F32 && wide != IrType::Ptr) return;
  const ValId u = tr->second.src.id();
  // The amount does not matter: an arithmetic right shift moves a value toward 0 or -1 and so
  // never out of the narrow range.
  auto sh = word_shr_facts.find(u);
  if (sh == word_shr_facts.end() || sh->second.ty != IrType::I32 || !sh->second.shifted.is_value())
    return;
  // The first extension must start from a type no wider than the truncation's target. From I16,
  // 300 >> 1 is 150, which truncation to I8 would turn into -106.
  auto xc = cast_facts.find(sh->second.shifted.id());
  if (xc == cast_facts.end() || ir::type_byte_size(xc->second.to) != 4 ||
      xc->second.kind != IrCastKind::Sext || !narrow_signed(xc->second.from) ||
      ir::type_byte_size(c->from) < ir::type_byte_size(xc->second.from))
    return;
  record_value(i, c->dst, IrOperand::v(u));
}

void RuleBody::cast_rules(IrInst& i, std::size_t block_pos) {
  auto* c = inst_as<inst::Cast>(i);
  // Truncation of a known 64-bit value.
  if (c->kind == IrCastKind::Trunc && value_rules_is_wide(c->from)) {
    if (auto v = known_wide(c->src)) {
      const std::int64_t r = ir::normalize_to_type(*v, c->to);
      // A result that is itself 64 bits wide is also kept as a wide constant, so a later
      // truncation of it can be evaluated.
      if (value_rules_is_wide(c->to)) wide_consts[c->dst] = r;
      record_const(i, c->dst, r);
      return;
    }
  }
  // The fact goes in before the rules below run, so those that change the source or turn the cast
  // into another instruction must correct the table as well.
  cast_facts[c->dst] = {c->kind, c->from, c->to, c->src};
  const bool extends = c->kind == IrCastKind::Sext || c->kind == IrCastKind::Zext;
  if (extends && value_rules_is_wide(c->to)) {
    widen_sources[c->dst] = c->src;
    if (c->src.is_const()) wide_consts[c->dst] = extend_wide(c->kind, c->from, c->src.constant());
  }
  if (c->src.is_const()) {
    if (auto v = ir::fold_int_cast_const(c->kind, c->from, c->to, c->src.constant()))
      record_const(i, c->dst, *v);
    // Folded or not, a constant source ends here, because the rules below look their facts up by
    // the source's value id.
    return;
  }
  const ValId s0 = c->src.id();
  auto is_ext_from = [&](ValId v, IrType from) -> const CastFact* {
    auto it = cast_facts.find(v);
    if (it == cast_facts.end()) return nullptr;
    const CastFact& f = it->second;
    // The extension must start from exactly the wanted type, so that undoing it gives back the
    // original value and not merely one of the same width.
    if ((f.kind != IrCastKind::Sext && f.kind != IrCastKind::Zext) || f.from != from)
      return nullptr;
    return &f;
  };
  switch (c->kind) {
    case IrCastKind::Trunc:
    case IrCastKind::Bitcast: {
      if (c->from == c->to) {
        record_value(i, c->dst, c->src);
        return;
      }
      if (c->kind == IrCastKind::Bitcast) return;
      ValId s = s0;
      if (auto m = mask_facts.find(s);
          m != mask_facts.end() && m->second.ty == c->from && ir::is_integer_type(c->to)) {
        // A mask does nothing if it keeps every bit the truncation keeps: U32 x & 0xFFFF cut to
        // U16 can read x directly, while x & 0xFF cannot. The guard on 64 avoids a shift by the
        // full word.
        const unsigned w = ir::int_width(c->to);
        auto widened = static_cast<std::uint64_t>(m->second.mask);
        if (w < 64) widened |= ~0ull << w;
        if (widened == ~0ull) {
          const IrOperand y = m->second.other;
          c->src = y;
          // Instruction and fact change together, and the search goes on from the unmasked source,
          // so the round-trip rule below can see through the mask.
          cast_facts[c->dst].src = y;
          changed = true;
          if (y.is_const()) return;
          s = y.id();
        }
      }
      // Truncating an extension back to its own source type gives the source: U8 to I32 to U8 is
      // the first value. Any other cast as source ends the search.
      if (auto it = cast_facts.find(s); it != cast_facts.end()) {
        if (const CastFact* e = is_ext_from(s, c->to)) record_value(i, c->dst, e->src);
        return;
      }
      // The low bits of a complement or negation depend only on the operand's low bits, so it can
      // be done in the narrow type. For a U8 of 5, ~5 in 32 bits ends in 0xFA, which is 250, the
      // same as ~5 in U8.
      for (auto* facts : {&not_facts, &neg_facts}) {
        auto u = facts->find(s);
        if (u == facts->end() || !u->second.src.is_value()) continue;
        const CastFact* e = is_ext_from(u->second.src.id(), c->to);
        if (!e) {
          if (facts == &not_facts) return;
          continue;
        }
        // These are copied first because assigning to the instruction destroys the cast they come
        // from, and `e` points into the table that loses an entry below.
        const ValId dst = c->dst;
        const IrType to = c->to;
        const IrOperand src = e->src;
        if (facts == &not_facts)
          i = inst::Not{dst, to, src};
        else
          i = inst::Neg{dst, to, src};
        (*facts)[dst] = {to, src};
        // The result is no longer a cast; a fact left behind would let later casts read through
        // one that is gone.
        cast_facts.erase(dst);
        changed = true;
        return;
      }
      return;
    }
    case IrCastKind::IntToPtr: {
      if (c->to != IrType::Ptr) return;
      auto it = cast_facts.find(s0);
      if (it != cast_facts.end() && it->second.kind == IrCastKind::PtrToInt &&
          it->second.from == IrType::Ptr) {
        // The round trip gives the pointer back when the integer between was 32 bits wide; with
        // another integer type the cast stays and the chain rule is not tried.
        if (it->second.to == IrType::I32 || it->second.to == IrType::U32)
          record_value(i, c->dst, it->second.src);
        return;
      }
      int_to_ptr_chain(i, block_pos);
      return;
    }
    case IrCastKind::Sext:
    case IrCastKind::Zext:
      shift_back_rule(i);
      return;
    case IrCastKind::PtrToInt:
      // The two tables are filled independently: the alloca image is noted whatever the integer
      // type, the pointer source for 32-bit integers alone.
      if (c->to == IrType::I32 || c->to == IrType::U32) ptr_int_sources[c->dst] = s0;
      if (alloca_offsets.contains(s0)) alloca_int_images[c->dst] = s0;
      return;
    default:
      return;
  }
}

}  // namespace cc_core::combine
