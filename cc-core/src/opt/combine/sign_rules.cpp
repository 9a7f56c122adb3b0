// Sign and equality tests done in a cheaper form: two sign tests compared
// with each other become one sign test of an exclusive or, and equality
// tests of a 64-bit extension against a constant run in the narrow type.
#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "cc-core/gvn.hpp"
#include "cc-core/ir/query.hpp"
#include "opt/combine/branch_rules.hpp"
#include "opt/combine/queries.hpp"

namespace cc_core::combine {
namespace {

// Keeps the low `width` bits of `c` and widens them again, copying the top kept bit upwards when
// `sign` is set. With width 8, 200 comes back as -56 when signed and as 200 when not. The width
// must lie in 1 to 63, since a shift by 64 is undefined.
std::int64_t low_bits(std::int64_t c, unsigned width, bool sign) {
  const std::uint64_t mask = (std::uint64_t{1} << width) - 1;
  const std::uint64_t low = static_cast<std::uint64_t>(c) & mask;
  if (sign && (low >> (width - 1)) != 0) return static_cast<std::int64_t>(low | ~mask);
  return static_cast<std::int64_t>(low);
}

}  // namespace

// Turns (x < 0) != (y < 0) into (x ^ y) < 0, and the == form into that test flipped by an
// exclusive or with 1. The top bit of x ^ y is set exactly when the signs differ: -5 and 3 give a
// negative result, -5 and -3 do not.
bool fold_sign_pair_tests(IrFunction& f) {
  struct SignTest {
    IrOperand x, zero;
    IrType ty;
  };
  HashMap<ValId, SignTest> tests;
  HashSet<ValId> zeros;
  // An extended constant zero counts as zero too. Collecting these over the whole function first
  // makes the result independent of block order.
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* c = inst_as<inst::Cast>(i);
          c && (c->kind == IrCastKind::Sext || c->kind == IrCastKind::Zext) && c->src.is_const() &&
          c->src.constant() == 0)
        zeros.insert(c->dst);
  auto is_zero = [&](const IrOperand& o) {
    return o.is_const() ? o.constant() == 0 : zeros.contains(o.id());
  };
  // Only signed types qualify, because an unsigned value is never below zero.
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* bo = inst_as<inst::BinOp>(i);
          bo && bo->op == IrBinOp::CmpLt && is_zero(bo->rhs) &&
          (bo->ty == IrType::I8 || bo->ty == IrType::I16 || bo->ty == IrType::I32 ||
           bo->ty == IrType::I64))
        tests[bo->dst] = SignTest{bo->lhs, bo->rhs, bo->ty};
  // Holds copies of the operands, as inserting into the block may move the instructions they came
  // from.
  struct Rewrite {
    std::size_t inst;
    SignTest a;
    IrOperand y;
    bool equal;
  };
  bool changed = false;
  for (auto& b : f.blocks) {
    std::vector<Rewrite> rewrites;
    for (std::size_t ii = 0; ii < b.insts.size(); ++ii) {
      const auto* bo = inst_as<inst::BinOp>(b.insts[ii]);
      if (!bo || (bo->op != IrBinOp::CmpEq && bo->op != IrBinOp::CmpNe) || !bo->lhs.is_value() ||
          !bo->rhs.is_value())
        continue;
      const auto u = tests.find(bo->lhs.id());
      const auto v = tests.find(bo->rhs.id());
      // The exclusive or runs in one type, so both tests must share it.
      if (u == tests.end() || v == tests.end() || u->second.ty != v->second.ty) continue;
      rewrites.push_back({ii, u->second, v->second.x, bo->op == IrBinOp::CmpEq});
    }
    // From the back, so that insertions leave earlier positions in place.
    for (auto it = rewrites.rbegin(); it != rewrites.rend(); ++it) {
      const IrType s = it->a.ty;
      const ValId t = ir::fresh_value(f, s);
      ir::block_insert_inst(b, it->inst, inst::BinOp{t, IrBinOp::Xor, s, it->a.x, it->y});
      if (!it->equal) {
        // The new exclusive or pushed the comparison one place on. It is rewritten in place and
        // keeps its result id, so its users need no change.
        if (auto* outer = inst_as<inst::BinOp>(b.insts[it->inst + 1])) {
          outer->op = IrBinOp::CmpLt;
          outer->ty = s;
          outer->lhs = IrOperand::v(t);
          outer->rhs = it->a.zero;
        }
      } else {
        // The equal case needs the sign test as a value of its own, which the old comparison then
        // inverts, now two places on.
        const ValId w = ir::fresh_value(f, IrType::I32);
        ir::block_insert_inst(b, it->inst + 1,
                              inst::BinOp{w, IrBinOp::CmpLt, s, IrOperand::v(t), it->a.zero});
        if (auto* outer = inst_as<inst::BinOp>(b.insts[it->inst + 2])) {
          outer->op = IrBinOp::Xor;
          outer->ty = IrType::I32;
          outer->lhs = IrOperand::v(w);
          outer->rhs = IrOperand::c(1);
        }
      }
      changed = true;
    }
  }
  return changed;
}

// An extension loses nothing, so comparing it with a constant it can produce equals comparing its
// source with the narrowed constant. A constant it cannot produce decides the test outright. The
// extensions themselves stay.
bool narrow_wide_ext_equalities(IrFunction& f) {
  struct WideExt {
    IrCastKind kind;
    IrType from, to;
    IrOperand src;
  };
  HashMap<ValId, WideExt> exts;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      const auto* c = inst_as<inst::Cast>(i);
      if (!c || (c->kind != IrCastKind::Sext && c->kind != IrCastKind::Zext) ||
          !c->src.is_value() || (c->to != IrType::I64 && c->to != IrType::U64) ||
          !is_narrow_int(c->from))
        continue;
      // The source becomes a direct operand of the narrow comparison, so its recorded type must be
      // exactly the type extended from.
      const auto ty = f.value_types.find(c->src.id());
      if (ty == f.value_types.end() || ty->second != c->from) continue;
      exts[c->dst] = WideExt{c->kind, c->from, c->to, c->src};
    }
  if (exts.empty()) return false;
  gvn::ReplacementMap decided;
  bool changed = false;
  for (auto& b : f.blocks)
    for (auto& i : b.insts) {
      auto* bo = inst_as<inst::BinOp>(i);
      if (!bo || (bo->op != IrBinOp::CmpEq && bo->op != IrBinOp::CmpNe)) continue;
      // Exactly one side must be a constant, on either side.
      if (bo->lhs.is_const() == bo->rhs.is_const()) continue;
      const IrOperand& e = bo->lhs.is_value() ? bo->lhs : bo->rhs;
      const std::int64_t k = bo->lhs.is_const() ? bo->lhs.constant() : bo->rhs.constant();
      const auto it = exts.find(e.id());
      if (it == exts.end() || it->second.to != bo->ty) continue;
      const WideExt& x = it->second;
      const unsigned width = ir::int_width(x.from);
      // Checks that `k` survives a round trip through the narrow width under the extension's own
      // kind. From 8 bits, 200 fits a Zext but not a Sext, which would give -56.
      const bool fits = low_bits(k, width, x.kind == IrCastKind::Sext) == k;
      changed = true;
      if (fits) {
        bo->ty = x.from;
        bo->lhs = x.src;
        // The constant is re-extended by the signedness of the narrow type, not by the cast kind:
        // 200 against a Zext from I8 becomes -56.
        bo->rhs = IrOperand::c(low_bits(k, width, ir::is_signed_type(x.from)));
      } else {
        // The result is recorded before the Nop overwrites the instruction `bo` points into.
        decided[bo->dst] = IrOperand::c(bo->op == IrBinOp::CmpEq ? 0 : 1);
        i = inst::Nop{};
      }
    }
  // Until this runs, users still name the results of the deleted comparisons.
  if (!decided.empty()) gvn::replace_uses(f, decided);
  return changed;
}

}  // namespace cc_core::combine
