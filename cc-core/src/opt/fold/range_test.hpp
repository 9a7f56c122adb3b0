// Whether two comparison results, combined by `And` or `Or`, test one
// integer value against one interval: inside it under `And`, outside it
// under `Or`.
#pragma once

#include <optional>
#include <utility>

#include "cc-core/ir/ir.hpp"

namespace cc_core::fold {

struct ComparisonBound {
  ValId value = 0;
  bool above = false;  // value > bound; else value < bound
  std::int64_t bound = 0;
};

// The values for which the comparison holds, or does not hold.
std::optional<ComparisonBound> comparison_bound(IrBinOp op, IrType ty, const IrOperand& lhs,
                                                const IrOperand& rhs);
std::optional<ComparisonBound> negated_comparison_bound(IrBinOp op, IrType ty, const IrOperand& lhs,
                                                        const IrOperand& rhs);

using CastTable = HashMap<ValId, inst::Cast>;
// The value reached through widening integer extensions and the source
// type of the last one passed.
std::pair<ValId, std::optional<IrType>> strip_widening_exts(ValId v, const CastTable& casts);

bool is_range_test_pair(const IrFunction& f, const IrOperand& a, const IrOperand& b, IrBinOp op);

// The definitions the check reads, for a caller that asks many times and
// keeps them up to date as it adds instructions.
struct RangeTestTables {
  HashMap<ValId, inst::BinOp> binops;
  CastTable casts;

  void add(const IrInst& i);
};
RangeTestTables range_test_tables(const IrFunction& f);
bool is_range_test_pair(const RangeTestTables& t, const IrOperand& a, const IrOperand& b,
                        IrBinOp op);

}  // namespace cc_core::fold
