// Known one bits of integer values, and the equality comparisons with a
// constant that those bits rule out.
#pragma once

#include <cstdint>
#include <optional>

#include "cc-core/ir/ir.hpp"
#include "cc-core/options.hpp"

namespace cc_core::combine::bit_constraints {

// A step budget shared by one query or one call: each visit pays 1; once a
// visit cannot be paid the meter stays stopped.
struct VisitMeter {
  std::uint64_t left = 0;
  bool stopped = false;
  bool pay() {
    if (stopped || left == 0) {
      stopped = true;
      return false;
    }
    --left;
    return true;
  }
};

using DefTable = HashMap<ValId, const IrInst*>;

enum class Verdict : std::uint8_t { Undecided, Differs, Stopped };

// The bits of an integer type (none for other types).
std::optional<std::uint64_t> type_width_mask(IrType ty);

// The constant an operand stands for at type `ty`: a constant in the
// type's canonical form, or a 64-bit Sext or Zext of a constant, extended
// from its source type by the cast's kind. Pays one visit.
std::optional<std::int64_t> operand_constant(const IrOperand& op, IrType ty, const DefTable& defs,
                                             VisitMeter& meter);

// The bits that are one in every value of `op` at type `ty`; none when the
// meter stopped.
std::optional<std::uint64_t> known_ones(const IrOperand& op, IrType ty, const DefTable& defs,
                                        VisitMeter& meter, unsigned depth);

// Whether `op` at type `ty` can never equal `c` (already within the
// type's width), looking through complements, negations and casts that
// keep the width.
Verdict known_bits(const IrOperand& op, IrType ty, std::uint64_t c, const DefTable& defs,
                   VisitMeter& meter, unsigned depth);

// Equality comparisons with a constant that the known bits of the other
// operand rule out become comparisons of 0 with 0 that give the known
// answer (gated by `gvn`); a function too large for the budget of 4096
// visits is left unchanged.
bool fold_bit_constraints(IrFunction& f, const OptFlags& flags);

}  // namespace cc_core::combine::bit_constraints
