// Float comparisons decided by another float comparison of the same
// operands. Each comparison is the set of outcomes it accepts among less,
// equal, greater and unordered; a known outcome set decides another
// comparison when it lies wholly inside or wholly outside that
// comparison's set. Shift facts: a branch condition that fixes the bits of
// a value above some position, kept as the shifted-down field.
#include "opt/combine/compare_facts.hpp"

#include "cc-core/ir/types.hpp"

namespace cc_core::combine {
namespace {

constexpr unsigned kLess = 1, kEqual = 2, kGreater = 4, kUnordered = 8;

// The outcomes a comparison accepts; `swapped` reads it with its operands
// exchanged.
unsigned outcome_set(IrBinOp op, bool swapped) {
  switch (op) {
    case IrBinOp::CmpEq:
      return kEqual;
    case IrBinOp::CmpNe:
      return kLess | kGreater | kUnordered;
    case IrBinOp::CmpLt:
      return swapped ? kGreater : kLess;
    case IrBinOp::CmpLe:
      return swapped ? kGreater | kEqual : kLess | kEqual;
    case IrBinOp::CmpGt:
      return swapped ? kLess : kGreater;
    case IrBinOp::CmpGe:
      return swapped ? kLess | kEqual : kGreater | kEqual;
    default:
      return 0;
  }
}

// The low 32 bits of v, sign-extended for I32 and zero-extended for U32.
std::int64_t low_word(std::int64_t v, IrType ty) {
  const auto w = static_cast<std::uint32_t>(v);
  return ty == IrType::I32 ? static_cast<std::int64_t>(static_cast<std::int32_t>(w))
                           : static_cast<std::int64_t>(w);
}

}  // namespace

std::optional<ShiftFact> shift_fact_from_condition(const BinopTable& binops, ValId c, bool holds) {
  const auto it = binops.find(c);
  if (it == binops.end()) return std::nullopt;
  const BinopFact& b = it->second;
  const bool equal = (b.op == IrBinOp::CmpEq && holds) || (b.op == IrBinOp::CmpNe && !holds);
  if (equal && (b.ty == IrType::I32 || b.ty == IrType::U32)) {
    const IrOperand* u = nullptr;
    const IrOperand* k = nullptr;
    if (b.lhs.is_value() && b.rhs.is_const()) u = &b.lhs, k = &b.rhs;
    else if (b.rhs.is_value() && b.lhs.is_const()) u = &b.rhs, k = &b.lhs;
    if (u) {
      const auto shr = binops.find(u->id());
      if (shr != binops.end()) {
        const BinopFact& s = shr->second;
        if (s.op == IrBinOp::Shr && (s.ty == IrType::I32 || s.ty == IrType::U32) &&
            s.lhs.is_value() && s.rhs.is_const() && s.rhs.constant() >= 0 &&
            s.rhs.constant() < 32)
          return ShiftFact{s.lhs.id(), static_cast<unsigned>(s.rhs.constant()), s.ty,
                           low_word(k->constant(), s.ty)};
      }
    }
  }
  if (!b.lhs.is_value() || !b.rhs.is_const()) return std::nullopt;
  const ValId x = b.lhs.id();
  if (b.ty == IrType::U32 && static_cast<std::uint32_t>(b.rhs.constant()) == 0x7FFFFFFFu) {
    if (b.op == IrBinOp::CmpGt || b.op == IrBinOp::CmpLe) {
      const bool high = (b.op == IrBinOp::CmpGt) == holds;
      return ShiftFact{x, 31, IrType::U32, high ? 1 : 0};
    }
    return std::nullopt;
  }
  if (b.ty == IrType::I32 && b.rhs.constant() == 0) {
    if (b.op == IrBinOp::CmpLt || b.op == IrBinOp::CmpGe) {
      const bool negative = (b.op == IrBinOp::CmpLt) == holds;
      return ShiftFact{x, 31, IrType::I32, negative ? -1 : 0};
    }
  }
  return std::nullopt;
}

bool find_shift_fact(const std::vector<ShiftFact>& facts, ValId x, IrType ty, unsigned d,
                     std::int64_t w) {
  for (const ShiftFact& f : facts) {
    if (f.x != x || f.ty != ty || f.count > d) continue;
    const unsigned by = (d - f.count) % 32;
    const auto word = static_cast<std::uint32_t>(f.v);
    const std::int64_t shifted =
        ty == IrType::I32 ? static_cast<std::int64_t>(static_cast<std::int32_t>(word) >> by)
                          : static_cast<std::int64_t>(word >> by);
    if (shifted == w) return true;
  }
  return false;
}

void float_compare_implications(const std::vector<IrInst>& insts, const KnownCompare& known,
                                bool holds, HashMap<ValId, std::int64_t>& truths) {
  if (!ir::is_float_type(known.ty) || !is_comparison(known.op)) return;
  const unsigned all = kLess | kEqual | kGreater | kUnordered;
  const unsigned k = holds ? outcome_set(known.op, false) : all ^ outcome_set(known.op, false);
  for (const IrInst& i : insts) {
    if (inst_as<inst::Call>(i) || inst_as<inst::Asm>(i)) return;
    const auto* b = inst_as<inst::BinOp>(i);
    if (!b || !is_comparison(b->op) || b->ty != known.ty) continue;
    unsigned s = 0;
    if (b->lhs == known.lhs && b->rhs == known.rhs) s = outcome_set(b->op, false);
    else if (b->lhs == known.rhs && b->rhs == known.lhs) s = outcome_set(b->op, true);
    else continue;
    const unsigned u = s & k;
    if (u == 0) truths[b->dst] = 0;
    else if (u == k) truths[b->dst] = 1;
  }
}

}  // namespace cc_core::combine
