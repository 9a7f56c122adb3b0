// The whole-function steps of every round of the combiner after the rule
// body: the float constant folds and the reassociation of additive
// constants.
#pragma once

#include <cstdint>
#include <optional>

#include "cc-core/ir/ir.hpp"

namespace cc_core::fold {
class DominatorMemo;  // opt/fold/cfg_dominators.hpp
}

namespace cc_core::combine {

// (x + c1) - c2 and its seven relatives become one step from x; true when
// an instruction was rewritten. The dominator tree comes from `doms` when
// the caller keeps one.
bool reassociate_additive_constants(IrFunction& f, fold::DominatorMemo* doms);

// Negations, conversions, arithmetic and comparisons of float constants,
// multiplications by 1.0 and -1.0, and comparisons of a converted integer
// with an integral constant done on the integer; true when one was made.
// The negation of a constant needs `dce_enabled`.
bool fold_float_constants(IrFunction& f, bool dce_enabled);

// A comparison of IntToFloat(x) from `ty` with a float constant that the
// integer compare of x with `q` in `ty` decides alike.
struct IntFloatCompare {
  IrOperand x;
  IrType ty = IrType::I32;
  std::int64_t q = 0;
};

// For x of type `from` converted to the float type `p` and compared with
// the number `f`: the integer form, when every value of `from` converts
// exactly and f is an integer `from` holds (0 always qualifies).
std::optional<IntFloatCompare> int_float_compare(const IrOperand& x, IrType from, IrType p,
                                                 double f);

}  // namespace cc_core::combine
