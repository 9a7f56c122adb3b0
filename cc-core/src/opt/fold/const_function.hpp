// Constant evaluation of whole functions: a function without parameters
// whose body reads no memory and calls nothing always returns the same
// value, so a small interpreter runs it once and the body becomes one block
// returning that value.
#pragma once

#include <cstdint>
#include <optional>

#include "cc-core/ir/ir.hpp"

namespace cc_core::const_eval {

// Runs the body of a parameterless function within `budget` steps (every
// instruction and every block transfer is a step). When it returns, every
// block is replaced by one block returning the result (a float result as a
// bitcast of its bits from I64) and the answer is true; a float function
// already in that form is left as it is and also answers true. Anything
// the interpreter cannot run (memory, calls, a trapping division, a float
// cast, an exhausted budget) leaves the function untouched and answers
// false.
bool evaluate_constant_function(IrFunction& f, std::uint64_t budget);

// A body that already is a constant return: one block of nops ending in
// `ret` of a constant (non-float return types), or one bitcast of an
// integer constant to the float return type followed by nops and `ret` of
// the bitcast's result.
struct TrivialReturn {
  enum class Kind : std::uint8_t { NotTrivial, Constant, Bitcast };
  Kind kind = Kind::NotTrivial;
  IrType source = IrType::I64;  // the bitcast's source type
  std::int64_t word = 0;
  bool operator==(const TrivialReturn&) const = default;
};
TrivialReturn trivial_constant_return(const IrFunction& f);

// The interpreter's value of one cast of the computed canonical word `w`,
// or none where it gives up (float conversions, and widenings to 64 bits
// whose generated code does not give the canonical extension).
std::optional<std::int64_t> eval_cast(IrCastKind kind, IrType from, IrType to, std::int64_t w);

}  // namespace cc_core::const_eval
