// Float comparisons decided by another float comparison of the same
// operands. Each comparison is the set of outcomes it accepts among less,
// equal, greater and unordered; a known outcome set decides another
// comparison when it lies wholly inside or wholly outside that
// comparison's set.
#include "opt/combine/compare_facts.hpp"

#include "cc-core/ir/types.hpp"

namespace cc_core::fold {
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

}  // namespace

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

}  // namespace cc_core::fold
