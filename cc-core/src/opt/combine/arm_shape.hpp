// How one arm of a two-way branch computes the value it hands to the join
// phi: from one base outside the arm, as the base itself or a load through
// it (at a constant offset), perhaps complemented and perhaps extended.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core::combine {

enum class ArmKind : std::uint8_t { Value, Load, OffsetLoad };

struct ArmShape {
  ArmKind kind = ArmKind::Value;
  // The type of the base or loaded value and of its complement; for the
  // loads also the load's type.
  IrType ty = IrType::I32;
  ValId base = 0;
  // The byte offset of an OffsetLoad.
  std::int64_t offset = 0;
  // A final Sext or Zext from `ty` to the phi's type.
  std::optional<IrCastKind> ext;
  bool negated = false;
};

// Uses by live code, by value (no entry: none).
using LiveUseCounts = HashMap<ValId, std::uint64_t>;
// The block that defines each value.
using DefBlockMap = HashMap<ValId, BlockId>;

// An instruction without side effects that an arm may hold: BinOp, Cast,
// Neg, Not, Alloca, a non-volatile Load, Gep, GlobalAddr or Phi.
bool side_effect_free(const IrInst& i);

// The shape of the arm block at `arm` whose value for a phi of type
// `phi_ty` is `v`, or none when the arm does anything besides computing
// it (a store, a call, a volatile load, a chain value read twice, an
// instruction still read outside the chain, more than 8 instructions).
std::optional<ArmShape> analyze_arm_shape(const LiveUseCounts& uses, const DefBlockMap& defs,
                                          const std::vector<IrBlock>& blocks, std::size_t arm,
                                          ValId v, IrType phi_ty);

}  // namespace cc_core::combine
