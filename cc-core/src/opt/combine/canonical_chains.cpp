// The first rules every binop meets: commutative operations take their
// constant on the right, a signed multiplication by -1 becomes a negation,
// and two steps with constants, (x op1 c1) op2 c2, become one step from x
// when the operators compose. Every binop of a value and a constant is
// remembered so that a later one on its result can fold into it.
//
// Constants are read and written in the canonical form of the operation's
// type, so that a chain never depends on bits the machine does not keep.
#include <cstdint>
#include <optional>

#include "cc-core/ir/op_facts.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"
#include "opt/combine/rule_state.hpp"

namespace cc_core::combine {
namespace {

bool additive(IrBinOp op) {
  return op == IrBinOp::Add || op == IrBinOp::Sub;
}

std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

std::int64_t wrap_sub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

struct Step {
  IrBinOp op;
  std::int64_t c;
};

// (x op1 c1) op2 c2 as one step from x in type t, when there is one.
std::optional<Step> compose(IrBinOp op1, std::int64_t c1, IrBinOp op2, std::int64_t c2, IrType t) {
  const auto w = static_cast<std::int64_t>(ir::int_width(t));
  if (op1 == IrBinOp::Add && op2 == IrBinOp::Add) return Step{IrBinOp::Add, wrap_add(c1, c2)};
  if (op1 == IrBinOp::Add && op2 == IrBinOp::Sub) return Step{IrBinOp::Add, wrap_sub(c1, c2)};
  if (op1 == IrBinOp::Sub && op2 == IrBinOp::Add) return Step{IrBinOp::Add, wrap_sub(c2, c1)};
  if (op1 == IrBinOp::Sub && op2 == IrBinOp::Sub) return Step{IrBinOp::Sub, wrap_add(c1, c2)};
  if (op1 != op2) return std::nullopt;
  switch (op1) {
    case IrBinOp::And:
      return Step{op1, c1 & c2};
    case IrBinOp::Or:
      return Step{op1, c1 | c2};
    case IrBinOp::Xor:
      return Step{op1, c1 ^ c2};
    case IrBinOp::Shl:
      if (c1 >= 0 && c2 >= 0 && c1 < w && c2 < w && c1 + c2 < w) return Step{op1, c1 + c2};
      return std::nullopt;
    case IrBinOp::Shr:
      if (c1 < 0 || c2 < 0 || c1 >= w || c2 >= w) return std::nullopt;
      if (c1 + c2 < w) return Step{op1, c1 + c2};
      // An arithmetic shift by the width or more leaves only sign bits.
      if (ir::is_signed_type(t)) return Step{op1, w - 1};
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace

bool RuleBody::canonical_rules(IrInst& i, std::size_t block_pos) {
  auto* b = inst_as<inst::BinOp>(i);
  if (ir::is_commutative(b->op) && b->lhs.is_const() && b->rhs.is_value()) {
    std::swap(b->lhs, b->rhs);
    changed = true;
  }
  const IrType t = b->ty;
  if (!ir::is_integer_type(t)) return false;
  const bool minus_one_l = b->lhs.is_const() && ir::normalize_to_type(b->lhs.constant(), t) == -1;
  const bool minus_one_r = b->rhs.is_const() && ir::normalize_to_type(b->rhs.constant(), t) == -1;
  if (b->op == IrBinOp::Mul && ir::is_signed_type(t) && (minus_one_l || minus_one_r)) {
    const IrOperand src = minus_one_l ? b->rhs : b->lhs;
    i = inst::Neg{b->dst, t, src};
    changed = true;
    return true;
  }
  if (!b->lhs.is_value() || !b->rhs.is_const()) return false;
  const ValId a = b->lhs.id();
  const std::int64_t c2 = ir::normalize_to_type(b->rhs.constant(), t);
  if (const auto& fact = chain_facts.get(a)) {
    const ChainFact cf = *fact;
    bool blocked = cf.ty != t;
    // A single-use 32-bit load stays a memory operand when the value it
    // would bypass is needed whole later in the block anyway.
    if (!blocked && additive(cf.op) && additive(b->op))
      blocked = single_use_load_test(pattern_tables, a, IrOperand::v(cf.x), b->dst);
    // A loop header's phi gets no new use outside its loop.
    if (!blocked) blocked = phi_facts.outside(cf.x, block_pos);
    if (!blocked) {
      if (auto step = compose(cf.op, cf.c, b->op, c2, t)) {
        const std::int64_t c = ir::normalize_to_type(step->c, t);
        b->op = step->op;
        b->lhs = IrOperand::v(cf.x);
        b->rhs = IrOperand::c(c);
        chain_facts.at(b->dst) = ChainFact{cf.x, t, step->op, c};
        changed = true;
        return false;
      }
    }
  }
  chain_facts.at(b->dst) = ChainFact{a, t, b->op, c2};
  return false;
}

}  // namespace cc_core::combine
