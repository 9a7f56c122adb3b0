// What every pass may assume of a binary operator, in one table: whether
// its operands commute, whether it associates (integers only), whether it
// can trap, its identity and absorbing constants on the right, and for a
// comparison its negation and its mirror (operands swapped).
//
// Signedness lives in the operand type, so one compare kind serves signed
// and unsigned alike; floating-point operands commute as integers do but
// never reassociate.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "cc-core/ir/ir.hpp"

namespace cc_core::ir {

struct BinOpFacts {
  bool commutative = false;
  bool associative = false;  // for integer types
  bool may_trap = false;     // a zero divisor
  std::optional<std::int64_t> identity;   // x op k == x
  std::optional<std::int64_t> absorbing;  // x op k == k
  IrBinOp negated = IrBinOp::Add;         // comparisons: !(x op y) == x negated y
  IrBinOp mirrored = IrBinOp::Add;        // comparisons: x op y == y mirrored x
};

namespace detail {

constexpr std::size_t kBinOps = static_cast<std::size_t>(IrBinOp::CmpGe) + 1;

constexpr BinOpFacts arith(bool comm, bool assoc, std::optional<std::int64_t> id,
                           std::optional<std::int64_t> absorb, bool trap = false) {
  BinOpFacts f;
  f.commutative = comm;
  f.associative = assoc;
  f.identity = id;
  f.absorbing = absorb;
  f.may_trap = trap;
  return f;
}

constexpr BinOpFacts compare(bool comm, IrBinOp negated, IrBinOp mirrored) {
  BinOpFacts f;
  f.commutative = comm;
  f.negated = negated;
  f.mirrored = mirrored;
  return f;
}

constexpr std::array<BinOpFacts, kBinOps> kBinOpFacts = [] {
  std::array<BinOpFacts, kBinOps> t{};
  auto at = [&](IrBinOp op) -> BinOpFacts& { return t[static_cast<std::size_t>(op)]; };
  at(IrBinOp::Add) = arith(true, true, 0, std::nullopt);
  at(IrBinOp::Sub) = arith(false, false, 0, std::nullopt);
  at(IrBinOp::Mul) = arith(true, true, 1, 0);
  at(IrBinOp::Div) = arith(false, false, 1, std::nullopt, true);
  at(IrBinOp::Rem) = arith(false, false, std::nullopt, std::nullopt, true);
  at(IrBinOp::And) = arith(true, true, -1, 0);
  at(IrBinOp::Or) = arith(true, true, 0, -1);
  at(IrBinOp::Xor) = arith(true, true, 0, std::nullopt);
  at(IrBinOp::Shl) = arith(false, false, 0, std::nullopt);
  at(IrBinOp::Shr) = arith(false, false, 0, std::nullopt);
  at(IrBinOp::MulHiU) = arith(true, false, std::nullopt, 0);
  at(IrBinOp::CmpEq) = compare(true, IrBinOp::CmpNe, IrBinOp::CmpEq);
  at(IrBinOp::CmpNe) = compare(true, IrBinOp::CmpEq, IrBinOp::CmpNe);
  at(IrBinOp::CmpLt) = compare(false, IrBinOp::CmpGe, IrBinOp::CmpGt);
  at(IrBinOp::CmpLe) = compare(false, IrBinOp::CmpGt, IrBinOp::CmpGe);
  at(IrBinOp::CmpGt) = compare(false, IrBinOp::CmpLe, IrBinOp::CmpLt);
  at(IrBinOp::CmpGe) = compare(false, IrBinOp::CmpLt, IrBinOp::CmpLe);
  return t;
}();

}  // namespace detail

constexpr const BinOpFacts& binop_facts(IrBinOp op) {
  return detail::kBinOpFacts[static_cast<std::size_t>(op)];
}

constexpr bool is_commutative(IrBinOp op) {
  return binop_facts(op).commutative;
}

// The comparison that holds exactly when `op` does not; `op` a comparison.
constexpr IrBinOp negated_compare(IrBinOp op) {
  return binop_facts(op).negated;
}

}  // namespace cc_core::ir
