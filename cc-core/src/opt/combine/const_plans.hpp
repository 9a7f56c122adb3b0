// Multiplications and 64-bit divisions by constants: the per-instruction
// plans (which rewrite fits) and their expansion into shifts, additions,
// subtractions and multiply-high operations.
//
// The plans name their instruction by block position and index, so they
// hold only until the function changes; the strength-reduction groups
// classify a whole function first and then rewrite from the last plan to
// the first, which keeps every earlier position valid.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core::combine {

// Values known to equal a constant, and values known to hold 0 or 1.
using ConstTable = HashMap<ValId, std::int64_t>;
using BoolSet = HashSet<ValId>;

// Plus or minus the variable factor shifted left by `position`.
struct NafTerm {
  std::uint64_t position = 0;
  bool positive = true;
  bool operator==(const NafTerm&) const = default;
};

struct BoolScale {
  std::int64_t constant = 0;
};
struct Shift {
  std::uint64_t shift = 0;
  bool negate = false;
};
struct ShiftAddSub {
  std::uint64_t shift = 0;
  bool add = true;
  bool negate = false;
};
struct TwoShifts {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  bool negate = false;
};
struct Naf {
  std::vector<NafTerm> terms;
  bool negate = false;
};
using MulKind = std::variant<BoolScale, Shift, ShiftAddSub, TwoShifts, Naf>;

struct MulPlan {
  MulKind kind;
  IrOperand x;
  std::size_t block = 0;
  std::size_t index = 0;
  ValId dst = 0;
  IrType ty = IrType::I32;
};

struct DivPlan {
  IrOperand dividend;
  IrOperand divisor;
  std::size_t block = 0;
  std::size_t index = 0;
  std::int64_t d = 0;
  ValId dst = 0;
  bool is_signed = false;
  bool remainder = false;
  bool divisor_pow2 = false;
  bool divisor_min = false;
};

// A multiply plan made ready to emit: the finished list of a `Naf` plan,
// or the other kinds with the temporaries their expansion writes.
struct PreparedMultiply {
  std::optional<std::vector<IrInst>> prebuilt;
  MulKind kind;
  std::optional<ValId> t1, t2, t3;
  IrOperand x;
  std::size_t block = 0;
  std::size_t index = 0;
  ValId dst = 0;
  IrType ty = IrType::I32;
};

struct DivideExpansion {
  std::vector<IrInst> insts;
  std::size_t block = 0;
  std::size_t index = 0;
};

// The earliest division of each (block, dividend, divisor, signedness):
// its index in the block and its result.
struct QuotientKey {
  std::size_t block = 0;
  bool dividend_is_value = false;
  std::int64_t dividend_bits = 0;
  std::int64_t d = 0;
  bool is_signed = false;
  auto operator<=>(const QuotientKey&) const = default;
};
struct AvailableQuotient {
  std::size_t index = 0;
  ValId dst = 0;
};
using QuotientMap = std::map<QuotientKey, AvailableQuotient>;
QuotientKey quotient_key(const DivPlan& plan);

std::optional<MulPlan> classify_const_multiply(const ConstTable& consts, const BoolSet& bools,
                                               std::size_t block, std::size_t index,
                                               const IrInst& i);
// The non-adjacent form of c >= 1, lowest digit first; nothing past four
// digits.
std::optional<std::vector<NafTerm>> naf_terms(std::uint64_t c);
std::optional<DivPlan> classify_const_divide(const ConstTable& consts, std::size_t block,
                                             std::size_t index, const IrInst& i);

// New values one above both the function's counter and every typed id,
// the scan for the largest id done once.
class FreshValues {
 public:
  explicit FreshValues(IrFunction& f) : f_(f) {}
  ValId make(IrType ty);

 private:
  IrFunction& f_;
  bool primed_ = false;
};

PreparedMultiply expand_multiply_plan(const MulPlan& plan, FreshValues& fresh);
std::vector<IrInst> emit_naf_product(FreshValues& fresh, IrType ty, const IrOperand& x, ValId dst,
                                     const std::vector<NafTerm>& terms, bool negate);
DivideExpansion expand_divide_plan(const DivPlan& plan, FreshValues& fresh,
                                   const QuotientMap& quotients);

// Magic numbers of a 64-bit division by a constant: the multiplier, the
// shift after the multiply-high, and for unsigned divisors whether the
// multiplier needs the extra add.
struct DivMagic {
  std::uint64_t multiplier = 0;
  std::uint32_t shift = 0;
  bool add = false;
};
DivMagic signed_div_magic(std::int64_t d);
DivMagic unsigned_div_magic(std::uint64_t d);

}  // namespace cc_core::combine
