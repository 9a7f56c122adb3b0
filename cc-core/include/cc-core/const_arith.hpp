// The value of one IR binop on two constant words, or none when it must not
// be folded. Every fold in the optimiser goes through these two functions, so
// that folded code computes what the generated code would.
#pragma once

#include <cstdint>
#include <optional>

#include "cc-core/ir/ir.hpp"

namespace cc_core {

namespace dce {
// Integer and pointer types; the result is in the type's canonical form.
// Division or remainder by zero and shifts by 64 or more give none.
std::optional<std::int64_t> eval_binop(IrBinOp op, IrType ty, std::int64_t lhs, std::int64_t rhs);
}  // namespace dce

namespace const_eval {
// F32 (bits in the upper half of the word) and the double types. Non-finite
// inputs or results, NaN comparisons and the integer-only operators give none.
std::optional<std::int64_t> eval_float_binop(IrBinOp op, IrType ty, std::int64_t lhs,
                                             std::int64_t rhs);
}  // namespace const_eval

}  // namespace cc_core
