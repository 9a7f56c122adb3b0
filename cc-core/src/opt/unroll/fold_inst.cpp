// Constant evaluation of one instruction for the unrolled copies: given
// the values already known in a copy, whether a binop, cast, neg or not
// yields a constant. Only integer types up to 32 bits and pointers are
// evaluated, each brought to its width and extension on the way in and
// out; division is left to the run time, and casts go through the one
// cast table the folding steps share.
#include "cc-core/ir/query.hpp"
#include "opt/unroll/unroll.hpp"

namespace cc_core::unroll {
namespace {

struct Width {
  unsigned bits = 0;
  bool is_signed = false;
};

std::optional<Width> width_of(IrType ty) {
  switch (ty) {
    case IrType::I8: return Width{8, true};
    case IrType::I16: return Width{16, true};
    case IrType::I32: return Width{32, true};
    case IrType::U8: return Width{8, false};
    case IrType::U16: return Width{16, false};
    case IrType::U32:
    case IrType::Ptr: return Width{32, false};
    default: return std::nullopt;
  }
}

std::int64_t normalise(std::int64_t x, Width w) {
  const std::uint64_t mask = (std::uint64_t{1} << w.bits) - 1;
  std::uint64_t u = static_cast<std::uint64_t>(x) & mask;
  if (w.is_signed && (u >> (w.bits - 1)) & 1) u |= ~mask;
  return static_cast<std::int64_t>(u);
}

std::optional<std::int64_t> known_value(const IrOperand& op, const ValueMap& known) {
  if (op.is_const()) return op.constant();
  auto it = known.find(op.id());
  if (it == known.end() || !it->second.is_const()) return std::nullopt;
  return it->second.constant();
}

std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t wrap_sub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
std::int64_t wrap_mul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

std::optional<std::int64_t> eval_binop(const inst::BinOp& b, std::int64_t l, std::int64_t r, Width w) {
  l = normalise(l, w);
  r = normalise(r, w);
  // Unsigned values are zero-extended, so a signed 64-bit comparison of the
  // normalised numbers orders them as the type does.
  switch (b.op) {
    case IrBinOp::Add: return normalise(wrap_add(l, r), w);
    case IrBinOp::Sub: return normalise(wrap_sub(l, r), w);
    case IrBinOp::Mul: return normalise(wrap_mul(l, r), w);
    case IrBinOp::And: return normalise(l & r, w);
    case IrBinOp::Or: return normalise(l | r, w);
    case IrBinOp::Xor: return normalise(l ^ r, w);
    case IrBinOp::Shl:
      if (r < 0 || r >= static_cast<std::int64_t>(w.bits)) return std::nullopt;
      return normalise(static_cast<std::int64_t>(static_cast<std::uint64_t>(l) << r), w);
    case IrBinOp::Shr:
      if (r < 0 || r >= static_cast<std::int64_t>(w.bits)) return std::nullopt;
      if (w.is_signed) return normalise(l >> r, w);
      return normalise(static_cast<std::int64_t>(static_cast<std::uint64_t>(l) >> r), w);
    case IrBinOp::CmpEq: return l == r;
    case IrBinOp::CmpNe: return l != r;
    case IrBinOp::CmpLt: return l < r;
    case IrBinOp::CmpLe: return l <= r;
    case IrBinOp::CmpGt: return l > r;
    case IrBinOp::CmpGe: return l >= r;
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<std::pair<ValId, std::int64_t>> fold_inst_constant(const IrInst& i, const ValueMap& known) {
  auto dst = inst_dst(i);
  if (!dst) return std::nullopt;
  switch (inst_kind(i)) {
    case IrInstKind::BinOp:
    case IrInstKind::Cast:
    case IrInstKind::Neg:
    case IrInstKind::Not: break;
    default: return std::nullopt;
  }
  if (auto it = known.find(*dst); it != known.end() && it->second.is_const()) return std::nullopt;
  std::optional<std::int64_t> out;
  if (const auto* b = inst_as<inst::BinOp>(i)) {
    auto w = width_of(b->ty);
    auto l = known_value(b->lhs, known);
    auto r = known_value(b->rhs, known);
    if (w && l && r) out = eval_binop(*b, *l, *r, *w);
  } else if (const auto* c = inst_as<inst::Cast>(i)) {
    auto x = known_value(c->src, known);
    if (width_of(c->from) && width_of(c->to) && x) out = ir::fold_int_cast_const(c->kind, c->from, c->to, *x);
  } else if (const auto* n = inst_as<inst::Neg>(i)) {
    auto w = width_of(n->ty);
    auto x = known_value(n->src, known);
    if (w && x) out = normalise(wrap_sub(0, normalise(*x, *w)), *w);
  } else if (const auto* n = inst_as<inst::Not>(i)) {
    auto w = width_of(n->ty);
    auto x = known_value(n->src, known);
    if (w && x) out = normalise(~normalise(*x, *w), *w);
  }
  if (!out) return std::nullopt;
  return std::pair{*dst, *out};
}

}  // namespace cc_core::unroll
