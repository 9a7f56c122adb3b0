// The operator table checked against the constant evaluator that every fold
// goes through: each fact the table states holds for a spread of values in
// each integer type, and each fact it denies has a counter-example.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "cc-core/const_arith.hpp"
#include "cc-core/ir/op_facts.hpp"
#include "cc-core/ir/query.hpp"

namespace cc_core {
namespace {

// Evaluates each operator on pairs and triples of sample values in each type and compares the
// results with its row in the table. Commutativity, associativity and trapping are gathered over
// all types and compared for equality at the end, so a wrong yes and a wrong no both fail.
// Identity, absorbing, negated and mirrored entries are checked on the spot for each value.
constexpr IrBinOp kOps[] = {IrBinOp::Add,   IrBinOp::Sub,   IrBinOp::Mul,   IrBinOp::Div,   IrBinOp::Rem,
                            IrBinOp::And,   IrBinOp::Or,    IrBinOp::Xor,   IrBinOp::Shl,   IrBinOp::Shr,
                            IrBinOp::MulHiU, IrBinOp::CmpEq, IrBinOp::CmpNe, IrBinOp::CmpLt, IrBinOp::CmpLe,
                            IrBinOp::CmpGt, IrBinOp::CmpGe};
constexpr IrType kTypes[] = {IrType::I8,  IrType::U8,  IrType::I16, IrType::U16,
                             IrType::I32, IrType::U32, IrType::I64, IrType::U64};

// Values are normalized first because the identity check expects a itself back, which needs a in
// the form the evaluator returns for the type.
std::vector<std::int64_t> samples(IrType t) {
  std::vector<std::int64_t> out;
  for (std::int64_t v : std::initializer_list<std::int64_t>{0, 1, 2, 3, 7, -1, -2, -7, 100, 127, -128, 255, 1000, 32767, -32768, 65535, 123456789,
                         0x7fffffffffffffffll, 0x123456789abcdefll})
    out.push_back(ir::normalize_to_type(v, t));
  return out;
}

std::string where(IrBinOp op, IrType t) {
  return "op " + std::to_string(int(op)) + " type " + std::to_string(int(t));
}

TEST(OperatorFacts, EachStatedFactHoldsAndEachDeniedOneHasACounterExample) {
  for (IrBinOp op : kOps) {
    // Denied facts need a counter-example in some type, not in each.
    bool commutes = true, associates = true, traps = false;
    for (IrType t : kTypes) {
      const auto vs = samples(t);
      // Shifts count by small amounts only; larger counts are not folded.
      const bool shift = op == IrBinOp::Shl || op == IrBinOp::Shr;
      // The result is empty when the operation does not fold, for example on division by zero.
      auto ev = [&](std::int64_t a, std::int64_t b) { return dce::eval_binop(op, t, a, b); };
      const ir::BinOpFacts& f = ir::binop_facts(op);
      if (!ev(1, 1)) continue;  // not an operator of this type
      for (std::int64_t a : vs) {
        // A value with 1 but none with 0 marks a trap: 7 / 1 folds and 7 / 0 does not.
        if (ev(a, 1) && !ev(a, 0)) traps = true;
        for (std::int64_t b : vs) {
          if (shift && (b < 0 || b > 7)) continue;
          const auto ab = ev(a, b);
          // One mismatch is enough, as with 1 - 2 = -1 against 2 - 1 = 1. A pair that folds in one
          // order only is a mismatch too.
          if (ev(b, a) != ab) commutes = false;
          if (is_comparison(op) && ab) {
            // Negation keeps the operand order and flips the result, while mirroring swaps the
            // operands and keeps it. 1 < 2 gives 1, so the negated operator must give 0 on 1, 2
            // and the mirrored one 1 on 2, 1.
            const auto neg = dce::eval_binop(f.negated, t, a, b);
            ASSERT_TRUE(neg) << where(op, t);
            EXPECT_EQ(*neg, 1 - *ab) << where(op, t) << " negated at " << a << ", " << b;
            EXPECT_EQ(dce::eval_binop(f.mirrored, t, b, a), ab) << where(op, t) << " mirrored at " << a << ", " << b;
          }
          if (is_comparison(op) || shift) continue;
          for (std::int64_t c : vs) {
            // Only triples that fold both ways count, so a trap on one side refutes nothing. Sub
            // is refuted by (1 - 2) - 3 = -4 against 1 - (2 - 3) = 2.
            const auto l = ab ? ev(*ab, c) : std::nullopt;
            const auto bc = ev(b, c);
            const auto r = bc ? ev(a, *bc) : std::nullopt;
            if (l && r && l != r) associates = false;
          }
        }
        // The constant is tried as the right operand only, so Sub may state an identity of 0. It
        // is normalized because one table entry serves all types.
        if (f.identity) EXPECT_EQ(ev(a, ir::normalize_to_type(*f.identity, t)), a) << where(op, t) << " identity at " << a;
        if (f.absorbing) {
          const std::int64_t k = ir::normalize_to_type(*f.absorbing, t);
          EXPECT_EQ(ev(a, k), k) << where(op, t) << " absorbing at " << a;
        }
      }
    }
    const ir::BinOpFacts& f = ir::binop_facts(op);
    const bool shift = op == IrBinOp::Shl || op == IrBinOp::Shr;
    EXPECT_EQ(f.commutative, commutes) << int(op);
    if (!is_comparison(op) && !shift) EXPECT_EQ(f.associative, associates) << int(op);
    EXPECT_EQ(f.may_trap, traps) << int(op);
  }
}

TEST(OperatorFacts, TheMirrorOfANonComparisonIsItself) {
  // Sub and Shl come back unchanged though they do not commute, so an unchanged operator is no
  // leave to swap operands.
  for (IrBinOp op : {IrBinOp::Add, IrBinOp::Sub, IrBinOp::Shl}) EXPECT_EQ(ir::mirrored_compare(op), op);
}

}  // namespace
}  // namespace cc_core
